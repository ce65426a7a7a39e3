// Row primitives of the page loops, 64 pixels at a time: drawing a black run and
// finding the reference row's next changing element of a colour.
#pragma once

#include <bit>
#include <cstdint>

#include "viewer/ccitt/bit_reader.h"

// Rows need this many readable and writable bytes after their last one: the
// words touched at a row's end reach up to 7 bytes past it.
inline constexpr uint32_t row_slack = 8;

// Sets pixels position .. position + length - 1 of `row` to black. The caller
// has checked 0 < length and position + length <= the width. Bytes past the
// run are rewritten with their own value.
[[gnu::always_inline]] inline void fill_run(uint8_t* row, uint32_t position, uint32_t length) {
  uint8_t* p = row + position / 8;
  const uint32_t b = position % 8;
  if (b + length <= 64) {
    const uint64_t tail = b + length == 64 ? 0 : ~uint64_t{0} >> (b + length);
    store_be64(p, load_be64(p) | ((~uint64_t{0} >> b) & ~tail));
    return;
  }
  store_be64(p, load_be64(p) | (~uint64_t{0} >> b));
  length -= 64 - b;
  p += 8;
  for (; length >= 64; length -= 64, p += 8) store_be64(p, ~uint64_t{0});
  if (length > 0) store_be64(p, load_be64(p) | (~uint64_t{0} << (64 - length)));
}

// The first changing element p of `ref` with start <= p < limit that turns to
// black (`to_black`) or to white, where pixel -1 counts as white; `width` when
// there is none. Pixels from `limit` on must hold no such element before the
// width, and `limit` must not exceed it; the pixels past the width are never
// taken.
[[gnu::always_inline]] inline uint32_t find_change(const uint8_t* ref, uint32_t start, uint32_t limit,
                                                   bool to_black, uint32_t width) {
  if (start >= limit) return width;
  // A changing element differs from the pixel before it and has the colour
  // sought: (w ^ prev) & (w ^ flip), flip being all 1 bits for white.
  const uint64_t flip = to_black ? 0 : ~uint64_t{0};
  uint32_t q = start / 8;
  uint64_t before = q > 0 ? ref[q - 1] & 1u : 0;  // the pixel left of the word
  uint64_t w = load_be64(ref + q);
  uint64_t changes = (w ^ (w >> 1 | before << 63)) & (w ^ flip) & (~uint64_t{0} >> (start % 8));
  while (changes == 0) {
    q += 8;
    if (8 * q >= limit) return width;
    before = w & 1u;
    w = load_be64(ref + q);
    changes = (w ^ (w >> 1 | before << 63)) & (w ^ flip);
  }
  const uint32_t p = 8 * q + static_cast<uint32_t>(std::countl_zero(changes));
  return p < limit ? p : width;
}
