// Byte-order conversion and positioned, buffered reads for the tag lister.
#include "taglister/lister_io.h"

#include <sys/types.h>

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

void open_lister_state(ListerState& st, FILE* file, FILE* out) {
  st.file = file;
  st.out = out;
  st.intel_order = true;
  st.file_size = 0;
  if (fseeko(file, 0, SEEK_END) == 0) {
    const off_t end = ftello(file);
    if (end > 0) st.file_size = static_cast<uint64_t>(end);
  }
  st.position = unknown_position;
}

size_t read_at(ListerState& st, uint64_t offset, void* buffer, size_t n) {
  if (n == 0) return 0;
  if (offset >= st.file_size) return 0;
  if (st.position != offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX) ||
        fseeko(st.file, static_cast<off_t>(offset), SEEK_SET) != 0) {
      st.position = unknown_position;
      return 0;
    }
    st.position = offset;
  }
  const size_t got = fread(buffer, 1, n, st.file);
  // After a short read the stream sits at its end or in error: seek afresh next time.
  st.position = got == n ? offset + got : unknown_position;
  return got;
}
