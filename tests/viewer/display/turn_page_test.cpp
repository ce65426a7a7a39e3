// Page turning against a per-pixel reference: every turn of pages whose sizes
// are and are not multiples of 8, the padding of the turned rows, and four
// quarter turns back to the start.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "viewer/display/turn_page.h"

namespace {

struct Page {
  uint32_t width = 0;
  uint32_t rows = 0;
  uint32_t bytes_per_row = 0;
  std::vector<uint8_t> data;

  bool pixel(uint32_t x, uint32_t y) const {
    return (data[size_t{y} * bytes_per_row + x / 8] >> (7 - x % 8)) & 1;
  }
};

// Random bits, the padding bits included, so that padding cannot leak in
// unnoticed.
Page random_page(uint32_t width, uint32_t rows, uint32_t seed) {
  Page page{width, rows, (width + 7) / 8, {}};
  std::mt19937 rng(seed);
  page.data.resize(size_t{page.bytes_per_row} * rows);
  for (uint8_t& b : page.data) b = static_cast<uint8_t>(rng());
  return page;
}

Page turned(const Page& page, int quarter_turns) {
  const TurnedSize size = turned_size(page.width, page.rows, quarter_turns);
  Page out{size.width, size.rows, size.bytes_per_row, std::vector<uint8_t>(size.bytes, 0xA5)};
  turn_page(page.data.data(), page.width, page.rows, page.bytes_per_row, quarter_turns, out.data.data());
  return out;
}

// The source pixel that lands on (x, y) of the turned page.
bool reference_pixel(const Page& page, int quarter_turns, uint32_t x, uint32_t y) {
  switch (((quarter_turns % 4) + 4) % 4) {
    case 0: return page.pixel(x, y);
    case 1: return page.pixel(page.width - 1 - y, x);               // a quarter turn left
    case 2: return page.pixel(page.width - 1 - x, page.rows - 1 - y);
    default: return page.pixel(y, page.rows - 1 - x);               // a quarter turn right
  }
}

}  // namespace

TEST(TurnPage, EveryTurnMatchesTheReferencePixelForPixel) {
  struct Size {
    uint32_t width, rows;
  };
  const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {8, 8}, {16, 24}, {13, 5}, {5, 13},
                        {17, 31}, {64, 3}, {100, 37}, {203, 150}, {1728, 40}};
  for (const Size& s : sizes) {
    const Page page = random_page(s.width, s.rows, s.width * 131 + s.rows);
    for (int turns : {0, 1, 2, 3, 4, 5, -1}) {
      SCOPED_TRACE(testing::Message() << s.width << " x " << s.rows << ", " << turns << " quarter turns");
      const Page out = turned(page, turns);
      const bool sideways = ((turns % 4) + 4) % 4 % 2 == 1;
      ASSERT_EQ(out.width, sideways ? page.rows : page.width);
      ASSERT_EQ(out.rows, sideways ? page.width : page.rows);
      ASSERT_EQ(out.bytes_per_row, (out.width + 7) / 8);
      for (uint32_t y = 0; y < out.rows; ++y) {
        for (uint32_t x = 0; x < out.width; ++x)
          ASSERT_EQ(out.pixel(x, y), reference_pixel(page, turns, x, y)) << "at " << x << ", " << y;
        // Padding repeats the row's last pixel.
        for (uint32_t x = out.width; x < out.bytes_per_row * 8; ++x)
          ASSERT_EQ(out.pixel(x, y), out.pixel(out.width - 1, y)) << "padding at " << x << ", " << y;
      }
    }
  }
}

// An enlarged page keeps twice the bytes of its own rows, which may be one
// byte more than its doubled width needs: every turn reads the source by its
// own row length and writes rows of exactly the turned width's bytes.
TEST(TurnPage, SourceRowsLongerThanTheirPixels) {
  for (const uint32_t width : {600u, 13u, 8u, 1u}) {
    Page page = random_page(width, 11, width + 5);
    Page wide = page;
    wide.bytes_per_row = page.bytes_per_row + 1;
    wide.data.assign(size_t{wide.bytes_per_row} * page.rows, 0);
    for (uint32_t y = 0; y < page.rows; ++y)
      for (uint32_t i = 0; i < wide.bytes_per_row; ++i)
        wide.data[size_t{y} * wide.bytes_per_row + i] =
            i < page.bytes_per_row ? page.data[size_t{y} * page.bytes_per_row + i] : 0x5A;
    for (int turns : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << width << " pixels, " << turns << " quarter turns");
      const TurnedSize size = turned_size(width, page.rows, turns);
      // One guard byte past the turned page's end.
      std::vector<uint8_t> out(size.bytes + 1, 0xC3);
      turn_page(wide.data.data(), width, page.rows, wide.bytes_per_row, turns, out.data());
      EXPECT_EQ(out[size.bytes], 0xC3) << "written past the turned page";
      const Page expected = turned(page, turns);
      out.resize(size.bytes);
      EXPECT_EQ(out, expected.data);
    }
  }
}

TEST(TurnPage, FourQuarterTurnsAndTwoHalfTurnsComeBack) {
  const Page page = random_page(203, 150, 7);
  Page left = page;
  for (int i = 0; i < 4; ++i) left = turned(left, 1);
  const Page half = turned(turned(page, 2), 2);
  const Page right_then_left = turned(turned(page, 3), 1);
  for (const Page* back : std::vector<const Page*>{&left, &half, &right_then_left}) {
    ASSERT_EQ(back->width, page.width);
    ASSERT_EQ(back->rows, page.rows);
    for (uint32_t y = 0; y < page.rows; ++y)
      for (uint32_t x = 0; x < page.width; ++x) ASSERT_EQ(back->pixel(x, y), page.pixel(x, y)) << x << ", " << y;
  }
}

TEST(TurnPage, SizesOfTheTurnedPage) {
  const TurnedSize fax = turned_size(1728, 2200, 1);
  EXPECT_EQ(fax.width, 2200u);
  EXPECT_EQ(fax.rows, 1728u);
  EXPECT_EQ(fax.bytes_per_row, 275u);
  EXPECT_EQ(fax.bytes, 275u * 1728u);
  const TurnedSize wide = turned_size(0xFFFFFFFFu, 2, 3);  // no 32-bit wrap in the byte count
  EXPECT_EQ(wide.width, 2u);
  EXPECT_EQ(wide.bytes_per_row, 1u);
  EXPECT_EQ(wide.bytes, 0xFFFFFFFFull);
  EXPECT_EQ(turned_size(0xFFFFFFFFu, 2, 2).bytes_per_row, 0x20000000u);
  EXPECT_EQ(turned_size(0, 5, 1).bytes, 0u);
}
