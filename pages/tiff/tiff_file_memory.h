// The in-memory file layer: the viewer's file operations over a byte range
// that the caller holds, for fuzzing and tests without files on disk.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes `size` bytes at `data` the contents of every file that file_open opens
// from now on, whatever its path. The bytes are not copied: they must outlive
// the files opened. A null `data` makes file_open fail.
void memory_file_set(const uint8_t* data, size_t size);

// The number of files opened and not yet closed: 0 after a run that closes
// what it opens.
int memory_files_open();

// The bytes file_read has delivered since the last memory_file_set: what a
// reading of the file cost.
uint64_t memory_bytes_read();
