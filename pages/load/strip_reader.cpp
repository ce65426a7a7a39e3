// Strips and tiles read from the file, a run or one at a time, under one cap.
#include "pages/load/strip_reader.h"

#include <algorithm>
#include <cstring>

#include "pages/codecs/codecs.h"
#include "pages/tiff/strip_input.h"
#include "pages/tiff/tiff_directory.h"

namespace {

// Makes room for `size` bytes and the slack after them.
void reserve(StripReader& reader, size_t size) {
  if (reader.buffer.size() < size + codec_wanted_slack) reader.buffer.resize(size + codec_wanted_slack);
}

// Reads strip `index` alone, up to `most` bytes, a chunk at a time so that
// what the buffer takes follows what the file holds; the file position is
// left alone (read_strip_bytes). False on a read error.
bool read_alone(StripReader& reader, uint32_t index, size_t most) {
  constexpr size_t chunk = 32768;
  size_t length = 0;
  bool ok = true;
  while (length < most) {
    reserve(reader, length + chunk);
    const int64_t n = read_strip_bytes(index, length, reader.buffer.data() + length, std::min(chunk, most - length));
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    length += static_cast<size_t>(n);
  }
  reserve(reader, length);
  // The slack after it: cleared bytes, not an earlier strip's.
  std::memset(reader.buffer.data() + length, 0, codec_wanted_slack);
  reader.first = index;
  reader.count = ok ? 1 : 0;
  reader.starts.assign(1, 0);
  reader.lengths.assign(1, static_cast<uint32_t>(length));
  return ok;
}

// Whether strip `index` is in the run held, or in one read now of at least
// two strips from `index` on, each of at most `most` bytes and up to `most`
// in all.
bool in_run(StripReader& reader, uint32_t index, size_t most) {
  if (index - reader.first < reader.count && reader.count > 1) return true;
  uint64_t total = 0;
  const uint32_t count = strips_back_to_back(index, most, most, total);
  if (count < 2) return false;
  reserve(reader, static_cast<size_t>(total));
  if (!read_strip_run(index, reader.buffer.data(), static_cast<uint32_t>(total))) {
    reader.count = 0;
    return false;
  }
  const TiffDirectory& dir = *current_directory;
  reader.first = index;
  reader.count = count;
  reader.starts.resize(count);
  reader.lengths.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    reader.starts[i] = dir.strip_offsets[index + i] - dir.strip_offsets[index];
    reader.lengths[i] = dir.strip_byte_counts[index + i];
  }
  std::memset(reader.buffer.data() + total, 0, codec_wanted_slack);
  return true;
}

void held_bytes(const StripReader& reader, uint32_t index, size_t most, StripBytes& bytes) {
  const uint32_t i = index - reader.first;
  bytes.data = reader.buffer.data() + reader.starts[i];
  bytes.length = std::min<size_t>(reader.lengths[i], most);
  bytes.slack = reader.buffer.size() - reader.starts[i] - bytes.length;
}

}  // namespace

bool read_strip_in_run(StripReader& reader, uint32_t index, size_t most, StripBytes& bytes) {
  if (!in_run(reader, index, most)) return false;
  held_bytes(reader, index, most, bytes);
  return true;
}

bool read_strip_alone(StripReader& reader, uint32_t index, size_t most, StripBytes& bytes) {
  if (!read_alone(reader, index, most)) return false;
  held_bytes(reader, index, most, bytes);
  return true;
}

bool read_strip(StripReader& reader, uint32_t index, size_t most, StripBytes& bytes) {
  if (!in_run(reader, index, most) && !read_alone(reader, index, most)) return false;
  held_bytes(reader, index, most, bytes);
  return true;
}
