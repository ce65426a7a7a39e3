// A TIFF file in memory for libtiff's client I/O: the fuzz build's oracles
// and the encoder's benchmark write a strip with libtiff's coders and read
// its coded bytes back raw.
#pragma once

#include <cstdint>
#include <vector>

#include <tiffio.h>

struct MemoryTiff {
  std::vector<uint8_t> bytes;
  uint64_t pos = 0;
};

// Opens `file` from its start with the mode of TIFFOpen ("w", "r").
TIFF* open_memory_tiff(MemoryTiff& file, const char* mode);

// Silences libtiff's messages (the oracles judge its results, not its words).
void quiet_libtiff();

// The raw bytes of strip 0 of `file`, libtiff's own reading of its entries
// (empty when it has none or cannot read them).
std::vector<uint8_t> raw_strip_of(MemoryTiff& file);
