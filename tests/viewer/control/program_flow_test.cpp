// The whole program flow in-process against the scripted platform: banner,
// usage, mouse warning, mode switches, the file loop and the fatal paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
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

// The project's version, as CMakeLists.txt declares it.
std::string project_version() {
  std::ifstream in(std::string(FAXSHOW_SOURCE_DIR) + "/CMakeLists.txt");
  const std::regex declared(R"(^project\(faxshow VERSION ([0-9.]+))");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, declared)) return m[1].str();
  ADD_FAILURE() << "no project version in CMakeLists.txt";
  return "";
}

// Checks that `output` begins with the banner in its layout: an empty line,
// the title line, two lines of the port's own, an empty line, the version
// line (the project's version, 15 spaces in), an empty line and, unless the
// run waits for nothing, the prompt with no line end. Returns what follows
// it; all of `output`, with a failure, when it does not begin so.
std::string after_banner(const std::string& output, bool prompt = true) {
  const std::string fixed[] = {"", "FAXSHOW - View a TIFF bi-level file using standard VGA", "", "", "",
                               "               Version " + project_version(), ""};
  size_t at = 0;
  for (size_t line = 0; line < std::size(fixed); ++line) {
    const size_t end = output.find('\n', at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the banner ends at line " << line << ": " << output;
      return output;
    }
    const std::string text = output.substr(at, end - at);
    const bool own = line == 2 || line == 3;  // the port's own lines: any text that fits the terminal
    if (own ? text.empty() || text.size() > 80 : text != fixed[line]) {
      ADD_FAILURE() << "banner line " << line << " is \"" << text << "\"";
      return output;
    }
    at = end + 1;
  }
  const std::string wait = "Press 'C' to continue.. ";
  if (prompt) {
    if (output.compare(at, wait.size(), wait) != 0) {
      ADD_FAILURE() << "no prompt behind the banner: " << output.substr(at);
      return output;
    }
    at += wait.size();
  }
  return output.substr(at);
}

const std::string warning =
    "Warning:  Cannot detect mouse - Image panning may not work.\n"
    "Press any key to continue\n";

// A summary of what the run did, printed at its exit (normal or fatal).
void print_summary() {
  // A space follows each mode number, so modes 17 and 3 print as "[modes 17 3 probes" and a run
  // that set no mode prints "[modes probes".
  std::string modes;
  for (int m : script::mode_log()) modes += std::to_string(m) + " ";
  std::printf("[modes %sprobes %d releases %d restores %d end_runs %d keys_left %zu]",
              modes.c_str(), script::mouse_probes(), script::mouse_releases(), script::restores(),
              recorder::end_runs(), script::events_left());
  for (const std::string& box : script::error_boxes()) std::printf("[box %s]", box.c_str());
  std::fflush(stdout);
}

// One run of the program as a test wants it. The tests fill it by position, so the order of the
// fields matters: {{"fax"}, "C"} sets args and keys and leaves the rest at their defaults. args
// leaves out the program name, and 0 in stop_at or fail_at means no such call, since the recorder
// counts calls from 1.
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
    // Both resets come before the settings, because recorder::reset replaces the whole recorded
    // state and would wipe a stop_at, fail_at or fail_begin_run made earlier.
    script::reset();
    recorder::reset();
    script::push_keys(flow.keys);
    script::set_mouse_present(flow.mouse);
    script::set_display_available(flow.display);
    if (flow.stop_at != 0) recorder::stop_at(flow.stop_at);
    if (flow.fail_at != 0) recorder::fail_at(flow.fail_at);
    if (flow.fail_begin) recorder::fail_begin_run();
    // Registered before faxshow_main is called, so the summary is printed even when a fatal error
    // exits and the call never returns. Exit handlers run in reverse order, so any registered
    // later run first and their effects are counted.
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
  // The names mix upper and lower case and are created out of order, so matching and sorting
  // without regard to case both show in the results. sub/fax9.tif fits fax* by name but lies one
  // folder down and must not be listed. The recorder's view_file never opens a file, so the
  // content does not matter.
  void SetUp() override {
    fs::create_directories(root / "sub");
    for (const char* name : {"FAX2.TIF", "fax1.tif", "Fax3.tif", "other.tif", "sub/fax9.tif"})
      std::ofstream(root / name) << "x";
  }
  std::string dir() const { return root.string() + "/"; }
  // Must stay ahead of root: members are initialised in the order of declaration, and root takes
  // its value from folder.
  const TempFolder folder{"faxshow-flow"};
  const fs::path root = folder.path();
};

TEST(ProgramFlow, NoFileArgumentShowsBannerThenUsage) {
  const ChildRun run = run_flow({{}, "xcC", true, true});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(after_banner(run.output).substr(0, 1), "\n");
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
  EXPECT_EQ(after_banner(run.output).substr(0, 7), "\nusage:");
  EXPECT_NE(run.output.find("keys_left 4]"), std::string::npos);  // "rest" was never read
}

TEST(ProgramFlow, EndOfInputAtTheBannerEndsTheRun) {
  const ChildRun run = run_flow({{"fax"}, "ccx"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(after_banner(run.output), "\n[modes probes 0 releases 0 restores 1 end_runs 0 keys_left 0]");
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
    EXPECT_EQ(after_banner(run.output), "\n" + c.after_banner);
  }
}

TEST_F(FileLoop, EveryMatchAsAFullPathInOrderInGraphicsMode) {
  const ChildRun run = run_flow({{dir() + "fax*"}, "C"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(after_banner(run.output), "\n[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]\n" +
                            dir() + "fax1.tif (mode 17)\n" + dir() + "FAX2.TIF (mode 17)\n" + dir() +
                            "Fax3.tif (mode 17)");
}

TEST_F(FileLoop, RelativePatternGivesFullPaths) {
  const fs::path before = fs::current_path();
  // The child starts in the current folder, so it is changed before the run and put back straight
  // after, or later tests would start in this one's folder. The result must have its dots resolved
  // and the name as spelled on disk, other.tif for OTHER.TIF.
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
  EXPECT_EQ(after_banner(run.output), "\n[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]\n" +
                            dir() + "fax1.tif (mode 17)\n" + dir() + "FAX2.TIF (mode 17)");
}

TEST_F(FileLoop, NoMatchSwitchesToGraphicsAndBack) {
  const ChildRun run = run_flow({{dir() + "none*"}, "C"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(after_banner(run.output), "\n[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]");
}

TEST_F(FileLoop, FatalErrorInTheFileViewerReleasesTheRun) {
  Flow flow{{dir() + "fax*"}, "C"};
  flow.fail_at = 2;
  const ChildRun run = run_flow(flow);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(after_banner(run.output), "\nProgram terminated: Could not open " + dir() + "FAX2.TIF.\n" +
                            "[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]\n" + dir() +
                            "fax1.tif (mode 17)\n" + dir() + "FAX2.TIF (mode 17)");
}

// Started from a file manager (/W, standard input at its end): no wait at
// the banner or the mouse warning, the files shown, and a fatal message in a
// message box as well as on standard output.
TEST_F(FileLoop, WindowOnlyRunsWithoutInput) {
  const ChildRun run = run_flow({{dir() + "fax*", "/W"}, ""});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(after_banner(run.output, false), "[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]\n" +
                            dir() + "fax1.tif (mode 17)\n" + dir() + "FAX2.TIF (mode 17)\n" + dir() +
                            "Fax3.tif (mode 17)");

  Flow no_mouse{{dir() + "fax1*", "/w"}, ""};
  no_mouse.mouse = false;
  const ChildRun quiet = run_flow(no_mouse);
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(after_banner(quiet.output, false), "Warning:  Cannot detect mouse - Image panning may not work.\n"
                                         "[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0]\n" +
                              dir() + "fax1.tif (mode 17)");

  Flow failing{{dir() + "fax*", "/W"}, ""};
  failing.fail_at = 2;
  const ChildRun failed = run_flow(failing);
  EXPECT_EQ(failed.exit_code, 1);
  const std::string message = "Program terminated: Could not open " + dir() + "FAX2.TIF.";
  EXPECT_EQ(after_banner(failed.output, false), message + "\n" +
                               "[modes 17 3 probes 1 releases 1 restores 1 end_runs 1 keys_left 0][box " + message +
                               "]\n" + dir() + "fax1.tif (mode 17)\n" + dir() + "FAX2.TIF (mode 17)");
}

}  // namespace
