// Builds TIFF files in memory for tests: entries are given as tags, types and
// values, and the builder lays out header, data, IFDs and out-of-line values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tiffbuild {

enum FieldType : uint16_t {
  BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, SBYTE = 6,
  UNDEFINED = 7, SSHORT = 8, SLONG = 9, SRATIONAL = 10, FLOAT = 11, DOUBLE = 12
};

// Element size of a TIFF field type; 0 for types outside 1 to 12.
uint32_t type_size(uint16_t type);

// One IFD entry. Normally `numbers` holds the values (a RATIONAL takes two
// numbers, numerator then denominator), written in the file's byte order at
// the width of `type`. `bytes` instead gives the value block verbatim (for
// ASCII, UNDEFINED or deliberately odd blocks). The count defaults to the
// number of values. `value_field` forces the 4-byte value field (an offset or
// inline bits, written in file order); `raw` replaces the whole 12-byte entry.
struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  std::optional<uint32_t> count;
  std::vector<uint64_t> numbers;
  std::vector<uint8_t> bytes;
  std::optional<uint32_t> value_field;
  std::optional<std::array<uint8_t, 12>> raw;
};

// Shorthands for the usual entries.
Entry byte_entry(uint16_t tag, std::vector<uint64_t> values);
Entry short_entry(uint16_t tag, std::vector<uint64_t> values);
Entry long_entry(uint16_t tag, std::vector<uint64_t> values);
// Pairs of numerator, denominator.
Entry rational_entry(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> values);
// ASCII text with its terminating NUL added.
Entry ascii_entry(uint16_t tag, const std::string& text);
// A value block given byte for byte, with its own type and count.
Entry block_entry(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> block);
// A value field given as it is, with no block placed anywhere.
Entry field_entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value_field);

struct Ifd {
  std::vector<Entry> entries;
  std::optional<uint16_t> entry_count;  // written instead of entries.size()
  std::optional<uint32_t> next;         // next-IFD offset; default links to the following IFD, 0 after the last
  bool sort_entries = false;            // entries are written in the order given unless this is set
};

class TiffBuilder {
 public:
  explicit TiffBuilder(bool big_endian = false) : big_endian_(big_endian) {}

  bool big_endian() const { return big_endian_; }

  // Raw data placed right after the header, in the order added (each start
  // word-aligned). Returns its file offset.
  uint32_t add_data(const std::vector<uint8_t>& data);

  // IFDs are placed after all data, each followed by its out-of-line values.
  // Returns the IFD's index.
  size_t add_ifd(Ifd ifd);
  size_t add_ifd(std::vector<Entry> entries);

  Ifd& ifd(size_t index) { return ifds_[index]; }

  // File offset at which IFD `index` will be written.
  uint32_t ifd_offset(size_t index) const;

  // Overrides for malformed headers.
  void set_first_offset(uint32_t offset) { first_offset_ = offset; }
  void set_magic(uint16_t magic) { magic_ = magic; }
  void set_byte_order_mark(char a, char b) { mark_ = {a, b}; }

  // Bytes appended after everything else (to pad, or to leave values that
  // explicit offsets point into).
  void set_trailer(std::vector<uint8_t> trailer) { trailer_ = std::move(trailer); }

  std::vector<uint8_t> build() const;

  // Writes the built file; returns false on an I/O error.
  bool write(const std::string& path) const;

 private:
  struct Layout {
    std::vector<uint32_t> data_offsets;
    std::vector<uint32_t> ifd_offsets;
    uint32_t end = 0;
  };
  Layout layout() const;
  std::vector<uint8_t> value_block(const Entry& e) const;
  uint32_t entry_count(const Entry& e) const;

  bool big_endian_;
  std::vector<std::vector<uint8_t>> data_;
  std::vector<Ifd> ifds_;
  std::optional<uint32_t> first_offset_;
  std::optional<uint16_t> magic_;
  std::optional<std::array<char, 2>> mark_;
  std::vector<uint8_t> trailer_;
};

// Writes `bytes` to a file in a fresh temporary folder and returns its path.
// The folders are removed when the test program ends (a TempFolder of
// support/temp_folder.h holds them); a test that wants a folder of its own
// for a shorter time makes a TempFolder itself.
std::string write_temp_file(const std::vector<uint8_t>& bytes, const std::string& name = "test.tif");

}  // namespace tiffbuild
