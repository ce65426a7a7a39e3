// Test-only encoder over the decoder's own T.4 tables: runs, modes and whole
// bitmaps into coded bytes (one- and two-dimensional, uncompressed mode), for
// hand-built fixtures and benchmark pages. Group 4 without uncompressed mode
// is the library's own encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace faxenc {

// Bits written most significant first into bytes; a last partial byte is
// padded with 0 bits.
struct BitWriter {
  std::vector<uint8_t> bytes;
  uint64_t bit_count = 0;

  void put(uint32_t code, uint32_t length);
  // Bits given as text, e.g. "0000001111"; other characters are ignored.
  void put_bits(const std::string& bits);
  void align();
};

// One run of a colour: 2560 codes as needed, a make-up code, a terminating code.
void put_run(BitWriter& w, bool black, uint32_t run);
// Alternate runs, white first.
void put_runs(BitWriter& w, const std::vector<uint32_t>& runs);
void put_mode(BitWriter& w, uint32_t mode);
void put_eol(BitWriter& w);

// A page of rows, 1 bits black, most significant bit leftmost.
struct Bitmap {
  uint32_t width = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> bits;
  uint32_t bytes_per_row() const { return (width + 7) / 8; }
  bool pixel(uint32_t row, uint32_t x) const;
  void set(uint32_t row, uint32_t x);
};

Bitmap make_bitmap(uint32_t width, uint32_t rows);

// A page with a frame, a diagonal and a band every nine rows, so that rows
// and strips differ from their neighbours.
Bitmap framed_test_page(uint32_t width, uint32_t rows);

// Bands of short strokes with blank rows between them, like lines of type:
// a stroke every `step` pixels across, of height up to `height`, its top
// slanted by x % `slant`, 2 + x % `widths` pixels wide; a band every `pitch`
// rows from `top`.
struct StrokeBands {
  uint32_t top = 6, pitch = 22, first_x = 10, step = 13, height = 12, slant = 5, widths = 7;
};
Bitmap stroke_bands_page(uint32_t width, uint32_t rows, const StrokeBands& bands = {});

// The runs of one row, white first (a row starting black starts with 0).
std::vector<uint32_t> runs_of_row(const Bitmap& b, uint32_t row);

// Modified Huffman: every row on a byte boundary, no EOL.
std::vector<uint8_t> encode_mh(const Bitmap& b);

struct G3Options {
  bool eol_before_rows = true;  // an EOL in front of every row
  bool byte_aligned_eol = false;  // fill bits so that every EOL ends a byte
  uint32_t rtc_eols = 0;          // EOLs after the last row
};
std::vector<uint8_t> encode_g3(const Bitmap& b, const G3Options& options);

// A stretch of one row coded in uncompressed mode: entered at the first a0 at
// or after `start` (a row start when `start` is 0), left at `end` (the width:
// at the row's end), the exit's tag bit giving the colour of pixel `end`.
struct UncompressedSpan {
  uint32_t row = 0;
  uint32_t start = 0;
  uint32_t end = 0;
};

// One row coded two-dimensionally against `reference` (rows of bytes as in
// Bitmap): pass, vertical and horizontal modes, and uncompressed mode where
// `spans` ask for it.
void put_2d_row(BitWriter& w, const Bitmap& b, uint32_t row, const std::vector<uint8_t>& reference,
                const std::vector<UncompressedSpan>& spans = {});

// The uncompressed-mode codes for pixels `from` to `to` - 1 of a row, then the
// exit code and the colour of pixel `to` (white at the row's end); without the
// extension code that enters the mode.
void put_uncompressed(BitWriter& w, const Bitmap& b, uint32_t row, uint32_t from, uint32_t to);

// T.6 coding with an all-white first reference row; `eofb` appends two EOLs.
// Without `spans` this is the library's encoder (fax_encoder.h); with them,
// put_2d_row codes every row (the library's encoder has no uncompressed mode).
std::vector<uint8_t> encode_g4(const Bitmap& b, bool eofb = true,
                               const std::vector<UncompressedSpan>& spans = {});

// Two-dimensional Group 3 (T.4 4.2): an EOL and a tag bit before every row,
// tag 1 for a one-dimensional row, 0 for a row coded against the row above.
struct G3TwoDOptions {
  uint32_t k = 2;                      // row r is one-dimensional when r % k is 0; 0: row 0 only
  std::vector<uint8_t> one_dimensional;  // when not empty, the tag of each row (1: 1-D)
  bool byte_aligned_eol = false;       // fill bits so that every EOL ends a byte
  uint32_t rtc_eols = 0;               // EOLs, each with tag 1, after the last row
  std::vector<UncompressedSpan> uncompressed;  // in two-dimensional rows only
};
std::vector<uint8_t> encode_g3_2d(const Bitmap& b, const G3TwoDOptions& options);

}  // namespace faxenc
