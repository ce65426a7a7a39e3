// Full- and half-scale transfer into a canary-filled frame: clipping, the reductions, and
// whole-page comparison with a per-pixel reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "viewer/display/show_page.h"

namespace {

// Marks frame bytes that have not been drawn. A drawn byte may have this value by chance, so the
// checks can miss a stray write of 0x5A but do not report a false one.
constexpr uint8_t canary = 0x5A;

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A frame with no drawing in it yet, so that each byte a call changes can be told from the
// background.
std::vector<uint8_t> fresh_frame() { return std::vector<uint8_t>(frame_size, canary); }

// Where a call should have drawn: a rectangle of frame bytes.
struct Rectangle { int32_t column, row, bytes, rows; };

// The right and bottom edges are exclusive, so a rectangle with 0 bytes or 0 rows contains
// nothing. The tests that expect no drawing rely on this.
bool inside(const Rectangle& r, int32_t column, int32_t row) {
  return column >= r.column && column < r.column + r.bytes && row >= r.row && row < r.row + r.rows;
}

// The first frame byte outside `r` that is not the canary, or -1.
int first_written_outside(const std::vector<uint8_t>& frame, const Rectangle& r) {
  // The index is split into a column and a row by the frame's row length; the caller gets the
  // plain index back, which the failure message then prints.
  for (int32_t i = 0; i < frame_size; ++i)
    if (!inside(r, i % frame_row_bytes, i / frame_row_bytes) && frame[static_cast<size_t>(i)] != canary)
      return i;
  return -1;
}

// The arguments of one call, in the order the show functions take them. The x values and
// view_width are in pixels, although drawing starts on whole bytes; screen_rows is the number of
// frame rows open to the page, 464 on a titled screen.
struct View {
  int32_t screen_x, screen_y, view_x, view_y, view_width, view_rows, screen_rows;
};

// A full-scale call and the source bytes it must show.
struct FullCase {
  const char* what;
  int32_t bytes_per_row, rows;
  View view;
  int32_t first_byte, first_row;  // source origin of the copy
  Rectangle drawn;
};

}  // namespace

// The copy starts at byte view_x / 8 and ends at (view_x + view_width + 7) / 8, cut to the page's
// row and to the 80 bytes of a screen row. View_x 16 with width 20 ends at 43 / 8 = 5, so bytes 2
// to 4 are drawn. Screen_x 603 is byte 75, which leaves 5 bytes. Rows are cut in the same way by
// the page, the request and the screen: from view_y 1800 of 2200 rows, 400 remain.
TEST(ShowFullScale, ClipsToPageScreenAndRequest) {
  const FullCase cases[] = {
      {"1728 wide at view_x 1000", 216, 2200, {0, 0, 1000, 0, 1728, 2200, 480}, 125, 0, {0, 0, 80, 480}},
      {"largest scroll 1088", 216, 2200, {0, 0, 1088, 0, 1728, 2200, 480}, 136, 0, {0, 0, 80, 480}},
      {"narrow page with padding", 13, 50, {0, 0, 0, 0, 100, 50, 480}, 0, 0, {0, 0, 13, 50}},
      {"view_x 5 starts at byte 0", 13, 50, {0, 0, 5, 0, 100, 50, 480}, 0, 0, {0, 0, 13, 50}},
      {"view_x 13 starts at byte 1", 216, 600, {0, 0, 13, 7, 1728, 600, 480}, 1, 7, {0, 0, 80, 480}},
      {"short page on a titled screen", 216, 300, {0, 0, 0, 0, 1728, 300, 464}, 0, 0, {0, 0, 80, 300}},
      {"bottom of the page", 216, 2200, {0, 0, 0, 1800, 1728, 2200, 464}, 0, 1800, {0, 0, 80, 400}},
      {"bottom of the screen", 216, 2200, {0, 0, 0, 1000, 1728, 2200, 464}, 0, 1000, {0, 0, 80, 464}},
      {"lower on the screen", 216, 2200, {0, 100, 0, 0, 1728, 2200, 480}, 0, 0, {0, 100, 80, 380}},
      {"right edge of the screen", 216, 200, {603, 0, 0, 0, 1728, 200, 480}, 0, 0, {75, 0, 5, 200}},
      {"right edge, narrow page", 13, 20, {560, 3, 0, 0, 100, 20, 480}, 0, 0, {70, 3, 10, 20}},
      {"requested width", 216, 200, {0, 0, 16, 0, 20, 200, 480}, 2, 0, {0, 0, 3, 200}},
      {"requested width within a byte", 216, 200, {0, 0, 13, 0, 3, 200, 480}, 1, 0, {0, 0, 1, 200}},
      {"requested rows", 216, 200, {0, 0, 0, 10, 1728, 33, 480}, 0, 10, {0, 0, 80, 33}},
      {"huge width does not overflow", 216, 10, {0, 0, 8, 0, std::numeric_limits<int32_t>::max(), 10, 480}, 1, 0, {0, 0, 80, 10}},
      {"more than 480 screen rows", 216, 2200, {0, 0, 0, 0, 1728, 2200, 1000}, 0, 0, {0, 0, 80, 480}},
  };
  for (const FullCase& c : cases) {
    // The page holds exactly the rows and bytes of the case, with no spare space behind it.
    const std::vector<uint8_t> page =
        random_bytes(size_t(c.bytes_per_row) * size_t(c.rows), uint32_t(c.bytes_per_row + c.rows));
    std::vector<uint8_t> frame = fresh_frame();
    const View& v = c.view;
    show_full_scale(frame.data(), page.data(), c.bytes_per_row, c.rows, v.screen_x, v.screen_y,
                    v.view_x, v.view_y, v.view_width, v.view_rows, v.screen_rows);
    // Comparing into one flag stops at the first wrong byte and gives one failure per case instead
    // of one for each byte.
    bool same = true;
    for (int32_t j = 0; j < c.drawn.rows && same; ++j)
      for (int32_t i = 0; i < c.drawn.bytes && same; ++i)
        same = frame[size_t((c.drawn.row + j) * frame_row_bytes + c.drawn.column + i)] ==
               page[size_t(c.first_row + j) * size_t(c.bytes_per_row) + size_t(c.first_byte + i)];
    EXPECT_TRUE(same) << c.what;
    // Together with the comparison above, this fixes the drawn area from both sides: the right
    // bytes inside it and untouched canaries around it.
    EXPECT_EQ(first_written_outside(frame, c.drawn), -1) << c.what;
  }
}

// Each case leaves an empty area or has a negative argument. The widths 0 and -2 at view_x 3 need
// a check of their own: (3 + 0 + 7) / 8 and (3 - 2 + 7) / 8 are both 1, so rounding up to whole
// bytes alone would still draw one byte.
TEST(ShowPage, NothingToDrawWritesNothing) {
  struct Case { const char* what; int32_t bytes_per_row, rows; View view; };
  const Case cases[] = {
      {"view_x at the page's end", 13, 20, {0, 0, 104, 0, 104, 20, 480}},
      {"view_y at the page's end", 13, 20, {0, 0, 0, 20, 104, 20, 480}},
      {"screen_y at screen_rows", 13, 20, {0, 464, 0, 0, 104, 20, 464}},
      {"screen_x at the right edge", 13, 20, {640, 0, 0, 0, 104, 20, 480}},
      {"zero width", 13, 20, {0, 0, 0, 0, 0, 20, 480}},
      {"zero rows asked", 13, 20, {0, 0, 0, 0, 104, 0, 480}},
      {"zero width inside a byte", 13, 20, {0, 0, 3, 0, 0, 20, 480}},
      {"negative width", 13, 20, {0, 0, 0, 0, -50, 20, 480}},
      {"small negative width inside a byte", 13, 20, {0, 0, 3, 0, -2, 20, 480}},
      {"negative rows asked", 13, 20, {0, 0, 0, 0, 104, -3, 480}},
      {"negative screen rows", 13, 20, {0, 0, 0, 0, 104, 20, -1}},
      {"negative screen_x", 13, 20, {-8, 0, 0, 0, 104, 20, 480}},
      {"negative screen_y", 13, 20, {0, -1, 0, 0, 104, 20, 480}},
      {"negative view_x", 13, 20, {0, 0, -16, 0, 104, 20, 480}},
      {"negative view_y", 13, 20, {0, 0, 0, -2, 104, 20, 480}},
      {"empty page", 0, 0, {0, 0, 0, 0, 0, 0, 480}},
      {"rows beyond int range", 13, 20, {0, 0, 0, std::numeric_limits<int32_t>::max(), 104, 20, 480}},
  };
  // All cases share this page of 13 x 20 bytes; the empty page passes the same pointer with sizes
  // of 0.
  const std::vector<uint8_t> page = random_bytes(13 * 20, 7);
  for (const Case& c : cases) {
    const View& v = c.view;
    std::vector<uint8_t> frame = fresh_frame();
    show_full_scale(frame.data(), page.data(), c.bytes_per_row, c.rows, v.screen_x, v.screen_y,
                    v.view_x, v.view_y, v.view_width, v.view_rows, v.screen_rows);
    // The empty rectangle contains no byte, so any change in the frame counts as a failure.
    EXPECT_EQ(first_written_outside(frame, {0, 0, 0, 0}), -1) << "full scale: " << c.what;
    // The frame is not filled anew between the calls: a byte left by the full-scale call would
    // also be reported by the half-scale checks after it.
    for (int32_t reduction = 0; reduction < 4; ++reduction) {
      show_half_scale(frame.data(), page.data(), c.bytes_per_row, c.rows, v.screen_x, v.screen_y,
                      v.view_x, v.view_y, v.view_width, v.view_rows, v.screen_rows, reduction);
      EXPECT_EQ(first_written_outside(frame, {0, 0, 0, 0}), -1)
          << "half scale " << reduction << ": " << c.what;
    }
  }
}

namespace {

// Half-scale output of a small image drawn at the screen's top left corner.
std::vector<uint8_t> half_scale_of(const std::vector<uint8_t>& page, int32_t bytes_per_row,
                                   int32_t rows, int32_t view_width, int32_t reduction,
                                   Rectangle drawn) {
  // Source and screen both start at 0, and the whole page height is requested, so a case varies
  // only the page, its width in view and the reduction.
  std::vector<uint8_t> frame = fresh_frame();
  show_half_scale(frame.data(), page.data(), bytes_per_row, rows, 0, 0, 0, 0, view_width, rows, 480,
                  reduction);
  // Checked here so that each caller also tests that nothing was written around its small result.
  EXPECT_EQ(first_written_outside(frame, drawn), -1) << "reduction " << reduction;
  std::vector<uint8_t> out;
  // Returns the drawn bytes row after row without gaps. The rectangle's own column and row are not
  // added, so it must start at the top left corner.
  for (int32_t j = 0; j < drawn.rows; ++j)
    for (int32_t i = 0; i < drawn.bytes; ++i) out.push_back(frame[size_t(j * frame_row_bytes + i)]);
  return out;
}

}  // namespace

// Each 2 x 2 block gives one bit: reduction 0 is the AND of the four pixels, 1 is the OR down each
// column and then the AND of the two columns, 2 is the OR of all four, and 3 is the top left
// pixel. In 0x80 0x01 over 0x40 0x02 the first block is 10 over 01 and the last is 01 over 10.
// Reduction 0 gives 0 for both, 1 and 2 give 1 for both, and 3 gives 1 and 0: 0x00, 0x81, 0x81,
// 0x80.
TEST(ShowHalfScale, ReductionsOfOneBytePair) {
  struct Case { uint8_t top0, top1, bottom0, bottom1; uint8_t by_reduction[4]; };
  const Case cases[] = {
      {0xFF, 0xFF, 0xFF, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0xFF, 0xFF, 0x00, 0x00, {0x00, 0xFF, 0xFF, 0xFF}},
      {0x00, 0x00, 0xFF, 0xFF, {0x00, 0xFF, 0xFF, 0x00}},
      {0xAA, 0xAA, 0xAA, 0xAA, {0x00, 0x00, 0xFF, 0xFF}},
      {0x55, 0x55, 0xAA, 0xAA, {0x00, 0xFF, 0xFF, 0x00}},
      {0x80, 0x01, 0x40, 0x02, {0x00, 0x81, 0x81, 0x80}},
      {0xC0, 0x03, 0xC0, 0x03, {0x81, 0x81, 0x81, 0x81}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> page = {c.top0, c.top1, c.bottom0, c.bottom1};
    for (int32_t reduction = 0; reduction < 4; ++reduction)
      EXPECT_EQ(half_scale_of(page, 2, 2, 16, reduction, {0, 0, 1, 1}),
                std::vector<uint8_t>{c.by_reduction[reduction]})
          << std::hex << int(c.top0) << " " << int(c.top1) << " over " << int(c.bottom0) << " "
          << int(c.bottom1) << ", reduction " << std::dec << reduction;
  }
}

TEST(ShowHalfScale, OtherReductionValuesActAsTopLeft) {
  // This block pattern gives 0x80 under the top left rule alone; the other three give 0x00 or
  // 0x81, so a wrong fallback would show.
  const std::vector<uint8_t> page = {0x80, 0x01, 0x40, 0x02};
  for (int32_t reduction : {3, 4, -1, 1000})
    EXPECT_EQ(half_scale_of(page, 2, 2, 16, reduction, {0, 0, 1, 1}), std::vector<uint8_t>{0x80})
        << reduction;
}

TEST(ShowHalfScale, OddByteCountFillsUpperHalf) {
  // Three full bytes: the third alone gives the upper four bits.
  const std::vector<uint8_t> full = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // 24 source pixels make 12 screen pixels: one full byte and four bits. The lower half of the
  // last byte is drawn as 0 and does not keep the canary's bits.
  for (int32_t reduction = 0; reduction < 4; ++reduction)
    EXPECT_EQ(half_scale_of(full, 3, 2, 24, reduction, {0, 0, 2, 1}),
              (std::vector<uint8_t>{0xFF, 0xF0}));

  // One byte, 1011 0100 over 0010 1101, under each reduction.
  const std::vector<uint8_t> one = {0xB4, 0x2D};
  // The blocks, top over bottom, are 10/00, 11/10, 01/11 and 00/01. None is all ones, so reduction
  // 0 gives 0000; the two middle ones have a 1 in both columns, which gives 0110; each has some 1,
  // which gives 1111; the top left pixels are 1100.
  const uint8_t want[4] = {0x00, 0x60, 0xF0, 0xC0};
  for (int32_t reduction = 0; reduction < 4; ++reduction)
    EXPECT_EQ(half_scale_of(one, 1, 2, 8, reduction, {0, 0, 1, 1}), std::vector<uint8_t>{want[reduction]})
        << "reduction " << reduction;

  // A width of 8 leaves one source byte even when the row holds two: the
  // second byte must not reach the lower four bits.
  for (int32_t reduction = 0; reduction < 4; ++reduction)
    EXPECT_EQ(half_scale_of({0xFF, 0xFF, 0xFF, 0xFF}, 2, 2, 8, reduction, {0, 0, 1, 1}),
              std::vector<uint8_t>{0xF0});
}

TEST(ShowHalfScale, OddRowCountPairsLastRowWithItself) {
  // One row: reduction 0 of 1111 0000 0000 1111 with itself.
  EXPECT_EQ(half_scale_of({0xF0, 0x0F}, 2, 1, 16, 0, {0, 0, 1, 1}), std::vector<uint8_t>{0xC3});

  // Three rows, with a fourth of zeros in memory that must not be read.
  const std::vector<uint8_t> page = {0xFF, 0xFF, 0x00, 0x00, 0xF0, 0x0F, 0x00, 0x00};
  // Row 3 is F0 0F paired with itself, and the two pixels of each pair are equal, so all
  // reductions agree on 0xC3. Reading the fourth row would show under reduction 0, where its zeros
  // would turn the result into 0x00.
  const uint8_t second_row[4] = {0xC3, 0xC3, 0xC3, 0xC3};
  // Ones over zeros: the AND gives 0, while the column rule, the OR and the top left pixel give 1.
  const uint8_t first_row[4] = {0x00, 0xFF, 0xFF, 0xFF};
  for (int32_t reduction = 0; reduction < 4; ++reduction)
    EXPECT_EQ(half_scale_of(page, 2, 3, 16, reduction, {0, 0, 1, 2}),
              (std::vector<uint8_t>{first_row[reduction], second_row[reduction]}))
        << "reduction " << reduction;
}

namespace {

// The highest bit is the leftmost pixel. The coordinates are 64-bit to match the reference below,
// which calculates in that width.
int pixel(const std::vector<uint8_t>& page, int64_t bytes_per_row, int64_t x, int64_t y) {
  return (page[size_t(y * bytes_per_row + x / 8)] >> (7 - x % 8)) & 1;
}

// Half scale the plain way: each output pixel from its 2 x 2 block, pixels of
// source bytes outside the drawn range counting as 0.
Rectangle reference_half_scale(std::vector<uint8_t>& frame, const std::vector<uint8_t>& page,
                               int32_t bytes_per_row, int32_t rows, const View& v,
                               int32_t reduction) {
  // The low three bits of view_x are dropped, so the picture moves in steps of 8 source pixels.
  const int64_t f = v.view_x / 8;
  const int64_t e = std::min<int64_t>((int64_t{v.view_x} + v.view_width + 7) / 8, bytes_per_row);
  // Two source bytes make one screen byte, so the space right of screen_x holds twice its size in
  // source bytes. At screen_x 600 that is 2 * (80 - 75) = 10.
  const int64_t n = std::min<int64_t>(e - f, 2 * (80 - v.screen_x / 8));
  const int64_t m = std::min({int64_t{v.view_rows}, int64_t{rows} - v.view_y,
                              2 * (int64_t{v.screen_rows} - v.screen_y)});
  // An odd byte or row still takes a whole screen byte or row, hence the rounding up: 13 bytes
  // give 7 and 51 rows give 26. If the view starts past the page, n or m is 0 or less, the size
  // comes out as 0 or less, and the loops below draw nothing.
  const Rectangle r{v.screen_x / 8, v.screen_y, int32_t((n + 1) / 2), int32_t((m + 1) / 2)};
  for (int32_t j = 0; j < r.rows; ++j) {
    const int64_t top = v.view_y + 2 * j;
    // The last of an odd number of rows is its own partner, so no row past the clipped range is
    // read.
    const int64_t bottom = std::min(top + 1, v.view_y + m - 1);
    for (int32_t k = 0; k < r.bytes; ++k) {
      int out = 0;
      for (int i = 0; i < 8; ++i) {
        // Counted from the start of byte f, not from view_x: each screen byte covers 16 source
        // pixels and each screen pixel 2 of them.
        const int64_t x = 8 * f + 16 * k + 2 * i;
        auto at = [&](int64_t px, int64_t row) { return px < 8 * (f + n) ? pixel(page, bytes_per_row, px, row) : 0; };
        const int tl = at(x, top), tr = at(x + 1, top), bl = at(x, bottom), br = at(x + 1, bottom);
        // The top left pixel is the default, so any reduction other than 0, 1 and 2 behaves like
        // 3.
        int result = tl;
        if (reduction == 0) result = tl & tr & bl & br;
        if (reduction == 1) result = (tl | bl) & (tr | br);
        if (reduction == 2) result = tl | tr | bl | br;
        out |= result << (7 - i);
      }
      frame[size_t((r.row + j) * frame_row_bytes + r.column + k)] = uint8_t(out);
    }
  }
  return r;
}

}  // namespace

// The sizes mix odd and even byte and row counts, from a single pixel to pages wider and taller
// than the half-scale screen can show. On the smallest pages some views start past the page; the
// reference then leaves the frame untouched and the call must do the same.
TEST(ShowHalfScale, WholePagesMatchPerPixelReference) {
  struct Page { int32_t width, rows; };
  const Page pages[] = {{1, 1}, {7, 3}, {9, 2}, {100, 101}, {333, 57}, {1280, 960}, {1728, 1101}, {2001, 1000}};
  for (const Page& p : pages) {
    const int32_t bytes_per_row = (p.width + 7) / 8;
    // Padding bits after the page width are random too. Both sides treat them as pixels, since the
    // width is known here only in whole bytes.
    const std::vector<uint8_t> page =
        random_bytes(size_t(bytes_per_row) * size_t(p.rows), uint32_t(p.width * 3 + p.rows));
    // The std::min calls keep the scrolled views on small pages. Screen_x 203 is not a multiple of
    // 8 and must start at byte 25. The last view covers bytes 3 to 7 and 5 rows, so on a large
    // enough page both counts are odd and give 3 bytes by 3 rows.
    const View views[] = {
        {0, 0, 0, 0, p.width, p.rows, 480},
        {0, 0, 5, 1, p.width, p.rows, 464},
        {0, 0, std::min(448, p.width - 1), std::min(141, p.rows - 1), p.width, p.rows, 480},
        {0, 0, p.width - 1, p.rows - 1, p.width, p.rows, 480},
        {0, 0, p.width / 2 + 3, p.rows / 3, p.width, p.rows, 464},
        {203, 17, 19, 2, p.width, p.rows, 300},
        {0, 0, 24, 0, 37, 5, 480},
    };
    for (const View& v : views)
      for (int32_t reduction = 0; reduction < 4; ++reduction) {
        std::vector<uint8_t> want = fresh_frame();
        const Rectangle drawn = reference_half_scale(want, page, bytes_per_row, p.rows, v, reduction);
        std::vector<uint8_t> frame = fresh_frame();
        show_half_scale(frame.data(), page.data(), bytes_per_row, p.rows, v.screen_x, v.screen_y,
                        v.view_x, v.view_y, v.view_width, v.view_rows, v.screen_rows, reduction);
        // Comparing whole frames covers the drawn bytes and the canaries around them at once.
        // ASSERT ends the test at the first mismatch, as one error would otherwise repeat over
        // many views.
        ASSERT_EQ(frame, want) << p.width << " x " << p.rows << " at (" << v.view_x << ", "
                               << v.view_y << ") on screen (" << v.screen_x << ", " << v.screen_y
                               << "), reduction " << reduction << ", drawn " << drawn.bytes
                               << " x " << drawn.rows;
      }
  }
}

// The rectangles are written out by hand, so a clipping mistake shared by the reference and the
// tested function would still be found. At view_y 1240 there are 960 page rows left, but 464
// screen rows hold only 928, so 464 are drawn; at 1300 the remaining 900 rows give 450.
TEST(ShowHalfScale, ClipsToScreen) {
  struct Case { const char* what; int32_t width, rows; View view; Rectangle drawn; };
  const Case cases[] = {
      {"1728 wide from view_x 0: 160 source bytes", 1728, 2200, {0, 0, 0, 0, 1728, 2200, 480}, {0, 0, 80, 480}},
      {"largest scroll 448", 1728, 2200, {0, 0, 448, 0, 1728, 2200, 480}, {0, 0, 80, 480}},
      {"titled screen", 1728, 2200, {0, 0, 0, 1240, 1728, 2200, 464}, {0, 0, 80, 464}},
      {"page bottom", 1728, 2200, {0, 0, 0, 1300, 1728, 2200, 464}, {0, 0, 80, 450}},
      {"narrow page", 100, 51, {0, 0, 0, 0, 100, 51, 480}, {0, 0, 7, 26}},
      {"right edge", 1728, 200, {600, 10, 0, 0, 1728, 200, 480}, {75, 10, 5, 100}},
      {"bottom edge", 1728, 2200, {0, 470, 0, 0, 1728, 2200, 480}, {0, 470, 80, 10}},
  };
  for (const Case& c : cases) {
    const int32_t bytes_per_row = (c.width + 7) / 8;
    const std::vector<uint8_t> page = random_bytes(size_t(bytes_per_row) * size_t(c.rows), 3);
    const View& v = c.view;
    for (int32_t reduction = 0; reduction < 4; ++reduction) {
      std::vector<uint8_t> want = fresh_frame();
      const Rectangle r = reference_half_scale(want, page, bytes_per_row, c.rows, v, reduction);
      // These two checks test the reference itself against the written sizes before its frame is
      // used as the expected picture.
      EXPECT_EQ(r.bytes, c.drawn.bytes) << c.what;
      EXPECT_EQ(r.rows, c.drawn.rows) << c.what;
      std::vector<uint8_t> frame = fresh_frame();
      show_half_scale(frame.data(), page.data(), bytes_per_row, c.rows, v.screen_x, v.screen_y,
                      v.view_x, v.view_y, v.view_width, v.view_rows, v.screen_rows, reduction);
      EXPECT_EQ(first_written_outside(frame, c.drawn), -1) << c.what;
      EXPECT_EQ(frame, want) << c.what << ", reduction " << reduction;
    }
  }
}

// What a user sees at start-up before pressing A: of a page with ink (0) in
// one pixel column and one row on paper (1), half scale keeps the column and
// drops the row, so thin down-strokes stay readable (the column rule). This
// suite never changes the program-wide setting.
TEST(HalfScaleReduction, AtStartUpThinColumnsStayAndSingleRowsGo) {
  // 16 x 4 pixels: column 5 inked in every row, row 1 inked across. (The
  // other reductions give 0x00 or 0xFF for the first screen row.)
  const std::vector<uint8_t> page = {0xFB, 0xFF, 0x00, 0x00, 0xFB, 0xFF, 0xFB, 0xFF};
  // Passes the program's current setting, not a fixed number, so a change of the start-up value
  // makes this test fail.
  const std::vector<uint8_t> shown = half_scale_of(page, 2, 4, 16, half_scale_reduction, {0, 0, 1, 2});
  // 0xFB has its 0 at pixel 5, the right column of block 2. No row has ink-free paper there, so
  // that column gives 0 and the block is inked: 1101 1111, or 0xDF. In the other blocks the inked
  // row 1 is paired with paper in row 0, so both columns give 1 and the row disappears.
  EXPECT_EQ(shown, (std::vector<uint8_t>{0xDF, 0xDF}));  // screen column 2 inked, no screen row all ink
}
