// Bit reversal and complement over byte buffers.
#include <gtest/gtest.h>

#include <vector>

#include "viewer/tiff/adjust_bits.h"

TEST(AdjustBits, SingleBytes) {
  struct Case { uint8_t in; int negate, reverse; uint8_t out; };
  // With both flags set, 0x01 reverses to 0x80 and complements to 0x7F; either order gives the
  // same byte.
  const Case cases[] = {
      {0x01, 0, 1, 0x80}, {0x01, 1, 0, 0xFE}, {0x01, 1, 1, 0x7F}, {0x03, 0, 1, 0xC0},
      {0x0F, 0, 1, 0xF0}, {0xA5, 0, 0, 0xA5}, {0x12, 0, 1, 0x48}, {0x00, 1, 1, 0xFF},
  };
  for (const Case& c : cases) {
    uint8_t b = c.in;
    adjust_bits(&b, 1, c.negate, c.reverse);
    EXPECT_EQ(b, c.out) << int(c.in) << " negate " << c.negate << " reverse " << c.reverse;
  }
}

TEST(AdjustBits, ChangesExactlyTheGivenLength) {
  for (uint32_t len : {0u, 1u, 3u, 4u, 5u, 9u}) {
    std::vector<uint8_t> buf(12, 0x01);
    // Starting one byte in leaves guards on both sides: even length 9 ends at index 9, so bytes 0,
    // 10 and 11 must stay 0x01.
    adjust_bits(buf.data() + 1, len, 1, 1);
    for (uint32_t i = 0; i < buf.size(); ++i)
      EXPECT_EQ(buf[i], (i >= 1 && i <= len) ? 0x7F : 0x01) << "length " << len << " byte " << i;
  }
}

TEST(AdjustBits, ReversalIsAnInvolution) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  auto copy = all;
  adjust_bits(copy.data(), 256, 0, 1);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(copy[i], reversed_byte(static_cast<uint8_t>(i)));
  // This pass runs on the already reversed buffer, so each value must come back: 0x01 became 0x80
  // and returns to 0x01.
  adjust_bits(copy.data(), 256, 0, 1);
  EXPECT_EQ(copy, all);
}
