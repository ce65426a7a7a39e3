// The viewer's keys past the DOS screen against the scripted platform: the
// whole page in grey (O), the grid of the file's pages (V), go to page (G),
// printing (Ctrl+P) through a stand-in print command, and saving the turned
// file (Ctrl+S), read back through our loader and through libtiff.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pages/load/page_walker.h"
#include "support/temp_folder.h"
#include "viewer_run.h"
#include "support/test_pages.h"
#include "support/tiff_builder.h"
#include "viewer/control/fatal_check.h"
#include "viewer/control/page_grid.h"
#include "viewer/control/turned_file.h"
#include "viewer/control/view_file.h"
#include "viewer/control/viewer_options.h"
#include "viewer/display/show_page.h"
#include "viewer/display/turn_page.h"
#include "viewer/interaction/commands.h"
#include "viewer/interaction/platform.h"
#include "viewer/interaction/platform_script.h"

using namespace tiffbuild;
namespace fs = std::filesystem;

namespace {

// An uncompressed BlackIsZero page, white, with a black block over its top
// left quarter and a black row of `mark` + 1 pixels at row 3 from the
// bottom, so that pages and turns tell apart.
testpages::PageLayout marked_page(uint32_t width, uint32_t rows, uint32_t mark = 0) {
  testpages::PageLayout p;
  p.width = width;
  p.rows = rows;
  p.photometric = 1;
  p.rows_per_strip = rows;
  // Whole bytes for each row: a width of 203 takes 26.
  const uint32_t bpr = (width + 7) / 8;
  std::vector<uint8_t> strip(size_t{bpr} * rows, 0xFF);
  // Photometric 1 makes a 0 bit black, so ink is drawn by clearing bits in a strip that starts as
  // 0xFF. The leftmost pixel is the highest bit.
  auto set_black = [&](uint32_t x, uint32_t y) {
    strip[size_t{y} * bpr + x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
  };
  for (uint32_t y = 0; y < rows / 4; ++y)
    for (uint32_t x = 0; x < width / 4; ++x) set_black(x, y);
  // Needs at least 3 rows, since the subtraction is unsigned. Mark 0 gives one black pixel and
  // mark 90 gives 91; the second condition ends the bar at the page's edge.
  for (uint32_t x = 0; x <= mark && x < width; ++x) set_black(x, rows - 3);
  p.strips = {strip};
  return p;
}

// A Group 4 page whose data is all 0 bits: the decoder's status 9001.
testpages::PageLayout bad_page(uint32_t width, uint32_t rows) {
  testpages::PageLayout p = testpages::one_strip_page(width, rows, 4, std::vector<uint8_t>(64, 0x00));
  p.rows_per_strip = rows;
  return p;
}

// The turn and the whole-page view are globals that keys change and that outlive a view. Tests run
// the viewer several times, so both are put back here or one run would start in the state the last
// one left.
void start_run(const std::vector<const char*>& options = {}) {
  start_viewer_run(options);
  page_turn = 0;
  whole_page = WholePageView{};
}

struct Viewing {
  // 1 where the queue ran out and Escape ended the view, 0 where Enter left the file.
  int result;
  std::string output;  // the bells
};

// view_file on `path` with what is queued; the queue's end reads as Escape.
Viewing view(const std::string& path) {
  // The bell goes to standard output, so capture starts before the view and is collected right
  // after it.
  testing::internal::CaptureStdout();
  const int result = view_file(path.c_str());
  return {result, testing::internal::GetCapturedStdout()};
}

size_t bells(const std::string& output) { return size_t(std::count(output.begin(), output.end(), '\a')); }

std::string page_title(const std::string& path, int page, int count) {
  return "faxshow - " + path + " - page " + std::to_string(page) + " of " + std::to_string(count);
}

// Compares whole titles, so a note such as " - pages" has to be part of `title`.
bool ever_titled(const std::string& title) {
  const auto& log = script::title_log();
  return std::find(log.begin(), log.end(), title) != log.end();
}

// The caller keeps x and y inside the picture, as nothing is checked here. Level 0 is paper and
// 255 is ink.
uint8_t grey_at(int x, int y) {
  const script::ShownGrey& g = script::grey_picture();
  return g.levels[size_t(y) * size_t(g.width) + size_t(x)];
}

// The page's extent in the grey picture: the run of non-ink levels along
// row `y` and along column `x`, which pass through the page's paper.
struct Extent {
  // -1 stays where the row or column had no paper at all.
  int first_x = -1, last_x = -1, first_y = -1, last_y = -1;
};
// The ground around the page has to read 255 like ink for this to find the edges. Ink in the
// middle of the line does no harm, as the first and last paper pixels count, but ink at the page's
// edge would shorten the result. That is why callers pick a row and a column that miss the black
// quarter.
Extent paper_extent(int x, int y) {
  const script::ShownGrey& g = script::grey_picture();
  Extent e;
  for (int i = 0; i < g.width; ++i)
    if (grey_at(i, y) != 255) {
      if (e.first_x < 0) e.first_x = i;
      e.last_x = i;
    }
  for (int i = 0; i < g.height; ++i)
    if (grey_at(x, i) != 255) {
      if (e.first_y < 0) e.first_y = i;
      e.last_y = i;
    }
  return e;
}

class ViewPages : public ::testing::Test {
 protected:
  // Tests also call this by hand between the runs of a loop, and the framework calls it once more
  // at the end, so it has to bear being run twice. PATH is put back only if set_path changed it.
  void TearDown() override {
    end_run();
    set_fatal_release(nullptr);
    unsetenv("FAXSHOW_PRINT");
    if (!saved_path.empty()) setenv("PATH", saved_path.c_str(), 1);
  }
  // Only the first call keeps the old PATH. A second call would otherwise save the test's own
  // value, and TearDown would restore that.
  void set_path(const std::string& path) {
    if (saved_path.empty()) saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", path.c_str(), 1);
  }
  std::string saved_path;
};

TEST_F(ViewPages, WholePageFitsTheWindowWithItsProportionsAndInk) {
  const struct {
    const char* name;
    uint32_t width, rows;
    std::string keys;
    int turned_width, turned_rows;  // the page as shown
    bool ink_top_left;               // where the black quarter lands
    bool ink_bottom_left;
  } cases[] = {
      {"portrait", 800, 1200, "O", 800, 1200, true, false},
      {"landscape", 1500, 900, "O", 1500, 900, true, false},
      {"after L", 800, 1200, "LO", 1200, 800, false, true},
      {"L in the whole-page view", 800, 1200, "OL", 1200, 800, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_run();
    const std::string path = write_temp_file(testpages::build_pages({marked_page(c.width, c.rows)}));
    script::push_keys(c.keys);
    const Viewing v = view(path);
    EXPECT_EQ(v.result, 1);
    ASSERT_TRUE(script::grey_on_show());
    ASSERT_EQ(script::grey_picture().width, 640);
    ASSERT_EQ(script::grey_picture().height, 480);
    // The paper's extent along a row and a column that miss the black
    // quarter in every case.
    const Extent e = paper_extent(400, 150);
    // Both ends are inclusive, hence the + 1.
    const double shown_w = e.last_x - e.first_x + 1;
    const double shown_h = e.last_y - e.first_y + 1;
    // The tighter side decides. For 800 x 1200 that is min(0.8, 0.4) = 0.4, a picture of 320 x
    // 480; for 1500 x 900 it is 0.427, a picture of 640 x 384. Rounding to whole pixels is what
    // the tolerance of 1 allows for.
    const double scale = std::min(640.0 / c.turned_width, 480.0 / c.turned_rows);
    EXPECT_NEAR(shown_w, c.turned_width * scale, 1.0);
    EXPECT_NEAR(shown_h, c.turned_rows * scale, 1.0);
    // Centred, and ink where the page's is.
    EXPECT_NEAR(e.first_x, 640 - e.last_x - 1, 1);
    EXPECT_NEAR(e.first_y, 480 - e.last_y - 1, 1);
    // The probes lie two pixels inside the page's corners, away from edge pixels that may mix page
    // and ground. L turns to the left, so the black quarter moves from the top left to the bottom
    // left.
    EXPECT_EQ(grey_at(e.first_x + 2, e.first_y + 2) == 255, c.ink_top_left);
    EXPECT_EQ(grey_at(e.first_x + 2, e.last_y - 2) == 255, c.ink_bottom_left);
    EXPECT_EQ(grey_at(e.last_x - 2, e.first_y + 2), 0);  // paper at the top right
    // Ends this case's run before the next one starts.
    TearDown();
  }
}

TEST_F(ViewPages, WholePageFollowsTheWindowAndLeavesToTheScaleBefore) {
  start_run();
  const std::string path = write_temp_file(testpages::build_pages({marked_page(2000, 3000)}));
  // H comes first so that the scale kept behind the whole-page view is 2, which differs from the 1
  // that the runs below return to.
  script::push_key('H');
  script::push_key('O');
  script::push_resize(1000, 900);
  script::push_idle(3);
  script::push_keys("F");  // colours change in the whole-page view too
  const Viewing v = view(path);
  EXPECT_EQ(v.result, 1);
  ASSERT_TRUE(script::grey_on_show());
  EXPECT_EQ(script::grey_picture().width, 1000);
  EXPECT_EQ(script::grey_picture().height, 900);
  // 2000 x 3000 in a window of 1000 x 900 scales by min(0.5, 0.3) = 0.3 to 600 x 900, from x =
  // 200. The black quarter ends near x = 350 and y = 225, so row 700 and column 700 cross paper at
  // both edges.
  const Extent e = paper_extent(700, 700);
  EXPECT_NEAR(e.last_x - e.first_x + 1, 600, 1);  // 3000 rows into 900
  EXPECT_EQ(e.last_y - e.first_y + 1, 900);
  EXPECT_EQ(foreground, 1);
  EXPECT_EQ(viewport.scale, 2);  // still the scale to go back to

  // O, H and the left button leave it for the scale before, the view on the
  // part under the mouse (here at three quarters across and down).
  for (const char* how : {"O", "H", "button"}) {
    SCOPED_TRACE(how);
    // The run before this one, above or in the loop, has to end before a new one starts.
    TearDown();
    start_run();
    script::push_key('O');
    // 2000 x 3000 shows as 320 x 480 from x = 160.
    script::push_mouse_at(160 + 240, 360);
    if (std::string(how) == "button") {
      script::push_buttons(1);
      // Gives the viewer empty looks at the queue in which to see the button held down.
      script::push_idle(2);
    } else {
      script::push_key(how[0]);
    }
    view(path);
    EXPECT_FALSE(script::grey_on_show());
    EXPECT_FALSE(whole_page.on);
    EXPECT_EQ(viewport.scale, 1);
    // Three quarters of 2000 is 1500 and of 3000 is 2250. Taking off half of the 640 x 480 window
    // puts that point in its centre, so the view starts at 1180, 2010.
    EXPECT_EQ(viewport.view_x, 1500 - 320);
    EXPECT_EQ(viewport.view_y, 2250 - 240);
  }
}

TEST_F(ViewPages, WholePageStaysForTheNextPage) {
  start_run();
  const std::string path =
      write_temp_file(testpages::build_pages({marked_page(800, 1200), marked_page(1200, 800)}));
  // The first page would show as 320 x 480. The second fits by its width, 640 / 1200 = 0.533, and
  // 800 rows become 427, so the size tells which page is on show.
  script::push_keys("O+");
  view(path);
  ASSERT_TRUE(script::grey_on_show());
  const Extent e = paper_extent(400, 400);
  EXPECT_NEAR(e.last_x - e.first_x + 1, 640, 1);  // the landscape page's picture
  EXPECT_NEAR(e.last_y - e.first_y + 1, 427, 1);
}

// A 30-page file whose page 9 does not decode.
std::vector<testpages::PageLayout> thirty_pages() {
  std::vector<testpages::PageLayout> pages;
  // The bars grow by 5 pixels a page, from 1 to 146 on page 30, which still fits the width of 200.
  for (uint32_t i = 0; i < 30; ++i) pages.push_back(i == 8 ? bad_page(200, 300) : marked_page(200, 300, i * 5));
  return pages;
}

// The box of page `index` (from 0) in the last grid shown, rows from `first_row`.
struct Box {
  // The top left corner of the page's picture inside its cell, in window pixels.
  int x, y;
};
// The page must not lie above `first_row`, or the unsigned subtraction wraps. With five columns
// and first row 0, index 8 falls in column 3 of row 1, both from 0; the 8 pixels added are the
// margin between cell and picture.
Box grid_box(uint32_t index, uint32_t first_row) {
  const GridLayout layout = grid_layout(640, 480);
  const uint32_t cell = index - first_row * uint32_t(layout.columns);
  return {layout.left + int(cell % uint32_t(layout.columns)) * grid_cell_width + 8,
          layout.top + int(cell / uint32_t(layout.columns)) * grid_cell_height + 8};
}

// How many of the box's pixels have each level.
std::vector<int> box_levels(Box box) {
  // One counter for each value a level can have; together they add up to the pixels of the box.
  std::vector<int> counts(256);
  for (int y = 0; y < grid_picture_height; ++y)
    for (int x = 0; x < grid_picture_width; ++x) ++counts[grey_at(box.x + x, box.y + y)];
  return counts;
}

TEST_F(ViewPages, GridShowsEveryPageInViewAndHatchesTheBadOne) {
  start_run();
  const std::string path = write_temp_file(testpages::build_pages(thirty_pages()));
  script::push_key('V');
  // Forty empty looks give the grid ample time for its 15 pages, which it decodes between looks at
  // the queue.
  script::push_idle(40);
  script::push_key(27);  // back to the page
  const Viewing v = view(path);
  EXPECT_EQ(v.result, 1);
  // The grid has been left by now, but grey_picture still holds the last one drawn, and the checks
  // below read that.
  EXPECT_FALSE(script::grey_on_show());
  EXPECT_TRUE(ever_titled(page_title(path, 1, 30) + " - pages"));
  // The last grid shown: 15 pages in view, each decoded; page 9 a hatch.
  const GridLayout layout = grid_layout(640, 480);
  ASSERT_EQ(layout.columns * layout.rows, 15);
  for (uint32_t i = 0; i < 15; ++i) {
    SCOPED_TRACE(i + 1);
    const std::vector<int> levels = box_levels(grid_box(i, 0));
    if (i == 8) {
      EXPECT_GT(levels[0], 2000);  // stripes of paper and ink
      EXPECT_GT(levels[255], 2000);
    } else {
      // Level 200 fills the box of a page that still waits, so a single such pixel means the page
      // was not drawn.
      EXPECT_EQ(levels[200], 0) << "page not decoded";
      // 200 x 300 pages fit as 85 x 128: the black quarter and the paper.
      EXPECT_GT(levels[0], 4000);
      // 85 x 128 is 10880 pixels, of which about 2720 are the black quarter and 8160 paper. The
      // limits are well below that, to leave room for the pixels scaled to levels in between.
      EXPECT_GT(levels[255], 500);
    }
  }
  // The reason is in the title when the bad page is chosen.
  TearDown();
  start_run();
  script::push_key('V');
  // The eight steps run past the end of the first row of five, so Right has to go on into the next
  // row.
  for (int i = 0; i < 8; ++i) script::push_extended(0x4D);  // Right to page 9
  script::push_idle(20);
  script::push_key(27);
  view(path);
  EXPECT_TRUE(ever_titled(page_title(path, 9, 30) + " - pages - Status is 9001"));
}

TEST_F(ViewPages, GridTakesKeysWhileItFills) {
  // Three looks at the queue with nothing in it, then Escape: the grid ends
  // with pages still waiting, so it looked between pages.
  start_run();
  const std::string path = write_temp_file(testpages::build_pages(thirty_pages()));
  script::push_key('V');
  script::push_idle(3);
  script::push_key(27);
  view(path);
  int waiting = 0;
  // A box counts as waiting only if every pixel has level 200, so a page drawn in part would not
  // count.
  for (uint32_t i = 0; i < 15; ++i) waiting += box_levels(grid_box(i, 0))[200] == grid_picture_width * grid_picture_height;
  // Three empty looks leave time for a few pages only. Up to five of the 15 may be done; a grid
  // that filled itself before looking at the queue would leave none waiting.
  EXPECT_GE(waiting, 10);
  EXPECT_GT(script::pending_polls(), 3);
}

TEST_F(ViewPages, GridOpensTheChosenPage) {
  const std::string path = write_temp_file(testpages::build_pages(thirty_pages()));
  // The click's place is worked out from the same layout the viewer uses. The lambda below refers
  // to this variable, which lives until the loop is done.
  const GridLayout layout = grid_layout(640, 480);
  struct Case {
    const char* name;
    // Queues the keys or mouse events that make the choice. `page` is the page, from 1, that has
    // to be on show afterwards.
    std::function<void()> choose;
    int page;
  };
  const Case cases[] = {
      {"Down three rows, Right, Enter", [] {
         // 0x50 is Down and 0x4D is Right. Three rows of five and one step more is index 16, page
         // 17.
         for (int i = 0; i < 3; ++i) script::push_extended(0x50);
         script::push_extended(0x4D);
         script::push_idle(20);
         script::push_key('\r');
       }, 17},
      {"PgDn, End, Enter", [] {
         // 0x51 is PgDn and 0x4F is End.
         script::push_extended(0x51);
         script::push_extended(0x4F);
         script::push_key('\r');
       }, 30},
      {"a click on the second page", [&] {
         // The second cell's picture starts 8 pixels in, so the click lands 12 pixels inside it
         // and 32 from its top.
         script::push_mouse_at(layout.left + grid_cell_width + 20, layout.top + 40);
         script::push_buttons(1);
         script::push_idle(2);
       }, 2},
      {"V returns to the page", [] { script::push_key('v'); }, 1},
      {"Enter on the bad page: the bell, and the grid stays", [] {
         // The first Enter must ring the bell and leave the grid open. Right and Enter then open
         // page 10, which could not happen if the grid had closed on page 9.
         for (int i = 0; i < 8; ++i) script::push_extended(0x4D);  // page 9
         script::push_idle(20);
         script::push_key('\r');
         script::push_extended(0x4D);
         script::push_key('\r');
       }, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_run();
    script::push_key('V');
    c.choose();
    // This Enter leaves the file only if the choice has already closed the grid; the result of 0
    // below relies on that.
    script::push_key('\r');  // leaves the file afterwards
    const Viewing v = view(path);
    EXPECT_EQ(v.result, 0);
    // Page 10 is expected only in the bad page's case, so it stands for that case here.
    EXPECT_EQ(bells(v.output), c.page == 10 ? 1u : 0u);
    // The last title is the plain one of the open page, with no " - pages" after it.
    EXPECT_EQ(script::title_log().back(), page_title(path, c.page, 30));
    TearDown();
  }
}

TEST_F(ViewPages, GoToPage) {
  const std::string path = write_temp_file(testpages::build_pages(thirty_pages()));
  // A '+' before or after the prompt shows where the viewer stands: after Escape, or Enter without
  // digits, it still goes from page 1 to 2. "+G0" starts on page 2 so that landing on page 1 is a
  // real move. The arrow case sends Down as 0 and 0x50 between the digits 2 and 0. Its string
  // needs the explicit length 6 because of the 0 byte, and is split so that the last digit does
  // not join the hex escape.
  const struct {
    const char* name;
    std::string keys;
    int page;
    size_t bells;
  } cases[] = {
      {"G 5 Enter", "G5\r", 5, 0},
      {"G 999 Enter: the bell and the last page", "G999\r", 30, 1},
      {"G 0 Enter: the bell and the first page", "+G0\r", 1, 1},
      {"Escape cancels", "G12\x1b+", 2, 0},
      {"Backspace takes a digit back", "g12\b\r", 1, 0},
      {"lower case, no digits: nothing", "g\r+", 2, 0},
      {"arrows do nothing meanwhile", std::string("G2\0\x50" "0\r", 6), 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_run();
    // The cast keeps a char with its high bit set from becoming a negative key.
    for (char k : c.keys) script::push_key(static_cast<unsigned char>(k));
    script::push_key('\r');
    const Viewing v = view(path);
    EXPECT_EQ(v.result, 0);
    EXPECT_EQ(bells(v.output), c.bells);
    EXPECT_EQ(script::title_log().back(), page_title(path, c.page, 30));
    TearDown();
  }
  // The digits are shown in the title meanwhile, and on the /T line.
  start_run({"/T"});
  // The first Enter goes to page 12, the second leaves the file. The titles below still name page
  // 1, as the digits are typed before the move.
  script::push_keys("G12");
  script::push_key('\r');
  script::push_key('\r');
  view(path);
  EXPECT_TRUE(ever_titled(page_title(path, 1, 30) + " - go to page: 1"));
  EXPECT_TRUE(ever_titled(page_title(path, 1, 30) + " - go to page: 12"));
  // Looks for part of the text, since the line holds more than the prompt, and asks for the row so
  // that text drawn elsewhere does not count.
  bool line_shown = false;
  for (const script::DrawnText& t : script::text_log())
    if (t.text.find("- go to page: 12") != std::string::npos && t.row == text_rows) line_shown = true;
  EXPECT_TRUE(line_shown);
}

std::string read_text(const fs::path& path) {
  // Binary, so that TIFF and PDF bytes come through unchanged. A file that cannot be opened gives
  // an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `command -v` looks along the current PATH, so the answer depends on TearDown having put PATH
// back.
bool installed(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Collects standard output only; the command's exit status is dropped, and a pipe that cannot be
// opened gives an empty string.
std::string run_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

void write_script(const fs::path& path, const std::string& text) {
  // The unnamed stream closes at the end of this statement, so the text is on file before the
  // script is made executable and run.
  std::ofstream(path) << text;
  chmod(path.c_str(), 0755);
}

TEST_F(ViewPages, PrintSendsTheFilesPdfToThePrintCommand) {
  const TempFolder folder;
  const fs::path dir = folder.path();
  const std::string fax2pdf = std::string(FAXSHOW_BINARY_DIR) + "/export/fax2pdf";
  ASSERT_TRUE(fs::exists(fax2pdf));
  fs::create_directory(dir / "bin");
  // A link puts the built fax2pdf on the test's PATH without the rest of its folder.
  fs::create_symlink(fax2pdf, dir / "bin" / "fax2pdf");
  // The stand-in lp records its arguments and what it got.
  write_script(dir / "bin" / "lp", "#!/bin/sh\necho \"$#\" > '" + (dir / "lp-args").string() + "'\ncat > '" +
                                       (dir / "lp-got.pdf").string() + "'\n");
  const std::vector<testpages::PageLayout> pages = {marked_page(1728, 2200), marked_page(1728, 1100, 40),
                                                    marked_page(2048, 1400, 90)};
  // The quotes, spaces and dollar sign would break any shell command that takes the name without
  // quoting it.
  const std::string path = folder.write("fax with 'quotes' $x.tif", testpages::build_pages(pages));

  struct Case {
    const char* name;
    const char* command;  // FAXSHOW_PRINT, or null
    std::string bin_path;
    std::string note;
    const char* received;  // the file the command wrote, or null
  };
  // The test's folder comes first, so its lp hides a real one. The system folders stay for the
  // `cat` that the commands need.
  const std::string bin = (dir / "bin").string() + ":/usr/bin:/bin";
  // This PATH leaves out the system folders, so an lp installed on the machine is not found
  // either.
  const std::string only_fax2pdf_dir = (dir / "nolp").string();
  fs::create_directory(dir / "nolp");
  fs::create_symlink(fax2pdf, dir / "nolp" / "fax2pdf");
  const std::string got_sh = (dir / "sh-got.pdf").string();
  // A variable of its own, because the case below keeps only a pointer into it.
  const std::string sh_command = "cat > '" + got_sh + "'";
  const Case cases[] = {
      {"lp on PATH", nullptr, bin, "sent to the printer", "lp-got.pdf"},
      {"FAXSHOW_PRINT", sh_command.c_str(), bin, "sent to the printer", "sh-got.pdf"},
      {"a failing command", "cat > /dev/null; exit 3", bin, "not printed: the print command failed (exit code 3)", nullptr},
      {"no lp", nullptr, only_fax2pdf_dir, "not printed: no lp", nullptr},
      {"no fax2pdf", nullptr, "/nonexistent", "not printed: no fax2pdf", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file left by the case before would make this one pass without anything having been
    // printed.
    fs::remove(dir / "lp-got.pdf");
    fs::remove(got_sh);
    start_run();
    set_path(c.bin_path);
    if (c.command != nullptr) setenv("FAXSHOW_PRINT", c.command, 1);
    script::push_key(16);  // Ctrl+P
    // Holds back the keys below until the note is in a title, so '+' cannot take the viewer off
    // page 1 before it.
    script::wait_for_title(c.note);
    script::push_key('+');  // the window went on answering meanwhile
    script::push_key('\r');
    const Viewing v = view(path);
    EXPECT_EQ(v.result, 0);
    EXPECT_TRUE(ever_titled(page_title(path, 1, 3) + " - " + c.note));
    EXPECT_EQ(script::title_log().back(), page_title(path, 2, 3));
    // Comes before the checks because it restores PATH, along which the test looks for qpdf.
    TearDown();
    if (c.received == nullptr) continue;
    const fs::path got = dir / c.received;
    ASSERT_TRUE(fs::exists(got));
    EXPECT_EQ(read_text(got).substr(0, 5), "%PDF-");
    if (std::string(c.name) == "lp on PATH") {
      EXPECT_EQ(read_text(dir / "lp-args"), "0\n");  // no file name given
    }
    if (!installed("qpdf")) {
      GTEST_LOG_(INFO) << "qpdf is not installed: the PDF's check skips (apt-get install qpdf)";
      // A missing qpdf skips just the deeper check; what was tested above still counts.
      continue;
    }
    EXPECT_EQ(std::system(("qpdf --check '" + got.string() + "' >/dev/null").c_str()), 0);
    // Three pages went in, so a PDF cut short or holding only the page on show fails here.
    EXPECT_EQ(run_output("qpdf --show-npages '" + got.string() + "'"), "3\n");
  }
}

// The file's pages as our loader reads them, each row's bits past the width cleared.
struct LoadedPage {
  uint32_t width = 0, rows = 0;
  std::vector<uint8_t> bits;
  TiffRational x_resolution, y_resolution;
  std::string software;
};

// Copies only the bytes that hold pixels, so that a reader's own row padding does not matter. At
// width 203 that is 26 bytes, and the last keeps its top three bits through the mask 0xE0.
std::vector<uint8_t> tidy_rows(const uint8_t* data, uint32_t width, uint32_t rows, uint32_t bpr) {
  const uint32_t n = (width + 7) / 8;
  std::vector<uint8_t> out;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* row = data + size_t{r} * bpr;
    out.insert(out.end(), row, row + n);
    if (width % 8 != 0) out.back() &= static_cast<uint8_t>(0xFF00u >> (width % 8));
  }
  return out;
}

// Stops at the first page that does not load, so callers check the count before they index. `turn`
// counts quarter turns to the left and applies to the pixels only; the resolutions stay as the
// file has them.
std::vector<LoadedPage> load_pages(const std::string& path, int turn = 0) {
  std::vector<LoadedPage> pages;
  if (!begin_page_walks()) return pages;
  PageWalk walk;
  if (open_walk(walk, path.c_str(), 0) != WalkOpen::opened) return pages;
  const uint32_t count = count_walk_pages(walk, 1000);
  PageSettings settings;
  for (uint32_t i = 0; i < count; ++i) {
    if (walk_to_page(walk, i) != WalkStep::moved) break;
    if (load_walk_page(walk, settings).fault != PageFault::none) break;
    const PageBitmap& b = walk_page();
    LoadedPage page;
    const TurnedSize size = turned_size(b.width, b.rows, turn);
    std::vector<uint8_t> turned(size.bytes);
    turn_page(b.data.get(), b.width, b.rows, b.bytes_per_row, turn, turned.data());
    page.width = size.width;
    page.rows = size.rows;
    page.bits = tidy_rows(turned.data(), size.width, size.rows, size.bytes_per_row);
    // current_directory belongs to the page just loaded, so its values are copied before the walk
    // moves on.
    page.x_resolution = current_directory->x_resolution;
    page.y_resolution = current_directory->y_resolution;
    page.software.assign(current_directory->software.begin(), current_directory->software.end());
    pages.push_back(std::move(page));
  }
  close_walk(walk);
  return pages;
}

TEST_F(ViewPages, SaveTurnedWritesANewFileOfTheTurnedPages) {
  const TempFolder folder;
  const fs::path dir = folder.path();
  // 203 x 77 is in the set because neither side is a multiple of 8: the rows have spare bits both
  // before and after a quarter turn.
  std::vector<testpages::PageLayout> pages = {marked_page(1728, 1100, 3), marked_page(203, 77, 11),
                                              marked_page(2048, 1400, 90)};
  // The two resolutions differ so that a quarter turn that fails to swap them is noticed.
  for (auto& p : pages)
    p.extra = {rational_entry(282, {{204, 1}}), rational_entry(283, {{98, 1}}), short_entry(296, {2}),
               ascii_entry(305, "scanner 2.1")};
  const std::vector<uint8_t> original = testpages::build_pages(pages);
  const std::string path = folder.write("fax.tif", original);
  const std::vector<LoadedPage> upside_down = load_pages(path, 2);
  // U makes two quarter turns and L one more to the left. Three to the left are the same as one to
  // the right.
  const std::vector<LoadedPage> right = load_pages(path, 3);
  ASSERT_EQ(upside_down.size(), 3u);

  start_run();
  script::push_key('U');
  script::push_key(19);  // Ctrl+S
  // The first save has to be done before L changes the turn and the second save looks for a free
  // name.
  script::wait_for_title("saved as fax-turned.tif");
  script::push_key('L');
  script::push_key(19);
  script::wait_for_title("saved as fax-turned-2.tif");
  script::push_key('\r');
  EXPECT_EQ(view(path).result, 0);
  EXPECT_TRUE(ever_titled(page_title(path, 1, 3) + " - saved as fax-turned.tif"));
  EXPECT_TRUE(ever_titled(page_title(path, 1, 3) + " - saved as fax-turned-2.tif"));

  // The original is unchanged; nothing but the two files was left beside it.
  EXPECT_EQ(read_text(path), std::string(original.begin(), original.end()));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // A folder's entries come in no fixed order. Sorted, "fax-turned-2.tif" precedes
  // "fax-turned.tif" because '-' sorts before '.'.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fax-turned-2.tif", "fax-turned.tif", "fax.tif"}));

  // `want` refers to the lists loaded above rather than copying them. `quarter` tells whether
  // width and height, and so the resolutions, change places.
  const struct {
    const char* name;
    const std::vector<LoadedPage>& want;
    bool quarter;
  } saved[] = {{"fax-turned.tif", upside_down, false}, {"fax-turned-2.tif", right, true}};
  for (const auto& s : saved) {
    SCOPED_TRACE(s.name);
    const std::string written = (dir / s.name).string();
    // Read with no turn, as the pixels in the file must be turned already.
    const std::vector<LoadedPage> got = load_pages(written);
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i].width, s.want[i].width);
      EXPECT_EQ(got[i].rows, s.want[i].rows);
      EXPECT_TRUE(got[i].bits == s.want[i].bits) << "page " << i + 1;
      // At 204 by 98, a quarter turn must give 98 by 204, while a half turn leaves both alone.
      EXPECT_EQ(got[i].x_resolution.numerator, s.quarter ? 98u : 204u);
      EXPECT_EQ(got[i].y_resolution.numerator, s.quarter ? 204u : 98u);
      // Length 12 takes in the 0 byte after the 11 characters, which TIFF counts as part of the
      // text.
      EXPECT_EQ(got[i].software, std::string("scanner 2.1", 12));
    }
    if (!installed("tiffcp") || !installed("tiffinfo")) {
      GTEST_LOG_(INFO) << "libtiff-tools is not installed: the reading through libtiff skips";
      continue;
    }
    // libtiff decodes the Group 4 strips into an uncompressed copy, which
    // our loader reads with no decoding of its own.
    const std::string plain = (fs::path(folder.path()).parent_path() / (std::string("plain-") + s.name)).string();
    ASSERT_EQ(std::system(("tiffinfo '" + written + "' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("tiffcp -c none '" + written + "' '" + plain + "'").c_str()), 0);
    const std::vector<LoadedPage> through_libtiff = load_pages(plain);
    fs::remove(plain);
    ASSERT_EQ(through_libtiff.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(through_libtiff[i].bits == s.want[i].bits) << "page " << i + 1;
  }
}

TEST(TurnedFileName, BesideTheFileWithoutItsExtension) {
  // The first name carries no number; from 2 on the number follows "-turned".
  EXPECT_EQ(turned_file_name("/a/b/fax.tif", 1), "/a/b/fax-turned.tif");
  // The old extension is dropped whatever its case, and the new one is in lower case.
  EXPECT_EQ(turned_file_name("/a/b/FAX.TIF", 2), "/a/b/FAX-turned-2.tif");
  // The dot belongs to a folder, so it must not be taken for the start of an extension.
  EXPECT_EQ(turned_file_name("/a.b/fax", 1), "/a.b/fax-turned.tif");
  // A name that begins with its only dot has no extension and is kept whole.
  EXPECT_EQ(turned_file_name("/a/.tif", 3), "/a/.tif-turned-3.tif");
}

}  // namespace

namespace {

TEST_F(ViewPages, SaveTurnedOfAFileWithABadPageLeavesNothing) {
  const TempFolder folder;
  const std::string path = folder.write("thirty.tif", testpages::build_pages(thirty_pages()));
  start_run();
  script::push_key(19);
  // Part of the title is enough to wait for; the full text, with the page number counted from 1,
  // is checked below.
  script::wait_for_title("not saved");
  script::push_key('\r');
  view(path);
  EXPECT_TRUE(ever_titled(page_title(path, 1, 30) + " - not saved: page 9 cannot be read"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
  // Eight good pages come before the bad one, so the save fails midway and must clear up what it
  // had begun.
  EXPECT_EQ(names, std::vector<std::string>{"thirty.tif"});  // no temporary file left
}

TEST_F(ViewPages, WalkToPageReachesPagesWithoutLoadingThem) {
  start_run();
  const struct {
    const char* name;
    size_t pages;
    // The index, from 0, of the page that the last one links to: 1 closes the chain at page 2.
    // Empty means that the chain simply ends.
    std::optional<size_t> last_links_to;
    uint32_t wanted;
    WalkStep step;
    // When the wanted page cannot be reached, the walk stays on the last page it found: index 29
    // of 30 pages, or 4 of the 5 in the loop.
    uint32_t index;  // where the walk is afterwards
  } cases[] = {
      {"page 20 of 30", 30, {}, 19, WalkStep::moved, 19},
      {"the last page", 30, {}, 29, WalkStep::moved, 29},
      {"past the last", 30, {}, 998, WalkStep::at_end, 29},
      {"a chain that loops back to page 2", 5, 1, 10, WalkStep::loops, 4},
      {"back to the first", 30, {}, 0, WalkStep::moved, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<testpages::PageLayout> pages;
    for (size_t i = 0; i < c.pages; ++i) pages.push_back(marked_page(64, 8, uint32_t(i)));
    const std::string path = write_temp_file(testpages::build_pages(pages, c.last_links_to));
    PageWalk walk;
    ASSERT_EQ(open_walk(walk, path.c_str(), 0), WalkOpen::opened);
    if (std::string(c.name) == "back to the first") {
      // Goes forward first, since a new walk is already at index 0 and there would be nothing to
      // go back over.
      ASSERT_EQ(walk_to_page(walk, 12), WalkStep::moved);
    }
    EXPECT_EQ(walk_to_page(walk, c.wanted), c.step);
    EXPECT_EQ(walk.index, c.index);
    // The page reached is the one its place says: its bar is index + 1 pixels long.
    ASSERT_EQ(load_walk_page(walk, PageSettings{}).fault, PageFault::none);
    const PageBitmap& b = walk_page();
    // Row 5 of 8. The black quarter covers rows 0 and 1 only, so it adds nothing to the count.
    const uint8_t* bar = b.data.get() + size_t{b.rows - 3} * b.bytes_per_row;
    uint32_t black = 0;
    // Black is a 0 bit here, so the zeros are counted, from the highest bit of each byte down.
    for (uint32_t x = 0; x < b.width; ++x) black += ((bar[x / 8] >> (7 - x % 8)) & 1) == 0;
    // Index 29 gives 30 pixels. The limit of 64 is the page's width, where marked_page ends the
    // bar.
    EXPECT_EQ(black, std::min<uint32_t>(c.index + 1, 64));
    close_walk(walk);
  }
}

}  // namespace
