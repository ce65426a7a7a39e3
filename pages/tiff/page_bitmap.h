// The page image: one bit per pixel, rows of (width + 7) / 8 bytes, top row
// first, the most significant bit the leftmost pixel.
#pragma once

#include <cstdint>
#include <memory>

struct PageBitmap {
  std::unique_ptr<uint8_t[]> data;  // the rows; null while no page holds a buffer
  uint32_t capacity = 0;            // bytes of `data` the rows may take
  uint32_t spare = 0;               // bytes allocated after those, for rows widened in place
  uint32_t write_pos = 0;           // offset in `data` where store_rows appends next
  uint32_t width = 0;               // pixels per row
  uint32_t rows = 0;
  uint32_t bytes_per_row = 0;
};

// The program's single page image, which store_rows fills.
extern PageBitmap page_bitmap;

// The result of store_rows when the rows would run past the buffer; the
// decoder turns it into status 9010.
constexpr int store_rows_overflow = -9010;

// Gives `bitmap` a new buffer of `bytes` bytes (not cleared), and `spare`
// bytes after them, `write_pos` at its start: 0, or -1 when `bytes` is 0,
// the two come to more than 2^32 - 1 or memory is short (no buffer then).
int allocate_page_buffer(PageBitmap& bitmap, uint32_t bytes, uint32_t spare = 0);

// Releases the buffer, if any; a second call does nothing.
void release_page_buffer(PageBitmap& bitmap);

// The decoder's sink: appends `length` bytes at `write_pos` of page_bitmap.
// 0, or store_rows_overflow (nothing written) when they would not fit.
int store_rows(const uint8_t* bytes, uint32_t length);
