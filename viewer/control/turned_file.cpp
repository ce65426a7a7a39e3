// Writing the turned file: IFD, then its strip, page after page.
#include "viewer/control/turned_file.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "pages/ccitt/fax_encoder.h"
#include "pages/load/page_walker.h"
#include "viewer/display/turn_page.h"

namespace {

// Writes a new little-endian TIFF with each page of the source turned and coded as one Group 4
// strip. For each page the writer loads the shared bitmap and current_directory, turns and encodes
// the pixels, then builds the directory twice: once to learn its size, once with the real offsets.
// Directory, long values and strip go out in that order, so the output is never seeked. A failure
// on a page stops the run with a message, leaving what was already written in the output.
enum : uint16_t { type_ascii = 2, type_short = 3, type_long = 4, type_rational = 5 };

struct IfdEntry {
  uint16_t tag;
  uint16_t type;
  // Counts values, not bytes: a rational has count 1 but eight bytes in value.
  uint32_t count;
  std::vector<uint8_t> value;  // the value's bytes, little-endian
};

// Low byte first, to agree with the II mark in the header; bits above the sixteenth are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFFu);
  put16(out, v >> 16);
}

IfdEntry short_value(uint16_t tag, std::vector<uint32_t> values) {
  IfdEntry e{tag, type_short, static_cast<uint32_t>(values.size()), {}};
  for (uint32_t v : values) put16(e.value, v);
  return e;
}
IfdEntry long_value(uint16_t tag, uint32_t value) {
  IfdEntry e{tag, type_long, 1, {}};
  put32(e.value, value);
  return e;
}
IfdEntry rational_value(uint16_t tag, const TiffRational& r) {
  IfdEntry e{tag, type_rational, 1, {}};
  put32(e.value, r.numerator);
  put32(e.value, r.denominator);
  return e;
}
// The text as the file gave it, with a NUL at its end if it had none.
IfdEntry ascii_value(uint16_t tag, std::vector<uint8_t> text) {
  // The TIFF count of a text includes its NUL, so it is added before the size is taken.
  if (text.empty() || text.back() != 0) text.push_back(0);
  IfdEntry e{tag, type_ascii, static_cast<uint32_t>(text.size()), {}};
  e.value = std::move(text);
  return e;
}

// Adding 4 brings negative turns into range: -1 gives 3, which is odd and so a quarter, while -2
// gives 2 and is not.
bool is_quarter(int quarter_turns) { return ((quarter_turns % 4) + 4) % 4 % 2 == 1; }

}  // namespace

// Entries are appended in ascending tag order, as TIFF requires, so a new tag must be inserted at
// its sorted place. The length of the result depends on the directory's fields, not on at,
// strip_bytes or next, and write_turned_file relies on that for its sizing pass.
std::vector<uint8_t> turned_page_ifd(const TiffDirectory& dir, uint32_t width, uint32_t rows, int quarter_turns,
                                     uint32_t at, uint32_t strip_bytes, uint32_t next) {
  const bool quarter = is_quarter(quarter_turns);
  std::vector<IfdEntry> entries;
  entries.push_back(long_value(254, dir.subfile_type));
  entries.push_back(long_value(256, width));
  entries.push_back(long_value(257, rows));
  entries.push_back(short_value(258, {1}));
  // The coding tags describe the newly encoded strip, so they are fixed and not copied from the
  // source.
  entries.push_back(short_value(259, {4}));
  entries.push_back(short_value(262, {0}));
  entries.push_back(short_value(266, {1}));
  if (!dir.description.empty()) entries.push_back(ascii_value(270, dir.description));
  entries.push_back(long_value(273, 0));  // the strip's offset, set below
  entries.push_back(short_value(277, {1}));
  entries.push_back(long_value(278, rows));
  entries.push_back(long_value(279, strip_bytes));
  // A quarter turn swaps the axes, so 204 by 98 becomes 98 by 204; a half turn keeps them.
  const TiffRational& x = quarter ? dir.y_resolution : dir.x_resolution;
  const TiffRational& y = quarter ? dir.x_resolution : dir.y_resolution;
  // A rational with denominator 0 has no value, so the tag is left out.
  if (x.denominator != 0) entries.push_back(rational_value(282, x));
  if (y.denominator != 0) entries.push_back(rational_value(283, y));
  entries.push_back(long_value(293, 0));
  if (dir.resolution_unit != 0) entries.push_back(short_value(296, {dir.resolution_unit}));
  if (dir.page_number != 0 || dir.page_count != 0)
    entries.push_back(short_value(297, {dir.page_number, dir.page_count}));
  if (!dir.software.empty()) entries.push_back(ascii_value(305, dir.software));
  // A negative count means there is no value to pass on; larger ones are capped to the width of
  // the field.
  if (dir.bad_fax_lines >= 0)
    entries.push_back(long_value(326, static_cast<uint32_t>(std::min<int64_t>(dir.bad_fax_lines, UINT32_MAX))));
  if (dir.clean_fax_data >= 0)
    entries.push_back(short_value(327, {static_cast<uint32_t>(std::min<int64_t>(dir.clean_fax_data, 0xFFFF))}));
  if (dir.consecutive_bad_fax_lines >= 0)
    entries.push_back(long_value(328, static_cast<uint32_t>(std::min<int64_t>(dir.consecutive_bad_fax_lines, UINT32_MAX))));
  if (!dir.copyright.empty()) entries.push_back(ascii_value(33432, dir.copyright));

  const auto count = static_cast<uint32_t>(entries.size());
  const uint32_t table_bytes = 2 + 12 * count + 4;
  // Only values longer than four bytes live outside the table, each rounded up to an even length.
  // This must match the padding in the writing loop below, or the strip offset would be wrong.
  uint32_t values_bytes = 0;
  for (const IfdEntry& e : entries)
    if (e.value.size() > 4) values_bytes += static_cast<uint32_t>((e.value.size() + 1) & ~size_t{1});
  // With at 8 and 14 entries, two of them rationals, the table takes 174 bytes and the values 16,
  // so the strip starts at 198.
  const uint32_t strip_offset = at + table_bytes + values_bytes;
  for (IfdEntry& e : entries)
    if (e.tag == 273) {
      // The replacement is again four bytes, so the sizes computed above still hold.
      e.value.clear();
      put32(e.value, strip_offset);
    }
  std::vector<uint8_t> out;
  std::vector<uint8_t> values;
  put16(out, count);
  for (const IfdEntry& e : entries) {
    put16(out, e.tag);
    put16(out, e.type);
    put32(out, e.count);
    if (e.value.size() <= 4) {
      // Short values sit in the entry itself, left-justified and zero-filled: a SHORT of 1 becomes
      // 1, 0, 0, 0.
      std::vector<uint8_t> field = e.value;
      field.resize(4, 0);
      out.insert(out.end(), field.begin(), field.end());
    } else {
      // The offset has to be taken before the value is appended, while the size still marks where
      // it will begin.
      put32(out, at + table_bytes + static_cast<uint32_t>(values.size()));
      values.insert(values.end(), e.value.begin(), e.value.end());
      if (values.size() % 2 != 0) values.push_back(0);
    }
  }
  put32(out, next);
  out.insert(out.end(), values.begin(), values.end());
  return out;
}

bool write_turned_file(const char* path, const PageSettings& settings, int quarter_turns, FILE* out,
                       std::string& problem) {
  PageSettings reading = settings;
  // The page is written at its stored size and tone; the caller's other settings still apply to
  // the reading.
  reading.negate = 0;
  reading.enlarge = 0;
  reading.spare_per_row = 0;
  PageWalk walk;
  if (open_walk(walk, path, 0) != WalkOpen::opened) {
    problem = "cannot read the file";
    return false;
  }
  // The count is needed up front, because each directory names the next one's offset before that
  // page is loaded.
  const uint32_t pages = count_walk_pages(walk, std::numeric_limits<uint32_t>::max());
  const uint8_t header[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
  bool ok = pages != 0 && std::fwrite(header, 1, sizeof header, out) == sizeof header;
  if (pages == 0) problem = "the file has no pages";
  uint64_t position = sizeof header;
  for (uint32_t page = 0; ok && page < pages; ++page) {
    PageLoad load;
    // Preset so that a failed step to the page is reported like a failed load.
    load.fault = PageFault::bad_directory;
    if (walk_to_page(walk, page) == WalkStep::moved) load = load_walk_page(walk, reading);
    if (load.fault != PageFault::none) {
      problem = "page " + std::to_string(page + 1) + " cannot be read";
      ok = false;
      break;
    }
    const PageBitmap& bitmap = walk_page();
    const TurnedSize size = turned_size(bitmap.width, bitmap.rows, quarter_turns);
    // Checked on the turned size, since a quarter turn makes a page's height its width.
    if (size.width > fax_encoder_max_width) {
      problem = "page " + std::to_string(page + 1) + " would be " + std::to_string(size.width) +
                " pixels wide, wider than Group 4 is coded (" + std::to_string(fax_encoder_max_width) + " at most)";
      ok = false;
      break;
    }
    std::vector<uint8_t> strip;
    // Any whole number of full turns, such as 4 or -4, is encoded straight from the page buffer
    // without a second copy.
    if (((quarter_turns % 4) + 4) % 4 == 0) {
      strip = encode_g4_strip(bitmap.data.get(), bitmap.width, bitmap.rows, FaxInk::zeros_black);
    } else {
      std::unique_ptr<uint8_t[]> turned(size.bytes <= SIZE_MAX ? new (std::nothrow) uint8_t[static_cast<size_t>(size.bytes)] : nullptr);
      if (turned == nullptr) {
        problem = "not enough memory";
        ok = false;
        break;
      }
      turn_page(bitmap.data.get(), bitmap.width, bitmap.rows, bitmap.bytes_per_row, quarter_turns, turned.get());
      strip = encode_g4_strip(turned.get(), size.width, size.rows, FaxInk::zeros_black);
    }
    if (strip.empty()) {
      problem = "not enough memory";
      ok = false;
      break;
    }
    // Sizing pass: the zero offsets occupy the same bytes as the real ones will.
    const uint64_t provisional = turned_page_ifd(*current_directory, size.width, size.rows, quarter_turns, 0,
                                                 0, 0).size();
    const uint64_t data_end = position + provisional + strip.size();
    // TIFF directories begin on an even offset: data ending at 5001 puts the next one at 5002. The
    // last page gets 0, which ends the chain.
    const uint64_t next = page + 1 < pages ? data_end + (data_end % 2) : 0;
    // The extra 1 leaves room for the padding byte, so the 32-bit casts below lose nothing.
    if (data_end + 1 > std::numeric_limits<uint32_t>::max()) {
      problem = "the file would pass 4 GB";
      ok = false;
      break;
    }
    const std::vector<uint8_t> ifd =
        turned_page_ifd(*current_directory, size.width, size.rows, quarter_turns, static_cast<uint32_t>(position),
                        static_cast<uint32_t>(strip.size()), static_cast<uint32_t>(next));
    // The strip must directly follow the directory, where its offset entry points.
    ok = std::fwrite(ifd.data(), 1, ifd.size(), out) == ifd.size() &&
         std::fwrite(strip.data(), 1, strip.size(), out) == strip.size();
    position = data_end;
    // Writes the byte that next already allowed for, keeping position equal to that offset.
    if (ok && next != 0 && data_end % 2 != 0) {
      ok = std::fputc(0, out) != EOF;
      ++position;
    }
    if (!ok) problem = "cannot write the file";
  }
  // The breaks above end here too, so an opened walk is closed on failure as well.
  close_walk(walk);
  return ok;
}

std::string turned_file_name(const std::string& path, int attempt) {
  const size_t slash = path.rfind('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A dot counts as an extension only after the name's first character, so .fax and dir.d/page
  // keep their whole text. For a/page.tiff the first attempt gives a/page-turned.tif and the
  // second a/page-turned-2.tif.
  if (dot == std::string::npos || dot <= name_start) dot = path.size();
  std::string name = path.substr(0, dot) + "-turned";
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + ".tif";
}
