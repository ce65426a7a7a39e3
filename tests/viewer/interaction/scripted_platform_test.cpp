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

TEST(ScriptedPlatform, RecordsModesPaletteAndTitle) {
  script::reset();
  script::set_display_available(false);
  EXPECT_EQ(set_video_mode(graphics_mode), 0);
  EXPECT_EQ(script::current_mode(), text_mode);
  script::set_display_available(true);
  EXPECT_EQ(set_video_mode(graphics_mode), 1);
  remap_palette(0, 0x2A0000u);
  EXPECT_EQ(palette_colour(0), 0x2A0000u);
  set_window_title("/tmp/fax.tif");
  EXPECT_EQ(script::window_title(), "/tmp/fax.tif");
  restore_platform();
  EXPECT_EQ(script::current_mode(), text_mode);
  EXPECT_EQ(script::mode_log(), (std::vector<int>{graphics_mode, graphics_mode}));
  EXPECT_EQ(script::restores(), 1);
}

}  // namespace
