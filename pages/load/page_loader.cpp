// One page from its IFD to the bitmap of its rows as stored, in steps: the
// directory, the checks and the reading they choose, the page buffer, the
// decoding (page_decode.h) or the forgiving reading (forgiving_load.h), and
// the page's colour.
#include "pages/load/page_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include <sched.h>

#include "pages/codecs/codecs.h"
#include "pages/load/prepare_page.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_reader.h"

namespace {

// Compressions that take a Predictor (TIFF 6.0 section 14): LZW and Deflate.
bool takes_predictor(uint32_t compression) {
  return compression == 5 || compression == 8 || compression == 32946;
}

// How the page's samples become the bitmap's bits, where 1 is white.
struct BitSense {
  bool negate = false;  // complement the raw samples
  int uniform = -1;     // 0 or 1: every pixel that colour (a map of two equal colours)
};

// PhotometricInterpretation 3 (palette) with one bit per pixel: each of the
// two ColorMap entries is black when its luminance, 0.299 R + 0.587 G +
// 0.114 B, is below half. Maps of values below 256 only are taken as 8-bit
// maps, as libtiff takes them. False when the map does not hold two colours.
bool palette_sense(const TiffDirectory& dir, BitSense& sense) {
  const size_t n = dir.color_map_values.size() / 3;
  if (dir.has_color_map == 0 || n < 2) return false;
  const std::vector<uint16_t>& v = dir.color_map_values;
  uint32_t largest = 0;
  for (size_t i = 0; i < 2; ++i)
    for (size_t c = 0; c < 3; ++c) largest = std::max<uint32_t>(largest, v[c * n + i]);
  const uint64_t full = largest < 256 ? 255 : 65535;
  int white[2];
  for (size_t i = 0; i < 2; ++i) {
    const uint64_t luminance = 299u * v[i] + 587u * v[n + i] + 114u * v[2 * n + i];  // x 1000
    white[i] = 2 * luminance >= 1000 * full ? 1 : 0;
  }
  if (white[0] == white[1])
    sense.uniform = white[0];
  else
    sense.negate = white[0] == 1;  // sample 0 white: complement, as for WhiteIsZero
  return true;
}


PageLoad fail(PageLoad load, PageFault fault) {
  load.fault = fault;
  return load;
}

// The load with decoding's fault and what its message names.
PageLoad failed(PageLoad load, const DecodeOutcome& outcome) {
  load.fault = outcome.fault;
  load.ccitt_status = outcome.ccitt_status;
  load.codec_status = outcome.codec_status;
  load.strip = outcome.index;
  return load;
}

// The directory at `offset` read into `dir`, with the page's place in the
// file. False (the fault in `load`) when it cannot be read.
bool read_page_directory(uint32_t offset, TiffDirectory& dir, PageLoad& load) {
  if (read_directory(offset, &dir, load.next_offset) != 0) {
    load = fail(load, PageFault::bad_directory);
    return false;
  }
  load.page_number = dir.page_number;
  load.page_count = dir.page_count;
  return true;
}

// The checks of the page's samples and coding, and how its bytes are read:
// the coding (the override applied), T4Options, bit order and bit sense.
// False (the fault in `load`) for a page the viewer does not read.
bool choose_reading(TiffDirectory& dir, const PageSettings& settings, PageReading& reading, BitSense& sense,
                    PageLoad& load) {
  if (dir.bits_per_pixel != 1) {
    load = fail(load, PageFault::not_bilevel);
    return false;
  }
  const bool ccitt_or_none = dir.compression >= 1 && dir.compression <= 4;
  if (!ccitt_or_none && !codec_handles(dir.compression)) {
    load = fail(load, PageFault::not_ccitt);
    return false;
  }
  // T4Options belong to the page's own Group 3 coding, not to an override.
  reading.t4_options = settings.group_override == 0 && dir.compression == 3 ? dir.t4_options : 0;
  // The override names a CCITT group: it exchanges 2, 3 and 4 and can send
  // an uncompressed page through the CCITT decoder, but leaves the other
  // codings to their own decoders.
  if (settings.group_override != 0 && ccitt_or_none) dir.compression = static_cast<uint32_t>(settings.group_override);
  reading.compression = dir.compression;
  load.compression = dir.compression;
  load.tiled = dir.tiled != 0;
  if (takes_predictor(dir.compression) && dir.predictor != 1) {
    load = fail(load, PageFault::bad_predictor);
    load.predictor = dir.predictor;
    return false;
  }
  sense.negate = dir.photometric == 0;
  if (dir.photometric == 3 && !palette_sense(dir, sense)) {
    load = fail(load, PageFault::not_bilevel);
    return false;
  }
  reading.negate = sense.negate != settings.negate;
  reading.reverse = (dir.fill_order == 2) != settings.reverse_bits;
  reading.buffer_limit = settings.buffer_limit;
  reading.threads = settings.decode_threads;
  reading.parallel_page_bytes = settings.parallel_page_bytes;
  return true;
}

// The page buffer: the page as stored, with room kept after it for the row
// doubling and enlargement the settings ask for, within the buffer limit.
// False (no_room in `load`) when the page does not fit it.
bool allocate_page(const TiffDirectory& dir, const PageSettings& settings, PageLoad& load) {
  load.row_factor = settings.aspect ? row_factor(dir.x_resolution.numerator, dir.x_resolution.denominator,
                                                 dir.y_resolution.numerator, dir.y_resolution.denominator)
                                    : 1;
  PageBitmap& page = page_bitmap;
  page.width = dir.image_width;
  page.rows = dir.image_length;
  page.bytes_per_row = (page.width + 7u) / 8u;
  const uint64_t enlarge = settings.enlarge ? 4 : 1;
  const uint64_t bytes = enlarge * static_cast<uint64_t>(load.row_factor) * page.rows * page.bytes_per_row;
  // The command loop and the display take the prepared page's width and rows
  // as signed 32-bit numbers.
  const uint64_t final_width = uint64_t{page.width} * (settings.enlarge ? 2u : 1u);
  const uint64_t final_rows =
      uint64_t{page.rows} * static_cast<uint64_t>(load.row_factor) * (settings.enlarge ? 2u : 1u);
  // Room after the rows: the caller's, and what a decoder of a last strip
  // coded in full may write past the page's rows (codecs.h).
  const uint64_t spare = final_rows * settings.spare_per_row + codec_wanted_room;
  const bool spare_fits = spare <= UINT32_MAX - bytes;
  if (bytes == 0 || bytes > settings.buffer_limit || final_width > INT32_MAX || final_rows > INT32_MAX ||
      allocate_page_buffer(page, static_cast<uint32_t>(bytes), spare_fits ? static_cast<uint32_t>(spare) : 0) != 0) {
    load = fail(load, PageFault::no_room);
    return false;
  }
  page.write_pos = 0;
  return true;
}

// A palette of two equal colours: the page in that colour (negated under
// the setting).
void apply_uniform_colour(const BitSense& sense, const PageSettings& settings, PageBitmap& page) {
  if (sense.uniform < 0) return;
  const bool white = (sense.uniform == 1) != settings.negate;
  std::memset(page.data.get(), white ? 0xFF : 0x00, size_t{page.rows} * page.bytes_per_row);
}

// The name of a coding in messages.
const char* coding_name(uint32_t compression) {
  switch (compression) {
    case 1: return "uncompressed";
    case 2: return "modified Huffman";
    case 3: return "Group 3";
    case 4: return "Group 4";
    case 5: return "LZW";
    case 8:
    case 32946: return "Deflate";
    case 32773: return "PackBits";
    case 34661: return "JBIG";
    default: return "coded";
  }
}

}  // namespace

uint32_t interactive_decode_threads() {
  // The cores this process may run on (taskset, cgroups), else all the machine's.
  cpu_set_t set;
  CPU_ZERO(&set);
  const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  const unsigned cores = allowed > 0 ? static_cast<unsigned>(allowed) : std::thread::hardware_concurrency();
  return std::clamp<uint32_t>(cores, 1, interactive_thread_limit);
}

uint32_t buffer_limit_from(const char* text) {
  if (text == nullptr || *text == '\0') return default_buffer_limit;
  uint64_t mib = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return default_buffer_limit;
    mib = mib * 10 + static_cast<uint64_t>(*c - '0');
    if (mib >= 4096) mib = 4096;  // the whole 32-bit range already
  }
  if (mib == 0) return default_buffer_limit;
  if (mib >= 4096) return UINT32_MAX;
  return static_cast<uint32_t>(mib << 20);
}

PageLoad load_page(uint32_t offset, const PageSettings& settings) {
  PageLoad load;
  TiffDirectory& dir = *current_directory;
  if (!read_page_directory(offset, dir, load)) return load;
  PageReading reading;
  BitSense sense;
  if (!choose_reading(dir, settings, reading, sense, load)) return load;
  if (!allocate_page(dir, settings, load)) return load;
  reading.report = &load.ccitt_report;
  const DecodeOutcome outcome = settings.forgiving ? read_forgiving(dir, page_bitmap, reading, load.damage)
                                                   : decode_page_data(dir, page_bitmap, reading);
  if (outcome.fault != PageFault::none) return failed(load, outcome);
  apply_uniform_colour(sense, settings, page_bitmap);
  return load;
}

std::string page_fault_message(const PageLoad& load, const std::string& path, const char* bad_code_hint) {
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
      return std::string("Invalid line width or code.  ") + bad_code_hint + "\n";
    case PageFault::bad_status:
      std::snprintf(number, sizeof number, "%d", static_cast<int>(load.ccitt_status));
      return std::string("Status is ") + number + "\n";
    case PageFault::bad_predictor:
      std::snprintf(number, sizeof number, "%d", static_cast<int>(std::min<uint32_t>(load.predictor, INT32_MAX)));
      return "TIFF file " + path + " uses Predictor " + number + ", which the viewer does not read";
    case PageFault::bad_data:
      std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(load.strip) + 1);
      return "TIFF file " + path + " has damaged " + coding_name(load.compression) + " data in " +
             (load.tiled ? "tile " : "strip ") + number + ": " +
             codec_status_text(load.codec_status);
  }
  return "";
}
