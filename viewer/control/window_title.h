// The window's title, "faxshow - PATH - page N of M", and the page count it
// needs.
#pragma once

#include <cstdint>
#include <string>

#include "viewer/tiff/tiff_file.h"

// The number of pages in the IFD chain that starts at `first_offset`: the
// IFDs whose entry count and next offset can be read, up to the first repeat
// of an offset (a loop) or an offset of 0. At most max_counted_pages.
constexpr uint32_t max_counted_pages = 65535;
uint32_t count_pages(TiffFile* file, uint32_t first_offset, bool little_endian);

// "faxshow - <path> - page <number> of <count>"; `path` as it is shown
// (escaped), `number` counted from 1.
std::string window_title_text(const std::string& path, uint32_t number, uint32_t count);
