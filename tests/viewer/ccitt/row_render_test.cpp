// fill_black_run and find_next_change on rows starting at every offset within a word.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "viewer/ccitt/fax_state.h"

namespace {

constexpr uint8_t white = 0;
constexpr uint8_t black = 0xFF;

// A row of `width` pixels starting `offset` bytes past a word boundary, with
// spare words on both sides that must stay untouched.
struct RowFixture {
  std::vector<uint8_t> storage;
  uint8_t* row;

  RowFixture(uint32_t width, uint32_t offset) : storage(16 + (width + 7) / 8 + 16, 0) {
    fax_decoder = FaxDecoder{};
    set_row_geometry(width);
    fax_decoder.word_base = storage.data();
    row = storage.data() + 8 + offset;
    fax_decoder.current_row = row;
  }

  bool pixel(uint32_t p) const { return (row[p / 8] >> (7 - p % 8)) & 1u; }
  void set(uint32_t p) { row[p / 8] = static_cast<uint8_t>(row[p / 8] | (0x80u >> (p % 8))); }

  // Every bit of the storage: 1 exactly for pixels first..last of the row.
  void expect_black(uint32_t first, uint32_t last_plus_one) const {
    for (size_t i = 0; i < storage.size(); ++i) {
      uint8_t want = 0;
      for (uint32_t bit = 0; bit < 8; ++bit) {
        const auto at = static_cast<int64_t>(i) * 8 + bit - (row - storage.data()) * 8;
        if (at >= first && at < last_plus_one) want = static_cast<uint8_t>(want | (0x80u >> bit));
      }
      ASSERT_EQ(storage[i], want) << "byte " << i;
    }
  }
};

struct FillCase {
  uint32_t width, position, length;
  uint32_t first, end;  // pixels expected black, first to end - 1 (none when equal)
};

TEST(FillBlackRun, DrawsExactlyTheRunAtEveryRowOffset) {
  const FillCase cases[] = {
      {100, 30, 40, 30, 70},      // across a word boundary
      {64, 30, 40, 0, 0},         // would end past the width: dropped whole
      {100, 0, 100, 0, 100},      // the whole row; padding stays 0
      {64, 0, 64, 0, 64},
      {37, 0, 37, 0, 37},
      {100, 5, 0, 0, 0},          // empty run
      {100, 98, 3, 0, 0},         // two pixels would fit: still nothing
      {100, 0, 1, 0, 1},
      {100, 31, 1, 31, 32},
      {100, 32, 32, 32, 64},
      {100, 1, 99, 1, 100},
      {300, 3, 250, 3, 253},      // several whole words
      {100, 50, 0xFFFFFFF6u, 0, 0},  // a negative length from malformed data
      {100, 150, 2, 0, 0},        // starts past the row
  };
  for (uint32_t offset = 0; offset < 4; ++offset) {
    for (const FillCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << "offset " << offset << " width " << c.width << " run "
                                        << c.position << "+" << c.length);
      RowFixture f(c.width, offset);
      fill_black_run(c.position, c.length);
      f.expect_black(c.first, c.end);
    }
  }
}

TEST(FindNextChange, FindsTheNextPixelOfTheOtherColour) {
  struct Case {
    uint32_t start;
    uint8_t colour;
    uint32_t want;
  };
  const Case cases[] = {{0, white, 17}, {17, black, 21}, {18, white, 18},
                        {21, white, 64}, {0, black, 0},  {63, white, 64}};
  for (uint32_t offset = 0; offset < 4; ++offset) {
    RowFixture f(64, offset);
    for (uint32_t p = 17; p <= 20; ++p) f.set(p);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "offset " << offset << " start " << c.start);
      EXPECT_EQ(find_next_change(f.row, c.start, c.colour), c.want);
    }
  }
}

TEST(FindNextChange, StopsAtTheWidthWhateverThePaddingHolds) {
  for (uint32_t width : {37u, 64u, 100u}) {
    for (uint32_t offset = 0; offset < 4; ++offset) {
      RowFixture f(width, offset);
      // Black up to the last pixel, and the padding and the bytes after set too.
      for (size_t i = 8 + offset; i < f.storage.size(); ++i) f.storage[i] = 0xFF;
      for (uint32_t k = 0; k < width; ++k) ASSERT_EQ(find_next_change(f.row, k, black), width) << k;
      // And white up to the end with set padding.
      for (size_t i = 8 + offset; i < f.storage.size(); ++i) f.storage[i] = 0;
      f.row[(width - 1) / 8 + 1] = 0xFF;
      if (width % 8) f.row[width / 8] = static_cast<uint8_t>(0xFFu >> (width % 8));
      for (uint32_t k = 0; k < width; ++k) ASSERT_EQ(find_next_change(f.row, k, white), width) << k;
    }
  }
}

TEST(FindNextChange, StartPastTheWidthTouchesNothing) {
  RowFixture f(64, 1);
  const std::vector<uint8_t> before = f.storage;
  EXPECT_EQ(find_next_change(f.row, 69, white), 64u);
  EXPECT_EQ(find_next_change(f.row, 69, black), 64u);
  EXPECT_EQ(f.storage, before);
}

TEST(FindNextChange, AgreesWithAPixelByPixelScanOnRandomRows) {
  std::mt19937 random(12345);
  for (uint32_t width = 1; width <= 130; ++width) {
    for (uint32_t offset = 0; offset < 4; ++offset) {
      RowFixture f(width, offset);
      // Runs of random length, so both long and short stretches occur.
      bool colour = random() & 1u;
      for (uint32_t p = 0; p < width;) {
        auto run = static_cast<uint32_t>(1 + random() % 40);
        for (; run > 0 && p < width; --run, ++p)
          if (colour) f.set(p);
        colour = !colour;
      }
      for (uint32_t start = 0; start <= width; ++start) {
        for (uint8_t c : {white, black}) {
          uint32_t want = start;
          while (want < width && f.pixel(want) == (c != 0)) ++want;
          ASSERT_EQ(find_next_change(f.row, start, c), want)
              << "width " << width << " offset " << offset << " start " << start;
        }
      }
    }
  }
}

}  // namespace
