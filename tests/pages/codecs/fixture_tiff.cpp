// Reads the codecs' fixture TIFFs and PBMs (test-only).
#include "fixture_tiff.h"

#include <fstream>
#include <iterator>

namespace {

// Parsing works on a whole file in memory: read_whole_file supplies the bytes, read_fixture_image
// walks the first directory through Reader, and read_pbm checks a header and copies the raster.
// Reader only refers to the bytes, so they must outlive it. A read past the end gives 0 and clears
// ok, which stays cleared, so a caller can read on and test it once.
struct Reader {
  const std::vector<uint8_t>& file;
  bool little;
  bool ok = true;

  uint32_t u16(uint64_t at) {
    if (at + 2 > file.size()) return ok = false, 0;
    return little ? uint32_t{file[at]} | uint32_t{file[at + 1]} << 8
                  : uint32_t{file[at]} << 8 | uint32_t{file[at + 1]};
  }
  uint32_t u32(uint64_t at) {
    if (at + 4 > file.size()) return ok = false, 0;
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  }
  // The values of a SHORT or LONG entry at `entry`.
  std::vector<uint32_t> values(uint64_t entry) {
    const uint32_t type = u16(entry + 2);
    const uint32_t count = u32(entry + 4);
    const uint32_t size = type == 3 ? 2 : 4;
    if (type != 3 && type != 4) return ok = false, std::vector<uint32_t>{};
    // Values of up to four bytes sit in the entry itself: two SHORTs fit, three take 6 bytes and
    // are reached through an offset.
    const uint64_t at = uint64_t{count} * size <= 4 ? entry + 8 : u32(entry + 8);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count && ok; ++i) {
      out.push_back(size == 2 ? u16(at + uint64_t{i} * 2) : u32(at + uint64_t{i} * 4));
    }
    return out;
  }
};

}  // namespace

// A file that cannot be opened gives an empty vector, which both parsers refuse by size.
std::vector<uint8_t> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool read_fixture_image(const std::vector<uint8_t>& file, FixtureImage& image) {
  if (file.size() < 8 || file[0] != file[1] || (file[0] != 'I' && file[0] != 'M')) return false;
  Reader reader{file, file[0] == 'I'};
  const uint32_t directory = reader.u32(4);
  const uint32_t entries = reader.u16(directory);
  for (uint32_t i = 0; i < entries && reader.ok; ++i) {
    const uint64_t entry = uint64_t{directory} + 2 + uint64_t{i} * 12;
    const uint32_t tag = reader.u16(entry);
    const uint32_t type = reader.u16(entry + 2);
    // Skipped here because values() would clear ok for another type and fail the whole file.
    if (type != 3 && type != 4) continue;
    const std::vector<uint32_t> values = reader.values(entry);
    if (values.empty()) continue;
    switch (tag) {
      case 256: image.width = values[0]; break;
      case 257: image.length = values[0]; break;
      case 259: image.compression = values[0]; break;
      case 262: image.photometric = values[0]; break;
      case 266: image.fill_order = values[0]; break;
      case 278: image.rows_per_strip = values[0]; break;
      case 322: image.tile_width = values[0]; break;
      case 323: image.tile_length = values[0]; break;
      case 273: case 324: image.offsets = values; break;
      case 279: case 325: image.byte_counts = values; break;
      default: break;
    }
  }
  // Offsets and byte counts pair up by index, so their numbers must match. On false, image may be
  // partly filled.
  return reader.ok && image.width > 0 && image.length > 0 && !image.offsets.empty() &&
         image.offsets.size() == image.byte_counts.size();
}

bool read_pbm(const std::vector<uint8_t>& file, uint32_t& width, uint32_t& height,
              std::vector<uint8_t>& rows) {
  // "P4", whitespace, width, whitespace, height, one whitespace byte, rows.
  size_t at = 2;
  if (file.size() < 2 || file[0] != 'P' || file[1] != '4') return false;
  uint32_t numbers[2] = {0, 0};
  for (uint32_t& number : numbers) {
    while (at < file.size() && (file[at] == ' ' || file[at] == '\n' || file[at] == '\t')) ++at;
    if (at >= file.size() || file[at] < '0' || file[at] > '9') return false;
    while (at < file.size() && file[at] >= '0' && file[at] <= '9') {
      number = number * 10 + static_cast<uint32_t>(file[at++] - '0');
    }
  }
  // Just one byte is skipped, since raster bytes may themselves look like whitespace.
  ++at;
  width = numbers[0];
  height = numbers[1];
  // Rows are padded to whole bytes: 203 pixels take 26 bytes, so 77 rows take 2002.
  const size_t size = size_t{(width + 7) / 8} * height;
  if (at + size != file.size()) return false;
  rows.assign(file.begin() + static_cast<long>(at), file.end());
  return true;
}
