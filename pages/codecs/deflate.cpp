// Deflate (compressions 8 and 32946): one zlib stream (RFC 1950) per strip or
// tile, inflated by libdeflate in one call straight into the rows. The rows'
// size is known, so a stream that would inflate beyond them stops at their
// end and fails; nothing is allocated for it.
#include <libdeflate.h>


#include "pages/codecs/codecs.h"

namespace {

// One decompressor for each thread that decodes (it holds no data between
// calls; its tables are rebuilt for every stream). Made on first use, freed
// as the thread ends.
struct Decompressor {
  libdeflate_decompressor* state = nullptr;
  Decompressor() = default;
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  ~Decompressor() { libdeflate_free_decompressor(state); }
};
thread_local Decompressor decompressor;

}  // namespace

CodecStatus decode_deflate_slack(const uint8_t* coded, size_t coded_size, uint32_t width,
                                 uint32_t row_count, uint8_t* rows, size_t slack, const StripExtent& extent) {
  size_t size = 0;
  if (!codec_decoded_size(width, row_count, size)) return codec_bad_size;
  // Rows the page does not need may follow: the stream is inflated into the
  // room after the rows too, so that whatever crosses their end (a match, or
  // a stored block of up to 65,535 bytes) is written, and what lies beyond
  // the rows is ignored.
  const bool rows_follow = extent.coded_rows > row_count && extent.room >= codec_wanted_room;
  const size_t avail = rows_follow ? size + codec_wanted_room : size;
  if (decompressor.state == nullptr) {
    decompressor.state = libdeflate_alloc_decompressor();
    if (decompressor.state == nullptr) return codec_no_memory;
  }
  size_t inflated = 0;
  // libdeflate leaves its fast loop for a byte-wise one once fewer input
  // bytes than its margin lie ahead: a small stream (a mostly white tile
  // codes in a few dozen bytes) would be inflated byte by byte. With slack
  // it is handed the bytes after the stream too; when the stream, its
  // Adler-32 check included, still ends within the strip's own bytes, no
  // bit after them took part, and the result is the one the strip's bytes
  // alone give. Anything else (a failure, a stream that runs on into the
  // slack) is decided again on the strip's bytes alone.
  if (slack >= codec_wanted_slack) {
    size_t used = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(decompressor.state, coded, coded_size + slack, rows,
                                                                   avail, &used, &inflated);
    if (result == LIBDEFLATE_SUCCESS && used <= coded_size)
      return inflated == size || (rows_follow && inflated > size) ? codec_ok : codec_short_data;
  }
  // Bytes after the stream's Adler-32 check are ignored, as libtiff does.
  const libdeflate_result result =
      libdeflate_zlib_decompress_ex(decompressor.state, coded, coded_size, rows, avail, nullptr, &inflated);
  switch (result) {
    case LIBDEFLATE_SUCCESS:
      return inflated == size || (rows_follow && inflated > size) ? codec_ok : codec_short_data;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return rows_follow ? codec_ok : codec_excess_data;
    case LIBDEFLATE_BAD_DATA:
    case LIBDEFLATE_SHORT_OUTPUT:
      break;
  }
  return codec_deflate_error;
}

CodecStatus decode_deflate(const uint8_t* coded, size_t coded_size, uint32_t width,
                           uint32_t row_count, uint8_t* rows, const StripExtent& extent) {
  return decode_deflate_slack(coded, coded_size, width, row_count, rows, 0, extent);
}
