// Marks for damaged rows: a margin at the page's left with a bar beside every
// damaged row, and a hatch over rows of which nothing decoded, so that the
// damage shows at full and at half scale and no decoded pixel is covered.
#pragma once

#include <cstdint>
#include <vector>

// Rows first to last (inclusive) of the page as shown; `lost`: nothing of
// them decoded (they are blank).
struct RowMark {
  uint32_t first = 0;
  uint32_t last = 0;
  bool lost = false;
};

// The margin's width: whole bytes, so that rows move over by whole bytes.
inline constexpr uint32_t damage_margin_bytes = 2;
inline constexpr uint32_t damage_margin_pixels = 8 * damage_margin_bytes;

// Copies `rows` rows of `bytes_per_row` bytes from `page` to `out`, each row
// after a margin of damage_margin_bytes: the margin shows as paper (`paper`,
// the bit value the display shows as white) with a bar of ink beside every
// marked row; the marked lost rows get a hatch of blocks 4 pixels square (so
// that half scale keeps them), their blank pixels flipped, which shows however
// the page's colours are set. `out` holds
// rows x (bytes_per_row + damage_margin_bytes) bytes; it may be `page`
// itself, the rows then widened in place.
void draw_damage_marks(const uint8_t* page, uint32_t bytes_per_row, uint32_t rows,
                       const std::vector<RowMark>& marks, int paper, uint8_t* out);
