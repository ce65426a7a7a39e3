// The page loops: modified Huffman and T.4 one-dimensional rows, and the
// two-dimensional rows of T.4 and T.6, with the bit input and the row state
// held in locals.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "viewer/ccitt/bit_reader.h"
#include "viewer/ccitt/code_trees.h"
#include "viewer/ccitt/fax_state.h"
#include "viewer/ccitt/row_words.h"

namespace {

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

// After an end code: the row in hand keeps what was drawn, and every row not
// yet decoded stays white.
void finish_white(uint32_t row, uint32_t rows, uint32_t drawn_end) {
  for (; row < rows; ++row, drawn_end = 0) advance_row(drawn_bytes(drawn_end));
}

template <bool Inverted>
int32_t run_mh_page_in(uint32_t rows) {
  FaxDecoder& d = fax_decoder;
  const uint32_t width = d.width;
  BitReader r = d.reader;
  for (uint32_t row = 0; row < rows; ++row) {
    uint8_t* const line = d.current_row;
    uint64_t position = 0;
    uint32_t drawn_end = 0;
    for (;;) {
      position += read_white(r);
      if (position >= width) break;
      const uint32_t run = read_black(r);
      draw_run<Inverted>(line, position, run, width, drawn_end);
      position += run;
      if (position >= width) break;
    }
    // Every modified Huffman row starts on a byte boundary.
    align_reader(r);
    if (position != width) return fax_bad_line_width;
    advance_row(drawn_bytes(drawn_end));
  }
  return fax_ok;
}

template <bool Inverted>
int32_t run_g3_page_in(uint32_t rows) {
  FaxDecoder& d = fax_decoder;
  const uint32_t width = d.width;
  BitReader r = d.reader;
  for (uint32_t row = 0; row < rows; ++row) {
    uint8_t* const line = d.current_row;
    uint64_t position = 0;
    uint32_t drawn_end = 0;
    uint32_t code = read_white(r);
    if (code == run_eol) {
      code = read_white(r);
      // Two EOLs where a row begins: the return-to-control sequence ends the page.
      if (code == run_eol) {
        finish_white(row, rows, 0);
        return fax_ok;
      }
    }
    for (;;) {
      position += code;
      if (position >= width) break;
      const uint32_t run = read_black(r);
      draw_run<Inverted>(line, position, run, width, drawn_end);
      position += run;
      if (position >= width) break;
      code = read_white(r);
    }
    if (position != width) return fax_bad_line_width;
    advance_row(drawn_bytes(drawn_end));
  }
  return fax_ok;
}

// The reference row of a two-dimensional row, kept as change masks: b1 and b2
// are the reference row's changing elements. The row being decoded notes
// whether it codes a change at or before its previous one (a zero-length run),
// from where a reading of the coded transitions may differ.
struct MaskReference {
  uint8_t* masks;
  uint32_t limit;  // changing elements lie below it (see mark_changes)
  uint32_t width;
  int64_t last = -1;  // the row's last coded change
  bool irregular = false;  // since the strip's start

  [[gnu::always_inline]] void start_row() { last = -1; }
  [[gnu::always_inline]] uint32_t b1(int64_t a0, bool black) {
    return find_change(masks, static_cast<uint32_t>(a0 + 1), limit, !black, width);
  }
  [[gnu::always_inline]] uint32_t b2(uint32_t b1, bool black) {
    return b1 >= width ? width : find_change(masks, b1 + 1, limit, black, width);
  }
  // a1 of a vertical mode: VL can come back to or before the last change;
  // V0 and VR lie past a0, which is at or after it.
  [[gnu::always_inline]] void vertical(uint32_t mode, int64_t, int64_t a1) {
    if (mode < mode_v0) irregular |= a1 <= last;
    last = a1;
  }
  // A horizontal mode's two changes; changes at the width, however many, read
  // alike either way.
  [[gnu::always_inline]] void horizontal(int64_t a0, int64_t r1, int64_t r2) {
    irregular |= (r1 == 0 && a0 == last) || (r2 == 0 && a0 + r1 < width);
    last = a0 + r1 + r2;
  }
  [[gnu::always_inline]] void coded(int64_t position) {
    irregular |= position <= last && position < width;
    last = position;
  }
  static constexpr bool reads_uncompressed = true;
  template <bool Inverted>
  [[gnu::always_inline]] void finish_row(const uint8_t* line, uint32_t black_end) {
    limit = std::min(width, black_end + 1);
    mark_changes<Inverted>(line, limit, width, masks);
  }
};

// The reference row kept as the transitions its coding gave, zero-length runs
// and all, with b1 found by stepping along them a pair at a time: the reading
// of streams whose writers count zero-length runs as changes.
struct TransitionReference {
  uint32_t* ref;  // the reference row's transitions
  uint32_t ref_count;
  uint32_t* cur;  // the decoded row's
  uint32_t cur_count;
  uint32_t capacity;
  uint32_t width;
  int64_t p = 1;  // b1 is transition p (the first white run's end to begin with)

  [[gnu::always_inline]] uint32_t at(int64_t i) const {
    if (i < 0) abort_decoding(fax_bad_code);
    // Transition 0 is the row's start; transition k ends the k-th run.
    if (i == 0) return 0;
    return static_cast<uint64_t>(i) > ref_count ? width : ref[i - 1];
  }
  void start_row() {
    p = 1;
    cur_count = 0;
  }
  uint32_t b1(int64_t a0, bool) {
    // Once the row has a change, b1 moves on past a0, keeping its colour.
    if (cur_count != 0)
      while (at(p) <= a0 && at(p) < width) p += 2;
    return at(p);
  }
  uint32_t b2(uint32_t, bool) {
    const uint32_t b2 = at(p + 1);
    p += 2;
    return b2;
  }
  void vertical(uint32_t mode, int64_t a0, int64_t a1) {
    // A change left of a0 is no clean coding here.
    if (a1 < std::max<int64_t>(a0, 0)) abort_decoding(fax_bad_code);
    p += mode < mode_v0 ? -1 : 1;
    coded(a1);
  }
  void horizontal(int64_t a0, int64_t r1, int64_t r2) {
    coded(a0 + r1);
    coded(a0 + r1 + r2);
  }
  void coded(int64_t position) {
    if (cur_count == capacity) abort_decoding(fax_bad_code);
    cur[cur_count++] = static_cast<uint32_t>(std::clamp<int64_t>(position, 0, width));
  }
  static constexpr bool reads_uncompressed = false;
  static constexpr bool irregular = false;
  template <bool Inverted>
  void finish_row(const uint8_t*, uint32_t) {
    std::swap(ref, cur);
    ref_count = cur_count;
  }
};

// Uncompressed mode from a0: every pixel coded, each code up to four white
// pixels and a black one, five white pixels, or the exit with up to four white
// pixels and a tag bit, the colour at the new a0. Returns the position after
// the pixels, past the width when they run over it.
template <bool Inverted>
int64_t decode_uncompressed(BitReader& r, uint8_t* line, int64_t a0, uint32_t width, bool& black,
                            uint32_t& drawn_end) {
  int64_t position = std::max<int64_t>(a0, 0);
  for (;;) {
    const uint32_t zeros = skip_zeros_and_one(r);
    if (zeros > 10) abort_decoding(fax_bad_code);
    if (zeros <= 4) {
      position += zeros;
      if (position >= width) return width + 1;
      fill_run<Inverted>(line, static_cast<uint32_t>(position), 1);
      drawn_end = std::max(drawn_end, static_cast<uint32_t>(position + 1));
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
// `black_end` to the position after the row's last black pixel.
template <bool Inverted, bool Group3, typename Reference>
[[gnu::always_inline]] inline int64_t decode_2d_row(BitReader& r, uint8_t* line, Reference& ref,
                                                    uint32_t width, bool& end_of_page, uint32_t& black_end) {
  uint32_t drawn_end = 0;
  auto fill_between = [&](int64_t from, int64_t to) {
    if (from < 0 || to <= from || to > int64_t{width}) return;
    fill_run<Inverted>(line, static_cast<uint32_t>(from), static_cast<uint32_t>(to - from));
    drawn_end = std::max(drawn_end, static_cast<uint32_t>(to));
  };
  int64_t a0 = -1;  // the imaginary white element before the row
  bool black = false;
  bool first_code = true;
  do {
    const uint32_t mode = read_mode_fast(r);
    if (mode <= mode_vr3) [[likely]] {
      // b1: the first changing element right of a0 of the colour opposite to
      // the run at a0.
      const uint32_t b1 = ref.b1(a0, black);
      const int64_t a1 = int64_t{b1} + mode - 3;
      ref.vertical(mode, a0, a1);
      if (black) fill_between(a0, a1);
      a0 = a1;
      black = !black;
      first_code = false;
      continue;
    }
    switch (mode) {
      case mode_horizontal: {
        int64_t r1, r2;
        if (!black) {
          r1 = read_white(r);
          if (r1 == run_eol) return -1;  // an EOL where a run belongs
          r2 = read_black(r);
        } else {
          r1 = read_black(r);
          if (r1 == run_eol) return -1;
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
        black_end = drawn_end;
        return width;
      case mode_extension: {
        const uint32_t which = read_bit(r) << 2 | read_bit(r) << 1;
        if ((which | read_bit(r)) != 0b111 || !Reference::reads_uncompressed) abort_decoding(fax_bad_code);
        a0 = decode_uncompressed<Inverted>(r, line, a0, width, black, drawn_end);
        break;
      }
      default:  // mode_invalid
        abort_decoding(fax_bad_code);
    }
    first_code = false;
  } while (a0 >= 0 && a0 < int64_t{width});
  black_end = drawn_end;
  return a0;
}

// A one-dimensional row of a two-dimensional Group 3 page, from its first
// white run `code`: as run_g3_page_in's rows, noting the changes it codes.
template <bool Inverted, typename Reference>
[[gnu::always_inline]] inline uint64_t decode_1d_row(BitReader& r, uint8_t* line, Reference& ref,
                                                     uint32_t width, uint32_t code, uint32_t& black_end) {
  uint64_t position = 0;
  black_end = 0;
  for (;;) {
    position += code;
    if (position >= width) break;
    ref.coded(static_cast<int64_t>(position));
    const uint32_t run = read_black(r);
    draw_run<Inverted>(line, position, run, width, black_end);
    position += run;
    if (position >= width) break;
    ref.coded(static_cast<int64_t>(position));
    code = read_white(r);
  }
  return position;
}

// The two-dimensional page loops: Group 4, and Group 3 with each row after an
// EOL and a tag bit (1: a one-dimensional row, 0: a row against the one above).
template <bool Inverted, bool Group3, typename Reference>
int32_t run_2d_page_in(uint32_t rows, Reference& reference) {
  FaxDecoder& d = fax_decoder;
  // A local copy, so that the stores into the rows do not make the compiler
  // reload it from memory at every turn.
  Reference ref = reference;
  struct WriteBack {
    Reference& to;
    const Reference& from;
    ~WriteBack() { to = from; }
  } write_back{reference, ref};
  const uint32_t width = d.width;
  BitReader r = d.reader;
  for (uint32_t row = 0; row < rows; ++row) {
    uint8_t* const line = d.current_row;
    bool end_of_page = false;
    uint32_t black_end = 0;
    ref.start_row();
    int64_t end;
    if constexpr (Group3) {
      // Every row follows an EOL.
      if (skip_zeros_and_one(r) < 11) return fax_bad_line_width;
      if (read_bit(r) != 0) {
        const uint32_t code = read_white(r);
        // An EOL where a row's first run belongs: the return to control.
        if (code == run_eol) {
          finish_white(row, rows, 0);
          return fax_ok;
        }
        end = static_cast<int64_t>(
            std::min<uint64_t>(decode_1d_row<Inverted>(r, line, ref, width, code, black_end), INT64_MAX));
      } else {
        end = decode_2d_row<Inverted, true>(r, line, ref, width, end_of_page, black_end);
      }
    } else {
      end = decode_2d_row<Inverted, false>(r, line, ref, width, end_of_page, black_end);
    }
    if (end != int64_t{width}) return fax_bad_line_width;
    if (end_of_page) {
      finish_white(row, rows, black_end);
      return fax_ok;
    }
    // Marked before the block can be handed over and cleared.
    ref.template finish_row<Inverted>(line, black_end);
    advance_row(drawn_bytes(black_end), ref.irregular);
  }
  return fax_ok;
}

template <bool Inverted>
int32_t run_2d_page_masks(uint32_t rows) {
  FaxDecoder& d = fax_decoder;
  // The reference row is kept as its change masks; the area starts all 0,
  // which is the all-white row.
  MaskReference ref{d.reference_row, 1, d.width};
  const int32_t status = d.compression == 3 ? run_2d_page_in<Inverted, true>(rows, ref)
                                            : run_2d_page_in<Inverted, false>(rows, ref);
  d.irregular = ref.irregular;
  return status;
}

template <bool Inverted>
int32_t run_2d_page_transitions(uint32_t rows) {
  FaxDecoder& d = fax_decoder;
  // The all-white reference row: one white run over the width.
  d.transitions[0] = d.width;
  TransitionReference ref{d.transitions.get(), 1, d.transitions.get() + d.transition_capacity, 0,
                          d.transition_capacity, d.width};
  return d.compression == 3 ? run_2d_page_in<Inverted, true>(rows, ref) : run_2d_page_in<Inverted, false>(rows, ref);
}

}  // namespace

// Rows to be complemented are decoded complemented, so that the hand-over
// needs no pass of its own.
int32_t run_mh_page(uint32_t rows) {
  return fax_decoder.negate ? run_mh_page_in<true>(rows) : run_mh_page_in<false>(rows);
}

int32_t run_g3_page(uint32_t rows) {
  return fax_decoder.negate ? run_g3_page_in<true>(rows) : run_g3_page_in<false>(rows);
}

int32_t run_2d_page(uint32_t rows) {
  return fax_decoder.negate ? run_2d_page_masks<true>(rows) : run_2d_page_masks<false>(rows);
}

int32_t run_2d_page_by_transitions(uint32_t rows) {
  return fax_decoder.negate ? run_2d_page_transitions<true>(rows) : run_2d_page_transitions<false>(rows);
}
