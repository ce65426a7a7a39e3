// Pages reduced to grey levels: each picture pixel the share of black (0
// bits) in the area of the page it covers, so that text stays legible at
// scales where a two-colour reduction breaks it. For the whole-page view and
// the page grid.
#pragma once

#include <cstdint>
#include <vector>

// Levels 0 (paper) to 255 (ink), rows of `width` bytes, top row first.
struct GreyPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> levels;
};

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The largest size with the page's proportions (within rounding) that fits
// in `box_width` x `box_height`, never larger than the page itself, at
// least 1 x 1. A page or box of no size gives 0 x 0.
PictureSize fit_within(uint32_t page_width, uint32_t page_rows, int32_t box_width, int32_t box_height);

// Reduces the page (`rows` rows of `bytes_per_row` bytes at `data`, `width`
// pixels each) to `out_width` x `out_height` levels at `out`: picture pixel
// (x, y) covers page columns [x * width / out_width, (x + 1) * width /
// out_width) and likewise rows, and its level is 255 x (black pixels) /
// (pixels covered), rounded. The output size must not exceed the page's.
void reduce_to_grey(const uint8_t* data, uint32_t width, uint32_t rows, uint32_t bytes_per_row,
                    int32_t out_width, int32_t out_height, uint8_t* out);

// The page as shown turned by `quarter_turns` (counter-clockwise, as
// turn_page counts them), reduced to fit in `box_width` x `box_height`.
GreyPicture grey_page(const uint8_t* data, uint32_t width, uint32_t rows, uint32_t bytes_per_row,
                      int quarter_turns, int32_t box_width, int32_t box_height);

// `picture` turned by `quarter_turns` counter-clockwise.
GreyPicture turn_grey(const GreyPicture& picture, int quarter_turns);

// Copies `picture` into `canvas` with its top left at (x, y), clipped to the canvas.
void place_picture(GreyPicture& canvas, const GreyPicture& picture, int32_t x, int32_t y);

// Fills the rectangle, clipped to the canvas, with `level`.
void fill_rect(GreyPicture& canvas, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t level);
