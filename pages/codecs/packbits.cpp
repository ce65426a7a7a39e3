// PackBits (compression 32773, TIFF 6.0 section 9): a header byte n, then
// n + 1 literal bytes (n 0 to 127), one byte repeated 257 - n times (n 129 to
// 255), or nothing (n 128).
#include <cstring>

#include "pages/codecs/codecs.h"

namespace {

// Longest run one header gives; the fast loop runs while a whole run of it
// fits in the rows that are left, so it checks no run against their end.
constexpr size_t longest_run = 128;

}  // namespace

CodecStatus decode_packbits(const uint8_t* coded, size_t coded_size, uint32_t width,
                            uint32_t row_count, uint8_t* rows, const StripExtent& extent) {
  const bool rows_follow = extent.coded_rows > row_count;
  size_t size = 0;
  if (!codec_decoded_size(width, row_count, size)) return codec_bad_size;
  const uint8_t* in = coded;
  const uint8_t* const in_end = coded + coded_size;
  uint8_t* out = rows;
  uint8_t* const out_end = rows + size;

  // Fixed-size copies and fills of a whole 32 or 128 bytes cost less than
  // exact ones; the bytes written past the run are overwritten by the runs
  // that follow. Only a literal run is checked against the coded bytes' end,
  // and copied exactly near it: a small stream (a tile's) is near its end
  // for a good part of its runs. A header and its byte are always there.
  while (static_cast<size_t>(out_end - out) >= longest_run && in_end - in >= 2) {
    const unsigned n = *in++;
    const auto in_left = static_cast<size_t>(in_end - in);
    if (n < 128) {
      const size_t count = n + 1;
      if (count <= 32 && in_left >= 32) {
        std::memcpy(out, in, 32);
      } else if (in_left >= longest_run) {
        std::memcpy(out, in, longest_run);
      } else if (in_left >= count) {
        std::memcpy(out, in, count);
      } else {
        return codec_truncated;
      }
      in += count;
      out += count;
    } else if (n > 128) {
      // Short runs are the rule in narrow rows (a tile's row of 32 bytes
      // is one run): a whole 128 bytes for each would write four times
      // what the rows hold.
      const size_t count = 257 - n;
      if (count <= 32) {
        std::memset(out, *in++, 32);
      } else {
        std::memset(out, *in++, longest_run);
      }
      out += count;
    }
  }

  // The rest, every run checked against both ends. A run that crosses the
  // rows' end is cut there when rows the page does not need follow.
  while (out < out_end) {
    if (in == in_end) return codec_short_data;
    const unsigned n = *in++;
    const auto out_left = static_cast<size_t>(out_end - out);
    if (n < 128) {
      size_t count = n + 1;
      if (rows_follow && count > out_left) count = out_left;
      if (static_cast<size_t>(in_end - in) < count) return codec_truncated;
      if (out_left < count) return codec_run_past_end;
      std::memcpy(out, in, count);
      in += count;
      out += count;
    } else if (n > 128) {
      size_t count = 257 - n;
      if (rows_follow && count > out_left) count = out_left;
      if (in == in_end) return codec_truncated;
      if (out_left < count) return codec_run_past_end;
      std::memset(out, *in++, count);
      out += count;
    }
  }

  // The rows are full: what follows may only be headers that do nothing, or
  // the rows the page does not need.
  if (rows_follow) return codec_ok;
  for (; in < in_end; ++in) {
    if (*in != 128) return codec_excess_data;
  }
  return codec_ok;
}
