// Row decoders: modified Huffman and T.4 one-dimensional rows, and T.6 rows.
#include <cstdint>

#include "viewer/ccitt/code_trees.h"
#include "viewer/ccitt/fax_state.h"

namespace {

constexpr uint8_t white = 0;
constexpr uint8_t black = 0xFF;

// Positions are kept wide, so that hostile run lengths cannot wrap around to
// the width; the result is clamped to 32 bits, past the width.
uint32_t clamp_position(int64_t position) {
  if (position < 0 || position > int64_t{UINT32_MAX}) return UINT32_MAX;
  return static_cast<uint32_t>(position);
}

// Draws black from `from` up to `to` (exclusive) when that is a sound run.
void fill_between(int64_t from, int64_t to) {
  if (from < 0 || to <= from || to > int64_t{fax_decoder.width}) return;
  fill_black_run(static_cast<uint32_t>(from), static_cast<uint32_t>(to - from));
}

// Colour of the reference row's pixel at a0; the pixel before the row (a0 = -1)
// is the zero byte before the reference row and reads white.
uint8_t reference_colour(int64_t a0) {
  const uint8_t* ref = fax_decoder.reference_row;
  if (a0 < 0) return (ref[-1] & 1) ? black : white;
  const auto p = static_cast<uint32_t>(a0);
  return (ref[p / 8] >> (7 - p % 8)) & 1 ? black : white;
}

// b1: the first changing element of the reference row right of a0 whose
// colour is opposite to the coding row's current colour (T.6 section 2.2.2).
uint32_t find_b1(int64_t a0, uint8_t colour) {
  uint8_t* ref = fax_decoder.reference_row;
  const uint8_t rc = reference_colour(a0);
  uint32_t b = find_next_change(ref, static_cast<uint32_t>(a0 + 1), rc);
  // The change at b is to `colour` itself: take the following one.
  if (colour != rc) b = find_next_change(ref, b + 1, colour);
  return b;
}

}  // namespace

uint32_t decode_mh_line() {
  const uint32_t width = fax_decoder.width;
  uint64_t position = 0;
  for (;;) {
    position += read_code(white_code_tree);
    if (position >= width) break;
    const uint32_t run = read_code(black_code_tree);
    fill_black_run(static_cast<uint32_t>(position), run);
    position += run;
    if (position >= width) break;
  }
  // Every modified Huffman row starts on a byte boundary.
  align_to_byte();
  return clamp_position(static_cast<int64_t>(position));
}

uint32_t decode_g3_line() {
  const uint32_t width = fax_decoder.width;
  uint64_t position = 0;
  uint32_t code = read_code(white_code_tree);
  if (code == code_eol) {
    code = read_code(white_code_tree);
    // Two EOLs where a row begins: the return-to-control sequence ends the page.
    if (code == code_eol) {
      fax_decoder.end_of_page = 1;
      return width;
    }
  }
  for (;;) {
    position += code;
    if (position >= width) break;
    const uint32_t run = read_code(black_code_tree);
    fill_black_run(static_cast<uint32_t>(position), run);
    position += run;
    if (position >= width) break;
    code = read_code(white_code_tree);
  }
  return clamp_position(static_cast<int64_t>(position));
}

uint32_t decode_g4_line() {
  FaxDecoder& d = fax_decoder;
  const int64_t width = d.width;
  int64_t a0 = -1;  // the imaginary white element before the row
  uint8_t colour = white;
  do {
    const uint32_t mode = read_code(mode_code_tree);
    switch (mode) {
      case mode_vl3:
      case mode_vl2:
      case mode_vl1:
      case mode_v0:
      case mode_vr1:
      case mode_vr2:
      case mode_vr3: {
        const int64_t a1 = int64_t{find_b1(a0, colour)} + mode - 3;
        if (colour == black) fill_between(a0, a1);
        a0 = a1;
        colour = colour == white ? black : white;
        break;
      }
      case mode_horizontal: {
        const CodeTree first = colour == white ? white_code_tree : black_code_tree;
        const CodeTree second = colour == white ? black_code_tree : white_code_tree;
        const int64_t r1 = read_code(first);
        const int64_t r2 = read_code(second);
        if (a0 < 0) a0 = 0;
        if (colour == white)
          fill_between(a0 + r1, a0 + r1 + r2);
        else
          fill_between(a0, a0 + r1);
        a0 += r1 + r2;
        break;
      }
      case mode_pass: {
        const uint32_t b1 = find_b1(a0, colour);
        const uint8_t other = colour == white ? black : white;
        const int64_t b2 = find_next_change(d.reference_row, b1 + 1, other);
        if (colour == black) fill_between(a0, b2);
        a0 = b2;
        break;
      }
      case code_eol:
        d.end_of_page = 1;
        return d.width;
      default:  // mode_invalid, among them the uncompressed-mode extension
        abort_decoding(fax_bad_code);
    }
  } while (a0 >= 0 && a0 < width);
  return clamp_position(a0);
}
