// Turning the prepared page by quarter turns, for faxes that arrive upside
// down or sideways.
#pragma once

#include <cstdint>

// Quarter turns counter-clockwise: 0 none, 1 a quarter turn to the left,
// 2 upside down, 3 a quarter turn to the right. Other values count modulo 4.
struct TurnedSize {
  uint32_t width;
  uint32_t rows;
  uint32_t bytes_per_row;  // (width + 7) / 8
  uint64_t bytes;          // rows x bytes_per_row
};

// The size of a page of `width` x `rows` pixels after `quarter_turns`.
TurnedSize turned_size(uint32_t width, uint32_t rows, int quarter_turns);

// Writes the page (`rows` rows of `bytes_per_row` bytes at `source`, `width`
// pixels each) turned by `quarter_turns` to `destination`, which must hold
// turned_size(...).bytes bytes and must not overlap the source. The turned
// rows' bits past their width repeat the row's last pixel, so that the edge
// of a page shown in whole bytes looks like the page's own edge.
void turn_page(const uint8_t* source, uint32_t width, uint32_t rows, uint32_t bytes_per_row,
               int quarter_turns, uint8_t* destination);
