// Row primitives, 64 pixels at a time: drawing a black run, listing a row's
// changing elements (the page loops), and change masks with the search for a
// row's next changing element of a colour (the Group 4 encoder).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "pages/ccitt/bit_reader.h"

// Rows need this many readable and writable bytes after their last one: the
// words touched at a row's end reach up to 7 bytes past it.
inline constexpr uint32_t row_slack = 8;

// Sets pixels position .. position + length - 1 of `row` to black: to 1 bits,
// or to 0 bits in a row kept `Inverted` (complemented as it is to be handed
// over). The caller has checked 0 < length and position + length <= the
// width. Bytes past the run are rewritten with their own value.
template <bool Inverted>
[[gnu::always_inline]] inline void fill_run(uint8_t* row, uint32_t position, uint32_t length) {
  auto draw = [](uint8_t* p, uint64_t mask) {
    const uint64_t w = load_be64(p);
    store_be64(p, Inverted ? w & ~mask : w | mask);
  };
  // Whole words from the row's start: a run drawn into the word that the
  // run before it has just written reads back exactly that store, which the
  // processor forwards; a word at another byte offset overlapping it would
  // wait for the store to reach the cache.
  uint8_t* p = row + 8 * (position / 64);
  const uint32_t b = position % 64;
  if (b + length <= 64) {
    const uint64_t tail = b + length == 64 ? 0 : ~uint64_t{0} >> (b + length);
    draw(p, (~uint64_t{0} >> b) & ~tail);
    return;
  }
  draw(p, ~uint64_t{0} >> b);
  length -= 64 - b;
  p += 8;
  for (; length >= 64; length -= 64, p += 8) store_be64(p, Inverted ? 0 : ~uint64_t{0});
  if (length > 0) draw(p, ~uint64_t{0} << (64 - length));
}

// Whole words in the machine's own byte order, for the change masks.
inline uint64_t load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline void store64(uint8_t* p, uint64_t w) { std::memcpy(p, &w, 8); }

// The changing elements of a row, as bit masks. Pixels 64k to 64k + 63 have
// two 64-bit words, in the machine's byte order: at byte 16k the pixels that
// turn black (black after a white pixel, pixel -1 counting as white), at byte
// 16k + 8 those that turn white; pixel 64k + i is bit 63 - i of each. Bytes of
// change masks for rows of `width` pixels:
inline uint32_t change_mask_bytes(uint32_t width) { return 16 * ((width + 63) / 64); }

// Marks the changing elements of `row` (of `width` pixels, 1 bits black unless
// `Inverted`) below `limit` (at
// most the width), so that find_change can look them up: the words up to the
// one holding pixel limit - 1, without the pixels past the width; the words
// after them are left alone.
template <bool Inverted>
[[gnu::always_inline]] inline void mark_changes(const uint8_t* row, uint32_t limit, uint32_t width,
                                                uint8_t* masks) {
  uint64_t before = 0;
  uint32_t k = 0;
  for (; 64 * k < limit; ++k) {
    const uint64_t w = load_be64(row + 8 * k) ^ (Inverted ? ~uint64_t{0} : 0);
    const uint64_t changes = w ^ (w >> 1 | before << 63);
    store64(masks + 16 * k, changes & w);
    store64(masks + 16 * k + 8, changes & ~w);
    before = w & 1u;
  }
  if (64 * k > width) {
    const uint64_t keep = ~uint64_t{0} << (64 * k - width);
    store64(masks + 16 * (k - 1), load64(masks + 16 * (k - 1)) & keep);
    store64(masks + 16 * (k - 1) + 8, load64(masks + 16 * (k - 1) + 8) & keep);
  }
}

// The first changing element p of the marked row with start <= p < limit
// that turns black (`to_black`) or white; `width` when there is none. `limit`
// must be the one the row was marked with, and the row must have no such
// element from `limit` up to the width.
[[gnu::always_inline]] inline uint32_t find_change(const uint8_t* masks, uint32_t start, uint32_t limit,
                                                   bool to_black, uint32_t width) {
  if (start >= limit) return width;
  const uint8_t* m = masks + (to_black ? 0 : 8);
  uint32_t k = start / 64;
  uint64_t changes = load64(m + 16 * k) & (~uint64_t{0} >> (start % 64));
  while (changes == 0) {
    ++k;
    if (64 * k >= limit) return width;
    changes = load64(m + 16 * k);
  }
  // Below the width, so below the limit too.
  return 64 * k + static_cast<uint32_t>(std::countl_zero(changes));
}

// The changing elements of `row` (`width` pixels, 1 bits black unless
// `Inverted`), pixel -1 counting as white, in increasing order into `out`,
// which has room for `width` of them; returns how many. Reads the row in
// whole words, up to 7 bytes past its end.
template <bool Inverted>
inline uint32_t list_changes(const uint8_t* row, uint32_t width, uint32_t* out) {
  uint32_t n = 0;
  uint64_t before = 0;
  for (uint32_t k = 0; 64 * k < width; ++k) {
    const uint64_t w = load_be64(row + 8 * k) ^ (Inverted ? ~uint64_t{0} : 0);
    uint64_t changes = w ^ (w >> 1 | before << 63);
    if (64 * k + 64 > width) changes &= ~uint64_t{0} << (64 * (k + 1) - width);
    while (changes != 0) {
      const auto bit = static_cast<uint32_t>(std::countl_zero(changes));
      out[n++] = 64 * k + bit;
      changes &= ~((uint64_t{1} << 63) >> bit);
    }
    before = w & 1u;
  }
  return n;
}
