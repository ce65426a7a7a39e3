// The codecs room's common pieces: words for the statuses and the choice of
// decoder by compression.
#include "pages/codecs/codecs.h"

// The switch has no default, so a compiler that warns about unhandled enumerators points out a
// status added without words. The strings are literals: they outlive the call and are not to be
// freed.
const char* codec_status_text(CodecStatus status) {
  switch (status) {
    case codec_ok: return "no error";
    case codec_short_data: return "the data end before the rows are filled";
    case codec_excess_data: return "the data expand beyond the rows";
    case codec_truncated: return "the data end inside a code or run";
    case codec_bad_lzw_code: return "LZW code beyond the table";
    case codec_run_past_end: return "PackBits run past the end of the rows";
    case codec_deflate_error: return "Deflate data are damaged";
    case codec_jbig_error: return "JBIG data are damaged";
    case codec_jbig_bad_header: return "JBIG image is not one bi-level image";
    case codec_jbig_wrong_size: return "JBIG image size differs from the page's";
    case codec_no_memory: return "out of memory";
    case codec_bad_size: return "image size out of range";
    case codec_not_built: return "JBIG support is not built in";
    case codec_unknown_compression: return "compression not decoded here";
  }
  // Reached only by a value that is none of the enumerators, such as an integer cast to
  // CodecStatus.
  return "unknown status";
}

namespace {

constexpr uint32_t compression_lzw = 5;
constexpr uint32_t compression_deflate = 8;
constexpr uint32_t compression_old_deflate = 32946;
constexpr uint32_t compression_packbits = 32773;
constexpr uint32_t compression_jbig = 34661;

}  // namespace

// Keep these cases in step with decode_strip's switch, which repeats the list.
bool codec_handles(uint32_t compression) {
  switch (compression) {
    case compression_lzw:
    case compression_deflate:
    case compression_old_deflate:
    case compression_packbits:
      return true;
    case compression_jbig:
      // Without jbigkit this is false, yet decode_strip still passes 34661 on, and its answer is
      // then codec_not_built, not codec_unknown_compression.
      return FAXSHOW_JBIG != 0;
    default:
      return false;
  }
}

CodecStatus decode_strip(uint32_t compression, const uint8_t* coded, size_t coded_size,
                         uint32_t width, uint32_t row_count, uint8_t* rows, size_t slack,
                         const StripExtent& extent) {
  switch (compression) {
    case compression_lzw:
      return decode_lzw(coded, coded_size, width, row_count, rows, extent);
    case compression_deflate:
    case compression_old_deflate:
      return decode_deflate_slack(coded, coded_size, width, row_count, rows, slack, extent);
    case compression_packbits:
      return decode_packbits(coded, coded_size, width, row_count, rows, extent);
    case compression_jbig:
      return decode_jbig(coded, coded_size, width, row_count, rows, extent);
    default:
      return codec_unknown_compression;
  }
}

// On false, `size` keeps its old value.
bool codec_decoded_size(uint32_t width, uint32_t row_count, size_t& size) {
  if (width == 0 || row_count == 0) return false;
  // Widened before the addition: in 32 bits a width of 0xFFFFFFFF plus 7 would wrap to 6 and give
  // 0 bytes a row. In 64 bits the product stays below 2^61. A width of 1729 takes 217 bytes a row,
  // so 100 rows take 21700.
  const uint64_t bytes = (uint64_t{width} + 7) / 8 * row_count;
  if (bytes > codec_max_decoded_bytes) return false;
  // At most 2^30 here, so the cast loses nothing even where size_t has 32 bits.
  size = static_cast<size_t>(bytes);
  return true;
}
