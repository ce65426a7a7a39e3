// Test-only T.4 / T.6 encoder over the decoder's code tables.
#include "fax_test_encoder.h"

#include <algorithm>
#include <cstdlib>

#include "viewer/ccitt/code_tables.h"

namespace faxenc {

// Writes the low `length` bits of `code`, highest first. A zero byte is appended whenever
// bit_count reaches a multiple of 8, so only one bits need setting and the last byte is padded
// with zeros. On an empty writer, code 5 of length 3 gives the byte 0xA0.
void BitWriter::put(uint32_t code, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (bit_count % 8 == 0) bytes.push_back(0);
    if ((code >> (length - 1 - i)) & 1u)
      bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80u >> (bit_count % 8)));
    ++bit_count;
  }
}

// Characters other than 0 and 1 are skipped, so a pattern may be spaced into groups: "0001 1"
// writes five bits.
void BitWriter::put_bits(const std::string& bits) {
  for (char c : bits)
    if (c == '0' || c == '1') put(c == '1' ? 1u : 0u, 1);
}

void BitWriter::align() {
  while (bit_count % 8 != 0) put(0, 1);
}

namespace {

void put_code(BitWriter& w, const T4Code& c) { w.put(c.code, c.length); }

// `run` must be a multiple of 64 from 64 to 2560. Each colour has its own codes up to 1728 (index
// 26); from 1792 on both share the extended table.
const T4Code& makeup_code(bool black, uint32_t run) {
  if (run >= 1792) return extended_makeup_codes[(run - 1792) / 64];
  return black ? black_makeup_codes[run / 64 - 1] : white_makeup_codes[run / 64 - 1];
}

}  // namespace

// Long runs are cut into pieces of 2560, extended code 12, until one make-up code can cover the
// rest. A run of 5200 becomes 2560, then 2640 is still too long and gives 2560 again, then 64 and
// 16. The terminating code is written even when it is 0, because it is what ends a run.
void put_run(BitWriter& w, bool black, uint32_t run) {
  while (run >= 2560 + 64) {
    put_code(w, extended_makeup_codes[12]);
    run -= 2560;
  }
  if (run >= 64) {
    put_code(w, makeup_code(black, run & ~63u));
    run &= 63u;
  }
  put_code(w, black ? black_terminating_codes[run] : white_terminating_codes[run]);
}

// The list starts with white, so a row that begins black needs a leading run of 0.
void put_runs(BitWriter& w, const std::vector<uint32_t>& runs) {
  bool black = false;
  for (uint32_t run : runs) {
    put_run(w, black, run);
    black = !black;
  }
}

void put_mode(BitWriter& w, uint32_t mode) { put_code(w, mode_codes[mode]); }

void put_eol(BitWriter& w) { put_code(w, eol_code); }

// The leftmost pixel of a byte is its highest bit, and a one bit is black.
bool Bitmap::pixel(uint32_t row, uint32_t x) const {
  return (bits[size_t{row} * bytes_per_row() + x / 8] >> (7 - x % 8)) & 1u;
}

void Bitmap::set(uint32_t row, uint32_t x) {
  uint8_t& byte = bits[size_t{row} * bytes_per_row() + x / 8];
  byte = static_cast<uint8_t>(byte | (0x80u >> (x % 8)));
}

Bitmap make_bitmap(uint32_t width, uint32_t rows) {
  Bitmap b;
  b.width = width;
  b.rows = rows;
  b.bits.assign(size_t{b.bytes_per_row()} * rows, 0);
  return b;
}

// Needs a width and a row count of at least 1. The dot that moves 7 pixels a row and the block
// present in three rows of every nine make successive rows differ, which gives the two-dimensional
// coding changes to follow.
Bitmap framed_test_page(uint32_t width, uint32_t rows) {
  Bitmap b = make_bitmap(width, rows);
  for (uint32_t y = 0; y < rows; ++y) {
    b.set(y, 0);
    b.set(y, width - 1);
    b.set(y, (y * 7) % width);
    if (y % 9 < 3)
      for (uint32_t x = width / 3; x < width / 2; ++x) b.set(y, x);
  }
  for (uint32_t x = 0; x < width; ++x) {
    b.set(0, x);
    b.set(rows - 1, x);
  }
  return b;
}

std::vector<uint32_t> runs_of_row(const Bitmap& b, uint32_t row) {
  std::vector<uint32_t> runs;
  bool colour = false;
  uint32_t start = 0;
  for (uint32_t x = 0; x <= b.width; ++x) {
    // The position just past the row counts as the opposite colour, which closes the last run. At
    // width 8 a white row gives {8} and a black one {0, 8}.
    const bool here = x < b.width ? b.pixel(row, x) : !colour;
    if (here != colour) {
      runs.push_back(x - start);
      start = x;
      colour = here;
    }
  }
  return runs;
}

std::vector<uint8_t> encode_mh(const Bitmap& b) {
  BitWriter w;
  for (uint32_t r = 0; r < b.rows; ++r) {
    put_runs(w, runs_of_row(b, r));
    // Each row is filled up to a whole byte, matching the alignment the reference decoder makes
    // after every row of compression 2.
    w.align();
  }
  return w.bytes;
}

namespace {

void put_g3_eol(BitWriter& w, const G3Options& o) {
  // Zero bits are added until four bits of a byte are used, so that the 12-bit EOL ends on a byte
  // boundary.
  if (o.byte_aligned_eol)
    while (w.bit_count % 8 != 4) w.put(0, 1);
  put_eol(w);
}

}  // namespace

std::vector<uint8_t> encode_g3(const Bitmap& b, const G3Options& o) {
  BitWriter w;
  for (uint32_t r = 0; r < b.rows; ++r) {
    if (o.eol_before_rows) put_g3_eol(w, o);
    put_runs(w, runs_of_row(b, r));
  }
  for (uint32_t i = 0; i < o.rtc_eols; ++i) put_g3_eol(w, o);
  return w.bytes;
}

namespace {

// Colour of pixel x of a row, the imaginary pixel -1 white.
bool colour_at(const Bitmap& b, const std::vector<uint8_t>* row_bits, uint32_t row, int64_t x) {
  if (x < 0) return false;
  if (row_bits) return ((*row_bits)[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1u;
  return b.pixel(row, static_cast<uint32_t>(x));
}

}  // namespace

std::vector<uint8_t> encode_g4(const Bitmap& b, bool eofb) {
  BitWriter w;
  // The row above the first one is taken as all white.
  std::vector<uint8_t> ref(b.bytes_per_row(), 0);
  const int64_t width = b.width;
  for (uint32_t r = 0; r < b.rows; ++r) {
    // First position >= start not of `colour`, on the coding or the reference row.
    auto change = [&](bool on_ref, int64_t start, bool colour) {
      for (int64_t x = std::max<int64_t>(start, 0); x < width; ++x)
        if (colour_at(b, on_ref ? &ref : nullptr, r, x) != colour) return x;
      return width;
    };
    int64_t a0 = -1;
    bool colour = false;
    while (a0 < width) {
      // a0 is a pixel of the current colour, or -1 before the row, so the search for a1 starts one
      // to its right. A search that finds nothing gives `width`, which serves as a change at the
      // end of the row.
      const int64_t a1 = change(false, a0 + 1, colour);
      const int64_t a2 = change(false, a1 + 1, !colour);
      const bool rc = colour_at(b, &ref, r, a0);
      // b1 must be a change on the reference row away from the coding colour. If the pixel above
      // a0 has the other colour, the first change found only leads into the coding colour, and the
      // next one is taken.
      int64_t b1 = change(true, a0 + 1, rc);
      if (colour != rc) b1 = change(true, b1 + 1, colour);
      const int64_t b2 = change(true, b1 + 1, !colour);
      if (b2 < a1) {
        put_mode(w, 8);
        // Pass mode moves a0 below b2 without a change of colour, since the current run goes on
        // beyond it.
        a0 = b2;
      } else if (std::llabs(a1 - b1) <= 3) {
        // Offsets from -3 to 3 become modes 0 to 6: with a1 two pixels left of b1 the mode is 1.
        // The decoder subtracts the 3 again.
        put_mode(w, static_cast<uint32_t>(a1 - b1 + 3));
        a0 = a1;
        colour = !colour;
      } else {
        put_mode(w, 7);
        // At the start of a row a0 is -1, but the first run is counted from pixel 0.
        put_run(w, colour, static_cast<uint32_t>(a1 - std::max<int64_t>(a0, 0)));
        put_run(w, !colour, static_cast<uint32_t>(a2 - a1));
        a0 = a2;
      }
    }
    std::copy_n(b.bits.begin() + static_cast<std::ptrdiff_t>(size_t{r} * b.bytes_per_row()),
                b.bytes_per_row(), ref.begin());
  }
  if (eofb) {
    put_eol(w);
    put_eol(w);
  }
  return w.bytes;
}

}  // namespace faxenc
