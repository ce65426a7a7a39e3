// The forgiving reading of modified Huffman strips: rows on byte boundaries,
// no EOLs; after a fault, the next byte boundary from which several rows
// decode.
#include <algorithm>

#include "pages/ccitt/recovery_strip.h"

namespace {

// Rows decoded in modified Huffman from a byte boundary before it is taken as
// the start of a row.
constexpr uint32_t mh_rows_to_accept = 4;

uint64_t next_byte(uint64_t pos) { return (pos + 7) & ~uint64_t{7}; }

// Whether rows decode to the width from byte boundary `at`: `mh_rows_to_accept`
// of them, or fewer up to a clean end of the data.
// `first_bits` becomes the bits the first of them took.
bool mh_rows_from(Strip& s, uint64_t at, uint64_t& first_bits) {
  uint64_t t = at;
  first_bits = 0;
  for (uint32_t n = 0; n < mh_rows_to_accept; ++n) {
    if (n > 0 && only_zeros_from(s.bits, t)) return true;
    clear_line(s);
    const uint64_t row_start = t;
    const Row row = decode_row_at(s.bits, t, RowCoding::one_dimensional, s.line.data(), s.reference);
    s.work += std::min(t, s.bits.end) - at;
    if (row != Row::ok) return false;
    t = next_byte(t);
    if (n == 0) first_bits = t - row_start;
  }
  return true;
}

}  // namespace

void decode_mh(Strip& s) {
  const StripBits& b = s.bits;
  uint64_t& pos = s.pos;
  bool resynchronised = false;  // the next row starts at a position found by search
  uint64_t before = 0;  // the bits of the last row decoded
  for (;;) {
    if (store_full(s)) return;
    pos = next_byte(pos);
    if (!has_fault(s) && s.stored == s.rows) {
      s.trailing_ok = only_zeros_from(b, pos);
      s.end_anchored = true;
      return;
    }
    if (only_zeros_from(b, pos)) {
      s.end_anchored = s.segments.empty() || !s.segments.back().fault;
      return;
    }
    const uint64_t start = pos;
    clear_line(s);
    const Row row = decode_row_at(b, pos, RowCoding::one_dimensional, s.line.data(), s.reference);
    if (row == Row::ok) {
      keep_row(s, false);
      // A position inside a row can decode to the width up to the row's end,
      // and rows on from there for a few more. (Set on the segment's first
      // row: the rows past its end, if it has fewer, are no one's.)
      if (resynchronised) s.segments.back().suspect_head = mh_rows_before_fault;
      resynchronised = false;
      before = next_byte(pos) - start;
      continue;
    }
    keep_row(s, true, false);
    if (row == Row::past_end || !s.tolerant) return;
    uint64_t at = (start & ~uint64_t{7}) + 8, after = 0;
    while (at < b.end && !out_of_work(s) && !mh_rows_from(s, at, after)) at += 8;
    if (at >= b.end || out_of_work(s)) return;
    // The fault taken as the one row it usually is (rows differ too much in
    // length for their bytes to count them); the strip's end bears the count
    // out or puts every row from the fault on in doubt. Where the bytes
    // skipped could hold two rows as long as the shorter of the rows either
    // side, it may be several (a burst across rows), and the strip's end
    // cannot bear out its count beside other faults'.
    const uint64_t shorter = before != 0 ? std::min(before, after) : after;
    s.segments.back().one_row = at - start < 2 * shorter;
    pos = at;
    resynchronised = true;
  }
}
