// The scripted platform that the viewer's tests drive: it must never let a
// test hang, and it must report what the program did.
#include <gtest/gtest.h>

#include "viewer/interaction/platform.h"
#include "viewer/interaction/platform_script.h"

namespace {

TEST(ScriptedPlatform, RunningOutOfInputNeverWaits) {
  script::reset();
  EXPECT_EQ(read_key(), key_end_of_input);  // text mode: the input has ended
  ASSERT_EQ(set_video_mode(graphics_mode), 1);
  EXPECT_TRUE(key_waiting());
  EXPECT_EQ(read_key(), 27);  // graphics mode: Escape
  EXPECT_EQ(read_key(), 27);
}

TEST(ScriptedPlatform, EventsInTheirOrder) {
  script::reset();
  ASSERT_TRUE(probe_mouse());
  script::push_buttons(1);
  script::push_buttons(1);
  script::push_motion(5, -3);
  script::push_extended(0x48);
  EXPECT_FALSE(key_waiting());
  EXPECT_EQ(read_mouse_buttons(), 1);
  EXPECT_EQ(read_mouse_buttons(), 1);
  EXPECT_EQ(read_mouse_buttons(), 0);  // released: no button event first
  int16_t dx = 9, dy = 9;
  read_mouse_motion(dx, dy);
  EXPECT_EQ(dx, 5);
  EXPECT_EQ(dy, -3);
  EXPECT_TRUE(key_waiting());
  EXPECT_EQ(read_key(), 0);
  EXPECT_EQ(read_key(), 0x48);
  release_mouse();
  dx = dy = 7;
  read_mouse_motion(dx, dy);
  EXPECT_EQ(dx, 7);  // without a mouse the outputs keep their values
}

// A held button lasts through other events until the next button event, and
// lets go by itself when nothing but the buttons is read, so that a loop
// waiting for a release cannot hang a test.
TEST(ScriptedPlatform, HeldButtonsAndTheWheel) {
  script::reset();
  ASSERT_TRUE(probe_mouse());
  script::hold_buttons(2);
  script::push_wheel(-1, 3);
  script::push_key('x');
  script::push_buttons(1);
  script::push_buttons(0);
  script::hold_buttons(1);
  EXPECT_EQ(read_mouse_buttons(), 2);
  int across = 9, down = 9;
  read_mouse_wheel(across, down);
  EXPECT_EQ(across, -1);
  EXPECT_EQ(down, 3);
  EXPECT_EQ(read_mouse_buttons(), 2);  // still held, the key first in the queue
  read_mouse_wheel(across, down);
  EXPECT_EQ(across, 0);  // no wheel event first: no notches
  EXPECT_EQ(down, 0);
  EXPECT_EQ(read_key(), 'x');
  EXPECT_EQ(read_mouse_buttons(), 1);  // a button event ends the hold
  EXPECT_EQ(read_mouse_buttons(), 0);
  EXPECT_EQ(read_mouse_buttons(), 1);
  int reads = 1;
  while (read_mouse_buttons() != 0 && reads < 200000) ++reads;
  EXPECT_EQ(reads, 100001);  // the hold's reads, then let go
  release_mouse();
  script::push_wheel(0, 1);
  read_mouse_wheel(across, down);
  EXPECT_EQ(down, 0);  // without a mouse the wheel reads nothing
  EXPECT_EQ(script::events_left(), 1u);
}

TEST(ScriptedPlatform, RecordsModesPaletteAndTitle) {
  script::reset();
  script::set_display_available(false);
  EXPECT_EQ(set_video_mode(graphics_mode), 0);
  EXPECT_EQ(script::current_mode(), text_mode);
  script::set_display_available(true);
  EXPECT_EQ(set_video_mode(graphics_mode), 1);
  remap_palette(0, 0x2A0000u);
  EXPECT_EQ(palette_colour(0), 0x2A0000u);
  set_window_title("faxshow - /tmp/fax.tif - page 1 of 2");
  set_window_title("faxshow - /tmp/fax.tif - page 2 of 2");
  EXPECT_EQ(script::window_title(), "faxshow - /tmp/fax.tif - page 2 of 2");
  EXPECT_EQ(script::title_log(), (std::vector<std::string>{"faxshow - /tmp/fax.tif - page 1 of 2",
                                                            "faxshow - /tmp/fax.tif - page 2 of 2"}));
  show_error_box("Program terminated: Out of space.");
  EXPECT_EQ(script::error_boxes(), std::vector<std::string>{"Program terminated: Out of space."});
  restore_platform();
  EXPECT_EQ(script::current_mode(), text_mode);
  EXPECT_EQ(script::mode_log(), (std::vector<int>{graphics_mode, graphics_mode}));
  EXPECT_EQ(script::restores(), 1);
}

}  // namespace
