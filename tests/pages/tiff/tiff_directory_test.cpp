// Life cycle of the page directory record: creation, clearing for reuse, release.
#include <gtest/gtest.h>

#include "tiff_test_file.h"
#include "pages/tiff/tiff_directory.h"

using namespace tiffbuild;

namespace {

// Every field except `file` and `little_endian` as in a value-initialised
// record.
void expect_cleared(const TiffDirectory& d) {
  TiffDirectory cleared{};
  cleared.file = d.file;
  cleared.little_endian = d.little_endian;
  EXPECT_TRUE(d == cleared);
}

}  // namespace

TEST(Directory, NewRecordIsZero) {
  TiffDirectory* d = nullptr;
  ASSERT_EQ(new_directory(&d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->file, nullptr);
  EXPECT_EQ(d->little_endian, 0u);
  expect_cleared(*d);
  release_directory(d, 1);  // nothing to release
  expect_cleared(*d);
  release_directory(d, 0);
}

// A full directory cleared with keep: only the file and its byte order stay;
// released without keep, its blocks go with it (LeakSanitizer watches).
TEST(Directory, ClearKeepsFileAndByteOrder) {
  for (bool be : {false, true}) {
    TiffBuilder b(be);
    uint32_t s = b.add_data({1, 2, 3, 4});
    b.add_ifd({short_entry(256, {16}), short_entry(257, {2}), short_entry(262, {1}), ascii_entry(270, "description"),
               long_entry(273, {s}), long_entry(279, {4}), rational_entry(282, {{200, 1}}),
               ascii_entry(305, "software"), short_entry(320, {1, 2, 3}),
               block_entry(519, UNDEFINED, 128, std::vector<uint8_t>(128, 9)), ascii_entry(33432, "copyright")});
    OpenTiff t(b.build());
    ASSERT_EQ(t.read(), 0);
    ASSERT_FALSE(t.dir->copyright.empty());
    release_directory(t.dir, 1);
    EXPECT_EQ(t.dir->file, t.file);
    EXPECT_EQ(t.dir->little_endian, be ? 0u : 1u);
    expect_cleared(*t.dir);
  }
}

// A page without PhotometricInterpretation after one with 1 gets 0: nothing
// carries over through a cleared record.
TEST(Directory, NothingInheritedFromThePreviousPage) {
  TiffBuilder b;
  uint32_t s = b.add_data({1, 2, 3, 4});
  b.add_ifd({short_entry(256, {16}), short_entry(257, {2}), short_entry(262, {1}), rational_entry(282, {{204, 1}}),
             ascii_entry(305, "first page"), long_entry(273, {s}), long_entry(279, {4})});
  b.add_ifd({short_entry(256, {8}), short_entry(257, {4}), long_entry(273, {s})});
  OpenTiff t(b.build());
  uint32_t next = 0;
  ASSERT_EQ(t.read(next), 0);
  EXPECT_EQ(t.dir->photometric, 1u);
  ASSERT_EQ(t.read(next, next), 0);
  EXPECT_EQ(t.dir->photometric, 0u);
  EXPECT_EQ(t.dir->x_resolution.numerator, 0u);
  EXPECT_TRUE(t.dir->software.empty());
  EXPECT_EQ(t.dir->image_width, 8u);
  EXPECT_EQ(t.dir->strip_byte_counts.size(), 1u);  // to the end of the file, not the first page's table
  EXPECT_EQ(t.dir->strip_byte_counts[0], static_cast<uint32_t>(file_length(t.file)) - s);
}
