// Row primitives, 64 pixels at a time: drawing a black run, and listing a
// row's changing elements (the page loops; the Group 4 encoder, backward).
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

// Whole words in the machine's own byte order.
inline uint64_t load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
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

// The changing elements of `row` as list_changes gives them, written
// backward into the room that ends at `end` (which has room for `width` of
// them before it): returns where the list starts. The row is read from its
// last word to its first and each word from its lowest bit, the last pixel's,
// so that finding a change (countr_zero, which x86-64 processors run as a
// fast tzcnt where the other end's bsr is slow) and clearing it (one
// subtraction and an and) make a short chain from one change to the next.
template <bool Inverted>
[[gnu::always_inline]] inline uint32_t* list_changes_backward(const uint8_t* row, uint32_t width, uint32_t* end) {
  const uint64_t flip = Inverted ? ~uint64_t{0} : 0;
  uint32_t k = (width + 63) / 64;
  if (k == 0) return end;
  --k;
  uint64_t w = load_be64(row + 8 * size_t{k}) ^ flip;
  for (;;) {
    const uint64_t left = k > 0 ? load_be64(row + 8 * size_t{k - 1}) ^ flip : 0;
    uint64_t changes = w ^ (w >> 1 | left << 63);
    if (64 * k + 64 > width) changes &= ~uint64_t{0} << (64 * (k + 1) - width);
    const uint32_t last = 64 * k + 63;
    while (changes != 0) {
      *--end = last - static_cast<uint32_t>(std::countr_zero(changes));
      changes &= changes - 1;
    }
    if (k == 0) return end;
    --k;
    w = left;
  }
}
