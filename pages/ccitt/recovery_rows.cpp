// The forgiving reading's rows: the decoder's bit input started anywhere in a
// strip in memory, its row decoder driven one row at a time, and the store of
// the rows decoded.
#include <algorithm>
#include <bit>
#include <cstring>

#include "pages/ccitt/fax_decoder.h"
#include "pages/ccitt/fax_state.h"
#include "pages/ccitt/recovery_strip.h"
#include "pages/ccitt/row_decoder.h"
#include "pages/ccitt/row_words.h"

// Turns the strip's bytes into rows that can be tried from any bit. A position becomes a reader,
// the row decoder runs on it, and the reader's state is turned back into a position, so callers
// hold plain bit offsets and can retry from an earlier one. The EOL searches use the same reader.
// For a row to be kept, the line is cleared, decoded into and then copied to the store;
// two-dimensional rows also need a reference made beforehand and renewed after each row.
BitReader reader_at(const StripBits& b, uint64_t pos) {
  const uint8_t* const end = b.data + b.size;
  if (pos >= b.end) return BitReader{0, 0, end, end};
  BitReader r{0, 0, b.data + pos / 8, end};
  top_up(r);
  consume(r, static_cast<uint32_t>(pos % 8));
  return r;
}

// `in` is the next byte to load, so the bits still in hand are taken back off: after a start at
// bit 13 with two bytes loaded, `in` is at byte 3 with 11 bits left, and 24 - 11 = 13.
uint64_t position_of(const StripBits& b, const BitReader& r) {
  return static_cast<uint64_t>(r.in - b.data) * 8 - r.bits;
}

unsigned bit_at(const StripBits& b, uint64_t p) {
  return p < b.end ? (b.data[p >> 3] >> (7 - (p & 7))) & 1u : 0u;
}

uint64_t zeros_from(const StripBits& b, uint64_t p, bool& one) {
  BitReader r = reader_at(b, p);
  uint64_t zeros = 0;
  for (;;) {
    if (r.bits == 0) {
      top_up(r);
      if (r.bits == 0) {
        one = false;
        return zeros;
      }
    }
    const auto z = static_cast<uint32_t>(std::countl_zero(r.window));
    // The window reads as 0 below its valid bits, so a count that reaches `bits` has found no 1
    // yet.
    if (z < r.bits) {
      one = true;
      return zeros + z;
    }
    // Every bit in hand is 0 (and so are those below them).
    zeros += r.bits;
    r.window = 0;
    r.bits = 0;
  }
}

bool only_zeros_from(const StripBits& b, uint64_t p) {
  bool one;
  zeros_from(b, p, one);
  return !one;
}

bool take_eol(const StripBits& b, uint64_t& p) {
  bool one;
  const uint64_t z = zeros_from(b, p, one);
  if (!one || z < 11) return false;
  p += z + 1;
  return true;
}

// `p` is this function's own copy, so the caller's position stays put.
bool eol_at(const StripBits& b, uint64_t p) { return take_eol(b, p); }

uint64_t find_eol(const StripBits& b, uint64_t from) {
  uint64_t p = from;
  while (p < b.end) {
    bool one;
    const uint64_t z = zeros_from(b, p, one);
    if (!one) return b.end;
    if (z >= 11) return p;
    // A run too short for an EOL is skipped along with its 1 bit, so no bit is counted twice.
    p += z + 1;
  }
  return b.end;
}

bool ends_with_end_code(const StripBits& b) {
  uint64_t byte = b.size;
  while (byte > 0 && b.data[byte - 1] == 0) --byte;
  if (byte == 0) return false;
  uint64_t last = byte * 8 - 1;  // the last 1 bit
  while (bit_at(b, last) == 0) --last;
  for (int eol = 0; eol < 2; ++eol) {
    // The 1 bit at `last` ends an EOL: eleven 0 bits before it at least.
    uint64_t zeros = 0;
    while (zeros < last && bit_at(b, last - zeros - 1) == 0) ++zeros;
    if (zeros < 11) return false;
    // Tested before the check below, as the first EOL may begin at the strip's first bit: in bytes
    // 00 10 01 the last 1 is bit 23, the one before it bit 11, with eleven 0 bits before each.
    if (eol == 1) return true;
    // The zeros reach back to bit 0, so there is no earlier 1 bit and the subtraction would wrap.
    if (zeros == last) return false;
    last -= zeros + 1;
  }
  return false;
}

void make_reference(RowReference& r, uint32_t width) {
  r.width = width;
  r.capacity = width + 2;
  // Entry 0, the changes and the tail; both lists share one allocation, into which `ref` and `cur`
  // point.
  const size_t list_size = size_t{r.capacity} + 1 + change_list_tail;
  r.lists.assign(2 * list_size, 0);
  r.ref = r.lists.data();
  r.cur = r.ref + list_size;
  white_reference(r);
}

void white_reference(RowReference& r) {
  r.count = 0;
  r.decoded = RowReference::no_list;
  r.ref[0] = 0;
  // With the width in every tail entry, b1 and b2 of a white row are found at the width without a
  // bounds check.
  std::fill_n(r.ref + 1, change_list_tail, r.width);
}

void reference_from(RowReference& r, const uint8_t* line) {
  r.count = list_changes<false>(line, r.width, r.ref + 1);
  r.decoded = RowReference::no_list;
  r.ref[0] = 0;
  std::fill_n(r.ref + r.count + 1, change_list_tail, r.width);
}

void reference_from_decoded(RowReference& r, const uint8_t* line) {
  if (r.decoded == RowReference::no_list) {
    reference_from(r, line);
    return;
  }
  if (r.decoded == RowReference::unchanged) {  // the row is the reference row again
    r.decoded = RowReference::no_list;
    return;
  }
  // The old reference's list becomes the room for the next row's changes, so nothing is copied.
  std::swap(r.ref, r.cur);
  r.count = r.decoded;
  r.decoded = RowReference::no_list;
  // While the row was decoded this entry held the last change before the list, -1 at first, and
  // not the row's start.
  r.ref[0] = 0;
  std::fill_n(r.ref + r.count + 1, change_list_tail, r.width);
}

void reference_copy(RowReference& r, const RowReference& from) {
  // Entries are copied, not pointers, so each reference keeps its own lists.
  std::copy_n(from.ref, size_t{from.count} + 1 + change_list_tail, r.ref);
  r.count = from.count;
  r.decoded = RowReference::no_list;
}

Row decode_row_at(const StripBits& b, uint64_t& pos, RowCoding coding, uint8_t* line, RowReference& ref) {
  if (pos >= b.end) return Row::past_end;
  BitReader r = reader_at(b, pos);
  const uint32_t width = ref.width;
  Row row;
  try {
    if (coding == RowCoding::one_dimensional) {
      NoChanges none;
      uint32_t drawn_end;
      // Runs that overshoot are bad too: for a width of 1728, a sum of 1730 fails.
      row = decode_1d_row<false>(r, line, none, width, read_white(r), drawn_end) == width ? Row::ok : Row::bad;
    } else {
      // The list works directly on the reference's two arrays. `finish_row` is not called, so they
      // are not swapped here and a failed row leaves the reference as it was.
      ChangeList<false> list{ref.ref, ref.count, ref.cur, 0, ref.capacity, width};
      list.start_row();
      bool end_of_page = false;
      const int64_t end = coding == RowCoding::group4 ? decode_2d_row<false, false>(r, line, list, width, end_of_page)
                                                      : decode_2d_row<false, true>(r, line, list, width, end_of_page);
      // The end code is tested first because the row decoder returns the width for it as well.
      row = end_of_page ? Row::end_code : end == int64_t{width} ? Row::ok : Row::bad;
      // The decoder lists a row's changes as it goes, up to `top`; a row that
      // repeats the reference row is drawn from the reference, listed nowhere.
      if (row != Row::ok || !list.exact)
        ref.decoded = RowReference::no_list;
      else if (list.repeated)
        ref.decoded = RowReference::unchanged;
      else
        ref.decoded = static_cast<uint32_t>(list.top - list.cur);
    }
  } catch (const FaxAbort& abort) {
    // The bits ran out (the source has nothing past the strip); no other
    // exit is taken by rows read by their pixel changes.
    pos = b.end;
    return abort.status == fax_end_of_data ? Row::past_end : Row::bad;
  }
  // A bad row moves `pos` too, to where reading stopped, so a caller that searches on from the
  // row's start must have saved it.
  pos = position_of(b, r);
  return row;
}

bool out_of_work(const Strip& s) { return s.work > s.work_budget; }

void clear_line(Strip& s) {
  std::memset(s.line.data(), 0, s.line.size());
  // Counted in 8-byte words, plus one so that even a tiny line costs something.
  s.work += s.line.size() / 8 + 1;
}

bool store_full(const Strip& s) { return s.stored >= s.capacity; }

const uint8_t* stored_row(const Strip& s, uint32_t index) {
  return index < s.rows ? s.out + std::size_t{index} * s.bytes_per_row
                        : s.overflow.data() + std::size_t{index - s.rows} * s.bytes_per_row;
}

bool stored_is_blank(const Strip& s, uint32_t index) {
  const uint8_t* p = stored_row(s, index);
  return std::all_of(p, p + s.bytes_per_row, [](uint8_t v) { return v == 0; });
}

void keep_row(Strip& s, bool fault, bool known) {
  if (store_full(s)) return;
  if (s.segments.empty() || s.segments.back().fault != fault) {
    // `known` is taken from the row that opens the segment; later rows of the same kind do not
    // change it.
    RowSegment g;
    g.first = s.stored;
    g.fault = fault;
    g.known = known;
    s.segments.push_back(g);
  }
  if (s.stored >= s.rows) {
    // The overflow's room is reserved whole but taken row by row.
    const std::size_t need = std::size_t{s.stored - s.rows + 1} * s.bytes_per_row;
    if (s.overflow.size() < need) s.overflow.resize(need);
  }
  // The row's address is taken only after the overflow has grown to hold it, and `stored` is
  // raised only after the copy.
  std::memcpy(const_cast<uint8_t*>(stored_row(s, s.stored)), s.line.data(), s.bytes_per_row);
  ++s.stored;
  ++s.segments.back().count;
}

bool has_fault(const Strip& s) {
  return std::any_of(s.segments.begin(), s.segments.end(), [](const RowSegment& g) { return g.fault; });
}

uint64_t line_hash(const Strip& s, bool& blank) {
  uint64_t h = 0x84222325CBF29CE4u;
  uint64_t black = 0;
  for (uint32_t i = 0; i < s.bytes_per_row; i += 8) {
    // The last load can run past the row into the slack: with 217 bytes per row it reads bytes 216
    // to 223, so what the slack holds counts in both results.
    const uint64_t w = load64(s.line.data() + i);
    black |= w;
    h = (h ^ w) * 0x100000001B3u;
  }
  blank = black == 0;
  return h;
}
