// Terminal-safe text: printable ASCII passes, every other byte becomes \xNN.
#include <gtest/gtest.h>

#include <string>

#include "common/safe_text.h"

namespace {

std::string bytes(std::initializer_list<unsigned char> values) { return std::string(values.begin(), values.end()); }

}  // namespace

TEST(SafeText, BytesAtTheEdgesOfThePrintableRange) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {bytes({0x00}), "\\x00"},
      {bytes({0x07}), "\\x07"},  // the bell
      {bytes({0x09}), "\\x09"},  // a tab is not passed either
      {bytes({0x0A}), "\\x0A"},
      {bytes({0x0D}), "\\x0D"},
      {bytes({0x1B}), "\\x1B"},  // escape, the start of every terminal control sequence
      {bytes({0x1F}), "\\x1F"},
      {bytes({0x20}), " "},
      {bytes({0x7E}), "~"},
      {bytes({0x7F}), "\\x7F"},
      {bytes({0x80}), "\\x80"},
      {bytes({0x9B}), "\\x9B"},  // the one-byte control sequence introducer
      {bytes({0xAB}), "\\xAB"},  // hexadecimal letters in upper case, both digits
      {bytes({0xC3, 0xA9}), "\\xC3\\xA9"},  // UTF-8 is bytes like any other
      {bytes({0xFF}), "\\xFF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_text(c.in), c.out) << "input of " << c.in.size() << " bytes";
}

TEST(SafeText, EveryPrintableCharacterPassesUnchanged) {
  const std::string printable =
      " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
  ASSERT_EQ(printable.size(), 95u);
  EXPECT_EQ(safe_text(printable), printable);
}

TEST(SafeText, MixedTextAndBackslash) {
  EXPECT_EQ(safe_text(std::string("a\\b\x1b[2J\x07\xe9\0z", 11)), "a\\b\\x1B[2J\\x07\\xE9\\x00z");
  EXPECT_EQ(safe_text("x\x1b]0;title\x07y"), "x\\x1B]0;title\\x07y");
  std::string out = "kept ";
  append_safe_text(out, "\x9b" "1m");
  EXPECT_EQ(out, "kept \\x9B1m");
}
