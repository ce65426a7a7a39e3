// Fuzz target: decode_page alone on raw coded bytes, its parameters taken
// from the input's first bytes; checks what the sink receives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "viewer/ccitt/fax_decoder.h"

// Input layout:
//   bytes 0-2  width, little-endian, taken modulo fax_max_width + 9 so that 0
//              and a few widths beyond the largest come up
//   bytes 3-5  rows, little-endian
//   byte 6     bits 0-1: compression 2, 3, 4, or 1 (refused); bit 2 negate;
//              bit 3 reverse; bit 4 the source ends with a read error instead
//              of "no more data"; bits 5-7 the chunk size of the source
//   the rest   the coded bytes
namespace {

constexpr size_t header_size = 7;

// Pages are held to this many bytes of rows; the decoder's time grows with them.
constexpr uint64_t page_budget = 8u << 20;

constexpr uint32_t chunk_sizes[8] = {32768, 1, 2, 3, 5, 7, 64, 4093};

struct Source {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  uint32_t chunk = 0;
  bool end_with_error = false;
};

struct Sink {
  uint32_t bytes_per_row = 0;
  uint64_t expected = 0;
  uint64_t received = 0;
};

Source source;
Sink sink;

// Where the sink copies each block, so that every byte handed over is read.
uint8_t scratch[65536];

[[noreturn]] void fail(const char* what, unsigned long long a, unsigned long long b) {
  std::fprintf(stderr, "decoder target: %s (%llu, %llu)\n", what, a, b);
  std::abort();
}

int fetch(uint8_t* buffer, uint32_t& size) {
  if (size != 32768) fail("fetch asked for an unusual size", size, 32768);
  if (source.position >= source.size) return source.end_with_error ? -9012 : 1;
  size_t n = source.size - source.position;
  if (n > source.chunk) n = source.chunk;
  std::memcpy(buffer, source.data + source.position, n);
  source.position += n;
  size = static_cast<uint32_t>(n);
  return 0;
}

int store(const uint8_t* bytes, uint32_t length) {
  if (length > sizeof scratch) fail("block larger than 65,536 bytes", length, sizeof scratch);
  if (length % sink.bytes_per_row != 0) fail("block of partial rows", length, sink.bytes_per_row);
  sink.received += length;
  if (sink.received > sink.expected) fail("more rows than the page has", sink.received, sink.expected);
  if (length != 0) std::memcpy(scratch, bytes, length);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < header_size) return 0;
  const uint32_t raw_width = data[0] | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16;
  const uint32_t width = raw_width % (fax_max_width + 9);
  const uint32_t rows = data[3] | uint32_t{data[4]} << 8 | uint32_t{data[5]} << 16;
  const uint8_t flags = data[6];
  constexpr int compressions[4] = {2, 3, 4, 1};
  const int compression = compressions[flags & 3];
  const uint32_t bytes_per_row = (width + 7) / 8;
  if (uint64_t{bytes_per_row} * rows > page_budget) return 0;

  source = Source{};
  source.data = data + header_size;
  source.size = size - header_size;
  source.chunk = chunk_sizes[flags >> 5];
  source.end_with_error = (flags & 0x10) != 0;
  sink = Sink{};
  sink.bytes_per_row = bytes_per_row == 0 ? 1 : bytes_per_row;
  sink.expected = uint64_t{bytes_per_row} * rows;

  const int32_t status = decode_page(width, rows, compression, (flags >> 2) & 1, (flags >> 3) & 1,
                                     fetch, store);
  if (status == fax_ok && sink.received != sink.expected)
    fail("fax_ok without the whole page", sink.received, sink.expected);
  if (status == fax_ok && (width == 0 || width > fax_max_width || compression == 1))
    fail("fax_ok for a refused page", width, static_cast<unsigned long long>(compression));
  return 0;
}
