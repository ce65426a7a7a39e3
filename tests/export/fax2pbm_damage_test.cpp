// fax2pbm -d: mislabelled pages read in the reading that decodes them, damaged
// pages written whole with their damaged rows named, the exit codes, and the
// default without -d unchanged on the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "export/fax2pbm.h"
#include "fax_test_encoder.h"
#include "support/fax2pbm_run.h"
#include "support/test_pages.h"
#include "support/tiff_builder.h"

using namespace tiffbuild;
using faxenc::Bitmap;

namespace {

// Tests the forgiving mode of the exporter by building small fax pages in memory, spoiling either
// their labels or their data, and running the exporter on the resulting TIFF file. A known bitmap
// is encoded, wrapped in a page whose tags may contradict the encoding, and exported with -d and
// in several tests also without it. The output is compared with the bitmap written as PBM, and the
// row ranges parsed from standard error are compared with the rows that really differ. Throughout,
// exit code 0 means no damage, 3 means pages were written but something was damaged or unreadable,
// and 1 means failure.
std::string pbm_of(const Bitmap& b) {
  return "P4\n" + std::to_string(b.width) + " " + std::to_string(b.rows) + "\n" +
         std::string(b.bits.begin(), b.bits.end());
}

// Mirrors each byte by moving bit i to bit 7 - i, so 0x01 becomes 0x80 and 0x12 becomes 0x48. The
// order of the bytes stays, and the argument is a copy, so the caller's data is unchanged.
std::vector<uint8_t> reversed(std::vector<uint8_t> bytes) {
  for (uint8_t& v : bytes) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((v >> i) & 1u) << (7 - i)));
    v = r;
  }
  return bytes;
}

// The coding the data really has, kept apart from the compression tag so that the two can
// disagree.
enum class Coded { mh, g3_1d, g3_2d, g4 };

// Both Group 3 forms are asked for six EOL codes at the end, the number that T.4 uses to mark the
// end of a page.
std::vector<uint8_t> encode(const Bitmap& b, Coded coding) {
  switch (coding) {
    case Coded::mh:
      return faxenc::encode_mh(b);
    case Coded::g3_1d: {
      faxenc::G3Options o;
      o.rtc_eols = 6;
      return faxenc::encode_g3(b, o);
    }
    case Coded::g3_2d: {
      faxenc::G3TwoDOptions o;
      o.k = 4;
      o.rtc_eols = 6;
      return faxenc::encode_g3_2d(b, o);
    }
    case Coded::g4:
      return faxenc::encode_g4(b);
  }
  // Each enumerator returns above; this covers only a value outside the enumeration, which the
  // language permits.
  return {};
}

// A WhiteIsZero page of one strip, labelled with `compression`, T4Options
// and FillOrder as given, and any further entries.
std::string write_page(const Bitmap& b, const std::vector<uint8_t>& data, uint32_t compression,
                       uint32_t t4_options, uint32_t fill_order, std::vector<Entry> extra = {},
                       const std::string& name = "test.tif") {
  // Width and row count come from the bitmap and not from the data, so the data may hold more or
  // fewer rows than the page declares. The tests for slipped rows and for cut data depend on that.
  testpages::PageLayout layout = testpages::one_strip_page(b.width, b.rows, compression, data);
  layout.extra = std::move(extra);
  // T4Options has a meaning only for Group 3, so for other compressions the argument is dropped.
  if (compression == 3) layout.extra.push_back(long_entry(292, {t4_options}));
  // TIFF readers take a missing FillOrder as 1, so the entry is written only for another value.
  if (fill_order != 1) layout.extra.push_back(short_entry(266, {fill_order}));
  return write_temp_file(testpages::build_pages({layout}), name);
}

// The message expected from runs without -d. It holds no path, so it can be compared as it stands.
const char today[] = "Invalid line width or code.  Try -d option.";

// Runs each page twice: with -d the exact bitmap must come out along with one line naming the
// reading that fitted, and without -d the same file must behave as the row says.
TEST(Fax2pbmDamaged, MislabelledPagesDecodeInTheReadingThatFitsAndNameIt) {
  // A width of 203 takes 26 bytes per row with five spare bits, so comparing whole files also
  // covers the padding at the row ends.
  const Bitmap page = faxenc::stroke_bands_page(203, 90);
  struct Case {
    const char* name;
    Coded coded;
    bool lsb_first;        // the data's bytes start at their least significant bit
    // These three tag values describe the page to the reader. A row is mislabelled when they
    // disagree with `coded` or `lsb_first`.
    uint32_t compression;  // as labelled
    uint32_t t4_options;
    uint32_t fill_order;
    // The text expected after "read as " on standard error.
    const char* reading;
    bool strict_fails = true;  // today's reading refuses it (else it shows what it makes of it)
  };
  // The bit order can be wrong in two ways: the bytes are reversed while FillOrder says 1, or they
  // are left alone while it says 2. Either way the reading is reported as reversed, that is,
  // relative to the label.
  const Case cases[] = {
      {"Group 4 tagged Group 3", Coded::g4, false, 3, 0, 1, "Group 4"},
      {"Group 4 tagged modified Huffman", Coded::g4, false, 2, 0, 1, "Group 4"},
      {"Group 4 with the wrong FillOrder", Coded::g4, true, 4, 0, 1, "Group 4, bit order reversed"},
      {"Group 4 tagged FillOrder 2", Coded::g4, false, 4, 0, 2, "Group 4, bit order reversed"},
      {"two-dimensional data with T4Options 0", Coded::g3_2d, false, 3, 0, 1, "Group 3 two-dimensional"},
      {"one-dimensional data tagged two-dimensional", Coded::g3_1d, false, 3, 1, 1, "Group 3 one-dimensional"},
      // Today the leading EOL reads as the end code: a white page.
      {"Group 3 tagged Group 4", Coded::g3_1d, false, 4, 0, 1, "Group 3 one-dimensional", false},
      {"Group 3 tagged Group 4, bits reversed", Coded::g3_1d, true, 4, 0, 1,
       "Group 3 one-dimensional, bit order reversed"},
      {"modified Huffman tagged Group 4", Coded::mh, false, 4, 0, 1, "modified Huffman"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = encode(page, c.coded);
    if (c.lsb_first) data = reversed(data);
    const std::string path = write_page(page, data, c.compression, c.t4_options, c.fill_order);

    const ExportRun forgiving = run_export({"-d", path});
    // Picking another reading does not count as damage, so the exit code is 0 and the notice is
    // the only line.
    EXPECT_EQ(forgiving.exit_code, 0);
    EXPECT_TRUE(forgiving.out == pbm_of(page));
    EXPECT_EQ(forgiving.err, "fax2pbm: " + path + ": page 1: read as " + c.reading + "\n");

    const ExportRun strict = run_export({path});
    // Where the strict reading does not refuse the file, only its exit code and its silence are
    // checked here, not the picture it makes.
    EXPECT_EQ(strict.exit_code, c.strict_fails ? 1 : 0);
    EXPECT_EQ(strict.err, c.strict_fails ? std::string("fax2pbm: ") + today + "\n" : "");
  }
}

TEST(Fax2pbmDamaged, PagesThatDecodeAsLabelledSayNothingMore) {
  const Bitmap page = faxenc::stroke_bands_page(97, 40);
  // Group 4 data labelled as Group 4, so the first reading fits and -d has nothing to report.
  const std::string path = write_page(page, encode(page, Coded::g4), 4, 0, 1);
  const ExportRun r = run_export({"-d", path});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == pbm_of(page));
}

// The 1-based row ranges of the "rows A-B damaged" lines, checked for form.
std::vector<std::pair<uint32_t, uint32_t>> damaged_lines(const std::string& err, const std::string& path,
                                                         uint32_t page) {
  // Collects the ranges for one page and fails the test on a malformed line. The checks are EXPECT
  // because the fatal ASSERT forms cannot be used in a function that returns a value.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  // The colon after the page number keeps page 1 from matching page 10, and ": rows " leaves out
  // the other notices for the same page.
  const std::string prefix = "fax2pbm: " + path + ": page " + std::to_string(page) + ": rows ";
  size_t at = 0;
  while ((at = err.find(prefix, at)) != std::string::npos) {
    const size_t end = err.find('\n', at);
    const std::string rest = err.substr(at + prefix.size(), end - at - prefix.size());
    unsigned a = 0, b = 0;
    char tail[16] = {};
    // For "81-84 damaged" this gives a = 81, b = 84 and the word in `tail`, three fields in all.
    // The limit of 15 characters leaves room for the terminating zero in the 16-byte buffer.
    EXPECT_EQ(std::sscanf(rest.c_str(), "%u-%u %15s", &a, &b, tail), 3) << rest;
    EXPECT_STREQ(tail, "damaged");
    EXPECT_LE(1u, a);
    EXPECT_LE(a, b);
    ranges.emplace_back(a, b);
    // Moves past the line just read; otherwise the next search would find the same line again.
    at = end;
  }
  return ranges;
}

TEST(Fax2pbmDamaged, DamagedPagesAreWrittenWholeWithTheirDamagedRowsNamed) {
  const Bitmap page = faxenc::stroke_bands_page(1728, 200);
  const uint32_t bpr = page.bytes_per_row();
  for (Coded coded : {Coded::mh, Coded::g3_1d, Coded::g3_2d, Coded::g4}) {
    SCOPED_TRACE(static_cast<int>(coded));
    std::vector<uint8_t> data = encode(page, coded);
    // Clears six bytes from 40 percent of the way in: for 1000 bytes of data those are bytes 400
    // to 405. Good rows are left before the damage, and coded data after it.
    for (size_t i = data.size() * 4 / 10; i < data.size() * 4 / 10 + 6; ++i) data[i] = 0;
    // The labels are correct here: 2 for modified Huffman, 4 for Group 4 and 3 for both Group 3
    // forms. Bit 0 of T4Options, set below for the two-dimensional form, tells these apart.
    const uint32_t compression = coded == Coded::mh ? 2 : coded == Coded::g4 ? 4 : 3;
    const std::string path = write_page(page, data, compression, coded == Coded::g3_2d ? 1 : 0, 1);

    const ExportRun r = run_export({"-d", path});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    const std::string header = "P4\n1728 200\n";
    // Fatal, because the row comparison below steps through the output with iterators and would
    // run past the end of a shorter one.
    ASSERT_EQ(r.out.size(), header.size() + page.bits.size());
    EXPECT_EQ(r.out.substr(0, header.size()), header);
    const auto ranges = damaged_lines(r.err, path, 1);
    EXPECT_FALSE(ranges.empty());
    // Works in one direction only: each row that differs from the original must lie in a reported
    // range, while a reported row may still happen to be right.
    for (uint32_t row = 0; row < page.rows; ++row) {
      // The output is a string of char, which may be signed, so the byte is cast back first;
      // otherwise 0xFF would be compared as -1.
      const bool same = std::equal(page.bits.begin() + row * bpr, page.bits.begin() + (row + 1) * bpr,
                                   r.out.begin() + static_cast<std::ptrdiff_t>(header.size() + row * bpr),
                                   [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
      if (same) continue;
      bool reported = false;
      // The ranges count rows from 1 and include both ends, so index 0 is looked up as row 1.
      for (auto [a, b] : ranges) reported |= a <= row + 1 && row + 1 <= b;
      EXPECT_TRUE(reported) << "row " << row + 1 << " in " << r.err;
    }

    // Today's reading: the message, or for Group 4, where the zeros make an
    // end code, a page white from there on.
    const ExportRun strict = run_export({path});
    if (coded == Coded::g4) {
      EXPECT_EQ(strict.exit_code, 0);
      EXPECT_EQ(strict.err, "");
    } else {
      EXPECT_EQ(strict.exit_code, 1);
      EXPECT_EQ(strict.err, std::string("fax2pbm: ") + today + "\n");
    }
  }
}

TEST(Fax2pbmDamaged, RowsShiftedWithTheRowCountKeptAreDamaged) {
  // A row sent twice (as a line retransmitted): every row decodes and the
  // page's row count is reached, but each row below it slips by one and the
  // last row is left before the end code. Only what follows the last row
  // tells.
  const Bitmap page = faxenc::stroke_bands_page(160, 80);
  // Has one row more than the page will declare: 81 rows of data under a header that says 80.
  Bitmap doubled = faxenc::make_bitmap(page.width, page.rows + 1);
  const uint32_t bpr = page.bytes_per_row();
  const uint32_t repeated = 20;
  for (uint32_t row = 0; row <= page.rows; ++row) {
    // Rows 0 to 20 are copied straight. Row 21 takes row 20 again, and from there each row takes
    // the one before it, up to row 80, which takes row 79.
    const uint32_t from = row <= repeated ? row : row - 1;
    std::copy_n(page.bits.begin() + from * bpr, bpr, doubled.bits.begin() + row * bpr);
  }
  for (Coded coded : {Coded::mh, Coded::g3_1d, Coded::g3_2d, Coded::g4}) {
    SCOPED_TRACE(static_cast<int>(coded));
    const uint32_t compression = coded == Coded::mh ? 2 : coded == Coded::g4 ? 4 : 3;
    const std::string path =
        write_page(page, encode(doubled, coded), compression, coded == Coded::g3_2d ? 1 : 0, 1);

    const ExportRun r = run_export({"-d", path});
    // Exit code 3 although each row decodes, because the data left after row 80 shows that the
    // count is off.
    EXPECT_EQ(r.exit_code, 3) << r.err;
    const std::string header = "P4\n160 80\n";
    ASSERT_EQ(r.out.size(), header.size() + page.bits.size());
    const auto ranges = damaged_lines(r.err, path, 1);
    EXPECT_FALSE(ranges.empty());
    // Counts the rows that differ, so that the test cannot pass merely because nothing had
    // slipped.
    uint32_t differing = 0;
    for (uint32_t row = 0; row < page.rows; ++row) {
      const bool same = std::equal(page.bits.begin() + row * bpr, page.bits.begin() + (row + 1) * bpr,
                                   r.out.begin() + static_cast<std::ptrdiff_t>(header.size() + row * bpr),
                                   [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
      if (same) continue;
      ++differing;
      bool reported = false;
      for (auto [a, b] : ranges) reported |= a <= row + 1 && row + 1 <= b;
      EXPECT_TRUE(reported) << "row " << row + 1 << " in " << r.err;
    }
    EXPECT_GT(differing, 0u);  // the rows kept are as decoded, slipped

    // Without -d the page shows as it decodes, as before.
    const ExportRun strict = run_export({path});
    // Reading as labelled stops being concerned once the 80 declared rows are filled, so the extra
    // row goes unmentioned.
    EXPECT_EQ(strict.exit_code, 0);
    EXPECT_EQ(strict.err, "");
  }
}

TEST(Fax2pbmDamaged, EveryPageIsWrittenAndTheFileRecordsAreReported) {
  const Bitmap page = faxenc::stroke_bands_page(120, 60);
  std::vector<uint8_t> damaged = encode(page, Coded::g3_1d);
  // Flips all eight bits of the middle byte, which spoils the first page only; the second page is
  // encoded afresh below.
  damaged[damaged.size() / 2] ^= 0xFF;
  testpages::PageLayout first, second;
  for (testpages::PageLayout* layout : {&first, &second}) {
    layout->width = page.width;
    layout->rows = page.rows;
    layout->compression = 3;
    layout->rows_per_strip = page.rows;
  }
  first.strips = {damaged};
  // These are the TIFF fax tags for bad lines, clean data and consecutive bad lines. The values 2,
  // 2 and 1 give "2 bad lines, 1 consecutive, data unclean" below.
  first.extra = {long_entry(326, {2}), short_entry(327, {2}), long_entry(328, {1})};
  second.strips = {encode(page, Coded::g3_1d)};
  // Only the clean-data tag is present, with value 0, so the notice for page 2 is just "data
  // clean" and gives no counts.
  second.extra = {short_entry(327, {0})};
  const std::string path = write_temp_file(testpages::build_pages({first, second}));

  const ExportRun r = run_export({"-d", path});
  // One damaged page is enough for exit code 3, even though the other page is good.
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out.size(), 2 * pbm_of(page).size());
  EXPECT_EQ(damaged_lines(r.err, path, 1).size(), 1u);
  EXPECT_NE(r.err.find("fax2pbm: " + path + ": page 1: file records 2 bad lines, 1 consecutive, data unclean\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("fax2pbm: " + path + ": page 2: file records data clean\n"), std::string::npos) << r.err;
  // The notice about the file's own records is not a row range, so page 2 counts as undamaged.
  EXPECT_EQ(damaged_lines(r.err, path, 2).size(), 0u);
}

TEST(Fax2pbmDamaged, AnUnreadableIfdEndsTheFilesPages) {
  // A good page, then one whose IFD cannot be read (a width of 0).
  const Bitmap page = faxenc::stroke_bands_page(120, 40);
  testpages::PageLayout good, bad;
  good.width = page.width;
  good.rows = page.rows;
  good.compression = 4;
  good.rows_per_strip = page.rows;
  good.strips = {encode(page, Coded::g4)};
  // Copied from the good page so that the width is the only difference between them.
  bad = good;
  bad.width = 0;
  struct Case {
    const char* name;
    std::vector<testpages::PageLayout> pages;
    bool damaged;
    int exit_code;
    size_t pages_written;
  };
  // With -d the exit code depends on whether a page came out before the unreadable IFD: 3 after
  // one page, 1 after none. A good page behind the unreadable one is never reached, with or
  // without -d.
  const Case cases[] = {
      {"second IFD, -d", {good, bad}, true, 3, 1},
      {"second IFD", {good, bad}, false, 1, 1},
      {"first IFD, -d", {bad, good}, true, 1, 0},
      {"first IFD", {bad, good}, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_temp_file(testpages::build_pages(c.pages));
    const ExportRun r = c.damaged ? run_export({"-d", path}) : run_export({path});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, "fax2pbm: Error reading IFD in " + path + "\n");
    // All pages written are the same bitmap, so the size alone tells how many there are; zero
    // pages mean empty output.
    EXPECT_EQ(r.out.size(), c.pages_written * pbm_of(page).size());
  }
}

TEST(Fax2pbmDamaged, RowsTheDataDoNotReachAreDamaged) {
  const Bitmap page = faxenc::stroke_bands_page(64, 30);
  // Group 4 cut after a third of its bytes, and an uncompressed page whose
  // strip holds 10 and a half rows: none of them vouched for.
  std::vector<uint8_t> coded = encode(page, Coded::g4);
  coded.resize(coded.size() / 3);
  // A row of 64 pixels takes 8 bytes, so these 84 bytes are ten whole rows and the first half of
  // the eleventh.
  std::vector<uint8_t> raw(page.bits.begin(), page.bits.begin() + 8 * 10 + 4);
  for (const auto& [compression, data] : {std::pair<uint32_t, std::vector<uint8_t>>{4, coded}, {1, raw}}) {
    SCOPED_TRACE(compression);
    const std::string path = write_page(page, data, compression, 0, 1);
    const ExportRun r = run_export({"-d", path});
    EXPECT_EQ(r.exit_code, 3);
    const auto ranges = damaged_lines(r.err, path, 1);
    ASSERT_EQ(ranges.size(), 1u) << r.err;
    // The damage must run to the last of the 30 rows, since the data stop before it.
    EXPECT_EQ(ranges[0].second, 30u);
    if (compression == 1) {
      // For uncompressed data even the ten complete rows count as damaged, so the range starts at
      // row 1. Where it starts for the cut Group 4 data is left open.
      EXPECT_EQ(ranges[0].first, 1u);
    }
  }
}

}  // namespace
