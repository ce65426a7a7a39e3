// Loads one page as the file stores it: directory read, checks, page buffer,
// decoding by coding, or the forgiving reading. The viewer, the PBM exporter and
// the fuzz targets all load pages through here; row doubling and enlargement
// are a step after it (prepare_page.h).
#pragma once

#include <cstdint>
#include <string>

#include "pages/load/forgiving_load.h"
#include "pages/load/page_decode.h"

// 256 MiB: an A0 page at 600 dpi (about 19,900 x 28,100 pixels) takes 70 MiB,
// so this holds the largest real pages several times over.
inline constexpr uint32_t default_buffer_limit = 256u << 20;

// The environment variable that raises or lowers the limit, in MiB.
inline constexpr const char buffer_limit_variable[] = "FAXSHOW_BUFFER_LIMIT";

// The buffer limit that `text` (the variable's value, or null) asks for: a
// whole number of MiB from 1 on, 4096 and above meaning the whole 32-bit
// range. Null, empty or anything else gives the default.
uint32_t buffer_limit_from(const char* text);

// The settings that change how a page is loaded.
struct PageSettings {
  int32_t group_override = 0;  // 0, or 2 to 4 replacing the page's compression
  bool negate = false;         // swap black and white against the file
  bool reverse_bits = false;   // reverse the bit order against the file
  bool enlarge = false;        // twice the width and twice the height
  bool aspect = true;          // double the rows of low-resolution pages
  // The largest page buffer to allocate, in bytes; a page that needs more is
  // refused with no_room before anything is allocated, so that a small file
  // declaring a giant page cannot take the machine's memory.
  uint32_t buffer_limit = default_buffer_limit;
  // Read damaged and mislabelled CCITT pages as far as they go (faxshow /D,
  // fax2pbm -d), with the damage in PageLoad::damage.
  bool forgiving = false;
  // Bytes kept spare after the page buffer for each row of the prepared
  // page, so that the caller can widen its rows in place (the viewer's
  // damage margin); outside buffer_limit.
  uint32_t spare_per_row = 0;
  // Threads that may decode a large page's strips at once: 1 where one
  // process already runs per file or page stream (faxcheck's workers,
  // fax2pdf), interactive_decode_threads() in the viewer and fax2pbm. Pages
  // smaller than `parallel_page_bytes` (rows x bytes per row) stay on one.
  uint32_t decode_threads = 1;
  uint64_t parallel_page_bytes = default_parallel_page_bytes;
};

// The decoding threads of the interactive programs: the processor's cores,
// at most interactive_thread_limit.
inline constexpr uint32_t interactive_thread_limit = 4;
uint32_t interactive_decode_threads();

struct PageLoad {
  // Why the page could not be loaded, and what the fault's message names.
  PageFault fault = PageFault::none;
  FaxStatus ccitt_status = fax_ok;      // bad_code, bad_status: the decoder's or the strip input's status
  CodecStatus codec_status = codec_ok;  // bad_data: what is wrong with the strip or tile
  uint32_t strip = 0;                   // bad_data: the strip or tile (from 0) that failed
  uint32_t predictor = 0;               // bad_predictor: the Predictor
  uint32_t next_offset = 0;  // the next IFD's offset, 0 after the last page
  int row_factor = 1;        // 2 when the rows were doubled
  uint16_t page_number = 0;  // PageNumber as the directory gives it (0 is the first page)
  uint16_t page_count = 0;   // 0 when the file gives no count
  uint32_t compression = 0;  // the coding the page was decoded as
  bool tiled = false;
  PageDamage damage;         // under the forgiving setting: how it was read, what is damaged
  // The CCITT decoder's findings on the page's first reading (early end
  // codes, strips not ended as their coding says, runs of length zero).
  FaxPageReport ccitt_report;
};

// Reads the IFD at `offset` into current_directory (which must hold the open
// file and be cleared, as after read_tiff_header or release_directory with
// keep) and loads the page into page_bitmap as stored, with room kept after
// it for the doubling and enlargement that `settings` ask for
// (prepare_loaded_page). On a fault the page buffer may still be held; the
// caller releases it.
PageLoad load_page(uint32_t offset, const PageSettings& settings);

// The viewer's advice after a bad code, naming its option; a program of
// other options gives its own.
inline constexpr const char viewer_bad_code_hint[] = "Try /R option.";

// The viewer's message for a fault, formatted; `path` is printed as it is
// (callers escape it for the terminal). `bad_code_hint` follows "Invalid
// line width or code.  " in the message of a bad code.
std::string page_fault_message(const PageLoad& load, const std::string& path,
                               const char* bad_code_hint = viewer_bad_code_hint);
