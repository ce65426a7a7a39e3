// The page image's buffer and the decoder's row sink.
#include "pages/tiff/page_bitmap.h"

#include <cstring>
#include <new>

// Gives a page image its buffer and then collects decoded rows in the shared `page_bitmap`:
// allocation puts `write_pos` at 0, and a store_rows call that fits moves it on by its length.
PageBitmap page_bitmap;

int allocate_page_buffer(PageBitmap& bitmap, uint32_t bytes, uint32_t spare) {
  release_page_buffer(bitmap);
  if (bytes == 0 || spare > UINT32_MAX - bytes) return -1;
  bitmap.data.reset(new (std::nothrow) uint8_t[size_t{bytes} + spare]);
  if (!bitmap.data) return -1;
  bitmap.capacity = bytes;
  bitmap.spare = spare;
  return 0;
}

void release_page_buffer(PageBitmap& bitmap) {
  bitmap.data.reset();
  bitmap.capacity = 0;
  bitmap.spare = 0;
  bitmap.write_pos = 0;
}

int store_rows(const uint8_t* bytes, uint32_t length) {
  PageBitmap& b = page_bitmap;
  // With `write_pos` checked first the subtraction cannot wrap; the `spare` bytes do not count as
  // room.
  if (!b.data || b.write_pos > b.capacity || length > b.capacity - b.write_pos)
    return store_rows_overflow;
  if (length != 0) std::memcpy(b.data.get() + b.write_pos, bytes, length);
  b.write_pos += length;
  return 0;
}
