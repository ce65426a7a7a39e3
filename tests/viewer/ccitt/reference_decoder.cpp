// The reference decoder: bit input, row block, page loops, the walk, the row
// decoders and the row primitives, each as plain as it can be.
#include "reference_decoder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "viewer/ccitt/code_trees.h"
#include "viewer/tiff/adjust_bits.h"

namespace refdec {

namespace {

constexpr uint32_t chunk_size = 32768;
constexpr uint32_t block_limit = 65536;

// The whole state of one page. The functions below share the single object `dec`, so pages are
// decoded one at a time and the fetch and store callbacks must not call decode_page.
struct Decoder {
  uint32_t width = 0;
  uint32_t bytes_per_row = 0;
  int32_t compression = 0;
  int negate = 0;
  int reverse = 0;
  FaxFetch fetch = nullptr;
  FaxStore store = nullptr;

  std::unique_ptr<uint8_t[]> input_buffer;
  uint32_t input_pos = 0;
  uint32_t input_end = 0;
  // The one to three bytes left at the end of a chunk after its whole 32-bit words.
  uint32_t tail_bytes = 0;
  // The next bit to read is always the highest; bits_left tells how many are valid.
  uint32_t bit_buffer = 0;
  uint32_t bits_left = 0;

  // Holds the block of rows and, for compression 4, the reference row behind it.
  std::unique_ptr<uint8_t[]> block_area;
  uint8_t* word_base = nullptr;
  uint8_t* block = nullptr;
  uint32_t block_size = 0;
  uint8_t* current_row = nullptr;
  uint8_t* block_end = nullptr;
  uint8_t* reference_row = nullptr;
  int end_of_page = 0;

  // Byte and bit of pixel position `width`, one past the row. Width 10 gives byte 1 and mask 0x20,
  // inside the padding; width 1728 gives byte 216, just after the row's 216 bytes.
  uint32_t sentinel_byte = 0;
  uint8_t sentinel_mask = 0;
  uint8_t sentinel_clear = 0;
};

Decoder dec;

// Carries a status from any depth of the decoding straight to decode_page, which catches it and
// returns it.
struct Abort {
  int32_t status;
};

[[noreturn]] void abort_decoding(int32_t status) { throw Abort{status}; }

// Turns a callback's negative result into a positive status; the unsigned subtraction keeps the
// smallest int from overflowing.
int32_t negated(int r) { return static_cast<int32_t>(0u - static_cast<uint32_t>(r)); }

uint32_t round_up4(uint32_t n) { return (n + 3u) & ~3u; }

// ---- bit input

void refill_input() {
  uint32_t size = chunk_size;
  const int r = dec.fetch(dec.input_buffer.get(), size);
  if (r == 1) abort_decoding(fax_end_of_data);
  if (r < 0) abort_decoding(negated(r));
  if (size == 0) abort_decoding(fax_end_of_data);
  // A reported size larger than the buffer is cut to it, so that later reads stay inside.
  size = std::min(size, chunk_size);
  if (dec.reverse) adjust_bits(dec.input_buffer.get(), size, 0, 1);
  dec.tail_bytes = size % 4;
  dec.input_pos = 0;
  // A chunk of 10 bytes gives input_end 8 and tail_bytes 2.
  dec.input_end = size - dec.tail_bytes;
}

// Called when no bits are left. It takes a whole word if there is one, then the chunk's odd bytes,
// and only then fetches more and tries again.
void load_bits() {
  for (;;) {
    const uint8_t* in = dec.input_buffer.get();
    if (dec.input_pos < dec.input_end) {
      const uint8_t* p = in + dec.input_pos;
      dec.bit_buffer = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
      dec.input_pos += 4;
      dec.bits_left = 32;
      return;
    }
    if (dec.tail_bytes > 0) {
      const uint8_t* p = in + dec.input_end;
      uint32_t word = 0;
      for (uint32_t i = 0; i < dec.tail_bytes; ++i) word |= uint32_t{p[i]} << (24 - 8 * i);
      dec.bit_buffer = word;
      // The tail word is padded with zeros, but only its real bits are counted, so the padding is
      // never read as data.
      dec.bits_left = 8 * dec.tail_bytes;
      dec.tail_bytes = 0;
      return;
    }
    refill_input();
  }
}

uint32_t next_bit() {
  if (dec.bits_left == 0) load_bits();
  --dec.bits_left;
  const uint32_t bit = dec.bit_buffer >> 31;
  dec.bit_buffer <<= 1;
  return bit;
}

void align_to_byte() {
  // Bits are loaded in whole bytes, so the remainder by 8 is the unread part of the current byte:
  // with 13 bits left, 5 are dropped, and on a boundary none.
  const uint32_t k = dec.bits_left % 8;
  dec.bit_buffer <<= k;
  dec.bits_left -= k;
}

// ---- the walk

uint32_t read_code(CodeTree tree) {
  // Adds up make-up codes until a terminating code below 64 arrives: 128 and then 5 give 133.
  // code_eol ends the sum as well. In the tree a positive entry, halved, is the index of the next
  // pair; any other entry is the negated value of a finished code.
  uint32_t sum = 0;
  for (;;) {
    std::size_t node = 0;
    int16_t entry;
    while ((entry = tree[node + next_bit()]) > 0) node = static_cast<std::size_t>(entry) / 2;
    const uint32_t value = static_cast<uint16_t>(-entry);
    // The sum stops at UINT32_MAX instead of wrapping round to a small run that might look valid.
    sum = value > UINT32_MAX - sum ? UINT32_MAX : sum + value;
    if (value < 64 || value == code_eol) return sum;
  }
}

// ---- row primitives, 32 pixels at a time

uint32_t load_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void store_be32(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

void or_be32(uint8_t* p, uint32_t mask) { store_be32(p, load_be32(p) | mask); }

struct WordSpot {
  uint8_t* word;
  uint32_t bit;
};

// Words are counted from word_base, not from the row, because a row may begin in the middle of a
// word. With 5 bytes per row, pixel 10 of the second row is in byte 6, so the result is the word
// at byte 4 and bit 18.
WordSpot locate(uint8_t* row, uint32_t position) {
  const auto byte_index = static_cast<std::size_t>(row - dec.word_base) + position / 8;
  return {dec.word_base + (byte_index & ~std::size_t{3}),
          static_cast<uint32_t>((byte_index & 3) * 8 + position % 8)};
}

void fill_black_run(uint32_t position, uint32_t length) {
  if (length == 0) return;
  // A run that would pass the right edge is not drawn at all; the caller still adds its length,
  // and the row then fails the width check. The 64-bit sum cannot wrap.
  if (uint64_t{position} + length > dec.width) return;
  WordSpot spot = locate(dec.current_row, position);
  if (spot.bit + length <= 32) {
    // `tail` masks the pixels after the run: bit 4 and length 8 leave 0x0FF00000 to set. A run
    // ending exactly at the word's end is handled apart, because a shift by 32 is undefined.
    const uint32_t tail = spot.bit + length == 32 ? 0 : ~uint32_t{0} >> (spot.bit + length);
    or_be32(spot.word, (~uint32_t{0} >> spot.bit) & ~tail);
    return;
  }
  or_be32(spot.word, ~uint32_t{0} >> spot.bit);
  length -= 32 - spot.bit;
  uint8_t* word = spot.word + 4;
  // Words inside the run are black throughout and can be overwritten; the first and last may hold
  // other pixels and are only or-ed.
  for (; length >= 32; length -= 32, word += 4) store_be32(word, ~uint32_t{0});
  if (length > 0) or_be32(word, ~uint32_t{0} << (32 - length));
}

// Returns the first position from `start` on that is not of `colour`, or the width. The pixel just
// past the row is first set to the opposite colour, so the search below always stops there and
// needs no bounds check. This writes to the row, or to the byte after it when the width is a
// multiple of 8, so that byte must exist.
uint32_t find_next_change(uint8_t* row, uint32_t start, uint8_t colour) {
  if (start >= dec.width) return dec.width;
  if (colour == 0)
    row[dec.sentinel_byte] = static_cast<uint8_t>(row[dec.sentinel_byte] | dec.sentinel_mask);
  else
    row[dec.sentinel_byte] = static_cast<uint8_t>(row[dec.sentinel_byte] & dec.sentinel_clear);
  // Inverting the words when searching from black makes the wanted pixel a one bit in both cases,
  // which countl_zero can find.
  const uint32_t flip = colour == 0 ? 0 : ~uint32_t{0};
  const WordSpot spot = locate(row, start);
  const uint32_t first = (load_be32(spot.word) ^ flip) << spot.bit;
  if (first != 0) return start + static_cast<uint32_t>(std::countl_zero(first));
  // From here `position` is the pixel at the first bit of the word being looked at.
  uint32_t position = start + (32 - spot.bit);
  const uint8_t* word = spot.word + 4;
  for (;; word += 4, position += 32) {
    const uint32_t w = load_be32(word) ^ flip;
    if (w != 0) return position + static_cast<uint32_t>(std::countl_zero(w));
  }
}

// ---- row decoders

constexpr uint8_t white = 0;
constexpr uint8_t black = 0xFF;

// A position out of range becomes UINT32_MAX rather than losing its high bits, which could make it
// equal the width by chance.
uint32_t clamp_position(int64_t position) {
  if (position < 0 || position > int64_t{UINT32_MAX}) return UINT32_MAX;
  return static_cast<uint32_t>(position);
}

void fill_between(int64_t from, int64_t to) {
  if (from < 0 || to <= from || to > int64_t{dec.width}) return;
  fill_black_run(static_cast<uint32_t>(from), static_cast<uint32_t>(to - from));
}

uint8_t reference_colour(int64_t a0) {
  const uint8_t* ref = dec.reference_row;
  // Position -1 is the last bit of the byte before the reference row, which run_page_loop clears,
  // so the imaginary pixel before each row is white.
  if (a0 < 0) return (ref[-1] & 1) ? black : white;
  const auto p = static_cast<uint32_t>(a0);
  return (ref[p / 8] >> (7 - p % 8)) & 1 ? black : white;
}

uint32_t find_b1(int64_t a0, uint8_t colour) {
  uint8_t* ref = dec.reference_row;
  const uint8_t rc = reference_colour(a0);
  // The first change leaves the colour found above a0. If that was not the coding colour, the
  // change leads into it and the following one is b1. On an all-white reference row b1 is the
  // width, so a single V0 code finishes a white row.
  uint32_t b = find_next_change(ref, static_cast<uint32_t>(a0 + 1), rc);
  if (colour != rc) b = find_next_change(ref, b + 1, colour);
  return b;
}

uint32_t decode_mh_line() {
  const uint32_t width = dec.width;
  // 64 bits wide, so adding runs of up to UINT32_MAX cannot wrap.
  uint64_t position = 0;
  for (;;) {
    position += read_code(white_code_tree);
    if (position >= width) break;
    const uint32_t run = read_code(black_code_tree);
    fill_black_run(static_cast<uint32_t>(position), run);
    position += run;
    if (position >= width) break;
  }
  // The next row starts on a byte boundary, whichever colour ended this one.
  align_to_byte();
  return clamp_position(static_cast<int64_t>(position));
}

uint32_t decode_g3_line() {
  const uint32_t width = dec.width;
  uint64_t position = 0;
  uint32_t code = read_code(white_code_tree);
  // One EOL before a row is skipped. A second directly after it ends the page, and the width is
  // returned so that the caller's width check passes before it looks at end_of_page.
  if (code == code_eol) {
    code = read_code(white_code_tree);
    if (code == code_eol) {
      dec.end_of_page = 1;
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
  const int64_t width = dec.width;
  // Starts on the imaginary white pixel before the row, so that a change at pixel 0 can be found.
  int64_t a0 = -1;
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
        // Modes 0 to 6 stand for offsets -3 to 3 from b1. An offset that leads left of pixel 0
        // makes a0 negative, which ends the loop, and the clamped result fails the width check.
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
        // The first pair of runs is counted from pixel 0, not from the imaginary one.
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
        const int64_t b2 = find_next_change(dec.reference_row, b1 + 1, other);
        if (colour == black) fill_between(a0, b2);
        // The colour stays as it is: the run continues below b2, and the next mode decides where
        // it ends.
        a0 = b2;
        break;
      }
      case code_eol:
        // The first EOL is enough to end the page; what follows it is not read.
        dec.end_of_page = 1;
        return dec.width;
      default:
        abort_decoding(fax_bad_code);
    }
  } while (a0 >= 0 && a0 < width);
  return clamp_position(a0);
}

// ---- row block and page loops

void flush_rows() {
  const auto length = static_cast<uint32_t>(dec.current_row - dec.block);
  // Negation is applied only on the way out, after the reference row has been copied, so decoding
  // always sees one bits as black.
  if (dec.negate) adjust_bits(dec.block, length, 1, 0);
  const int r = dec.store(dec.block, length);
  if (r < 0) abort_decoding(negated(r));
  dec.current_row = dec.block;
  // The drawing functions only add black, so the block has to be white again before it is reused.
  std::memset(dec.block, 0, dec.block_size);
}

void advance_row() {
  dec.current_row += dec.bytes_per_row;
  if (dec.current_row >= dec.block_end) flush_rows();
}

void finish_white(uint32_t row, uint32_t rows) {
  // Rows not yet drawn in are already white from the clearing, so moving past them is all that is
  // needed.
  for (; row < rows; ++row) advance_row();
}

int32_t run_page_loop(uint32_t rows) {
  switch (dec.compression) {
    case 2:
      for (uint32_t row = 0; row < rows; ++row) {
        // A row decoder returns the position it reached; stopping short of the width or running
        // past it ends the page with an error.
        if (decode_mh_line() != dec.width) return fax_bad_line_width;
        advance_row();
      }
      return fax_ok;
    case 3:
      dec.end_of_page = 0;
      for (uint32_t row = 0; row < rows; ++row) {
        if (decode_g3_line() != dec.width) return fax_bad_line_width;
        if (dec.end_of_page) {
          finish_white(row, rows);
          break;
        }
        advance_row();
      }
      return fax_ok;
    default:
      // Makes the row above the first one white, together with the byte before it that holds the
      // imaginary pixel.
      std::memset(dec.reference_row - 1, 0, dec.bytes_per_row + 1);
      dec.end_of_page = 0;
      for (uint32_t row = 0; row < rows; ++row) {
        if (decode_g4_line() != dec.width) return fax_bad_line_width;
        if (dec.end_of_page) {
          finish_white(row, rows);
          break;
        }
        // The copy must come before advance_row, which may hand over the block and clear it.
        std::memcpy(dec.reference_row, dec.current_row, dec.bytes_per_row);
        advance_row();
      }
      return fax_ok;
  }
}

int32_t decode_page_body(uint32_t rows) {
  dec.input_buffer.reset(new (std::nothrow) uint8_t[chunk_size]);
  if (!dec.input_buffer) return fax_no_memory;
  // The first fetch happens before any row is decoded, so empty input ends with fax_end_of_data
  // even for a page of no rows.
  refill_input();
  dec.bits_left = 0;

  const uint64_t page_bytes = uint64_t{dec.bytes_per_row} * rows;
  const auto limit = static_cast<uint32_t>(std::min<uint64_t>(page_bytes, block_limit));
  // The block holds whole rows only. At 216 bytes a row, 65536 is cut to 65448, which is 303 rows.
  dec.block_size = limit - limit % dec.bytes_per_row;

  uint32_t area_size = round_up4(dec.block_size);
  uint32_t reference_offset = 0;
  if (dec.compression == 4) {
    // The 2 spare bytes leave room for the imaginary pixel before the reference row, and the 1
    // added below for the sentinel after it. With a block of 65448 bytes and rows of 216 the
    // offset is 65452 and the area 65672. Rounding to 4 keeps whole-word access inside the area.
    reference_offset = round_up4(dec.block_size + 2);
    area_size = reference_offset + round_up4(dec.bytes_per_row + 1);
  }
  dec.block_area.reset(new (std::nothrow) uint8_t[area_size]());
  if (!dec.block_area) return fax_no_memory;
  dec.word_base = dec.block_area.get();
  dec.block = dec.word_base;
  dec.current_row = dec.block;
  dec.block_end = dec.block + dec.block_size;
  dec.reference_row = dec.compression == 4 ? dec.word_base + reference_offset : nullptr;

  const int32_t status = run_page_loop(rows);
  if (status != fax_ok) return status;
  // Hands over the rows left in the block. When the last row has just filled it, `store` gets a
  // final call with length 0. After an error this is not reached, and rows still in the block are
  // not stored.
  flush_rows();
  return fax_ok;
}

}  // namespace

int32_t decode_page(uint32_t width, uint32_t rows, int compression, int negate, int reverse,
                    FaxFetch fetch, FaxStore store) {
  // Both checks come before any state is set up or any callback is called.
  if (width == 0 || width > fax_max_width) return fax_bad_line_width;
  if (compression < 2 || compression > 4) return fax_bad_code;

  dec = Decoder{};
  dec.compression = compression;
  dec.negate = negate;
  dec.reverse = reverse;
  dec.fetch = fetch;
  dec.store = store;
  dec.width = width;
  dec.bytes_per_row = (width + 7) / 8;
  dec.sentinel_byte = width / 8;
  dec.sentinel_mask = static_cast<uint8_t>(0x80u >> (width % 8));
  dec.sentinel_clear = static_cast<uint8_t>(~dec.sentinel_mask);

  int32_t status;
  try {
    status = decode_page_body(rows);
  } catch (const Abort& abort) {
    status = abort.status;
  }
  // Frees both buffers after success and failure alike, and leaves nothing for the next page to
  // inherit.
  dec = Decoder{};
  return status;
}

}  // namespace refdec
