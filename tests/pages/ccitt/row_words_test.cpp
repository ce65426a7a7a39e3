// fill_run, list_changes and list_changes_backward on rows at every byte
// offset, against pixel-by-pixel definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pages/ccitt/row_words.h"

namespace {

// A row of `width` pixels `offset` bytes into its storage, with spare bytes
// on both sides (row_slack of them after it at least).
struct RowFixture {
  std::vector<uint8_t> storage;
  uint8_t* row;

  RowFixture(uint32_t width, uint32_t offset) : storage(16 + (width + 7) / 8 + 16, 0) {
    row = storage.data() + offset;
  }

  bool pixel(uint32_t p) const { return (row[p / 8] >> (7 - p % 8)) & 1u; }
  void set(uint32_t p) { row[p / 8] = static_cast<uint8_t>(row[p / 8] | (0x80u >> (p % 8))); }

  // Every bit of the storage: 1 exactly for pixels first..end - 1 of the row.
  void expect_black(uint32_t first, uint32_t end) const {
    for (size_t i = 0; i < storage.size(); ++i) {
      uint8_t want = 0;
      for (uint32_t bit = 0; bit < 8; ++bit) {
        const auto at = static_cast<int64_t>(i) * 8 + bit - (row - storage.data()) * 8;
        if (at >= first && at < end) want = static_cast<uint8_t>(want | (0x80u >> bit));
      }
      ASSERT_EQ(storage[i], want) << "byte " << i;
    }
  }
};

TEST(FillRun, DrawsExactlyTheRunAtEveryRowOffset) {
  struct Case {
    uint32_t width, position, length;
  };
  const Case cases[] = {
      {100, 30, 40},  {100, 0, 100}, {64, 0, 64},   {37, 0, 37},  {100, 0, 1},
      {100, 63, 1},   {100, 64, 36}, {100, 1, 99},  {300, 3, 250}, {300, 0, 128},
      {129, 128, 1},  {200, 60, 8},  {200, 57, 64}, {5001, 17, 4900},
  };
  for (uint32_t offset = 0; offset < 8; ++offset) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "offset " << offset << " width " << c.width << " run "
                                        << c.position << "+" << c.length);
      RowFixture f(c.width, offset);
      fill_run<false>(f.row, c.position, c.length);
      f.expect_black(c.position, c.position + c.length);
      // A row kept complemented: all 1 bits, the run drawn as 0 bits.
      RowFixture g(c.width, offset);
      std::fill(g.storage.begin(), g.storage.end(), 0xFF);
      fill_run<true>(g.row, c.position, c.length);
      for (uint8_t& byte : g.storage) byte = static_cast<uint8_t>(~byte);
      g.expect_black(c.position, c.position + c.length);
    }
  }
}

TEST(FillRun, LeavesBlackAlreadyDrawnAround) {
  RowFixture f(200, 3);
  fill_run<false>(f.row, 10, 20);
  fill_run<false>(f.row, 100, 50);
  fill_run<false>(f.row, 30, 70);  // joins the two
  f.expect_black(10, 150);
}

// The changing elements by pixels: where a pixel's colour differs from the
// one before it, pixel -1 counting as white.
std::vector<uint32_t> changes_by_pixels(const RowFixture& f, uint32_t width) {
  std::vector<uint32_t> changes;
  for (uint32_t p = 0; p < width; ++p) {
    const bool before = p > 0 && f.pixel(p - 1);
    if (f.pixel(p) != before) changes.push_back(p);
  }
  return changes;
}

TEST(ListChanges, AgreesWithThePixelDefinitionOnRandomRows) {
  std::mt19937 random(12345);
  for (uint32_t width = 1; width <= 300; ++width) {
    for (uint32_t offset = 0; offset < 8; offset += 3) {
      RowFixture f(width, offset);
      // Runs of random length, from single pixels to long stretches; the
      // bytes after the row hold garbage, which must not count.
      bool colour = random() & 1u;
      const uint32_t longest = 1 + static_cast<uint32_t>(random() % 80);
      for (uint32_t p = 0; p < width;) {
        auto run = static_cast<uint32_t>(1 + random() % longest);
        for (; run > 0 && p < width; --run, ++p)
          if (colour) f.set(p);
        colour = !colour;
      }
      for (size_t i = static_cast<size_t>(f.row - f.storage.data()) + (width + 7) / 8; i < f.storage.size(); ++i)
        f.storage[i] = static_cast<uint8_t>(random());
      const std::vector<uint32_t> want = changes_by_pixels(f, width);
      std::vector<uint32_t> got(width + 1, 0xEEEEEEEE);
      got.resize(list_changes<false>(f.row, width, got.data()));
      ASSERT_EQ(got, want) << "width " << width << " offset " << offset;
      // The same row complemented, listed as a row kept complemented.
      RowFixture g = f;
      g.row = g.storage.data() + (f.row - f.storage.data());
      for (uint32_t i = 0; i < (width + 7) / 8; ++i) g.row[i] = static_cast<uint8_t>(~g.row[i]);
      std::vector<uint32_t> inverted(width + 1);
      inverted.resize(list_changes<true>(g.row, width, inverted.data()));
      ASSERT_EQ(inverted, want) << "complemented, width " << width;
      // Backward into the end of a room of `width` entries, with a guard on
      // each side that must stay as it was.
      for (const bool complemented : {false, true}) {
        std::vector<uint32_t> room(width + 2, 0xEEEEEEEE);
        uint32_t* const end = room.data() + 1 + width;
        const uint32_t* start = complemented ? list_changes_backward<true>(g.row, width, end)
                                             : list_changes_backward<false>(f.row, width, end);
        ASSERT_GE(start, room.data() + 1) << "width " << width;
        EXPECT_EQ(std::vector<uint32_t>(start, static_cast<const uint32_t*>(end)), want)
            << "backward, width " << width << " complemented " << complemented;
        EXPECT_EQ(room.front(), 0xEEEEEEEEu);
        EXPECT_EQ(room.back(), 0xEEEEEEEEu);
      }
    }
  }
}

TEST(ListChanges, RowsWhiteOrBlackToTheirEnd) {
  RowFixture white(1728, 0);
  std::vector<uint32_t> out(1729);
  EXPECT_EQ(list_changes<false>(white.row, 1728, out.data()), 0u);
  RowFixture black(37, 1);
  for (uint32_t p = 0; p < 37; ++p) black.set(p);
  ASSERT_EQ(list_changes<false>(black.row, 37, out.data()), 1u);  // no change at the width
  EXPECT_EQ(out[0], 0u);
  uint32_t* const end = out.data() + 1728;
  EXPECT_EQ(list_changes_backward<false>(white.row, 1728, end), end);
  const uint32_t* start = list_changes_backward<false>(black.row, 37, end);
  ASSERT_EQ(end - start, 1);
  EXPECT_EQ(*start, 0u);
}

}  // namespace
