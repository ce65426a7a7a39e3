// Table-driven bit reversal and complement, four bytes per step.
#include "viewer/tiff/adjust_bits.h"

#include <array>

namespace {

constexpr std::array<uint8_t, 256> make_reverse_table() {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    // Bit k of the index lands on bit 7 - k, so 0x01 becomes 0x80 and 0x06 becomes 0x60.
    unsigned r = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
      if (i & (1u << bit)) r |= 0x80u >> bit;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}

// Must stay above make_table, which reads it during constant evaluation.
constexpr std::array<uint8_t, 256> reverse_table = make_reverse_table();

// The complement, or the reversal followed by the complement, as one table.
constexpr std::array<uint8_t, 256> make_table(bool negate, bool reverse) {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint8_t b = reverse ? reverse_table[i] : static_cast<uint8_t>(i);
    // ~b is computed as an int, so the cast keeps just the low eight bits: with both flags 0x01
    // gives 0x80, then 0x7F.
    t[i] = negate ? static_cast<uint8_t>(~b) : b;
  }
  return t;
}

constexpr std::array<uint8_t, 256> negate_table = make_table(true, false);
constexpr std::array<uint8_t, 256> both_table = make_table(true, true);

}  // namespace

uint8_t reversed_byte(uint8_t b) { return reverse_table[b]; }

void adjust_bits(uint8_t* buffer, uint32_t length, int negate, int reverse) {
  if (!negate && !reverse) return;
  // With reverse zero, negate must be set here, because the early return took the case of neither.
  const uint8_t* t = reverse ? (negate ? both_table.data() : reverse_table.data()) : negate_table.data();
  uint32_t i = 0;
  for (; i + 4 <= length; i += 4) {
    buffer[i] = t[buffer[i]];
    buffer[i + 1] = t[buffer[i + 1]];
    buffer[i + 2] = t[buffer[i + 2]];
    buffer[i + 3] = t[buffer[i + 3]];
  }
  // Finishes a length that is not a multiple of four: for 10, bytes 8 and 9.
  for (; i < length; ++i) buffer[i] = t[buffer[i]];
}
