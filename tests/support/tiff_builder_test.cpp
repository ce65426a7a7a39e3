// The TIFF builder lays files out as TIFF readers expect them.
#include <gtest/gtest.h>

#include "support/tiff_builder.h"

using namespace tiffbuild;

TEST(TiffBuilder, LittleEndianLayout) {
  TiffBuilder b(false);
  uint32_t strip = b.add_data({0xAA, 0xBB, 0xCC});
  b.add_ifd({short_entry(256, {1728}), rational_entry(282, {{204, 1}}), long_entry(273, {strip})});
  auto f = b.build();
  // Header: II, 42, first IFD after the 3 data bytes, word-aligned to 12.
  std::vector<uint8_t> head(f.begin(), f.begin() + 11);
  EXPECT_EQ(head, (std::vector<uint8_t>{'I', 'I', 42, 0, 12, 0, 0, 0, 0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(strip, 8u);
  EXPECT_EQ(b.ifd_offset(0), 12u);
  // Entry count 3, first entry: tag 256, SHORT, count 1, value 1728 left-justified.
  std::vector<uint8_t> e0(f.begin() + 12, f.begin() + 26);
  EXPECT_EQ(e0, (std::vector<uint8_t>{3, 0, 0, 1, 3, 0, 1, 0, 0, 0, 0xC0, 0x06, 0, 0}));
  // The rational lies after the IFD (12 + 2 + 36 + 4 = 54).
  EXPECT_EQ(f[26 + 8], 54);
  std::vector<uint8_t> rat(f.begin() + 54, f.end());
  EXPECT_EQ(rat, (std::vector<uint8_t>{204, 0, 0, 0, 1, 0, 0, 0}));
  // Next-IFD offset of the only IFD is 0.
  EXPECT_EQ(f[50], 0);
  EXPECT_EQ(f[53], 0);
}

TEST(TiffBuilder, BigEndianChainAndOverrides) {
  TiffBuilder b(true);
  b.add_ifd({short_entry(259, {4})});
  Ifd second;
  second.entries = {ascii_entry(305, "scanner")};
  b.add_ifd(second);
  b.ifd(1).next = b.ifd_offset(0);  // a loop back to the first IFD
  auto f = b.build();
  EXPECT_EQ(f[0], 'M');
  EXPECT_EQ(f[3], 42);
  uint32_t first = b.ifd_offset(0), second_at = b.ifd_offset(1);
  EXPECT_EQ(f[7], first);
  // First IFD links to the second, big-endian.
  EXPECT_EQ(f[first + 2 + 12 + 3], second_at);
  // SHORT 4 in the value field's first two bytes.
  EXPECT_EQ(f[first + 2 + 8], 0);
  EXPECT_EQ(f[first + 2 + 9], 4);
  // Second IFD's next offset points back.
  EXPECT_EQ(f[second_at + 2 + 12 + 3], first);
  // "scanner\0" is 8 bytes, so it sits out of line.
  uint32_t text_at = (uint32_t(f[second_at + 10]) << 24) | (uint32_t(f[second_at + 11]) << 16) |
                     (uint32_t(f[second_at + 12]) << 8) | f[second_at + 13];
  EXPECT_EQ(std::string(f.begin() + text_at, f.begin() + text_at + 7), "scanner");
}

TEST(TiffBuilder, RawEntriesAndCounts) {
  TiffBuilder b(false);
  Entry raw;
  raw.raw = std::array<uint8_t, 12>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Ifd ifd;
  ifd.entries = {raw, field_entry(273, LONG, 1000, 0xFFFFFF00u)};
  ifd.entry_count = 7;
  b.add_ifd(ifd);
  b.set_magic(43);
  auto f = b.build();
  EXPECT_EQ(f[2], 43);
  EXPECT_EQ(f[8], 7);
  EXPECT_EQ(f[10], 1);
  EXPECT_EQ(f[21], 12);
  EXPECT_EQ(f[22 + 4], 0xE8);  // count 1000 = 0x3E8
  EXPECT_EQ(f[22 + 11], 0xFF);
  EXPECT_EQ(f.size(), 8u + 2 + 24 + 4);
}
