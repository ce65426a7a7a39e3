// Text on the graphics screen: cells, clipping, colours, the placeholder and
// the font itself.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "viewer/interaction/platform.h"
#include "viewer/interaction/platform_script.h"
#include "viewer/interaction/text_font.h"

namespace {

// Draws text through the platform's calls and compares the bytes left in the frame buffer with the
// font's own glyph cells. A test sets a position, writes, and reads cells back through cell_at,
// which builds on frame_byte. Position and colour persist between calls, so the fixture resets the
// script and picks colour 15 before each of its tests. The last test checks the font tables alone.
uint8_t frame_byte(int pixel_row, int byte_column) {
  return frame_buffer()[pixel_row * frame_row_bytes + byte_column];
}

// The 16 bytes of the cell at text row and column (both from 1).
GlyphCell cell_at(int row, int column) {
  // Row 30, column 79 covers pixel rows 464 to 479 at byte column 78.
  GlyphCell cell{};
  for (int r = 0; r < 16; ++r) cell[static_cast<size_t>(r)] = frame_byte((row - 1) * 16 + r, column - 1);
  return cell;
}

class TextOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    script::reset();
    set_text_color(15);
  }
};

TEST_F(TextOutput, CharactersLandInTheirCells) {
  set_text_position(30, 79);
  output_text("Ab");
  EXPECT_EQ(cell_at(30, 79), glyph_cell('A'));
  EXPECT_EQ(cell_at(30, 80), glyph_cell('b'));
  EXPECT_EQ(cell_at(29, 79), GlyphCell{});
  ASSERT_EQ(script::text_log().size(), 1u);
  EXPECT_EQ(script::text_log()[0].row, 30);
  EXPECT_EQ(script::text_log()[0].column, 79);
  EXPECT_EQ(script::text_log()[0].text, "Ab");
}

TEST_F(TextOutput, TextPastColumnEightyIsCut) {
  // The 0x55 fill makes a stray write show up, even one of blank pixels.
  std::memset(frame_buffer(), 0x55, frame_size);
  set_text_position(2, 78);
  output_text("WXYZ");
  EXPECT_EQ(cell_at(2, 78), glyph_cell('W'));
  EXPECT_EQ(cell_at(2, 80), glyph_cell('Y'));
  // Nothing spilled onto the next row's first cell.
  EXPECT_EQ(frame_byte(32, 0), 0x55);
  // Byte 76 is column 77, the cell just left of the W.
  EXPECT_EQ(frame_byte(16, 77 - 1), 0x55);
}

TEST_F(TextOutput, PositionOutsideTheScreenMovesToTheEdge) {
  set_text_position(0, -5);
  output_text("Q");
  EXPECT_EQ(cell_at(1, 1), glyph_cell('Q'));
  set_text_position(99, 200);
  output_text("R");
  EXPECT_EQ(cell_at(30, 80), glyph_cell('R'));
}

TEST_F(TextOutput, TextContinuesBehindTheLastCall) {
  set_text_position(5, 10);
  output_text("ab");
  output_text("c");
  EXPECT_EQ(cell_at(5, 12), glyph_cell('c'));
}

TEST_F(TextOutput, ColourZeroDrawsInverse) {
  std::memset(frame_buffer(), 0xFF, frame_size);
  set_text_color(0);
  set_text_position(3, 3);
  output_text("M");
  GlyphCell inverse = glyph_cell('M');
  for (uint8_t& b : inverse) b = static_cast<uint8_t>(~b);
  EXPECT_EQ(cell_at(3, 3), inverse);
  // No new position is set, so this M must follow in column 4, and its blank pixels must overwrite
  // the 0xFF fill.
  set_text_color(2);  // 2 and more draw with pixel value 1
  output_text("M");
  EXPECT_EQ(cell_at(3, 4), glyph_cell('M'));
}

TEST_F(TextOutput, ControlAndHighCharactersShowThePlaceholder) {
  set_text_position(1, 1);
  // The tab must fill one cell like the other three, not jump to a tab stop.
  output_text("\t\x1b\x7f\xe9");
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(cell_at(1, c), placeholder_cell()) << c;
}

TEST_F(TextOutput, ClearScreenRowsClearsOnlyThoseRows) {
  std::memset(frame_buffer(), 0xAA, frame_size);
  clear_screen_rows(464);
  EXPECT_EQ(frame_byte(463, 79), 0);
  EXPECT_EQ(frame_byte(464, 0), 0xAA);
  // A count beyond the 480 pixel rows has to stop at the end of the frame.
  clear_screen_rows(100000);
  EXPECT_EQ(frame_byte(479, 79), 0);
}

TEST(Font, EveryPrintableGlyphIsDistinctAndFitsItsCell) {
  std::set<GlyphCell> seen;
  for (int c = 33; c <= 126; ++c) {
    const GlyphCell& cell = glyph_cell(static_cast<unsigned char>(c));
    EXPECT_NE(cell, GlyphCell{}) << "blank glyph for " << static_cast<char>(c);
    EXPECT_NE(cell, placeholder_cell()) << static_cast<char>(c);
    // Mask 0x83 covers bits 7, 1 and 0, which leaves ink only bits 2 to 6.
    for (uint8_t b : cell) EXPECT_EQ(b & 0x83, 0) << "ink outside the design area: " << static_cast<char>(c);
    EXPECT_TRUE(seen.insert(cell).second) << "duplicate glyph for " << static_cast<char>(c);
  }
  EXPECT_EQ(glyph_cell(' '), GlyphCell{});
  EXPECT_EQ(glyph_cell(31), placeholder_cell());
  EXPECT_EQ(glyph_cell(127), placeholder_cell());
}

}  // namespace
