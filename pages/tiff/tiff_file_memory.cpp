// The file layer over a byte range in memory, in place of the POSIX one.
#include "pages/tiff/tiff_file_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pages/tiff/tiff_file.h"

// Serves the file operations from one caller-held byte range: memory_file_set names the range,
// file_open hands it to a new file, and each file then keeps its own read position. The open count
// and the count of bytes read are shared by all files and kept without locking.
struct TiffFile {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;
};

namespace {

const uint8_t* contents = nullptr;
uint64_t contents_size = 0;
int open_count = 0;
uint64_t bytes_read = 0;

}  // namespace

void memory_file_set(const uint8_t* data, size_t size) {
  contents = data;
  contents_size = data == nullptr ? 0 : size;
  bytes_read = 0;
}

int memory_files_open() { return open_count; }

uint64_t memory_bytes_read() { return bytes_read; }

TiffFile* file_open(const char* path) {
  if (path == nullptr || contents == nullptr) return nullptr;
  TiffFile* file = new (std::nothrow) TiffFile;
  if (file == nullptr) return nullptr;
  // The file keeps the range as it was at opening, so a later memory_file_set does not change it.
  file->data = contents;
  file->size = contents_size;
  ++open_count;
  return file;
}

int64_t file_read(TiffFile* file, uint8_t* buffer, uint32_t count) {
  if (file == nullptr) return -1;
  // A seek may have gone past the end, and this check keeps the subtraction below from wrapping.
  if (file->position >= file->size) return 0;
  const uint64_t n = std::min<uint64_t>(count, file->size - file->position);
  std::memcpy(buffer, file->data + file->position, static_cast<size_t>(n));
  file->position += n;
  bytes_read += n;
  return static_cast<int64_t>(n);
}

// Changes neither `position` nor `bytes_read`, so several threads can call it at once.
int64_t file_read_at(TiffFile* file, uint64_t offset, uint8_t* buffer, uint32_t count) {
  if (file == nullptr) return -1;
  if (offset >= file->size) return 0;
  const uint64_t n = std::min<uint64_t>(count, file->size - offset);
  std::memcpy(buffer, file->data + offset, static_cast<size_t>(n));
  return static_cast<int64_t>(n);
}

int file_seek(TiffFile* file, uint32_t offset) {
  if (file == nullptr) return -1;
  file->position = offset;
  return 0;
}

int64_t file_length(TiffFile* file) {
  if (file == nullptr) return -1;
  return static_cast<int64_t>(file->size);
}

void file_close(TiffFile* file) {
  if (file == nullptr) return;
  --open_count;
  delete file;
}
