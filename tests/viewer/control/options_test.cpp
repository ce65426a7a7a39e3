// Option parsing and the usage text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_run.h"
#include "viewer/control/viewer_options.h"
#include "viewer/interaction/platform_script.h"

namespace {

void parse(std::vector<const char*> options) {
  std::vector<const char*> argv{"faxshow", "fax.tif"};
  argv.insert(argv.end(), options.begin(), options.end());
  parse_options(static_cast<int>(argv.size()), argv.data());
}

struct OptionCase {
  std::vector<const char*> options;
  int32_t reverse_bits, negate, title, enlarge, group_override;
  int16_t small_x, small_y, large_x, large_y;
};

TEST(ParseOptions, TableOfCases) {
  const OptionCase cases[] = {
      {{}, 0, 0, 0, 0, 0, -32, -32, -640, -464},
      {{"/t"}, 0, 0, 1, 0, 0, -32, -32, -640, -464},
      {{"-T"}, 0, 0, 1, 0, 0, -32, -32, -640, -464},
      {{"/Title"}, 0, 0, 1, 0, 0, -32, -32, -640, -464},
      {{"/R", "-n", "/e"}, 1, 1, 0, 1, 0, -32, -32, -640, -464},
      {{"/G3"}, 0, 0, 0, 0, 3, -32, -32, -640, -464},
      {{"/g4x"}, 0, 0, 0, 0, 4, -32, -32, -640, -464},
      {{"/G2"}, 0, 0, 0, 0, 2, -32, -32, -640, -464},
      {{"/G \t3"}, 0, 0, 0, 0, 3, -32, -32, -640, -464},
      {{"/G+4"}, 0, 0, 0, 0, 4, -32, -32, -640, -464},
      {{"/G"}, 0, 0, 0, 0, 0, -32, -32, -640, -464},
      {{"/G1"}, 0, 0, 0, 0, 0, -32, -32, -640, -464},
      {{"/G5"}, 0, 0, 0, 0, 0, -32, -32, -640, -464},
      {{"/G-3"}, 0, 0, 0, 0, 0, -32, -32, -640, -464},
      {{"/G99999999999999999999"}, 0, 0, 0, 0, 0, -32, -32, -640, -464},
      {{"/G3", "/G7"}, 0, 0, 0, 0, 0, -32, -32, -640, -464},
      {{"/G7", "/G3"}, 0, 0, 0, 0, 3, -32, -32, -640, -464},
      {{"/k"}, 0, 0, 0, 0, 0, 32, 32, 640, 464},
      {{"second.tif", "/N"}, 0, 1, 0, 0, 0, -32, -32, -640, -464},
      {{"T", "+R"}, 0, 0, 0, 0, 0, -32, -32, -640, -464},
  };
  for (const OptionCase& c : cases) {
    std::string label;
    for (const char* o : c.options) label += std::string(o) + " ";
    SCOPED_TRACE(label);
    viewer_options.title = 1;  // parse_options must reset earlier values
    viewer_options.small_step_x = 5;
    parse(c.options);
    EXPECT_EQ(viewer_options.reverse_bits, c.reverse_bits);
    EXPECT_EQ(viewer_options.negate, c.negate);
    EXPECT_EQ(viewer_options.title, c.title);
    EXPECT_EQ(viewer_options.enlarge, c.enlarge);
    EXPECT_EQ(viewer_options.group_override, c.group_override);
    EXPECT_EQ(viewer_options.small_step_x, c.small_x);
    EXPECT_EQ(viewer_options.small_step_y, c.small_y);
    EXPECT_EQ(viewer_options.large_step_x, c.large_x);
    EXPECT_EQ(viewer_options.large_step_y, c.large_y);
  }
}

TEST(ParseOptions, WindowOnly) {
  struct Case {
    std::vector<const char*> options;
    int32_t window_only;
  };
  const Case cases[] = {{{}, 0}, {{"/W"}, 1}, {{"-w"}, 1}, {{"/T", "/window"}, 1}, {{"W"}, 0}};
  for (const Case& c : cases) {
    viewer_options.window_only = 1 - c.window_only;
    parse(c.options);
    EXPECT_EQ(viewer_options.window_only, c.window_only) << c.options.size();
  }
}

TEST(ParseOptions, Damaged) {
  struct Case {
    std::vector<const char*> options;
    int32_t damaged;
  };
  const Case cases[] = {{{}, 0}, {{"/D"}, 1}, {{"-d"}, 1}, {{"/T", "/damaged"}, 1}, {{"D"}, 0}};
  for (const Case& c : cases) {
    viewer_options.damaged = 1 - c.damaged;
    parse(c.options);
    EXPECT_EQ(viewer_options.damaged, c.damaged) << c.options.size();
  }
}

// Under /W a fatal message also goes to a message box, the same one line
// without its line end; /W counts even when it follows the bad option.
TEST(ParseOptions, UnderWindowOnlyABadOptionShowsInAMessageBoxToo) {
  for (const bool window_only : {false, true}) {
    SCOPED_TRACE(window_only);
    const ChildRun run = run_in_child([window_only] {
      script::reset();
      std::atexit([] {
        for (const std::string& box : script::error_boxes()) std::printf("[box %s]", box.c_str());
      });
      if (window_only)
        parse({"/x", "/W"});
      else
        parse({"/x"});
      return 0;
    });
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, std::string("Program terminated: Unrecognized option /x.\n") +
                              (window_only ? "[box Program terminated: Unrecognized option /x.]" : ""));
  }
}

TEST(ParseOptions, OnlyArgumentsFromTheSecondOnAreOptions) {
  // An option before the file name is the file name; argument 0 is the program.
  const char* argv[] = {"/T", "/N", "fax.tif"};
  parse_options(3, argv);
  EXPECT_EQ(viewer_options.title, 0);
  EXPECT_EQ(viewer_options.negate, 0);
}

TEST(ParseOptions, UnknownOptionEndsTheRunInTextMode) {
  const char* bad[] = {"/", "-", "/?", "/Z", "-x"};
  for (const char* option : bad) {
    SCOPED_TRACE(option);
    const ChildRun run = run_in_child([option] {
      script::reset();
      parse({"/T", option, "/Q"});
      return 0;
    });
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, std::string("Program terminated: Unrecognized option ") + option + ".\n");
  }
}

TEST(ParseOptions, FatalPathSwitchesToTextModeAndGivesTheTerminalBack) {
  const ChildRun run = run_in_child([] {
    script::reset();
    std::atexit([] {
      std::printf("[modes %zu:%d restores %d releases %d]", script::mode_log().size(),
                  script::mode_log().empty() ? -1 : script::mode_log().back(), script::restores(),
                  script::mouse_releases());
    });
    parse({"/?"});
    return 0;
  });
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "Program terminated: Unrecognized option /?.\n[modes 1:3 restores 1 releases 1]");
}

TEST(PrintUsage, IsTheUsageTextExactly) {
  const ChildRun run = run_in_child([] {
    print_usage();
    return 0;
  });
  const std::string expected =
      "usage:  FAXSHOW  tiff_file[.tif]  { options }\n"
      "where options are:\n"
      "/D     Damaged pages: show what decodes, with the damaged rows marked\n"
      "/Gn    If necessary, explicitly override CCITT Group number: n=2, 3, or 4.\n"
      "/K     Key movement's sense is reversed, i.e., up arrow moves image down.\n"
      "/N     Negate the sense of black and white for the display\n"
      "/R     Reverse the bitorder for the display (corrects improper TIFF files).\n"
      "/T     Title the display with the file path and name\n"
      "/W     Window only: no wait at the start, error messages in a message box too\n"
      "\n"
      "Scrolling is done by mouse, or by keyboard (cursor left, right, up, down,\n"
      "   Control cursor right, Control cursor left, Pg Up, Pg Dn, Home, End,\n"
      "   Control Pg Up, Control Pg Dn)\n"
      "Page movement is done using the '+' and '-' keys in order to display the\n"
      "   next page and prior page.\n"
      "Half-scaling of the image is toggled by pressing 'H' or the left mouse button\n"
      "Alternate the display of the half-scaled image by toggling 'A'\n"
      "The page is turned upside down by pressing 'U', a quarter turn left by 'L'\n"
      "Foreground and Background colors are rotated by pressing 'F' and 'B'\n"
      "Negative toggles by pressing 'N'\n"
      "Initial color setup is restored by pressing 'R'\n"
      "Quit by right mouse button, or pressing Enter, Escape, 'Q', 'X', or 'E'\n"
      "\n"
      "If what you see when you press return is garbage, try reading the file again\n"
      "with the Reverse option set (/R on the command line).  Often TIFF files have\n"
      "this tag incorrectly specified.\n";
  EXPECT_EQ(run.output, expected);
}

}  // namespace
