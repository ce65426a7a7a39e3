// Page turning: a row reversal for the half turn, 8 x 8 bit-block transposes
// for the quarter turns.
#include "viewer/display/turn_page.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "pages/tiff/adjust_bits.h"

namespace {

int normalised(int quarter_turns) { return ((quarter_turns % 4) + 4) % 4; }


// The 8 x 8 bit matrix in `x` (row i in byte 7 - i, most significant bit of a
// byte its column 0) transposed: column j becomes row j.
inline uint64_t transpose8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

// Sets the bits of each row past `width` to the row's last pixel.
void extend_edges(uint8_t* data, uint32_t width, uint32_t rows, uint32_t bytes_per_row) {
  const uint32_t used = width % 8;
  if (used == 0 || width == 0) return;
  const uint8_t spare = static_cast<uint8_t>(0xFFu >> used);
  const size_t last = bytes_per_row - 1;
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t& byte = data[size_t{r} * bytes_per_row + last];
    const bool edge = ((byte >> (8 - used)) & 1) != 0;
    byte = static_cast<uint8_t>(edge ? byte | spare : byte & ~spare);
  }
}

// Upside down: destination row r is source row rows - 1 - r read backwards.
// A row read byte by byte backwards with each byte's bits reversed has the
// row's padding in front; shifting by the padding's length puts it last.
// Only the bytes that hold the row's pixels are read: a source row may be
// longer (an enlarged page keeps twice its own rows' bytes), and the
// destination's rows are exactly that long.
void turn_half(const uint8_t* source, uint32_t width, uint32_t rows, uint32_t bytes_per_row,
               uint8_t* destination) {
  const size_t n = (size_t{width} + 7) / 8;
  const unsigned pad = static_cast<unsigned>(n * 8 - width);
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* in = source + size_t{rows - 1 - r} * bytes_per_row;
    uint8_t* out = destination + size_t{r} * n;
    if (pad == 0) {
      for (size_t i = 0; i < n; ++i) out[i] = reversed_bytes[in[n - 1 - i]];
    } else {
      for (size_t i = 0; i + 1 < n; ++i)
        out[i] = static_cast<uint8_t>((reversed_bytes[in[n - 1 - i]] << pad) | (reversed_bytes[in[n - 2 - i]] >> (8 - pad)));
      out[n - 1] = static_cast<uint8_t>(reversed_bytes[in[0]] << pad);
    }
  }
}

// A quarter turn. Left (counter-clockwise): destination row y is source
// column width - 1 - y, read from the top row down. Right (clockwise):
// destination row y is source column y, read from the bottom row up. Both
// take the source in blocks of 8 rows by 8 pixels: the block's 8 bytes,
// transposed, are 8 destination bytes, one for each of its columns.
void turn_quarter(const uint8_t* source, uint32_t width, uint32_t rows, uint32_t bytes_per_row,
                  bool left, uint8_t* destination) {
  const size_t out_stride = (size_t{rows} + 7) / 8;
  const size_t row_blocks = out_stride;
  const size_t column_bytes = (size_t{width} + 7) / 8;
  for (size_t j = 0; j < row_blocks; ++j) {
    // Source rows of this block, in the order their bits go across the
    // destination row; rows past the page read as 0 (padding).
    const uint8_t* row_at[8];
    for (size_t i = 0; i < 8; ++i) {
      const size_t k = 8 * j + i;  // position across the destination row
      if (k >= rows)
        row_at[i] = nullptr;
      else
        row_at[i] = source + (left ? k : size_t{rows} - 1 - k) * bytes_per_row;
    }
    for (size_t c = 0; c < column_bytes; ++c) {
      uint64_t block = 0;
      for (size_t i = 0; i < 8; ++i) block = (block << 8) | (row_at[i] != nullptr ? row_at[i][c] : 0u);
      block = transpose8(block);
      for (size_t b = 0; b < 8; ++b) {
        const size_t column = 8 * c + b;
        if (column >= width) break;
        const size_t out_row = left ? size_t{width} - 1 - column : column;
        destination[out_row * out_stride + j] = static_cast<uint8_t>(block >> (56 - 8 * b));
      }
    }
  }
}

}  // namespace

TurnedSize turned_size(uint32_t width, uint32_t rows, int quarter_turns) {
  const bool sideways = normalised(quarter_turns) % 2 == 1;
  TurnedSize size{};
  size.width = sideways ? rows : width;
  size.rows = sideways ? width : rows;
  size.bytes_per_row = static_cast<uint32_t>((uint64_t{size.width} + 7) / 8);
  size.bytes = uint64_t{size.bytes_per_row} * size.rows;
  return size;
}

void turn_page(const uint8_t* source, uint32_t width, uint32_t rows, uint32_t bytes_per_row,
               int quarter_turns, uint8_t* destination) {
  const TurnedSize size = turned_size(width, rows, quarter_turns);
  if (size.bytes == 0) return;
  switch (normalised(quarter_turns)) {
    case 0:
      for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(destination + size_t{r} * size.bytes_per_row, source + size_t{r} * bytes_per_row,
                    size.bytes_per_row);
      break;
    case 1: turn_quarter(source, width, rows, bytes_per_row, true, destination); break;
    case 2: turn_half(source, width, rows, bytes_per_row, destination); break;
    default: turn_quarter(source, width, rows, bytes_per_row, false, destination); break;
  }
  extend_edges(destination, size.width, size.rows, size.bytes_per_row);
}
