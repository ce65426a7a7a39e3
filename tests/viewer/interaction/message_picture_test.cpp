// The message of a window of the program's own: broken into lines, and drawn
// cell by cell in the program's font, read back here cell by cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "viewer/interaction/message_picture.h"
#include "viewer/interaction/text_font.h"

namespace {

// Each case compares the whole vector, so an extra empty line or a stray space at a break fails as
// surely as a wrong cut.
TEST(MessageLines, BreakAtSpacesAndInsideOverlongWords) {
  struct Case {
    const char* name;
    std::string text;
    int columns;
    std::vector<std::string> lines;
  };
  // In "ab cdefghijk l" at 4 columns the overlong word starts on a fresh line instead of filling
  // up the one after "ab", and its remainder "k" still shares a line with the next word, as "k l".
  const Case cases[] = {
      {"fits", "a short one", 20, {"a short one"}},
      {"empty", "", 20, {""}},
      {"at the last space that fits", "aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
      {"a word that ends the line exactly", "aaaa bbbb", 4, {"aaaa", "bbbb"}},
      {"the spaces at a break go", "aa   bb", 3, {"aa", "bb"}},
      {"trailing spaces go", "aa  ", 3, {"aa"}},
      {"a word longer than a line is cut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"before and after an overlong word", "ab cdefghijk l", 4, {"ab", "cdef", "ghij", "k l"}},
      {"line ends break too", "one\ntwo words", 20, {"one", "two words"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_lines(c.text, c.columns), c.lines);
  }
}

TEST(MessageLines, KeepEveryWordInOrderWithinTheWidth) {
  std::string text = "Program terminated:";
  // The multiplier varies the words from one to three digits but repeatably: i = 0, 1 and 12 give
  // word0, word919 and word28.
  for (int i = 0; i < 40; ++i) text += " word" + std::to_string(i * 7919 % 1000);
  const std::vector<std::string> lines = message_lines(text, message_columns);
  EXPECT_GT(lines.size(), 2u);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), size_t{message_columns});
    EXPECT_FALSE(line.empty());
    EXPECT_NE(line.front(), ' ');
    EXPECT_NE(line.back(), ' ');
    // One space per break restores the text only because its words are parted by single spaces and
    // none is cut; a lost, doubled or reordered word shows up in the comparison below.
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, text);
}

// The picture read back as text: each 8 x 16 cell the character whose glyph
// it holds, '?' for a cell that is no glyph of the font.
std::vector<std::string> read_back(const MessagePicture& picture) {
  // One bit per pixel makes a cell one byte wide, so this is both the stride of a pixel row and
  // the number of text columns.
  const size_t row_bytes = static_cast<size_t>(picture.width / 8);
  std::vector<std::string> rows;
  for (size_t top = 0; top + 16 <= static_cast<size_t>(picture.height); top += 16) {
    std::string row;
    for (size_t column = 0; column < row_bytes; ++column) {
      GlyphCell cell{};
      for (size_t r = 0; r < 16; ++r) cell[r] = picture.bits[(top + r) * row_bytes + column];
      char found = '?';
      // The search starts at the space, so a blank cell reads as ' ' and an empty text row is
      // trimmed to "".
      for (int c = 32; c <= 126 && found == '?'; ++c)
        if (glyph_cell(static_cast<unsigned char>(c)) == cell) found = static_cast<char>(c);
      row += found;
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

TEST(MessagePicture, TheLinesAndTheHintInCellsWithinMargins) {
  const std::string path = "/home/someone/Downloads/" + std::string(80, 'x') + ".tif";
  const std::string text = "Program terminated: " + path + " is not a proper TIFF file.";
  const MessagePicture picture = message_picture(text);
  const std::vector<std::string> lines = message_lines(text, message_columns);
  ASSERT_EQ(lines.size(), 3u);  // the path is longer than a line

  size_t longest = std::string(message_close_hint).size();
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  // Two blank columns on each side; in height, a blank row above the message, one between it and
  // the hint, the hint itself and one below: 3 lines make 7 rows, 112 pixels.
  EXPECT_EQ(picture.width, static_cast<int>(longest + 4) * 8);
  EXPECT_EQ(picture.height, static_cast<int>(lines.size() + 4) * 16);
  ASSERT_EQ(picture.bits.size(), static_cast<size_t>(picture.width / 8 * picture.height));

  // The right margin is missing here because read_back drops trailing spaces; the width check
  // above covers it.
  std::vector<std::string> want = {""};
  for (const std::string& line : lines) want.push_back("  " + line);
  want.push_back("");
  want.push_back(std::string("  ") + message_close_hint);
  want.push_back("");
  EXPECT_EQ(read_back(picture), want);
}

TEST(MessagePicture, AShortMessageIsAsWideAsTheHint) {
  const MessagePicture picture = message_picture("Out.");
  EXPECT_EQ(picture.width, static_cast<int>(std::string(message_close_hint).size() + 4) * 8);
  EXPECT_EQ(read_back(picture), (std::vector<std::string>{"", "  Out.", "", std::string("  ") + message_close_hint, ""}));
}

}  // namespace
