// libtiff's client I/O over a byte vector.
#include "libtiff_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

MemoryTiff& file_of(thandle_t h) { return *static_cast<MemoryTiff*>(static_cast<void*>(h)); }

tmsize_t memory_read(thandle_t h, void* buffer, tmsize_t size) {
  MemoryTiff& f = file_of(h);
  // A position at or past the end reads 0 bytes, which also keeps the subtraction from wrapping;
  // with 10 bytes held and pos 8, a request for 4 yields 2.
  const uint64_t n = f.pos >= f.bytes.size() ? 0 : std::min<uint64_t>(uint64_t(size), f.bytes.size() - f.pos);
  if (n > 0) std::memcpy(buffer, f.bytes.data() + f.pos, n);
  f.pos += n;
  return tmsize_t(n);
}

tmsize_t memory_write(thandle_t h, void* buffer, tmsize_t size) {
  MemoryTiff& f = file_of(h);
  // Grows only when the write passes the end, so rewriting earlier bytes keeps the length; a gap
  // left by seeking beyond the end fills with zeros.
  if (f.bytes.size() < f.pos + uint64_t(size)) f.bytes.resize(f.pos + uint64_t(size));
  if (size > 0) std::memcpy(f.bytes.data() + f.pos, buffer, size_t(size));
  f.pos += uint64_t(size);
  return size;
}

toff_t memory_seek(thandle_t h, toff_t offset, int whence) {
  MemoryTiff& f = file_of(h);
  f.pos = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f.pos + offset : f.bytes.size() + offset;
  return f.pos;
}

// The bytes stay with the caller's MemoryTiff, so raw_strip_of can reopen them after TIFFClose.
int memory_close(thandle_t) { return 0; }
toff_t memory_size(thandle_t h) { return file_of(h).bytes.size(); }
// Zero tells libtiff that nothing is mapped, so it goes through memory_read.
int memory_map(thandle_t, void**, toff_t*) { return 0; }
void memory_unmap(thandle_t, void*, toff_t) {}

}  // namespace

TIFF* open_memory_tiff(MemoryTiff& f, const char* mode) {
  // Only the position is reset, not the bytes; libtiff keeps the address of f, which must outlive
  // the handle.
  f.pos = 0;
  return TIFFClientOpen("memory", mode, static_cast<thandle_t>(static_cast<void*>(&f)), memory_read, memory_write,
                        memory_seek, memory_close, memory_size, memory_map, memory_unmap);
}

void quiet_libtiff() {
  static const bool quiet = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)quiet;
}

std::vector<uint8_t> raw_strip_of(MemoryTiff& file) {
  TIFF* t = open_memory_tiff(file, "r");
  if (t == nullptr) return {};
  const tmsize_t size = TIFFRawStripSize(t, 0);
  std::vector<uint8_t> strip(size > 0 ? static_cast<size_t>(size) : 0);
  // A short read counts as failure, so callers never get a partial strip.
  if (size <= 0 || TIFFReadRawStrip(t, 0, strip.data(), size) != size) strip.clear();
  TIFFClose(t);
  return strip;
}
