// The page loops of the three codings: modified Huffman and T.4 one-dimensional
// rows, and T.6 rows, with the bit input and the row state held in locals.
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
// is dropped whole.
template <bool Inverted>
[[gnu::always_inline]] inline void draw_run(uint8_t* row, uint64_t position, uint32_t run,
                                            uint32_t width) {
  if (run != 0 && position + run <= width)
    fill_run<Inverted>(row, static_cast<uint32_t>(position), run);
}

// After an end code: the row in hand and every row not yet decoded stay white.
void finish_white(uint32_t row, uint32_t rows) {
  for (; row < rows; ++row) advance_row();
}

template <bool Inverted>
int32_t run_mh_page_in(uint32_t rows) {
  FaxDecoder& d = fax_decoder;
  const uint32_t width = d.width;
  BitReader r = d.reader;
  for (uint32_t row = 0; row < rows; ++row) {
    uint8_t* const line = d.current_row;
    uint64_t position = 0;
    for (;;) {
      position += read_white(r);
      if (position >= width) break;
      const uint32_t run = read_black(r);
      draw_run<Inverted>(line, position, run, width);
      position += run;
      if (position >= width) break;
    }
    // Every modified Huffman row starts on a byte boundary.
    align_reader(r);
    if (position != width) return fax_bad_line_width;
    advance_row();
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
    uint32_t code = read_white(r);
    if (code == run_eol) {
      code = read_white(r);
      // Two EOLs where a row begins: the return-to-control sequence ends the page.
      if (code == run_eol) {
        finish_white(row, rows);
        return fax_ok;
      }
    }
    for (;;) {
      position += code;
      if (position >= width) break;
      const uint32_t run = read_black(r);
      draw_run<Inverted>(line, position, run, width);
      position += run;
      if (position >= width) break;
      code = read_white(r);
    }
    if (position != width) return fax_bad_line_width;
    advance_row();
  }
  return fax_ok;
}

// One T.6 row against the reference row marked in `ref` up to `limit`. Returns
// the position at which the row ended (the width when sound, any other value
// when not) and sets `end_of_page` on an EOL, `black_end` to the position
// after the row's last black pixel.
template <bool Inverted>
[[gnu::always_inline]] inline int64_t decode_g4_row(BitReader& r, uint8_t* line, const uint8_t* ref,
                                                    uint32_t limit, uint32_t width,
                                                    bool& end_of_page, uint32_t& black_end) {
  uint32_t drawn_end = 0;
  auto fill_between = [&](int64_t from, int64_t to) {
    if (from < 0 || to <= from || to > int64_t{width}) return;
    fill_run<Inverted>(line, static_cast<uint32_t>(from), static_cast<uint32_t>(to - from));
    drawn_end = std::max(drawn_end, static_cast<uint32_t>(to));
  };
  int64_t a0 = -1;  // the imaginary white element before the row
  bool black = false;
  do {
    const uint32_t mode = read_mode_fast(r);
    if (mode <= mode_vr3) [[likely]] {
      // b1: the first changing element right of a0 of the colour opposite to
      // the run at a0.
      const uint32_t b1 = find_change(ref, static_cast<uint32_t>(a0 + 1), limit, !black, width);
      const int64_t a1 = int64_t{b1} + mode - 3;
      if (black) fill_between(a0, a1);
      a0 = a1;
      black = !black;
      continue;
    }
    switch (mode) {
      case mode_horizontal: {
        int64_t r1, r2;
        if (!black) {
          r1 = read_white(r);
          r2 = read_black(r);
        } else {
          r1 = read_black(r);
          r2 = read_white(r);
        }
        if (a0 < 0) a0 = 0;
        if (!black)
          fill_between(a0 + r1, a0 + r1 + r2);
        else
          fill_between(a0, a0 + r1);
        a0 += r1 + r2;
        break;
      }
      case mode_pass: {
        const uint32_t b1 = find_change(ref, static_cast<uint32_t>(a0 + 1), limit, !black, width);
        // b2: the next changing element after b1, back to the colour at a0.
        const int64_t b2 = b1 >= width ? width : find_change(ref, b1 + 1, limit, black, width);
        if (black) fill_between(a0, b2);
        a0 = b2;
        break;
      }
      case code_eol:
        end_of_page = true;
        black_end = drawn_end;
        return width;
      default:  // mode_invalid, among them the uncompressed-mode extension
        abort_decoding(fax_bad_code);
    }
  } while (a0 >= 0 && a0 < int64_t{width});
  black_end = drawn_end;
  return a0;
}

template <bool Inverted>
int32_t run_g4_page_in(uint32_t rows) {
  FaxDecoder& d = fax_decoder;
  const uint32_t width = d.width;
  // The reference row is kept as its change masks; the area starts all 0,
  // which is the all-white row. Changing elements lie below the width and at
  // most at the pixel after the reference row's last black one.
  uint8_t* const masks = d.reference_row;
  uint32_t limit = 1;
  BitReader r = d.reader;
  for (uint32_t row = 0; row < rows; ++row) {
    uint8_t* const line = d.current_row;
    bool end_of_page = false;
    uint32_t black_end = 0;
    if (decode_g4_row<Inverted>(r, line, masks, limit, width, end_of_page, black_end) != int64_t{width})
      return fax_bad_line_width;
    if (end_of_page) {
      finish_white(row, rows);
      return fax_ok;
    }
    // Marked before the block can be handed over and cleared.
    limit = std::min(width, black_end + 1);
    mark_changes<Inverted>(line, limit, width, masks);
    advance_row();
  }
  return fax_ok;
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

int32_t run_g4_page(uint32_t rows) {
  return fax_decoder.negate ? run_g4_page_in<true>(rows) : run_g4_page_in<false>(rows);
}
