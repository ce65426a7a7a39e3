// The whole program flow in-process against the scripted platform: banner,
// usage, mouse warning, mode switches, the file loop and the fatal paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "support/temp_folder.h"
#include "view_file_recorder.h"
#include "viewer/control/program_flow.h"
#include "viewer/interaction/platform.h"
#include "viewer/interaction/platform_script.h"

namespace fs = std::filesystem;

namespace {

const std::string banner =
    "\n"
    "FAXSHOW - View a TIFF bi-level file using standard VGA\n"
    "Linux port: the page is shown in a window of its own.\n"
    "Keys go to that window; the usage text lists them.\n"
    "\n"
    "               Version 2.10\n"
    "\n"
    "Press 'C' to continue.. ";

const std::string warning =
    "Warning:  Cannot detect mouse - Image panning may not work.\n"
    "Press any key to continue\n";

// A summary of what the run did, printed at its exit (normal or fatal).
void print_summary() {
  std::string modes;
  for (int m : script::mode_log()) modes += std::to_string(m) + " ";
  std::printf("[modes %sprobes %d releases %d restores %d end_runs %d keys_left %zu]",
              modes.c_str(), script::mouse_probes(), script::mouse_releases(), script::restores(),
              recorder::end_runs(), script::events_left());
  for (const std::string& box : script::error_boxes()) std::printf("[box %s]", box.c_str());
  std::fflush(stdout);
}

struct Flow {
  std::vector<std::string> args;
  std::string keys;
  bool mouse = true;
  bool display = true;
  size_t stop_at = 0;
  size_t fail_at = 0;
  bool fail_begin = false;
};

// Runs faxshow_main in a child; the viewed files follow the summary.
ChildRun run_flow(const Flow& flow) {
  return run_in_child([&flow] {
    script::reset();
    recorder::reset();
    script::push_keys(flow.keys);
    script::set_mouse_present(flow.mouse);
    script::set_display_available(flow.display);
    if (flow.stop_at != 0) recorder::stop_at(flow.stop_at);
    if (flow.fail_at != 0) recorder::fail_at(flow.fail_at);
    if (flow.fail_begin) recorder::fail_begin_run();
    std::atexit([] {
      print_summary();
      for (const recorder::Viewed& v : recorder::viewed())
        std::printf("\n%s (mode %d)", v.path.c_str(), v.mode);
    });
    std::vector<char*> argv{const_cast<char*>("faxshow")};
    for (const std::string& a : flow.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return faxshow_main(static_cast<int>(argv.size() - 1), argv.data());
  });
}

class FileLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "sub");
    for (const char* name : {"FAX2.TIF", "fax1.tif", "Fax3.tif", "other.tif", "sub/fax9.tif"})
      std::ofstream(root / name) << "x";
  }
  std::string dir() const { return root.string() + "/"; }
  const TempFolder folder{"faxshow-flow"};
  const fs::path root = folder.path();
};

TEST(ProgramFlow, NoFileArgumentShowsBannerThenUsage) {
  const ChildRun run = run_flow({{}, "xcC", true, true});
  EXPECT_EQ(run.exit_code, 1);
  ASSERT_EQ(run.output.substr(0, banner.size() + 1), banner + "\n");
  EXPECT_NE(run.output.find("\nusage:  FAXSHOW  tiff_file[.tif]  { options }\n"), std::string::npos);
  EXPECT_NE(run.output.find("this tag incorrectly specified.\n[modes probes 0 releases 0 restores 1"),
            std::string::npos);
}

TEST(ProgramFlow, BadOptionStopsBeforeTheBanner) {
  const ChildRun run = run_flow({{"fax", "/T", "/x", "/Q"}, "C"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output,
            "Program terminated: Unrecognized option /x.\n"
            "[modes 3 probes 0 releases 1 restores 1 end_runs 0 keys_left 1]");
}

TEST(ProgramFlow, BannerIgnoresEverythingButCapitalC) {
  Flow flow{{}, ""};
  flow.keys = std::string("c\r\x1b", 3) + std::string(1, '\0') + "\x48" + "C" + "rest";
  const ChildRun run = run_flow(flow);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output.substr(0, banner.size() + 7), banner + "\nusage:");
  EXPECT_NE(run.output.find("keys_left 4]"), std::string::npos);  // "rest" was never read
}

TEST(ProgramFlow, EndOfInputAtTheBannerEndsTheRun) {
  const ChildRun run = run_flow({{"fax"}, "ccx"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, banner + "\n[modes probes 0 releases 0 restores 1 end_runs 0 keys_left 0]");
}

// A run that lacks something it needs: a mouse, a display, memory, or input
// at the mouse warning. Each case is what the user sees, and what the run
// switched, probed and released on its way out.
TEST(ProgramFlow, WhatTheRunLacks) {
  struct Case {
    const char* what;
    Flow flow;
    int exit_code;
    std::string after_banner;  // the output behind the banner's line end
  };
  auto without_mouse = [](std::string keys) {
    Flow flow{{"/nonexistent-dir/fax"}, "C" + keys};
    flow.mouse = false;
    return flow;
  };
  Flow no_display{{"fax"}, "C"};
  no_display.display = false;
  Flow no_memory{{"fax"}, "C"};
  no_memory.fail_begin = true;
  const Case cases[] = {
      // An extended key at the warning: both of its codes are taken.
      {"no mouse: the warning waits for one key", without_mouse(std::string(1, '\0') + "\x48"), 0,
       warning + "[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]"},
      {"no mouse and the input ends at the warning", without_mouse(""), 1,
       warning + "[modes probes 1 releases 0 restores 1 end_runs 0 keys_left 0]"},
      {"no display", no_display, 1,
       "Program terminated: Must have VGA compatible card.\n"
       "[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]"},
      // Nothing was created, so fatal_check has nothing of the viewer's to release.
      {"no memory for the directory", no_memory, 1,
       "Program terminated: Out of space.\n"
       "[modes 3 probes 1 releases 1 restores 1 end_runs 0 keys_left 0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildRun run = run_flow(c.flow);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.output, banner + "\n" + c.after_banner);
  }
}

TEST_F(FileLoop, EveryMatchAsAFullPathInOrderInGraphicsMode) {
  const ChildRun run = run_flow({{dir() + "fax*"}, "C"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, banner + "\n[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]\n" +
                            dir() + "fax1.tif (mode 17)\n" + dir() + "FAX2.TIF (mode 17)\n" + dir() +
                            "Fax3.tif (mode 17)");
}

TEST_F(FileLoop, RelativePatternGivesFullPaths) {
  const fs::path before = fs::current_path();
  fs::current_path(root / "sub");
  const ChildRun run = run_flow({{"../sub/./../OTHER.TIF"}, "C"});
  fs::current_path(before);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("end_runs 1 keys_left 0]\n" + dir() + "other.tif (mode 17)"), std::string::npos)
      << run.output;
}

TEST_F(FileLoop, AResultOfOneEndsTheRunAtOnce) {
  Flow flow{{dir() + "*.tif"}, "C"};
  flow.stop_at = 2;
  const ChildRun run = run_flow(flow);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, banner + "\n[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]\n" +
                            dir() + "fax1.tif (mode 17)\n" + dir() + "FAX2.TIF (mode 17)");
}

TEST_F(FileLoop, NoMatchSwitchesToGraphicsAndBack) {
  const ChildRun run = run_flow({{dir() + "none*"}, "C"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, banner + "\n[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]");
}

TEST_F(FileLoop, FatalErrorInTheFileViewerReleasesTheRun) {
  Flow flow{{dir() + "fax*"}, "C"};
  flow.fail_at = 2;
  const ChildRun run = run_flow(flow);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, banner + "\nProgram terminated: Could not open " + dir() + "FAX2.TIF.\n" +
                            "[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]\n" + dir() +
                            "fax1.tif (mode 17)\n" + dir() + "FAX2.TIF (mode 17)");
}

// Started from a file manager (/W, standard input at its end): no wait at
// the banner or the mouse warning, the files shown, and a fatal message in a
// message box as well as on standard output.
TEST_F(FileLoop, WindowOnlyRunsWithoutInput) {
  const std::string banner_lines = banner.substr(0, banner.size() - std::string("Press 'C' to continue.. ").size());
  const ChildRun run = run_flow({{dir() + "fax*", "/W"}, ""});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, banner_lines + "[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]\n" +
                            dir() + "fax1.tif (mode 17)\n" + dir() + "FAX2.TIF (mode 17)\n" + dir() +
                            "Fax3.tif (mode 17)");

  Flow no_mouse{{dir() + "fax1*", "/w"}, ""};
  no_mouse.mouse = false;
  const ChildRun quiet = run_flow(no_mouse);
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.output, banner_lines + "Warning:  Cannot detect mouse - Image panning may not work.\n"
                                         "[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]\n" +
                              dir() + "fax1.tif (mode 17)");

  Flow failing{{dir() + "fax*", "/W"}, ""};
  failing.fail_at = 2;
  const ChildRun failed = run_flow(failing);
  EXPECT_EQ(failed.exit_code, 1);
  const std::string message = "Program terminated: Could not open " + dir() + "FAX2.TIF.";
  EXPECT_EQ(failed.output, banner_lines + message + "\n" +
                               "[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0][box " + message +
                               "]\n" + dir() + "fax1.tif (mode 17)\n" + dir() + "FAX2.TIF (mode 17)");
}

}  // namespace
