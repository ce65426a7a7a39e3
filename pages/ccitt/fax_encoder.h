// The T.6 (Group 4) encoder: rows of bits in, coded bytes out, byte for byte
// as libtiff codes the same rows (the same choice of modes, make-up codes up
// to 2560 repeated for longer runs, EOFB at the end, the last byte padded
// with 0 bits, first bit most significant: FillOrder 1).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Which bit value of the rows handed in is a black pixel. The coding itself
// knows white and black only: its rows start white and its first run is white.
enum class FaxInk : uint8_t {
  ones_black,   // 1 bits black: the coded sense (a WhiteIsZero page's samples)
  zeros_black,  // 0 bits black: the page bitmap as the loader leaves it (1 bits white,
                // whatever the file's photometric, unless negated on request)
};

// Largest width coded: the widest row the decoder reads (fax_max_width), so
// that whatever is coded can be read back, and the state stays small; a
// wider page (Deflate or LZW can hold one) is not coded in Group 4.
inline constexpr uint32_t fax_encoder_max_width = 524288;

// One strip's coding in progress; start_g4_encoding sets every field. Rows
// may come a few at a time: the state holds the row above the next one and
// the bits that do not yet make a whole byte.
struct FaxEncoder {
  uint32_t width = 0;
  uint32_t bytes_per_row = 0;
  FaxInk ink = FaxInk::ones_black;
  // Two lists of changing elements, each with room for the width of them and
  // then a few entries of the width: the reference row's, from
  // reference_list to reference_end, and the room the next row's is listed
  // into, backward from spare_end. In `area` a copy of the reference row's
  // bytes, and a row with room after it for the whole words that the lists
  // are made from.
  std::unique_ptr<uint32_t[]> lists;
  std::unique_ptr<uint8_t[]> area;
  uint32_t* reference_list = nullptr;
  uint32_t* reference_end = nullptr;
  uint32_t* spare_end = nullptr;
  uint8_t* last_row = nullptr;
  uint8_t* padded_row = nullptr;
  uint32_t reference_changes = 0;  // changing elements of the reference row
  uint64_t pending = 0;           // bits not yet written, the first at the top
  uint32_t pending_bits = 0;      // at most 7 between calls
};

// Starts a strip of rows `width` pixels wide, the reference row all white.
// False (nothing held) for a width of 0 or above fax_encoder_max_width, or
// when memory is short; the state takes about 8 bytes a pixel of the width.
bool start_g4_encoding(FaxEncoder& encoder, uint32_t width, FaxInk ink);

// Codes `count` rows at `rows`, each (width + 7) / 8 bytes, most significant
// bit leftmost (bits past the width are ignored), and appends the whole bytes
// coded so far to `out`; the caller may take them away between calls.
void encode_g4_rows(FaxEncoder& encoder, const uint8_t* rows, uint32_t count, std::vector<uint8_t>& out);

// Ends the strip: EOFB (two EOLs) unless `end_of_block` is false, then the
// last byte padded with 0 bits, appended to `out`. Releases the state.
void finish_g4_encoding(FaxEncoder& encoder, std::vector<uint8_t>& out, bool end_of_block = true);

// A whole strip: `count` rows of `width` pixels coded as one Group 4 strip
// with its EOFB. Empty when start_g4_encoding refuses the width or memory is short.
std::vector<uint8_t> encode_g4_strip(const uint8_t* rows, uint32_t width, uint32_t count, FaxInk ink);
