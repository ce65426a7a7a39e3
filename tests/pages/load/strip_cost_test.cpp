// What reading a page of many small strips costs: each strip is read up to
// its cap, so a file of thousands of one-row strips that all run to the end
// of the file (byte counts of 0 are estimated so) must not read the file a
// thousand times over. Counted in bytes read from the in-memory file layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "pages/load/page_loader.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_file.h"
#include "pages/tiff/tiff_file_memory.h"
#include "pages/tiff/tiff_reader.h"
#include "support/tiff_builder.h"

using namespace tiffbuild;

namespace {

// Loads the first page of `file`; the bytes read.
uint64_t bytes_read_loading(const std::vector<uint8_t>& file, bool forgiving) {
  memory_file_set(file.data(), file.size());
  TiffFile* f = file_open("page.tif");
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(new_directory(&current_directory), 0);
  uint32_t first = 0;
  EXPECT_EQ(read_tiff_header(f, first, current_directory), 0);
  PageSettings settings;
  settings.aspect = false;
  settings.forgiving = forgiving;
  load_page(first, settings);
  release_page_buffer(page_bitmap);
  release_directory(current_directory, 0);
  current_directory = nullptr;
  file_close(f);
  return memory_bytes_read();
}

// Every reading together takes at most 64 bytes for each byte of the page
// (a strip's cap allows 16 bytes a byte of its rows, and a few hundred more),
// however many times over that reads the file.
TEST(StripCost, ManyOneRowStripsReadTheirRowsNotTheFileOverAndOver) {
  constexpr uint32_t width = 1728, rows = 4096;
  for (const uint32_t compression : {4u, 3u})
  for (const bool sound : {true, false}) {
    // Every strip at one place, of a byte count of 0: each runs to the end of
    // the file, through some data and the tables of offsets and counts. The
    // data are 1 bits (white rows in both codings) or noise.
    TiffBuilder b;
    std::vector<uint8_t> data(16384, 0xFF);
    for (size_t i = 0; i < data.size() && !sound; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    const uint32_t at = b.add_data(data);
    b.add_ifd({long_entry(256, {width}), long_entry(257, {rows}), short_entry(258, {1}),
               short_entry(259, {compression}), short_entry(262, {0}), long_entry(273, std::vector<uint64_t>(rows, at)),
               short_entry(277, {1}), long_entry(278, {1}), long_entry(279, std::vector<uint64_t>(rows, 0))});
    const std::vector<uint8_t> file = b.build();
    const uint64_t page_bytes = uint64_t{(width + 7) / 8} * rows;
    for (const bool forgiving : {false, true}) {
      const uint64_t read = bytes_read_loading(file, forgiving);
      std::printf("compression %u, %s%s: %llu bytes read, %.1f times the file\n", compression,
                  sound ? "1 bits" : "noise", forgiving ? ", forgiving" : "", static_cast<unsigned long long>(read),
                  static_cast<double>(read) / static_cast<double>(file.size()));
      EXPECT_LE(read, 64 * page_bytes) << "compression " << compression << (sound ? ", 1 bits" : ", noise")
                                       << (forgiving ? ", forgiving" : "");
    }
  }
}

}  // namespace
