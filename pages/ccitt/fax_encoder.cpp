// The T.6 encoder. Each row is turned into the list of its changing
// elements (list_changes_backward, 64 pixels at a time) and coded against the list of
// the row above: a1 and a2 are the next entries of the one, b1 and b2 found
// by stepping along the other as a0 moves on, so a code costs a few
// compares; codes go through a 64-bit bit accumulator that writes whole
// words. A row equal to the one above is coded without looking at its
// pixels: one V0 per changing element and one for the row's end; so is,
// after a V0, the stretch of a row whose changes go on equal to the one
// above's.
#include "pages/ccitt/fax_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "pages/ccitt/fax_decoder.h"

static_assert(fax_encoder_max_width == fax_max_width, "the encoder codes what the decoder reads");

#include "pages/ccitt/code_tables.h"
#include "pages/ccitt/row_words.h"

namespace {

// A code packed for the accumulator: its bits above, its length in the low 5 bits.
constexpr uint32_t pack(const T4Code& c) { return uint32_t{c.code} << 5 | c.length; }

// Modes by the index of mode_codes: V(L3) to V(R3) at 0 to 6 (a1 - b1 + 3).
constexpr uint32_t horizontal_mode = 7;
constexpr uint32_t pass_mode = 8;

// The longest run one make-up code and one terminating code give; longer
// runs lead with make-up codes of 2560.
constexpr uint32_t longest_single_run = 2560 + 63;

// The run-length codes by colour (0 white, 1 black): the terminating code of
// each run below 64 and the make-up code of each multiple of 64 up to 2560
// (index run / 64; the extended codes from 1792 on serve both colours).
struct RunTables {
  std::array<std::array<uint32_t, 64>, 2> terminating{};
  std::array<std::array<uint32_t, 41>, 2> makeup{};
  std::array<uint32_t, 9> modes{};
};

constexpr RunTables make_run_tables() {
  RunTables t;
  for (uint32_t i = 0; i < 64; ++i) {
    t.terminating[0][i] = pack(white_terminating_codes[i]);
    t.terminating[1][i] = pack(black_terminating_codes[i]);
  }
  for (uint32_t i = 0; i < 27; ++i) {
    t.makeup[0][white_makeup_codes[i].run / 64] = pack(white_makeup_codes[i]);
    t.makeup[1][black_makeup_codes[i].run / 64] = pack(black_makeup_codes[i]);
  }
  for (const T4Code& c : extended_makeup_codes) t.makeup[0][c.run / 64] = t.makeup[1][c.run / 64] = pack(c);
  for (uint32_t i = 0; i < 9; ++i) t.modes[i] = pack(mode_codes[i]);
  return t;
}

constexpr RunTables run_tables = make_run_tables();

static_assert(run_tables.makeup[0][40] == pack(extended_makeup_codes[12]), "2560 is the last make-up code");

// Bytes that one code group may write past the output position: a whole word.
constexpr size_t output_margin = 16;

// Makes room for more coded bytes: `used` bytes of `out` written, from
// `start` on in this call; the rest of `out` is space, at least `least`
// bytes of it, and as much as this call has written. Returns the data.
[[gnu::noinline]] uint8_t* grow_output(std::vector<uint8_t>& out, size_t used, size_t start, size_t least) {
  out.resize(used + std::max(least, used - start) + output_margin);
  return out.data();
}

// The bit accumulator and the output position, held in locals of the row loop.
struct BitSink {
  uint64_t bits;   // pending bits, the first at the top
  uint32_t count;  // how many
  uint8_t* p;      // where the next whole byte goes
  uint8_t* limit;  // beyond this there may be no room for a group
};

// Adds a packed code; the caller keeps count + length <= 64.
[[gnu::always_inline]] inline void put(BitSink& s, uint32_t packed) {
  const uint32_t length = packed & 31u;
  s.bits |= uint64_t{packed >> 5} << (64 - s.count - length);
  s.count += length;
}

// Writes the whole bytes pending; fewer than 8 bits stay.
[[gnu::always_inline]] inline void flush(BitSink& s) {
  store_be64(s.p, s.bits);
  const uint32_t whole = s.count & ~7u;
  s.p += whole / 8;
  s.bits <<= whole;  // below 64: no group leaves 64 bits pending
  s.count -= whole;
}

struct Output {
  std::vector<uint8_t>& out;
  size_t start;
};

[[gnu::always_inline]] inline void make_room(BitSink& s, Output& o) {
  if (s.p <= s.limit) [[likely]]
    return;
  const auto used = static_cast<size_t>(s.p - o.out.data());
  uint8_t* data = grow_output(o.out, used, o.start, 4096);
  s.p = data + used;
  s.limit = data + o.out.size() - output_margin;
}

// One run of a colour: make-up codes of 2560 while longer than one make-up
// and one terminating code can say, a make-up code, a terminating code.
// Enters with at most 35 bits pending (7, a mode code, a first run) and
// leaves at most 60.
[[gnu::always_inline]] inline void put_run(BitSink& s, Output& o, uint32_t black, uint32_t run) {
  if (run > longest_single_run) [[unlikely]] {
    do {
      put(s, run_tables.makeup[black][40]);
      flush(s);
      make_room(s, o);
      run -= 2560;
    } while (run > longest_single_run);
  }
  if (run >= 64) put(s, run_tables.makeup[black][run / 64]);
  put(s, run_tables.terminating[black][run % 64]);
}

// `n` vertical-mode V0 codes, each a single 1 bit.
[[gnu::always_inline]] inline void put_v0_codes(BitSink& s, Output& o, uint64_t n) {
  while (n > 0) {
    make_room(s, o);
    const auto m = static_cast<uint32_t>(std::min<uint64_t>(n, 32));
    s.bits |= (~uint64_t{0} >> (64 - m)) << (64 - s.count - m);
    s.count += m;
    flush(s);
    n -= m;
  }
}

// Entries of the width after each list of changing elements, so that a1,
// a2, b1 and b2 can be read past the row's last change without bounds checks.
constexpr uint32_t list_tail = 4;

// Codes one row from its changing elements `cur` against the reference row's
// `ref` (T.6 2.2: pass mode when b2 lies before a1, else vertical mode when
// a1 is within 3 of b1, else horizontal mode). Each list rises strictly and
// ends with list_tail entries of the width. A change at an even index turns
// black (pixel -1 counts as white), at an odd one white.
[[gnu::always_inline]] inline void code_row(BitSink& s, Output& o, const uint32_t* ref, const uint32_t* cur,
                                            uint32_t width) {
  uint32_t a0 = 0;     // for run lengths: the row's start, then the last a0
  uint32_t i = 0;      // a1 is cur[i]
  uint32_t p = 0;      // the first reference change right of a0 (at first: at or after pixel 0)
  uint32_t black = 0;  // a0's colour
  for (;;) {
    make_room(s, o);
    const uint32_t a1 = cur[i];
    // b1 turns to the colour opposite a0's: black at an even index.
    const uint32_t q = p + ((p & 1u) ^ black);
    const uint32_t b1 = ref[q];
    const uint32_t b2 = ref[q + 1];
    if (b2 < a1) {
      put(s, run_tables.modes[pass_mode]);
      flush(s);
      // a1 stays: it is still the first change after a0.
      a0 = b2;
      p = q + 2;
      continue;
    }
    if (a1 + 3 >= b1 && a1 <= b1 + 3) {
      put(s, run_tables.modes[a1 + 3 - b1]);
      flush(s);
      if (a1 >= width) return;
      a0 = a1;
      ++i;
      black ^= 1u;
      while (ref[p] <= a0) ++p;
      if (a1 == b1) {
        // Both rows change alike at a0: while they go on alike, every change
        // of the row is a V0 too.
        uint32_t same = 0;
        while (cur[i + same] == ref[p + same] && cur[i + same] < width) ++same;
        if (same > 0) {
          put_v0_codes(s, o, same);
          i += same;
          p += same;
          a0 = cur[i - 1];
          black ^= same & 1u;
        }
      }
      continue;
    }
    const uint32_t a2 = cur[i + 1];
    put(s, run_tables.modes[horizontal_mode]);
    put_run(s, o, black, a1 - a0);
    put_run(s, o, black ^ 1u, a2 - a1);
    flush(s);
    if (a2 >= width) return;
    a0 = a2;
    i += 2;
    while (ref[p] <= a0) ++p;
  }
}

template <bool Inverted>
void encode_rows(FaxEncoder& e, const uint8_t* rows, uint32_t count, std::vector<uint8_t>& out) {
  const uint32_t width = e.width;
  const size_t row_bytes = e.bytes_per_row;
  // Bytes of a row that the lister reads: whole words.
  const size_t word_bytes = 8 * ((size_t{width} + 63) / 64);
  const size_t block_bytes = row_bytes * count;
  Output o{out, out.size()};
  // Room to start with: a text page codes to about a tenth of its bytes.
  uint8_t* data = grow_output(out, o.start, o.start, std::min<size_t>(4096, block_bytes / 8 + 64));
  BitSink s{e.pending, e.pending_bits, data + o.start, data + out.size() - output_margin};
  const uint8_t* previous = e.last_row;
  for (uint32_t r = 0; r < count; ++r) {
    const uint8_t* row = rows + r * row_bytes;
    if (std::memcmp(row, previous, row_bytes) == 0) {
      // Coded without looking at its pixels: one V0 per change and one for the end.
      put_v0_codes(s, o, uint64_t{e.reference_changes} + 1);
    } else {
      const uint8_t* words = row;
      if (r * row_bytes + word_bytes > block_bytes) {
        std::memcpy(e.padded_row, row, row_bytes);
        words = e.padded_row;
      }
      // Listed backward to the end of the spare list, the width after it.
      uint32_t* const list = list_changes_backward<Inverted>(words, width, e.spare_end);
      code_row(s, o, e.reference_list, list, width);
      e.reference_changes = static_cast<uint32_t>(e.spare_end - list);
      e.reference_list = list;
      std::swap(e.reference_end, e.spare_end);
    }
    previous = row;
  }
  if (count > 0) std::memcpy(e.last_row, previous, row_bytes);
  e.pending = s.bits;
  e.pending_bits = s.count;
  out.resize(static_cast<size_t>(s.p - out.data()));
}

}  // namespace

bool start_g4_encoding(FaxEncoder& e, uint32_t width, FaxInk ink) {
  e = FaxEncoder{};
  if (width == 0 || width > fax_encoder_max_width) return false;
  const size_t list_entries = size_t{width} + list_tail;
  const size_t row_bytes = (size_t{width} + 7) / 8;
  const size_t padded_bytes = row_bytes + row_slack;
  e.lists.reset(new (std::nothrow) uint32_t[2 * list_entries]);
  e.area.reset(new (std::nothrow) uint8_t[2 * padded_bytes]);
  if (!e.lists || !e.area) {
    e = FaxEncoder{};
    return false;
  }
  e.width = width;
  e.bytes_per_row = static_cast<uint32_t>(row_bytes);
  e.ink = ink;
  // Each list ends where the entries of the width after it begin.
  e.reference_end = e.lists.get() + width;
  e.spare_end = e.reference_end + list_entries;
  std::fill_n(e.reference_end, list_tail, width);
  std::fill_n(e.spare_end, list_tail, width);
  // The reference row of the first row: all white, no changing element.
  e.reference_list = e.reference_end;
  e.last_row = e.area.get();
  e.padded_row = e.last_row + padded_bytes;
  std::memset(e.last_row, ink == FaxInk::ones_black ? 0x00 : 0xFF, row_bytes);
  std::memset(e.last_row + row_bytes, 0, row_slack);
  std::memset(e.padded_row, 0, padded_bytes);
  e.reference_changes = 0;
  return true;
}

void encode_g4_rows(FaxEncoder& e, const uint8_t* rows, uint32_t count, std::vector<uint8_t>& out) {
  if (!e.area || count == 0) return;
  if (e.ink == FaxInk::ones_black)
    encode_rows<false>(e, rows, count, out);
  else
    encode_rows<true>(e, rows, count, out);
}

void finish_g4_encoding(FaxEncoder& e, std::vector<uint8_t>& out, bool end_of_block) {
  if (e.area) {
    uint64_t bits = e.pending;
    uint32_t count = e.pending_bits;
    if (end_of_block) {
      const uint64_t eofb = uint64_t{eol_code.code} << 12 | eol_code.code;
      bits |= eofb << (64 - count - 24);
      count += 24;
    }
    for (uint32_t i = 0; i < (count + 7) / 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (56 - 8 * i)));
  }
  e = FaxEncoder{};
}

std::vector<uint8_t> encode_g4_strip(const uint8_t* rows, uint32_t width, uint32_t count, FaxInk ink) {
  std::vector<uint8_t> out;
  FaxEncoder e;
  if (!start_g4_encoding(e, width, ink)) return out;
  encode_g4_rows(e, rows, count, out);
  finish_g4_encoding(e, out);
  return out;
}
