// The bit operations on bytes of rows and of coded data, the one home of each:
// bit-order reversal and complement, byte by byte or over a buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Each byte with its 8 bits in the opposite order.
inline constexpr std::array<uint8_t, 256> reversed_bytes = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
      if (i & (1u << bit)) r |= 0x80u >> bit;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}();

// The byte with the bits of `b` in the opposite order.
inline uint8_t reversed_byte(uint8_t b) { return reversed_bytes[b]; }

// Each of the `length` bytes: first its 8 bits reversed when `reverse` is set,
// then complemented when `negate` is set. Bytes outside `length` are untouched.
void adjust_bits(uint8_t* buffer, size_t length, int negate, int reverse);

// Every bit of the `length` bytes complemented.
inline void complement_bits(uint8_t* buffer, size_t length) { adjust_bits(buffer, length, 1, 0); }
