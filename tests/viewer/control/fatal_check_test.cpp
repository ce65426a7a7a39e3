// The fatal exit: its message is one line, on standard output and, under /W,
// in the message box, whatever line ends the formatted message carries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "child_run.h"
#include "viewer/control/fatal_check.h"
#include "viewer/control/viewer_options.h"
#include "viewer/interaction/platform_script.h"

namespace {

// Each message runs twice, without and with /W, in a child of its own, because fatal_exit ends the
// process that calls it.
TEST(FatalExit, TheMessageIsOneLineWhateverLineEndsItCarries) {
  struct Case {
    const char* message;
    const char* line;
  };
  // Line ends at the end are dropped, one inside becomes a space, and a full stop is added even
  // after another one, so "\n" leaves only the full stop. Double spaces stay.
  const Case cases[] = {
      {"Out of space", "Program terminated: Out of space."},
      {"Unrecognized option /x\n", "Program terminated: Unrecognized option /x."},
      {"ends in two\r\n\n", "Program terminated: ends in two."},
      {"one\nand two", "Program terminated: one and two."},
      {"A sentence.  Try again.\n", "Program terminated: A sentence.  Try again."},
      {"a name that ends in a full stop: fax.", "Program terminated: a name that ends in a full stop: fax.."},
      {"\n", "Program terminated: ."},
  };
  for (const bool window_only : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.message) + (window_only ? " under /W" : ""));
      // The return type is spelled out because the body has no return statement and would
      // otherwise yield void, which run_in_child cannot take.
      const ChildRun run = run_in_child([&c, window_only]() -> int {
        script::reset();
        viewer_options.window_only = window_only ? 1 : 0;
        // Registered before the fatal call, since nothing after that call runs.
        std::atexit([] {
          for (const std::string& box : script::error_boxes()) std::printf("[box %s]", box.c_str());
        });
        fatal_exit("%s", c.message);
      });
      EXPECT_EQ(run.exit_code, 1);
      const std::string line = c.line;
      EXPECT_EQ(run.output, line + "\n" + (window_only ? "[box " + line + "]" : ""));
    }
  }
}

}  // namespace
