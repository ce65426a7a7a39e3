// Fuzz target: decode_page alone on raw coded bytes, its parameters taken
// from the input's first bytes. Checks what the sink receives, and that the
// same bits fetched in whole 32,768-byte chunks decode to the same rows and
// status. Where the input asks, the forgiving reading of the same bytes too:
// its damage list must be ordered and within the page, and a strip it calls
// clean must be the one the streaming decoder decodes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pages/ccitt/fax_decoder.h"
#include "pages/ccitt/fax_recovery.h"
#include "pages/tiff/adjust_bits.h"

// Input layout:
//   bytes 0-2  width, little-endian, taken modulo fax_max_width + 9 so that 0
//              and a few widths beyond the largest come up
//   bytes 3-5  rows, little-endian
//   byte 6     bits 0-1: compression 2, 3, 4, or 1 (refused); bit 2 negate;
//              bit 3 the coded bytes hold their first bit in the least
//              significant place (reversed here, as the strip source does);
//              bit 4 the source ends with a read error instead of "no more
//              data"; bits 5-7 the chunk size of the source
//   byte 7     bits 0-2 the T4Options handed to the decoder; bit 3 the
//              forgiving reading of the same bytes as well, tolerant
//              (searching past damage), or strict with bit 4 set
//   the rest   the coded bytes
namespace {

constexpr size_t header_size = 8;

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
  uint64_t digest = 0;
};

Source source;
Sink sink;

[[noreturn]] void fail(const char* what, int64_t a, int64_t b) {
  std::fprintf(stderr, "decoder target: %s (%lld, %lld)\n", what, static_cast<long long>(a),
               static_cast<long long>(b));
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

// Takes every byte handed over into a running FNV-1a digest, so that each is
// read and two decodes can be compared.
int store(const uint8_t* bytes, uint32_t length) {
  if (length > 65536) fail("block larger than 65,536 bytes", length, 65536);
  if (length % sink.bytes_per_row != 0) fail("block of partial rows", length, sink.bytes_per_row);
  sink.received += length;
  if (sink.received > sink.expected)
    fail("more rows than the page has", static_cast<int64_t>(sink.received),
         static_cast<int64_t>(sink.expected));
  for (uint32_t i = 0; i < length; ++i) sink.digest = (sink.digest ^ bytes[i]) * 1099511628211u;
  return 0;
}

struct Outcome {
  int32_t status;
  uint64_t received;
  uint64_t digest;
};

Outcome decode(uint32_t width, uint32_t rows, int compression, uint32_t t4_options, int negate,
               const uint8_t* data, size_t size, uint32_t chunk, bool end_with_error) {
  source = Source{data, size, 0, chunk, end_with_error};
  sink = Sink{};
  sink.bytes_per_row = width == 0 ? 1 : (width + 7) / 8;
  sink.expected = uint64_t{(width + 7) / 8} * rows;
  sink.digest = 14695981039346656037u;
  const int32_t status = decode_page(width, rows, compression, t4_options, negate, fetch, store);
  return {status, sink.received, sink.digest};
}

uint64_t digest_of(const std::vector<uint8_t>& rows, int negate) {
  uint64_t h = 14695981039346656037u;
  for (uint8_t b : rows) h = (h ^ static_cast<uint8_t>(negate ? ~b : b)) * 1099511628211u;
  return h;
}

// The forgiving reading of the bytes: its statuses, its damage list, and a
// clean strip equal to the streaming decoder's page.
void check_recovery(const std::vector<uint8_t>& coded, uint32_t width, uint32_t rows, int compression,
                    uint32_t t4_options, int negate, bool tolerant, const Outcome& streamed) {
  const uint64_t page_bytes = uint64_t{(width + 7) / 8} * rows;
  std::vector<uint8_t> out(page_bytes);
  const FaxRecovery r = decode_strip_recovering(coded.data(), coded.size(), width, rows, compression,
                                                t4_options, tolerant, out.data());
  if (r.status != 0 && r.status != fax_no_memory && r.status != fax_bad_line_width)
    fail("forgiving reading: unknown status", r.status, 0);
  if ((width == 0 || width > fax_max_width) && r.status == 0) fail("forgiving reading of a refused width", width, 0);
  if (r.status != 0) return;
  if (r.clean && !r.damage.empty()) fail("forgiving reading: clean with damage", static_cast<int64_t>(r.damage.size()), 0);
  int64_t previous_last = -1;
  for (const FaxDamage& d : r.damage) {
    if (d.first > d.last || d.last >= rows) fail("forgiving reading: damage outside the page", d.first, d.last);
    if (int64_t{d.first} <= previous_last) fail("forgiving reading: damage out of order", d.first, previous_last);
    previous_last = d.last;
  }
  if (r.clean && (streamed.status != fax_ok || streamed.digest != digest_of(out, negate)))
    fail("forgiving reading: a clean strip the streaming decoder reads otherwise", streamed.status, 0);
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
  const int negate = (flags >> 2) & 1;
  const int reverse = (flags >> 3) & 1;
  const bool end_with_error = (flags & 0x10) != 0;
  const uint32_t t4_options = data[7] & 7u;
  const uint64_t page_bytes = uint64_t{(width + 7) / 8} * rows;
  if (page_bytes > page_budget) return 0;

  std::vector<uint8_t> coded(data + header_size, data + size);
  if (reverse)
    for (uint8_t& b : coded) b = reversed_byte(b);
  const Outcome first = decode(width, rows, compression, t4_options, negate, coded.data(), coded.size(),
                               chunk_sizes[flags >> 5], end_with_error);
  if (first.status == fax_ok && first.received != page_bytes)
    fail("fax_ok without the whole page", static_cast<int64_t>(first.received),
         static_cast<int64_t>(page_bytes));
  if (first.status == fax_ok && (width == 0 || width > fax_max_width || compression == 1))
    fail("fax_ok for a refused page", width, compression);

  // The same bit stream once more, in whole chunks.
  const Outcome second = decode(width, rows, compression, t4_options, negate, coded.data(), coded.size(),
                                32768, end_with_error);
  if (second.status != first.status) fail("another status for the same bits", second.status, first.status);
  if (second.received != first.received || second.digest != first.digest)
    fail("other rows for the same bits", static_cast<int64_t>(second.received),
         static_cast<int64_t>(first.received));

  // The streaming decode that ended with the source's plain end of data is
  // the one the forgiving reading of the same bytes compares with.
  if ((data[7] & 8) != 0 && compression != 1 && !end_with_error && page_bytes > 0)
    check_recovery(coded, width, rows, compression, t4_options, negate, (data[7] & 0x10) == 0, second);
  return 0;
}
