// Fuzz target: the Group 4 encoder's round trip on a bitmap made from the
// input, of any width up to the decoder's largest. The strip coded whole must
// equal the strip coded a few rows at a time, must decode to the bitmap again
// (bits past the width ignored) with nothing after its end but EOFB, and, in
// the fuzz build, where libtiff is linked as the oracle, must be byte for byte
// libtiff's Group 4 coding of the same rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pages/ccitt/fax_decoder.h"
#include "pages/ccitt/fax_encoder.h"

#if FAXSHOW_LIBTIFF_ORACLE
#include "libtiff_memory.h"
#endif

// Input layout:
//   bytes 0-2  width - 1, little-endian: its low 19 bits shifted right by
//              the 3 bits above them, so that narrow pages come up as often as
//              wide ones, up to the decoder's largest (fax_max_width)
//   bytes 3-4  rows, little-endian (cut to the pixel budget, but not below 1)
//   byte 5     bits 0-1 how the rest makes the rows: 0 raw rows of bits, read
//              cyclically over the page; 1 runs of alternating colour, white
//              first, flowing from row to row, each byte a run of that many
//              pixels times 2^(bits 2-4); 2 runs as for 1 for the first row,
//              each later row the one above shifted by a few pixels; 3 raw
//              rows of bits, each later row the one above with some pixels
//              flipped. Bit 5: 0 bits black (the loader's sense) instead of
//              1 bits. Bit 6: the bits past the width set rather than clear.
//   byte 6     the rows coded per call when coded a few at a time (1 to 8,
//              alternating with 1); for mode 2 also the shift per row
//   the rest   bits or runs
namespace {

constexpr size_t header_size = 7;

// Pixels per page at most (but always a row), so that a run, libtiff's
// included, stays fast.
constexpr uint64_t pixel_budget = 1u << 17;

[[noreturn]] void fail(const char* what, long long a, long long b) {
  std::fprintf(stderr, "encoder target: %s (%lld, %lld)\n", what, a, b);
  std::abort();
}

struct Bitmap {
  uint32_t width = 0;
  uint32_t rows = 0;
  uint32_t bytes_per_row = 0;
  std::vector<uint8_t> bits;  // 1 bits black unless the ink says otherwise

  bool pixel(uint32_t y, uint32_t x) const { return (bits[size_t{y} * bytes_per_row + x / 8] >> (7 - x % 8)) & 1; }
  void set(uint32_t y, uint32_t x, bool on) {
    uint8_t& b = bits[size_t{y} * bytes_per_row + x / 8];
    const auto mask = static_cast<uint8_t>(0x80u >> (x % 8));
    b = static_cast<uint8_t>(on ? b | mask : b & ~mask);
  }
};

Bitmap make_bitmap(const uint8_t* data, size_t size) {
  Bitmap b;
  const uint32_t v = data[0] | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16;
  b.width = 1 + ((v & (fax_max_width - 1)) >> ((v >> 19) & 7));
  b.bytes_per_row = (b.width + 7) / 8;
  b.rows = std::min<uint32_t>(data[3] | uint32_t{data[4]} << 8,
                              std::max<uint32_t>(1, static_cast<uint32_t>(pixel_budget / b.width)));
  const uint8_t mode = data[5] & 3;
  const uint32_t scale = (data[5] >> 2) & 7;
  const uint8_t* rest = data + header_size;
  const size_t rest_size = size - header_size;
  b.bits.assign(size_t{b.bytes_per_row} * b.rows, 0);
  if (b.rows == 0 || rest_size == 0) return b;

  if (mode == 0 || mode == 3) {
    for (size_t i = 0; i < b.bits.size(); ++i) b.bits[i] = rest[i % rest_size];
    if (mode == 3) {
      // Each row the one above with a pixel flipped per byte of the row's own bits.
      for (uint32_t y = 1; y < b.rows; ++y) {
        uint8_t* row = b.bits.data() + size_t{y} * b.bytes_per_row;
        const uint8_t* above = row - b.bytes_per_row;
        const uint32_t flips = row[0] % 8;
        uint32_t x = row[b.bytes_per_row - 1];
        std::memcpy(row, above, b.bytes_per_row);
        for (uint32_t k = 0; k < flips; ++k) {
          x = (x * 2654435761u + k + y) % b.width;
          b.set(y, x, !b.pixel(y, x));
        }
      }
    }
    return b;
  }

  // Runs, white first, across the rows (mode 1) or the first row only (mode 2).
  const uint64_t pixels = mode == 1 ? uint64_t{b.width} * b.rows : b.width;
  uint64_t at = 0;
  bool black = false;
  for (size_t i = 0; i < rest_size && at < pixels; ++i, black = !black) {
    const uint64_t end = std::min<uint64_t>(pixels, at + (uint64_t{rest[i]} << scale));
    if (black)
      for (uint64_t p = at; p < end; ++p) b.set(static_cast<uint32_t>(p / b.width), static_cast<uint32_t>(p % b.width), true);
    at = end;
  }
  if (mode == 2) {
    const int shift = static_cast<int>(data[6] >> 5) - 4;  // -4 to 3 pixels per row
    for (uint32_t y = 1; y < b.rows; ++y)
      for (uint32_t x = 0; x < b.width; ++x) {
        const int64_t from = int64_t{x} - shift;
        if (from >= 0 && from < int64_t{b.width}) b.set(y, x, b.pixel(y - 1, static_cast<uint32_t>(from)));
      }
  }
  return b;
}

// The decoder's source and sink over the coded strip and the decoded rows.
const std::vector<uint8_t>* coded_input = nullptr;
size_t coded_position = 0;
std::vector<uint8_t> decoded;

int fetch(uint8_t* buffer, uint32_t& size) {
  const std::vector<uint8_t>& in = *coded_input;
  if (coded_position >= in.size()) return 1;
  const size_t n = std::min<size_t>(size, in.size() - coded_position);
  std::memcpy(buffer, in.data() + coded_position, n);
  coded_position += n;
  size = static_cast<uint32_t>(n);
  return 0;
}

int store(const uint8_t* bytes, uint32_t length) {
  decoded.insert(decoded.end(), bytes, bytes + length);
  return 0;
}

#if FAXSHOW_LIBTIFF_ORACLE
// libtiff's Group 4 coding of `rows` (1 bits black), as one strip of a
// WhiteIsZero page written to a file in memory and read back raw.
std::vector<uint8_t> libtiff_strip(const Bitmap& b, std::vector<uint8_t> rows) {
  MemoryTiff f;
  TIFF* t = open_memory_tiff(f, "w");
  if (t == nullptr) fail("libtiff cannot open a file in memory", 0, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, b.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, b.rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, b.rows);
  if (TIFFWriteEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size())) < 0) fail("libtiff cannot write", b.width, b.rows);
  TIFFClose(t);
  std::vector<uint8_t> strip = raw_strip_of(f);
  if (strip.empty()) fail("libtiff cannot read its raw strip back", b.width, b.rows);
  return strip;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < header_size) return 0;
#if FAXSHOW_LIBTIFF_ORACLE
  quiet_libtiff();
#endif
  Bitmap b = make_bitmap(data, size);
  if (b.rows == 0) return 0;
  const FaxInk ink = (data[5] & 0x20) != 0 ? FaxInk::zeros_black : FaxInk::ones_black;
  // The bits past the width, which the encoder must ignore, all clear or all set.
  const uint32_t tail = b.width % 8;
  const auto tail_mask = static_cast<uint8_t>(tail == 0 ? 0 : 0xFFu >> tail);
  for (uint32_t y = 0; y < b.rows && tail != 0; ++y) {
    uint8_t& last = b.bits[size_t{y} * b.bytes_per_row + b.bytes_per_row - 1];
    last = static_cast<uint8_t>((data[5] & 0x40) != 0 ? last | tail_mask : last & ~tail_mask);
  }

  const std::vector<uint8_t> whole = encode_g4_strip(b.bits.data(), b.width, b.rows, ink);
  if (whole.empty()) fail("no coding for a width the encoder takes", b.width, b.rows);

  // The same strip a few rows per call, the bytes taken away between calls.
  FaxEncoder encoder;
  if (!start_g4_encoding(encoder, b.width, ink)) fail("the encoder refuses a width", b.width, 0);
  std::vector<uint8_t> pieces, piece;
  const uint32_t per_call = 1 + data[6] % 8;
  for (uint32_t y = 0, call = 0; y < b.rows; ++call) {
    const uint32_t count = std::min(call % 2 == 0 ? per_call : 1u, b.rows - y);
    encode_g4_rows(encoder, b.bits.data() + size_t{y} * b.bytes_per_row, count, piece);
    pieces.insert(pieces.end(), piece.begin(), piece.end());
    piece.clear();
    y += count;
  }
  finish_g4_encoding(encoder, pieces);
  if (pieces != whole) fail("coded a few rows at a time, the strip differs", static_cast<long long>(pieces.size()), static_cast<long long>(whole.size()));

  // The rows as coded: 1 bits black, the bits past the width clear.
  std::vector<uint8_t> expected = b.bits;
  for (uint32_t y = 0; y < b.rows; ++y) {
    uint8_t* row = expected.data() + size_t{y} * b.bytes_per_row;
    if (ink == FaxInk::zeros_black)
      for (uint32_t i = 0; i < b.bytes_per_row; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    if (tail != 0) row[b.bytes_per_row - 1] = static_cast<uint8_t>(row[b.bytes_per_row - 1] & ~tail_mask);
  }

  coded_input = &whole;
  coded_position = 0;
  decoded.clear();
  FaxPageReport report;
  const int32_t status = decode_page_reporting(b.width, b.rows, 4, 0, 0, fetch, store, &report);
  if (status != fax_ok) fail("the coding does not decode", status, b.width);
  if (decoded != expected) {
    size_t i = 0;
    while (i < decoded.size() && i < expected.size() && decoded[i] == expected[i]) ++i;
    fail("the coding decodes to other rows; first row that differs", static_cast<long long>(i / b.bytes_per_row), b.width);
  }
  if (report.unended_strips != 0 || report.rows_after_end_code != 0 || report.zero_run_strips != 0)
    fail("the coding is not ended by EOFB alone, or codes a run of length zero", report.unended_strips,
         report.zero_run_strips);

#if FAXSHOW_LIBTIFF_ORACLE
  // Trailing bits set past the width go to libtiff as they are, too.
  std::vector<uint8_t> ones_black = b.bits;
  if (ink == FaxInk::zeros_black)
    for (uint8_t& byte : ones_black) byte = static_cast<uint8_t>(~byte);
  const std::vector<uint8_t> oracle = libtiff_strip(b, std::move(ones_black));
  if (oracle != whole) {
    size_t i = 0;
    while (i < oracle.size() && i < whole.size() && oracle[i] == whole[i]) ++i;
    fail("the coding differs from libtiff's at byte", static_cast<long long>(i), b.width);
  }
#endif
  return 0;
}
