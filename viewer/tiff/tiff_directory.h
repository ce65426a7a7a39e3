// The page directory record: everything the viewer knows about the page on
// show, from the file's handle and byte order to the strip-reading state.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/tiff/tiff_file.h"

// A RATIONAL value as the file gives it.
struct TiffRational {
  uint32_t numerator = 0;
  uint32_t denominator = 0;
};

// One IFD's values. An owned block is "null" when it is empty: an entry with
// count 0 is never stored, so a stored block always holds bytes.
struct TiffDirectory {
  TiffFile* file = nullptr;     // the open file; not owned
  uint32_t little_endian = 0;   // 1 for "II", 0 for "MM"
  uint32_t subfile_type = 0;
  uint32_t image_width = 0;
  uint32_t image_length = 0;
  uint32_t bits_per_sample = 0;
  uint32_t compression = 0;
  uint32_t photometric = 0;
  uint32_t threshholding = 0;
  uint32_t fill_order = 0;
  std::vector<uint8_t> description;  // exactly the declared bytes, NUL only if the file has one
  uint32_t top_left = 0;
  uint32_t bits_per_pixel = 0;
  TiffRational x_resolution;
  TiffRational y_resolution;
  uint32_t t4_options = 0;
  uint32_t t6_options = 0;
  uint32_t resolution_unit = 0;
  uint16_t page_number = 0;
  uint16_t page_count = 0;
  std::vector<uint8_t> software;
  uint32_t has_color_map = 0;
  uint32_t color_count = 0;
  std::vector<uint8_t> color_map;  // low 8 bits of each ColorMap value, file order
  uint32_t tile_width = 0;
  uint32_t tile_length = 0;        // all ones while neither RowsPerStrip nor TileLength was met
  uint32_t tiles_across = 0;
  uint32_t tiles_down = 0;
  uint32_t strip_count = 0;
  std::vector<uint32_t> strip_offsets;      // strip_count entries
  std::vector<uint32_t> strip_byte_counts;  // as many as the file gives (may be fewer)
  std::vector<uint8_t> jpeg_q_tables;       // 128 bytes when present
  std::vector<uint8_t> copyright;
  int32_t current_strip = 0;       // -1 before the first strip of a page
  uint32_t strip_bytes_left = 0;
};

// The program's single directory record. The program flow creates it with
// new_directory at start-up and releases it at the end and on the fatal path;
// the strip input reaches it here, since its callbacks take no context.
extern TiffDirectory* current_directory;

// A new, entirely zero record in `out`: 0, or -1 when memory is short (`out`
// is then null).
int new_directory(TiffDirectory** out);

// Releases the record's blocks. With `keep` != 0 every field except `file` and
// `little_endian` is then zero and the record stays usable; with `keep` = 0
// the record itself is freed. A null record is accepted.
void release_directory(TiffDirectory* record, int keep);
