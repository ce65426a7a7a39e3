// The forgiving strip decoder: rows decoded piece by piece from the strip in
// memory, each run of sound rows (a segment) kept with where it came from, then
// placed by the strip's two ends so that no row slips.
#include "pages/ccitt/fax_recovery.h"

#include <algorithm>
#include <bitset>
#include <bit>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <utility>

#include "pages/ccitt/bit_reader.h"
#include "pages/ccitt/code_trees.h"
#include "pages/ccitt/fax_decoder.h"
#include "pages/ccitt/peek_tables.h"
#include "pages/ccitt/row_words.h"

uint32_t fax_rows_after_end_code = 0;
bool fax_check_strip_ends = false;
uint32_t fax_unended_strips = 0;

namespace {

// A code read that needed bits past the strip's end.
constexpr uint32_t code_past_end = UINT32_MAX - 1;

// Rows decoded in modified Huffman from a byte boundary before it is taken as
// the start of a row.
constexpr uint32_t mh_rows_to_accept = 4;

// Sound-looking rows just before a detected fault that may already be wrong:
// an error in modified Huffman or Group 4 data can decode to the width for a
// row or two before a code fails. Group 3 rows must also end at an EOL, which
// catches an error in the row that holds it.
constexpr uint32_t mh_rows_before_fault = 2;
constexpr uint32_t g4_rows_before_fault = 2;  // at least

// The strip's bits by position; past `end` they read as 0.
struct Bits {
  const uint8_t* data = nullptr;
  uint64_t size = 0;  // bytes
  uint64_t end = 0;   // bits
  uint64_t pos = 0;
  uint64_t mark = 0;  // where the last code read began
};

uint64_t peek64(const Bits& b) {
  if (b.pos >= b.end) return 0;
  const uint64_t byte = b.pos >> 3;
  const unsigned shift = b.pos & 7;
  uint64_t w;
  uint8_t extra;
  if (byte + 9 <= b.size) {
    w = load_be64(b.data + byte);
    extra = b.data[byte + 8];
  } else {
    uint8_t tail[9] = {};
    std::memcpy(tail, b.data + byte, b.size - byte);
    w = load_be64(tail);
    extra = tail[8];
  }
  return shift ? (w << shift) | (extra >> (8 - shift)) : w;
}

unsigned bit_at(const Bits& b, uint64_t p) {
  return p < b.end ? (b.data[p >> 3] >> (7 - (p & 7))) & 1u : 0u;
}

// 0 bits from `p` on; `one` says whether a 1 bit follows them in the strip.
uint64_t zeros_from(const Bits& b, uint64_t p, bool& one) {
  Bits t = b;
  t.pos = p;
  while (t.pos < t.end) {
    const uint64_t w = peek64(t);
    if (w == 0) {
      t.pos += 64;
      continue;
    }
    t.pos += static_cast<uint64_t>(std::countl_zero(w));
    break;
  }
  one = t.pos < t.end;
  return std::min(t.pos, t.end) - p;
}

bool only_zeros_left(const Bits& b) {
  bool one;
  zeros_from(b, b.pos, one);
  return !one;
}

// An EOL (eleven or more 0 bits and a 1) at the position: taken when there.
bool take_eol(Bits& b) {
  bool one;
  const uint64_t z = zeros_from(b, b.pos, one);
  if (!one || z < 11) return false;
  b.pos += z + 1;
  return true;
}

bool next_is_eol(const Bits& b) {
  Bits t = b;
  return take_eol(t);
}

// The start of the first EOL at or after `from`, or `b.end`.
uint64_t find_eol(const Bits& b, uint64_t from) {
  uint64_t p = from;
  while (p < b.end) {
    bool one;
    const uint64_t z = zeros_from(b, p, one);
    if (!one) return b.end;
    if (z >= 11) return p;
    p += z + 1;
  }
  return b.end;
}

template <unsigned Width>
uint32_t read_leaf(Bits& b, const PeekTable<Width>& table, CodeTree tree) {
  if (b.pos >= b.end) return code_past_end;
  const PeekEntry e = table.entries[peek64(b) >> (64 - Width)];
  if (!e.is_node) {
    b.pos += e.length;
    return b.pos > b.end ? code_past_end : e.value;
  }
  b.pos += Width;
  std::size_t node = e.value;
  for (;;) {
    if (b.pos >= b.end) return code_past_end;
    const int16_t entry = tree[node + bit_at(b, b.pos)];
    ++b.pos;
    if (entry <= 0) return static_cast<uint16_t>(-entry);
    node = static_cast<std::size_t>(entry) / 2;
  }
}

// A run as the streaming decoder reads it: run_eol, run_limit for a fault,
// code_past_end when the strip ran out.
template <unsigned Width>
uint32_t read_colour(Bits& b, const PeekTable<Width>& table, CodeTree tree) {
  uint32_t sum = 0;
  for (;;) {
    const uint32_t value = read_leaf(b, table, tree);
    if (value == code_past_end) return code_past_end;
    if (value < 64) return sum + value;
    if (value == code_eol) return sum == 0 ? run_eol : run_limit;
    sum = sum + value > run_limit ? run_limit : sum + value;
  }
}

uint32_t read_white(Bits& b) { return read_colour(b, white_peek_table, white_code_tree); }
uint32_t read_black(Bits& b) { return read_colour(b, black_peek_table, black_code_tree); }

enum class Row { ok, bad, past_end, end_code };

// One run-length row (modified Huffman or Group 3 one-dimensional).
Row decode_1d_row(Bits& b, uint8_t* line, uint32_t width) {
  uint64_t position = 0;
  for (;;) {
    b.mark = b.pos;
    const uint32_t white = read_white(b);
    if (white == code_past_end) return Row::past_end;
    position += white;
    if (position >= width) break;
    b.mark = b.pos;
    const uint32_t black = read_black(b);
    if (black == code_past_end) return Row::past_end;
    if (black != 0 && position + black <= width) fill_run<false>(line, static_cast<uint32_t>(position), black);
    position += black;
    if (position >= width) break;
  }
  return position == width ? Row::ok : Row::bad;
}

// Uncompressed mode from a0, as the streaming decoder reads it: each code up to
// four white pixels and a black one, five white pixels, or the exit with up
// to four white pixels and a tag bit, the colour at the new a0. A stretch that
// runs past the width is a fault.
Row read_uncompressed(Bits& b, uint8_t* line, int64_t& a0, uint32_t width, bool& black) {
  int64_t position = std::max<int64_t>(a0, 0);
  for (;;) {
    b.mark = b.pos;
    bool one;
    const uint64_t zeros = zeros_from(b, b.pos, one);
    if (!one) return Row::past_end;
    b.pos += zeros + 1;
    if (zeros > 10) return Row::bad;
    if (zeros <= 4) {
      position += static_cast<int64_t>(zeros);
      if (position >= int64_t{width}) return Row::bad;
      fill_run<false>(line, static_cast<uint32_t>(position), 1);
      position += 1;
    } else if (zeros == 5) {
      position += 5;
    } else {
      position += static_cast<int64_t>(zeros) - 6;
      if (b.pos >= b.end) return Row::past_end;
      black = bit_at(b, b.pos++) != 0;
      a0 = position;
      return position > int64_t{width} ? Row::bad : Row::ok;
    }
    if (position > int64_t{width}) return Row::bad;
  }
}

// One two-dimensional row against the reference marked in `masks` (the
// streaming decoder's rules: the same changing elements and the same limits).
// An EOL before the row's first pixel is an end code.
Row decode_2d_row(Bits& b, uint8_t* line, const uint8_t* masks, uint32_t limit, uint32_t width) {
  auto fill_between = [&](int64_t from, int64_t to) {
    if (from < 0 || to <= from || to > int64_t{width}) return;
    fill_run<false>(line, static_cast<uint32_t>(from), static_cast<uint32_t>(to - from));
  };
  int64_t a0 = -1;
  bool black = false;
  do {
    b.mark = b.pos;
    const uint32_t mode = read_leaf(b, mode_peek_table, mode_code_tree);
    if (mode == code_past_end) return Row::past_end;
    if (mode <= mode_vr3) {
      const uint32_t b1 = find_change(masks, static_cast<uint32_t>(a0 + 1), limit, !black, width);
      const int64_t a1 = int64_t{b1} + mode - 3;
      if (a1 < std::max<int64_t>(a0, 0)) return Row::bad;  // left of a0: no row
      if (black) fill_between(a0, a1);
      a0 = a1;
      black = !black;
      continue;
    }
    switch (mode) {
      case mode_horizontal: {
        const uint32_t first = black ? read_black(b) : read_white(b);
        const uint32_t second = black ? read_white(b) : read_black(b);
        if (first == code_past_end || second == code_past_end) return Row::past_end;
        const int64_t r1 = first, r2 = second;
        if (a0 < 0) a0 = 0;
        if (!black)
          fill_between(a0 + r1, a0 + r1 + r2);
        else
          fill_between(a0, a0 + r1);
        a0 += r1 + r2;
        break;
      }
      case mode_pass: {
        const uint32_t b1 = find_change(masks, static_cast<uint32_t>(a0 + 1), limit, !black, width);
        const int64_t b2 = b1 >= width ? width : find_change(masks, b1 + 1, limit, black, width);
        if (black) fill_between(a0, b2);
        a0 = b2;
        break;
      }
      case code_eol:
        return a0 < 0 ? Row::end_code : Row::bad;
      case mode_extension: {
        // 111 after it enters uncompressed mode; other extensions are faults.
        uint32_t which = 0;
        for (int i = 0; i < 3; ++i) {
          if (b.pos >= b.end) return Row::past_end;
          which = which << 1 | bit_at(b, b.pos++);
        }
        if (which != 0b111) return Row::bad;
        const Row u = read_uncompressed(b, line, a0, width, black);
        if (u != Row::ok) return u;
        break;
      }
      default:
        return Row::bad;
    }
  } while (a0 >= 0 && a0 < int64_t{width});
  return a0 == int64_t{width} ? Row::ok : Row::bad;
}

// A run of decoded rows in strip order: sound rows, or a fault region (rows
// decoded in part, or coded against such a row).
struct Segment {
  uint32_t first = 0;  // first row in the store
  uint32_t count = 0;
  bool fault = false;
  // A fault region's rows are as many as it holds (`known`: Group 3, where
  // EOLs count them), or taken to be so until the strip's end bears it out.
  bool known = true;
  uint32_t suspect_head = 0;  // leading rows of a sound segment not vouched for
  // Rows found by search: the gap that vouches for them is looked for from
  // this row on.
  uint32_t vouch_from = 0;
  // A modified Huffman fault region whose bytes are no more than one row's.
  bool one_row = false;
  uint32_t suspect_tail = 0;  // trailing rows of a sound segment not vouched for
  // Group 4: the trailing rows that rows found after the fault may overlap.
  uint32_t reach_back = 0;
};

// Row starts met by the Group 4 search: a table of keys (row_state, never 0)
// and values with open addressing, grown by doubling up to 2^19 slots
// (8 MiB) and filled to three quarters at most.
struct RowStarts {
  std::vector<std::pair<uint64_t, uint32_t>> slots;  // key 0: empty
  size_t used = 0;
};

constexpr size_t most_row_start_slots = size_t{1} << 19;
constexpr size_t most_row_starts = most_row_start_slots / 4 * 3;

// The slot that holds `key`, or the empty one where it would go; the table
// has slots, and an empty one among them.
size_t row_start_slot(const RowStarts& t, uint64_t key) {
  const size_t mask = t.slots.size() - 1;
  size_t i = static_cast<size_t>(key >> 32) & mask;
  while (t.slots[i].first != key && t.slots[i].first != 0) i = (i + 1) & mask;
  return i;
}

const uint32_t* find_row_start(const RowStarts& t, uint64_t key) {
  if (t.slots.empty()) return nullptr;
  const auto& slot = t.slots[row_start_slot(t, key)];
  return slot.first == key ? &slot.second : nullptr;
}

// Keeps the first value given for a key; false once the table is full.
bool add_row_start(RowStarts& t, uint64_t key, uint32_t value) {
  if (t.used >= most_row_starts) return false;
  if (4 * (t.used + 1) > 3 * t.slots.size()) {
    std::vector<std::pair<uint64_t, uint32_t>> old(std::max<size_t>(1024, 2 * t.slots.size()));
    old.swap(t.slots);
    t.used = 0;
    for (const auto& [k, v] : old)
      if (k != 0) add_row_start(t, k, v);
  }
  auto& slot = t.slots[row_start_slot(t, key)];
  if (slot.first == 0) {
    slot = {key, value};
    ++t.used;
  }
  return true;
}

struct Strip {
  Bits bits;
  uint32_t width = 0;
  uint32_t rows = 0;
  uint32_t bytes_per_row = 0;
  bool tolerant = false;
  bool end_anchored = false;  // the last segment ends where the strip ends
  // Fault regions taken as one row each (modified Huffman), as they usually
  // are: when the strip's end bears out their total, it bears out each.
  bool one_row_faults = false;
  bool group4 = false;
  bool trailing_ok = false;   // nothing but an end code or 0 bits after the rows
  uint32_t rows_before_fault = 0;

  // Decoded rows in strip order, bytes_per_row each: the first `rows` of
  // them in the strip's own rows in `out` (so that no second copy of a large
  // page is held), any past them in `overflow`; the placement then moves
  // the rows it places elsewhere.
  uint8_t* out = nullptr;
  std::vector<uint8_t> overflow;
  uint32_t stored = 0;
  uint32_t capacity = 0;       // rows the store may hold
  std::vector<Segment> segments;

  std::vector<uint8_t> line;   // the row being decoded, with slack
  std::vector<uint8_t> masks;  // the reference row's change masks
  // A second row and its masks, for the look at a fault that may hold two rows.
  std::vector<uint8_t> spare;
  std::vector<uint8_t> spare_masks;
  uint32_t limit = 1;

  // The searches' work, in bits read and words of rows touched, and the most
  // they may do: a multiple of what decoding the whole strip takes.
  uint64_t work = 0;
  uint64_t work_budget = 0;

  // What the Group 4 search learnt of row starts (a bit position and the row
  // above it, hashed): `rows_to_end` rows from there decode cleanly to the
  // strip's end, or (dead_end) decoding from there fails. Candidates that
  // meet a row start met before go no further.
  RowStarts row_starts;
  uint64_t white_hash = 0;  // line_hash of an all-white row
  // Group 4: the lengths of the gaps between lines of text in the rows
  // before the first fault, learnt there once; `gaps_known` when they showed
  // enough gaps to go by.
  std::bitset<256> gap_lengths;
  bool gaps_learnt = false;
  bool gaps_known = false;
  std::vector<std::pair<uint64_t, uint32_t>> path;
};

constexpr uint32_t dead_end = UINT32_MAX;

// Never 0, which marks an empty slot of RowStarts.
uint64_t row_state(uint64_t reference_hash, uint64_t pos) {
  const uint64_t h = (reference_hash ^ (pos * 0x9E3779B97F4A7C15u)) * 0xBF58476D1CE4E5B9u;
  return h != 0 ? h : 1;
}

// A hash of the line's pixels, and whether they are all white (in the same
// pass: the search takes both for every row it decodes).
uint64_t line_hash(const Strip& s, bool& blank) {
  uint64_t h = 0x84222325CBF29CE4u;
  uint64_t black = 0;
  for (uint32_t i = 0; i < s.bytes_per_row; i += 8) {
    const uint64_t w = load64(s.line.data() + i);
    black |= w;
    h = (h ^ w) * 0x100000001B3u;
  }
  blank = black == 0;
  return h;
}

bool out_of_work(const Strip& s) { return s.work > s.work_budget; }

// Every row decoded starts here, so the rows' share of the work is counted here.
void clear_line(Strip& s) {
  std::memset(s.line.data(), 0, s.line.size());
  s.work += s.line.size() / 8 + 1;
}

// An all-white reference: with a limit of 1 only the first word of masks is
// looked at, and marking a row rewrites every word up to the width.
void reset_reference(Strip& s) {
  std::memset(s.masks.data(), 0, 16);
  s.limit = 1;
}

void mark_reference(Strip& s) {
  s.limit = s.width;
  mark_changes<false>(s.line.data(), s.limit, s.width, s.masks.data());
}

bool store_full(const Strip& s) { return s.stored >= s.capacity; }

const uint8_t* stored_row(const Strip& s, uint32_t index) {
  return index < s.rows ? s.out + std::size_t{index} * s.bytes_per_row
                        : s.overflow.data() + std::size_t{index - s.rows} * s.bytes_per_row;
}

// Appends the line to the segment of the kind asked for, opening one if needed.
void keep_row(Strip& s, bool fault, bool known = true) {
  if (store_full(s)) return;
  if (s.segments.empty() || s.segments.back().fault != fault) {
    Segment g;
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
  std::memcpy(const_cast<uint8_t*>(stored_row(s, s.stored)), s.line.data(), s.bytes_per_row);
  ++s.stored;
  ++s.segments.back().count;
}

bool has_fault(const Strip& s) {
  return std::any_of(s.segments.begin(), s.segments.end(), [](const Segment& g) { return g.fault; });
}

// Bits a spoilt EOL may take between two rows: its own 12, fill bits up to a
// byte boundary, and the tag bit.
constexpr uint64_t most_spoilt_eol_bits = 24;

// The position of the 1 bit that ends the 0 bits from `p` on.
uint64_t end_of_zeros(const Bits& b, uint64_t p) {
  bool one;
  return p + zeros_from(b, p, one);
}

// Whether the stretch of a failed Group 3 row, from `start` (its first bit
// after the EOL and tag) to the EOL at `next`, holds two rows joined by a
// spoilt EOL: a row to the width, then, within a spoilt EOL's length after
// it, another row to the width that ends right at that EOL. Damage that
// spoils an EOL leaves one fault where the strip has two rows; counted as
// one, every later row would be in doubt. The first row is left in s.line,
// the second in s.spare.
bool holds_two_rows(Strip& s, uint64_t start, uint32_t tag, uint64_t next, bool two_dimensional) {
  Bits t = s.bits;
  t.pos = start;
  clear_line(s);
  const Row first = two_dimensional && tag == 0 ? decode_2d_row(t, s.line.data(), s.masks.data(), s.limit, s.width)
                                                : decode_1d_row(t, s.line.data(), s.width);
  if (first != Row::ok || t.pos >= next) return false;
  const uint64_t after_first = t.pos;
  const uint64_t eol_end = end_of_zeros(s.bits, next);
  if (two_dimensional) mark_changes<false>(s.line.data(), s.width, s.width, s.spare_masks.data());
  for (uint64_t p = after_first + 1; p < next && p <= after_first + most_spoilt_eol_bits; ++p) {
    if (out_of_work(s)) return false;
    Bits u = s.bits;
    u.pos = p;
    uint32_t second_tag = 1;
    if (two_dimensional) second_tag = bit_at(u, u.pos++);
    std::memset(s.spare.data(), 0, s.spare.size());
    const Row second = second_tag == 0
                           ? decode_2d_row(u, s.spare.data(), s.spare_masks.data(), s.width, s.width)
                           : decode_1d_row(u, s.spare.data(), s.width);
    s.work += u.pos - p + s.spare.size() / 8;
    if (second != Row::ok || u.pos > next + 11) continue;
    bool one;
    if (zeros_from(s.bits, u.pos, one) >= 11 && one && end_of_zeros(s.bits, u.pos) == eol_end) return true;
  }
  return false;
}

// Group 3, one- and two-dimensional: rows between EOLs; after a fault, the
// next EOL.
void decode_g3(Strip& s, bool two_dimensional) {
  Bits& b = s.bits;
  bool dependent = false;  // in a fault region, until a one-dimensional row
  uint32_t since_1d = 0;   // sound two-dimensional rows kept since the last one-dimensional one
  for (;;) {
    if (store_full(s)) return;
    if (!has_fault(s) && s.stored == s.rows) {
      Bits t = b;
      s.trailing_ok = only_zeros_left(t) || (take_eol(t) && (!two_dimensional || (++t.pos, true)) && take_eol(t));
      s.end_anchored = true;
      return;
    }
    const bool eol = take_eol(b);
    uint32_t tag = 1;
    if (eol) {
      if (two_dimensional) {
        if (b.pos >= b.end) return;
        tag = bit_at(b, b.pos++);
      }
      if (next_is_eol(b)) {  // the end code
        // More data after it (past the EOLs of the end code) is damage.
        Bits t = b;
        while (take_eol(t)) {
          if (two_dimensional) ++t.pos;
        }
        if (!s.tolerant || s.stored >= s.rows || only_zeros_left(t)) {
          s.end_anchored = true;
          return;
        }
        if (!s.segments.empty() && !s.segments.back().fault)
          s.segments.back().suspect_tail = std::min(two_dimensional ? since_1d + 1 : 1, s.segments.back().count);
        since_1d = 0;
        clear_line(s);
        keep_row(s, true);
        dependent = two_dimensional;
        b.pos = find_eol(b, b.pos);
        if (b.pos >= b.end) return;
        continue;
      }
    }
    if (only_zeros_left(b)) {
      // Data that run out before the rows may have been cut anywhere.
      s.end_anchored = s.stored >= s.rows;
      return;
    }
    clear_line(s);
    const uint64_t row_start = b.pos;
    Row row = two_dimensional && tag == 0 ? decode_2d_row(b, s.line.data(), s.masks.data(), s.limit, s.width)
                                          : decode_1d_row(b, s.line.data(), s.width);
    if (row == Row::end_code) row = Row::bad;
    // A row that began at an EOL ends at one (or where the data end).
    if (row == Row::ok && eol && !next_is_eol(b) && !only_zeros_left(b)) {
      row = Row::bad;
      b.mark = b.pos;
    }
    if (row == Row::ok) {
      if (tag == 1) dependent = false;
      keep_row(s, dependent);
      if (two_dimensional) mark_reference(s);
      since_1d = tag == 1 || dependent ? 0 : since_1d + 1;
      continue;
    }
    // A row that fails may be failing on damage that the row before it
    // decoded to the width, wrongly, and a two-dimensional row on a reference
    // row so decoded: the row before it, and in two-dimensional data the rows
    // back to and with the last one-dimensional row, are not vouched for.
    if (!s.segments.empty() && !s.segments.back().fault)
      s.segments.back().suspect_tail = std::min(two_dimensional ? since_1d + 1 : 1, s.segments.back().count);
    since_1d = 0;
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
    const uint64_t next = find_eol(b, b.mark);
    s.work += next - std::min(next, b.mark);
    const bool tried = eol && next < b.end;
    if (tried && holds_two_rows(s, row_start, tag, next, two_dimensional)) {
      // Both damaged, each as it decoded.
      keep_row(s, true);
      std::memcpy(s.line.data(), s.spare.data(), s.bytes_per_row);
    } else if (tried) {
      // s.line may hold a trial's row: the failed row again, as far as it went.
      Bits t = s.bits;
      t.pos = row_start;
      clear_line(s);
      if (two_dimensional && tag == 0)
        decode_2d_row(t, s.line.data(), s.masks.data(), s.limit, s.width);
      else
        decode_1d_row(t, s.line.data(), s.width);
    }
    keep_row(s, true);
    if (two_dimensional) mark_reference(s);
    dependent = two_dimensional;
    if (next >= b.end) return;
    b.pos = next;
  }
}

// Whether rows decode to the width from byte boundary `at`: `mh_rows_to_accept`
// of them, or fewer up to a clean end of the data.
// `first_bits` becomes the bits the first of them took.
bool mh_rows_from(Strip& s, uint64_t at, uint64_t& first_bits) {
  Bits t = s.bits;
  t.pos = at;
  first_bits = 0;
  for (uint32_t n = 0; n < mh_rows_to_accept; ++n) {
    if (n > 0 && only_zeros_left(t)) return true;
    clear_line(s);
    const uint64_t row_start = t.pos;
    const Row row = decode_1d_row(t, s.line.data(), s.width);
    s.work += t.pos - at;
    if (row != Row::ok) return false;
    t.pos = (t.pos + 7) & ~uint64_t{7};
    if (n == 0) first_bits = t.pos - row_start;
  }
  return true;
}

// Modified Huffman: rows on byte boundaries, no EOLs; after a fault, the next
// byte boundary from which several rows decode.
void decode_mh(Strip& s) {
  Bits& b = s.bits;
  bool resynchronised = false;  // the next row starts at a position found by search
  uint64_t before = 0;  // the bits of the last row decoded
  for (;;) {
    if (store_full(s)) return;
    b.pos = (b.pos + 7) & ~uint64_t{7};
    if (!has_fault(s) && s.stored == s.rows) {
      s.trailing_ok = only_zeros_left(b);
      s.end_anchored = true;
      return;
    }
    if (only_zeros_left(b)) {
      s.end_anchored = s.segments.empty() || !s.segments.back().fault;
      return;
    }
    const uint64_t start = b.pos;
    clear_line(s);
    const Row row = decode_1d_row(b, s.line.data(), s.width);
    if (row == Row::ok) {
      keep_row(s, false);
      // A position inside a row can decode to the width up to the row's end.
      // (Set on the segment's first row: the rows past its end, if it has
      // fewer, are no one's.)
      if (resynchronised) s.segments.back().suspect_head = 2;
      resynchronised = false;
      before = ((b.pos + 7) & ~uint64_t{7}) - start;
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
    b.pos = at;
    resynchronised = true;
  }
}

bool stored_is_blank(const Strip& s, uint32_t index) {
  const uint8_t* p = stored_row(s, index);
  return std::all_of(p, p + s.bytes_per_row, [](uint8_t v) { return v == 0; });
}

// In Group 4 a blank row after a blank row is the same against any reference
// row that is itself blank, so a pair of blank rows is where a wrong reading
// either fails or comes right. Rows after the last such pair of a segment are
// not vouched for when a fault follows them, nor rows before its first pair
// when the segment starts at a position found by search.
constexpr uint32_t g4_most_rows_before_fault = 48;

// Blank rows in a row that count as a gap: a wrong reading of text rows coded
// mostly in vertical mode gives a blank row or two now and then.
constexpr uint32_t g4_gap_rows = 6;

// How many gaps the first rows must show for their lengths to be taken as
// the strip's own.
constexpr uint32_t g4_gaps_to_learn = 3;

// Learns the lengths of the gaps between lines of text (runs of blank rows
// between black rows, up to 255) in the rows before the strip's first fault,
// leaving out its last rows, which may already be wrong. Once per strip.
void learn_gap_lengths(Strip& s) {
  if (s.gaps_learnt) return;
  s.gaps_learnt = true;
  if (s.segments.empty() || s.segments.front().fault) return;
  const Segment& g = s.segments.front();
  uint32_t count = 0;
  bool black_seen = false;
  uint32_t run = 0;
  for (uint32_t i = 0; i + g4_most_rows_before_fault < g.count; ++i) {
    if (!stored_is_blank(s, g.first + i)) {
      if (black_seen && run >= 2 && run < s.gap_lengths.size()) {
        s.gap_lengths.set(run);
        ++count;
      }
      black_seen = true;
      run = 0;
    } else {
      ++run;
    }
  }
  s.gaps_known = count >= g4_gaps_to_learn;
}

bool known_gap(const std::bitset<256>& seen, uint32_t run) {
  return run >= 2 && run + 1 < seen.size() && (seen[run - 1] || seen[run] || seen[run + 1]);
}

// The rows of `g` after the last gap whose length is one of the strip's own
// (within a row), between black rows.
uint32_t rows_after_last_known_gap(const Strip& s, const Segment& g) {
  bool black_after = false;
  uint32_t run = 0;
  for (uint32_t i = g.count; i-- > 0;) {
    if (!stored_is_blank(s, g.first + i)) {
      if (black_after && known_gap(s.gap_lengths, run)) return g.count - (i + run + 1);
      black_after = true;
      run = 0;
    } else {
      ++run;
    }
  }
  return g.count;
}

// The rows of `g` before the first gap from row `from` on whose length is
// one of the strip's own (within a row), after a black row: a gap of another
// length may be text read as blank rows while out of step.
uint32_t rows_before_known_gap(const Strip& s, const Segment& g, uint32_t from) {
  bool black_seen = false;
  uint32_t run = 0;
  for (uint32_t i = from; i < g.count; ++i) {
    if (!stored_is_blank(s, g.first + i)) {
      if (black_seen && known_gap(s.gap_lengths, run)) return i - run + 1;
      black_seen = true;
      run = 0;
    } else {
      ++run;
    }
  }
  return g.count;
}

uint32_t rows_after_last_gap(const Strip& s, const Segment& g) {
  uint32_t run = 0;
  for (uint32_t i = g.count; i-- > 0;) {
    run = stored_is_blank(s, g.first + i) ? run + 1 : 0;
    if (run == g4_gap_rows) return g.count - (i + g4_gap_rows);
  }
  return g.count;
}

// The rows of `g` before the `gaps`th gap that follows a black row, looking
// only from row `from` of it on.
uint32_t rows_before_first_gap(const Strip& s, const Segment& g, uint32_t from = 0, uint32_t gaps = 1) {
  bool black_seen = false;  // blank rows at the start may be random bits
  uint32_t run = 0;
  for (uint32_t i = from; i < g.count; ++i) {
    if (!stored_is_blank(s, g.first + i)) {
      black_seen = true;
      run = 0;
    } else if (black_seen && ++run == g4_gap_rows) {
      if (--gaps == 0) return i;
      black_seen = false;
      run = 0;
    }
  }
  return g.count;
}

// What decoding from a candidate position came to.
struct G4Try {
  bool to_end = false;  // ran cleanly to an end code or to nothing but 0 bits
  bool synced = false;  // failed, but only after a long sound stretch through a blank gap
  uint32_t rows = 0;    // rows decoded cleanly
  uint64_t end = 0;     // the bit position it stopped at
};

// Rows decoded after a pair of blank rows, some of them with black, before a
// stretch that then fails counts as sound: random bits decode as blank rows
// against a blank reference, but not as many rows of text.
constexpr uint32_t g4_rows_after_gap = 16;
constexpr uint32_t g4_black_rows_after_gap = 4;

// Decodes Group 4 rows from `at` against an all-white reference row, within
// the search's work: how many, and whether they run cleanly to the strip's
// end (an end code, or nothing but 0 bits).
G4Try g4_try(Strip& s, uint64_t at) {
  G4Try result;
  Bits t = s.bits;
  t.pos = at;
  reset_reference(s);
  uint32_t blank_run = 0;
  int64_t pair_at = -1;
  uint32_t black_after = 0;
  bool black_seen = false;  // random bits read as blank rows: a gap counts after black rows
  bool known = false;       // met a row start met before
  s.path.clear();
  uint64_t reference_hash = s.white_hash;
  for (;;) {
    if (only_zeros_left(t)) {
      result.to_end = true;
      break;
    }
    if (s.work + (t.pos - at) > s.work_budget) break;
    const uint64_t row_start = t.pos;
    const uint64_t state = row_state(reference_hash, row_start);
    if (const uint32_t* met = find_row_start(s.row_starts, state)) {
      known = true;
      if (*met != dead_end) {
        result.to_end = true;
        result.rows += *met;
      }
      break;
    }
    s.path.emplace_back(state, result.rows);
    clear_line(s);
    const Row row = decode_2d_row(t, s.line.data(), s.masks.data(), s.limit, s.width);
    if (row == Row::end_code) {
      // The strip's own end code: nothing but 0 bits after it.
      Bits u = t;
      take_eol(u);
      result.to_end = only_zeros_left(u);
      break;
    }
    // A failed row's bits count as work too: on a wide page most candidates
    // fail in their first row, after reading most of it.
    if (row != Row::ok) break;
    bool blank;
    reference_hash = line_hash(s, blank);
    if (blank) {
      if (++blank_run >= 2 && pair_at < 0 && black_seen) pair_at = result.rows;
    } else {
      blank_run = 0;
      black_seen = true;
      if (pair_at >= 0) ++black_after;
    }
    ++result.rows;
    if (blank)
      reset_reference(s);  // the same, without the pass over the row
    else
      mark_reference(s);
  }
  s.work += t.pos - at;
  result.end = t.pos;
  // What this candidate learnt, unless the work ran out on it.
  // The first row start is left out: candidates are tried in increasing
  // order, so none tried later can meet it, and most candidates fail within
  // their first row.
  if (result.to_end || !out_of_work(s)) {
    for (size_t i = 1; i < s.path.size(); ++i) {
      const auto& [state, rows] = s.path[i];
      if (!add_row_start(s.row_starts, state, result.to_end ? result.rows - rows : dead_end)) break;
    }
  }
  result.synced = !result.to_end && !known && pair_at >= 0 && result.rows - pair_at >= g4_rows_after_gap &&
                  black_after >= g4_black_rows_after_gap;
  return result;
}

// Whether the strip's last 1 bits are an end code: two EOLs, nothing but 0
// bits after them.
bool ends_with_end_code(const Bits& b) {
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
    if (eol == 1) return true;
    if (zeros == last) return false;
    last -= zeros + 1;
  }
  return false;
}

// Group 4: rows against the row above; after a fault, a search for the bit
// position from which the rest of the strip decodes cleanly (or, between two
// damaged places, a long sound stretch).
void decode_g4(Strip& s) {
  Bits& b = s.bits;
  for (;;) {
    if (store_full(s)) return;
    if (!has_fault(s) && s.stored == s.rows) {
      Bits t = b;
      s.trailing_ok = only_zeros_left(t) || (take_eol(t) && take_eol(t));
      s.end_anchored = true;
      return;
    }
    if (only_zeros_left(b)) return;  // the strip ended early
    const uint64_t start = b.pos;
    clear_line(s);
    Row row = decode_2d_row(b, s.line.data(), s.masks.data(), s.limit, s.width);
    if (row == Row::end_code) {
      // An end code with more data after it is damage, else the strip ended early.
      Bits t = b;
      if (!s.tolerant || !take_eol(t) || only_zeros_left(t)) return;
      row = Row::bad;
    }
    if (row == Row::ok) {
      keep_row(s, false);
      mark_reference(s);
      continue;
    }
    // A wrong reading may have gone on for some rows before this fault: the
    // rows found may reach back over those not vouched for.
    uint32_t reach_back = 0;
    if (!s.segments.empty() && !s.segments.back().fault) {
      Segment& g = s.segments.back();
      learn_gap_lengths(s);
      const uint32_t after_gap =
          s.gaps_known && &g == &s.segments.front() ? rows_after_last_known_gap(s, g) : rows_after_last_gap(s, g);
      // The damage may lie anywhere before the fault: a wrong reading in step
      // with the bits copies a wrong edge down row after row, and one out of
      // step reads blank rows that look like gaps. None of the segment's rows
      // is vouched for; the rows after its last gap are those the rows found
      // may reach back over.
      g.reach_back = std::min(after_gap, g4_most_rows_before_fault);
      g.suspect_tail = g.count;
      reach_back = std::max(g.reach_back, g4_rows_before_fault);
    }
    keep_row(s, true, false);
    if (row == Row::past_end || !s.tolerant) return;

    const uint64_t room = uint64_t{s.rows} + 1 + reach_back;
    const uint32_t max_rows = room > s.stored ? static_cast<uint32_t>(std::min<uint64_t>(room - s.stored, s.rows)) : 0;
    // Bounded by the strip's work budget.
    // The first position from which the rest decodes cleanly; failing that
    // (another damaged place further on), the first long sound stretch.
    G4Try found, stretch;
    uint64_t at = start + 1, stretch_at = 0;
    // Where candidates that ran a long way failed: damage further on, which
    // the position found may read through without a fault, wrongly.
    uint64_t long_fail = 0;
    for (; at < b.end && !out_of_work(s); ++at) {
      found = g4_try(s, at);
      if (found.to_end && found.rows <= max_rows) break;
      if (!found.to_end && found.rows >= g4_rows_after_gap) long_fail = std::max(long_fail, found.end);
      if (found.synced && stretch_at == 0) {
        stretch = found;
        stretch_at = at;
      }
    }
    if (at >= b.end || out_of_work(s)) {
      if (stretch_at == 0) return;
      found = stretch;
      at = stretch_at;
    }
    // Keep the rows found, against the all-white reference they were read with.
    Bits t = b;
    t.pos = at;
    reset_reference(s);
    uint32_t past_long_fail = 0;  // the first row found that starts past long_fail
    for (uint32_t i = 0; i < found.rows; ++i) {
      if (t.pos < long_fail) past_long_fail = i + 1;
      clear_line(s);
      decode_2d_row(t, s.line.data(), s.masks.data(), s.limit, s.width);
      keep_row(s, false);
      mark_reference(s);
    }
    if (found.rows > 0) {
      Segment& g = s.segments.back();
      g.vouch_from = std::min(past_long_fail, g.count);
      // Rows before the first gap were read against a reference row we do
      // not know: with no gap at all, none of them is vouched for.
      g.suspect_head = rows_before_first_gap(s, g);
      // None of them is vouched for: garbage read from a start inside the
      // damage can show blank gaps of any length before it falls into step,
      // a second damaged place can be read through without a fault, and one
      // that drops a row there moves every row above it while the strip's
      // end still fits. They are shown as decoded, reported damaged.
      g.suspect_head = g.count;
      // The reference the rows end with, again.
      std::memcpy(s.line.data(), stored_row(s, s.stored - 1), s.bytes_per_row);
      mark_reference(s);
    }
    if (found.to_end) {
      // Only the strip's own end code fixes where its last rows lie: data
      // that merely run out may have been cut anywhere.
      s.end_anchored = ends_with_end_code(s.bits);
      return;
    }
    b.pos = t.pos;  // on to the next damaged place
  }
}

// A kind for each of `rows` rows, held as runs (a byte a row would be the
// page's size again on a page one pixel wide): the kind of rows from each
// key up to the next.
struct RowKinds {
  RowKinds(uint32_t rows, uint8_t kind) : rows_(rows) { runs_[0] = kind; }

  uint8_t at(uint32_t row) const { return std::prev(runs_.upper_bound(row))->second; }

  // Rows from .. to - 1 (clamped to the rows) become `kind`.
  void assign(int64_t from, int64_t to, uint8_t kind) {
    uint32_t f, t;
    if (!clamp(from, to, f, t)) return;
    split(t);
    runs_.erase(runs_.lower_bound(f), runs_.lower_bound(t));
    runs_[f] = kind;
  }

  // Rows from .. to - 1 of kind `was` become `kind`.
  void change(int64_t from, int64_t to, uint8_t was, uint8_t kind) {
    uint32_t f, t;
    if (!clamp(from, to, f, t)) return;
    split(f);
    split(t);
    for (auto i = runs_.find(f); i != runs_.end() && i->first < t; ++i)
      if (i->second == was) i->second = kind;
  }

  // Calls `f(first, end, kind)` for each run, in order, runs of one kind joined.
  template <typename F>
  void for_each(F f) const {
    for (auto i = runs_.begin(); i != runs_.end();) {
      auto j = std::next(i);
      while (j != runs_.end() && j->second == i->second) ++j;
      f(i->first, j == runs_.end() ? rows_ : j->first, i->second);
      i = j;
    }
  }

  // The runs, and the rows they cover.
  bool clamp(int64_t from, int64_t to, uint32_t& f, uint32_t& t) const {
    f = static_cast<uint32_t>(std::clamp<int64_t>(from, 0, rows_));
    t = static_cast<uint32_t>(std::clamp<int64_t>(to, 0, rows_));
    return f < t;
  }
  // A run starts at `row` (below the rows).
  void split(uint32_t row) {
    if (row < rows_ && runs_.find(row) == runs_.end()) runs_[row] = at(row);
  }

  uint32_t rows_;
  std::map<uint32_t, uint8_t> runs_;
};

// Puts the segments in place by the strip's ends and reports what is not
// vouched for.
void place(Strip& s, FaxRecovery& result) {
  const uint32_t rows = s.rows;
  const uint32_t bpr = s.bytes_per_row;
  uint8_t* out = s.out;
  // What each row is, in runs: 0 sound, 1 damaged (decoded in part), 2 lost,
  // 3 not yet placed.
  RowKinds state(rows, 3);

  // Which rows each segment shows; the rows move afterwards.
  auto put = [&](const Segment& g, int64_t at) {
    const int64_t head = g.fault ? g.count : std::min(g.suspect_head, g.count);
    state.assign(at, at + head, 1);
    state.assign(at + head, at + g.count, 0);
  };
  auto doubt = [&](int64_t from, int64_t to) { state.change(from, to, 0, 1); };  // rows from .. to - 1

  if (s.segments.empty()) {  // nothing decoded: every row lost
    std::memset(out, 0, std::size_t{rows} * bpr);
    result.damage.push_back(FaxDamage{0, rows - 1, true});
    return;
  }
  std::vector<int64_t> at(s.segments.size());
  int64_t pos = 0;
  int64_t first_fault = -1;
  // The fault regions whose rows were not counted (their count is a guess):
  // the first and last of them.
  std::ptrdiff_t first_unknown = -1, last_unknown = -1;
  for (std::size_t i = 0; i < s.segments.size(); ++i) {
    const Segment& g = s.segments[i];
    at[i] = pos;
    if (g.fault && first_fault < 0) first_fault = pos;
    if (g.fault && !g.known) {
      if (first_unknown < 0) first_unknown = std::ptrdiff_t(i);
      last_unknown = std::ptrdiff_t(i);
    }
    pos += g.count;
  }
  const Segment& last = s.segments.back();
  const std::size_t n = s.segments.size();
  // The strip's end fixes the last segment's place: the strip's last rows.
  const bool anchored = first_fault >= 0 && s.end_anchored && (!last.fault || last.known);
  const int64_t shift = anchored ? int64_t{rows} - last.count - at.back() : 0;
  // Modified Huffman has no end code: data short of the rows' count may be
  // a fault of several rows or data cut short, and nothing tells which.
  const bool count_in_doubt = s.one_row_faults && shift > 0;
  if (anchored && shift == 0 && s.one_row_faults &&
      std::all_of(s.segments.begin(), s.segments.end(), [](const Segment& g) { return !g.fault || g.one_row; }))
    first_unknown = last_unknown = -1;
  // Rows counted from the top stand where they are up to the first region of
  // unknown count; rows after the last such region are counted from the
  // bottom. Rows between two of them float: neither end fixes them.
  int64_t doubt_from = -1, doubt_to = -1;
  if (first_fault >= 0 && !anchored) {
    doubt_from = first_unknown >= 0 ? at[std::size_t(first_unknown)] : first_fault;
    doubt_to = rows;
  } else if (first_fault >= 0 && first_unknown >= 0) {
    const std::size_t after = std::size_t(last_unknown) + 1;
    // Rows found after a region may reach back over the rows before it that
    // were not vouched for.
    int64_t reach_back = 0;
    if (first_unknown > 0) {
      const Segment& before = s.segments[std::size_t(first_unknown) - 1];
      if (!before.fault) reach_back = std::max(s.rows_before_fault, s.group4 ? before.reach_back : before.suspect_tail);
    }
    if (after < n && at[after] + shift < at[std::size_t(first_unknown)] - reach_back) {
      // More rows found than the regions leave room for: nothing is fixed.
      doubt_from = std::min<int64_t>(first_fault, at.back() + shift);
    } else {
      for (std::size_t i = after; i < n; ++i) at[i] += shift;
      doubt_from = at[std::size_t(first_unknown)];
    }
    doubt_to = after < n ? std::max(at[after], doubt_from) : rows;
  } else if (shift != 0) {
    // Every region counted, but the counts do not meet the strip's end.
    at.back() += shift;
    doubt_from = std::min<int64_t>(first_fault, at.back());
    doubt_to = at.back();
  }
  // Rows found by search that land on or before the fault's row cannot show
  // they are in step (text coded mostly in vertical mode reads as blank rows
  // against a blank row): only a gap after the fault's row vouches for them,
  // one of a length the strip's first rows show, or else the second gap.
  for (std::size_t i = 1; i < n; ++i) {
    Segment& g = s.segments[i];
    const Segment& f = s.segments[i - 1];
    if (!s.group4 || g.fault || !f.fault || f.known || g.count == 0) continue;
    const int64_t overlap = std::max<int64_t>(at[i - 1] + f.count - at[i], 0);
    const uint32_t from = std::max(static_cast<uint32_t>(std::min<int64_t>(overlap, g.count)), g.vouch_from);
    // Rows read out of step can show a gap of a known length too: the
    // second such gap vouches for what follows it.
    const uint32_t first_known = s.gaps_known ? rows_before_known_gap(s, g, from) : 0;
    g.suspect_head = std::max(g.suspect_head, s.gaps_known ? rows_before_known_gap(s, g, std::min(first_known + 1, g.count))
                                                           : rows_before_first_gap(s, g, from, 3));
  }
  // In strip order, so that the rows counted from the bottom win where they overlap.
  for (std::size_t i = 0; i < n; ++i) put(s.segments[i], at[i]);
  // Every segment stands where it was decoded but those counted from the
  // bottom, which all move by one shift: row by row, in the order that reads
  // each row before anything is written over it.
  std::size_t moved = n;
  while (moved > 0 && at[moved - 1] != int64_t{s.segments[moved - 1].first}) --moved;
  if (moved < n) {
    const int64_t by = at[moved] - int64_t{s.segments[moved].first};
    const uint32_t from = s.segments[moved].first;
    auto move_row = [&](uint32_t k) {
      const int64_t to = int64_t{k} + by;
      if (to >= 0 && to < int64_t{rows}) std::memmove(out + std::size_t(to) * bpr, stored_row(s, k), bpr);
    };
    if (by < 0) {
      for (uint32_t k = from; k < s.stored; ++k) move_row(k);
    } else {
      for (uint32_t k = s.stored; k-- > from;) move_row(k);
    }
  }

  if (first_fault >= 0) {
    if (doubt_from >= 0) doubt(doubt_from, doubt_to);
    // The rows just before each fault.
    for (std::size_t i = 1; i < n; ++i)
      if (s.segments[i].fault && !s.segments[i - 1].fault)
        doubt(at[i] - std::max(s.rows_before_fault, s.segments[i - 1].suspect_tail), at[i]);
  }

  // Rows no segment shows, or left by one that moved.
  state.for_each([&](uint32_t first, uint32_t end, uint8_t kind) {
    if (kind == 3) std::memset(out + std::size_t{first} * bpr, 0, std::size_t{end - first} * bpr);
  });
  state.change(0, rows, 3, 2);
  // Data that end before the strip's last row (cut short, or an end code too
  // early) may have lost their bytes anywhere, and every row after the loss
  // slips: none of the rows is vouched for.
  if (state.at(rows - 1) == 2 || count_in_doubt) state.change(0, rows, 0, 1);
  state.for_each([&](uint32_t first, uint32_t end, uint8_t kind) {
    if (kind == 0) return;
    if (!result.damage.empty() && result.damage.back().last + 1 == first &&
        result.damage.back().lost == (kind == 2)) {
      result.damage.back().last = end - 1;
    } else {
      result.damage.push_back(FaxDamage{first, end - 1, kind == 2});
    }
  });
}

}  // namespace

uint64_t fax_recovery_budget(uint64_t coded_bytes, uint32_t width, uint32_t rows) {
  const uint64_t bytes_per_row = (uint64_t{width} + 7) / 8;
  // Never more than a fixed amount (a few seconds), however large the file.
  constexpr uint64_t most = uint64_t{1} << 30;
  return std::min(64 * (8 * coded_bytes + uint64_t{rows} * (bytes_per_row / 8 + 2)) + (uint64_t{1} << 22), most);
}

FaxRecovery decode_strip_recovering(const uint8_t* data, std::size_t size, uint32_t width, uint32_t rows,
                                    int compression, uint32_t t4_options, bool tolerant, uint8_t* out,
                                    uint64_t* page_work) {
  FaxRecovery result;
  if (width == 0 || width > fax_max_width) {
    result.status = fax_bad_line_width;
    return result;
  }
  if (compression < 2 || compression > 4) {
    result.status = fax_bad_code;
    return result;
  }
  if (rows == 0) {
    result.clean = true;
    return result;
  }
  Strip s;
  s.out = out;
  s.bits = Bits{data, size, uint64_t{size} * 8, 0, 0};
  s.width = width;
  s.rows = rows;
  s.bytes_per_row = (width + 7) / 8;
  s.tolerant = tolerant;
  s.work_budget = fax_recovery_budget(size, width, rows);
  if (page_work != nullptr) s.work_budget = std::min(s.work_budget, *page_work);
  // Room for rows past a false EOL, which the placement sorts out.
  s.capacity = rows + std::min<uint32_t>(rows, 64);
  try {
    s.overflow.reserve(std::size_t{s.capacity - rows} * s.bytes_per_row);
    s.line.assign(s.bytes_per_row + row_slack + 8, 0);
    s.masks.assign(change_mask_bytes(width) + 16, 0);
    bool blank;
    s.white_hash = line_hash(s, blank);
    if (compression == 3) {
      s.spare.assign(s.line.size(), 0);
      s.spare_masks.assign(s.masks.size(), 0);
    }
  } catch (const std::bad_alloc&) {
    result.status = fax_no_memory;
    return result;
  }
  switch (compression) {
    case 2:
      s.rows_before_fault = mh_rows_before_fault;
      s.one_row_faults = true;
      decode_mh(s);
      break;
    case 3:
      decode_g3(s, (t4_options & t4_two_dimensional) != 0);
      break;
    default:
      s.rows_before_fault = g4_rows_before_fault;
      s.group4 = true;
      decode_g4(s);
      break;
  }
  if (page_work != nullptr) *page_work -= std::min(*page_work, s.work);
  result.clean = !has_fault(s) && s.stored == rows && s.end_anchored && s.trailing_ok;
  if (!tolerant) {
    // As far as the rows decoded, top down.
    const uint32_t decoded = std::min(s.stored, rows);
    std::memset(out + std::size_t{decoded} * s.bytes_per_row, 0, std::size_t{rows - decoded} * s.bytes_per_row);
    return result;
  }
  if (!has_fault(s) && s.stored >= rows) {
    // More than the coding's end after the rows: damage shifted rows without
    // a fault we could see, so none of them is vouched for.
    if (!result.clean) result.damage.push_back(FaxDamage{0, rows - 1, false});
    return result;
  }
  place(s, result);
  return result;
}
