// Strip data from the file, chunk by chunk, and the loader of uncompressed pages.
#include "pages/tiff/strip_input.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "pages/tiff/adjust_bits.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_file.h"

namespace {

// The byte count of strip `index`. A strip that the byte-count table does not
// reach runs from its offset to the end of the file, so nothing is read past
// either table.
uint32_t strip_length(const TiffDirectory& d, uint32_t index) {
  const uint32_t offset = d.strip_offsets[index];
  if (index < d.strip_byte_counts.size()) return d.strip_byte_counts[index];
  const int64_t length = file_length(d.file);
  if (length <= static_cast<int64_t>(offset)) return 0;
  const int64_t rest = length - offset;
  return rest > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                     : static_cast<uint32_t>(rest);
}

// Positions the file at strip `index` and gives its byte count.
uint32_t start_strip(TiffDirectory& d, uint32_t index) {
  file_seek(d.file, d.strip_offsets[index]);  // a failed seek shows in the read
  return strip_length(d, index);
}

// Reads the next chunk of a strip that has `bytes_left` bytes to go.
int read_chunk(TiffDirectory& d, uint32_t& bytes_left, uint8_t* buffer, uint32_t& size) {
  if (bytes_left < size) size = bytes_left;
  bytes_left -= size;
  if (size == 0) return strip_end;
  const int64_t n = file_read(d.file, buffer, size);
  if (n < 0) return strip_read_error;
  if (n == 0) return strip_end;
  // The file ended inside the strip: deliver what it gave, and leave the rest
  // of the strip to be asked for (the next read then yields nothing).
  bytes_left += size - static_cast<uint32_t>(n);
  size = static_cast<uint32_t>(n);
  return strip_data;
}

// The strip that fetch_selected_strip delivers.
struct StripSelection {
  uint32_t index = 0;
  uint32_t bytes_left = 0;
  bool started = false;
  size_t most = SIZE_MAX;  // the bytes of it delivered at most
};

StripSelection selection;

// Set for pages whose bytes hold their first bit in the least significant place.
int reverse_delivered_bits = 0;

// Turns a delivered chunk to the bit order the decoder reads.
int delivered(int result, uint8_t* buffer, uint32_t size) {
  if (result == strip_data && reverse_delivered_bits) adjust_bits(buffer, size, 0, 1);
  return result;
}

// fetch_strip_data's bytes as the file holds them.
int fetch_strip_raw(uint8_t* buffer, uint32_t& size) {
  if (current_directory == nullptr) return strip_end;
  TiffDirectory& d = *current_directory;
  if (d.strip_bytes_left == 0) {
    // Past the last strip the index goes on rising with every call, short of overflow.
    if (d.current_strip < std::numeric_limits<int32_t>::max()) ++d.current_strip;
    const uint32_t index = static_cast<uint32_t>(d.current_strip);
    if (index >= d.strip_count || index >= d.strip_offsets.size()) return strip_end;
    d.strip_bytes_left = start_strip(d, index);
  }
  return read_chunk(d, d.strip_bytes_left, buffer, size);
}

}  // namespace

void reverse_strip_bits(int reverse) { reverse_delivered_bits = reverse; }

int fetch_strip_data(uint8_t* buffer, uint32_t& size) {
  const int result = fetch_strip_raw(buffer, size);
  return delivered(result, buffer, size);
}

void select_strip(uint32_t index, size_t most) {
  selection = StripSelection{};
  selection.index = index;
  selection.most = most;
}

int fetch_selected_strip(uint8_t* buffer, uint32_t& size) {
  if (current_directory == nullptr) return strip_end;
  TiffDirectory& d = *current_directory;
  if (!selection.started) {
    selection.started = true;
    if (selection.index >= d.strip_count || selection.index >= d.strip_offsets.size())
      return strip_end;
    selection.bytes_left = static_cast<uint32_t>(std::min<size_t>(start_strip(d, selection.index), selection.most));
  }
  if (selection.bytes_left == 0) return strip_end;
  const int result = read_chunk(d, selection.bytes_left, buffer, size);
  return delivered(result, buffer, size);
}

uint32_t strips_back_to_back(uint32_t first, uint64_t most_each, uint64_t most_total, uint64_t& total) {
  total = 0;
  if (current_directory == nullptr) return 0;
  const TiffDirectory& d = *current_directory;
  const size_t known = std::min<size_t>({d.strip_count, d.strip_offsets.size(), d.strip_byte_counts.size()});
  if (first >= known) return 0;
  // A run lies inside the file: what its table claims beyond the end is
  // never allocated for, and such a strip is read alone, as far as the file goes.
  const int64_t length = file_length(d.file);
  if (length <= static_cast<int64_t>(d.strip_offsets[first])) return 0;
  const uint64_t in_file = std::min<uint64_t>(static_cast<uint64_t>(length) - d.strip_offsets[first],
                                              std::numeric_limits<uint32_t>::max());
  most_total = std::min(most_total, in_file);
  uint32_t count = 0;
  for (size_t i = first; i < known; ++i, ++count) {
    const uint64_t bytes = d.strip_byte_counts[i];
    if (bytes > most_each || total + bytes > most_total) break;
    if (count > 0 && d.strip_offsets[i] != uint64_t{d.strip_offsets[first]} + total) break;
    total += bytes;
  }
  return count;
}

bool read_strip_run(uint32_t first, uint8_t* buffer, uint32_t total) {
  if (current_directory == nullptr) return false;
  TiffDirectory& d = *current_directory;
  if (first >= d.strip_offsets.size() || file_seek(d.file, d.strip_offsets[first]) != 0) return false;
  if (total == 0) return true;
  if (file_read(d.file, buffer, total) != static_cast<int64_t>(total)) return false;
  if (reverse_delivered_bits) adjust_bits(buffer, total, 0, 1);
  return true;
}

size_t strip_byte_cap(uint32_t compression, uint32_t rows, uint32_t bytes_per_row) {
  if (compression == 1) return size_t{rows} * bytes_per_row;
  return 16 * (size_t{rows} * (size_t{bytes_per_row} + 2)) + 256;
}

int64_t read_selected_strip(uint8_t* out, size_t most) {
  size_t got = 0;
  while (got < most) {
    uint32_t size = static_cast<uint32_t>(std::min<size_t>(most - got, size_t{1} << 30));
    const int r = fetch_selected_strip(out + got, size);
    if (r == strip_end) break;
    if (r != strip_data) return -1;
    got += size;
  }
  return static_cast<int64_t>(got);
}

int64_t read_strip_bytes(uint32_t index, size_t from, uint8_t* out, size_t most) {
  if (current_directory == nullptr) return 0;
  const TiffDirectory& d = *current_directory;
  if (index >= d.strip_count || index >= d.strip_offsets.size()) return 0;
  const uint32_t length = strip_length(d, index);
  if (from >= length) return 0;
  const size_t want = std::min<size_t>(most, length - from);
  const uint64_t offset = uint64_t{d.strip_offsets[index]} + from;
  size_t got = 0;
  while (got < want) {
    const auto ask = static_cast<uint32_t>(std::min<size_t>(want - got, size_t{1} << 30));
    const int64_t n = file_read_at(d.file, offset + got, out + got, ask);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (reverse_delivered_bits) adjust_bits(out, got, 0, 1);
  return static_cast<int64_t>(got);
}

int load_uncompressed_page(PageBitmap& bitmap, int negate, int reverse, std::vector<StripShortfall>& short_strips) {
  short_strips.clear();
  const uint64_t page_size = static_cast<uint64_t>(bitmap.rows) * bitmap.bytes_per_row;
  if (page_size > bitmap.capacity || (page_size != 0 && !bitmap.data)) return -store_rows_overflow;
  if (current_directory == nullptr) return -strip_read_error;
  const TiffDirectory& d = *current_directory;
  const uint32_t rows_per_strip = d.strip_count <= 1 ? bitmap.rows : std::max<uint32_t>(d.tile_length, 1);
  const size_t bpr = bitmap.bytes_per_row;
  uint8_t* data = bitmap.data.get();
  // The bytes are reversed with the rest below, once.
  const int delivered_reverse = reverse_delivered_bits;
  reverse_delivered_bits = 0;
  int status = 0;
  uint32_t strip = 0;
  uint32_t rows = 0;
  for (uint32_t done = 0; done < bitmap.rows; done += rows, ++strip) {
    rows = std::min(bitmap.rows - done, rows_per_strip);
    const size_t need = strip_byte_cap(1, rows, static_cast<uint32_t>(bpr));
    uint8_t* out = data + size_t{done} * bpr;
    select_strip(strip);
    const int64_t n = read_selected_strip(out, need);
    if (n < 0) {
      status = -strip_read_error;
      break;
    }
    const auto got = static_cast<size_t>(n);
    if (got < need) {
      // Missing bytes hold 0 raw samples, like undecoded rows.
      std::memset(out + got, 0, need - got);
      short_strips.push_back(StripShortfall{strip, done, rows, got, false});
    }
  }
  reverse_delivered_bits = delivered_reverse;
  if (status != 0) return status;
  adjust_bits(data, static_cast<uint32_t>(page_size), negate, reverse);
  return 0;
}
