// The grey reduction: the fitted size, the share of black per picture pixel,
// and the turned picture against the page turned first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "viewer/display/grey_picture.h"
#include "viewer/display/turn_page.h"

namespace {

struct Page {
  uint32_t width;
  uint32_t rows;
  uint32_t bytes_per_row;
  std::vector<uint8_t> data;  // 1 bits white, as the loader leaves a page
};

Page white_page(uint32_t width, uint32_t rows) {
  const uint32_t bpr = (width + 7) / 8;
  return {width, rows, bpr, std::vector<uint8_t>(size_t{bpr} * rows, 0xFF)};
}

void set_black(Page& p, uint32_t x, uint32_t y) {
  p.data[size_t{y} * p.bytes_per_row + x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
}

bool black(const Page& p, uint32_t x, uint32_t y) {
  return ((p.data[size_t{y} * p.bytes_per_row + x / 8] >> (7 - x % 8)) & 1) == 0;
}

// The level of picture pixel (x, y) counted pixel by pixel.
uint8_t counted_level(const Page& p, int32_t ow, int32_t oh, int32_t x, int32_t y) {
  const uint64_t x0 = uint64_t(x) * p.width / uint64_t(ow), x1 = uint64_t(x + 1) * p.width / uint64_t(ow);
  const uint64_t y0 = uint64_t(y) * p.rows / uint64_t(oh), y1 = uint64_t(y + 1) * p.rows / uint64_t(oh);
  uint64_t dark = 0;
  for (uint64_t yy = y0; yy < y1; ++yy)
    for (uint64_t xx = x0; xx < x1; ++xx) dark += black(p, uint32_t(xx), uint32_t(yy));
  const uint64_t area = (x1 - x0) * (y1 - y0);
  return area == 0 ? 0 : uint8_t((dark * 255 + area / 2) / area);
}

TEST(GreyPicture, FitKeepsTheProportionsAndNeverEnlarges) {
  const struct {
    uint32_t pw, ph;
    int32_t bw, bh;
    int32_t w, h;
  } cases[] = {
      {1728, 2200, 640, 480, 377, 480},   // an A4 fax: the height decides
      {2200, 1728, 640, 480, 611, 480},   // landscape: still the height
      {3000, 1000, 640, 480, 640, 213},   // wide: the width decides
      {100, 50, 640, 480, 100, 50},       // smaller than the box: as it is
      {1, 100000, 640, 480, 1, 480},      // at least one pixel across
      {0, 10, 640, 480, 0, 0},
      {10, 10, 0, 480, 0, 0},
  };
  for (const auto& c : cases) {
    const PictureSize s = fit_within(c.pw, c.ph, c.bw, c.bh);
    EXPECT_EQ(s.width, c.w) << c.pw << "x" << c.ph;
    EXPECT_EQ(s.height, c.h) << c.pw << "x" << c.ph;
  }
}

TEST(GreyPicture, EachPixelIsTheShareOfBlackInItsArea) {
  // Widths around word edges and odd shares, seeded random pages against
  // the count pixel by pixel.
  std::mt19937 random(7);
  const struct {
    uint32_t w, h;
    int32_t ow, oh;
  } cases[] = {{64, 64, 8, 8}, {1728, 40, 377, 9}, {130, 70, 129, 69}, {1000, 3, 3, 1}, {9, 9, 9, 9}, {200, 300, 7, 11},
                 // Wider than one slab of the reduction (64 KiB of a row): columns across its edge.
                 {600001, 3, 7, 2}, {1100000, 2, 3, 1}};
  for (const auto& c : cases) {
    Page p = white_page(c.w, c.h);
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x)
        if (random() % 3 == 0) set_black(p, x, y);
    // Bits past the width are black too: they must not count.
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = c.w; x < p.bytes_per_row * 8; ++x) set_black(p, x, y);
    std::vector<uint8_t> out(size_t(c.ow) * size_t(c.oh));
    reduce_to_grey(p.data.data(), p.width, p.rows, p.bytes_per_row, c.ow, c.oh, out.data());
    for (int32_t y = 0; y < c.oh; ++y)
      for (int32_t x = 0; x < c.ow; ++x)
        ASSERT_EQ(out[size_t(y) * size_t(c.ow) + size_t(x)], counted_level(p, c.ow, c.oh, x, y))
            << c.w << "x" << c.h << " at " << x << "," << y;
  }
}

TEST(GreyPicture, PlainLevelsAtTheExtremes) {
  Page p = white_page(64, 64);
  std::vector<uint8_t> out(16);
  reduce_to_grey(p.data.data(), 64, 64, 8, 4, 4, out.data());
  for (uint8_t v : out) EXPECT_EQ(v, 0);  // all paper
  for (auto& b : p.data) b = 0xAA;          // every other pixel black
  reduce_to_grey(p.data.data(), 64, 64, 8, 4, 4, out.data());
  for (uint8_t v : out) EXPECT_EQ(v, 128);
  for (auto& b : p.data) b = 0;
  reduce_to_grey(p.data.data(), 64, 64, 8, 4, 4, out.data());
  for (uint8_t v : out) EXPECT_EQ(v, 255);
}

TEST(GreyPicture, TurnedAsThePageTurnedFirst) {
  // A page with a black block near its top left and random speckle, reduced
  // by exactly 4 each way: each turn's picture must equal the picture of the
  // page turned by turn_page.
  Page p = white_page(120, 240);
  for (uint32_t y = 10; y < 60; ++y)
    for (uint32_t x = 5; x < 30; ++x) set_black(p, x, y);
  std::mt19937 random(3);
  for (int i = 0; i < 2000; ++i) set_black(p, uint32_t(random() % 120), uint32_t(random() % 240));
  for (int turn = 0; turn < 4; ++turn) {
    SCOPED_TRACE(turn);
    const TurnedSize size = turned_size(p.width, p.rows, turn);
    std::vector<uint8_t> turned(size.bytes);
    turn_page(p.data.data(), p.width, p.rows, p.bytes_per_row, turn, turned.data());
    const GreyPicture got = grey_page(p.data.data(), p.width, p.rows, p.bytes_per_row, turn, 60, 60);
    const GreyPicture want = grey_page(turned.data(), size.width, size.rows, size.bytes_per_row, 0, 60, 60);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    EXPECT_EQ(got.levels, want.levels);
  }
}

TEST(GreyPicture, PlacedAndFilledWithinTheCanvas) {
  GreyPicture canvas{4, 3, std::vector<uint8_t>(12, 9)};
  const GreyPicture small{2, 2, {1, 2, 3, 4}};
  place_picture(canvas, small, 3, -1);  // half outside, right and top
  EXPECT_EQ(canvas.levels, (std::vector<uint8_t>{9, 9, 9, 3, 9, 9, 9, 9, 9, 9, 9, 9}));
  fill_rect(canvas, -5, 2, 100, 5, 0);
  EXPECT_EQ(canvas.levels, (std::vector<uint8_t>{9, 9, 9, 3, 9, 9, 9, 9, 0, 0, 0, 0}));
}

}  // namespace
