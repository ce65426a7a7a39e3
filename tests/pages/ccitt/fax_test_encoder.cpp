// Test-only T.4 / T.6 encoder over the decoder's code tables.
#include "fax_test_encoder.h"

#include <algorithm>
#include <cstdlib>

#include "pages/ccitt/code_tables.h"
#include "pages/ccitt/fax_encoder.h"

namespace faxenc {

// Turns bitmaps or bare run lists into T.4 and T.6 coded bytes, and draws bitmaps to serve as
// pages. The encoders walk the rows, cut each into runs or code it against the row above, and
// append table codes to a BitWriter, whose bytes they return. The two-dimensional paths carry the
// previous row along as the reference, all white before row 0. Only encode_g4 without spans goes
// through FaxEncoder instead.
void BitWriter::put(uint32_t code, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (bit_count % 8 == 0) bytes.push_back(0);
    if ((code >> (length - 1 - i)) & 1u)
      bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80u >> (bit_count % 8)));
    ++bit_count;
  }
}

void BitWriter::put_bits(const std::string& bits) {
  for (char c : bits)
    if (c == '0' || c == '1') put(c == '1' ? 1u : 0u, 1);
}

void BitWriter::align() {
  while (bit_count % 8 != 0) put(0, 1);
}

namespace {

void put_code(BitWriter& w, const T4Code& c) { w.put(c.code, c.length); }

const T4Code& makeup_code(bool black, uint32_t run) {
  // Here run is a multiple of 64 from 64 to 2560. Both colours share the codes from 1792 up, so
  // 1920 is entry 2 of that table, while 1728 is entry 26 of its colour's own.
  if (run >= 1792) return extended_makeup_codes[(run - 1792) / 64];
  return black ? black_makeup_codes[run / 64 - 1] : white_makeup_codes[run / 64 - 1];
}

}  // namespace

void put_run(BitWriter& w, bool black, uint32_t run) {
  // Leaves at most 2623, which one make-up code (2560) and a terminating code (63) can hold. A run
  // of 5200 becomes 2560, 2560, 64 and 16.
  while (run >= 2560 + 64) {
    put_code(w, extended_makeup_codes[12]);
    run -= 2560;
  }
  if (run >= 64) {
    put_code(w, makeup_code(black, run & ~63u));
    run &= 63u;
  }
  // Written even when nothing remains, because only a code below 64 ends a run: 64 is coded as 64,
  // then 0.
  put_code(w, black ? black_terminating_codes[run] : white_terminating_codes[run]);
}

void put_runs(BitWriter& w, const std::vector<uint32_t>& runs) {
  bool black = false;
  for (uint32_t run : runs) {
    put_run(w, black, run);
    black = !black;
  }
}

void put_mode(BitWriter& w, uint32_t mode) { put_code(w, mode_codes[mode]); }

void put_eol(BitWriter& w) { put_code(w, eol_code); }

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

// Both dimensions must be at least 1, since width - 1 and rows - 1 would wrap around at 0.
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

Bitmap stroke_bands_page(uint32_t width, uint32_t rows, const StrokeBands& s) {
  Bitmap b = make_bitmap(width, rows);
  // With the default bands, the stroke at x = 23 starts 3 rows below the band's top and is 4
  // pixels wide.
  for (uint32_t top = s.top; top + s.height + 2 < rows; top += s.pitch)
    for (uint32_t x = s.first_x; x + s.step - 1 < width; x += s.step)
      for (uint32_t y = top + x % s.slant; y < top + s.height; ++y)
        for (uint32_t p = x; p < x + 2 + x % s.widths; ++p) b.set(y, p);
  return b;
}

std::vector<uint32_t> runs_of_row(const Bitmap& b, uint32_t row) {
  std::vector<uint32_t> runs;
  bool colour = false;
  uint32_t start = 0;
  for (uint32_t x = 0; x <= b.width; ++x) {
    // One step past the row, the opposite colour is assumed so that the last run is closed too.
    // Eight pixels 11100000 give 0, 3, 5, and the runs add up to the width.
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
    w.align();
  }
  return w.bytes;
}

namespace {

// An EOL has 12 bits, so it ends a byte when it starts at bit 4 of one: after 9 bits, 3 fill bits
// lead to 12 and the EOL ends at 24.
void put_g3_eol(BitWriter& w, const G3Options& o) {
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

// When row_bits is given it stands in for the bitmap's row, and the row number is ignored.
bool pixel_of(const Bitmap& b, const std::vector<uint8_t>* row_bits, uint32_t row, int64_t x) {
  if (x < 0 || x >= int64_t{b.width}) return false;  // the imaginary white element before the row
  if (row_bits) return ((*row_bits)[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1u;
  return b.pixel(row, static_cast<uint32_t>(x));
}

}  // namespace

void put_uncompressed(BitWriter& w, const Bitmap& b, uint32_t row, uint32_t from, uint32_t to) {
  uint32_t whites = 0;
  for (uint32_t x = from; x < to; ++x) {
    if (!b.pixel(row, x)) {
      if (++whites == 5) {  // 000001: five white pixels
        w.put(0b000001, 6);
        whites = 0;
      }
      continue;
    }
    w.put(1, whites + 1);  // 1, 01, ..., 00001: the white pixels and a black one
    whites = 0;
  }
  // At most 4 white pixels are left over here. Pixels 0010 give 001, then 00000001 for the exit
  // with one white pixel.
  w.put(1, whites + 7);  // 0000001 to 00000000001: the exit with its white pixels
  w.put(pixel_of(b, nullptr, row, to) ? 1 : 0, 1);
}

void put_2d_row(BitWriter& w, const Bitmap& b, uint32_t r, const std::vector<uint8_t>& ref,
                const std::vector<UncompressedSpan>& spans) {
  const int64_t width = b.width;
  // First position >= start not of `colour`, on the coding or the reference row.
  auto change = [&](bool on_ref, int64_t start, bool colour) {
    for (int64_t x = std::max<int64_t>(start, 0); x < width; ++x)
      if (pixel_of(b, on_ref ? &ref : nullptr, r, x) != colour) return x;
    return width;
  };
  std::vector<UncompressedSpan> pending;
  for (const UncompressedSpan& s : spans)
    if (s.row == r) pending.push_back(s);
  int64_t a0 = -1;
  bool colour = false;
  while (a0 < width) {
    // Only the front span is tested, so the spans of one row must be listed in the order they are
    // to be entered.
    if (!pending.empty() && (a0 >= int64_t{pending.front().start} || pending.front().start == 0)) {
      const auto from = static_cast<uint32_t>(std::max<int64_t>(a0, 0));
      // A mode code may already have carried a0 past the span's end; the span then codes no
      // pixels, just entry and exit.
      const uint32_t to = std::max(from, pending.front().end);
      w.put(0b0000001111, 10);
      put_uncompressed(w, b, r, from, to);
      pending.erase(pending.begin());
      a0 = to;
      // The same colour as the exit's tag bit, which is what a decoder goes on with.
      colour = pixel_of(b, nullptr, r, to);
      if (a0 >= width) break;
      continue;
    }
    const int64_t a1 = change(false, a0 + 1, colour);
    const int64_t a2 = change(false, a1 + 1, !colour);
    const bool rc = pixel_of(b, &ref, r, a0);
    int64_t b1 = change(true, a0 + 1, rc);
    // The first change found leads to a0's own colour when the reference differs from it at a0, so
    // b1 is the change after that.
    if (colour != rc) b1 = change(true, b1 + 1, colour);
    const int64_t b2 = change(true, b1 + 1, !colour);
    // With b1 = 3, b2 = 6 and a1 = 10, the reference run ends before the coding row changes. The
    // colour stays, as no run has ended.
    if (b2 < a1) {
      put_mode(w, 8);
      a0 = b2;
    } else if (std::llabs(a1 - b1) <= 3) {
      // Modes 0 to 6 stand for offsets -3 to 3: a1 = 9 under b1 = 10 is mode 2.
      put_mode(w, static_cast<uint32_t>(a1 - b1 + 3));
      a0 = a1;
      colour = !colour;
    } else {
      put_mode(w, 7);
      // At the row's start a0 is -1, but the run is counted from pixel 0.
      put_run(w, colour, static_cast<uint32_t>(a1 - std::max<int64_t>(a0, 0)));
      put_run(w, !colour, static_cast<uint32_t>(a2 - a1));
      a0 = a2;
    }
  }
}

namespace {

std::vector<uint8_t> row_bytes(const Bitmap& b, uint32_t r) {
  const auto begin = b.bits.begin() + static_cast<std::ptrdiff_t>(size_t{r} * b.bytes_per_row());
  return {begin, begin + b.bytes_per_row()};
}

}  // namespace

std::vector<uint8_t> encode_g4(const Bitmap& b, bool eofb, const std::vector<UncompressedSpan>& spans) {
  // Without uncompressed mode, the library's own encoder.
  if (spans.empty()) {
    std::vector<uint8_t> coded;
    FaxEncoder e;
    if (!start_g4_encoding(e, b.width, FaxInk::ones_black)) return coded;
    encode_g4_rows(e, b.bits.data(), b.rows, coded);
    finish_g4_encoding(e, coded, eofb);
    return coded;
  }
  BitWriter w;
  std::vector<uint8_t> ref(b.bytes_per_row(), 0);
  for (uint32_t r = 0; r < b.rows; ++r) {
    put_2d_row(w, b, r, ref, spans);
    ref = row_bytes(b, r);
  }
  if (eofb) {
    put_eol(w);
    put_eol(w);
  }
  return w.bytes;
}

std::vector<uint8_t> encode_g3_2d(const Bitmap& b, const G3TwoDOptions& o) {
  BitWriter w;
  G3Options eol_options;
  eol_options.byte_aligned_eol = o.byte_aligned_eol;
  std::vector<uint8_t> ref(b.bytes_per_row(), 0);
  for (uint32_t r = 0; r < b.rows; ++r) {
    // A non-empty one_dimensional overrides k and needs an entry for each row, as at() throws
    // beyond its end.
    const bool one_d = !o.one_dimensional.empty() ? o.one_dimensional.at(r) != 0
                       : o.k == 0                 ? r == 0
                                                  : r % o.k == 0;
    put_g3_eol(w, eol_options);
    w.put(one_d ? 1 : 0, 1);
    if (one_d)
      put_runs(w, runs_of_row(b, r));
    else
      put_2d_row(w, b, r, ref, o.uncompressed);
    // Updated after one-dimensional rows as well, since the next row may be coded against them.
    ref = row_bytes(b, r);
  }
  for (uint32_t i = 0; i < o.rtc_eols; ++i) {
    put_g3_eol(w, eol_options);
    w.put(1, 1);
  }
  return w.bytes;
}

}  // namespace faxenc
