// The JBIG decoder's fence: entities made by jbigkit's own encoder, then
// with their header altered, each with the status it must give.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <random>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "codec_test_coders.h"
#include "pages/codecs/codecs.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t page_width = 203;
constexpr uint32_t page_rows = 77;

Bytes page_rows_bytes() {
  const uint32_t per_row = (page_width + 7) / 8;
  Bytes rows(size_t{per_row} * page_rows, 0);
  std::mt19937 random(3);
  for (size_t i = 0; i < rows.size(); ++i) {
    if ((i / per_row) % 9 < 5 && random() % 4 == 0) rows[i] = static_cast<uint8_t>(random());
  }
  for (uint32_t y = 0; y < page_rows; ++y) rows[size_t{y} * per_row + per_row - 1] &= 0xE0;
  return rows;
}

void append(unsigned char* start, size_t length, void* out) {
  static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), start, start + length);
}

// An image entity as jbigkit writes it; `announced_height` other than the
// page's makes the header announce that height and a NEWLEN marker give the
// real one.
Bytes entity(const Bytes& rows, uint32_t announced_height = page_rows) {
  Bytes coded;
  Bytes image = rows;
  unsigned char* planes[1] = {image.data()};
  jbg_enc_state encoder;
  jbg_enc_init(&encoder, page_width, page_rows, 1, planes, append, &coded);
  jbg_enc_options(&encoder, JBG_ILEAVE | JBG_SMID, JBG_TPBON | JBG_VLENGTH, 16, 8, 0);
  encoder.yd1 = announced_height;
  jbg_enc_out(&encoder);
  jbg_enc_free(&encoder);
  return coded;
}

void put32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

struct JbigCase {
  const char* name;
  std::function<void(Bytes&)> alter;  // on the entity as written
  uint32_t rows;                      // the page's rows given to the decoder
  CodecStatus status;
};

TEST(JbigDecoder, HeaderFence) {
  const Bytes rows = page_rows_bytes();
  const Bytes plain = entity(rows);
  ASSERT_GT(plain.size(), 40u);
  const JbigCase cases[] = {
      {"as written", [](Bytes&) {}, page_rows, codec_ok},
      {"two planes", [](Bytes& b) { b[2] = 2; }, page_rows, codec_jbig_bad_header},
      {"no plane", [](Bytes& b) { b[2] = 0; }, page_rows, codec_jbig_bad_header},
      {"lowest layer 1", [](Bytes& b) { b[0] = 1; b[1] = 1; }, page_rows, codec_jbig_bad_header},
      {"template offset 128", [](Bytes& b) { b[16] = 128; }, page_rows, codec_jbig_bad_header},
      {"template offset 255", [](Bytes& b) { b[16] = 255; }, page_rows, codec_jbig_bad_header},
      {"one pixel wider", [](Bytes& b) { put32(b, 4, page_width + 1); }, page_rows,
       codec_jbig_wrong_size},
      {"huge", [](Bytes& b) { put32(b, 4, 0xFFFFFFFF); put32(b, 8, 0xFFFFFFF0); }, page_rows,
       codec_jbig_wrong_size},
      {"one row fewer", [](Bytes& b) { put32(b, 8, page_rows - 1); }, page_rows,
       codec_jbig_wrong_size},
      {"a page one row taller", [](Bytes&) {}, page_rows + 1, codec_jbig_wrong_size},
      {"height later, but no NEWLEN", [](Bytes& b) { put32(b, 8, 0xFFFFFFFF); }, page_rows,
       codec_jbig_wrong_size},
      {"the header alone", [](Bytes& b) { b.resize(20); }, page_rows, codec_truncated},
      {"less than a header", [](Bytes& b) { b.resize(19); }, page_rows, codec_truncated},
      {"cut in the middle", [](Bytes& b) { b.resize(b.size() / 2); }, page_rows, codec_truncated},
  };
  for (const JbigCase& c : cases) {
    Bytes altered = plain;
    c.alter(altered);
    // The decoder takes the entity as it is (see codecs.h).
    const Bytes& coded = altered;
    Bytes out(size_t{(page_width + 7) / 8} * c.rows, 0xEE);
    EXPECT_EQ(decode_jbig(coded.data(), coded.size(), page_width, c.rows, out.data()), c.status)
        << c.name;
    if (c.status == codec_ok) {
      EXPECT_EQ(out, rows) << c.name;
    }
  }
}

TEST(JbigDecoder, HeightFromNewlenOnAPrivateCopy) {
  const Bytes rows = page_rows_bytes();
  const Bytes coded = entity(rows, 0xFFFFFFFF);
  ASSERT_EQ(coded[8], 0xFF);  // the announced height
  const Bytes before = coded;
  Bytes out(rows.size());
  ASSERT_EQ(decode_jbig(coded.data(), coded.size(), page_width, page_rows, out.data()), codec_ok);
  EXPECT_EQ(out, rows);
  EXPECT_EQ(coded, before) << "the caller's bytes were written to";

  Bytes taller(rows.size() + (page_width + 7) / 8);
  EXPECT_EQ(decode_jbig(coded.data(), coded.size(), page_width, page_rows + 1, taller.data()),
            codec_jbig_wrong_size);
}

TEST(JbigDecoder, TheEntityInTheOtherBitOrderIsRefused) {
  // An entity handed over bit-reversed reads as 128 planes.
  const Bytes reversed = reverse_bits(entity(page_rows_bytes()));
  Bytes out(size_t{(page_width + 7) / 8} * page_rows);
  EXPECT_EQ(decode_jbig(reversed.data(), reversed.size(), page_width, page_rows, out.data()),
            codec_jbig_bad_header);
}

// A last strip coded with more rows than the page takes: its header may
// declare any height from the rows asked for to the rows it may hold, and the
// rows asked for are the first ones.
TEST(JbigDecoder, ALastStripMayHoldMoreRows) {
  const Bytes rows = page_rows_bytes();
  const Bytes coded = entity(rows);
  const uint32_t asked = page_rows - 7;
  const size_t per_row = (page_width + 7) / 8;
  struct Case {
    uint32_t coded_rows;
    CodecStatus status;
  };
  const Case cases[] = {
      {page_rows, codec_ok},
      {page_rows + 5, codec_ok},
      {page_rows - 1, codec_jbig_wrong_size},
      {0, codec_jbig_wrong_size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coded_rows);
    Bytes out(per_row * asked, 0xEE);
    EXPECT_EQ(decode_jbig(coded.data(), coded.size(), page_width, asked, out.data(), StripExtent{c.coded_rows, 0}),
              c.status);
    if (c.status == codec_ok) {
      EXPECT_TRUE(std::equal(out.begin(), out.end(), rows.begin()));
    }
  }
}

TEST(JbigDecoder, DamagedDataGivesAStatus) {
  // Every byte after the header flipped in turn: whatever jbigkit makes of it,
  // the result is a status, and an accepted decode has the page's size.
  const Bytes rows = page_rows_bytes();
  const Bytes plain = entity(rows);
  Bytes out(rows.size());
  for (size_t i = 20; i < plain.size(); ++i) {
    Bytes altered = plain;
    altered[i] ^= 0x5A;
    const Bytes& coded = altered;
    const CodecStatus status =
        decode_jbig(coded.data(), coded.size(), page_width, page_rows, out.data());
    EXPECT_TRUE(status == codec_ok || status == codec_jbig_error || status == codec_truncated ||
                status == codec_jbig_wrong_size)
        << i << ": " << codec_status_text(status);
  }
}

}  // namespace
