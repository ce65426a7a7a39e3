// Fuzz target: the codecs alone on one strip of coded bytes, the coding and
// the strip's size taken from the input's first bytes. The rows go into a
// buffer of exactly their size (the sanitizers watch its ends); an accepted
// strip must decode to the same rows into a buffer filled with 0 and one
// filled with 1 bits, so every byte of it was written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pages/codecs/codecs.h"

// Input layout:
//   bytes 0-1  width, little-endian
//   bytes 2-3  rows, little-endian
//   byte 4     bits 0-1: LZW, PackBits, Deflate, JBIG; bit 2 (JBIG): width and
//              rows from the image entity's own header instead, so that
//              mutations get past the size check
//   the rest   the coded bytes, as the strip source hands them over
namespace {

constexpr size_t header_size = 5;
constexpr uint64_t page_budget = 4u << 20;
constexpr uint32_t compressions[4] = {5, 32773, 8, 34661};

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < header_size) return 0;
  uint32_t width = data[0] | uint32_t{data[1]} << 8;
  uint32_t rows = data[2] | uint32_t{data[3]} << 8;
  const uint32_t compression = compressions[data[4] & 3];
  const uint8_t* coded = data + header_size;
  const size_t coded_size = size - header_size;
  if (compression == 34661 && (data[4] & 4) != 0 && coded_size >= 20) {
    width = jbig_field(coded, 4);
    rows = jbig_field(coded, 8);
  }
  const uint64_t page_bytes = (uint64_t{width} + 7) / 8 * rows;
  if (page_bytes > page_budget) return 0;
  if (compression == 34661 && !FAXSHOW_JBIG) return 0;

  const size_t bytes = page_bytes == 0 ? 1 : static_cast<size_t>(page_bytes);
  std::unique_ptr<uint8_t[]> zeros(new uint8_t[bytes]);
  std::unique_ptr<uint8_t[]> ones(new uint8_t[bytes]);
  std::memset(zeros.get(), 0x00, bytes);
  std::memset(ones.get(), 0xFF, bytes);
  const CodecStatus first = decode_strip(compression, coded, coded_size, width, rows, zeros.get());
  const CodecStatus second = decode_strip(compression, coded, coded_size, width, rows, ones.get());
  if (first != second) fail("another status for the same bytes", second);
  if (codec_status_text(first) == nullptr) fail("a status without words", first);
  if (first == codec_ok) {
    if (page_bytes == 0) fail("codec_ok for an empty page", compression);
    if (std::memcmp(zeros.get(), ones.get(), bytes) != 0) fail("rows left unwritten", compression);
  }
  return 0;
}
