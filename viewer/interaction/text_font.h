// The viewer's own font for text on the graphics screen: ASCII 32 to 126 and a
// placeholder, each a 5 x 8 design drawn into an 8 x 16 cell.
#pragma once

#include <array>
#include <cstdint>

constexpr int glyph_columns = 5;
constexpr int glyph_rows = 8;  // 7 above the baseline, 1 for descenders

// One 8 x 16 cell: 16 bytes, the most significant bit the leftmost pixel.
using GlyphCell = std::array<uint8_t, 16>;

// The cell of `c`; characters outside 32 to 126 give the placeholder.
const GlyphCell& glyph_cell(unsigned char c);
// The placeholder's cell (a hollow box).
const GlyphCell& placeholder_cell();
