// Reads the TIFF header and one IFD into the directory record.
#include "pages/tiff/tiff_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Element sizes of the field types 1 to 12; 0 for types that are not accepted.
constexpr uint32_t element_sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

enum FieldType : uint16_t {
  type_short = 3, type_long = 4, type_rational = 5, type_sshort = 8, type_slong = 9,
  type_srational = 10, type_float = 11, type_double = 12
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Numbers of the file, in the file's byte order.
uint16_t file16(const uint8_t* p, uint32_t little_endian) {
  return little_endian ? le16(p) : swap16(le16(p));
}

uint32_t file32(const uint8_t* p, uint32_t little_endian) {
  return little_endian ? le32(p) : swap32(le32(p));
}

// Reads exactly `count` bytes; a short read counts as a failure.
bool read_exactly(TiffFile* file, uint8_t* buffer, uint32_t count) {
  return file_read(file, buffer, count) == static_cast<int64_t>(count);
}

// Tags the reader acts on.
enum Tag : uint16_t {
  tag_new_subfile_type = 254, tag_subfile_type = 255, tag_image_width = 256,
  tag_image_length = 257, tag_bits_per_sample = 258, tag_compression = 259,
  tag_photometric = 262, tag_threshholding = 263, tag_fill_order = 266,
  tag_image_description = 270, tag_strip_offsets = 273, tag_orientation = 274,
  tag_samples_per_pixel = 277, tag_rows_per_strip = 278, tag_strip_byte_counts = 279,
  tag_x_resolution = 282, tag_y_resolution = 283, tag_planar_configuration = 284,
  tag_t4_options = 292, tag_t6_options = 293, tag_resolution_unit = 296,
  tag_page_number = 297, tag_software = 305, tag_predictor = 317, tag_color_map = 320, tag_tile_width = 322,
  tag_tile_length = 323, tag_tile_offsets = 324, tag_tile_byte_counts = 325,
  tag_bad_fax_lines = 326, tag_clean_fax_data = 327, tag_consecutive_bad_fax_lines = 328,
  tag_jpeg_q_tables = 519, tag_copyright = 33432
};

// Numerator and denominator from the first two words of a converted block of
// `length` bytes; a word that the block does not hold in full is 0.
TiffRational rational_value(const uint8_t* block, uint32_t length) {
  TiffRational r;
  if (length >= 4) r.numerator = le32(block);
  if (length >= 8) r.denominator = le32(block + 4);
  return r;
}

// The first failure of a directory is its reason; -1 for store_tag's result.
int fail(TiffDirectory& d, DirectoryFault fault) {
  if (d.fault == DirectoryFault::none) d.fault = fault;
  return -1;
}

// Tags the reader stores or checks; all others are ignored unread.
bool known_tag(uint16_t tag) {
  // store_tag asks this before it reads a value, so a tag added to its switch must be listed here
  // too or it is skipped.
  switch (tag) {
    case tag_new_subfile_type: case tag_subfile_type: case tag_image_width: case tag_image_length:
    case tag_bits_per_sample: case tag_compression: case tag_photometric: case tag_threshholding:
    case tag_fill_order: case tag_image_description: case tag_strip_offsets: case tag_orientation:
    case tag_samples_per_pixel: case tag_rows_per_strip: case tag_strip_byte_counts:
    case tag_x_resolution: case tag_y_resolution: case tag_planar_configuration: case tag_t4_options:
    case tag_t6_options: case tag_resolution_unit: case tag_page_number: case tag_software:
    case tag_predictor: case tag_color_map: case tag_tile_width: case tag_tile_length:
    case tag_tile_offsets: case tag_tile_byte_counts: case tag_jpeg_q_tables: case tag_copyright:
    case tag_bad_fax_lines: case tag_clean_fax_data: case tag_consecutive_bad_fax_lines:
      return true;
    default:
      return false;
  }
}

// Tags whose values change what a page shows (or whether it can be shown);
// the others are kept only for the record.
bool shown_tag(uint16_t tag) {
  // Consulted only for a value that does not lie inside the file: false lets the page load without
  // it. The default is true, so a tag not listed here makes the whole directory fail in that case.
  switch (tag) {
    case tag_new_subfile_type: case tag_subfile_type: case tag_threshholding:
    case tag_image_description: case tag_orientation: case tag_resolution_unit: case tag_software:
    case tag_jpeg_q_tables: case tag_copyright: case tag_bad_fax_lines: case tag_clean_fax_data:
    case tag_consecutive_bad_fax_lines:
      return false;
    default:
      return true;
  }
}

// The ColorMap's 16-bit values, in file order; values that the block does not
// hold (or a map not given as SHORT, `length` 0) give 0.
void copy_color_values(std::vector<uint16_t>& values, const uint8_t* block, uint32_t length,
                       uint32_t count) {
  values.assign(count, 0);
  const uint32_t held = length / 2;
  for (uint32_t i = 0; i < count && i < held; ++i) values[i] = le16(block + 2 * static_cast<size_t>(i));
}

}  // namespace

uint16_t swap16(uint16_t number) { return static_cast<uint16_t>((number >> 8) | (number << 8)); }

uint32_t swap32(uint32_t number) {
  return (number >> 24) | ((number >> 8) & 0xFF00u) | ((number << 8) & 0xFF0000u) | (number << 24);
}

void swap64(uint8_t* block) {
  for (int i = 0; i < 4; ++i) {
    uint8_t t = block[i];
    block[i] = block[7 - i];
    block[7 - i] = t;
  }
}

// Reverses the bytes of each element in place, which turns "MM" data into the order le16 and le32
// read. `block` must hold all `count` elements in full.
void swap_values(uint16_t type, uint32_t count, uint8_t* block) {
  switch (type) {
    case type_short:
    case type_sshort:
      for (uint32_t i = 0; i < count; ++i) put_le16(block + 2 * i, swap16(le16(block + 2 * i)));
      break;
    case type_long:
    case type_slong:
    case type_float:
      for (uint32_t i = 0; i < count; ++i) put_le32(block + 4 * i, swap32(le32(block + 4 * i)));
      break;
    case type_rational:
    case type_srational:
      // A rational is two separate 32-bit words, so 3 rationals mean 6 swaps, and numerator and
      // denominator keep their places.
      for (uint64_t i = 0; i < 2ull * count; ++i) put_le32(block + 4 * i, swap32(le32(block + 4 * i)));
      break;
    case type_double:
      for (uint32_t i = 0; i < count; ++i) swap64(block + 8 * i);
      break;
    default:
      break;  // one-byte elements have no order
  }
}

void copy_bytes_value(std::vector<uint8_t>& block, const uint8_t* bytes, uint32_t length) {
  block.assign(bytes, bytes + length);
}

// `values` must be in little-endian order already. Elements of 2 bytes are widened to 32 bits; a
// size other than 2 or 4 gives -1 and leaves `table` with `count` zeros.
int copy_longs_value(std::vector<uint32_t>& table, const uint8_t* values, uint32_t element_size,
                     uint32_t count) {
  table.assign(count, 0);
  if (element_size == 4) {
    for (uint32_t i = 0; i < count; ++i) table[i] = le32(values + 4 * static_cast<size_t>(i));
  } else if (element_size == 2) {
    for (uint32_t i = 0; i < count; ++i) table[i] = le16(values + 2 * static_cast<size_t>(i));
  } else {
    return -1;
  }
  return 0;
}

void copy_color_map(std::vector<uint8_t>& block, const uint8_t* values, uint32_t length,
                    uint32_t count) {
  std::vector<uint8_t> map(count, 0);
  const uint32_t held = length / 2;
  for (uint32_t i = 0; i < count && i < held; ++i)
    map[i] = values[2 * static_cast<size_t>(i)];  // low byte of a converted 16-bit value
  block = std::move(map);
}

// Checks the 8-byte header: two letters for the byte order, the number 42, then the offset of the
// first IFD. `directory->file` is set only on success, but `little_endian` may already have
// changed when the check of 42 fails.
int read_tiff_header(TiffFile* file, uint32_t& first_offset, TiffDirectory* directory) {
  if (file_seek(file, 0) != 0) return -1;
  uint8_t header[8];
  if (!read_exactly(file, header, sizeof header)) return -1;
  if (header[0] == 'I' && header[1] == 'I') {
    directory->little_endian = 1;
  } else if (header[0] == 'M' && header[1] == 'M') {
    directory->little_endian = 0;
  } else {
    return -1;
  }
  if (file16(header + 2, directory->little_endian) != 42) return -1;
  directory->file = file;
  first_offset = file32(header + 4, directory->little_endian);
  return 0;
}

// Handles one 12-byte IFD entry: tag, type, count, then a 4-byte field with the value itself or
// its file offset. The value is fetched, brought to little-endian order and stored in the record.
// Gives 0 when the tag was handled, 1 when it was skipped and -1 when the directory must be
// refused. `directory->file` and `little_endian` must be set before.
int store_tag(const uint8_t* entry, TiffDirectory* directory) {
  TiffDirectory& d = *directory;
  const uint32_t le = d.little_endian;
  const uint16_t tag = file16(entry, le);
  const uint16_t type = file16(entry + 2, le);
  // This also keeps `type` inside element_sizes, whose last index is 12.
  if (type < 1 || type > 12) return 1;
  const uint32_t count = file32(entry + 4, le);
  if (count == 0) return 1;
  if (!known_tag(tag)) return 1;

  // Worked out in 64 bits, since 0x20000000 doubles come to 2^32 bytes, which 32 bits would turn
  // into 0 and so into an inline value.
  const uint64_t size = static_cast<uint64_t>(element_sizes[type]) * count;
  uint8_t field[4];
  std::vector<uint8_t> read_block;
  uint8_t* block = field;
  uint32_t block_length = 4;  // an inline block is the whole value field, padding included
  if (size <= 4) {
    std::memcpy(field, entry + 8, 4);
  } else {
    // Refuse before allocating what the file cannot hold. A tag whose value
    // changes nothing shown is skipped instead, as libtiff skips it.
    const int64_t length = file_length(d.file);
    const uint32_t at = file32(entry + 8, le);
    // `size` is 64 bits wide, so `at + size` cannot wrap here. A length of -1 has to be caught
    // before the cast, which would turn it into a huge number.
    if (size > std::numeric_limits<uint32_t>::max() || length < 0 ||
        at + size > static_cast<uint64_t>(length))
      return shown_tag(tag) ? fail(d, DirectoryFault::value_out_of_file) : 1;
    block_length = static_cast<uint32_t>(size);
    read_block.resize(block_length);
    block = read_block.data();
    // From here on a failure refuses the directory even for a tag that changes nothing shown. The
    // seek moves the position away from the IFD; read_ifd does not depend on it, having all
    // entries in memory.
    if (file_seek(d.file, at) != 0) return fail(d, DirectoryFault::value_unreadable);
    if (!read_exactly(d.file, block, block_length)) return fail(d, DirectoryFault::value_unreadable);
  }
  // After this, multi-byte values are little-endian whatever the file. An "MM" SHORT of 1728
  // arrives as 06 C0, becomes C0 06, and le16 gives 0x06C0.
  if (!le && type >= 3) swap_values(type, count, block);

  // The scalar value: a SHORT's first element, else the block's first word.
  const uint32_t v = type == type_short ? le16(block) : le32(block);
  const uint32_t element_size = element_sizes[type];
  const auto table = [&](std::vector<uint32_t>& t) {
    return copy_longs_value(t, block, element_size, count) == 0 ? 0 : fail(d, DirectoryFault::bad_offsets_type);
  };
  switch (tag) {
    case tag_new_subfile_type: d.subfile_type = v; return 0;
    // The older tag numbers its kinds; they are turned into the bits NewSubfileType uses: 2, a
    // reduced image, becomes bit 0, and 3, one page of several, becomes bit 1.
    case tag_subfile_type: d.subfile_type = (v == 2) ? 1 : (v == 3) ? 2 : 0; return 0;
    case tag_image_width: d.image_width = v; return 0;
    case tag_image_length: d.image_length = v; return 0;
    case tag_bits_per_sample: d.bits_per_sample = v; return 0;
    case tag_compression: d.compression = v; return 0;
    case tag_photometric: d.photometric = v; return 0;
    case tag_threshholding: d.threshholding = v; return 0;
    case tag_fill_order: d.fill_order = v; return 0;
    case tag_image_description: copy_bytes_value(d.description, block, static_cast<uint32_t>(size)); return 0;
    case tag_strip_offsets:
      d.strip_count = count;
      d.tiled = 0;
      // A strip is as wide as the image, so ImageWidth must have come first; tags in ascending
      // order, as TIFF asks, put 256 before 273.
      d.tile_width = d.image_width;
      return table(d.strip_offsets);
    case tag_orientation: d.top_left = (v == 1) ? 1 : 0; return 0;
    // Works with the BitsPerSample met so far: 3 samples of 8 bits give 24.
    case tag_samples_per_pixel: d.bits_per_pixel = v * d.bits_per_sample; return 0;
    case tag_rows_per_strip: d.tile_length = v; return 0;
    case tag_strip_byte_counts: return table(d.strip_byte_counts);
    case tag_x_resolution: d.x_resolution = rational_value(block, block_length); return 0;
    case tag_y_resolution: d.y_resolution = rational_value(block, block_length); return 0;
    case tag_planar_configuration: return v == 1 ? 0 : fail(d, DirectoryFault::planar_configuration);
    case tag_t4_options: d.t4_options = v; return 0;
    case tag_t6_options: d.t6_options = v; return 0;
    case tag_resolution_unit: d.resolution_unit = v; return 0;
    case tag_page_number:
      d.page_number = static_cast<uint16_t>(v);
      d.page_count = le16(block + 2);
      return 0;
    case tag_software: copy_bytes_value(d.software, block, static_cast<uint32_t>(size)); return 0;
    case tag_predictor: d.predictor = v; return 0;
    case tag_color_map:
      d.has_color_map = 1;
      // The map holds all reds, then all greens, then all blues, so 768 values make 256 colors.
      d.color_count = count / 3;
      copy_color_map(d.color_map, block, block_length, count);
      copy_color_values(d.color_map_values, block, type == type_short ? block_length : 0, count);
      return 0;
    case tag_tile_width: d.tile_width = v; return 0;
    case tag_tile_length: d.tile_length = v; return 0;
    case tag_tile_offsets:
      d.strip_count = count;
      d.tiled = 1;
      return table(d.strip_offsets);
    case tag_tile_byte_counts: return table(d.strip_byte_counts);
    case tag_jpeg_q_tables:
      if (size != 128) return fail(d, DirectoryFault::jpeg_q_tables_size);
      copy_bytes_value(d.jpeg_q_tables, block, 128);
      return 0;
    case tag_copyright: copy_bytes_value(d.copyright, block, static_cast<uint32_t>(size)); return 0;
    // The unsigned value is widened to 64 bits, so even 0xFFFFFFFF stays distinct from the -1 that
    // means not given.
    case tag_bad_fax_lines: d.bad_fax_lines = v; return 0;
    case tag_clean_fax_data: d.clean_fax_data = static_cast<int64_t>(v); return 0;
    case tag_consecutive_bad_fax_lines: d.consecutive_bad_fax_lines = v; return 0;
    default: return 1;
  }
}

namespace {

// Byte counts of 0, or missing (no StripByteCounts at all, or fewer than the
// offsets), are estimated as libtiff estimates them: each such strip runs to
// the next strip's start, or to the end of the file when none follows it.
void estimate_byte_counts(TiffDirectory& d) {
  const size_t strips = d.strip_offsets.size();
  bool needed = d.strip_byte_counts.size() < strips;
  for (uint32_t count : d.strip_byte_counts) needed = needed || count == 0;
  if (!needed && !d.strip_byte_counts.empty()) return;
  const int64_t file_size = file_length(d.file);
  // An unknown length counts as 0, which makes every estimate 0; a longer file is capped at what a
  // 32-bit count can express.
  const uint64_t end = file_size < 0 ? 0 : static_cast<uint64_t>(std::min<int64_t>(file_size, 0xFFFFFFFF));
  if (strips == 0) {
    d.strip_byte_counts.assign(1, static_cast<uint32_t>(end));  // nothing to read in any case
    return;
  }
  // Strips need not lie in the file in table order, so the next start is looked up in a sorted
  // copy. With offsets 100, 500 and 300 in a file of 900 bytes, the estimates are 200, 400 and
  // 200.
  std::vector<uint32_t> starts = d.strip_offsets;
  std::sort(starts.begin(), starts.end());
  if (d.strip_byte_counts.size() < strips) d.strip_byte_counts.resize(strips, 0);
  for (size_t i = 0; i < strips; ++i) {
    if (d.strip_byte_counts[i] != 0) continue;
    const uint32_t start = d.strip_offsets[i];
    // Finds the first start strictly greater than this one: strips that share an offset all run to
    // the same next start instead of getting 0 bytes.
    const auto next = std::upper_bound(starts.begin(), starts.end(), start);
    const uint64_t stop = next != starts.end() ? std::min<uint64_t>(*next, end) : end;
    d.strip_byte_counts[i] = stop > start ? static_cast<uint32_t>(stop - start) : 0;
  }
}

// The IFD at `offset`, entries and finishing steps; failures noted in the
// record. Blocks that cannot be allocated throw.
void read_ifd(uint32_t offset, TiffDirectory& d, uint32_t& next_offset) {
  if (file_seek(d.file, offset) != 0) {
    fail(d, DirectoryFault::unreadable_ifd);
    return;
  }
  uint8_t count_bytes[2];
  if (!read_exactly(d.file, count_bytes, 2)) {
    fail(d, DirectoryFault::unreadable_ifd);
    return;
  }
  const uint32_t n = file16(count_bytes, d.little_endian);
  const uint32_t block_size = 12 * n + 4;
  std::vector<uint8_t> entries(block_size);
  if (!read_exactly(d.file, entries.data(), block_size)) {
    fail(d, DirectoryFault::entries_cut_short);
    return;
  }
  // Set before any entry is looked at, so the caller has the next IFD's offset even when a tag
  // here is refused. The earlier returns leave it as it was.
  next_offset = file32(entries.data() + 12 * n, d.little_endian);

  // Defaults for tags the IFD may leave out. They must be set before the loop, which overwrites
  // them; fields not named here, such as `image_width` and the strip tables, keep what the record
  // held unless a tag sets them.
  d.subfile_type = 0;
  d.bits_per_sample = 1;
  d.compression = 1;
  d.threshholding = 1;
  d.fill_order = 1;
  d.top_left = 1;
  d.bits_per_pixel = 1;
  d.t4_options = 0;
  d.t6_options = 0;
  d.resolution_unit = 2;
  d.tile_length = 0xFFFFFFFFu;
  d.has_color_map = 0;
  d.predictor = 1;
  d.bad_fax_lines = -1;
  d.clean_fax_data = -1;
  d.consecutive_bad_fax_lines = -1;

  // A skipped tag (1) lets the loop go on; the first failure (-1) ends it, and the steps below
  // still run on what was stored.
  for (uint32_t i = 0; i < n; ++i)
    if (store_tag(entries.data() + 12 * i, &d) < 0) break;

  // Strips or tiles per band; a zero width cannot be divided by.
  if (d.tile_width == 0) {
    fail(d, DirectoryFault::no_strip_width);
  } else {
    // Rounded up: a width of 1000 in tiles of 256 gives 1255 / 256 = 4. In 64 bits the sum cannot
    // wrap.
    d.tiles_across = static_cast<uint32_t>(
        (static_cast<uint64_t>(d.image_width) + d.tile_width - 1) / d.tile_width);
  }
  if (d.tile_length == 0xFFFFFFFFu) d.tile_length = d.image_length;
  if (d.tile_length == 0) {
    fail(d, DirectoryFault::no_strip_length);
  } else {
    d.tiles_down = static_cast<uint32_t>(
        (static_cast<uint64_t>(d.image_length) + d.tile_length - 1) / d.tile_length);
    // The offsets must cover the grid exactly: 2200 rows in strips of 64 need 35 strips, and 34 or
    // 36 offsets are refused. A zero width is passed over, as `tiles_across` was not worked out
    // and a fault is noted already.
    if (d.tile_width != 0 && static_cast<uint64_t>(d.tiles_across) * d.tiles_down != d.strip_count)
      fail(d, DirectoryFault::strip_count_mismatch);
  }
  estimate_byte_counts(d);
}

}  // namespace

// Finds the next IFD without reading the entries: at offset 8 with 10 entries the field lies at 8
// + 2 + 120 = 130. No directory record is touched, but the file's read position moves.
// `next_offset` is set only on success.
int read_next_offset(TiffFile* file, uint32_t little_endian, uint32_t offset, uint32_t& next_offset) {
  uint8_t count[2];
  if (file_seek(file, offset) != 0 || !read_exactly(file, count, 2)) return -1;
  // The next offset follows the entries; past 32 bits there is no file.
  const uint64_t next_at = uint64_t{offset} + 2 + 12 * uint64_t{file16(count, little_endian)};
  uint8_t next[4];
  if (next_at > UINT32_MAX || file_seek(file, static_cast<uint32_t>(next_at)) != 0 || !read_exactly(file, next, 4))
    return -1;
  next_offset = file32(next, little_endian);
  return 0;
}

// Reads one IFD into a record whose file and byte order are already set, as read_tiff_header does.
// Success is judged by `fault` alone, which is why it is cleared first and why read_ifd needs no
// result.
int read_directory(uint32_t offset, TiffDirectory* directory, uint32_t& next_offset) {
  TiffDirectory& d = *directory;
  d.fault = DirectoryFault::none;
  try {
    read_ifd(offset, d, next_offset);
  } catch (const std::bad_alloc&) {
    fail(d, DirectoryFault::no_memory);
  }
  // fetch_strip_data raises the index before it uses it, so -1 makes strip 0 the first, and 0
  // bytes left makes it start that strip. Both are set after a failure too.
  d.current_strip = -1;
  d.strip_bytes_left = 0;
  return d.fault == DirectoryFault::none ? 0 : -1;
}
