// The reference decoder against the test encoder and against hand-coded bits:
// two-dimensional Group 3 with any tagging, fill bits, uncompressed mode, and
// EOLs read where a run or a row belongs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fax_test_encoder.h"
#include "fax_test_io.h"
#include "reference_decoder.h"

namespace {

using faxenc::Bitmap;
using faxenc::UncompressedSpan;

// rows is filled from the sink whatever the status, so a test has to look at status before it
// takes rows for a decoded page.
struct Decoded {
  int32_t status = 0;
  std::vector<uint8_t> rows;
};

// The reference decoder over the test source; with `reverse` the data are
// stored last bit first and the source turns them round.
Decoded decode(std::vector<uint8_t> data, uint32_t width, uint32_t rows, int compression,
               uint32_t t4_options, uint32_t chunk = 32768, bool reverse = false) {
  // data came in by value, so the reversal touches only this call's copy. It has to happen before
  // the next line moves the bytes into the source.
  if (reverse) faxio::reverse_bits(data);
  faxio::reset(std::move(data), chunk);
  // The source is shared by every decode in this file, so the flag is written on each call, false
  // included; otherwise a reversed run could leave it on for the next one.
  faxio::source.reverse = reverse;
  Decoded d;
  d.status = refdec::decode_page(width, rows, compression, t4_options, 0, faxio::test_fetch,
                                 faxio::test_store);
  // Copied out of the shared sink, so the result outlives the next decode and two results can be
  // held side by side.
  d.rows = faxio::sink.bytes;
  return d;
}

std::vector<uint8_t> bits(const std::string& text) {
  faxenc::BitWriter w;
  w.put_bits(text);
  return w.bytes;
}

// Rows drawn as text, '#' black and '.' white.
std::vector<uint8_t> rows_of(const std::vector<std::string>& rows) {
  std::vector<uint8_t> out;
  for (const std::string& row : rows) {
    // Each row starts on a fresh byte, its first pixel in the top bit, and the unused low bits
    // stay 0. "#.#........#" is 12 pixels: pixels 0 and 2 give 0x80 | 0x20 = 0xA0, pixel 11 gives
    // 0x10 in the second byte.
    std::vector<uint8_t> bytes((row.size() + 7) / 8, 0);
    for (size_t x = 0; x < row.size(); ++x)
      if (row[x] == '#') bytes[x / 8] = static_cast<uint8_t>(bytes[x / 8] | (0x80u >> (x % 8)));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// ---- pages coded by the test encoder decode to the pages they were made from

// Strokes that drift from row to row, a solid and an empty row now and then,
// and a noisy band: every mode gets used.
Bitmap mixed_page(uint32_t width, uint32_t rows, uint32_t seed) {
  // The seed fixes the whole page, and mt19937 gives the same sequence with every standard
  // library, so a failing case can be repeated exactly.
  std::mt19937 random(seed);
  Bitmap b = faxenc::framed_test_page(width, rows);
  std::vector<uint32_t> strokes;
  // Gives 0 to n - 1; n must not be 0.
  auto next = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  // The first stroke starts at 0 to 6 and the rest follow 3 to 42 pixels apart. A very narrow page
  // may get no stroke at all: at width 1 any first value but 0 ends the loop at once.
  for (uint32_t x = next(7); x < width; x += 3 + next(40)) strokes.push_back(x);
  for (uint32_t y = 0; y < rows; ++y) {
    // Solid rows are 5, 16, 27 and so on. The strokes below are still moved on such a row, so they
    // drift on beneath it. A page needs at least six rows to have a solid one, and eight to have a
    // noisy one.
    if (y % 11 == 5)
      for (uint32_t x = 0; x < width; ++x) b.set(y, x);
    if (y % 13 == 7) {
      // Steps of 1 to 3 pixels give very short runs across the whole width.
      for (uint32_t x = 0; x < width; x += 1 + next(3)) b.set(y, x);
      // The strokes are neither drawn nor moved on a noisy row, so they pick up from where the row
      // above it left them.
      continue;
    }
    for (uint32_t& x : strokes) {
      // A drift of -2 to +2 pixels. Taking away min(x, 2) rather than 2 keeps the unsigned sum
      // from wrapping below zero: at x = 1 with next(5) = 0 it gives 0, not a huge value that the
      // outer min would turn into width - 1.
      x = std::min(width - 1, x + next(5) - std::min(x, 2u));
      // The stroke is 1 to 4 pixels wide, by row: y = 6 gives 3. It is cut off at the right edge.
      for (uint32_t p = x; p < std::min(width, x + 1 + y % 4); ++p) b.set(y, p);
    }
  }
  return b;
}

enum class Coding { g3_2d, g4 };

// Uncompressed spans have two homes: a Group 4 case keeps them in spans, a Group 3 case in
// g3.uncompressed. encode reads only the one that belongs to the coding, so spans set in the wrong
// place would be ignored without a word.
struct PageCase {
  const char* what;
  uint32_t width;
  uint32_t rows;
  Coding coding;
  faxenc::G3TwoDOptions g3;               // for two-dimensional Group 3
  std::vector<UncompressedSpan> spans;    // for Group 4
  uint32_t t4_options = t4_two_dimensional;
};

std::vector<PageCase> page_cases() {
  auto g3 = [](uint32_t k) {
    faxenc::G3TwoDOptions o;
    o.k = k;
    return o;
  };
  auto tags = [](std::vector<uint8_t> one_d) {
    faxenc::G3TwoDOptions o;
    // One entry per row, 1 for a one-dimensional row and 0 for a two-dimensional one.
    o.one_dimensional = std::move(one_d);
    return o;
  };
  // These helpers take the options by value and hand back the changed copy, so they can be nested,
  // as in with_rtc(with_fill(g3(3))).
  auto with_fill = [](faxenc::G3TwoDOptions o) {
    o.byte_aligned_eol = true;
    return o;
  };
  auto with_rtc = [](faxenc::G3TwoDOptions o) {
    o.rtc_eols = 6;
    return o;
  };
  auto spans_g3 = [](faxenc::G3TwoDOptions o, std::vector<UncompressedSpan> s) {
    // A span is row, first pixel, and the pixel after the last: {3, 202, 203} is just the last
    // pixel of a 203-wide row 3, and {1, 0, 0} covers nothing but still enters and leaves the
    // mode.
    o.uncompressed = std::move(s);
    return o;
  };
  auto g4 = [](const char* what, uint32_t width, uint32_t rows,
               std::vector<UncompressedSpan> spans = {}) {
    return PageCase{what, width, rows, Coding::g4, {}, std::move(spans), 0};
  };
  // The option words do not always match the data. Filled data under t4_2d, and uncompressed spans
  // under t4_2d, must still decode to the page: these two bits announce a feature and the decoder
  // may not refuse the data for want of them.
  const uint32_t t4_2d = t4_two_dimensional;
  const uint32_t t4_fill = t4_two_dimensional | t4_fill_bits;
  const uint32_t t4_unc = t4_two_dimensional | t4_uncompressed;
  return {
      {"K 1: every row one-dimensional, tagged", 203, 17, Coding::g3_2d, g3(1), {}, t4_2d},
      {"K 2", 1728, 12, Coding::g3_2d, g3(2), {}, t4_2d},
      {"K 3", 203, 20, Coding::g3_2d, g3(3), {}, t4_2d},
      {"K 7", 2481, 9, Coding::g3_2d, g3(7), {}, t4_2d},
      {"one 1-D row, then all 2-D", 1728, 30, Coding::g3_2d, g3(0), {}, t4_2d},
      {"every row 2-D, the first against white", 203, 14, Coding::g3_2d,
       tags(std::vector<uint8_t>(14, 0)), {}, t4_2d},
      {"irregular tags", 37, 9, Coding::g3_2d, tags({0, 1, 1, 0, 0, 0, 1, 0, 1}), {}, t4_2d},
      {"width 1", 1, 6, Coding::g3_2d, g3(4), {}, t4_2d},
      {"width 64", 64, 10, Coding::g3_2d, g3(0), {}, t4_2d},
      {"fill bits, K 2", 1728, 12, Coding::g3_2d, with_fill(g3(2)), {}, t4_fill},
      {"fill bits, all 2-D", 37, 15, Coding::g3_2d, with_fill(g3(0)), {}, t4_fill},
      {"return to control after the rows", 203, 10, Coding::g3_2d, with_rtc(with_fill(g3(3))), {},
       t4_fill},
      {"fill bits not announced", 203, 10, Coding::g3_2d, with_fill(g3(2)), {}, t4_2d},
      {"uncompressed: whole row", 37, 6, Coding::g3_2d, spans_g3(g3(0), {{2, 0, 37}}), {}, t4_unc},
      {"uncompressed: row start to mid-row", 203, 6, Coding::g3_2d,
       spans_g3(g3(0), {{1, 0, 50}, {3, 0, 1}}), {}, t4_unc},
      {"uncompressed: mid-row to mid-row", 203, 6, Coding::g3_2d,
       spans_g3(g3(0), {{1, 60, 90}, {2, 10, 11}, {4, 100, 140}}), {}, t4_unc},
      {"uncompressed: mid-row to row end", 203, 6, Coding::g3_2d,
       spans_g3(g3(2), {{1, 150, 203}, {3, 202, 203}}), {}, t4_unc},
      {"uncompressed: entered and left at once", 203, 4, Coding::g3_2d,
       spans_g3(g3(0), {{1, 0, 0}, {2, 70, 70}}), {}, t4_unc},
      {"uncompressed: twice in a row", 203, 4, Coding::g3_2d,
       spans_g3(g3(0), {{1, 5, 20}, {1, 80, 120}}), {}, t4_unc},
      {"uncompressed without the option bit", 203, 6, Coding::g3_2d,
       spans_g3(g3(0), {{1, 30, 90}}), {}, t4_2d},
      g4("Group 4", 1728, 20),
      g4("Group 4, width 37", 37, 20),
      g4("Group 4 uncompressed: row start, mid-row, row end", 203, 8,
         {{0, 0, 203}, {2, 0, 40}, {3, 50, 51}, {5, 100, 203}, {6, 0, 0}}),
      g4("Group 4 uncompressed over long white stretches", 1728, 4, {{1, 0, 1728}, {2, 300, 1500}}),
  };
}

std::vector<uint8_t> encode(const PageCase& c, const Bitmap& b) {
  if (c.coding == Coding::g4) return faxenc::encode_g4(b, true, c.spans);
  return faxenc::encode_g3_2d(b, c.g3);
}

TEST(ReferenceDecoder, DecodesEncodedPagesToTheirRows) {
  for (const PageCase& c : page_cases()) {
    SCOPED_TRACE(c.what);
    // The seed comes from the page size, so each case gets the same page on every run.
    const Bitmap page = mixed_page(c.width, c.rows, c.width + c.rows);
    const std::vector<uint8_t> data = encode(c, page);
    const int compression = c.coding == Coding::g4 ? 4 : 3;
    for (bool reverse : {false, true}) {
      // Neither the chunk size nor the stored bit order may change the outcome, so each case is
      // decoded six times. decode takes its own copy of data, which leaves the original unreversed
      // for the next round.
      for (uint32_t chunk : {1u, 3u, 32768u}) {
        const Decoded d = decode(data, c.width, c.rows, compression, c.t4_options, chunk, reverse);
        // ASSERT leaves the whole test at the first failure, so the cases after it are not run.
        ASSERT_EQ(d.status, fax_ok) << "chunk " << chunk << " reverse " << reverse;
        ASSERT_TRUE(d.rows == page.bits) << "chunk " << chunk << " reverse " << reverse;
      }
    }
  }
}

TEST(ReferenceDecoder, TaggedRowsAreReadAsTheirTagsSayNotByAKFactor) {
  // The same page coded with two different taggings: read one-dimensionally
  // where the writer meant it, each decodes only under its own tags. Swapping
  // one tag bit in a page coded all 2-D spoils it.
  const Bitmap page = mixed_page(203, 8, 5);
  faxenc::G3TwoDOptions o;
  o.one_dimensional = {1, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> data = faxenc::encode_g3_2d(page, o);
  // Only the rows are compared here, not the status.
  EXPECT_EQ(decode(data, 203, 8, 3, t4_two_dimensional).rows, page.bits);
  // Without the two-dimensional option the same data are one-dimensional rows
  // with stray bits: never the page.
  const Decoded as_1d = decode(data, 203, 8, 3, 0);
  // Either outcome will do, a refusal or rows that differ; what must not happen is a clean status
  // together with the right page.
  EXPECT_FALSE(as_1d.status == fax_ok && as_1d.rows == page.bits);
  // The second row's tag is the bit after its EOL; make it 1.
  faxenc::BitWriter w;
  faxenc::put_eol(w);
  w.put(1, 1);
  faxenc::put_runs(w, faxenc::runs_of_row(page, 0));
  // The writer repeats the start of the page (EOL, tag 1, the runs of row 0), so its bit count is
  // where the second EOL begins, and the tag lies 12 bits further on. A count of 100 would give
  // bit 112, the top bit of byte 14. This holds only while the options add no fill before an EOL.
  const uint64_t tag_bit = w.bit_count + 12;
  // A 0 here is what the tag of a two-dimensional row must be; if the position were worked out
  // wrongly, this has an even chance of showing it before the bit is changed.
  ASSERT_EQ((data[tag_bit / 8] >> (7 - tag_bit % 8)) & 1u, 0u);
  data[tag_bit / 8] = static_cast<uint8_t>(data[tag_bit / 8] | (0x80u >> (tag_bit % 8)));
  const Decoded spoiled = decode(data, 203, 8, 3, t4_two_dimensional);
  EXPECT_FALSE(spoiled.status == fax_ok && spoiled.rows == page.bits);
}

TEST(ReferenceDecoder, ReturnToControlEndsTheRowsAndTheRestStayWhite) {
  const Bitmap page = mixed_page(203, 6, 9);
  faxenc::G3TwoDOptions o;
  o.k = 3;
  o.rtc_eols = 6;
  const std::vector<uint8_t> data = faxenc::encode_g3_2d(page, o);
  // Ten rows are asked for though only six were coded, so the decoder meets the closing EOLs with
  // four rows still to come and must count that as success.
  const Decoded d = decode(data, 203, 10, 3, t4_two_dimensional);
  ASSERT_EQ(d.status, fax_ok);
  std::vector<uint8_t> expected = page.bits;
  // White is 0, so the four missing rows are zero bytes: 203 pixels take 26 bytes a row, 104 in
  // all.
  expected.resize(expected.size() + 4 * page.bytes_per_row(), 0);
  EXPECT_EQ(d.rows, expected);
}

// ---- hand-coded bits

struct BitsCase {
  const char* what;
  int compression;
  uint32_t t4_options;
  uint32_t width;
  uint32_t rows;
  // The data as '0' and '1' characters, joined code by code so that each code can be read off the
  // table.
  std::string bits;
  int32_t status;
  std::vector<std::string> rows_out;  // checked when the status is fax_ok
};

const std::string eol = "000000000001";
// Must stay below eol: objects at namespace scope in one source file are initialised in the order
// they are defined.
const std::string eofb = eol + eol;
const std::string enter_uncompressed = "0000001111";

std::vector<BitsCase> bits_cases() {
  // In the first five cases the width is exactly 32768 more than the real runs add up to: 10 + 20
  // + 32768 = 32798, 64 + 32768 = 32832, 10 + 32768 = 32778. A decoder that took the EOL for a run
  // of 32768 would fill the row and report success, so changing a width would blunt the case.
  const uint32_t d2 = t4_two_dimensional;
  // In uncompressed mode up to four 0s and a 1 are that many white pixels and a black one, and
  // 000001 is five white. Six or more 0s and a 1 leave the mode: the 0s beyond six are white
  // pixels, and the next bit gives the colour that follows, 1 for black. So 1, 000000001, 1 is
  // black, two white, then black next. Where a row of codes starts with two literals, one is
  // wrapped in std::string, since two literals cannot be added.
  return {
      // An EOL is never a length: where a run belongs it spoils the row.
      {"G3: EOL, white 10, black 20, EOL at width 32798", 3, 0, 32798, 1,
       eol + "00111" + "00001101000" + eol, fax_bad_line_width, {}},
      {"MH: white make-up 64, EOL at width 32832", 2, 0, 32832, 1, "11011" + eol,
       fax_bad_line_width, {}},
      {"G3: make-up 64 then EOL where a row begins", 3, 0, 32832, 2, "11011" + eol + eol,
       fax_bad_line_width, {}},
      {"G4: horizontal, EOL as the white run, black 10", 4, 0, 32778, 1,
       "001" + eol + "0000100", fax_bad_line_width, {}},
      {"G3 2-D: EOL as a one-dimensional row's black run", 3, d2, 32778, 1,
       eol + "1" + "00111" + eol, fax_bad_line_width, {}},

      // Two-dimensional Group 3 rows.
      {"G3 2-D: first row 2-D against white, V0", 3, d2, 16, 1, eol + "0" + "1", fax_ok,
       {"................"}},
      {"G3 2-D: 1-D row, then 2-D row VR1 V0 under it", 3, d2, 8, 2,
       eol + "1" + "0111" + "0010" + eol + "0" + "011" + "1", fax_ok, {"..######", "...#####"}},
      {"G3 2-D: a row without an EOL before it", 3, d2, 16, 2, eol + "0" + "1" + "1",
       fax_bad_line_width, {}},
      {"G3 2-D: EOL and tag, then EOL: the page ends", 3, d2, 8, 3,
       eol + "1" + "1000" + "0011" + eol + "0" + eol, fax_ok,
       {"...#####", "........", "........"}},
      {"G3 2-D: return to control after one row", 3, d2, 8, 4,
       eol + "0" + "1" + eol + "1" + eol + "1" + eol + "1" + eol + "1" + eol + "1" + eol + "1",
       fax_ok, {"........", "........", "........", "........"}},
      {"G3 2-D: an EOL inside a 2-D row", 3, d2, 16, 2, eol + "0" + "001" + "0111" + "11" + eol + "1",
       fax_bad_line_width, {}},
      {"G3 2-D: fill bits before an EOL", 3, d2 | t4_fill_bits, 8, 2,
       "0000" + eol + "0" + "1" + "0000000" + eol + "0" + "1", fax_ok,
       {"........", "........"}},
      {"G3 2-D data read without the option: the tag bit is taken as a code", 3, 0, 8, 2,
       eol + "0" + "1" + eol + "0" + "1", fax_bad_line_width, {}},
      {"G3 2-D: the same data with the option", 3, d2, 8, 2, eol + "0" + "1" + eol + "0" + "1",
       fax_ok, {"........", "........"}},
      {"G4: an EOL inside a row ends the page, keeping the row", 4, 0, 16, 2,
       "001" + std::string("00110101") + "0000100" + eofb, fax_ok,
       {"##########......", "................"}},

      // Uncompressed mode.
      {"G4: black, white black, five white, three white and black, exit", 4, 0, 12, 1,
       enter_uncompressed + "1" + "01" + "000001" + "0001" + "0000001" + "0" + eofb, fax_ok,
       {"#.#........#"}},
      {"G4: exit with two white pixels, then a black run to the end", 4, 0, 16, 1,
       enter_uncompressed + "1" + "000000001" + "1" + "1" + eofb, fax_ok,
       {"#..#############"}},
      {"G4: exit with white next, then horizontal white 3 black 2, V0", 4, 0, 16, 1,
       enter_uncompressed + "1" + "0000001" + "0" + "001" + "1000" + "11" + "1" + eofb, fax_ok,
       {"#...##.........."}},
      // Row 1: V0 puts a0 at 2; pixels 2 and 3 coded white and black; the
      // exit says black; V0 then finds b1 right of a0 = 4 only at the width.
      {"G4: uncompressed mid-row after V0, a black run after the exit", 4, 0, 8, 2,
       "001" + std::string("0111") + "11" + "1" + "1" + enter_uncompressed + "01" + "0000001" +
           "1" + "1" + eofb,
       fax_ok, {"..##....", "...#####"}},
      {"G4: four white pixels in the exit code", 4, 0, 5, 1,
       enter_uncompressed + "1" + "00000000001" + "0" + eofb, fax_ok, {"#...."}},
      {"G4: the exit's pixels past the width", 4, 0, 3, 1,
       enter_uncompressed + "1" + "00000000001" + "0" + eofb, fax_bad_line_width, {}},
      {"G4: five white pixels past the width", 4, 0, 3, 1, enter_uncompressed + "000001" + eofb,
       fax_bad_line_width, {}},
      {"G4: eleven 0 bits in uncompressed mode", 4, 0, 16, 1,
       enter_uncompressed + "000000000001" + eofb, fax_bad_code, {}},
      {"G4: the other extension codes", 4, 0, 16, 1, "0000001110" + eofb, fax_bad_code, {}},
      {"G4: extension code 000", 4, 0, 16, 1, "0000001000" + eofb, fax_bad_code, {}},
      {"G3 2-D: uncompressed mode without the option bit", 3, d2, 6, 1,
       eol + "0" + enter_uncompressed + "001" + "01" + "0000001" + "0" + "1", fax_ok,
       {"..#.#."}},
      {"G4: uncompressed mode runs on over the data's end", 4, 0, 16, 1, enter_uncompressed + "01",
       fax_end_of_data, {}},
  };
}

TEST(ReferenceDecoder, HandCodedBitsDecodeAsTheStandardsSay) {
  for (const BitsCase& c : bits_cases()) {
    SCOPED_TRACE(c.what);
    const Decoded d = decode(bits(c.bits), c.width, c.rows, c.compression, c.t4_options);
    // EXPECT, unlike ASSERT, lets the remaining cases run after a mismatch.
    EXPECT_EQ(d.status, c.status);
    // Refused data promise nothing about the rows, so the failing cases leave rows_out empty and
    // it is not looked at.
    if (c.status == fax_ok) {
      EXPECT_EQ(d.rows, rows_of(c.rows_out));
    }
  }
}

}  // namespace
