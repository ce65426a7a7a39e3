// The start of a viewer run for the view_file tests.
#include "viewer_run.h"

#include <gtest/gtest.h>

#include "viewer/control/fatal_check.h"
#include "viewer/control/program_flow.h"
#include "viewer/control/view_file.h"
#include "viewer/control/viewer_options.h"
#include "viewer/display/show_page.h"
#include "viewer/interaction/commands.h"
#include "viewer/interaction/platform.h"
#include "viewer/interaction/platform_script.h"

void set_viewer_options(const std::vector<const char*>& options) {
  std::vector<const char*> argv = {"faxshow", "file"};
  for (const char* o : options) argv.push_back(o);
  parse_options(static_cast<int>(argv.size()), argv.data());
}

void start_viewer_run(const std::vector<const char*>& options) {
  script::reset();
  set_viewer_options(options);
  ASSERT_TRUE(probe_mouse());
  ASSERT_TRUE(begin_run());
  set_fatal_release(end_run);
  ASSERT_EQ(set_video_mode(graphics_mode), 1);
  begin_file_loop();
  foreground = 0;
  background = 15;
  half_scale_reduction = 1;
}
