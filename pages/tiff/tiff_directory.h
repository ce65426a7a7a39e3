// The page directory record: everything the viewer knows about the page on
// show, from the file's handle and byte order to the strip-reading state.
#pragma once

#include <cstdint>
#include <vector>

#include "pages/tiff/tiff_file.h"

// A RATIONAL value as the file gives it.
struct TiffRational {
  uint32_t numerator = 0;
  uint32_t denominator = 0;
  bool operator==(const TiffRational&) const = default;
};

// Why read_directory refused an IFD (its result stays -1 either way).
enum class DirectoryFault : uint8_t {
  none,
  unreadable_ifd,        // the entry count cannot be read at the IFD's offset
  entries_cut_short,     // the file ends inside the entries or the next-IFD offset
  value_out_of_file,     // a value block larger than the file or past its end
  value_unreadable,      // a value block the file ends inside, or a failed read
  bad_offsets_type,      // strip or tile offsets or byte counts neither SHORT nor LONG
  planar_configuration,  // PlanarConfiguration other than 1
  jpeg_q_tables_size,    // JPEGQTables not 128 bytes
  no_strip_width,        // a strip or tile width of 0: no ImageWidth before StripOffsets, or TileWidth 0
  no_strip_length,       // RowsPerStrip or TileLength 0
  strip_count_mismatch,  // more or fewer offsets than the image has strips or tiles
  no_memory,             // a block of the directory could not be allocated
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
  std::vector<uint16_t> color_map_values;  // the same values whole (0 unless given as SHORT)
  uint32_t predictor = 0;          // 1 (none) unless the file says otherwise
  uint32_t tile_width = 0;
  uint32_t tile_length = 0;        // all ones while neither RowsPerStrip nor TileLength was met
  uint32_t tiled = 0;              // 1 when TileOffsets gave the offsets
  uint32_t tiles_across = 0;
  uint32_t tiles_down = 0;
  uint32_t strip_count = 0;
  std::vector<uint32_t> strip_offsets;      // strip_count entries
  // As many as the offsets after read_directory: counts of 0 or missing are
  // estimated (to the next strip's start or the end of the file).
  std::vector<uint32_t> strip_byte_counts;
  std::vector<uint8_t> jpeg_q_tables;       // 128 bytes when present
  std::vector<uint8_t> copyright;
  // What a fax receiver recorded of the page's reception; -1 when not given.
  int64_t bad_fax_lines = -1;              // BadFaxLines
  int64_t clean_fax_data = -1;             // CleanFaxData: 0 clean, 1 regenerated, 2 unclean
  int64_t consecutive_bad_fax_lines = -1;  // ConsecutiveBadFaxLines
  int32_t current_strip = 0;       // -1 before the first strip of a page
  uint32_t strip_bytes_left = 0;
  DirectoryFault fault = DirectoryFault::none;  // why the last read_directory failed

  bool operator==(const TiffDirectory&) const = default;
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
