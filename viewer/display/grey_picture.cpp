// Grey reduction of one-bit pages: the white pixels of each page column
// counted over the rows that make one picture row, eight columns to an add,
// then summed over each picture column's span; the page taken in slabs of
// bounded width, so that the memory is bounded too.
#include "viewer/display/grey_picture.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

int normalised(int quarter_turns) { return ((quarter_turns % 4) + 4) % 4; }

// Each byte spread over eight bytes, one a pixel, leftmost first in memory:
// 1 where the pixel's bit is 1. Eight pixels are then counted with one add.
struct SpreadTable {
  std::array<uint64_t, 256> words{};
  SpreadTable() {
    for (int b = 0; b < 256; ++b) {
      uint8_t bytes[8];
      for (int j = 0; j < 8; ++j) bytes[j] = static_cast<uint8_t>((b >> (7 - j)) & 1);
      std::memcpy(&words[static_cast<size_t>(b)], bytes, 8);
    }
  }
};
const SpreadTable spread;

// Adds the per-pixel counts held in the spread words to `counts` and clears them.
void flush_counts(std::vector<uint64_t>& spread_counts, std::vector<uint32_t>& counts) {
  for (size_t k = 0; k < spread_counts.size(); ++k) {
    uint8_t bytes[8];
    std::memcpy(bytes, &spread_counts[k], 8);
    for (size_t j = 0; j < 8; ++j) counts[8 * k + j] += bytes[j];
    spread_counts[k] = 0;
  }
}

}  // namespace

PictureSize fit_within(uint32_t page_width, uint32_t page_rows, int32_t box_width, int32_t box_height) {
  if (page_width == 0 || page_rows == 0 || box_width <= 0 || box_height <= 0) return {};
  const uint64_t pw = page_width;
  const uint64_t ph = page_rows;
  const uint64_t bw = std::min<uint64_t>(static_cast<uint64_t>(box_width), pw);
  const uint64_t bh = std::min<uint64_t>(static_cast<uint64_t>(box_height), ph);
  uint64_t w = 0;
  uint64_t h = 0;
  if (pw * bh <= ph * bw) {  // the height decides
    h = bh;
    w = (pw * h + ph / 2) / ph;
  } else {
    w = bw;
    h = (ph * w + pw / 2) / pw;
  }
  w = std::clamp<uint64_t>(w, 1, bw);
  h = std::clamp<uint64_t>(h, 1, bh);
  return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

void reduce_to_grey(const uint8_t* data, uint32_t width, uint32_t rows, uint32_t bytes_per_row,
                    int32_t out_width, int32_t out_height, uint8_t* out) {
  if (out_width <= 0 || out_height <= 0 || width == 0 || rows == 0) return;
  const auto ow = static_cast<uint32_t>(out_width);
  const auto oh = static_cast<uint32_t>(out_height);
  std::vector<uint32_t> column_start(ow + 1);
  for (uint32_t x = 0; x <= ow; ++x) column_start[x] = static_cast<uint32_t>(uint64_t{x} * width / ow);
  const size_t row_bytes = (size_t{width} + 7) / 8;
  // The page is taken in slabs of at most slab_bytes bytes across, so that
  // the counts take a few MB however wide the page is. Per pixel of a slab:
  // its 1 bits (white) over the rows of the picture row, counted eight
  // pixels to a word for at most 255 rows at a time.
  const size_t slab_bytes = std::min<size_t>(row_bytes, 64 * 1024);
  std::vector<uint64_t> spread_counts(slab_bytes, 0);
  std::vector<uint32_t> counts(slab_bytes * 8);
  std::vector<uint32_t> before(slab_bytes * 8 + 1);  // ones of the slab's pixels before each
  std::vector<uint64_t> ones(ow);
  for (uint32_t y = 0; y < oh; ++y) {
    const auto first_row = static_cast<uint32_t>(uint64_t{y} * rows / oh);
    const auto end_row = static_cast<uint32_t>(uint64_t{y + 1} * rows / oh);
    std::fill(ones.begin(), ones.end(), uint64_t{0});
    uint32_t column = 0;  // the first picture column in the slab
    for (size_t slab = 0; slab < row_bytes; slab += slab_bytes) {
      const size_t n = std::min(slab_bytes, row_bytes - slab);
      std::fill(counts.begin(), counts.end(), 0u);
      uint32_t held = 0;
      for (uint32_t r = first_row; r < end_row; ++r) {
        const uint8_t* row = data + size_t{r} * bytes_per_row + slab;
        for (size_t k = 0; k < n; ++k) spread_counts[k] += spread.words[row[k]];
        if (++held == 255) {
          flush_counts(spread_counts, counts);
          held = 0;
        }
      }
      if (held != 0) flush_counts(spread_counts, counts);
      const auto slab_start = static_cast<uint32_t>(slab * 8);
      const auto slab_end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{slab_start} + n * 8, width));
      uint32_t sum = 0;
      for (uint32_t x = 0; x < slab_end - slab_start; ++x) {
        before[x] = sum;
        sum += counts[x];
      }
      before[slab_end - slab_start] = sum;
      // Each picture column's part of the slab.
      while (column < ow && column_start[column] < slab_end) {
        const uint32_t a = std::max(column_start[column], slab_start);
        const uint32_t b = std::min(column_start[column + 1], slab_end);
        if (b > a) ones[column] += before[b - slab_start] - before[a - slab_start];
        if (column_start[column + 1] > slab_end) break;  // goes on in the next slab
        ++column;
      }
    }
    const uint64_t row_count = end_row - first_row;
    uint8_t* line = out + size_t{y} * ow;
    for (uint32_t x = 0; x < ow; ++x) {
      const uint64_t area = uint64_t{column_start[x + 1] - column_start[x]} * row_count;
      if (area == 0) {
        line[x] = 0;
        continue;
      }
      const uint64_t black = area - ones[x];
      line[x] = static_cast<uint8_t>((black * 255 + area / 2) / area);
    }
  }
}

GreyPicture turn_grey(const GreyPicture& picture, int quarter_turns) {
  const int turn = normalised(quarter_turns);
  if (turn == 0) return picture;
  GreyPicture turned;
  const int32_t w = picture.width;
  const int32_t h = picture.height;
  turned.width = turn == 2 ? w : h;
  turned.height = turn == 2 ? h : w;
  turned.levels.resize(picture.levels.size());
  for (int32_t y = 0; y < turned.height; ++y)
    for (int32_t x = 0; x < turned.width; ++x) {
      int32_t sx = 0;
      int32_t sy = 0;
      if (turn == 1) {  // counter-clockwise: the source's right column is the top row
        sx = w - 1 - y;
        sy = x;
      } else if (turn == 2) {
        sx = w - 1 - x;
        sy = h - 1 - y;
      } else {  // clockwise
        sx = y;
        sy = h - 1 - x;
      }
      turned.levels[static_cast<size_t>(y) * static_cast<size_t>(turned.width) + static_cast<size_t>(x)] =
          picture.levels[static_cast<size_t>(sy) * static_cast<size_t>(w) + static_cast<size_t>(sx)];
    }
  return turned;
}

GreyPicture grey_page(const uint8_t* data, uint32_t width, uint32_t rows, uint32_t bytes_per_row,
                      int quarter_turns, int32_t box_width, int32_t box_height) {
  const bool across = normalised(quarter_turns) % 2 == 1;
  // The box as the unturned page sees it.
  const PictureSize size = across ? fit_within(width, rows, box_height, box_width)
                                  : fit_within(width, rows, box_width, box_height);
  GreyPicture picture;
  if (size.width == 0 || data == nullptr) return picture;
  picture.width = size.width;
  picture.height = size.height;
  picture.levels.resize(static_cast<size_t>(size.width) * static_cast<size_t>(size.height));
  reduce_to_grey(data, width, rows, bytes_per_row, size.width, size.height, picture.levels.data());
  return turn_grey(picture, quarter_turns);
}

void place_picture(GreyPicture& canvas, const GreyPicture& picture, int32_t x, int32_t y) {
  for (int32_t row = 0; row < picture.height; ++row) {
    const int32_t cy = y + row;
    if (cy < 0 || cy >= canvas.height) continue;
    const int32_t first = std::max(0, -x);
    const int32_t end = std::min(picture.width, canvas.width - x);
    if (end <= first) continue;
    std::memcpy(canvas.levels.data() + static_cast<size_t>(cy) * static_cast<size_t>(canvas.width) +
                    static_cast<size_t>(x + first),
                picture.levels.data() + static_cast<size_t>(row) * static_cast<size_t>(picture.width) +
                    static_cast<size_t>(first),
                static_cast<size_t>(end - first));
  }
}

void fill_rect(GreyPicture& canvas, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t level) {
  const int32_t x0 = std::max(0, x);
  const int32_t y0 = std::max(0, y);
  const int32_t x1 = std::min(canvas.width, x + width);
  const int32_t y1 = std::min(canvas.height, y + height);
  for (int32_t row = y0; row < y1; ++row)
    if (x1 > x0)
      std::memset(canvas.levels.data() + static_cast<size_t>(row) * static_cast<size_t>(canvas.width) +
                      static_cast<size_t>(x0),
                  level, static_cast<size_t>(x1 - x0));
}
