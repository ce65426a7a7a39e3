// Terminal-safe text: printable ASCII passes, every other byte becomes \xNN.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/safe_text.h"

TEST(SafeText, EveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    const std::string in(1, static_cast<char>(b));
    std::string expected;
    if (b >= 0x20 && b <= 0x7E) {
      expected = in;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      expected = hex;
    }
    EXPECT_EQ(safe_text(in), expected) << "byte " << b;
  }
}

TEST(SafeText, MixedTextAndBackslash) {
  EXPECT_EQ(safe_text(std::string("a\\b\x1b[2J\x07\xe9\0z", 11)), "a\\b\\x1B[2J\\x07\\xE9\\x00z");
  EXPECT_EQ(safe_text(""), "");
  std::string out = "kept ";
  append_safe_text(out, "\x9b" "1m");
  EXPECT_EQ(out, "kept \\x9B1m");
}
