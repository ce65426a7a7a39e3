// The in-memory file layer: reads, seeks and lengths as the POSIX one gives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/tiff_builder.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_file.h"
#include "pages/tiff/tiff_file_memory.h"
#include "pages/tiff/tiff_reader.h"

namespace {

TEST(MemoryFileTest, ReadsSeeksAndLengthOverTheGivenBytes) {
  const std::vector<uint8_t> bytes = {10, 11, 12, 13, 14, 15, 16};
  memory_file_set(bytes.data(), bytes.size());
  TiffFile* f = file_open("any/name.tif");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(memory_files_open(), 1);
  EXPECT_EQ(file_length(f), 7);

  uint8_t buffer[8] = {};
  EXPECT_EQ(file_read(f, buffer, 3), 3);
  EXPECT_EQ(buffer[0], 10);
  EXPECT_EQ(buffer[2], 12);
  EXPECT_EQ(file_read(f, buffer, 8), 4);  // cut short by the end
  EXPECT_EQ(buffer[0], 13);
  EXPECT_EQ(buffer[3], 16);
  EXPECT_EQ(file_read(f, buffer, 8), 0);

  EXPECT_EQ(file_seek(f, 5), 0);
  EXPECT_EQ(file_read(f, buffer, 1), 1);
  EXPECT_EQ(buffer[0], 15);
  EXPECT_EQ(file_seek(f, 0xFFFFFFFFu), 0);  // past the end: allowed, reads give 0
  EXPECT_EQ(file_read(f, buffer, 1), 0);

  // Positioned reads: the same bytes, the read position left where it was.
  EXPECT_EQ(file_seek(f, 1), 0);
  EXPECT_EQ(file_read_at(f, 4, buffer, 8), 3);  // cut short by the end
  EXPECT_EQ(buffer[0], 14);
  EXPECT_EQ(buffer[2], 16);
  EXPECT_EQ(file_read_at(f, 7, buffer, 1), 0);
  EXPECT_EQ(file_read_at(f, uint64_t{1} << 40, buffer, 1), 0);
  EXPECT_EQ(file_read(f, buffer, 1), 1);
  EXPECT_EQ(buffer[0], 11);

  file_close(f);
  EXPECT_EQ(memory_files_open(), 0);
  file_close(nullptr);
  EXPECT_EQ(memory_files_open(), 0);
}

TEST(MemoryFileTest, NoBytesNoFileAndNullHandlesFail) {
  uint8_t room[1];
  EXPECT_EQ(file_read_at(nullptr, 0, room, 1), -1);
  memory_file_set(nullptr, 10);
  EXPECT_EQ(file_open("x.tif"), nullptr);
  uint8_t b[1];
  EXPECT_EQ(file_read(nullptr, b, 1), -1);
  EXPECT_EQ(file_seek(nullptr, 0), -1);
  EXPECT_EQ(file_length(nullptr), -1);

  const std::vector<uint8_t> empty;
  const uint8_t none[1] = {0};
  memory_file_set(none, 0);
  TiffFile* f = file_open("empty.tif");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(file_length(f), 0);
  EXPECT_EQ(file_read(f, b, 1), 0);
  file_close(f);
}

TEST(MemoryFileTest, TheReaderTakesADirectoryFromMemory) {
  tiffbuild::TiffBuilder builder(true);
  builder.add_ifd({tiffbuild::long_entry(256, {1728}), tiffbuild::long_entry(257, {2200}),
                   tiffbuild::long_entry(273, {8})});
  const std::vector<uint8_t> bytes = builder.build();
  memory_file_set(bytes.data(), bytes.size());
  TiffFile* f = file_open("page.tif");
  ASSERT_NE(f, nullptr);
  TiffDirectory dir;
  // next starts at 1 so that the 0 expected below must come from the reader.
  uint32_t first = 0, next = 1;
  // This call has to come first: it finds the first directory's offset, and read_directory() gets
  // no file handle of its own, only dir.
  ASSERT_EQ(read_tiff_header(f, first, &dir), 0);
  ASSERT_EQ(read_directory(first, &dir, next), 0);
  EXPECT_EQ(dir.image_width, 1728u);
  EXPECT_EQ(dir.image_length, 2200u);
  EXPECT_EQ(next, 0u);
  // No StripByteCounts: one strip from its offset to the end of the file.
  ASSERT_EQ(dir.strip_byte_counts.size(), 1u);
  EXPECT_EQ(dir.strip_byte_counts[0], bytes.size() - 8);
  file_close(f);
}

}  // namespace
