// The command loop against the scripted platform: every key and mouse command
// from a given position and scale, the scroll limits, the colours, and the
// screen after a redraw pixel for pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "viewer/display/show_page.h"
#include "viewer/interaction/commands.h"
#include "viewer/interaction/platform.h"
#include "viewer/interaction/platform_script.h"
#include "pages/tiff/page_bitmap.h"

namespace {

// One input event for the script.
struct Input {
  enum Kind { key, extended, buttons, held, motion, wheel } kind;
  int a = 0;
  int b = 0;
};
Input key(int c) { return {Input::key, c}; }
Input ext(int scan) { return {Input::extended, scan}; }
Input press(int bits) { return {Input::buttons, bits}; }
Input hold(int bits) { return {Input::held, bits}; }
Input move(int dx, int dy) { return {Input::motion, dx, dy}; }
Input wheel(int across, int down) { return {Input::wheel, across, down}; }

void push(const std::vector<Input>& inputs) {
  for (const Input& i : inputs) {
    switch (i.kind) {
      case Input::key: script::push_key(i.a); break;
      case Input::extended: script::push_extended(i.a); break;
      case Input::buttons: script::push_buttons(i.a); break;
      case Input::held: script::hold_buttons(i.a); break;
      case Input::motion: script::push_motion(i.a, i.b); break;
      case Input::wheel: script::push_wheel(i.a, i.b); break;
    }
  }
}

// A page of pseudo-random bits, so that every byte of the screen tells where
// it came from.
void make_page(uint32_t width, uint32_t rows) {
  page_bitmap.width = width;
  page_bitmap.rows = rows;
  page_bitmap.bytes_per_row = (width + 7) / 8;
  const uint32_t bytes = page_bitmap.bytes_per_row * rows;
  ASSERT_EQ(allocate_page_buffer(page_bitmap, bytes), 0);
  uint32_t x = 12345;
  for (uint32_t i = 0; i < bytes; ++i) {
    x = x * 1103515245u + 12345u;
    page_bitmap.data[i] = static_cast<uint8_t>(x >> 16);
  }
}

bool page_pixel(uint32_t x, uint32_t y) {
  return (page_bitmap.data[size_t(y) * page_bitmap.bytes_per_row + x / 8] >> (7 - x % 8)) & 1;
}
bool screen_pixel(int x, int y) { return (frame_buffer()[y * 80 + x / 8] >> (7 - x % 8)) & 1; }

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    script::reset();
    ASSERT_EQ(set_video_mode(graphics_mode), 1);
    ASSERT_TRUE(probe_mouse());
    viewport = Viewport{};
    scroll_steps = ScrollSteps{};
    foreground = 0;
    background = 15;
    half_scale_reduction = 1;
    right_button_spent = false;
    page_turn = 0;
  }
  void TearDown() override {
    release_page_buffer(page_bitmap);
    page_turn = 0;
  }

  // Shows the page from (x, y) and runs the inputs; the queue's end reads as
  // Escape.
  CommandResult run(int32_t x, int32_t y, const std::vector<Input>& inputs) {
    viewport.view_x = x;
    viewport.view_y = y;
    push(inputs);
    return run_commands(page_bitmap);
  }
};

struct KeyCase {
  const char* name;
  std::vector<Input> inputs;
  int32_t x, y;      // starting position
  int16_t scale;     // starting scale
  int32_t want_x, want_y;
  int16_t want_scale;
  int want_reduction;
  CommandResult want_result;
  size_t left = 0;   // inputs the loop must not have read
};

// The 1728 x 2200 page of a fine A4 fax: limits 1088, 1720 at full scale and
// 448, 1240 at half scale, with the default steps (-32, -32, -640, -464).
TEST_F(Commands, EveryCommandFromItsStartingPoint) {
  const KeyCase cases[] = {
      {"Up", {ext(0x48)}, 100, 100, 1, 100, 132, 1, 1, stop_all},
      {"Down", {ext(0x50)}, 100, 100, 1, 100, 68, 1, 1, stop_all},
      {"Left", {ext(0x4B)}, 100, 100, 1, 132, 100, 1, 1, stop_all},
      {"Right", {ext(0x4D)}, 100, 100, 1, 68, 100, 1, 1, stop_all},
      {"PgUp", {ext(0x49)}, 100, 100, 1, 100, 564, 1, 1, stop_all},
      {"PgDn", {ext(0x51)}, 100, 1000, 1, 100, 536, 1, 1, stop_all},
      {"PgDn near the top stops at 0", {ext(0x51)}, 100, 100, 1, 100, 0, 1, 1, stop_all},
      {"Up near the bottom stops at the limit", {ext(0x48)}, 0, 1700, 1, 0, 1720, 1, 1, stop_all},
      {"Ctrl+Left", {ext(0x73)}, 100, 100, 1, 740, 100, 1, 1, stop_all},
      {"Ctrl+Right", {ext(0x74)}, 1000, 100, 1, 360, 100, 1, 1, stop_all},
      {"Ctrl+Left at the right stops at the limit", {ext(0x73)}, 1000, 0, 1, 1088, 0, 1, 1, stop_all},
      {"Home", {ext(0x47)}, 500, 500, 1, 0, 500, 1, 1, stop_all},
      {"End", {ext(0x4F)}, 500, 500, 1, 1088, 500, 1, 1, stop_all},
      {"Ctrl+Home", {ext(0x77)}, 500, 500, 1, 500, 0, 1, 1, stop_all},
      {"Ctrl+PgUp", {ext(0x84)}, 500, 500, 1, 500, 0, 1, 1, stop_all},
      {"Ctrl+End", {ext(0x75)}, 500, 500, 1, 500, 1720, 1, 1, stop_all},
      {"Ctrl+PgDn", {ext(0x76)}, 500, 500, 1, 500, 1720, 1, 1, stop_all},
      {"End at half scale", {ext(0x4F)}, 0, 0, 2, 448, 0, 2, 1, stop_all},
      {"Ctrl+End at half scale", {ext(0x75)}, 0, 0, 2, 0, 1240, 2, 1, stop_all},
      {"F1 changes nothing", {ext(0x3B)}, 100, 100, 1, 100, 100, 1, 1, stop_all},
      {"Alt+Q", {ext(0x10), key('H')}, 100, 100, 1, 100, 100, 1, 1, stop_all, 1},
      {"Alt+E", {ext(0x12), key('H')}, 100, 100, 1, 100, 100, 1, 1, stop_all, 1},
      {"Alt+X", {ext(0x2D), key('H')}, 100, 100, 1, 100, 100, 1, 1, stop_all, 1},
      {"Escape", {key(27), key('H')}, 100, 100, 1, 100, 100, 1, 1, stop_all, 1},
      {"Enter", {key(13), key('H')}, 100, 100, 1, 100, 100, 1, 1, leave_file, 1},
      {"E", {key('E')}, 0, 0, 1, 0, 0, 1, 1, leave_file},
      {"e", {key('e')}, 0, 0, 1, 0, 0, 1, 1, leave_file},
      {"Q", {key('Q')}, 0, 0, 1, 0, 0, 1, 1, leave_file},
      {"q", {key('q')}, 0, 0, 1, 0, 0, 1, 1, leave_file},
      {"X", {key('X')}, 0, 0, 1, 0, 0, 1, 1, leave_file},
      {"x", {key('x')}, 0, 0, 1, 0, 0, 1, 1, leave_file},
      {"+", {key('+'), key('H')}, 0, 0, 1, 0, 0, 1, 1, next_page, 1},
      {"-", {key('-'), key('H')}, 0, 0, 1, 0, 0, 1, 1, previous_page, 1},
      {"H to half scale", {key('H')}, 100, 100, 1, 100, 100, 2, 1, stop_all},
      {"h to half scale pulls in the position", {key('h')}, 1000, 1500, 1, 448, 1240, 2, 1, stop_all},
      {"H back to full scale", {key('H')}, 448, 1240, 2, 448, 1240, 1, 1, stop_all},
      {"A", {key('A')}, 0, 0, 1, 0, 0, 1, 2, stop_all},
      {"a three times wraps to 0", {key('a'), key('a'), key('a')}, 0, 0, 2, 0, 0, 2, 0, stop_all},
      {"A four times", {key('A'), key('A'), key('A'), key('A')}, 0, 0, 1, 0, 0, 1, 1, stop_all},
      {"a letter without meaning", {key('Z'), key('7')}, 100, 100, 1, 100, 100, 1, 1, stop_all},
      {"mouse moves the page", {move(10, 20)}, 100, 100, 1, 90, 80, 1, 1, stop_all},
      {"mouse left and up", {move(-10, -20)}, 100, 100, 1, 110, 120, 1, 1, stop_all},
      {"mouse past the corner", {move(500, 500)}, 100, 100, 1, 0, 0, 1, 1, stop_all},
      {"right button", {press(2), key('H')}, 0, 0, 1, 0, 0, 1, 1, leave_file, 1},
      {"both buttons: right wins", {press(3), key('H')}, 0, 0, 1, 0, 0, 1, 1, leave_file, 1},
      {"left button toggles on release", {press(1), press(1), press(1), press(0)}, 0, 0, 1, 0, 0, 2, 1, stop_all},
      {"left press, release, press", {press(1), key('Z'), press(1)}, 0, 0, 1, 0, 0, 1, 1, stop_all},
      {"Escape (or a window close) while the left button is held", {hold(1), key(27), key('H')},
       0, 0, 1, 0, 0, 1, 1, stop_all, 1},
      {"a key while the left button is held, then its release", {hold(1), key('A'), press(0)},
       0, 0, 1, 0, 0, 2, 2, stop_all},
  };
  make_page(1728, 2200);
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    script::reset();
    ASSERT_EQ(set_video_mode(graphics_mode), 1);
    ASSERT_TRUE(probe_mouse());
    half_scale_reduction = 1;
    right_button_spent = false;
    viewport.scale = c.scale;
    EXPECT_EQ(run(c.x, c.y, c.inputs), c.want_result);
    EXPECT_EQ(viewport.view_x, c.want_x);
    EXPECT_EQ(viewport.view_y, c.want_y);
    EXPECT_EQ(viewport.scale, c.want_scale);
    EXPECT_EQ(half_scale_reduction, c.want_reduction);
    EXPECT_EQ(script::events_left(), c.left);
    EXPECT_TRUE(script::palette_log().empty());
  }
}

// A press of the right button leaves one file, however long it is held: the
// next file's loop ignores it until it has been let go.
TEST_F(Commands, RightButtonHeldAcrossAFileChangeLeavesOnce) {
  make_page(1728, 2200);
  right_button_spent = false;
  EXPECT_EQ(run(0, 0, {hold(2)}), leave_file);
  // The next file: the button is still down while the page scrolls.
  EXPECT_EQ(run(100, 100, {move(10, 0), move(10, 0)}), stop_all);
  EXPECT_EQ(viewport.view_x, 80);
  // Let go and pressed again: that press leaves.
  EXPECT_EQ(run(0, 0, {press(0), move(1, 0), hold(2)}), leave_file);
  EXPECT_EQ(run(0, 0, {press(0), press(2), key('H')}), leave_file);
  EXPECT_EQ(script::events_left(), 1u);
}

TEST_F(Commands, ScrollLimitsOfAFinePageAtBothScales) {
  struct Case {
    int16_t scale;
    int32_t screen_rows;
    int32_t x_limit, y_limit;
  };
  const Case cases[] = {{1, 480, 1088, 1720}, {2, 480, 448, 1240}, {1, 464, 1088, 1736}, {2, 464, 448, 1272}};
  make_page(1728, 2200);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", rows " << c.screen_rows);
    viewport.scale = c.scale;
    viewport.screen_rows = c.screen_rows;
    compute_scroll_limits(page_bitmap);
    EXPECT_EQ(viewport.x_limit, c.x_limit);
    EXPECT_EQ(viewport.y_limit, c.y_limit);
  }
}

TEST_F(Commands, APageSmallerThanTheScreenNeverMoves) {
  make_page(300, 200);
  for (int16_t scale : {int16_t{1}, int16_t{2}}) {
    SCOPED_TRACE(scale);
    viewport.scale = scale;
    for (const Input& i : {ext(0x4F), ext(0x75), ext(0x50), ext(0x4B), ext(0x51), ext(0x74), move(-50, -70)}) {
      EXPECT_EQ(run(0, 0, {i}), stop_all);
      EXPECT_EQ(viewport.x_limit, 0);
      EXPECT_EQ(viewport.y_limit, 0);
      EXPECT_EQ(viewport.view_x, 0);
      EXPECT_EQ(viewport.view_y, 0);
    }
  }
}

TEST_F(Commands, PositiveStepsScrollTheOtherWay) {
  make_page(1728, 2200);
  scroll_steps = {32, 32, 640, 464};
  EXPECT_EQ(run(100, 100, {ext(0x4D), ext(0x50)}), stop_all);
  EXPECT_EQ(viewport.view_x, 132);
  EXPECT_EQ(viewport.view_y, 132);
  EXPECT_EQ(run(100, 600, {ext(0x73), ext(0x49)}), stop_all);
  EXPECT_EQ(viewport.view_x, 0);
  EXPECT_EQ(viewport.view_y, 136);
}

// Pages beyond the 16-bit range scroll over their whole area, and a step at
// the far edge stays at the edge rather than wrapping round to the start.
TEST_F(Commands, WidePagesScrollOverTheirWholeArea) {
  scroll_steps = {32, 32, 640, 464};
  make_page(70000, 40000 / 64);
  compute_scroll_limits(page_bitmap);
  EXPECT_EQ(viewport.x_limit, 69360);
  EXPECT_EQ(run(0, 0, {ext(0x4F), ext(0x4D)}), stop_all);
  EXPECT_EQ(viewport.view_x, 69360);
  EXPECT_EQ(run(60000, 0, {ext(0x4B), ext(0x4B)}), stop_all);
  EXPECT_EQ(viewport.view_x, 59936);
  release_page_buffer(page_bitmap);

  make_page(33407, 500);  // x_limit 32767, the largest 16-bit position
  EXPECT_EQ(run(32760, 0, {ext(0x4D)}), stop_all);
  EXPECT_EQ(viewport.x_limit, 32767);
  EXPECT_EQ(viewport.view_x, 32767);
  EXPECT_EQ(run(0, 0, {move(-30000, 0), move(-30000, 0)}), stop_all);
  EXPECT_EQ(viewport.view_x, 32767);

  // The screen shows the page's last bytes at the far right.
  make_page(70000, 8);
  EXPECT_EQ(run(0, 0, {ext(0x4F)}), stop_all);
  EXPECT_EQ(viewport.view_x, 69360);
  for (int x = 0; x < 640; ++x) ASSERT_EQ(screen_pixel(x, 3), page_pixel(69360 + uint32_t(x), 3)) << x;
}

TEST_F(Commands, WithoutAMouseTheKeyboardAloneWorks) {
  make_page(1728, 2200);
  release_mouse();  // every mouse read now does nothing
  EXPECT_EQ(run(100, 100, {ext(0x50), key('H')}), stop_all);
  EXPECT_EQ(viewport.view_x, 100);
  EXPECT_EQ(viewport.view_y, 68);
  EXPECT_EQ(viewport.scale, 2);
}

TEST_F(Commands, ColoursStepThroughTheTable) {
  make_page(64, 64);
  const uint32_t black = 0, blue = 42u << 16, yellow = (21u << 16) | (63u << 8) | 63u,
                 white = 0x3F3F3F;
  EXPECT_EQ(color_table[1], blue);
  EXPECT_EQ(color_table[14], yellow);
  EXPECT_EQ(color_table[6], (21u << 8) | 42u);  // brown

  EXPECT_EQ(run(0, 0, {key('F')}), stop_all);
  EXPECT_EQ(foreground, 1);
  EXPECT_EQ(palette_colour(0), blue);
  EXPECT_EQ(palette_colour(1), white);

  EXPECT_EQ(run(0, 0, std::vector<Input>(15, key('f'))), stop_all);
  EXPECT_EQ(foreground, 0);
  EXPECT_EQ(palette_colour(0), black);
  EXPECT_EQ(script::palette_log().size(), 16u);

  EXPECT_EQ(run(0, 0, {key('B')}), stop_all);
  EXPECT_EQ(background, 14);
  EXPECT_EQ(palette_colour(1), yellow);
  EXPECT_EQ(run(0, 0, {key('n')}), stop_all);
  EXPECT_EQ(foreground, 14);
  EXPECT_EQ(background, 0);
  const std::vector<std::pair<int, uint32_t>> swap = {{0, yellow}, {1, black}};
  EXPECT_EQ(std::vector(script::palette_log().end() - 2, script::palette_log().end()), swap);

  EXPECT_EQ(run(0, 0, {key('r')}), stop_all);
  EXPECT_EQ(foreground, 0);
  EXPECT_EQ(background, 15);
  const std::vector<std::pair<int, uint32_t>> reset = {{0, black}, {1, white}};
  EXPECT_EQ(std::vector(script::palette_log().end() - 2, script::palette_log().end()), reset);

  background = 0;
  EXPECT_EQ(run(0, 0, {key('B')}), stop_all);
  EXPECT_EQ(background, 15);
}

TEST_F(Commands, FullScaleScreenIsThePageFromThePosition) {
  make_page(1728, 2200);
  viewport.screen_rows = 464;  // under a title line
  std::memset(frame_buffer(), 0xA5, frame_size);
  EXPECT_EQ(run(0, 0, {ext(0x4F), ext(0x75), ext(0x4D), ext(0x4D), ext(0x50)}), stop_all);
  ASSERT_EQ(viewport.view_x, 1024);
  ASSERT_EQ(viewport.view_y, 1704);
  for (int y = 0; y < 464; ++y)
    for (int x = 0; x < 640; ++x)
      ASSERT_EQ(screen_pixel(x, y), page_pixel(1024 + uint32_t(x), 1704 + uint32_t(y))) << x << "," << y;
  for (int i = 464 * 80; i < frame_size; ++i) ASSERT_EQ(frame_buffer()[i], 0xA5) << i;
}

TEST_F(Commands, HalfScaleScreenReducesEachBlockOfFour) {
  make_page(1728, 2200);
  for (int reduction = 0; reduction < 4; ++reduction) {
    SCOPED_TRACE(reduction);
    std::memset(frame_buffer(), 0xA5, frame_size);
    // Switching to half scale clears the rows in use first; A redraws there.
    std::vector<Input> inputs = {key('H'), ext(0x50)};
    for (int i = 0; i < (reduction + 3) % 4; ++i) inputs.push_back(key('A'));
    viewport.scale = 1;
    half_scale_reduction = 1;
    EXPECT_EQ(run(320, 64, inputs), stop_all);
    ASSERT_EQ(half_scale_reduction, reduction);
    ASSERT_EQ(viewport.view_y, 32);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const uint32_t px = 320 + 2 * uint32_t(x), py = 32 + 2 * uint32_t(y);
        const bool tl = page_pixel(px, py), tr = page_pixel(px + 1, py), bl = page_pixel(px, py + 1),
                   br = page_pixel(px + 1, py + 1);
        const bool want = reduction == 0   ? (tl && tr && bl && br)
                          : reduction == 1 ? ((tl || bl) && (tr || br))
                          : reduction == 2 ? (tl || tr || bl || br)
                                           : tl;
        ASSERT_EQ(screen_pixel(x, y), want) << x << "," << y;
      }
  }
}

TEST_F(Commands, HalfScaleClearsOnlyTheRowsInUse) {
  make_page(200, 100);  // covers a corner only
  viewport.screen_rows = 464;
  std::memset(frame_buffer(), 0xFF, frame_size);
  EXPECT_EQ(run(0, 0, {key('H')}), stop_all);
  EXPECT_EQ(frame_buffer()[100 * 80 + 40], 0);  // cleared, outside the page
  EXPECT_EQ(frame_buffer()[470 * 80], 0xFF);   // the title row is kept
  // Back at full scale the page is drawn over the screen without clearing.
  std::memset(frame_buffer() + 200 * 80, 0x5A, 80);
  EXPECT_EQ(run(0, 0, {key('H')}), stop_all);
  EXPECT_EQ(frame_buffer()[200 * 80], 0x5A);
  EXPECT_EQ(screen_pixel(13, 50), page_pixel(13, 50));
}

}  // namespace

namespace {

// Pixel (x, y) of the page turned by `turn` quarter turns counter-clockwise,
// taken straight from the page: the reference for the turned screen.
bool turned_pixel(int turn, int64_t x, int64_t y) {
  const int64_t w = page_bitmap.width, h = page_bitmap.rows;
  const bool sideways = turn % 2 == 1;
  const int64_t turned_width = sideways ? h : w, turned_rows = sideways ? w : h;
  if (x < 0 || y < 0 || x >= turned_width || y >= turned_rows) return false;  // off the page: cleared
  switch (turn) {
    case 0: return page_pixel(uint32_t(x), uint32_t(y));
    case 1: return page_pixel(uint32_t(w - 1 - y), uint32_t(x));
    case 2: return page_pixel(uint32_t(w - 1 - x), uint32_t(h - 1 - y));
    default: return page_pixel(uint32_t(y), uint32_t(h - 1 - x));
  }
}

// The whole screen against the turned page from the viewport's position, at
// its scale and the half-scale reduction. Only pages whose width is a
// multiple of 8 in every turn, so that no padding shows.
void expect_screen_shows_turned_page(int turn) {
  const int64_t vx = viewport.view_x / 8 * 8, vy = viewport.view_y;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      bool want;
      if (viewport.scale == 1) {
        want = turned_pixel(turn, vx + x, vy + y);
      } else {
        const int64_t px = vx + 2 * x, py = vy + 2 * y;
        const bool tl = turned_pixel(turn, px, py), tr = turned_pixel(turn, px + 1, py),
                   bl = turned_pixel(turn, px, py + 1), br = turned_pixel(turn, px + 1, py + 1);
        const int r = half_scale_reduction;
        want = r == 0 ? (tl && tr && bl && br) : r == 1 ? ((tl || bl) && (tr || br)) : r == 2 ? (tl || tr || bl || br) : tl;
      }
      ASSERT_EQ(screen_pixel(x, y), want) << "turn " << turn << " at " << x << "," << y;
    }
}

}  // namespace

// U and L on a page taller than wide, at both scales: each turn shows the
// turned page from its top left corner, with the limits of its new size;
// the end of the turned page is reached with End and Ctrl+End; the turn
// stays in force for the next showing (the next page or file).
TEST_F(Commands, TurnsShowTheTurnedPageWithItsOwnLimits) {
  make_page(1728, 2200);
  struct Limits {
    int32_t x, y;
  };
  // By turn and scale: upright and upside down as the page, sideways 2200 x 1728.
  const Limits limits[4][2] = {{{1088, 1720}, {448, 1240}},
                               {{1560, 1248}, {920, 768}},
                               {{1088, 1720}, {448, 1240}},
                               {{1560, 1248}, {920, 768}}};
  const struct Step {
    int key;
    int turn;
  } steps[] = {{'L', 1}, {'l', 2}, {'L', 3}, {'L', 0}, {'U', 2}, {'u', 0}, {'U', 2}, {'L', 3}, {'U', 1}, {'L', 2}, {'U', 0}};
  for (int16_t scale : {int16_t{1}, int16_t{2}}) {
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << ", key " << char(step.key) << " to turn " << step.turn);
      viewport.scale = scale;
      half_scale_reduction = (step.turn + scale) % 4;  // every reduction on some turn
      std::memset(frame_buffer(), 0xA5, frame_size);
      ASSERT_EQ(run(300, 200, {key(step.key)}), stop_all);
      ASSERT_EQ(page_turn, step.turn);
      ASSERT_EQ(viewport.view_x, 0);
      ASSERT_EQ(viewport.view_y, 0);
      ASSERT_EQ(viewport.x_limit, limits[step.turn][scale - 1].x);
      ASSERT_EQ(viewport.y_limit, limits[step.turn][scale - 1].y);
      expect_screen_shows_turned_page(step.turn);
      // The next showing keeps the turn; the far corner is the new size's.
      ASSERT_EQ(run(0, 0, {ext(0x4F), ext(0x75)}), stop_all);
      ASSERT_EQ(page_turn, step.turn);
      ASSERT_EQ(viewport.view_x, limits[step.turn][scale - 1].x);
      ASSERT_EQ(viewport.view_y, limits[step.turn][scale - 1].y);
      expect_screen_shows_turned_page(step.turn);
    }
  }
}

// A turn to a shape that covers less of the screen clears what the old one
// left; the title row below the rows in use is kept.
TEST_F(Commands, ATurnClearsTheRowsInUse) {
  make_page(304, 600);  // sideways: 600 x 304
  viewport.screen_rows = 464;
  std::memset(frame_buffer(), 0xA5, frame_size);
  ASSERT_EQ(run(0, 0, {key('L')}), stop_all);
  for (int y = 0; y < 464; ++y)
    for (int x = 0; x < 640; ++x)  // off the turned page: cleared to 0
      ASSERT_EQ(screen_pixel(x, y), turned_pixel(1, x, y)) << x << "," << y;
  for (int i = 464 * 80; i < frame_size; ++i) ASSERT_EQ(frame_buffer()[i], 0xA5) << i;
}

TEST_F(Commands, TheWheelMovesTheViewWhateverTheKeysSense) {
  struct Case {
    const char* what;
    Input notches;
    int32_t x, y;  // from
    int16_t scale;
    int32_t want_x, want_y;
  };
  const Case cases[] = {
      {"a notch toward the user shows what lies below", wheel(0, 1), 100, 100, 1, 100, 164},
      {"a notch away shows what lies above", wheel(0, -1), 100, 100, 1, 100, 36},
      {"three notches at once", wheel(0, 3), 100, 100, 1, 100, 292},
      {"up at the top stays at the top", wheel(0, -1), 100, 30, 1, 100, 0},
      {"down at the bottom stays at the limit", wheel(0, 1), 100, 1700, 1, 100, 1720},
      {"right", wheel(1, 0), 100, 100, 1, 164, 100},
      {"left", wheel(-1, 0), 100, 100, 1, 36, 100},
      {"left at the left edge", wheel(-1, 0), 10, 100, 1, 0, 100},
      {"right at the right edge", wheel(2, 0), 1050, 100, 1, 1088, 100},
      {"page rows at half scale too", wheel(0, 1), 100, 100, 2, 100, 164},
      {"down at the half-scale limit", wheel(0, 1), 100, 1200, 2, 100, 1240},
      {"both ways at once", wheel(-1, 1), 100, 100, 1, 36, 164},
  };
  make_page(1728, 2200);
  for (const bool keys_reversed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (keys_reversed ? ", /K" : ""));
      scroll_steps = keys_reversed ? ScrollSteps{32, 32, 640, 464} : ScrollSteps{};
      viewport.scale = c.scale;
      EXPECT_EQ(run(c.x, c.y, {c.notches}), stop_all);
      EXPECT_EQ(viewport.view_x, c.want_x);
      EXPECT_EQ(viewport.view_y, c.want_y);
    }
  }
}
