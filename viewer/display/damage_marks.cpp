// The damage margin and the hatch of lost rows.
#include "viewer/display/damage_marks.h"

#include <algorithm>
#include <cstring>

namespace {

// The margin's ink bar: 12 of its 16 pixels, leaving a gap of paper next to
// the page.
constexpr uint8_t bar_bytes[damage_margin_bytes] = {0xFF, 0xF0};

}  // namespace

void draw_damage_marks(const uint8_t* page, uint32_t bytes_per_row, uint32_t rows,
                       const std::vector<RowMark>& marks, int paper, uint8_t* out) {
  const uint32_t out_bytes = bytes_per_row + damage_margin_bytes;
  const uint8_t paper_byte = paper ? 0xFF : 0x00;
  // Bottom up, each row before its margin: `out` may be `page` itself, and
  // no row then lands on one not yet moved.
  for (uint32_t y = rows; y-- > 0;) {
    uint8_t* row = out + static_cast<size_t>(y) * out_bytes;
    std::memmove(row + damage_margin_bytes, page + static_cast<size_t>(y) * bytes_per_row, bytes_per_row);
    std::memset(row, paper_byte, damage_margin_bytes);
  }
  for (const RowMark& m : marks) {
    if (m.first >= rows) continue;
    const uint32_t last = std::min(m.last, rows - 1);
    for (uint32_t y = m.first; y <= last; ++y) {
      uint8_t* row = out + static_cast<size_t>(y) * out_bytes;
      // Ink is the opposite of paper: the bar's bits flip the margin.
      for (uint32_t i = 0; i < damage_margin_bytes; ++i) row[i] = static_cast<uint8_t>(row[i] ^ bar_bytes[i]);
      if (!m.lost) continue;
      // Diagonal stripes of 4 x 4 blocks: block (bx, by) is inked when
      // (bx + by) % 4 is 0; a byte holds two blocks.
      uint8_t* pixels = row + damage_margin_bytes;
      const uint32_t by = y / 4;
      for (uint32_t i = 0; i < bytes_per_row; ++i) {
        uint8_t ink = 0;
        if ((2 * i + by) % 4 == 0) ink |= 0xF0;
        if ((2 * i + 1 + by) % 4 == 0) ink |= 0x0F;
        pixels[i] = static_cast<uint8_t>(pixels[i] ^ ink);
      }
    }
  }
}
