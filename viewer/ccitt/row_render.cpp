// Row primitives: drawing black runs and finding colour changes, 32 pixels at a time.
#include <bit>
#include <cstddef>

#include "viewer/ccitt/fax_state.h"

namespace {

// Words are big-endian so that bit 31 is the leftmost of their 32 pixels on
// every host.
uint32_t load_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void store_be32(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

void or_be32(uint8_t* p, uint32_t mask) { store_be32(p, load_be32(p) | mask); }

// The word holding pixel `position` of `row`, and that pixel's offset from the
// word's most significant bit.
struct WordSpot {
  uint8_t* word;
  uint32_t bit;
};

WordSpot locate(uint8_t* row, uint32_t position) {
  const FaxDecoder& d = fax_decoder;
  const auto byte_index = static_cast<std::size_t>(row - d.word_base) + position / 8;
  return {d.word_base + (byte_index & ~std::size_t{3}),
          static_cast<uint32_t>((byte_index & 3) * 8 + position % 8)};
}

}  // namespace

void fill_black_run(uint32_t position, uint32_t length) {
  const FaxDecoder& d = fax_decoder;
  if (length == 0) return;
  if (uint64_t{position} + length > d.width) return;

  WordSpot spot = locate(d.current_row, position);
  if (spot.bit + length <= 32) {
    const uint32_t tail = spot.bit + length == 32 ? 0 : ~uint32_t{0} >> (spot.bit + length);
    or_be32(spot.word, (~uint32_t{0} >> spot.bit) & ~tail);
    return;
  }
  or_be32(spot.word, ~uint32_t{0} >> spot.bit);
  length -= 32 - spot.bit;
  uint8_t* word = spot.word + 4;
  for (; length >= 32; length -= 32, word += 4) store_be32(word, ~uint32_t{0});
  if (length > 0) or_be32(word, ~uint32_t{0} << (32 - length));
}

uint32_t find_next_change(uint8_t* row, uint32_t start, uint8_t colour) {
  const FaxDecoder& d = fax_decoder;
  if (start >= d.width) return d.width;

  // Pixel `width` takes the other colour, so the scan stops there at the latest.
  if (colour == 0)
    row[d.sentinel_byte] = static_cast<uint8_t>(row[d.sentinel_byte] | d.sentinel_mask);
  else
    row[d.sentinel_byte] = static_cast<uint8_t>(row[d.sentinel_byte] & d.sentinel_clear);

  // The pixels sought become 1 bits.
  const uint32_t flip = colour == 0 ? 0 : ~uint32_t{0};
  const WordSpot spot = locate(row, start);
  const uint32_t first = (load_be32(spot.word) ^ flip) << spot.bit;
  if (first != 0) return start + static_cast<uint32_t>(std::countl_zero(first));

  uint32_t position = start + (32 - spot.bit);
  const uint8_t* word = spot.word + 4;
  for (;; word += 4, position += 32) {
    const uint32_t w = load_be32(word) ^ flip;
    if (w != 0) return position + static_cast<uint32_t>(std::countl_zero(w));
  }
}
