// Loads one page exactly as the viewer shows it: directory read, checks, page
// buffer, load or decode, row doubling and enlargement. The viewer, the PBM
// exporter and the fuzz targets all load pages through here.
#pragma once

#include <cstdint>
#include <string>

// The settings that change how a page is loaded.
struct PageSettings {
  int32_t group_override = 0;  // 0, or 2 to 4 replacing the page's compression
  int32_t negate = 0;          // swap black and white against the file
  int32_t reverse_bits = 0;    // reverse the bit order against the file
  int32_t enlarge = 0;         // twice the width and twice the height
  int32_t aspect = 1;          // double the rows of low-resolution pages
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
};

struct PageLoad {
  PageFault fault = PageFault::none;
  int32_t status = 0;        // the load or decode status (bad_code, bad_status)
  uint32_t next_offset = 0;  // the next IFD's offset, 0 after the last page
  int row_factor = 1;        // 2 when the rows were doubled
};

// Reads the IFD at `offset` into current_directory (which must hold the open
// file and be cleared, as after read_tiff_header or release_directory with
// keep) and loads the page into page_bitmap, which then holds the prepared
// page: width, rows and bytes_per_row after doubling and enlargement. On a
// fault the page buffer may still be held; the caller releases it.
PageLoad load_page(uint32_t offset, const PageSettings& settings);

// The viewer's message for a fault, formatted; `path` is printed as it is
// (callers escape it for the terminal).
std::string page_fault_message(const PageLoad& load, const std::string& path);
