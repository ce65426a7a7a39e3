// Row-doubling decision, bit doubling, row doubling and enlargement against plain references.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pages/load/prepare_page.h"

namespace {

// Bits run from the most significant down, so x = 10 is bit 5 of byte 1. With y at 0 the row
// length plays no part, and x may then run over the whole buffer as one string of bits.
int pixel(const std::vector<uint8_t>& page, size_t bytes_per_row, size_t x, size_t y) {
  return (page[y * bytes_per_row + x / 8] >> (7 - x % 8)) & 1;
}

// The same seed gives the same bytes in every run, so a failing case can be repeated. Each byte is
// the low eight bits of one generator output.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Fills the room past the expected output, so that a write beyond the end shows up as a changed
// byte.
constexpr uint8_t canary = 0x5A;

}  // namespace

TEST(RowFactor, Resolutions) {
  struct Case { uint32_t xn, xd, yn, yd; int factor; const char* what; };
  // With p = xn * yd and q = yn * xd, the factor is 2 only when p lies strictly nearer to 2q than
  // to q. For 204 by 98 the distances are 106 to q and 8 to 2q, so 2; for 300 by 200 both are 100,
  // and a tie gives 1. The rows with large values pin down the 32-bit wrapping, so wider
  // arithmetic would change their results.
  const Case cases[] = {
      {204, 1, 98, 1, 2, "standard fax"},
      {200, 1, 100, 1, 2, "exactly twice"},
      {204, 1, 196, 1, 1, "fine fax"},
      {200, 1, 200, 1, 1, "square"},
      {300, 1, 200, 1, 1, "ratio 1.5 is a tie"},
      {301, 1, 200, 1, 2, "just above 1.5"},
      {2040, 10, 98, 1, 2, "fractions are compared as products"},
      {204, 1, 980, 10, 2, "fractions in y"},
      {0, 0, 0, 0, 1, "no resolutions"},
      {204, 1, 0, 0, 1, "no y resolution"},
      {0, 0, 98, 1, 1, "no x resolution"},
      {204, 0, 98, 1, 1, "zero x denominator"},
      {98, 1, 204, 1, 1, "taller than wide"},
      // p = 131072 x 32768 wraps to 0, q = 1: |0 - 1| < |0 - 2|.
      {131072, 1, 1, 32768, 1, "p wraps to 0"},
      // p = 3e9 reads as a negative difference: |3e9 - 1| and |3e9 - 2| as
      // signed 32-bit are 1294967297 and 1294967298.
      {3000000000u, 1, 1, 1, 1, "signed difference"},
      // q = 2^31 + 1, so 2q wraps to 2: d1 = |2 - (2^31 + 1)| = 2^31 - 1, d2 = 0.
      {2, 1, 0x80000001u, 1, 2, "2q wraps"},
      // p - q = 0x80000000, whose magnitude stays 0x80000000 > d2.
      {0x80000000u, 1, 0, 1, 1, "difference of 2^31, both equal"},
      {0x80000001u, 1, 1, 1, 2, "d1 keeps its magnitude 2^31 > d2 = 2^31 - 1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(row_factor(c.xn, c.xd, c.yn, c.yd), c.factor) << c.what;
}

TEST(DoubleBits, KnownBytes) {
  struct Case { std::vector<uint8_t> in, out; };
  // Each bit becomes two equal neighbours: 0xA5 is 1010 0101, which widens to 1100 1100 0011 0011,
  // or 0xCC 0x33.
  const Case cases[] = {
      {{0xA5}, {0xCC, 0x33}},
      {{0x80}, {0xC0, 0x00}},
      {{0x01, 0xFF}, {0x00, 0x03, 0xFF, 0xFF}},
      {{0x12, 0x34, 0x56}, {0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C}},
  };
  for (const Case& c : cases) {
    // Two bytes more than the result, which must still hold the canary afterwards.
    std::vector<uint8_t> out(c.out.size() + 2, canary);
    double_bits(c.in.data(), static_cast<uint32_t>(c.in.size()), out.data());
    std::vector<uint8_t> want = c.out;
    want.push_back(canary);
    want.push_back(canary);
    EXPECT_EQ(out, want);
  }
}

TEST(DoubleBits, EveryLengthApartAndInPlace) {
  for (uint32_t length : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 17u, 216u}) {
    const std::vector<uint8_t> source = random_bytes(length, length + 1);
    // The reference is built one bit at a time, with source bit p going to bits 2p and 2p + 1. Its
    // last three bytes stay canaries, and for length 0 nothing else is left.
    std::vector<uint8_t> want(2 * length + 3, canary);
    for (size_t p = 0; p < 8 * size_t{length}; ++p) {
      const int bit = pixel(source, 0, p, 0);
      // A byte is cleared when its first bit comes up, because it still holds the canary and the
      // bits are only ORed in.
      for (size_t q : {2 * p, 2 * p + 1})
        if (q % 8 == 0) want[q / 8] = 0;
      for (size_t q : {2 * p, 2 * p + 1})
        want[q / 8] = static_cast<uint8_t>(want[q / 8] | (bit << (7 - q % 8)));
    }

    std::vector<uint8_t> apart(2 * length + 3, canary);
    double_bits(source.data(), length, apart.data());
    EXPECT_EQ(apart, want) << "apart, length " << length;

    // Source and result share their start, so the order of work matters: the result of byte 0
    // covers bytes 0 and 1, and going from the front would destroy source byte 1 before it is
    // read.
    std::vector<uint8_t> in_place(2 * length + 3, canary);
    std::copy(source.begin(), source.end(), in_place.begin());
    double_bits(in_place.data(), length, in_place.data());
    EXPECT_EQ(in_place, want) << "in place, length " << length;

    // Overlapping with the destination one byte above the source.
    std::vector<uint8_t> shifted(2 * length + 4, canary);
    std::copy(source.begin(), source.end(), shifted.begin());
    // Source byte i now lands in bytes 2i + 1 and 2i + 2, both above i, so working from the last
    // byte down still overwrites no byte that is yet to be read.
    double_bits(shifted.data(), length, shifted.data() + 1);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + 2 * length, shifted.begin() + 1))
        << "one above, length " << length;
  }
}

TEST(DoubleRows, SingleRowBecomesTwo) {
  std::vector<uint8_t> page = {0x12, 0x34, 0x56, canary, canary, canary, canary};
  double_rows(page.data(), 3, 1);
  EXPECT_EQ(page, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x12, 0x34, 0x56, canary}));
}

TEST(DoubleRows, MatchesReference) {
  struct Case { uint32_t bytes_per_row, rows; };
  for (const Case c : {Case{1, 1}, Case{1, 7}, Case{3, 5}, Case{4, 4}, Case{13, 9}, Case{216, 20}}) {
    const size_t size = size_t{c.bytes_per_row} * c.rows;
    const std::vector<uint8_t> original = random_bytes(size, c.bytes_per_row * 31 + c.rows);
    // double_rows works in place, so the buffer needs room for twice the rows from the start; the
    // one byte more is the canary.
    std::vector<uint8_t> page(2 * size + 1, canary);
    std::copy(original.begin(), original.end(), page.begin());
    double_rows(page.data(), c.bytes_per_row, c.rows);
    // Rows 2n and 2n + 1 must both equal original row n, as y / 2 picks it: rows 4 and 5 come from
    // row 2.
    for (size_t y = 0; y < 2 * size_t{c.rows}; ++y)
      for (size_t x = 0; x < c.bytes_per_row; ++x)
        ASSERT_EQ(page[y * c.bytes_per_row + x], original[y / 2 * c.bytes_per_row + x])
            << c.bytes_per_row << " x " << c.rows << ", row " << y << " byte " << x;
    EXPECT_EQ(page.back(), canary);
  }
}

TEST(EnlargePage, OnePixelRow) {
  // One byte grows to four: 0x80 widens to 0xC0 0x00, and that row is then repeated.
  std::vector<uint8_t> page = {0x80, canary, canary, canary, canary};
  enlarge_page(page.data(), 1, 1);
  EXPECT_EQ(page, (std::vector<uint8_t>{0xC0, 0x00, 0xC0, 0x00, canary}));
}

TEST(EnlargePage, MatchesReferencePixelForPixel) {
  // doubled_first runs double_rows before the enlargement, so that the two are also checked in
  // sequence on one buffer.
  struct Case { uint32_t bytes_per_row, rows; bool doubled_first; };
  const Case cases[] = {{1, 1, false}, {1, 3, true}, {2, 2, false}, {3, 5, false},
                        {5, 4, true},  {13, 7, false}, {27, 6, true}};
  for (const Case& c : cases) {
    const size_t b = c.bytes_per_row;
    const size_t loaded_rows = c.rows;
    const std::vector<uint8_t> original = random_bytes(b * loaded_rows, c.bytes_per_row * 7 + c.rows);
    // Enlarging doubles both the row length and the row count, four times the bytes; doubling the
    // rows beforehand makes it eight. The case of 5 bytes by 4 rows thus grows from 20 bytes to
    // 160.
    const size_t factor = c.doubled_first ? 8 : 4;
    std::vector<uint8_t> page(factor * b * loaded_rows + 1, canary);
    std::copy(original.begin(), original.end(), page.begin());

    uint32_t rows = c.rows;
    size_t row_repeat = 2;
    if (c.doubled_first) {
      double_rows(page.data(), c.bytes_per_row, rows);
      // enlarge_page has to be given the row count as it stands now; with the old one, half of the
      // doubled page would be left out.
      rows *= 2;
      row_repeat = 4;
    }
    enlarge_page(page.data(), c.bytes_per_row, rows);

    // r rows of b bytes become 2r (or 4r after doubling) rows of 2b bytes,
    // padding bits included.
    for (size_t y = 0; y < row_repeat * loaded_rows; ++y)
      for (size_t x = 0; x < 16 * b; ++x)
        ASSERT_EQ(pixel(page, 2 * b, x, y), pixel(original, b, x / 2, y / row_repeat))
            << b << " x " << loaded_rows << ", pixel " << x << " row " << y;
    EXPECT_EQ(page.back(), canary);
  }
}
