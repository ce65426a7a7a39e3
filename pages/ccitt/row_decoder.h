// The row decoder that every reading uses: one row of modified Huffman or
// T.4 one-dimensional runs, or one two-dimensional row (T.4 and T.6) against
// the reference row's changing elements, read from a BitReader wherever it
// stands. The streaming decoder's page loops drive it row after row; the
// forgiving reading starts it at any bit position of a strip in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "pages/ccitt/bit_reader.h"
#include "pages/ccitt/code_trees.h"
#include "pages/ccitt/fax_state.h"
#include "pages/ccitt/row_words.h"

// What decode_2d_row returns for a row with an invalid code (an invalid mode
// or extension, uncompressed pixels that no code gives, a vertical code that
// puts a1 left of a0): no position a row can end at.
inline constexpr int64_t row_bad_code = INT64_MIN;

[[gnu::always_inline]] inline uint32_t read_white(BitReader& r) {
  return read_code_fast(r, white_peek_table, white_code_tree);
}

[[gnu::always_inline]] inline uint32_t read_black(BitReader& r) {
  return read_code_fast(r, black_peek_table, black_code_tree);
}

// Draws a black run read from the stream; one that would end past the width
// is dropped whole. `drawn_end` becomes the run's end when it is drawn.
template <bool Inverted>
[[gnu::always_inline]] inline void draw_run(uint8_t* row, uint64_t position, uint32_t run,
                                            uint32_t width, uint32_t& drawn_end) {
  if (run != 0 && position + run <= width) {
    fill_run<Inverted>(row, static_cast<uint32_t>(position), run);
    drawn_end = static_cast<uint32_t>(position + run);
  }
}

// The bytes of a row that hold its pixels up to `drawn_end`.
[[gnu::always_inline]] inline uint32_t drawn_bytes(uint32_t drawn_end) { return (drawn_end + 7) / 8; }


// The reference row of a two-dimensional row as a list of its changing
// elements, b1 found by stepping along it a pair at a time from where the
// last code left it.
//
// Read by pixel changes (`Coded` false), the list holds the positions where
// the reference row's colour changes; the decoded row's coded changes become
// the next list when they are exactly that (increasing, below the width), and
// otherwise the row's pixels are scanned for them. The row notes whether it
// codes a change at or before its previous one (a zero-length run), from where
// a reading of the coded transitions may differ.
//
// Read by coded transitions (`Coded` true), the list holds the transitions as
// the reference row's codes gave them, zero-length runs and all, and b1 steps
// as the writers that count those runs as changes step: the second reading of
// a refused strip.
template <bool Coded>
struct ChangeList {
  // Each list: entry 0 the row's start (0), entries 1 to the count the
  // changes, then `change_list_tail` entries of the width, so that b1 can be
  // read without bounds checks.
  uint32_t* ref;  // the reference row's changes
  uint32_t ref_count;
  uint32_t* cur;  // the decoded row's
  uint32_t cur_count;
  uint32_t capacity;  // changes a list holds
  uint32_t width;
  // The row's state, set by start_row, as pointers so that the row loop
  // holds few values: b1 is at `pb` in the reference list, and `top` is the
  // decoded row's last entry (the list's start before its first change).
  // While a row is decoded by pixel changes, the list's start holds the last
  // change coded before the entries after it (-1 as the row begins), so that
  // a change at or before it is seen by looking at the top.
  const uint32_t* pb = nullptr;
  uint32_t* top = nullptr;
  bool exact = true;  // the coded changes so far are the row's pixel changes
  bool repeated = false;  // the row is the reference row again
  bool irregular = false;  // since the strip's start
  bool uncompressed = false;  // a row used uncompressed mode, since the strip's start

  static constexpr uint32_t before_row = UINT32_MAX;  // -1 as a signed entry

  [[gnu::always_inline]] void start_row() {
    pb = ref + 1;
    top = cur;
    if constexpr (!Coded) cur[0] = before_row;
    exact = true;
    repeated = false;
  }
  // A row that is the reference row again is one V0 code for each of its
  // changes and one for its end, as many 1 bits. Read by pixel changes, when
  // they are next: they are taken, the reference's black runs drawn, and the
  // list kept as it is. (Blank rows below blank ones are the most of these.)
  template <bool Inverted>
  [[gnu::always_inline]] bool repeat_row(BitReader& r, uint8_t* line) {
    if constexpr (Coded) {
      return false;
    } else {
      const uint32_t codes = ref_count + 1;
      if (codes > 56) return false;
      if (r.bits < codes) [[unlikely]] {
        top_up(r);
        if (r.bits < codes) return false;
      }
      if ((~r.window >> (64 - codes)) != 0) return false;
      consume(r, codes);
      for (uint32_t i = 1; i <= ref_count; i += 2) fill_run<Inverted>(line, ref[i], ref[i + 1] - ref[i]);
      repeated = true;
      return true;
    }
  }
  // The last change the row coded, -1 when none.
  [[gnu::always_inline]] int64_t last() const { return static_cast<int32_t>(*top); }
  // The coded changes are no longer the row's pixel changes: the list is
  // listed from the row's pixels at its end, and taken up again after
  // `last`, so that it never holds more than the width of changes.
  [[gnu::always_inline]] void restart_after(int64_t last_change) {
    exact = false;
    cur[0] = static_cast<uint32_t>(last_change);
    top = cur;
  }
  // A change the decoded row codes at `position`.
  [[gnu::always_inline]] void coded(int64_t position) {
    if constexpr (Coded) {
      if (top == cur + capacity) abort_decoding(fax_bad_code);
      *++top = static_cast<uint32_t>(std::clamp<int64_t>(position, 0, width));
    } else {
      if (position >= width) return;  // changes at the width, however many, read alike
      // Kept while they rise, so at most the width of them.
      if (position <= last()) [[unlikely]] {
        irregular = true;
        restart_after(position);
        return;
      }
      *++top = static_cast<uint32_t>(position);
    }
  }
  // b1 right of a0 (a0 lies below the width), keeping the colour. Read by
  // coded transitions, only once the row has a change of its own.
  [[gnu::always_inline]] uint32_t b1(int64_t a0, bool) {
    if (!Coded || top != cur)
      while (int64_t{*pb} <= a0) pb += 2;
    return *pb;
  }
  [[gnu::always_inline]] uint32_t b2(uint32_t, bool) {
    const uint32_t b2 = pb[1];
    pb += 2;
    return b2;
  }
  // A vertical code's change a1; false when it lies left of a0 (or of the
  // row's start), which codes no row. At a0 it is a run of length zero,
  // which some writers code.
  [[gnu::always_inline]] bool vertical(uint32_t mode, int64_t a0, int64_t a1, bool black_after) {
    if constexpr (Coded) {
      if (a1 < std::max<int64_t>(a0, 0)) return false;
      if (mode >= mode_v0) {
        ++pb;
      } else if (pb-- == ref) {
        abort_decoding(fax_bad_code);
      }
      coded(a1);
      return true;
    } else {
      // Read by pixel changes, b1 lies right of a0 and so right of the last
      // change, and b1 is past the list's start (at its start only after a
      // code to the left, from which a0 lies right of it and b1 steps on).
      // Every code but one to a0 or to its left is the common path: past b1
      // to the right, back to the change before it to the left, without
      // branches on the code.
      if (a1 > a0) [[likely]] {
        pb += mode >= mode_v0 ? 1 : -1;
        // Written either way; counted only below the width (the list has room
        // for one more than the width of entries).
        top[1] = static_cast<uint32_t>(a1);
        top += a1 < width;
        return true;
      }
      if (a1 < std::max<int64_t>(a0, 0)) return false;
      // Back to a0 (a run of length zero): b1 is looked for from the list's start.
      pb = ref + (black_after ? 2 : 1);
      coded(a1);
      return true;
    }
  }
  [[gnu::always_inline]] void horizontal(int64_t a0, int64_t r1, int64_t r2) {
    coded(a0 + r1);
    coded(a0 + r1 + r2);
  }
  static constexpr bool reads_uncompressed = !Coded;
  // After uncompressed mode: a0 moved on, its colour as the exit code says.
  void after_uncompressed(bool black) {
    restart_after(last());
    uncompressed = true;
    const auto p = pb - ref;
    if (((p & 1) == 0) != black) pb = p > 0 ? pb - 1 : ref + 1;
  }
  // The decoded row becomes the reference row. Returns the row's bytes that
  // may hold black pixels: up to its last change, or all when it ends black.
  template <bool Inverted>
  [[gnu::always_inline]] uint32_t finish_row(const uint8_t* line) {
    if (!Coded && repeated) return ref_count % 2 != 0 ? drawn_bytes(width) : drawn_bytes(ref[ref_count]);
    cur_count = static_cast<uint32_t>(top - cur);
    if constexpr (!Coded) {
      cur[0] = 0;
      if (!exact) cur_count = list_changes<Inverted>(line, width, cur + 1);
    }
    std::fill_n(cur + cur_count + 1, change_list_tail, width);
    std::swap(ref, cur);
    ref_count = cur_count;
    if (Coded || ref_count % 2 != 0) return drawn_bytes(width);
    return drawn_bytes(ref[ref_count]);
  }
};

// Uncompressed mode from a0: every pixel coded, each code up to four white
// pixels and a black one, five white pixels, or the exit with up to four white
// pixels and a tag bit, the colour at the new a0. Returns the position after
// the pixels, past the width when they run over it.
template <bool Inverted>
int64_t decode_uncompressed(BitReader& r, uint8_t* line, int64_t a0, uint32_t width, bool& black) {
  int64_t position = std::max<int64_t>(a0, 0);
  for (;;) {
    // Eleven 0 bits are no code of the mode: refused there, as no more are read.
    const uint32_t zeros = skip_zeros_and_one_up_to(r, 11);
    if (zeros > 10) return row_bad_code;
    if (zeros <= 4) {
      position += zeros;
      if (position >= width) return width + 1;
      fill_run<Inverted>(line, static_cast<uint32_t>(position), 1);
      position += 1;
    } else if (zeros == 5) {
      position += 5;
    } else {
      position += zeros - 6;
      black = read_bit(r) != 0;
      return position;
    }
    if (position > width) return position;
  }
}

// One two-dimensional row against the reference row `ref`. Returns the position
// at which the row ended (the width when sound, any other value when not) and
// sets `end_of_page` on an EOL (in Group 3 only as the row's first code),
// The row's pixels, drawn as it goes, are the reference's to list.
template <bool Inverted, bool Group3, typename Reference>
[[gnu::always_inline]] inline int64_t decode_2d_row(BitReader& r, uint8_t* line, Reference& ref,
                                                    uint32_t width, bool& end_of_page) {
  auto fill_between = [&](int64_t from, int64_t to) {
    if (from < 0 || to <= from || to > int64_t{width}) return;
    fill_run<Inverted>(line, static_cast<uint32_t>(from), static_cast<uint32_t>(to - from));
  };
  if (ref.template repeat_row<Inverted>(r, line)) return width;
  int64_t a0 = -1;  // the imaginary white element before the row
  bool black = false;
  bool first_code = true;
  // A vertical code: a1 from b1, the first changing element right of a0 of
  // the colour opposite to the run at a0.
  auto vertical = [&](uint32_t mode) {
    const uint32_t b1 = ref.b1(a0, black);
    const int64_t a1 = int64_t{b1} + mode - 3;
    if (!ref.vertical(mode, a0, a1, !black)) [[unlikely]]
      return false;
    if (black) fill_between(a0, a1);
    a0 = a1;
    black = !black;
    return true;
  };
  do {
    const ModeCodes codes = read_modes_fast(r);
    const uint32_t mode = codes.mode;
    if (mode <= mode_vr3) [[likely]] {
      if (!vertical(mode)) [[unlikely]]
        return row_bad_code;
      // The vertical code after it, read with it; its bits are taken only
      // when the row goes on.
      if (codes.second != 0 && a0 < int64_t{width}) {
        consume(r, codes.second / 8);
        if (!vertical(codes.second % 8)) [[unlikely]]
          return row_bad_code;
      }
      first_code = false;
      continue;
    }
    switch (mode) {
      case mode_horizontal: {
        // The first run's code read with the mode, when it is a short one.
        const uint32_t first = (black ? codes.runs >> 16 : codes.runs) & 0xFFFF;
        int64_t r1, r2;
        // An EOL where the first run belongs, or after its make-up codes,
        // ends the row at once: the second run is not read.
        if (first != 0) {
          consume(r, first / 256);
          r1 = first % 256;
          r2 = black ? read_white(r) : read_black(r);
        } else if (!black) {
          r1 = read_white(r);
          if (r1 >= run_eol_after_makeup) return -1;
          r2 = read_black(r);
        } else {
          r1 = read_black(r);
          if (r1 >= run_eol_after_makeup) return -1;
          r2 = read_white(r);
        }
        if (a0 < 0) a0 = 0;
        if (!black)
          fill_between(a0 + r1, a0 + r1 + r2);
        else
          fill_between(a0, a0 + r1);
        ref.horizontal(a0, r1, r2);
        a0 += r1 + r2;
        break;
      }
      case mode_pass: {
        // b2: the next changing element after b1, back to the colour at a0.
        const int64_t b2 = ref.b2(ref.b1(a0, black), black);
        if (black) fill_between(a0, b2);
        a0 = b2;
        break;
      }
      case code_eol:
        if (Group3 && !first_code) return -1;
        end_of_page = true;
        return width;
      case mode_extension: {
        const uint32_t which = read_bit(r) << 2 | read_bit(r) << 1;
        if ((which | read_bit(r)) != 0b111 || !Reference::reads_uncompressed) return row_bad_code;
        {
          // On copies: the reader and the colour passed by reference out of
          // line would have to live in memory through the whole row.
          BitReader t = r;
          bool t_black = black;
          a0 = decode_uncompressed<Inverted>(t, line, a0, width, t_black);
          r = t;
          black = t_black;
        }
        if (a0 == row_bad_code) return row_bad_code;
        ref.after_uncompressed(black);
        break;
      }
      default:  // mode_invalid
        return row_bad_code;
    }
    first_code = false;
  } while (a0 >= 0 && a0 < int64_t{width});
  return a0;
}

// A one-dimensional row (modified Huffman, T.4 one-dimensional, or a tagged
// one-dimensional row of a two-dimensional Group 3 page) from its first white
// run `code`, white and black runs by turns until they reach the width, each
// change noted in `ref`. Returns the position reached (the width when sound);
// `drawn_end` becomes the end of the last black run drawn.
template <bool Inverted, typename Reference>
[[gnu::always_inline]] inline uint64_t decode_1d_row(BitReader& r, uint8_t* line, Reference& ref,
                                                     uint32_t width, uint32_t code, uint32_t& drawn_end) {
  uint64_t position = 0;
  drawn_end = 0;
  // The next run's code when it was read with the last one; its bits are
  // taken only when the row goes on.
  uint32_t next = 0;
  for (;;) {
    position += code;
    if (position >= width) break;
    ref.coded(static_cast<int64_t>(position));
    uint32_t run;
    if (next != 0) {
      consume(r, next / 256);
      run = next % 256;
      next = 0;
    } else {
      run = read_run_and_next(r, black_peek_table, white_after_black, black_code_tree, next);
    }
    draw_run<Inverted>(line, position, run, width, drawn_end);
    position += run;
    if (position >= width) break;
    ref.coded(static_cast<int64_t>(position));
    if (next != 0) {
      consume(r, next / 256);
      code = next % 256;
      next = 0;
    } else {
      code = read_run_and_next(r, white_peek_table, black_after_white, white_code_tree, next);
    }
  }
  return position;
}

// The reference of rows that note no changes: one-dimensional pages.
struct NoChanges {
  [[gnu::always_inline]] void coded(int64_t) {}
};
