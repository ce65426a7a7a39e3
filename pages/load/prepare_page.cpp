// Row doubling and enlargement of the loaded page, in place from the bottom up.
#include "pages/load/prepare_page.h"

#include <cstddef>
#include <cstring>

#include "pages/tiff/page_bitmap.h"

namespace {

// Magnitude of a 32-bit difference read as a signed number; 0x80000000 stays
// 0x80000000.
uint32_t signed_magnitude(uint32_t difference) {
  return (difference & 0x80000000u) ? 0u - difference : difference;
}

// The 16 bits of `w` spread over 32, each bit repeated twice.
uint32_t spread_bits(uint32_t w) {
  w = (w | (w << 8)) & 0x00FF00FFu;
  w = (w | (w << 4)) & 0x0F0F0F0Fu;
  w = (w | (w << 2)) & 0x33333333u;
  w = (w | (w << 1)) & 0x55555555u;
  return w | (w << 1);
}

}  // namespace

int row_factor(uint32_t xn, uint32_t xd, uint32_t yn, uint32_t yd) {
  const uint32_t p = xn * yd;
  const uint32_t q = xd * yn;
  const uint32_t d1 = signed_magnitude(p - q);
  const uint32_t d2 = signed_magnitude(p - 2u * q);
  return d1 > d2 ? 2 : 1;
}

void double_rows(uint8_t* data, uint32_t bytes_per_row, uint32_t rows) {
  const size_t b = bytes_per_row;
  for (size_t i = rows; i-- > 0;) {
    // Row i lies wholly below row 2i + 1 and row 2i + 1 beside row 2i, so
    // neither copy overlaps, and rows above i are still unread and untouched.
    std::memcpy(data + (2 * i + 1) * b, data + i * b, b);
    std::memcpy(data + 2 * i * b, data + (2 * i + 1) * b, b);
  }
}

void enlarge_page(uint8_t* data, uint32_t bytes_per_row, uint32_t rows) {
  const size_t b = bytes_per_row;
  const size_t new_b = 2 * b;
  for (size_t i = rows; i-- > 0;) {
    uint8_t* odd_row = data + (2 * i + 1) * new_b;
    double_bits(data + i * b, bytes_per_row, odd_row);
    std::memcpy(data + 2 * i * new_b, odd_row, new_b);
  }
}

void double_bits(const uint8_t* source, uint32_t length, uint8_t* destination) {
  // Backwards, so that in place each source byte is read before the
  // destination bytes 2k and 2k + 1 (never below k) are written.
  size_t k = length;
  if (k % 2 != 0) {
    --k;
    const uint32_t w = spread_bits(source[k]);
    destination[2 * k] = static_cast<uint8_t>(w >> 8);
    destination[2 * k + 1] = static_cast<uint8_t>(w);
  }
  while (k > 0) {
    k -= 2;
    const uint32_t w = spread_bits((uint32_t{source[k]} << 8) | source[k + 1]);
    uint8_t* d = destination + 2 * k;
    d[0] = static_cast<uint8_t>(w >> 24);
    d[1] = static_cast<uint8_t>(w >> 16);
    d[2] = static_cast<uint8_t>(w >> 8);
    d[3] = static_cast<uint8_t>(w);
  }
}

void prepare_loaded_page(const PageLoad& load, const PageSettings& settings) {
  PageBitmap& page = page_bitmap;
  if (load.row_factor == 2) {
    double_rows(page.data.get(), page.bytes_per_row, page.rows);
    page.rows *= 2;
  }
  if (settings.enlarge) {
    enlarge_page(page.data.get(), page.bytes_per_row, page.rows);
    page.rows *= 2;
    page.width *= 2;
    page.bytes_per_row *= 2;
  }
}
