// Loads one page as the file stores it: directory read, checks, page buffer,
// load or decode, and the forgiving reading. The viewer, the PBM exporter and
// the fuzz targets all load pages through here; row doubling and enlargement
// are a step after it (prepare_page.h).
#pragma once

#include <cstdint>
#include <string>

#include "pages/load/forgiving_load.h"

// 256 MiB: an A0 page at 600 dpi (about 19,900 x 28,100 pixels) takes 70 MiB,
// so this holds the largest real pages several times over.
inline constexpr uint32_t default_buffer_limit = 256u << 20;

// The environment variable that raises or lowers the limit, in MiB.
inline constexpr const char buffer_limit_variable[] = "FAXSHOW_BUFFER_LIMIT";
// Pages up to this size are read again under the forgiving setting when only
// what follows their rows is wrong; larger ones keep their rows as decoded.
inline constexpr uint64_t forgiving_reread_limit = uint64_t{32} << 20;

// The buffer limit that `text` (the variable's value, or null) asks for: a
// whole number of MiB from 1 on, 4096 and above meaning the whole 32-bit
// range. Null, empty or anything else gives the default.
uint32_t buffer_limit_from(const char* text);

// The settings that change how a page is loaded.
struct PageSettings {
  int32_t group_override = 0;  // 0, or 2 to 4 replacing the page's compression
  int32_t negate = 0;          // swap black and white against the file
  int32_t reverse_bits = 0;    // reverse the bit order against the file
  int32_t enlarge = 0;         // twice the width and twice the height
  int32_t aspect = 1;          // double the rows of low-resolution pages
  // The largest page buffer to allocate, in bytes; a page that needs more is
  // refused with no_room before anything is allocated, so that a small file
  // declaring a giant page cannot take the machine's memory.
  uint32_t buffer_limit = default_buffer_limit;
  // Read damaged and mislabelled CCITT pages as far as they go (faxshow /D,
  // fax2pbm -d), with the damage in PageLoad::damage.
  int32_t forgiving = 0;
  // Bytes kept spare after the page buffer for each row of the prepared
  // page, so that the caller can widen its rows in place (the viewer's
  // damage margin); outside buffer_limit.
  uint32_t spare_per_row = 0;
};

// Why a page could not be loaded; each has the viewer's own message.
enum class PageFault {
  none,
  bad_directory,       // "Error reading IFD in %s"
  not_bilevel,         // "Invalid TIFF file %s"
  not_ccitt,           // "TIFF file %s is not compressed using G3 or G4"
  no_room,             // "Not enough room for image buffer"
  bad_code,            // "Invalid line width or code.  Try /R option.\n"
  bad_status,          // "Status is %d\n"
  bad_predictor,       // "TIFF file %s uses Predictor %d, which the viewer does not read"
  bad_data,            // "TIFF file %s has damaged <coding> data in strip|tile %u: <reason>"
};

struct PageLoad {
  PageFault fault = PageFault::none;
  int32_t status = 0;        // the load or decode status (bad_code, bad_status), the
                             // Predictor (bad_predictor) or the CodecStatus (bad_data)
  uint32_t next_offset = 0;  // the next IFD's offset, 0 after the last page
  int row_factor = 1;        // 2 when the rows were doubled
  uint16_t page_number = 0;  // PageNumber as the directory gives it (0 is the first page)
  uint16_t page_count = 0;   // 0 when the file gives no count
  uint32_t compression = 0;  // the coding the page was decoded as
  bool tiled = false;
  uint32_t strip = 0;        // bad_data: the strip or tile (from 0) that failed
  PageDamage damage;         // under the forgiving setting: how it was read, what is damaged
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
