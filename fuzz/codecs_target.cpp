// Fuzz target: the codecs alone on one strip, the coding and the strip's size
// taken from the input's first bytes. The coded bytes are the input's own, or
// (in the fuzz build, where libtiff is linked as the oracle) libtiff's coding
// of a bitmap made from the input, which must decode to that bitmap again.
// Either way:
//   - the rows go into a buffer of exactly their size (the sanitizers watch
//     its ends); an accepted strip decodes to the same rows into a buffer
//     filled with 0 and one filled with 1 bits, so every byte was written;
//   - Deflate given readable bytes after the strip (slack) gives the same
//     status and rows as without them;
//   - a strip read as a page's last strip, of which the page needs only its
//     first rows, decodes into those rows (and the room after them, no
//     further) whenever the whole strip decodes, to the whole strip's first
//     rows; without room Deflate reads it as a strip of just those rows, and
//     the other codings need no room.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pages/codecs/codecs.h"
#include "pages/tiff/adjust_bits.h"

#if FAXSHOW_LIBTIFF_ORACLE
#include "libtiff_memory.h"
#endif

// Input layout:
//   bytes 0-1  width, little-endian
//   bytes 2-3  rows of the strip, little-endian
//   byte 4     bits 0-1: LZW, PackBits, Deflate, JBIG
//              bit 2: JBIG, width and rows from the image entity's own header
//              instead, so that mutations get past the size check; Deflate,
//              compression 32946 instead of 8
//              bits 4-5: k; when not 0, the strip is read again as a page's
//              last strip whose page needs only rows x k / 4 of its rows
//              bit 6: with bit 7, FillOrder 2
//              bit 7: the rest is a bitmap (rows of bits, repeated as needed)
//              that libtiff codes with the coding as one strip; the coded
//              bytes are then its raw strip in the decoders' bit order.
//              Inputs with bit 7 are skipped where libtiff is not linked.
//   the rest   the coded bytes, as the strip source hands them over
namespace {

constexpr size_t header_size = 5;
constexpr uint64_t page_budget = 4u << 20;
#if FAXSHOW_LIBTIFF_ORACLE
// libtiff's coders are slower than the decoders: smaller pages for them.
constexpr uint64_t oracle_budget = 1u << 16;
#endif
constexpr uint32_t jbig = 34661;

[[noreturn]] void fail(const char* what, long long a) {
  std::fprintf(stderr, "codecs target: %s (%lld)\n", what, a);
  std::abort();
}

// A big-endian 32-bit field of the JBIG header.
uint32_t jbig_field(const uint8_t* coded, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | coded[at + i];
  return value;
}

uint32_t compression_of(uint8_t flags) {
  switch (flags & 3) {
    case 0: return 5;
    case 1: return 32773;
    case 2: return (flags & 4) != 0 ? 32946 : 8;
    default: return jbig;
  }
}

// A buffer of exactly `n` bytes (at least 1), every byte `fill`.
std::unique_ptr<uint8_t[]> filled(size_t n, uint8_t fill) {
  std::unique_ptr<uint8_t[]> b(new uint8_t[n == 0 ? 1 : n]);
  std::memset(b.get(), fill, n == 0 ? 1 : n);
  return b;
}

#if FAXSHOW_LIBTIFF_ORACLE
// libtiff's coding of `bits` as the one strip of a page, its raw bytes turned
// into the order the decoders take (codecs.h: the bytes reversed where
// FillOrder is 2, JBIG's where it is 1). Empty when libtiff lacks the coder.
std::vector<uint8_t> libtiff_strip(uint32_t compression, uint32_t width, uint32_t rows, bool lsb_first,
                                   std::vector<uint8_t> bits) {
  if (!TIFFIsCODECConfigured(static_cast<uint16_t>(compression))) return {};
  MemoryTiff f;
  TIFF* t = open_memory_tiff(f, "w");
  if (t == nullptr) fail("libtiff cannot open a file in memory", 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, lsb_first ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
  if (TIFFWriteEncodedStrip(t, 0, bits.data(), tmsize_t(bits.size())) < 0) fail("libtiff cannot code", compression);
  TIFFClose(t);
  std::vector<uint8_t> strip = raw_strip_of(f);
  if (strip.empty()) fail("libtiff cannot read its raw strip back", compression);
  if (lsb_first != (compression == jbig)) {
    for (uint8_t& b : strip) b = reversed_byte(b);
  }
  return strip;
}
#endif

// The checks of the header's comment on `coded`; the rows of an accepted
// strip into `decoded`.
CodecStatus check_strip(uint32_t compression, const uint8_t* coded, size_t coded_size, uint32_t width,
                        uint32_t rows, unsigned part, std::vector<uint8_t>& decoded) {
  const size_t row_bytes = (size_t{width} + 7) / 8;
  const size_t bytes = row_bytes * rows;
  auto zeros = filled(bytes, 0x00);
  auto ones = filled(bytes, 0xFF);
  const CodecStatus first = decode_strip(compression, coded, coded_size, width, rows, zeros.get());
  const CodecStatus second = decode_strip(compression, coded, coded_size, width, rows, ones.get());
  if (first != second) fail("another status for the same bytes", second);
  if (codec_status_text(first) == nullptr) fail("a status without words", first);
  if (first == codec_ok) {
    if (bytes == 0) fail("codec_ok for an empty page", compression);
    if (std::memcmp(zeros.get(), ones.get(), bytes) != 0) fail("rows left unwritten", compression);
    decoded.assign(zeros.get(), zeros.get() + bytes);
  }

  if (compression == 8 || compression == 32946) {
    // The slack: the strip's own bytes again, so that a stream may run on.
    std::unique_ptr<uint8_t[]> with_slack(new uint8_t[coded_size + codec_wanted_slack]);
    if (coded_size > 0) std::memcpy(with_slack.get(), coded, coded_size);
    for (size_t i = 0; i < codec_wanted_slack; ++i)
      with_slack[coded_size + i] = coded_size > 0 ? coded[i % coded_size] : 0;
    auto slack_rows = filled(bytes, 0x55);
    const CodecStatus slack = decode_strip(compression, with_slack.get(), coded_size, width, rows, slack_rows.get(),
                                           codec_wanted_slack);
    if (slack != first) fail("another status with slack", slack);
    if (first == codec_ok && std::memcmp(slack_rows.get(), zeros.get(), bytes) != 0) fail("other rows with slack", 0);
  }

  if (part == 0 || rows < 2) return first;
  const uint32_t asked = std::max<uint32_t>(1, rows * part / 4);
  if (asked >= rows) return first;
  const size_t asked_bytes = row_bytes * asked;
  const StripExtent extent{rows, codec_wanted_room};
  auto roomy = filled(asked_bytes + codec_wanted_room, 0x00);
  const CodecStatus last = decode_strip(compression, coded, coded_size, width, asked, roomy.get(), 0, extent);
  if (first == codec_ok) {
    if (last != codec_ok) fail("the whole strip decodes, its first rows do not", last);
    if (std::memcmp(roomy.get(), zeros.get(), asked_bytes) != 0) fail("other first rows of the last strip", asked);
  }
  // Without room, exactly the rows asked for.
  auto tight = filled(asked_bytes, 0x00);
  const CodecStatus no_room =
      decode_strip(compression, coded, coded_size, width, asked, tight.get(), 0, StripExtent{rows, 0});
  const bool deflate = compression == 8 || compression == 32946;
  if (deflate) {
    auto plain = filled(asked_bytes, 0xFF);
    const CodecStatus just_rows = decode_strip(compression, coded, coded_size, width, asked, plain.get());
    if (no_room != just_rows) fail("Deflate without room unlike a strip of the rows asked", no_room);
    if (no_room == codec_ok && std::memcmp(tight.get(), plain.get(), asked_bytes) != 0)
      fail("Deflate without room: other rows", asked);
  } else {
    if (no_room != last) fail("another status without room", no_room);
    if (last == codec_ok && std::memcmp(tight.get(), roomy.get(), asked_bytes) != 0) fail("other rows without room", asked);
  }
  return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < header_size) return 0;
  uint32_t width = data[0] | uint32_t{data[1]} << 8;
  uint32_t rows = data[2] | uint32_t{data[3]} << 8;
  const uint8_t flags = data[4];
  const uint32_t compression = compression_of(flags);
  const unsigned part = (flags >> 4) & 3;
  const uint8_t* coded = data + header_size;
  const size_t coded_size = size - header_size;
  if (compression == jbig && !FAXSHOW_JBIG) return 0;
  std::vector<uint8_t> decoded;

  if ((flags & 0x80) != 0) {
#if FAXSHOW_LIBTIFF_ORACLE
    quiet_libtiff();
    const uint64_t row_bytes = (uint64_t{width} + 7) / 8;
    if (width == 0 || rows == 0 || row_bytes * rows > oracle_budget) return 0;
    std::vector<uint8_t> bits(static_cast<size_t>(row_bytes * rows), 0);
    for (size_t i = 0; coded_size > 0 && i < bits.size(); ++i) bits[i] = coded[i % coded_size];
    // jbigkit codes no bits past the width: they decode as 0.
    if (compression == jbig && width % 8 != 0) {
      const auto tail = static_cast<uint8_t>(0xFF00u >> (width % 8));
      for (size_t at = static_cast<size_t>(row_bytes) - 1; at < bits.size(); at += static_cast<size_t>(row_bytes))
        bits[at] &= tail;
    }
    const std::vector<uint8_t> strip = libtiff_strip(compression, width, rows, (flags & 0x40) != 0, bits);
    if (strip.empty()) return 0;
    const CodecStatus status = check_strip(compression, strip.data(), strip.size(), width, rows, part, decoded);
    if (status != codec_ok) fail("libtiff's coding is refused", status);
    if (decoded != bits) fail("libtiff's coding decodes to other rows", compression);
#endif
    return 0;
  }

  if (compression == jbig && (flags & 4) != 0 && coded_size >= 20) {
    width = jbig_field(coded, 4);
    rows = jbig_field(coded, 8);
  }
  if ((uint64_t{width} + 7) / 8 * rows > page_budget) return 0;
  check_strip(compression, coded, coded_size, width, rows, part, decoded);
  return 0;
}
