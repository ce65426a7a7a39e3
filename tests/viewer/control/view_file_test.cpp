// The file viewer end to end against the scripted platform: page steps and
// the bell, leaving a file and ending the run, titles, the settings that
// change a page, the screen after loading, and every fatal message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_run.h"
#include "fax_test_encoder.h"
#include "support/temp_folder.h"
#include "viewer_run.h"
#include "support/test_pages.h"
#include "support/tiff_builder.h"
#include "pages/codecs/codecs.h"
#include "viewer/control/fatal_check.h"
#include "viewer/control/program_flow.h"
#include "viewer/control/view_file.h"
#include "viewer/control/viewer_options.h"
#include "viewer/display/show_page.h"
#include "viewer/interaction/commands.h"
#include "viewer/interaction/platform.h"
#include "viewer/interaction/platform_script.h"

using namespace tiffbuild;

namespace {

// A page of the viewer's tests: 640 x 480 uncompressed BlackIsZero samples
// of 0x0F unless the test says otherwise, RowsPerStrip the whole page.
struct PageLayout : testpages::PageLayout {
  // Sets the base layout's fields in the constructor, so a test changes only what it is about. A
  // test that wants no PhotometricInterpretation tag sets photometric to -1.
  PageLayout() {
    width = 640;
    rows = 480;
    fill = 0x0F;
    photometric = 1;
  }
};

// The page's one strip: the coded one, or its `fill` bytes.
std::vector<uint8_t> strip_of(const PageLayout& p) {
  // Returns a copy, so a test can turn the fill into real strip bytes, edit single bytes and store
  // the result back in `strips`. From then on `fill` no longer has a say.
  return p.strips.empty() ? testpages::filled_strip(p) : p.strips.front();
}

// Copies each page down to its base type and sets RowsPerStrip last, from the final row count, so
// a test may change `rows` without keeping the two in step. `last_links_to` is an index from 0:
// with 1, the last page links back to page 2.
std::vector<uint8_t> build_pages(const std::vector<PageLayout>& pages, std::optional<size_t> last_links_to = {}) {
  std::vector<testpages::PageLayout> layouts(pages.begin(), pages.end());
  for (auto& p : layouts) p.rows_per_strip = p.rows;
  return testpages::build_pages(layouts, last_links_to);
}

// Pages that tell each other apart by their fill byte and their PageNumber.
std::vector<PageLayout> numbered_pages(size_t count, uint32_t width = 64, uint32_t rows = 8) {
  std::vector<PageLayout> pages(count);
  for (size_t i = 0; i < count; ++i) {
    pages[i].width = width;
    pages[i].rows = rows;
    // 37 is odd, so the byte repeats only after 256 pages; the longest file here has 150. Pages 1,
    // 2 and 3 get 1, 38 and 75.
    pages[i].fill = static_cast<uint8_t>(i * 37 + 1);
    // PageNumber counts from 0 while the title counts from 1, so index i shows as page i + 1.
    pages[i].extra = {short_entry(297, {i, count})};
  }
  return pages;
}

// A screen row is 80 bytes, for 640 pixels of one bit each.
uint8_t screen_byte(int row, int column_byte) { return frame_buffer()[row * 80 + column_byte]; }
// The leftmost pixel is the byte's highest bit: x = 13 is in byte 1, shifted down by 7 - 5 = 2.
bool screen_pixel(int x, int y) { return (frame_buffer()[y * 80 + x / 8] >> (7 - x % 8)) & 1; }

struct Viewing {
  // 0 goes on to the next file, 1 ends the run.
  int result;
  std::string output;  // standard output: the bells
};

// view_file on `path` with the keys queued; the queue's end reads as Escape.
Viewing view(const std::string& path, const std::string& keys) {
  // The keys go behind whatever the test has queued already, so a test pushes extended keys first
  // and passes the closing Enter here.
  script::push_keys(keys);
  testing::internal::CaptureStdout();
  const int result = view_file(path.c_str());
  // Reading the captured text also ends the capture, so it has to happen on each call before the
  // next one starts.
  return {result, testing::internal::GetCapturedStdout()};
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary: it is closed at the end of this statement, so the file is complete
  // when the viewer opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

size_t bells(const std::string& output) { return size_t(std::count(output.begin(), output.end(), '\a')); }

// The drawn title lines in order, one for each page shown. They are there only in a run with the
// title option on.
std::vector<std::string> titles() {
  std::vector<std::string> out;
  for (const script::DrawnText& t : script::text_log()) out.push_back(t.text);
  return out;
}

class ViewFile : public ::testing::Test {
 protected:
  // Ends the run and drops the fatal handler, so that neither reaches into the next test. Tests
  // that start a run per case also call it at the end of each pass, so it must bear being called
  // twice in a row.
  void TearDown() override {
    end_run();
    set_fatal_release(nullptr);
  }
};

// A step that cannot be taken rings the bell and draws no new title, so each case checks both the
// number of bells and the exact list of titles. On a single page "+-" gives two bells and one
// title.
TEST_F(ViewFile, PageStepsAndTheBell) {
  struct Case {
    const char* name;
    size_t pages;
    std::string keys;
    size_t bells;
    std::vector<int> shown;  // page numbers in the titles, in order
    // In the looping case page 3 links back to page 2. The third '+' must ring instead of
    // following the link, and '-' then goes back to page 2.
    std::optional<size_t> last_links_to = {};
  };
  std::vector<int> to_150;
  for (int i = 1; i <= 150; ++i) to_150.push_back(i);
  const Case cases[] = {
      {"single page", 1, "+-\r", 2, {1}},
      {"back from the first page", 3, "-+\r", 1, {1, 2}},
      {"on from the last page", 2, "++-\r", 1, {1, 2, 1}},
      {"forward three, back three", 4, "+++---\r", 0, {1, 2, 3, 4, 3, 2, 1}},
      {"every page of a long file, the bell after the last", 150, std::string(150, '+') + "\r", 1, to_150},
      {"a chain that loops back to page 2", 3, "+++-\r", 1, {1, 2, 3, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_viewer_run({"/T"});
    const std::string path = write_temp_file(build_pages(numbered_pages(c.pages), c.last_links_to));
    const Viewing v = view(path, c.keys);
    EXPECT_EQ(v.result, 0);
    EXPECT_EQ(bells(v.output), c.bells);
    // The bells must be all that reached standard output.
    EXPECT_EQ(v.output, std::string(c.bells, '\a'));
    std::vector<std::string> want;
    for (int n : c.shown) want.push_back(path + " - Page " + std::to_string(n) + " of " + std::to_string(c.pages));
    EXPECT_EQ(titles(), want);
    // The window's title counts the pages as the title line does.
    EXPECT_EQ(script::window_title(), "faxshow - " + path + " - page " + std::to_string(c.shown.back()) + " of " +
                                          std::to_string(c.pages));
    EXPECT_EQ(script::events_left(), 0u);
    // The screen holds the last page shown.
    EXPECT_EQ(screen_byte(0, 0), static_cast<uint8_t>((c.shown.back() - 1) * 37 + 1));
    TearDown();
  }
}

// Each page is left while scrolled to its far corner, or at a new scale, so a position carried
// over to the next page would show in view_x and view_y at the end.
TEST_F(ViewFile, EveryPageStartsAtTheTopLeftCorner) {
  start_viewer_run();
  std::vector<PageLayout> pages = numbered_pages(2, 1728, 2200);
  pages[0].fill = 0xF0;
  pages[1].fill = 0xCC;  // 0xAA at half scale
  for (PageLayout& p : pages) {
    // The fill is set before this line because strip_of reads it. The first of each row's 216
    // bytes then holds the row number, modulo 256, which makes rows differ.
    p.strips = {strip_of(p)};
    for (size_t row = 0; row < p.rows; ++row) p.strips[0][row * 216] = static_cast<uint8_t>(row);
  }
  const std::string path = write_temp_file(build_pages(pages));
  script::push_extended(0x75);  // Ctrl+End
  script::push_extended(0x4F);  // End
  script::push_key('+');
  script::push_extended(0x75);
  script::push_key('-');
  script::push_key('H');
  script::push_key('+');
  script::push_key('+');  // the bell: the same page again at the same position
  const Viewing v = view(path, "\r");
  EXPECT_EQ(v.result, 0);
  EXPECT_EQ(bells(v.output), 1u);
  EXPECT_EQ(viewport.view_x, 0);
  EXPECT_EQ(viewport.view_y, 0);
  EXPECT_EQ(viewport.scale, 2);  // the scale carries over to later pages
  // The limits are in page pixels: at half scale the screen covers 1280 x 960 of them, so 1728 -
  // 1280 = 448 and 2200 - 960 = 1240.
  EXPECT_EQ(viewport.x_limit, 448);
  EXPECT_EQ(viewport.y_limit, 1240);
  // Screen byte 1 comes from page bytes 2 and 3, both 0xCC. Byte 0 would take in the row number
  // and is no use here.
  EXPECT_EQ(screen_byte(0, 1), 0xAA);
  EXPECT_EQ(screen_byte(479, 1), 0xAA);
}

// Runs the whole program over a pattern that matches both files, to check how the way a file is
// left decides between the next file and the end. Unread keys show that the run stopped where it
// should.
TEST_F(ViewFile, LeavingGoesOnAndEscapeEndsTheRun) {
  namespace fs = std::filesystem;
  const TempFolder folder;
  const fs::path dir = folder.path();
  // The first file's pages have BlackIsZero; the second file and the second
  // page of the first have no PhotometricInterpretation: WhiteIsZero, so the
  // same bytes show inverted.
  std::vector<PageLayout> first = numbered_pages(2);
  first[0].fill = first[1].fill = 0x0F;
  first[1].photometric = -1;
  std::vector<PageLayout> second = numbered_pages(1);
  second[0].fill = 0x3C;
  second[0].photometric = -1;
  write_file(dir / "a.tif", build_pages(first));
  write_file(dir / "b.tif", build_pages(second));
  struct Case {
    const char* name;
    std::string keys;  // after the banner's C
    std::vector<std::string> shown;
    // The top left byte of the last page shown, read after the run: 0x0F for a.tif's first page,
    // 0xF0 for its second, and 0xC3, the inverse of 0x3C, for b.tif.
    uint8_t last_screen;
    size_t keys_left;
  };
  const std::string a = (dir / "a.tif").string(), b = (dir / "b.tif").string();
  const Case cases[] = {
      {"Enter goes on with the next file", "\r\r", {a + " - Page 1 of 2", b + " - Page 1 of 1"}, 0xC3, 0},
      {"a cleared directory for the next page", "+\r\x1b", {a + " - Page 1 of 2", a + " - Page 2 of 2",
                                                            b + " - Page 1 of 1"}, 0xC3, 0},
      {"Escape ends the run", "+\x1b\r", {a + " - Page 1 of 2", a + " - Page 2 of 2"}, 0xF0, 1},
      {"Alt+X ends the run", std::string("\0\x2d\r", 3), {a + " - Page 1 of 2"}, 0x0F, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script::reset();
    script::push_keys("C" + c.keys);
    // These colours are globals and are set again for each case; with them a 1 bit shows as a 1 on
    // the screen.
    foreground = 0;
    background = 15;
    const std::string pattern = (dir / "*.tif").string();
    std::vector<char*> argv = {const_cast<char*>("faxshow"), const_cast<char*>(pattern.c_str()),
                               const_cast<char*>("/t")};
    testing::internal::CaptureStdout();
    const int code = faxshow_main(3, argv.data());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(titles(), c.shown);
    // Cuts the path out of the last title line, where "Page" has a capital; the window title
    // writes it small.
    const std::string last_path = c.shown.back().substr(0, c.shown.back().find(" - Page"));
    EXPECT_EQ(script::window_title().rfind("faxshow - " + last_path + " - page ", 0), 0u) << script::window_title();
    EXPECT_EQ(screen_byte(0, 0), c.last_screen);
    EXPECT_EQ(script::events_left(), c.keys_left);
    EXPECT_EQ(script::current_mode(), text_mode);
  }
}

// The title line takes its numbers from the PageNumber tag, the window title from the file's own
// pages, so the latter stays "page 1 of 1" in every case. The highest tag value, 65535, shows as
// 65536 and so needs more than 16 bits.
TEST_F(ViewFile, TitleLine) {
  struct Case {
    const char* name;
    std::vector<Entry> extra;
    std::string name_on_disk;
    std::string suffix;
  };
  const Case cases[] = {
      {"no PageNumber: page 1, no count", {}, "t.tif", " - Page 1"},
      {"PageNumber 2 of 5", {short_entry(297, {2, 5})}, "t.tif", " - Page 3 of 5"},
      {"PageNumber 4, count 0", {short_entry(297, {4, 0})}, "t.tif", " - Page 5"},
      {"highest PageNumber", {short_entry(297, {65535, 65535})}, "t.tif", " - Page 65536 of 65535"},
      {"a path longer than the screen", {}, std::string(120, 'n') + ".tif", " - Page 1"},
      {"control bytes in the name", {}, "a\x1b[2Jb\x7f.tif", " - Page 1"},
      {"\" of\" in the name", {}, "copy of fax.tif", " - Page 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_viewer_run({"-t"});
    std::vector<PageLayout> pages(1);
    pages[0].extra = c.extra;
    const std::string path = write_temp_file(build_pages(pages), c.name_on_disk);
    std::string shown_path = path.substr(0, path.size() - c.name_on_disk.size());
    // Builds the expected name with each byte outside printable ASCII written as \xNN. The byte is
    // unsigned so that a high one would give two digits and not a sign-extended number.
    for (unsigned char ch : c.name_on_disk) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      shown_path += (ch >= 0x20 && ch < 0x7F) ? std::string(1, char(ch)) : std::string(hex);
    }
    const std::string title = shown_path + c.suffix;
    EXPECT_EQ(view(path, "\r").result, 0);
    ASSERT_EQ(script::text_log().size(), 1u);
    EXPECT_EQ(script::text_log()[0].text, title);
    EXPECT_EQ(script::text_log()[0].row, 30);
    // Columns count from 1. A title of 40 characters starts at column 20; from 79 on the halving
    // would give 0 or less, so the title starts at 1.
    EXPECT_EQ(script::text_log()[0].column, title.size() >= 79 ? 1 : int(80 - title.size()) / 2);
    EXPECT_EQ(script::window_title(), "faxshow - " + shown_path + " - page 1 of 1");
    // The title takes the lowest 16 of the 480 pixel rows.
    EXPECT_EQ(viewport.screen_rows, 464);
    TearDown();
  }
}

// Shows the same page from its top and then from its bottom. The title rows must come out
// identical, although the page under them differs.
TEST_F(ViewFile, TheTitleRowsAreNeverDrawnOver) {
  std::vector<PageLayout> pages(1);
  pages[0].rows = 1000;
  pages[0].strips = {strip_of(pages[0])};
  std::vector<uint8_t>& strip = pages[0].strips[0];
  // Neighbouring rows get different bytes, so a picture that is off by a row cannot match.
  for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(i * 7 + i / 80);
  const std::string path = write_temp_file(build_pages(pages));
  start_viewer_run({"/T"});
  ASSERT_EQ(view(path, "\r").result, 0);
  const std::vector<uint8_t> title_rows(frame_buffer() + 464 * 80, frame_buffer() + 480 * 80);
  EXPECT_NE(std::count(title_rows.begin(), title_rows.end(), 0), 16 * 80);  // some text is there
  TearDown();

  start_viewer_run({"/T"});
  script::push_extended(0x75);
  ASSERT_EQ(view(path, "\r").result, 0);
  EXPECT_EQ(viewport.view_y, 1000 - 464);
  EXPECT_EQ(std::vector<uint8_t>(frame_buffer() + 464 * 80, frame_buffer() + 480 * 80), title_rows);
  // The last row above the title is the page's last: 536 + 463 = 999.
  EXPECT_EQ(std::memcmp(frame_buffer() + 463 * 80, strip.data() + 999 * 80, 80), 0);
}

// Compares every visible pixel with the page at the far corner, so scaling and scrolling are
// checked together. Rows double when the vertical resolution is about half the horizontal one (204
// by 98), and /E doubles both ways on top of that, which gives 2 by 4.
TEST_F(ViewFile, RowDoublingAndEnlargement) {
  faxenc::Bitmap page = faxenc::make_bitmap(400, 300);
  for (uint32_t y = 0; y < 300; ++y)
    for (uint32_t x = 0; x < 400; ++x)
      if ((x * 3 + y * 5) % 11 < 4 || x == y) page.set(y, x);
  struct Case {
    const char* name;
    std::vector<Entry> resolution;
    std::vector<const char*> options;
    int x_factor, y_factor;
  };
  const Case cases[] = {
      {"no resolution", {}, {}, 1, 1},
      {"fine fax", {rational_entry(282, {{204, 1}}), rational_entry(283, {{196, 1}})}, {}, 1, 1},
      {"low-resolution fax", {rational_entry(282, {{204, 1}}), rational_entry(283, {{98, 1}})}, {}, 1, 2},
      {"enlarged", {}, {"/E"}, 2, 2},
      {"low resolution enlarged", {rational_entry(282, {{204, 1}}), rational_entry(283, {{98, 1}})}, {"/e"}, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PageLayout> pages(1);
    pages[0].width = 400;
    pages[0].rows = 300;
    pages[0].compression = 4;
    pages[0].photometric = 0;
    pages[0].strips = {faxenc::encode_g4(page)};
    pages[0].extra = c.resolution;
    start_viewer_run(c.options);
    script::push_extended(0x4F);
    script::push_extended(0x75);
    ASSERT_EQ(view(write_temp_file(build_pages(pages)), "\r").result, 0);
    const int width = 400 * c.x_factor, rows = 300 * c.y_factor;
    // The enlarged page is 800 x 600, which leaves limits of 160 and 120; a page narrower than the
    // screen has 0.
    EXPECT_EQ(viewport.x_limit, std::max(0, width - 640));
    EXPECT_EQ(viewport.y_limit, std::max(0, rows - 480));
    const int x0 = viewport.view_x, y0 = viewport.view_y;
    EXPECT_EQ(x0, viewport.x_limit);
    for (int y = 0; y < std::min(rows, 480); ++y)
      for (int x = 0; x < std::min(width, 640); ++x)
        ASSERT_EQ(screen_pixel(x, y), !page.pixel(uint32_t((y + y0) / c.y_factor), uint32_t((x + x0) / c.x_factor)))
            << x << "," << y;
    TearDown();
  }
}

// The tag says uncompressed but the strip holds Group 3 codes, so the pixels match only if /G3
// overrides the tag.
TEST_F(ViewFile, GroupOverrideSendsAnUncompressedPageThroughTheDecoder) {
  faxenc::Bitmap page = faxenc::make_bitmap(96, 40);
  for (uint32_t y = 0; y < 40; ++y) page.set(y, (y * 5) % 96);
  std::vector<PageLayout> pages(1);
  pages[0].width = 96;
  pages[0].rows = 40;
  pages[0].compression = 1;
  pages[0].photometric = 0;
  pages[0].strips = {faxenc::encode_g3(page, {})};
  start_viewer_run({"/G3"});
  ASSERT_EQ(view(write_temp_file(build_pages(pages)), "\r").result, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 96; ++x) ASSERT_EQ(screen_pixel(x, y), !page.pixel(uint32_t(y), uint32_t(x))) << x << "," << y;
}

TEST_F(ViewFile, NegateAndReverseSettings) {
  std::vector<PageLayout> pages(1);
  pages[0].fill = 0x0F;
  const std::string path = write_temp_file(build_pages(pages));
  // Each option alone turns 0x0F into 0xF0; together they cancel out.
  const std::pair<std::vector<const char*>, uint8_t> cases[] = {
      {{}, 0x0F}, {{"/N"}, 0xF0}, {{"/R"}, 0xF0}, {{"/N", "/R"}, 0x0F}};
  for (const auto& [options, want] : cases) {
    start_viewer_run(options);
    ASSERT_EQ(view(path, "\r").result, 0);
    EXPECT_EQ(screen_byte(10, 10), want);
    TearDown();
  }
}

// Every fatal message, each in a child of its own: text mode, the message,
// exit code 1.
TEST(ViewFileFatal, EveryMessage) {
  faxenc::Bitmap page = faxenc::make_bitmap(32, 4);
  page.set(1, 3);
  const std::vector<uint8_t> g4 = faxenc::encode_g4(page);
  // Builds a one-strip page with WhiteIsZero; the cases vary one property at a time around a good
  // 32 x 4 Group 4 page.
  auto coded = [&](uint32_t width, uint32_t rows, uint32_t compression, std::vector<uint8_t> data,
                   std::vector<Entry> extra = {}) {
    PageLayout p;
    p.width = width;
    p.rows = rows;
    p.compression = compression;
    p.strips = {std::move(data)};
    p.extra = std::move(extra);
    p.photometric = 0;
    return p;
  };
  TiffBuilder bad_ifd(false);
  bad_ifd.add_ifd({short_entry(256, {8})});
  // Points the header at offset 4000, where this file of one small IFD has nothing to read.
  bad_ifd.set_first_offset(4000);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;  // empty: no file at the path
    std::vector<const char*> options;
    std::string keys;
    std::string message;  // the line after "Program terminated: "; %s stands for the path
  };
  const Case cases[] = {
      {"missing file", {}, {}, "", "Could not open %s."},
      {"not TIFF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, {}, "", "%s is not a proper TIFF file."},
      {"unreadable IFD", bad_ifd.build(), {}, "", "Error reading IFD in %s."},
      {"8 bits per sample", build_pages({coded(32, 4, 4, g4, {short_entry(258, {8})})}), {}, "",
       "Invalid TIFF file %s."},
      {"JPEG", build_pages({coded(32, 4, 7, g4)}), {}, "", "TIFF file %s is not compressed using G3 or G4."},
      {"/G4 cannot admit JPEG", build_pages({coded(32, 4, 7, g4)}), {"/G4"}, "",
       "TIFF file %s is not compressed using G3 or G4."},
      {"4 GB page", build_pages({coded(0x40000000u, 64, 4, g4)}), {}, "", "Not enough room for image buffer."},
      // 1 KB of Group 4 declaring 524,288 x 8,192 white pixels: 512 MiB.
      {"512 MiB page", build_pages({coded(524288, 8192, 4, std::vector<uint8_t>(1024, 0xFF))}), {}, "",
       "Not enough room for image buffer."},
      {"extension code", build_pages({coded(32, 4, 4, {0x02, 0x00})}), {}, "",
       "Invalid line width or code.  Try /R option."},
      {"G4 read as G3", build_pages({coded(32, 4, 4, g4)}), {"/G3"}, "",
       "Invalid line width or code.  Try /R option."},
      {"data ends early", build_pages({coded(32, 4, 4, {g4.begin(), g4.begin() + 1})}), {}, "", "Status is 9001."},
      {"damaged LZW", build_pages({coded(32, 4, 5, {0x80, 0x01})}), {}, "",
       std::string("TIFF file %s has damaged LZW data in strip 1: ") + codec_status_text(codec_truncated) + "."},
      {"LZW with a Predictor", build_pages({coded(32, 4, 5, g4, {short_entry(317, {2})})}), {}, "",
       "TIFF file %s uses Predictor 2, which the viewer does not read."},
      {"a bad second page, once stepped onto", build_pages({coded(32, 4, 4, g4), coded(32, 4, 7, g4)}), {}, "+",
       "TIFF file %s is not compressed using G3 or G4."},
  };
  for (const Case& c : cases) {
    // Runs each case again with escape and bell bytes in the name, which a terminal would obey;
    // the message must print them as text.
    for (const std::string name : {"fax.tif", "f\x1b]0;x\x07.tif"}) {
      SCOPED_TRACE(std::string(c.name) + " / " + name);
      std::string path;
      const TempFolder folder;
      if (c.file.empty())
        path = folder.file(name);  // a name that is not there
      else
        path = write_temp_file(c.file, name);
      const std::string shown = path.substr(0, path.size() - name.size()) +
                                (name == "fax.tif" ? name : "f\\x1B]0;x\\x07.tif");
      // A fatal error ends the process, so the viewer runs in a child. If view_file did return,
      // "[returned]" and exit code 0 would fail both checks below.
      const ChildRun run = run_in_child([&] {
        start_viewer_run(c.options);
        script::push_keys(c.keys);
        view_file(path.c_str());
        std::printf("[returned]");
        return 0;
      });
      std::string message = c.message;
      // Some messages name no file, so a missing %s is fine.
      if (const size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, shown);
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.output, "Program terminated: " + message + "\n");
    }
  }
}

}  // namespace
