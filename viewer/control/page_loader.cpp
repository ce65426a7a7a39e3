// One page from its IFD to the prepared bitmap.
#include "viewer/control/page_loader.h"

#include <cstdio>

#include "viewer/ccitt/fax_decoder.h"
#include "viewer/display/prepare_page.h"
#include "viewer/tiff/page_bitmap.h"
#include "viewer/tiff/strip_input.h"
#include "viewer/tiff/tiff_directory.h"
#include "viewer/tiff/tiff_reader.h"

namespace {

// Turns one directory into a finished one-bit page. load_page reads the directory into the shared
// current_directory, refuses pages it cannot show, allocates page_bitmap at its final size, fills
// it with raw or decoded rows, then doubles and enlarges them in place. Faults leave through this
// helper, which takes the result gathered so far, so what was already filled in still reaches the
// caller.
PageLoad fail(PageLoad load, PageFault fault, int32_t status = 0) {
  load.fault = fault;
  load.status = status;
  return load;
}

// Writers code each strip of a coded page on its own (the first row against a
// white reference row, Group 4 strips each with their own end code), so a page
// of several strips is decoded strip by strip into the same bitmap.
int32_t decode_strips(const TiffDirectory& dir, int compression, uint32_t t4_options, int negate) {
  const uint32_t width = dir.image_width;
  const uint32_t rows = dir.image_length;
  // A lone strip is given the full image length, whatever the rows-per-strip field says.
  if (dir.strip_count <= 1)
    return decode_page(width, rows, compression, t4_options, negate, fetch_strip_data, store_rows);
  const uint32_t rows_per_strip = dir.tile_length;
  uint32_t done = 0;
  for (uint32_t strip = 0; strip < dir.strip_count && done < rows; ++strip) {
    // The last strip may be short: 2200 rows at 1000 per strip decode as 1000, 1000 and 200. The
    // loop condition keeps done below rows, so the subtraction cannot wrap.
    uint32_t strip_rows = rows - done < rows_per_strip ? rows - done : rows_per_strip;
    select_strip(strip);
    int32_t status =
        decode_page(width, strip_rows, compression, t4_options, negate, fetch_selected_strip, store_rows);
    if (status != fax_ok) return status;
    done += strip_rows;
  }
  return fax_ok;
}

}  // namespace

// Reads a whole number of MiB and returns bytes. Null, empty, zero or any character that is not a
// digit, a sign or space included, gives the default.
uint32_t buffer_limit_from(const char* text) {
  if (text == nullptr || *text == '\0') return default_buffer_limit;
  uint64_t mib = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return default_buffer_limit;
    mib = mib * 10 + static_cast<uint64_t>(*c - '0');
    // Clamping at each digit keeps the product from overflowing on long input, while the loop
    // still checks the remaining characters, so 99999x gives the default.
    if (mib >= 4096) mib = 4096;  // the whole 32-bit range already
  }
  if (mib == 0) return default_buffer_limit;
  // 4096 MiB is 2^32 bytes, one more than the type holds; 4095 still shifts without loss.
  if (mib >= 4096) return UINT32_MAX;
  return static_cast<uint32_t>(mib << 20);
}

PageLoad load_page(uint32_t offset, const PageSettings& settings) {
  PageLoad load;
  TiffDirectory* dir = current_directory;
  if (read_directory(offset, dir, load.next_offset) != 0) return fail(load, PageFault::bad_directory);
  load.page_number = dir->page_number;
  load.page_count = dir->page_count;
  if (dir->bits_per_pixel != 1) return fail(load, PageFault::not_bilevel);
  // This tests the file's own compression before any override, so an override cannot admit a page
  // with another scheme.
  if (dir->compression < 1 || dir->compression > 4) return fail(load, PageFault::not_ccitt);
  // T4Options belong to the page's own Group 3 coding, not to an override.
  const uint32_t t4_options = settings.group_override == 0 && dir->compression == 3 ? dir->t4_options : 0;
  // The override is written into the shared directory, so everything below, the uncompressed
  // branch included, follows it.
  if (settings.group_override != 0) dir->compression = static_cast<uint32_t>(settings.group_override);

  load.row_factor = settings.aspect ? row_factor(dir->x_resolution.numerator, dir->x_resolution.denominator,
                                                 dir->y_resolution.numerator, dir->y_resolution.denominator)
                                    : 1;

  PageBitmap& page = page_bitmap;
  page.width = dir->image_width;
  page.rows = dir->image_length;
  // Rounds up to whole bytes: 1728 pixels take 216, 1729 take 217. A width so large that the sum
  // wraps gives 0 and is refused below.
  page.bytes_per_row = (page.width + 7u) / 8u;
  const uint64_t enlarge = settings.enlarge ? 4 : 1;
  // The size is that of the finished page, because doubling and enlarging happen in this same
  // buffer. 1728 by 1100 with doubled rows and enlargement needs 4 * 2 * 1100 * 216 = 1900800
  // bytes.
  const uint64_t bytes = enlarge * static_cast<uint64_t>(load.row_factor) * page.rows * page.bytes_per_row;
  if (bytes == 0 || bytes > settings.buffer_limit) return fail(load, PageFault::no_room);
  // The command loop and the display take the prepared page's width and rows
  // as signed 32-bit numbers.
  const uint64_t final_width = uint64_t{page.width} * (settings.enlarge ? 2u : 1u);
  const uint64_t final_rows =
      uint64_t{page.rows} * static_cast<uint64_t>(load.row_factor) * (settings.enlarge ? 2u : 1u);
  // The byte limit does not cover this: a single row of 3000000000 pixels takes only 375000000
  // bytes.
  if (final_width > INT32_MAX || final_rows > INT32_MAX) return fail(load, PageFault::no_room);
  if (allocate_page_buffer(page, static_cast<uint32_t>(bytes)) != 0) return fail(load, PageFault::no_room);
  page.write_pos = 0;

  // The setting flips what the file asks for, so photometric 0 together with negate cancels out.
  const int negate = (dir->photometric == 0) ^ (settings.negate != 0);
  const int reverse = (dir->fill_order == 2) ^ (settings.reverse_bits != 0);

  int32_t status;
  if (dir->compression == 1) {
    status = load_uncompressed_page(page, negate, reverse);
  } else {
    reverse_strip_bits(reverse);
    status = decode_strips(*dir, static_cast<int>(dir->compression), t4_options, negate);
    if (status == fax_bad_line_width || status == fax_bad_code) return fail(load, PageFault::bad_code, status);
  }
  if (status != 0) return fail(load, PageFault::bad_status, status);

  if (load.row_factor == 2) {
    double_rows(page.data.get(), page.bytes_per_row, page.rows);
    // The new row count must be in place before enlargement, which works on the doubled rows: 1100
    // become 2200, then 4400.
    page.rows *= 2;
  }
  if (settings.enlarge) {
    enlarge_page(page.data.get(), page.bytes_per_row, page.rows);
    page.rows *= 2;
    page.width *= 2;
    page.bytes_per_row *= 2;
  }
  return load;
}

std::string page_fault_message(const PageLoad& load, const std::string& path) {
  char number[16];
  switch (load.fault) {
    case PageFault::none:
      return "";
    case PageFault::bad_directory:
      return "Error reading IFD in " + path;
    case PageFault::not_bilevel:
      return "Invalid TIFF file " + path;
    case PageFault::not_ccitt:
      return "TIFF file " + path + " is not compressed using G3 or G4";
    case PageFault::no_room:
      return "Not enough room for image buffer";
    case PageFault::bad_code:
      return "Invalid line width or code.  Try /R option.\n";
    case PageFault::bad_status:
      std::snprintf(number, sizeof number, "%d", static_cast<int>(load.status));
      return std::string("Status is ") + number + "\n";
  }
  return "";
}
