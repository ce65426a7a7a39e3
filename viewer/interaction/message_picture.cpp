// A message laid out in lines and drawn cell by cell with the program's font.
#include "viewer/interaction/message_picture.h"

#include <algorithm>
#include <cstddef>

#include "viewer/interaction/text_font.h"

namespace {

constexpr int cell_width = 8;
constexpr int cell_height = 16;
constexpr int side_cells = 2;  // margin left and right
constexpr int end_cells = 1;   // margin above and below

// One paragraph (no line ends) broken into lines.
void break_paragraph(const std::string& text, size_t columns, std::vector<std::string>& lines) {
  size_t at = 0;
  for (bool first = true;; first = false) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at == text.size() && !first) return;  // only spaces after a break
    if (text.size() - at <= columns) {
      size_t kept = text.size();
      while (kept > at && text[kept - 1] == ' ') --kept;
      lines.push_back(text.substr(at, kept - at));
      return;
    }
    // The last space that ends a line of at most `columns`; none: the word is
    // cut at the line's end.
    size_t end = text.rfind(' ', at + columns);
    if (end == std::string::npos || end <= at) end = at + columns;
    size_t kept = end;
    while (kept > at && text[kept - 1] == ' ') --kept;
    lines.push_back(text.substr(at, kept - at));
    at = end;
  }
}

}  // namespace

std::vector<std::string> message_lines(const std::string& text, int columns) {
  const size_t width = static_cast<size_t>(std::max(columns, 1));
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    break_paragraph(text.substr(start, end == std::string::npos ? std::string::npos : end - start), width, lines);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

MessagePicture message_picture(const std::string& text) {
  std::vector<std::string> lines = message_lines(text, message_columns);
  lines.emplace_back();
  lines.emplace_back(message_close_hint);
  size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());

  MessagePicture picture;
  const size_t row_bytes = longest + 2 * side_cells;
  picture.width = static_cast<int>(row_bytes) * cell_width;
  picture.height = static_cast<int>(lines.size() + 2 * end_cells) * cell_height;
  picture.bits.assign(row_bytes * static_cast<size_t>(picture.height), 0);
  for (size_t l = 0; l < lines.size(); ++l) {
    const size_t top = (l + end_cells) * cell_height;
    for (size_t c = 0; c < lines[l].size(); ++c) {
      const GlyphCell& cell = glyph_cell(static_cast<unsigned char>(lines[l][c]));
      for (size_t r = 0; r < cell.size(); ++r)
        picture.bits[(top + r) * row_bytes + side_cells + c] = cell[r];
    }
  }
  return picture;
}
