// Bit reversal and complement of a buffer, eight bytes a step.
#include "pages/tiff/adjust_bits.h"

#include <array>
#include <cstring>

namespace {

// The complement, or the reversal followed by the complement, as one table.
constexpr std::array<uint8_t, 256> make_table(bool negate, bool reverse) {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint8_t b = reverse ? reversed_bytes[i] : static_cast<uint8_t>(i);
    t[i] = negate ? static_cast<uint8_t>(~b) : b;
  }
  return t;
}

constexpr std::array<uint8_t, 256> negate_table = make_table(true, false);
constexpr std::array<uint8_t, 256> both_table = make_table(true, true);

}  // namespace

void adjust_bits(uint8_t* buffer, size_t length, int negate, int reverse) {
  if (!negate && !reverse) return;
  const uint8_t* t = reverse ? (negate ? both_table.data() : reversed_bytes.data()) : negate_table.data();
  // Eight bytes a step: the bits of each byte swapped in pairs, pairs of
  // pairs and halves, as the compiler can do many words at once.
  const uint64_t flip = negate ? ~uint64_t{0} : 0;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    std::memcpy(&w, buffer + i, 8);
    if (reverse) {
      w = (w >> 1 & 0x5555555555555555u) | (w & 0x5555555555555555u) << 1;
      w = (w >> 2 & 0x3333333333333333u) | (w & 0x3333333333333333u) << 2;
      w = (w >> 4 & 0x0F0F0F0F0F0F0F0Fu) | (w & 0x0F0F0F0F0F0F0F0Fu) << 4;
    }
    w ^= flip;
    std::memcpy(buffer + i, &w, 8);
  }
  for (; i < length; ++i) buffer[i] = t[buffer[i]];
}
