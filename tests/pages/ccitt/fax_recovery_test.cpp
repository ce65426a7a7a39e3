// The forgiving strip decoder: clean strips as they were coded, and a damage
// table per coding: every row that differs from the clean decode lies in a
// reported range, and the ranges stay near the damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "fax_test_encoder.h"
#include "fax_test_io.h"
#include "pages/ccitt/code_trees.h"
#include "pages/ccitt/fax_decoder.h"
#include "pages/ccitt/fax_recovery.h"

using faxenc::Bitmap;

namespace {

// Lines of text: glyph-like strokes in bands, with blank rows between them.
Bitmap text_page(uint32_t width, uint32_t rows, uint32_t seed, uint32_t line_pitch = 36) {
  Bitmap b = faxenc::make_bitmap(width, rows);
  std::mt19937 random(seed);
  auto next = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  for (uint32_t top = 20; top + 24 < rows; top += line_pitch) {
    for (uint32_t x = 40 + next(10); x + 20 < width - 40; x += 14 + next(8)) {
      if (next(9) == 0) {  // a space
        x += 10;
        continue;
      }
      const uint32_t h = 12 + next(10), w = 2 + next(9), dx = next(4);
      for (uint32_t y = top + 20 - h; y < top + 20; ++y)
        for (uint32_t p = x; p < x + w; ++p) b.set(y, p + (y % 5 == 0 ? dx : 0));
      if (next(3) == 0)  // a bar across the glyph
        for (uint32_t p = x; p < x + 10; ++p) b.set(top + 20 - h / 2, p);
      if (next(8) == 0)  // a descender
        for (uint32_t y = top + 20; y < top + 24; ++y) b.set(y, x);
    }
  }
  return b;
}

struct Coding {
  const char* name;
  int compression;
  uint32_t t4_options;
  // The most rows reported for damage at one place: no bound in Group 3,
  // where a failed row followed by another row (one-dimensional, or in
  // two-dimensional data coded against sound rows) may hold an EOL its
  // damage made, a row given that rows deleted whole elsewhere can make up
  // for, so that no row is vouched for; nor in modified Huffman, which
  // vouches for no row of a damaged strip (its faults give or take rows
  // uncounted). Group 4 vouches for a damaged
  // strip's rows only where its count meets and beyond the page's gaps (a wrong reading
  // can run on for any number of rows before a code fails), and for none
  // when a row is lost to the damage: 0, no bound, and instead the most rows
  // lost, which the search keeps down where libtiff loses the rest of the
  // strip. In Group 3 and modified Huffman, damage whose rows do not count
  // to the strip's end (an EOL spoilt, a row that decodes to the width from
  // a wrong place) vouches for no row, since nothing shows that the rows
  // amiss went at the damage and not anywhere else: then every row.
  uint32_t most_rows_for_one_place;
  uint32_t most_lost_for_one_place = 0;
};

const Coding codings[] = {
    {"modified Huffman", 2, 0, 0},
    {"Group 3 1-D", 3, 0, 0},
    {"Group 3 1-D fill", 3, t4_fill_bits, 0},
    {"Group 3 2-D", 3, t4_two_dimensional, 0},
    {"Group 4", 4, 0, 0, 72},
};

std::vector<uint8_t> encode(const Bitmap& b, const Coding& c) {
  switch (c.compression) {
    case 2:
      return faxenc::encode_mh(b);
    case 3:
      if (c.t4_options & t4_two_dimensional) {
        faxenc::G3TwoDOptions o;
        o.k = 4;
        o.rtc_eols = 6;
        return faxenc::encode_g3_2d(b, o);
      } else {
        faxenc::G3Options o;
        o.byte_aligned_eol = (c.t4_options & t4_fill_bits) != 0;
        o.rtc_eols = 6;
        return faxenc::encode_g3(b, o);
      }
    default:
      return faxenc::encode_g4(b);
  }
}

FaxRecovery decode(const std::vector<uint8_t>& data, const Bitmap& b, const Coding& c, bool tolerant,
                   std::vector<uint8_t>& out) {
  out.assign(b.bits.size(), 0xA5);
  return decode_strip_recovering(data.data(), data.size(), b.width, b.rows, c.compression, c.t4_options,
                                 tolerant, out.data());
}

TEST(FaxRecovery, CleanStripsDecodeAsCodedInEveryCoding) {
  const Bitmap pages[] = {text_page(1728, 300, 1), faxenc::framed_test_page(1728, 120),
                          faxenc::framed_test_page(37, 50)};
  for (const Coding& c : codings) {
    for (const Bitmap& b : pages) {
      const std::vector<uint8_t> data = encode(b, c);
      for (bool tolerant : {false, true}) {
        std::vector<uint8_t> out;
        const FaxRecovery r = decode(data, b, c, tolerant, out);
        SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(b.width));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.clean);
        EXPECT_TRUE(r.damage.empty());
        EXPECT_TRUE(out == b.bits);
      }
    }
  }
}

// Uncompressed mode in two-dimensional rows (Group 3 two-dimensional and
// Group 4), read as the streaming decoder reads it: stretches within a row,
// to a row's end, and from a row's start; the strip is clean.
TEST(FaxRecovery, UncompressedStretchesDecodeAsTheStreamingDecoderReadsThem) {
  const Bitmap b = text_page(1728, 120, 4);
  std::vector<faxenc::UncompressedSpan> spans;
  for (uint32_t row = 1; row < b.rows; row += 2) {
    if (row % 4 == 0) continue;  // the two-dimensional rows of k = 4
    spans.push_back({row, 100 + row, 400 + row});
    if (row % 3 == 0) spans.push_back({row, 1500, b.width});
    if (row % 5 == 0) spans.push_back({row, 0, 60});
  }
  faxenc::G3TwoDOptions o;
  o.k = 4;
  o.rtc_eols = 6;
  o.uncompressed = spans;
  struct Case {
    const char* name;
    int compression;
    uint32_t t4_options;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"Group 3 2-D", 3, t4_two_dimensional | t4_uncompressed, faxenc::encode_g3_2d(b, o)},
      {"Group 4", 4, 0, faxenc::encode_g4(b, true, spans)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The streaming decoder takes them.
    faxio::reset(c.data);
    ASSERT_EQ(decode_page(b.width, b.rows, c.compression, c.t4_options, 0, faxio::test_fetch, faxio::test_store),
              fax_ok);
    ASSERT_TRUE(faxio::sink.bytes == b.bits);
    for (bool tolerant : {false, true}) {
      std::vector<uint8_t> out(b.bits.size(), 0xA5);
      const FaxRecovery r = decode_strip_recovering(c.data.data(), c.data.size(), b.width, b.rows, c.compression,
                                                    c.t4_options, tolerant, out.data());
      EXPECT_TRUE(r.clean);
      EXPECT_TRUE(r.damage.empty());
      EXPECT_TRUE(out == b.bits);
    }
  }
}

// A vertical code that puts a1 left of a0 codes no row: without tolerance the
// strip is not clean, with it that row is damaged. Rows 0-4: black 10-11;
// row 5: V0, then VL3 against b1 12 (a1 9, left of a0 10); the rest copy.
TEST(FaxRecovery, AVerticalCodeLeftOfA0IsADamagedRow) {
  for (const Coding& c : codings) {
    if (c.compression == 2 || (c.compression == 3 && (c.t4_options & t4_two_dimensional) == 0)) continue;
    SCOPED_TRACE(c.name);
    const uint32_t rows = 20;
    faxenc::BitWriter w;
    for (uint32_t row = 0; row < rows; ++row) {
      if (c.compression == 3) {
        faxenc::put_eol(w);
        w.put(row == 0 ? 1 : 0, 1);
      }
      if (row == 0 && c.compression == 3) {
        faxenc::put_runs(w, {10, 2, 20});
      } else if (row == 0) {
        faxenc::put_mode(w, mode_horizontal);
        faxenc::put_run(w, false, 10);
        faxenc::put_run(w, true, 2);
        faxenc::put_mode(w, mode_v0);
      } else {
        faxenc::put_mode(w, mode_v0);
        if (row == 5) {
          faxenc::put_mode(w, mode_vl3);
          faxenc::put_mode(w, mode_v0);
        }
        faxenc::put_mode(w, mode_v0);
        faxenc::put_mode(w, mode_v0);
      }
    }
    for (int i = 0; i < 6; ++i) {
      faxenc::put_eol(w);
      if (c.compression == 3) w.put(1, 1);
    }
    std::vector<uint8_t> out(size_t{rows} * 4);
    FaxRecovery r = decode_strip_recovering(w.bytes.data(), w.bytes.size(), 32, rows, c.compression, c.t4_options,
                                            false, out.data());
    EXPECT_FALSE(r.clean);
    r = decode_strip_recovering(w.bytes.data(), w.bytes.size(), 32, rows, c.compression, c.t4_options, true,
                                out.data());
    EXPECT_TRUE(std::any_of(r.damage.begin(), r.damage.end(),
                            [](const FaxDamage& d) { return d.first <= 5 && 5 <= d.last; }));
  }
}

// Two-dimensional Group 3 rows each follow an EOL: a strip whose first row
// comes without one (its bits read as a one-dimensional row) is refused by the
// streaming decoder, so the forgiving reading calls it neither clean nor
// sound: strict, not clean; tolerant, the first row damaged and the rest
// read from the next EOL on.
TEST(FaxRecovery, AGroup3TwoDimensionalRowWithoutItsEolIsAFault) {
  const uint32_t width = 32, rows = 6;
  // Rows of black 10-11, each but the first after an EOL (and a tag bit for
  // two-dimensional data, saying one-dimensional).
  auto strip = [&](bool tags) {
    faxenc::BitWriter w;
    for (uint32_t row = 0; row < rows; ++row) {
      if (row > 0) {
        faxenc::put_eol(w);
        if (tags) w.put(1, 1);
      }
      faxenc::put_runs(w, {10, 2, 20});
    }
    for (int i = 0; i < 6; ++i) {
      faxenc::put_eol(w);
      if (tags) w.put(1, 1);
    }
    return w.bytes;
  };
  const std::vector<uint8_t> data = strip(true);
  faxio::reset(data);
  EXPECT_NE(decode_page(width, rows, 3, t4_two_dimensional, 0, faxio::test_fetch, faxio::test_store), fax_ok);
  std::vector<uint8_t> out(size_t{rows} * 4);
  FaxRecovery r = decode_strip_recovering(data.data(), data.size(), width, rows, 3, t4_two_dimensional, false, out.data());
  EXPECT_FALSE(r.clean);
  r = decode_strip_recovering(data.data(), data.size(), width, rows, 3, t4_two_dimensional, true, out.data());
  EXPECT_FALSE(r.clean);
  ASSERT_FALSE(r.damage.empty());
  EXPECT_EQ(r.damage.front().first, 0u);
  // One-dimensional data may leave the first EOL out.
  const std::vector<uint8_t> one_d = strip(false);
  r = decode_strip_recovering(one_d.data(), one_d.size(), width, rows, 3, 0, false, out.data());
  EXPECT_TRUE(r.clean);
}

TEST(FaxRecovery, StripsNotEndingWhereTheCodingSaysAreNotClean) {
  const Bitmap b = text_page(1728, 100, 2);
  for (const Coding& c : codings) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = encode(b, c);
    std::vector<uint8_t> out;
    // Fewer rows than the strip holds: data left over.
    Bitmap shorter = b;
    shorter.rows = 60;
    shorter.bits.resize(size_t{60} * b.bytes_per_row());
    out.assign(shorter.bits.size(), 0);
    FaxRecovery r = decode_strip_recovering(data.data(), data.size(), b.width, 60, c.compression,
                                            c.t4_options, false, out.data());
    EXPECT_FALSE(r.clean);
    // More rows than the data hold.
    out.assign(size_t{140} * b.bytes_per_row(), 0);
    r = decode_strip_recovering(data.data(), data.size(), b.width, 140, c.compression, c.t4_options, false,
                                out.data());
    EXPECT_FALSE(r.clean);
  }
}

// The streaming decoder asked for a report (as under the forgiving setting):
// a strip whose rows all decode counts as unended when more than the coding's
// end follows its last row, and the tolerant decoder then vouches for none of
// its rows. Without a report nothing is looked at.
TEST(FaxRecovery, WhatFollowsTheLastRowIsCheckedOnlyWhenAReportIsAskedFor) {
  const Bitmap pages[] = {text_page(1728, 100, 3), faxenc::framed_test_page(37, 50)};
  for (const Coding& c : codings) {
    for (const Bitmap& b : pages) {
      SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(b.width));
      const std::vector<uint8_t> data = encode(b, c);
      const uint32_t fewer = b.rows * 3 / 5;
      struct Case {
        uint32_t rows;
        bool check;
        uint32_t unended;
      };
      for (const Case k : {Case{b.rows, true, 0}, Case{fewer, true, 1}, Case{fewer, false, 0}}) {
        SCOPED_TRACE(std::to_string(k.rows) + (k.check ? " checked" : " unchecked"));
        faxio::reset(data, 7);  // small chunks: the end met across fetches
        FaxPageReport report;
        const int32_t status = decode_page_reporting(b.width, k.rows, c.compression, c.t4_options, 0,
                                                     faxio::test_fetch, faxio::test_store,
                                                     k.check ? &report : nullptr);
        EXPECT_EQ(status, fax_ok);
        EXPECT_EQ(report.unended_strips, k.unended);
        EXPECT_TRUE(std::equal(faxio::sink.bytes.begin(), faxio::sink.bytes.end(), b.bits.begin()));
        EXPECT_EQ(faxio::sink.bytes.size(), size_t{k.rows} * b.bytes_per_row());
      }
      std::vector<uint8_t> out(size_t{fewer} * b.bytes_per_row());
      const FaxRecovery r = decode_strip_recovering(data.data(), data.size(), b.width, fewer, c.compression,
                                                    c.t4_options, true, out.data());
      EXPECT_FALSE(r.clean);
      ASSERT_EQ(r.damage.size(), 1u);
      EXPECT_EQ(r.damage[0].first, 0u);
      EXPECT_EQ(r.damage[0].last, fewer - 1);
      EXPECT_FALSE(r.damage[0].lost);
    }
  }
}

// A damage to the coded bytes, at places moved on by `shift` bytes.
struct Damage {
  const char* name;
  void (*apply)(std::vector<uint8_t>& data, std::mt19937& random, size_t shift);
  bool one_place = false;  // damage at one place, with the data after it whole
};

size_t at(const std::vector<uint8_t>& d, double where, size_t shift) {
  return std::min(d.size() - 1, static_cast<size_t>(where * static_cast<double>(d.size())) + shift);
}

const Damage damages[] = {
    {"one bit at 30%", [](std::vector<uint8_t>& d, std::mt19937&, size_t s) { d[at(d, 0.30, s)] ^= 0x10; },
     true},
    {"bytes at 10%, 45%, 80%",
     [](std::vector<uint8_t>& d, std::mt19937&, size_t s) {
       d[at(d, 0.10, s)] ^= 0xFF;
       d[at(d, 0.45, s)] ^= 0x5A;
       d[at(d, 0.80, s)] ^= 0x81;
     }},
    {"16 random bytes at 40%",
     [](std::vector<uint8_t>& d, std::mt19937& random, size_t s) {
       for (size_t i = at(d, 0.40, s); i < at(d, 0.40, s) + 16 && i < d.size(); ++i)
         d[i] = static_cast<uint8_t>(random());
     },
     true},
    {"cut at 60%", [](std::vector<uint8_t>& d, std::mt19937&, size_t s) { d.resize(at(d, 0.60, s)); }},
    {"5 bytes deleted at 50%",
     [](std::vector<uint8_t>& d, std::mt19937&, size_t s) {
       const auto from = static_cast<std::ptrdiff_t>(at(d, 0.50, s));
       d.erase(d.begin() + from, d.begin() + from + 5);
     },
     true},
};

// Rows that differ from the clean page but lie in no reported range, from the
// first reported row on (before it, damage that decodes validly can show
// nothing at all, in any decoder).
uint32_t unreported_after_first_report(const FaxRecovery& r, const std::vector<uint8_t>& out, const Bitmap& page) {
  if (r.damage.empty()) return 0;
  const uint32_t bpr = page.bytes_per_row();
  uint32_t unreported = 0;
  for (uint32_t row = r.damage.front().first; row < page.rows; ++row) {
    const bool same =
        std::equal(out.begin() + row * bpr, out.begin() + (row + 1) * bpr, page.bits.begin() + row * bpr);
    const bool reported = std::any_of(r.damage.begin(), r.damage.end(),
                                      [&](const FaxDamage& d) { return d.first <= row && row <= d.last; });
    if (!same && !reported) ++unreported;
  }
  return unreported;
}

// Group 4 text with lines close together (gaps of a few rows): rows found by
// search can read a line of text as blank rows while out of step, which looks
// like a gap. Random single damages (bytes deleted, a byte changed) across
// the strip: no row after the damage shows wrong without being reported.
TEST(FaxRecovery, Group4RowsFoundBySearchAreReportedUntilInStep) {
  const Bitmap page = text_page(1728, 900, 8, 26);
  const Coding& g4 = codings[4];
  const std::vector<uint8_t> clean = encode(page, g4);
  std::mt19937 random(11);
  uint32_t cases_with_damage = 0;
  for (int i = 0; i < 60; ++i) {
    std::vector<uint8_t> data = clean;
    const std::size_t at = data.size() / 10 + random() % (data.size() * 8 / 10);
    if (i % 2 == 0)
      data.erase(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + 1 + random() % 6));
    else
      data[at] ^= static_cast<uint8_t>(1 + random() % 255);
    std::vector<uint8_t> out;
    const FaxRecovery r = decode(data, page, g4, true, out);
    SCOPED_TRACE("case " + std::to_string(i) + " at byte " + std::to_string(at));
    ASSERT_EQ(r.status, 0);
    if (!r.damage.empty()) ++cases_with_damage;
    EXPECT_EQ(unreported_after_first_report(r, out, page), 0u);
  }
  EXPECT_GT(cases_with_damage, 40u);
}

// Group 4 text damaged at one place (a bit flipped, a byte changed) at
// random places: where nothing shows a second place (the rows account for
// every row up to the strip's end code, and their gaps and lines are of the
// page's own lengths), the rows beyond two of the page's own gaps either side
// of the damage are vouched for, and every row that differs is still
// reported.
TEST(FaxRecovery, Group4RowsAwayFromOneDamagedPlaceAreVouchedFor) {
  const Bitmap page = text_page(1728, 1100, 4);
  const Coding& g4 = codings[4];
  const std::vector<uint8_t> clean = encode(page, g4);
  const uint32_t bpr = page.bytes_per_row();
  std::mt19937 random(5);
  uint32_t faults = 0, near = 0;
  for (int i = 0; i < 24; ++i) {
    std::vector<uint8_t> data = clean;
    const std::size_t at = data.size() / 10 + random() % (data.size() * 8 / 10);
    data[at] ^= static_cast<uint8_t>(i % 2 == 0 ? 1u << (random() % 8) : 1 + random() % 255);
    std::vector<uint8_t> out;
    const FaxRecovery r = decode(data, page, g4, true, out);
    SCOPED_TRACE("case " + std::to_string(i) + " at byte " + std::to_string(at));
    ASSERT_EQ(r.status, 0);
    if (r.damage.empty()) continue;
    ++faults;
    uint32_t count = 0;
    for (const FaxDamage& d : r.damage) count += d.last - d.first + 1;
    if (count * 2 <= page.rows) ++near;
    for (uint32_t row = 0; row < page.rows; ++row) {
      const bool same =
          std::equal(out.begin() + row * bpr, out.begin() + (row + 1) * bpr, page.bits.begin() + row * bpr);
      const bool reported = std::any_of(r.damage.begin(), r.damage.end(),
                                        [&](const FaxDamage& d) { return d.first <= row && row <= d.last; });
      EXPECT_TRUE(same || reported) << "row " << row;
    }
  }
  EXPECT_GT(faults, 16u);
  // Some of them: in the rest the search's count for the damaged place is
  // off (the lines either side do not stand whole pitches apart, or the
  // count does not meet), and a second place cannot be ruled out.
  EXPECT_GE(near, faults / 5);
}

// Group 4 pages with one bit flipped: the search flips each bit near the
// fault back, and a flip that reads cleanly to the strip's end with its
// count of rows gives the page as it was coded (the rows still reported).
// Text, and a halftone (dots of a screen with no blank rows, where a
// reading against any row above goes wrong for good).
TEST(FaxRecovery, Group4FlippedBitIsFlippedBack) {
  Bitmap halftone = faxenc::make_bitmap(1728, 600);
  for (uint32_t y = 0; y < halftone.rows; ++y)
    for (uint32_t x = 0; x < halftone.width; ++x) {
      const uint32_t size = 1 + (x / 97 + y / 61) % 4;  // the grey changes across the page
      if (x % 6 < size && y % 6 < size) halftone.set(y, x);
    }
  // The share of the cases with a fault that come out exact, at least: a
  // flip near the end of a halftone's row is seen only rows later, beyond
  // the bits the search flips back.
  const struct {
    Bitmap page;
    uint32_t exact_of_three;
  } pages[] = {{text_page(1728, 800, 7), 2}, {halftone, 1}};
  const Coding& g4 = codings[4];
  const uint32_t bpr = pages[0].page.bytes_per_row();
  for (const auto& [page, exact_of_three] : pages) {
    const std::vector<uint8_t> clean = encode(page, g4);
    std::mt19937 random(17);
    uint32_t faults = 0, exact = 0;
    for (int i = 0; i < 20; ++i) {
      std::vector<uint8_t> data = clean;
      const std::size_t at = data.size() / 10 + random() % (data.size() * 8 / 10);
      data[at] ^= static_cast<uint8_t>(1u << (random() % 8));
      std::vector<uint8_t> out;
      const FaxRecovery r = decode(data, page, g4, true, out);
      SCOPED_TRACE("case " + std::to_string(i) + " at byte " + std::to_string(at));
      ASSERT_EQ(r.status, 0);
      if (r.damage.empty()) continue;
      ++faults;
      uint32_t differ = 0;
      for (uint32_t row = 0; row < page.rows; ++row) {
        const bool same =
            std::equal(out.begin() + row * bpr, out.begin() + (row + 1) * bpr, page.bits.begin() + row * bpr);
        const bool reported = std::any_of(r.damage.begin(), r.damage.end(),
                                          [&](const FaxDamage& d) { return d.first <= row && row <= d.last; });
        EXPECT_TRUE(same || reported) << "row " << row;
        if (!same) ++differ;
      }
      if (differ == 0) ++exact;
    }
    EXPECT_GT(faults, 12u);
    EXPECT_GE(exact * 3, faults * exact_of_three);
  }
}

// Modified Huffman with bursts of random bytes at several places: a burst
// that spans rows leaves a fault that may be several rows, whose count
// another fault's cannot make up for. No row after the first report shows
// wrong without being reported.
TEST(FaxRecovery, ModifiedHuffmanBurstsAtSeveralPlacesLeaveNoRowMisplaced) {
  const Bitmap page = text_page(1728, 900, 5, 26);
  const Coding& mh = codings[0];
  const std::vector<uint8_t> clean = encode(page, mh);
  std::mt19937 random(23);
  for (int i = 0; i < 80; ++i) {
    std::vector<uint8_t> data = clean;
    const int places = 2 + static_cast<int>(random() % 3);
    for (int k = 0; k < places; ++k) {
      const std::size_t at = data.size() / 10 + random() % (data.size() * 8 / 10);
      for (std::size_t j = at; j < std::min(data.size(), at + 16); ++j) data[j] = static_cast<uint8_t>(random());
    }
    std::vector<uint8_t> out;
    const FaxRecovery r = decode(data, page, mh, true, out);
    SCOPED_TRACE("case " + std::to_string(i));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(unreported_after_first_report(r, out, page), 0u);
  }
}

// Rows damaged by the table's cases, summed per coding, for the report.
struct Tally {
  uint32_t reported = 0;
  uint32_t differing = 0;
  uint32_t unreported = 0;
};

TEST(FaxRecovery, EveryDifferingRowIsReportedAndTheRangesStayNearTheDamage) {
  const Bitmap page = text_page(1728, 1100, 3);
  const uint32_t bpr = page.bytes_per_row();
  for (const Coding& c : codings) {
    const std::vector<uint8_t> clean = encode(page, c);
    Tally tally;
    uint32_t one_place = 0, near = 0;  // damages at one place, and those reported near it
    for (const Damage& damage : damages) {
      for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        std::vector<uint8_t> shifted = clean;
        damage.apply(shifted, random, 37 * (seed - 1));
        std::vector<uint8_t> out;
        const FaxRecovery r = decode(shifted, page, c, true, out);
        SCOPED_TRACE(std::string(c.name) + ", " + damage.name + ", seed " + std::to_string(seed));
        ASSERT_EQ(r.status, 0);
        std::vector<bool> reported(page.rows, false);
        uint32_t count = 0, lost = 0;
        for (const FaxDamage& d : r.damage) {
          ASSERT_LE(d.first, d.last);
          ASSERT_LT(d.last, page.rows);
          for (uint32_t row = d.first; row <= d.last; ++row) reported[row] = true;
          count += d.last - d.first + 1;
          if (d.lost) lost += d.last - d.first + 1;
        }
        uint32_t differing = 0;
        for (uint32_t row = 0; row < page.rows; ++row) {
          const bool same = std::equal(out.begin() + row * bpr, out.begin() + (row + 1) * bpr,
                                       page.bits.begin() + row * bpr);
          if (!same) {
            ++differing;
            if (!reported[row]) ++tally.unreported;
          }
        }
        if (damage.one_place && c.most_rows_for_one_place != 0) {
          ++one_place;
          if (count <= c.most_rows_for_one_place) {
            ++near;
          } else {
            EXPECT_EQ(count, page.rows) << "neither near the damage nor every row";
          }
        }
        if (damage.one_place && c.most_lost_for_one_place != 0) {
          EXPECT_LE(lost, c.most_lost_for_one_place);
        }
        tally.reported += count;
        tally.differing += differing;
        std::printf("%-18s %-24s seed %u: %4u rows reported, %4u differ\n", c.name, damage.name, seed, count,
                    differing);
        if (std::getenv("FAX_RECOVERY_DETAIL")) {
          for (const FaxDamage& d : r.damage) std::printf("   %u-%u%s", d.first, d.last, d.lost ? " lost" : "");
          std::printf("\n   differ:");
          for (uint32_t row = 0; row < page.rows; ++row)
            if (!std::equal(out.begin() + row * bpr, out.begin() + (row + 1) * bpr, page.bits.begin() + row * bpr))
              std::printf(" %u", row);
          std::printf("\n");
        }
      }
    }
    std::printf("%-18s total: %u rows reported, %u differ, %u of them unreported\n", c.name, tally.reported,
                tally.differing, tally.unreported);
    // A change that leaves the data a valid coding of another picture cannot
    // be seen: in two-dimensional Group 3 a few rows of the table (out of
    // thousands damaged) decode so, each followed by its EOL; none elsewhere.
    const bool two_dimensional_g3 = c.compression == 3 && (c.t4_options & t4_two_dimensional) != 0;
    EXPECT_LE(tally.unreported, two_dimensional_g3 ? 6u : 0u) << c.name;
    // Most damage at one place keeps its rows' count: reported near it.
    EXPECT_GE(3 * near, 2 * one_place) << c.name;
  }
}

// Group 3 with an EOL lost among several damaged places: the fault that lost
// it is counted as the two rows it joins, so that the strip's end is met.
// Counts by EOLs can still be off where the damage spoilt or made one, and
// between two faults the errors can cancel; and a failed row followed by
// another row may hold an EOL the damage made (the row after it its rest, or
// the failed row bytes put in whole), which a row taken anywhere would
// cancel: there no row is vouched for, and every differing row is reported.
TEST(FaxRecovery, AnEolLostAmongSeveralDamagedPlacesLeavesNoDifferingRowUnreported) {
  const Bitmap page = text_page(1728, 1100, 3);
  const uint32_t bpr = page.bytes_per_row();
  for (const Coding& c : codings) {
    if (c.compression != 3 || (c.t4_options & t4_two_dimensional) != 0) continue;
    const std::vector<uint8_t> clean = encode(page, c);
    // The shift at which the first flipped byte spoils an EOL and nothing
    // else. (Where it spoils the rows beside the EOL too, or in
    // two-dimensional data, the rows from the first fault to the last stay
    // in doubt.)
    for (size_t shift : {size_t{74}}) {
      SCOPED_TRACE(std::string(c.name) + ", shift " + std::to_string(shift));
      std::vector<uint8_t> data = clean;
      std::mt19937 random(1);
      damages[1].apply(data, random, shift);
      std::vector<uint8_t> out;
      const FaxRecovery r = decode(data, page, c, true, out);
      ASSERT_EQ(r.status, 0);
      std::vector<bool> reported(page.rows, false);
      uint32_t count = 0;
      for (const FaxDamage& d : r.damage) {
        for (uint32_t row = d.first; row <= d.last; ++row) reported[row] = true;
        count += d.last - d.first + 1;
      }
      for (uint32_t row = 0; row < page.rows; ++row) {
        if (!std::equal(out.begin() + row * bpr, out.begin() + (row + 1) * bpr, page.bits.begin() + row * bpr)) {
          EXPECT_TRUE(reported[row]) << "row " << row;
        }
      }
      ASSERT_FALSE(r.damage.empty());
      EXPECT_EQ(count, page.rows);
    }
  }
}

}  // namespace

// A strip of no bytes, or of bytes that fail at their first code, decodes
// nothing: every row is lost, and the rows come out white.
TEST(FaxRecovery, StripsThatDecodeNothingLoseEveryRow) {
  const Bitmap b = faxenc::framed_test_page(64, 24);
  for (const Coding& c : codings) {
    for (const std::vector<uint8_t>& data : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x00, 0x00, 0x00}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << data.size() << " bytes");
      std::vector<uint8_t> out;
      const FaxRecovery r = decode(data, b, c, true, out);
      ASSERT_EQ(r.status, 0);
      EXPECT_FALSE(r.clean);
      ASSERT_FALSE(r.damage.empty());
      EXPECT_EQ(r.damage.front().first, 0u);
      EXPECT_EQ(r.damage.back().last, b.rows - 1);
      for (uint8_t byte : out) ASSERT_EQ(byte, 0);
    }
  }
}

// The page's search budget, shared by its strips: with none left a damaged
// Group 4 strip is not searched (every row from the damage on is lost),
// with the budget given it is, and what the search used is taken off and
// reported.
TEST(FaxRecovery, ThePageBudgetBoundsTheSearches) {
  const Bitmap page = text_page(1728, 300, 5);
  const Coding& g4 = codings[4];
  std::vector<uint8_t> damaged = encode(page, g4);
  for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 6; ++i) damaged[i] = static_cast<uint8_t>(~damaged[i]);
  auto reported_rows = [](const FaxRecovery& r) {  // rows of which nothing was decoded
    uint32_t n = 0;
    for (const FaxDamage& d : r.damage)
      if (d.lost) n += d.last - d.first + 1;
    return n;
  };
  std::vector<uint8_t> out(page.bits.size());
  uint64_t none = 0;
  const FaxRecovery unsearched = decode_strip_recovering(damaged.data(), damaged.size(), page.width, page.rows,
                                                         g4.compression, 0, true, out.data(), &none);
  ASSERT_EQ(unsearched.status, 0);
  uint64_t budget = fax_recovery_budget(damaged.size(), page.width, page.rows);
  const uint64_t given = budget;
  const FaxRecovery searched = decode_strip_recovering(damaged.data(), damaged.size(), page.width, page.rows,
                                                       g4.compression, 0, true, out.data(), &budget);
  ASSERT_EQ(searched.status, 0);
  EXPECT_LT(reported_rows(searched), reported_rows(unsearched)) << "the search found nothing to save";
  EXPECT_LT(budget, given) << "the search's work was not taken off the page's budget";
  EXPECT_EQ(none, 0u);
  // Each says what it did: the work taken off, and whether the budget ran out.
  EXPECT_EQ(searched.work, given - budget);
  EXPECT_FALSE(searched.out_of_work);
  EXPECT_TRUE(unsearched.out_of_work);
}
