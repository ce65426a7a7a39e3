// Deflate (compressions 8 and 32946): one zlib stream (RFC 1950) per strip or
// tile, inflated by libdeflate in one call straight into the rows. The rows'
// size is known, so a stream that would inflate beyond them stops at their
// end and fails; nothing is allocated for it.
#include <libdeflate.h>

#include <cstdlib>

#include "viewer/codecs/codecs.h"

namespace {

// One decompressor for the whole run (it holds no data between calls; its
// tables are rebuilt for every stream). Made on first use.
libdeflate_decompressor* decompressor = nullptr;

void free_decompressor() {
  libdeflate_free_decompressor(decompressor);
  decompressor = nullptr;
}

}  // namespace

CodecStatus decode_deflate(const uint8_t* coded, size_t coded_size, uint32_t width,
                           uint32_t row_count, uint8_t* rows) {
  size_t size = 0;
  if (!codec_decoded_size(width, row_count, size)) return codec_bad_size;
  if (decompressor == nullptr) {
    decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) return codec_no_memory;
    std::atexit(free_decompressor);
  }
  size_t inflated = 0;
  // Bytes after the stream's Adler-32 check are ignored, as libtiff does.
  const libdeflate_result result =
      libdeflate_zlib_decompress_ex(decompressor, coded, coded_size, rows, size, nullptr, &inflated);
  switch (result) {
    case LIBDEFLATE_SUCCESS:
      return inflated == size ? codec_ok : codec_short_data;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return codec_excess_data;
    case LIBDEFLATE_BAD_DATA:
    case LIBDEFLATE_SHORT_OUTPUT:
      break;
  }
  return codec_deflate_error;
}
