// Byte-order conversion and positioned, buffered reads for the tag lister.
#include "taglister/lister_io.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

// Turns stored bytes into host integers and serves reads at arbitrary offsets through one cached
// block held in ListerState. open_lister_state has to run first, since it records the file size
// that bounds read_at and sizes the cache that fill_cache loads into. Both conversions depend on
// intel_order alone, so that flag must be right before values are decoded: the bytes 01 02 give
// 0x0201 with it set and 0x0102 without.
uint16_t to_host16(const ListerState& st, const uint8_t* bytes) {
  if (st.intel_order) return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

uint32_t to_host32(const ListerState& st, const uint8_t* bytes) {
  if (st.intel_order) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  }
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

namespace {

constexpr size_t cache_block = 16384;

// Loads the aligned block that holds `offset`; false when nothing at
// `offset` could be read.
bool fill_cache(ListerState& st, uint64_t offset) {
  const uint64_t start = offset - offset % cache_block;
  st.cache_start = start;
  // The cache is marked empty before the seek, so a failed seek leaves no old bytes that a later
  // read would take for this block.
  st.cache_length = 0;
  if (start > static_cast<uint64_t>(INT64_MAX) || fseeko(st.file, static_cast<off_t>(start), SEEK_SET) != 0) {
    return false;
  }
  st.cache_length = fread(st.cache.data(), 1, st.cache.size(), st.file);
  return st.cache_length > offset - start;
}

}  // namespace

void open_lister_state(ListerState& st, FILE* file, FILE* out) {
  st.file = file;
  st.out = out;
  st.intel_order = true;
  st.file_size = 0;
  if (fseeko(file, 0, SEEK_END) == 0) {
    const off_t end = ftello(file);
    if (end > 0) st.file_size = static_cast<uint64_t>(end);
  }
  st.cache.assign(cache_block, 0);
  st.cache_start = 0;
  st.cache_length = 0;
}

size_t read_at(ListerState& st, uint64_t offset, void* buffer, size_t n) {
  auto* target = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    if (at >= st.file_size) break;
    if (at < st.cache_start || at - st.cache_start >= st.cache_length) {
      if (!fill_cache(st, at)) break;
    }
    const size_t from = static_cast<size_t>(at - st.cache_start);
    // A read that crosses a block boundary takes the rest of this block first, and the next turn
    // loads the following one: 10 bytes at offset 16380 come as 4 and then 6.
    const size_t take = std::min(n - done, st.cache_length - from);
    std::memcpy(target + done, st.cache.data() + from, take);
    done += take;
  }
  return done;
}
