// Bit reversal and complement over byte buffers.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pages/tiff/adjust_bits.h"

namespace {

// Bit 0 is the least significant, so 0x12 has bits 1 and 4 set.
int bit(unsigned byte, int i) { return static_cast<int>((byte >> i) & 1u); }

}  // namespace

TEST(AdjustBits, SingleBytes) {
  struct Case { uint8_t in; int negate, reverse; uint8_t out; };
  // For 0x6A with both flags, reversal gives 0x56 and its complement is 0xA9. The two operations
  // can be done in either order with the same result.
  const Case cases[] = {
      {0x01, 0, 1, 0x80}, {0x01, 1, 0, 0xFE}, {0x01, 1, 1, 0x7F}, {0x03, 0, 1, 0xC0},
      {0x0F, 0, 1, 0xF0}, {0xA5, 0, 0, 0xA5}, {0x12, 0, 1, 0x48}, {0x00, 1, 1, 0xFF},
      {0xE0, 0, 1, 0x07}, {0x96, 0, 1, 0x69}, {0x6A, 1, 1, 0xA9}, {0xFF, 0, 1, 0xFF},
  };
  for (const Case& c : cases) {
    uint8_t b = c.in;
    adjust_bits(&b, 1, c.negate, c.reverse);
    EXPECT_EQ(b, c.out) << int(c.in) << " negate " << c.negate << " reverse " << c.reverse;
  }
}

TEST(AdjustBits, ChangesExactlyTheGivenLength) {
  // The lengths lie on both sides of a group of eight, and 0 must change nothing.
  for (uint32_t len : {0u, 1u, 3u, 7u, 8u, 9u, 17u}) {
    std::vector<uint8_t> buf(20, 0x01);
    // Starting one byte into the buffer leaves a byte in front to guard as well as those behind.
    // Within the length, 0x01 reverses to 0x80 and complements to 0x7F.
    adjust_bits(buf.data() + 1, len, 1, 1);
    for (uint32_t i = 0; i < buf.size(); ++i)
      EXPECT_EQ(buf[i], (i >= 1 && i <= len) ? 0x7F : 0x01) << "length " << len << " byte " << i;
  }
}

// Every byte value, at every position of a buffer whose length leaves a tail
// after whole groups of eight, against the rule bit by bit: reversal moves bit
// i to bit 7 - i, complement flips it.
TEST(AdjustBits, EveryByteFollowsTheRuleBitByBit) {
  // 259 bytes are 32 groups of eight and a tail of three.
  std::vector<uint8_t> input(256 + 3);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7);  // 7 is odd: all 256 values
  for (int negate : {0, 1}) {
    for (int reverse : {0, 1}) {
      std::vector<uint8_t> out = input;
      adjust_bits(out.data(), static_cast<uint32_t>(out.size()), negate, reverse);
      for (size_t at = 0; at < input.size(); ++at) {
        for (int i = 0; i < 8; ++i) {
          ASSERT_EQ(bit(out[at], reverse ? 7 - i : i), bit(input[at], i) ^ negate)
              << "byte " << int(input[at]) << " at " << at << ", bit " << i << ", negate " << negate
              << ", reverse " << reverse;
        }
      }
    }
  }
  // The single-byte function is held to the same reversal rule, for all 256 values.
  for (unsigned b = 0; b < 256; ++b) {
    for (int i = 0; i < 8; ++i) ASSERT_EQ(bit(reversed_byte(static_cast<uint8_t>(b)), 7 - i), bit(b, i)) << b;
  }
}

TEST(AdjustBits, TwiceGivesTheBytesBack) {
  std::vector<uint8_t> all(256 + 5);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  // The pair with both flags 0 is left out because it changes nothing, and the first check below
  // expects a change.
  for (const auto& [negate, reverse] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}}) {
    std::vector<uint8_t> copy = all;
    adjust_bits(copy.data(), static_cast<uint32_t>(copy.size()), negate, reverse);
    // Without this check, a function that did nothing at all would pass the comparison after the
    // second call. Single bytes such as 0x00 may survive a reversal, but the buffer as a whole may
    // not.
    EXPECT_NE(copy, all) << "negate " << negate << " reverse " << reverse;
    adjust_bits(copy.data(), static_cast<uint32_t>(copy.size()), negate, reverse);
    EXPECT_EQ(copy, all) << "negate " << negate << " reverse " << reverse;
  }
}
