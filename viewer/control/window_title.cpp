// The window title's text and the walk over the IFD chain that counts pages.
#include "viewer/control/window_title.h"

#include <new>
#include <unordered_set>

namespace {

bool read_bytes(TiffFile* file, uint32_t offset, uint8_t* buffer, uint32_t count) {
  return file_seek(file, offset) == 0 && file_read(file, buffer, count) == int64_t{count};
}

uint32_t number(const uint8_t* p, int bytes, bool little_endian) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint32_t{p[little_endian ? i : bytes - 1 - i]} << (8 * i);
  return value;
}

}  // namespace

uint32_t count_pages(TiffFile* file, uint32_t first_offset, bool little_endian) {
  uint32_t pages = 0;
  try {
    std::unordered_set<uint32_t> seen;
    for (uint32_t offset = first_offset; offset != 0 && pages < max_counted_pages; ++pages) {
      if (!seen.insert(offset).second) break;
      uint8_t count[2];
      if (!read_bytes(file, offset, count, 2)) break;
      // The next offset follows the entries; past 32 bits there is no file.
      const uint64_t next_at = uint64_t{offset} + 2 + 12 * uint64_t{number(count, 2, little_endian)};
      uint8_t next[4];
      if (next_at > UINT32_MAX || !read_bytes(file, static_cast<uint32_t>(next_at), next, 4)) break;
      offset = number(next, 4, little_endian);
    }
  } catch (const std::bad_alloc&) {
    // The pages counted so far.
  }
  return pages;
}

std::string window_title_text(const std::string& path, uint32_t number, uint32_t count) {
  return "faxshow - " + path + " - page " + std::to_string(number) + " of " + std::to_string(count);
}
