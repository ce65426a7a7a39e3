// decode_page: statuses, hand-over, chunked input, complement, and
// the row rules of the three codings, on fixtures made by the test encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "fax_test_encoder.h"
#include "fax_test_io.h"
#include "pages/ccitt/code_trees.h"
#include "pages/ccitt/fax_decoder.h"
#include "pages/ccitt/fax_state.h"

using faxenc::Bitmap;
using faxenc::BitWriter;
using faxenc::G3Options;
using faxio::decode;
using faxio::sink;
using faxio::source;

namespace {

// A page of text-like blobs: runs that repeat with small shifts from row to row,
// so that all three codings meet short and long runs and every mode.
Bitmap sample_page(uint32_t width, uint32_t rows, uint32_t seed) {
  Bitmap b = faxenc::make_bitmap(width, rows);
  std::mt19937 random(seed);
  auto next = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  std::vector<std::pair<uint32_t, uint32_t>> strokes;
  for (uint32_t r = 0; r < rows; ++r) {
    if (r % 7 == 0) {
      strokes.clear();
      for (uint32_t x = next(20); x < width; x += 3 + next(60)) strokes.emplace_back(x, 1 + next(12));
    }
    for (auto& [x, len] : strokes) {
      x = std::min<uint32_t>(width - 1, x + next(3) - (x > 0 ? next(3) : 0));
      for (uint32_t p = x; p < std::min(width, x + len); ++p) b.set(r, p);
    }
  }
  if (rows > 3) {
    for (uint32_t p = 0; p < width; ++p) b.set(rows / 2, p);  // an all-black row
  }
  return b;
}

std::vector<uint8_t> white_rows(uint32_t width, uint32_t rows) {
  return std::vector<uint8_t>(size_t{(width + 7) / 8} * rows, 0);
}

std::vector<uint8_t> encode(const Bitmap& b, int compression) {
  if (compression == 2) return faxenc::encode_mh(b);
  if (compression == 3) return faxenc::encode_g3(b, G3Options{});
  return faxenc::encode_g4(b);
}

TEST(DecodePage, RefusesWidthsOfZeroAndAboveTheLimitBeforeAnything) {
  for (uint32_t width : {0u, fax_max_width + 1, 0xFFFFFFFFu}) {
    faxio::reset({0xFF, 0xFF});
    EXPECT_EQ(decode(width, 1, 4), fax_bad_line_width) << width;
    EXPECT_EQ(source.calls, 0);
    EXPECT_TRUE(sink.calls.empty());
  }
  // The widest row still decodes: a single V0 code.
  faxio::reset({0x80});
  EXPECT_EQ(decode(fax_max_width, 1, 4), fax_ok);
  EXPECT_EQ(sink.bytes, white_rows(fax_max_width, 1));
}

TEST(DecodePage, SourceWithoutDataEndsBeforeTheSinkIsCalled) {
  for (int compression : {2, 3, 4}) {
    faxio::reset({});
    EXPECT_EQ(decode(1728, 10, compression), fax_end_of_data);
    EXPECT_EQ(source.calls, 1);
    EXPECT_TRUE(sink.calls.empty());
  }
}

TEST(DecodePage, ZeroRowsHandsOverOneEmptyBlock) {
  faxio::reset({0x80});
  EXPECT_EQ(decode(1728, 0, 4), fax_ok);
  EXPECT_EQ(sink.calls, std::vector<uint32_t>{0});
}

TEST(DecodePage, HandsOverBlocksOfWholeRows) {
  struct Case {
    uint32_t rows;
    std::vector<uint32_t> calls;
  };
  const Case cases[] = {
      {700, {65448, 65448, 20304}},
      {606, {65448, 65448, 0}},
      {3, {648, 0}},  // a page smaller than a block gets a block of its size
  };
  for (const Case& c : cases) {
    // Every row white: V0 each, 1 bit per row.
    BitWriter w;
    for (uint32_t r = 0; r < c.rows; ++r) faxenc::put_mode(w, mode_v0);
    faxio::reset(w.bytes);
    EXPECT_EQ(decode(1728, c.rows, 4), fax_ok);
    EXPECT_EQ(sink.calls, c.calls);
    EXPECT_EQ(sink.bytes, white_rows(1728, c.rows));
  }
}

TEST(DecodePage, ChunkSizeDoesNotMatter) {
  for (int compression : {2, 3, 4}) {
    const Bitmap page = sample_page(1728 + 5, 40, 99);
    const std::vector<uint8_t> coded = encode(page, compression);
    for (uint32_t chunk : {1u, 2u, 3u, 5u, 32768u}) {
      SCOPED_TRACE(::testing::Message() << "compression " << compression << " chunk " << chunk);
      faxio::reset(coded, chunk);
      ASSERT_EQ(decode(page.width, page.rows, compression), fax_ok);
      EXPECT_EQ(sink.bytes, page.bits);
    }
  }
}

TEST(DecodePage, NegateComplementsEveryByteWithThePadding) {
  const Bitmap page = sample_page(301, 20, 6);
  faxio::reset(encode(page, 4));
  ASSERT_EQ(decode(page.width, page.rows, 4, 1), fax_ok);
  std::vector<uint8_t> want = page.bits;
  for (uint8_t& b : want) b = static_cast<uint8_t>(~b);
  EXPECT_EQ(sink.bytes, want);
  EXPECT_EQ(sink.bytes[37] & 0x07, 0x07);  // padding of row 0's last byte
}

TEST(DecodePage, CallbackFailuresBecomeTheirStatus) {
  const Bitmap page = sample_page(1728, 400, 7);
  const std::vector<uint8_t> coded = encode(page, 4);

  faxio::reset(coded);
  sink.fail_at_call = 1;
  sink.fail_result = -77;
  EXPECT_EQ(decode(page.width, page.rows, 4), 77);
  EXPECT_EQ(sink.calls.size(), 1u);

  faxio::reset(coded, 100);
  source.fail_at_call = 2;
  source.fail_result = -9012;
  EXPECT_EQ(decode(page.width, page.rows, 4), fax_read_error);
  EXPECT_EQ(source.calls, 2);
  EXPECT_TRUE(sink.calls.empty());

  faxio::reset(coded, 100);
  source.fail_at_call = 3;
  source.fail_result = -5;
  EXPECT_EQ(decode(page.width, page.rows, 4), 5);

  // A refusal at the second block: the first block has been delivered.
  faxio::reset(coded);
  sink.fail_at_call = 2;
  sink.fail_result = -1;
  EXPECT_EQ(decode(page.width, page.rows, 4), 1);
  EXPECT_EQ(sink.calls, (std::vector<uint32_t>{65448, 20952}));
  EXPECT_EQ(sink.bytes.size(), 65448u);
  // Both buffers are gone after the error exit too.
  EXPECT_EQ(fax_decoder.input_buffer, nullptr);
  EXPECT_EQ(fax_decoder.block_area, nullptr);
}

TEST(DecodePage, DataEndingBeforeTheLastRowDeliversNothing) {
  for (int compression : {2, 3, 4}) {
    const Bitmap page = sample_page(200, 4, 8);
    std::vector<uint8_t> coded = compression == 4 ? faxenc::encode_g4(page, false) : encode(page, compression);
    faxio::reset(coded);
    EXPECT_EQ(decode(200, 10, compression), fax_end_of_data) << compression;
    EXPECT_TRUE(sink.calls.empty());
  }
}

TEST(DecodePage, UnknownCompressionIsRefused) {
  faxio::reset({0x80});
  EXPECT_EQ(decode(100, 1, 1), fax_bad_code);
  EXPECT_EQ(source.calls, 0);
}

TEST(DecodePage, NothingCarriesOverFromOneCallToTheNext) {
  // A G4 strip ends in the middle of a byte, a G3 strip after its RTC; the next
  // call starts with fresh bits and an all-white reference row.
  const Bitmap a = sample_page(500, 9, 10);
  const Bitmap b = sample_page(500, 6, 11);
  for (int compression : {2, 3, 4}) {
    SCOPED_TRACE(compression);
    faxio::reset(encode(a, compression), 3);
    ASSERT_EQ(decode(a.width, a.rows, compression), fax_ok);
    EXPECT_EQ(sink.bytes, a.bits);
    faxio::reset(encode(b, compression), 3);
    ASSERT_EQ(decode(b.width, b.rows, compression), fax_ok);
    EXPECT_EQ(sink.bytes, b.bits);
  }
}

// One row, its runs given: the decoded row, black where the odd runs are.
std::vector<uint8_t> row_of_runs(uint32_t width, const std::vector<uint32_t>& runs) {
  Bitmap b = faxenc::make_bitmap(width, 1);
  uint32_t x = 0;
  bool black = false;
  for (uint32_t run : runs) {
    if (black)
      for (uint32_t p = x; p < x + run; ++p) b.set(0, p);
    x += run;
    black = !black;
  }
  return b.bits;
}

struct LineCase {
  const char* what;
  int compression;
  uint32_t width;
  uint32_t rows;
  std::vector<uint8_t> coded;
  int32_t status;
  std::vector<uint8_t> rows_out;  // checked on fax_ok
  uint32_t t4_options = 0;
};

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

BitWriter runs_row(std::vector<uint32_t> runs, bool align) {
  BitWriter w;
  faxenc::put_runs(w, runs);
  if (align) w.align();
  return w;
}

std::vector<LineCase> one_dimensional_cases() {
  std::vector<LineCase> cases;
  {
    BitWriter w;
    faxenc::put_run(w, false, 1728);  // make-up 1728, terminating 0
    cases.push_back({"MH all-white row of 1728", 2, 1728, 1, w.bytes, fax_ok, white_rows(1728, 1)});
  }
  {
    // White 10, black to the end: no white code after it.
    BitWriter w = runs_row({10, 1718}, true);
    faxenc::put_runs(w, {1728});
    w.align();
    cases.push_back({"MH black run reaching the width", 2, 1728, 2, w.bytes, fax_ok,
                     concat({row_of_runs(1728, {10, 1718}), white_rows(1728, 1)})});
  }
  {
    // The bits after a row's last code up to the byte boundary are skipped
    // even when they are 1: white 3 (1000), black 5 (0011): 8 bits; then
    // white 2 (0111) and 1111 up to the boundary.
    BitWriter w;
    w.put_bits("1000 0011  10011 111  1000 0011");
    cases.push_back({"MH skips the rest of the byte", 2, 8, 3, w.bytes, fax_ok,
                     {0x1F, 0x00, 0x1F}});
  }
  {
    BitWriter w;
    faxenc::put_eol(w);
    faxenc::put_runs(w, {100});
    w.align();
    cases.push_back({"MH row preceded by an EOL", 2, 100, 1, w.bytes, fax_bad_line_width, {}});
  }
  {
    const std::vector<uint32_t> r1{3000, 3000}, r2{200, 5500, 300};
    BitWriter w = runs_row(r1, true);
    faxenc::put_runs(w, r2);
    w.align();
    cases.push_back({"MH extended make-up runs", 2, 6000, 2, w.bytes, fax_ok,
                     concat({row_of_runs(6000, r1), row_of_runs(6000, r2)})});
  }
  {
    BitWriter w = runs_row({64}, true);
    cases.push_back({"MH row of 64 read at width 60", 2, 60, 1, w.bytes, fax_bad_line_width, {}});
  }
  // Compression 3: the same rows with and without EOLs, with byte-aligned EOLs.
  const Bitmap page = sample_page(173, 10, 12);
  for (const auto& [what, options] : std::vector<std::pair<const char*, G3Options>>{
           {"G3 with EOLs", {true, false, 0}},
           {"G3 without EOLs", {false, false, 0}},
           {"G3 byte-aligned EOLs", {true, true, 0}},
           {"G3 with RTC", {true, false, 6}}}) {
    cases.push_back({what, 3, page.width, page.rows, faxenc::encode_g3(page, options), fax_ok, page.bits});
  }
  {
    Bitmap four = faxenc::make_bitmap(173, 10);
    std::copy_n(page.bits.begin(), 4 * four.bytes_per_row(), four.bits.begin());
    Bitmap first4 = faxenc::make_bitmap(173, 4);
    std::copy_n(page.bits.begin(), 4 * four.bytes_per_row(), first4.bits.begin());
    cases.push_back({"G3 four rows and six EOLs of ten", 3, 173, 10,
                     faxenc::encode_g3(first4, {true, false, 6}), fax_ok, four.bits});
    cases.push_back({"G3 four rows and two EOLs of ten", 3, 173, 10,
                     faxenc::encode_g3(first4, {true, false, 2}), fax_ok, four.bits});
    cases.push_back({"G3 four rows and aligned EOLs of ten", 3, 173, 10,
                     faxenc::encode_g3(first4, {false, true, 2}), fax_ok, four.bits});
  }
  {
    BitWriter w;
    faxenc::put_eol(w);
    faxenc::put_eol(w);
    cases.push_back({"G3 starting with two EOLs", 3, 173, 5, w.bytes, fax_ok, white_rows(173, 5)});
  }
  {
    BitWriter w;
    faxenc::put_eol(w);
    faxenc::put_runs(w, {10, 20});
    faxenc::put_eol(w);
    faxenc::put_runs(w, {143});
    cases.push_back({"G3 EOL in the middle of a row", 3, 173, 1, w.bytes, fax_bad_line_width, {}});
  }
  // An EOL where a run belongs ends the row as a bad one, at any width: never
  // a white run of the EOL leaf's 32,768, alone or added to a make-up code.
  {
    BitWriter w;
    faxenc::put_eol(w);
    faxenc::put_runs(w, {10, 20});
    faxenc::put_eol(w);
    cases.push_back({"G3 EOL after 10, 20 at width 32,798", 3, 10 + 20 + 32768, 1, w.bytes,
                     fax_bad_line_width, {}});
  }
  {
    BitWriter w;
    w.put_bits("11011");  // white make-up 64
    faxenc::put_eol(w);
    w.align();
    cases.push_back({"MH make-up 64, EOL at width 32,832", 2, 64 + 32768, 1, w.bytes, fax_bad_line_width, {}});
  }
  {
    BitWriter w;
    // A T.4 two-dimensional page: EOL + tag bit 1, one-dimensional row; EOL +
    // tag 0, a row of mode codes.
    faxenc::put_eol(w);
    w.put(1, 1);
    faxenc::put_runs(w, {10, 20, 143});
    faxenc::put_eol(w);
    w.put(0, 1);
    faxenc::put_mode(w, mode_v0);
    faxenc::put_mode(w, mode_v0);
    faxenc::put_mode(w, mode_v0);
    faxenc::put_eol(w);
    faxenc::put_eol(w);
    cases.push_back({"G3 two-dimensional rows", 3, 173, 2, w.bytes, fax_bad_line_width, {}});
  }
  return cases;
}

void run_cases(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    faxio::reset(c.coded);
    ASSERT_EQ(decode(c.width, c.rows, c.compression, 0, c.t4_options), c.status);
    if (c.status == fax_ok) {
      EXPECT_EQ(sink.bytes, c.rows_out);
    } else {
      EXPECT_TRUE(sink.bytes.empty());
    }
  }
}

TEST(OneDimensionalRows, FollowTheirEdgeRules) { run_cases(one_dimensional_cases()); }

BitWriter modes(std::initializer_list<uint32_t> list) {
  BitWriter w;
  for (uint32_t m : list) faxenc::put_mode(w, m);
  return w;
}

std::vector<LineCase> two_dimensional_cases() {
  std::vector<LineCase> cases;
  {
    BitWriter w = modes({mode_v0, mode_v0, mode_v0});
    faxenc::put_eol(w);
    faxenc::put_eol(w);
    cases.push_back({"three V0 rows and EOFB", 4, 32, 3, w.bytes, fax_ok, white_rows(32, 3)});
  }
  {
    BitWriter w = modes({mode_horizontal});
    faxenc::put_run(w, false, 0);
    faxenc::put_run(w, true, 10);
    faxenc::put_mode(w, mode_v0);  // the rest white: a1 = b1 = width
    cases.push_back({"horizontal 0, 10 then V0", 4, 32, 1, w.bytes, fax_ok,
                     row_of_runs(32, {0, 10})});
  }
  {
    // Row 0: black 4-7 and 12-15. Row 1: black 20-23, coded pass, pass,
    // horizontal (white 4, black 4), V0.
    BitWriter w = modes({mode_horizontal});
    faxenc::put_run(w, false, 4);
    faxenc::put_run(w, true, 4);
    faxenc::put_mode(w, mode_horizontal);
    faxenc::put_run(w, false, 4);
    faxenc::put_run(w, true, 4);
    faxenc::put_mode(w, mode_v0);
    faxenc::put_mode(w, mode_pass);
    faxenc::put_mode(w, mode_pass);
    faxenc::put_mode(w, mode_horizontal);
    faxenc::put_run(w, false, 4);
    faxenc::put_run(w, true, 4);
    faxenc::put_mode(w, mode_v0);
    cases.push_back({"pass, pass, horizontal, V0", 4, 32, 2, w.bytes, fax_ok,
                     concat({row_of_runs(32, {4, 4, 4, 4}), row_of_runs(32, {20, 4})})});
  }
  cases.push_back({"VR3 on the first row", 4, 32, 1, modes({mode_vr3}).bytes, fax_bad_line_width, {}});
  {
    // Row 0: black from pixel 1 (horizontal 1, 31). Row 1: VL2 puts a1 at -1.
    BitWriter w = modes({mode_horizontal});
    faxenc::put_run(w, false, 1);
    faxenc::put_run(w, true, 31);
    faxenc::put_mode(w, mode_vl2);
    cases.push_back({"VL2 before the row start", 4, 32, 2, w.bytes, fax_bad_code, {}});
  }
  {
    BitWriter w = modes({mode_horizontal});
    faxenc::put_run(w, false, 0);
    faxenc::put_run(w, true, 10);
    faxenc::put_eol(w);
    cases.push_back({"EOL inside a row", 4, 32, 2, w.bytes, fax_ok,
                     concat({row_of_runs(32, {0, 10}), white_rows(32, 1)})});
  }
  {
    // A horizontal mode's white run given as an EOL, then black 10.
    BitWriter w = modes({mode_horizontal});
    faxenc::put_eol(w);
    faxenc::put_run(w, true, 10);
    cases.push_back({"horizontal EOL, 10 at width 32,778", 4, 32768 + 10, 1, w.bytes, fax_bad_line_width, {}});
  }
  {
    const Bitmap page = sample_page(173, 4, 13);
    std::vector<uint8_t> want = page.bits;
    want.resize(want.size() + 6 * page.bytes_per_row(), 0);
    cases.push_back({"four rows and EOFB of ten", 4, 173, 10, faxenc::encode_g4(page), fax_ok, want});
  }
  {
    // Two strips of two rows, each with its EOFB, read as one stream: the
    // second strip is never reached.
    const Bitmap page = sample_page(64, 2, 14);
    std::vector<uint8_t> want = page.bits;
    want.resize(want.size() + 2 * page.bytes_per_row(), 0);
    cases.push_back({"two EOFB strips in one call", 4, 64, 4,
                     concat({faxenc::encode_g4(page), faxenc::encode_g4(page)}), fax_ok, want});
  }
  {
    BitWriter w = modes({mode_v0, mode_v0});
    w.put_bits("0000001 000");  // an extension code other than uncompressed mode
    faxenc::put_mode(w, mode_v0);
    cases.push_back({"extension code 000", 4, 32, 3, w.bytes, fax_bad_code, {}});
  }
  {
    BitWriter w = modes({mode_v0});
    w.put_bits("00000001");  // other invalid prefixes
    cases.push_back({"invalid mode code", 4, 32, 2, w.bytes, fax_bad_code, {}});
  }
  {
    // Horizontal runs overshooting the width.
    BitWriter w = modes({mode_horizontal});
    faxenc::put_run(w, false, 20);
    faxenc::put_run(w, true, 20);
    cases.push_back({"horizontal overshoot", 4, 32, 1, w.bytes, fax_bad_line_width, {}});
  }
  {
    // Make-up codes adding up to 2^32 + 32: the run saturates instead of
    // wrapping round to the width.
    BitWriter w = modes({mode_horizontal});
    for (int i = 0; i < 1677721; ++i) w.put(0b000000011111, 12);
    faxenc::put_run(w, false, 1536 + 32);
    faxenc::put_run(w, true, 0);
    cases.push_back({"make-up codes past 32 bits", 4, 32, 1, w.bytes, fax_bad_line_width, {}});
  }
  {
    // A reference row black to its last pixel: b1 past it is the width.
    BitWriter w = modes({mode_horizontal});
    faxenc::put_run(w, false, 3);
    faxenc::put_run(w, true, 34);
    faxenc::put_mode(w, mode_v0);  // b1 = 3
    faxenc::put_mode(w, mode_v0);  // b1 = width
    cases.push_back({"reference black to the end", 4, 37, 2, w.bytes, fax_ok,
                     concat({row_of_runs(37, {3, 34}), row_of_runs(37, {3, 34})})});
  }
  return cases;
}

TEST(TwoDimensionalRows, FollowTheirEdgeRules) { run_cases(two_dimensional_cases()); }

// Rows of two-dimensional codes in either coding: Group 4 as they are, Group 3
// each after an EOL and the tag bit 0.
std::vector<uint8_t> in_coding(int compression, const std::vector<std::string>& rows) {
  BitWriter w;
  for (const std::string& row : rows) {
    if (compression == 3) {
      faxenc::put_eol(w);
      w.put(0, 1);
    }
    w.put_bits(row);
  }
  return w.bytes;
}

// A vertical code that puts a1 left of a0 (or of the row's start) codes no
// row: a bad code, as libtiff has it, in both codings. At a0 it is a run of
// length zero, which some writers code, and stays.
TEST(TwoDimensionalRows, VerticalCodesLeftOfA0AreBadCodes) {
  struct Code {
    uint32_t mode;
    std::vector<uint32_t> runs;  // horizontal mode's two runs
  };
  struct Case {
    const char* what;
    std::vector<std::vector<Code>> rows;
    int32_t status;
    std::vector<uint8_t> out;
  };
  const uint32_t h = mode_horizontal;
  const Case cases[] = {
      // Row 0: black 10-11. Row 1: V0 (a1 10), VL3 against b1 12: a1 9 < a0 10.
      {"VL3 back past a0", {{{h, {10, 2}}, {mode_v0, {}}}, {{mode_v0, {}}, {mode_vl3, {}}, {mode_v0, {}},
                                                            {mode_v0, {}}, {mode_v0, {}}}},
       fax_bad_code, {}},
      // Row 0: black 10-11. Row 1: V0 (a1 10), VL2 against b1 12: a1 10 = a0,
      // a black run of length zero, then V0 to the end: a white row.
      {"VL2 back to a0", {{{h, {10, 2}}, {mode_v0, {}}}, {{mode_v0, {}}, {mode_vl2, {}}, {mode_v0, {}}}},
       fax_ok, concat({row_of_runs(32, {10, 2, 20}), white_rows(32, 1)})},
      // Row 0: black from 3. Row 1: VL3 puts a1 at 0, the row's start: black from 0.
      {"VL3 to the row's start", {{{h, {3, 29}}}, {{mode_vl3, {}}, {mode_v0, {}}}},
       fax_ok, concat({row_of_runs(32, {3, 29}), row_of_runs(32, {0, 32})})},
      // Row 0: black from 2. Row 1: VL3 puts a1 at -1.
      {"VL3 before the row's start", {{{h, {2, 30}}}, {{mode_vl3, {}}, {mode_v0, {}}}}, fax_bad_code, {}},
      // Row 0: black 4-5 and 8-9. Row 1: V0, V0 (a1 6), VL3 against b1 8: a1 5 < 6.
      {"VL3 back past a0 on white",
       {{{h, {4, 2}}, {h, {2, 2}}, {mode_v0, {}}}, {{mode_v0, {}}, {mode_v0, {}}, {mode_vl3, {}}, {mode_v0, {}},
                                                   {mode_v0, {}}, {mode_v0, {}}}},
       fax_bad_code, {}},
  };
  for (int compression : {3, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (compression == 3 ? " (G3)" : " (G4)"));
      BitWriter w;
      for (const auto& row : c.rows) {
        if (compression == 3) {
          faxenc::put_eol(w);
          w.put(0, 1);
        }
        for (const Code& code : row) {
          faxenc::put_mode(w, code.mode);
          if (code.mode == h) {
            faxenc::put_run(w, false, code.runs[0]);
            faxenc::put_run(w, true, code.runs[1]);
          }
        }
      }
      faxio::reset(w.bytes);
      ASSERT_EQ(decode(32, static_cast<uint32_t>(c.rows.size()), compression, 0, t4_two_dimensional), c.status);
      if (c.status == fax_ok) {
        EXPECT_EQ(sink.bytes, c.out);
      }
    }
  }
}

// A row may code more zero-length runs than it has pixels: the decoded row's
// list of changes must stay within its room (the sanitizer build sees a write
// past it), and the row is what its pixels are. Row 0: black 10-11. Row 1:
// at its start 60 horizontal pairs of zero runs, then V0 three times: row 0
// again. Row 2: V0 three times against row 1's changes, listed from its pixels.
TEST(TwoDimensionalRows, MoreZeroLengthRunsThanPixelsDecode) {
  std::string flood;
  for (int i = 0; i < 60; ++i) flood += "001 00110101 0000110111 ";
  const std::vector<uint8_t> row = row_of_runs(32, {10, 2, 20});
  for (int compression : {3, 4}) {
    SCOPED_TRACE(compression == 3 ? "G3" : "G4");
    faxio::reset(in_coding(compression, {"001 00111 11 1", flood + "1 1 1", "1 1 1"}));
    ASSERT_EQ(decode(32, 3, compression, 0, t4_two_dimensional), fax_ok);
    EXPECT_EQ(sink.bytes, concat({row, row, row}));
  }
}

// Uncompressed mode, entered with 0000001111: up to four white pixels and a
// black one per code, 000001 for five white pixels, and an exit code of up to
// four white pixels whose tag bit gives the colour at the new a0.
TEST(TwoDimensionalRows, UncompressedModeInBothCodings) {
  const std::string enter = "0000001111";
  struct Case {
    const char* what;
    uint32_t width;
    std::vector<std::string> rows;
    int32_t status;
    std::vector<uint8_t> out;
  };
  const Case cases[] = {
      // 01: white, black; 1: black; 000001: five white; 0000001 0: exit, white.
      {"a whole row", 8, {enter + "01 1 000001 0000001 0"}, fax_ok, {0x60}},
      // 1: black; 000000001 1: two white, then black from pixel 3; V0 to the end.
      {"left mid-row, black after the exit", 16, {enter + "1 000000001 1" + "1"}, fax_ok, {0x9F, 0xFF}},
      // Horizontal white 2 black 2, then uncompressed from a0 = 4: 00001 (four
      // white, a black at 8), exit 00000000001 0 (four white), V0 against white.
      {"entered after a horizontal mode", 16,
       {"001 0111 11" + enter + "00001 00000000001 0" + "1"}, fax_ok, {0x30, 0x80}},
      // The second row against the first: V0 copies the black run 1-2.
      {"a reference row from uncompressed pixels", 8,
       {enter + "01 1 000001 0000001 0", "1 1 1"}, fax_ok, {0x60, 0x60}},
      {"pixels past the width", 4, {enter + "000001 0000001 0"}, fax_bad_line_width, {}},
      {"eleven 0 bits", 8, {enter + "00000000000 1"}, fax_bad_code, {}},
      {"extension 110", 8, {"0000001110 1"}, fax_bad_code, {}},
  };
  for (int compression : {3, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (compression == 3 ? " (G3)" : " (G4)"));
      faxio::reset(in_coding(compression, c.rows));
      // The T4Options bit says what a writer may use, not what the reader refuses.
      ASSERT_EQ(decode(c.width, static_cast<uint32_t>(c.rows.size()), compression, 0, t4_two_dimensional),
                c.status);
      if (c.status == fax_ok) {
        EXPECT_EQ(sink.bytes, c.out);
      }
    }
  }
}

TEST(TwoDimensionalGroup3, TagBitsChooseTheRowCoding) {
  const std::vector<uint8_t> row = row_of_runs(173, {10, 20, 143});
  auto one_d = [](BitWriter& w) {
    faxenc::put_eol(w);
    w.put(1, 1);
    faxenc::put_runs(w, {10, 20, 143});
  };
  auto v0_row = [](BitWriter& w) {
    faxenc::put_eol(w);
    w.put(0, 1);
    for (int i = 0; i < 3; ++i) faxenc::put_mode(w, mode_v0);
  };
  std::vector<LineCase> cases;
  {
    BitWriter w;
    one_d(w);
    v0_row(w);
    v0_row(w);
    cases.push_back({"1-D row, two rows against the row above", 3, 173, 3, w.bytes, fax_ok,
                     concat({row, row, row}), t4_two_dimensional});
  }
  {
    BitWriter w;
    one_d(w);
    for (int i = 0; i < 6; ++i) {
      faxenc::put_eol(w);
      w.put(1, 1);
    }
    cases.push_back({"RTC with tag bits after one row of four", 3, 173, 4, w.bytes, fax_ok,
                     concat({row, white_rows(173, 3)}), t4_two_dimensional});
  }
  {
    BitWriter w;
    one_d(w);
    faxenc::put_eol(w);
    w.put(0, 1);
    faxenc::put_eol(w);
    cases.push_back({"an EOL as a 2-D row's first code ends the page", 3, 173, 3, w.bytes, fax_ok,
                     concat({row, white_rows(173, 2)}), t4_two_dimensional});
  }
  {
    BitWriter w;
    one_d(w);
    faxenc::put_eol(w);
    w.put(0, 1);
    faxenc::put_mode(w, mode_v0);
    faxenc::put_eol(w);
    cases.push_back({"an EOL inside a 2-D row", 3, 173, 2, w.bytes, fax_bad_line_width, {},
                     t4_two_dimensional});
  }
  {
    BitWriter w;
    one_d(w);
    for (int i = 0; i < 3; ++i) faxenc::put_mode(w, mode_v0);
    cases.push_back({"a row without its EOL", 3, 173, 2, w.bytes, fax_bad_line_width, {}, t4_two_dimensional});
  }
  {
    // Fill bits before every EOL, as with T4Options bit 2.
    BitWriter w;
    faxenc::put_eol(w);
    w.put(1, 1);
    faxenc::put_runs(w, {10, 20, 143});
    while (w.bit_count % 8 != 4) w.put(0, 1);
    faxenc::put_eol(w);
    w.put(0, 1);
    for (int i = 0; i < 3; ++i) faxenc::put_mode(w, mode_v0);
    cases.push_back({"fill bits", 3, 173, 2, w.bytes, fax_ok, concat({row, row}),
                     t4_two_dimensional | t4_fill_bits});
  }
  run_cases(cases);
}

// Row 0 codes two zero-length runs (transitions 0, 0), then white 4 and black
// 4, then V0 to the end. A writer that counts the zero runs as changes codes a
// copy of it as pass, horizontal white 4 black 5, V0: read with pixel changes,
// the pass reaches pixel 8 and the horizontal runs overshoot the width. The
// strip is then read again with the transitions as coded.
TEST(TwoDimensionalRows, ZeroLengthRunsCountedAsChangesDecodeOnTheSecondReading) {
  const std::string row0 = "001 00110101 0000110111  001 1011 011  1";
  for (int compression : {3, 4}) {
    SCOPED_TRACE(compression);
    faxio::reset(in_coding(compression, {row0, "0001 001 1011 0011 1"}));
    fax_transition_reading = false;
    EXPECT_EQ(decode(16, 2, compression, 0, t4_two_dimensional), fax_bad_line_width);
    fax_transition_reading = true;
    faxio::reset(in_coding(compression, {row0, "0001 001 1011 0011 1"}));
    ASSERT_EQ(decode(16, 2, compression, 0, t4_two_dimensional), fax_ok);
    EXPECT_EQ(sink.bytes, (std::vector<uint8_t>{0x0F, 0x00, 0x0F, 0x80}));

    // A stream that the first reading decodes keeps that reading: pass and V0
    // give a white row there.
    faxio::reset(in_coding(compression, {row0, "0001 1"}));
    ASSERT_EQ(decode(16, 2, compression, 0, t4_two_dimensional), fax_ok);
    EXPECT_EQ(sink.bytes, (std::vector<uint8_t>{0x0F, 0x00, 0x00, 0x00}));

    // Refused by both readings: the first reading's status.
    faxio::reset(in_coding(compression, {row0, "0001 001 1011 0011 000011"}));
    EXPECT_EQ(decode(16, 2, compression, 0, t4_two_dimensional), fax_bad_line_width);
    EXPECT_TRUE(sink.bytes.empty());
  }
}

// The second reading takes the strip's bytes as the first fetched them, in
// whatever chunks they came; a strip read within its first chunk is not
// copied for it (a file of 65,536 one-row strips copied a chunk for each).
TEST(TwoDimensionalRows, TheSecondReadingHasEveryChunkAndASingleChunkIsNotCopied) {
  const std::string row0 = "001 00110101 0000110111  001 1011 011  1";
  for (const uint32_t chunk : {1u, 2u, 3u, 32768u}) {
    SCOPED_TRACE(chunk);
    faxio::reset(in_coding(4, {row0, "0001 001 1011 0011 1"}), chunk);
    ASSERT_EQ(decode(16, 2, 4, 0, 0), fax_ok);
    EXPECT_EQ(sink.bytes, (std::vector<uint8_t>{0x0F, 0x00, 0x0F, 0x80}));
  }
  // What is kept when the rows are handed over, at the strip's end.
  static size_t kept_at_store;
  kept_at_store = SIZE_MAX;
  faxio::reset(in_coding(4, {"1", "1"}));
  ASSERT_EQ(decode_page(16, 2, 4, 0, 0, faxio::test_fetch,
                        [](const uint8_t* bytes, uint32_t length) {
                          kept_at_store = fax_decoder.kept.capacity();
                          return faxio::test_store(bytes, length);
                        }),
            fax_ok);
  EXPECT_EQ(sink.bytes, white_rows(16, 2));
  EXPECT_EQ(kept_at_store, 0u) << "bytes held for a second reading";
}

// The second reading replaces rows that the first reading decoded otherwise,
// even past the first block: from the first row with a zero-length run on,
// rows wait until the strip is read to its end. Row 1 (V0 three times) is a
// copy of row 0 read by pixel changes and black 0-7 read by transitions; the
// rows after it code the same row either way; the last is refused by pixel
// changes only. Width 16: 32,768 rows to a block.
TEST(TwoDimensionalRows, TheSecondReadingReplacesRowsPastTheFirstBlock) {
  const std::string zero_runs = "001 00110101 0000110111  001 1011 011  1";
  const uint32_t rows = 40000;
  std::vector<std::string> coded{zero_runs, "1 1 1"};
  while (coded.size() < rows - 1) coded.push_back(zero_runs);
  coded.push_back("0001 001 1011 0011 1");
  faxio::reset(in_coding(4, coded));
  ASSERT_EQ(decode(16, rows, 4, 0, 0), fax_ok);
  ASSERT_EQ(sink.bytes.size(), size_t{2} * rows);
  EXPECT_EQ(sink.calls, (std::vector<uint32_t>{65536, 2 * (rows - 32768)}));
  EXPECT_EQ(sink.bytes[0], 0x0F);
  EXPECT_EQ(sink.bytes[2], 0xFF);  // row 1 as the transitions read it
  EXPECT_EQ(sink.bytes[3], 0x00);
  EXPECT_EQ(sink.bytes[2 * 30000], 0x0F);
  EXPECT_EQ(sink.bytes[2 * (rows - 1)], 0x0F);
  EXPECT_EQ(sink.bytes[2 * (rows - 1) + 1], 0x80);
}

}  // namespace
