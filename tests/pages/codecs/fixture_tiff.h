// Reads what the codecs' conformance tests need of a fixture TIFF's first
// directory, and PBM files. Test-only: the fixtures are the script's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FixtureImage {
  uint32_t width = 0;
  uint32_t length = 0;
  uint32_t compression = 1;
  uint32_t photometric = 0;
  uint32_t fill_order = 1;
  uint32_t rows_per_strip = 0xFFFFFFFF;
  uint32_t tile_width = 0;  // 0 for a page in strips
  uint32_t tile_length = 0;
  std::vector<uint32_t> offsets;  // of the strips or tiles
  std::vector<uint32_t> byte_counts;
};

std::vector<uint8_t> read_whole_file(const std::string& path);

// False when the file is no TIFF this reader follows.
bool read_fixture_image(const std::vector<uint8_t>& file, FixtureImage& image);

// A P4 PBM's rows; false when it is not one.
bool read_pbm(const std::vector<uint8_t>& file, uint32_t& width, uint32_t& height,
              std::vector<uint8_t>& rows);
