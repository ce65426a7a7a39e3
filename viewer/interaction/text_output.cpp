// Text on the graphics screen, drawn by the program itself into the frame
// buffer: the same on every platform.
#include <algorithm>
#include <cstring>

#include "viewer/interaction/platform.h"
#include "viewer/interaction/text_font.h"

namespace {

struct TextState {
  int row = 1;
  int column = 1;
  int colour = 15;
};

TextState text_state;

}  // namespace

void clear_screen_rows(int rows) {
  rows = std::clamp(rows, 0, frame_rows);
  std::memset(frame_buffer(), 0, static_cast<size_t>(rows) * frame_row_bytes);
}

void set_text_position(int row, int column) {
  text_state.row = std::clamp(row, 1, text_rows);
  text_state.column = std::clamp(column, 1, text_columns);
}

void set_text_color(int index) { text_state.colour = index; }

void output_text(const char* text) {
  if (text == nullptr) return;
  const int start_row = text_state.row;
  const int start_column = text_state.column;
  // Pixel value of the glyph; the rest of the cell takes the other value.
  const bool ink_is_one = text_state.colour != 0;
  uint8_t* frame = frame_buffer();
  int column = text_state.column;
  for (const char* p = text; *p != '\0' && column <= text_columns; ++p, ++column) {
    const GlyphCell& cell = glyph_cell(static_cast<unsigned char>(*p));
    const size_t top = static_cast<size_t>(start_row - 1) * text_cell_height;
    for (size_t r = 0; r < cell.size(); ++r) {
      const uint8_t bits = ink_is_one ? cell[r] : static_cast<uint8_t>(~cell[r]);
      frame[(top + r) * frame_row_bytes + static_cast<size_t>(column - 1)] = bits;
    }
  }
  text_state.column = std::min(column, text_columns);
  note_text_drawn(start_row, start_column, text);
}
