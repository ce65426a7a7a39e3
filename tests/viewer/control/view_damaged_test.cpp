// The viewer under /D against the scripted platform: a damaged page stays on
// screen with its damaged rows marked beside them and its lost rows hatched,
// the titles say so, and the run goes on to the next file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fax_test_encoder.h"
#include "support/temp_folder.h"
#include "viewer_run.h"
#include "support/test_pages.h"
#include "support/tiff_builder.h"
#include "viewer/control/damage_view.h"
#include "viewer/control/fatal_check.h"
#include "viewer/control/program_flow.h"
#include "viewer/control/view_file.h"
#include "viewer/control/viewer_options.h"
#include "viewer/display/damage_marks.h"
#include "viewer/display/show_page.h"
#include "viewer/interaction/commands.h"
#include "viewer/interaction/platform.h"
#include "viewer/interaction/platform_script.h"
#include "pages/tiff/page_bitmap.h"

using faxenc::Bitmap;

namespace {

// Short strokes in bands, blank rows between.
Bitmap text_page(uint32_t width, uint32_t rows) {
  return faxenc::stroke_bands_page(
      width, rows, {.top = 4, .pitch = 18, .first_x = 8, .step = 11, .height = 10, .slant = 3, .widths = 5});
}

std::vector<uint8_t> page_file(const Bitmap& b, uint32_t compression, const std::vector<uint8_t>& data) {
  return testpages::build_pages({testpages::one_strip_page(b.width, b.rows, compression, data)});
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Screen pixels: 1 bits show as paper with the colours the tests set.
bool paper_at(int x, int y) { return (frame_buffer()[y * 80 + x / 8] >> (7 - x % 8)) & 1; }

class ViewDamaged : public ::testing::Test {
 protected:
  void TearDown() override {
    end_run();
    set_fatal_release(nullptr);
  }
};

// A Group 3 page in strips of ten rows, one of them damaged: the bar beside
// each of its rows (a damaged Group 3 strip vouches for none: an EOL its
// damage made may have given a row that rows lost elsewhere in it make up
// for), the page's pixels one margin to the right and unchanged in every
// other row.
TEST_F(ViewDamaged, ADamagedStripIsMarkedBesideItsRowsAndEveryOtherRowIsAsDecoded) {
  const Bitmap page = text_page(600, 300);
  faxenc::G3Options options;
  options.rtc_eols = 6;
  testpages::PageLayout layout = testpages::one_strip_page(page.width, page.rows, 3, {});
  layout.strips.clear();
  layout.rows_per_strip = 10;
  for (uint32_t first = 0; first < page.rows; first += 10) {
    Bitmap strip = faxenc::make_bitmap(page.width, 10);
    std::copy_n(page.bits.begin() + std::ptrdiff_t{first} * page.bytes_per_row(), 10 * page.bytes_per_row(),
                strip.bits.begin());
    layout.strips.push_back(faxenc::encode_g3(strip, options));
  }
  std::vector<uint8_t>& damaged = layout.strips[12];  // rows 120-129
  damaged[damaged.size() / 2] ^= 0x3C;
  const std::string path = tiffbuild::write_temp_file(testpages::build_pages({layout}));
  start_viewer_run({"/D"});
  script::push_keys("\r");
  testing::internal::CaptureStdout();
  EXPECT_EQ(view_file(path.c_str()), 0);
  testing::internal::GetCapturedStdout();

  const std::string title = script::window_title();
  EXPECT_NE(title.find(" - 10 rows damaged"), std::string::npos) << title;
  int marked = 0;
  for (int y = 0; y < 300; ++y) {
    const bool bar = !paper_at(0, y) && !paper_at(11, y);
    EXPECT_TRUE(paper_at(13, y) && paper_at(15, y)) << "row " << y;  // the gap beside the page
    if (bar) {
      ++marked;
      EXPECT_TRUE(y >= 120 && y < 130) << "row " << y;
      continue;
    }
    EXPECT_TRUE(paper_at(0, y) && paper_at(11, y)) << "row " << y;
    for (int x = 0; x < 600; x += 1)
      ASSERT_EQ(paper_at(int(damage_margin_pixels) + x, y), !page.pixel(uint32_t(y), uint32_t(x)))
          << "row " << y << " pixel " << x;
  }
  EXPECT_EQ(marked, 10);
}

// A Group 4 page cut short: the rows after the cut are hatched and barred,
// and at half scale the marks are still there.
TEST_F(ViewDamaged, LostRowsAreHatchedAtFullAndHalfScale) {
  const Bitmap page = text_page(600, 400);
  std::vector<uint8_t> data = faxenc::encode_g4(page);
  data.resize(data.size() / 2);
  const std::string path = tiffbuild::write_temp_file(page_file(page, 4, data));
  for (const std::string keys : {"\r", "H\r"}) {
    SCOPED_TRACE(keys);
    start_viewer_run({"/D", "/T"});
    script::push_keys(keys);
    testing::internal::CaptureStdout();
    EXPECT_EQ(view_file(path.c_str()), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(script::text_log().size(), 1u);
    EXPECT_NE(script::text_log()[0].text.find(" rows damaged"), std::string::npos) << script::text_log()[0].text;
    // The last screen row of the page shown: a lost row at either scale.
    const int y = keys == "\r" ? 390 : 190;
    EXPECT_FALSE(paper_at(0, y));
    int ink = 0;
    for (int x = 16; x < 600; ++x) ink += paper_at(x, y) ? 0 : 1;
    EXPECT_GT(ink, 30);
    EXPECT_LT(ink, 400);
    TearDown();
  }
}

TEST_F(ViewDamaged, TheRunGoesOnToTheNextFile) {
  namespace fs = std::filesystem;
  const TempFolder folder;
  const Bitmap page = text_page(300, 120);
  std::vector<uint8_t> damaged = faxenc::encode_g4(page);
  damaged.resize(damaged.size() / 2);
  write_file(folder.path() / "a.tif", page_file(page, 4, damaged));
  write_file(folder.path() / "b.tif", page_file(page, 4, faxenc::encode_g4(page)));
  const std::string pattern = (folder.path() / "*.tif").string();
  script::reset();
  script::push_keys("C\r\r");
  std::vector<char*> argv = {const_cast<char*>("faxshow"), const_cast<char*>(pattern.c_str()),
                             const_cast<char*>("/D")};
  testing::internal::CaptureStdout();
  const int code = faxshow_main(3, argv.data());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  const std::vector<std::string>& shown = script::title_log();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].find("a.tif - page 1 of 1 - "), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find(" rows damaged"), std::string::npos) << shown[0];
  EXPECT_NE(shown[1].find("b.tif - page 1 of 1"), std::string::npos) << shown[1];
  EXPECT_EQ(shown[1].find("damaged"), std::string::npos) << shown[1];
}

// Under /D an IFD that cannot be read ends that file's pages: the run goes
// on with the next file of the pattern.
TEST_F(ViewDamaged, AnUnreadableIfdEndsTheFilesPagesAndTheRunGoesOn) {
  namespace fs = std::filesystem;
  const Bitmap page = text_page(300, 120);
  testpages::PageLayout good;
  good.width = page.width;
  good.rows = page.rows;
  good.compression = 4;
  good.rows_per_strip = page.rows;
  good.strips = {faxenc::encode_g4(page)};
  testpages::PageLayout bad = good;
  bad.width = 0;
  struct Case {
    const char* name;
    std::vector<testpages::PageLayout> pages;
    const char* keys;  // a.tif's pages, then b.tif's
    size_t titles;     // pages shown
  };
  const Case cases[] = {
      {"first IFD", {bad, good}, "C\r", 1},
      {"second IFD, stepped to", {good, bad}, "C+\r", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    write_file(folder.path() / "a.tif", testpages::build_pages(c.pages));
    write_file(folder.path() / "b.tif", page_file(page, 4, faxenc::encode_g4(page)));
    const std::string pattern = (folder.path() / "*.tif").string();
    script::reset();
    script::push_keys(c.keys);
    std::vector<char*> argv = {const_cast<char*>("faxshow"), const_cast<char*>(pattern.c_str()),
                               const_cast<char*>("/D")};
    testing::internal::CaptureStdout();
    const int code = faxshow_main(3, argv.data());
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_NE(said.find("Error reading IFD in "), std::string::npos) << said;
    EXPECT_EQ(said.find("Program terminated"), std::string::npos) << said;
    const std::vector<std::string>& shown = script::title_log();
    ASSERT_EQ(shown.size(), c.titles);
    EXPECT_NE(shown.back().find("b.tif - page 1 of 1"), std::string::npos) << shown.back();
  }
}

// Marking widens the page's rows in the room the loader kept spare, with no
// second buffer, to the same bytes as a copy into a buffer of their own; with
// no room kept it still marks the page, in a new buffer.
TEST(MarkDamagedRows, WidensTheRowsInPlaceWhereRoomWasKept) {
  struct Case {
    uint32_t width, rows;
    bool room;
  };
  for (const Case c : {Case{13, 40, true}, Case{64, 17, true}, Case{200, 33, true}, Case{200, 33, false}}) {
    PageBitmap& page = page_bitmap;
    const uint32_t bpr = (c.width + 7) / 8;
    ASSERT_EQ(allocate_page_buffer(page, c.rows * bpr, c.room ? c.rows * damage_margin_bytes : 0), 0);
    page.width = c.width;
    page.rows = c.rows;
    page.bytes_per_row = bpr;
    for (uint32_t i = 0; i < c.rows * bpr; ++i) page.data[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::vector<uint8_t> rows(page.data.get(), page.data.get() + c.rows * bpr);
    PageLoad load;
    load.row_factor = 1;
    load.damage.rows = {FaxDamage{2, 4, false}, FaxDamage{c.rows - 5, c.rows - 1, true}};
    std::vector<uint8_t> expected(size_t{c.rows} * (bpr + damage_margin_bytes));
    draw_damage_marks(rows.data(), bpr, c.rows, {RowMark{2, 4, false}, RowMark{c.rows - 5, c.rows - 1, true}}, 1,
                      expected.data());

    const uint8_t* before = page.data.get();
    ASSERT_TRUE(mark_damaged_rows(load, false));
    EXPECT_EQ(page.data.get() == before, c.room) << c.width << " x " << c.rows;
    EXPECT_EQ(page.bytes_per_row, bpr + damage_margin_bytes);
    EXPECT_EQ(page.width, c.width + damage_margin_pixels);
    EXPECT_EQ(std::vector<uint8_t>(page.data.get(), page.data.get() + expected.size()), expected)
        << c.width << " x " << c.rows << (c.room ? " in place" : " copied");
    release_page_buffer(page);
  }
}

// A margin of more than damage_margin_most bytes is not drawn: on a page one
// pixel wide the margin would be twice the page. The page is left as it is.
TEST(MarkDamagedRows, AMarginPastItsMostIsNotDrawn) {
  const auto most_rows = static_cast<uint32_t>(damage_margin_most / damage_margin_bytes);
  for (const uint32_t rows : {most_rows, most_rows + 1}) {
    PageBitmap& page = page_bitmap;
    ASSERT_EQ(allocate_page_buffer(page, rows, rows * damage_margin_bytes), 0);
    page.width = 1;
    page.rows = rows;
    page.bytes_per_row = 1;
    std::memset(page.data.get(), 0x80, rows);
    PageLoad load;
    load.row_factor = 1;
    load.damage.rows = {FaxDamage{0, rows - 1, false}};
    EXPECT_EQ(mark_damaged_rows(load, false), rows == most_rows) << rows;
    EXPECT_EQ(page.bytes_per_row, rows == most_rows ? 1 + damage_margin_bytes : 1) << rows;
    if (rows != most_rows) {
      EXPECT_EQ(page.width, 1u);
      EXPECT_EQ(page.data[rows - 1], 0x80);
    }
    release_page_buffer(page);
  }
}

}  // namespace
