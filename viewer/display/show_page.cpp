// Clipped byte copy and 2 x 2 reduction of the page into the frame buffer.
#include "viewer/display/show_page.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

int half_scale_reduction = 1;

namespace {

// The rectangle left after clipping, in source bytes and rows. Worked out in
// 64 bits so that no sum of the 32-bit arguments can overflow.
struct Clip {
  int64_t first_byte;   // first source byte of each row
  int64_t byte_count;   // source bytes per row
  int64_t row_count;    // source rows
  int64_t frame_offset; // frame byte of the rectangle's top-left corner
};

// Clips for a copy in which `scale` source bytes and rows make one screen byte
// and row. Returns false when nothing is left to draw, including for negative
// positions, which would reach outside the page or the frame, and for an empty
// or negative request, which rounding the start down would otherwise turn
// into one byte.
bool clip_view(int32_t bytes_per_row, int32_t rows, int32_t screen_x, int32_t screen_y,
               int32_t view_x, int32_t view_y, int32_t view_width, int32_t view_rows,
               int32_t screen_rows, int64_t scale, Clip& clip) {
  if (screen_x < 0 || screen_y < 0 || view_x < 0 || view_y < 0) return false;
  if (view_width <= 0 || view_rows <= 0) return false;
  // The frame has 480 rows, whatever the caller asks for.
  const int64_t last_screen_row = std::min<int64_t>(screen_rows, frame_rows);

  const int64_t first = view_x / 8;
  const int64_t end = std::min<int64_t>((int64_t{view_x} + view_width + 7) / 8, bytes_per_row);
  const int64_t bytes = std::min<int64_t>(end - first, scale * (frame_row_bytes - screen_x / 8));
  const int64_t count = std::min({int64_t{view_rows}, int64_t{rows} - view_y,
                                  scale * (last_screen_row - screen_y)});
  if (bytes <= 0 || count <= 0) return false;

  clip.first_byte = first;
  clip.byte_count = bytes;
  clip.row_count = count;
  clip.frame_offset = int64_t{screen_y} * frame_row_bytes + screen_x / 8;
  return true;
}

// Two source bytes as one 16-bit word, the first in the upper half.
inline uint32_t load_pair(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

// The reductions of one 16-pixel pair of words: the result of block i (pixels
// 2i and 2i + 1) lands in bit 15 - 2i. The other bits are don't-care.
struct AllAnd {
  static uint32_t reduce(uint32_t top, uint32_t bottom) {
    const uint32_t v = top & bottom;
    return v & (v << 1);
  }
};
struct ColumnsOrThenAnd {
  static uint32_t reduce(uint32_t top, uint32_t bottom) {
    const uint32_t v = top | bottom;
    return v & (v << 1);
  }
};
struct AllOr {
  static uint32_t reduce(uint32_t top, uint32_t bottom) {
    const uint32_t v = top | bottom;
    return v | (v << 1);
  }
};
struct TopLeft {
  static uint32_t reduce(uint32_t top, uint32_t /*bottom*/) { return top; }
};

// Bits 15, 13, ..., 1 of `w` packed into one byte, bit 15 as its top bit.
inline uint8_t gather_odd_bits(uint32_t w) {
  w = (w >> 1) & 0x5555u;
  w = (w | (w >> 1)) & 0x3333u;
  w = (w | (w >> 2)) & 0x0F0Fu;
  w = (w | (w >> 4)) & 0x00FFu;
  return static_cast<uint8_t>(w);
}

// One loop per reduction, instantiated once for each, so the choice is made
// once per call and never per pixel.
template <typename Reduction>
void reduce_rows(uint8_t* frame, const uint8_t* data, size_t bytes_per_row, int64_t view_y,
                 const Clip& clip) {
  const size_t pairs = static_cast<size_t>(clip.byte_count / 2);
  const bool odd_byte = clip.byte_count % 2 != 0;
  const int64_t screen_row_count = (clip.row_count + 1) / 2;
  for (int64_t j = 0; j < screen_row_count; ++j) {
    const int64_t top_row = view_y + 2 * j;
    // An odd last row has no partner and is paired with itself.
    const int64_t bottom_row = std::min(top_row + 1, view_y + clip.row_count - 1);
    const uint8_t* top = data + static_cast<size_t>(top_row) * bytes_per_row +
                         static_cast<size_t>(clip.first_byte);
    const uint8_t* bottom = data + static_cast<size_t>(bottom_row) * bytes_per_row +
                            static_cast<size_t>(clip.first_byte);
    uint8_t* out = frame + static_cast<size_t>(clip.frame_offset + j * frame_row_bytes);
    for (size_t k = 0; k < pairs; ++k)
      out[k] = gather_odd_bits(Reduction::reduce(load_pair(top + 2 * k), load_pair(bottom + 2 * k)));
    if (odd_byte) {
      // The unpaired last byte fills the upper four bits; a zero partner
      // leaves the lower four 0 under every reduction.
      const uint32_t t = uint32_t{top[2 * pairs]} << 8;
      const uint32_t b = uint32_t{bottom[2 * pairs]} << 8;
      out[pairs] = gather_odd_bits(Reduction::reduce(t, b));
    }
  }
}

// Copies one row of at most 80 bytes. A whole screen row, the usual case, is
// a copy of fixed size that the compiler turns into a few wide moves.
inline void copy_row(uint8_t* out, const uint8_t* source, size_t n) {
  if (n == frame_row_bytes)
    std::memcpy(out, source, frame_row_bytes);
  else
    std::memcpy(out, source, n);
}

}  // namespace

void show_full_scale(uint8_t* frame, const uint8_t* data, int32_t bytes_per_row, int32_t rows,
                     int32_t screen_x, int32_t screen_y, int32_t view_x, int32_t view_y,
                     int32_t view_width, int32_t view_rows, int32_t screen_rows) {
  Clip clip{};
  if (!clip_view(bytes_per_row, rows, screen_x, screen_y, view_x, view_y, view_width, view_rows,
                 screen_rows, 1, clip))
    return;
  const size_t stride = static_cast<size_t>(bytes_per_row);
  const size_t n = static_cast<size_t>(clip.byte_count);
  const size_t first = static_cast<size_t>(view_y) * stride + static_cast<size_t>(clip.first_byte);
  const size_t rows_to_copy = static_cast<size_t>(clip.row_count);
  const size_t frame_offset = static_cast<size_t>(clip.frame_offset);
  for (size_t j = 0; j < rows_to_copy; ++j)
    copy_row(frame + frame_offset + j * frame_row_bytes, data + first + j * stride, n);
}

void show_half_scale(uint8_t* frame, const uint8_t* data, int32_t bytes_per_row, int32_t rows,
                     int32_t screen_x, int32_t screen_y, int32_t view_x, int32_t view_y,
                     int32_t view_width, int32_t view_rows, int32_t screen_rows,
                     int32_t reduction) {
  Clip clip{};
  if (!clip_view(bytes_per_row, rows, screen_x, screen_y, view_x, view_y, view_width, view_rows,
                 screen_rows, 2, clip))
    return;
  const size_t stride = static_cast<size_t>(bytes_per_row);
  switch (reduction) {
    case 0: reduce_rows<AllAnd>(frame, data, stride, view_y, clip); break;
    case 1: reduce_rows<ColumnsOrThenAnd>(frame, data, stride, view_y, clip); break;
    case 2: reduce_rows<AllOr>(frame, data, stride, view_y, clip); break;
    default: reduce_rows<TopLeft>(frame, data, stride, view_y, clip); break;
  }
}
