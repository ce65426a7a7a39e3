// The file layer over POSIX descriptors.
#include "pages/tiff/tiff_file.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Carries out the file operations with system calls on one descriptor, which the TiffFile owns
// from file_open to file_close. The read position is the descriptor's own: file_seek sets it and
// file_read advances it, while file_read_at passes its offset to pread and leaves it alone.
struct TiffFile {
  int fd = -1;
};

TiffFile* file_open(const char* path) {
  if (path == nullptr) return nullptr;
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  TiffFile* file = new (std::nothrow) TiffFile;
  // No TiffFile owns the descriptor yet, so it must be closed here or it would leak.
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  file->fd = fd;
  return file;
}

int64_t file_read(TiffFile* file, uint8_t* buffer, uint32_t count) {
  if (file == nullptr) return -1;
  // A regular file delivers less than asked only at its end, but a read may
  // still be cut short by a signal or by the kernel's per-call limit.
  uint64_t done = 0;
  while (done < count) {
    ssize_t n = ::read(file->fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // An error discards the count so far: after 8192 bytes and then a failure the result is -1,
      // not 8192.
      return -1;
    }
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t file_read_at(TiffFile* file, uint64_t offset, uint8_t* buffer, uint32_t count) {
  if (file == nullptr) return -1;
  uint64_t done = 0;
  while (done < count) {
    // Buffer and offset advance together, so the call after a short read resumes exactly where it
    // stopped.
    ssize_t n = ::pread(file->fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

int file_seek(TiffFile* file, uint32_t offset) {
  if (file == nullptr) return -1;
  return ::lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

int64_t file_length(TiffFile* file) {
  if (file == nullptr) return -1;
  struct stat st {};
  if (::fstat(file->fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void file_close(TiffFile* file) {
  if (file == nullptr) return;
  ::close(file->fd);
  delete file;
}
