// The viewer's file layer: read-only access to one TIFF file in binary mode.
//
// Only this header is shared; the implementation is chosen at link time
// (tiff_file_posix.cpp in the library pages_file_posix for the programs and
// tests, an in-memory one for fuzzing). Callers read in large requests: strip
// data in chunks of up to 32,768 bytes, an IFD's entries in one read.
#pragma once

#include <cstdint>

// An open file; its contents belong to the implementation.
struct TiffFile;

// Opens `path` for reading; null when it cannot be opened.
TiffFile* file_open(const char* path);

// Reads up to `count` bytes into `buffer`: the number of bytes read (fewer
// than asked only at the end of the file), 0 at the end, -1 on an error.
int64_t file_read(TiffFile* file, uint8_t* buffer, uint32_t count);

// Reads up to `count` bytes from the absolute `offset` into `buffer` as
// file_seek and file_read would, but without moving the read position, so
// that several threads may read one file at once (a page's strips).
int64_t file_read_at(TiffFile* file, uint64_t offset, uint8_t* buffer, uint32_t count);

// Moves the read position to the absolute `offset`: 0, or -1 on failure.
// A position past the end is allowed; reads there return 0.
int file_seek(TiffFile* file, uint32_t offset);

// The length of the file in bytes, or -1 when it cannot be told.
int64_t file_length(TiffFile* file);

// Closes the file; a null file is accepted.
void file_close(TiffFile* file);
