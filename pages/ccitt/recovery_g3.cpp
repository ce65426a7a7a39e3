// The forgiving reading of Group 3 strips, one- and two-dimensional: rows
// between EOLs; after a fault, the next EOL.
#include <algorithm>
#include <cstring>

#include "pages/ccitt/recovery_strip.h"

namespace {

// Bits a spoilt EOL may take between two rows: its own 12, fill bits up to a
// byte boundary, and the tag bit.
constexpr uint64_t most_spoilt_eol_bits = 24;

// The position of the 1 bit that ends the 0 bits from `p` on.
uint64_t end_of_zeros(const StripBits& b, uint64_t p) {
  bool one;
  return p + zeros_from(b, p, one);
}

RowCoding coding_of(bool two_dimensional, uint32_t tag) {
  return two_dimensional && tag == 0 ? RowCoding::group3_two_dimensional : RowCoding::one_dimensional;
}

// Whether the stretch of a failed Group 3 row, from `start` (its first bit
// after the EOL and tag) to the EOL at `next`, holds two rows joined by a
// spoilt EOL: a row to the width, then, within a spoilt EOL's length after
// it, another row to the width that ends right at that EOL. Damage that
// spoils an EOL leaves one fault where the strip has two rows; counted as
// one, every later row would be in doubt. The first row is left in s.line,
// the second in s.spare.
bool holds_two_rows(Strip& s, uint64_t start, uint32_t tag, uint64_t next, bool two_dimensional) {
  uint64_t t = start;
  clear_line(s);
  const Row first = decode_row_at(s.bits, t, coding_of(two_dimensional, tag), s.line.data(), s.reference);
  if (first != Row::ok || t >= next) return false;
  const uint64_t after_first = t;
  const uint64_t eol_end = end_of_zeros(s.bits, next);
  if (two_dimensional) reference_from(s.spare_reference, s.line.data());
  for (uint64_t p = after_first + 1; p < next && p <= after_first + most_spoilt_eol_bits; ++p) {
    if (out_of_work(s)) return false;
    uint64_t u = p;
    uint32_t second_tag = 1;
    if (two_dimensional) second_tag = bit_at(s.bits, u++);
    std::memset(s.spare.data(), 0, s.spare.size());
    const Row second =
        decode_row_at(s.bits, u, coding_of(two_dimensional, second_tag), s.spare.data(), s.spare_reference);
    s.work += std::min(u, s.bits.end) - p + s.spare.size() / 8;
    if (second != Row::ok || u > next + 11) continue;
    bool one;
    if (zeros_from(s.bits, u, one) >= 11 && one && end_of_zeros(s.bits, u) == eol_end) return true;
  }
  return false;
}

}  // namespace

void decode_g3(Strip& s, bool two_dimensional) {
  const StripBits& b = s.bits;
  uint64_t& pos = s.pos;
  bool dependent = false;  // in a fault region, until a one-dimensional row
  uint32_t since_1d = 0;   // sound two-dimensional rows kept since the last one-dimensional one
  // A row that fails may be failing on damage that the row before it decoded
  // to the width, wrongly, and a two-dimensional row on a reference row so
  // decoded: the row before it, and in two-dimensional data the rows back to
  // and with the last one-dimensional row, are not vouched for.
  auto doubt_before_fault = [&] {
    if (!s.segments.empty() && !s.segments.back().fault) {
      RowSegment& g = s.segments.back();
      g.suspect_tail = std::min(two_dimensional ? since_1d + 1 : 1, g.count);
      g.reach_back = g.suspect_tail;
    }
    since_1d = 0;
  };
  for (;;) {
    if (store_full(s)) return;
    if (!has_fault(s) && s.stored == s.rows) {
      uint64_t t = pos;
      s.trailing_ok = only_zeros_from(b, t) || (take_eol(b, t) && (!two_dimensional || (++t, true)) && take_eol(b, t));
      s.end_anchored = true;
      return;
    }
    const bool eol = take_eol(b, pos);
    uint32_t tag = 1;
    if (eol) {
      if (two_dimensional) {
        if (pos >= b.end) return;
        tag = bit_at(b, pos++);
      }
      if (eol_at(b, pos)) {  // the end code
        // More data after it (past the EOLs of the end code) is damage.
        uint64_t t = pos;
        while (take_eol(b, t)) {
          if (two_dimensional) ++t;
        }
        if (!s.tolerant || s.stored >= s.rows || only_zeros_from(b, t)) {
          s.end_anchored = true;
          return;
        }
        doubt_before_fault();
        clear_line(s);
        // Two EOLs amid the rows: one of them may be damage, giving the row
        // kept for the stretch between them.
        keep_row(s, true);
        s.segments.back().may_split = true;
        dependent = two_dimensional;
        pos = find_eol(b, pos);
        if (pos >= b.end) return;
        continue;
      }
    }
    if (only_zeros_from(b, pos)) {
      // Data that run out before the rows may have been cut anywhere.
      s.end_anchored = s.stored >= s.rows;
      return;
    }
    clear_line(s);
    const uint64_t row_start = pos;
    // Two-dimensional rows each follow an EOL, whose tag bit says how the row
    // is coded; bits where a row begins without one are a fault, as the
    // streaming decoder takes them (one-dimensional rows may go without).
    Row row = two_dimensional && !eol ? Row::bad
                                      : decode_row_at(b, pos, coding_of(two_dimensional, tag), s.line.data(), s.reference);
    if (row == Row::end_code) row = Row::bad;
    // A row that began at an EOL ends at one (or where the data end).
    if (row == Row::ok && eol && !eol_at(b, pos) && !only_zeros_from(b, pos)) row = Row::bad;
    if (row == Row::ok) {
      if (tag == 1) dependent = false;
      keep_row(s, dependent);
      if (two_dimensional) reference_from(s.reference, s.line.data());
      since_1d = tag == 1 || dependent ? 0 : since_1d + 1;
      continue;
    }
    doubt_before_fault();
    if (row == Row::past_end || !s.tolerant) {
      keep_row(s, true);
      return;
    }
    // The bits looked through for the next EOL count as work: in a page of
    // many strips that overlap, each may hold most of the file and no EOL.
    if (out_of_work(s)) {
      keep_row(s, true);
      return;
    }
    // Valid codes hold no EOL: the next one from the row's start is where
    // the next row begins, whatever the fault read of it.
    const uint64_t next = find_eol(b, row_start);
    s.work += next - std::min(next, row_start);
    const bool tried = eol && next < b.end;
    if (tried && holds_two_rows(s, row_start, tag, next, two_dimensional)) {
      // Both damaged, each as it decoded.
      keep_row(s, true);
      std::memcpy(s.line.data(), s.spare.data(), s.bytes_per_row);
    } else if (tried) {
      // s.line may hold a trial's row: the failed row again, as far as it went.
      uint64_t t = row_start;
      clear_line(s);
      decode_row_at(b, t, coding_of(two_dimensional, tag), s.line.data(), s.reference);
    }
    keep_row(s, true);
    // A fault region may hold an EOL that its damage made amid a row, a row
    // given: the EOL before the failed row (the row kept before it the first
    // part of the row, decoded to the width all the same) or after it (the
    // row after it the rest, decoded likewise, or the failed row bytes put
    // in whole with an EOL among them), whatever the row failed on; its
    // later two-dimensional rows, coded against its damaged ones, fail on
    // their own.
    if (!dependent || tag == 1) s.segments.back().may_split = true;
    if (two_dimensional) reference_from(s.reference, s.line.data());
    dependent = two_dimensional;
    if (next >= b.end) return;
    pos = next;
  }
}
