// Option parsing and the usage text.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "viewer/control/viewer_options.h"
#include "viewer/interaction/platform_script.h"

namespace {

// Fills arguments 0 and 1 with a program and a file name, so the given options start at index 2,
// the first place where options are read. No null pointer closes the array: the count alone bounds
// it.
void parse(std::vector<const char*> options) {
  std::vector<const char*> argv{"faxshow", "fax.tif"};
  argv.insert(argv.end(), options.begin(), options.end());
  parse_options(static_cast<int>(argv.size()), argv.data());
}

// One row of the table: the options as given after the file name, then the values expected in
// viewer_options. The rows are filled by position, so the order of the fields matters.
struct OptionCase {
  std::vector<const char*> options;
  int32_t reverse_bits, negate, title, enlarge, group_override;
  int16_t small_x, small_y, large_x, large_y;
};

TEST(ParseOptions, TableOfCases) {
  // Either prefix and either case will do, and letters after the first are ignored, as in /Title.
  // The number after /G may follow blanks or a plus sign and may have other text behind it; only 2
  // to 4 count, and anything else gives 0, even after a good one: /G3 then /G7 ends at 0. /k turns
  // the sign of all four steps. An argument without / or - changes nothing.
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
  // Only the first letter after the prefix decides, so /window is /W, while a bare W is no option.
  const Case cases[] = {{{}, 0}, {{"/W"}, 1}, {{"-w"}, 1}, {{"/T", "/window"}, 1}, {{"W"}, 0}};
  for (const Case& c : cases) {
    // Starts from the opposite of the wanted value, so that a parser which leaves the field alone
    // fails: with no options it goes in as 1 and must come out as 0.
    viewer_options.window_only = 1 - c.window_only;
    parse(c.options);
    EXPECT_EQ(viewer_options.window_only, c.window_only) << c.options.size();
  }
}

// The same checks as for /W, again starting from the opposite value so that both setting and
// resetting are seen.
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
    // A bad option ends the process, so the parse has to happen in a child; the options set there
    // do not reach this process either.
    const ChildRun run = run_in_child([window_only] {
      script::reset();
      // The boxes are printed at exit, after the message itself, which is why the expected text
      // has the box last.
      std::atexit([] {
        for (const std::string& box : script::error_boxes()) std::printf("[box %s]", box.c_str());
      });
      if (window_only)
        parse({"/x", "/W"});
      else
        parse({"/x"});
      // Reached only if the bad option was accepted; the exit code 0 then fails the check for 1.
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
  // Here /T and /N stand at indexes 0 and 1, so fax.tif is the only argument looked at as an
  // option, and without a prefix it is passed over.
  parse_options(3, argv);
  EXPECT_EQ(viewer_options.title, 0);
  EXPECT_EQ(viewer_options.negate, 0);
}

TEST(ParseOptions, UnknownOptionEndsTheRunInTextMode) {
  // A prefix with no letter after it is refused just like an unknown letter.
  const char* bad[] = {"/", "-", "/?", "/Z", "-x"};
  for (const char* option : bad) {
    SCOPED_TRACE(option);
    const ChildRun run = run_in_child([option] {
      script::reset();
      // The bad option stands between two others: the message must name it and not /Q, so the
      // first bad one ends the parse.
      parse({"/T", option, "/Q"});
      return 0;
    });
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, std::string("Program terminated: Unrecognized option ") + option + ".\n");
  }
}

// The counts can only be read once the fatal path has run, so the child prints them from an exit
// handler, behind the message. The expected text means exactly one mode switch, to mode 3, one
// restore and one mouse release.
TEST(ParseOptions, FatalPathSwitchesToTextModeAndGivesTheTerminalBack) {
  const ChildRun run = run_in_child([] {
    script::reset();
    // Exit handlers run in reverse order of registration. Registered before the parse, this one
    // comes after any that the parse itself might add, and so sees their effects as well.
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

// print_usage writes to standard output, so it runs in a child whose output is collected. The exit
// code is dropped.
std::string usage_text() {
  return run_in_child([] {
           print_usage();
           return 0;
         })
      .output;
}

// Reads a file of the source tree, whose root comes from the macro FAXSHOW_SOURCE_DIR. A file that
// cannot be opened records a failure and yields empty text, so the caller still runs on. The last
// line gets a line end even if the file has none.
std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(FAXSHOW_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in) << relative;
  std::string text;
  for (std::string line; std::getline(in, line);) text += line + "\n";
  return text;
}

// The line ends are removed, and one at the very end adds no empty line: "a\nb\n" gives two lines.
// Empty lines in between are kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The option letters that a document lists: the README's option table
// ("| `/D` | ..."), the manual page's OPTIONS entries (".B /D", ".BI /G n").
std::set<char> documented_options(const std::string& text, const std::regex& entry) {
  std::set<char> letters;
  for (const std::string& line : lines_of(text)) {
    std::smatch m;
    // The letter is taken from the first group of the pattern, so every pattern passed in needs
    // one that cannot match empty text. The set merges an option that is listed twice.
    if (std::regex_search(line, m, entry)) letters.insert(m[1].str()[0]);
  }
  return letters;
}

// The usage's option lines ("/D     ...", "/Gn    ..."): their letters, in order.
std::string usage_option_letters(const std::string& usage) {
  // A line counts when it starts with a slash, has its first blank at column 3 or before, and its
  // description at column 7, counted from 0. "/Gn    text" has its blank at 3 and its text at 7.
  // Continuation lines fail the first test. Repeated letters are kept, so that the caller can
  // detect them.
  std::string letters;
  for (const std::string& line : lines_of(usage))
    if (line.size() > 7 && line[0] == '/' && line.find(' ') <= 3 && line.find_first_not_of(' ', line.find(' ')) == 7)
      letters += line[1];
  return letters;
}

TEST(PrintUsage, ListsEveryDocumentedOptionInOrderAndNoOther) {
  const std::string usage = usage_text();
  const std::string letters = usage_option_letters(usage);
  EXPECT_TRUE(std::is_sorted(letters.begin(), letters.end())) << letters;
  const std::set<char> listed(letters.begin(), letters.end());
  // The set drops repeats, so equal sizes mean that no letter is listed twice.
  EXPECT_EQ(listed.size(), letters.size()) << letters;
  // The README may show a lower-case argument after the letter, as in /Gn; the manual page sets it
  // apart with a space.
  const std::set<char> readme = documented_options(read_source("README.md"), std::regex(R"(^\| `/([A-Z])[a-z]*` \|)"));
  const std::set<char> manual =
      documented_options(read_source("docs/man/faxshow.1"), std::regex(R"(^\.BI? /([A-Z])( |$))"));
  EXPECT_EQ(listed, readme) << letters;
  EXPECT_EQ(listed, manual) << letters;
  // Every option listed is one that the parser takes.
  for (const char letter : letters) {
    SCOPED_TRACE(letter);
    // G is tried with a valid group number; the others stand alone.
    const std::string option = std::string("/") + letter + (letter == 'G' ? "3" : "");
    const ChildRun run = run_in_child([&option] {
      script::reset();
      parse({option.c_str()});
      return 0;
    });
    // An option that the parser refuses would end the child with 1, and its message would show up
    // here.
    EXPECT_EQ(run.exit_code, 0) << run.output;
  }
}

// The words by which the usage names each key or button of the manual
// page's table; none for those it leaves to the manual.
const std::map<std::string, std::vector<std::string>> usage_words_of_key = {
    {"Up, Down", {"cursor left, right, up, down"}},
    {"Left, Right", {"cursor left, right, up, down"}},
    {"Page Up, Page Down", {"Pg Up, Pg Dn"}},
    {"Ctrl+Left, Ctrl+Right", {"Control cursor right, Control cursor left"}},
    {"Home", {"Home"}},
    {"End", {"End"}},
    {"Ctrl+Home, Ctrl+Page Up", {"Control Pg Up"}},
    {"Ctrl+End, Ctrl+Page Down", {"Control Pg Dn"}},
    {"+", {"'+'"}},
    {"\\-", {"'-'"}},
    {"H", {"'H'"}},
    {"U", {"'U'"}},
    {"L", {"'L'"}},
    {"F11", {"F11"}},
    {"A", {"'A'"}},
    {"F", {"'F'"}},
    {"B", {"'B'"}},
    {"N", {"'N'"}},
    {"R", {"'R'"}},
    {"O", {"'O'", "grey"}},
    {"V", {"'V'", "All pages"}},
    {"G", {"'G'", "the digits and Enter"}},
    {"Ctrl+P", {"Control P", "lp", "FAXSHOW_PRINT"}},
    {"Ctrl+S", {"Control S", "NAME-turned.tif"}},
    {"Enter, Q, X, E", {"Enter", "'Q'", "'X'", "'E'"}},
    {"Escape, Alt+Q, Alt+X, Alt+E", {"Escape"}},
    {"Ctrl+C", {}},
    {"Closing the window", {}},
    {"Moving the mouse", {"by mouse"}},
    {"Mouse wheel", {"mouse wheel", "Shift"}},
    {"Left button", {"left mouse button"}},
    {"Right button", {"right mouse button"}},
};

TEST(PrintUsage, NamesTheKeysAndButtonsOfTheManualPage) {
  const std::string usage = usage_text();
  const std::string manual = read_source("docs/man/faxshow.1");
  // The rows of the table in KEYS AND MOUSE: "<key>@T{".
  const size_t keys = manual.find(".SH \"KEYS AND MOUSE\"");
  // Without this check a missing heading would make the next search start at npos.
  ASSERT_NE(keys, std::string::npos);
  const size_t table_end = manual.find(".TE", keys);
  ASSERT_NE(table_end, std::string::npos);
  size_t rows = 0;
  for (const std::string& line : lines_of(manual.substr(keys, table_end - keys))) {
    const size_t at = line.find("@T{");
    if (at == std::string::npos) continue;
    ++rows;
    // The key is all the text before the mark, in the manual's own spelling, so the minus key is
    // looked up with its backslash.
    const std::string key = line.substr(0, at);
    SCOPED_TRACE(key);
    const auto words = usage_words_of_key.find(key);
    ASSERT_NE(words, usage_words_of_key.end()) << "a key of the manual page that this test does not know";
    // Each phrase is searched for in the whole usage text and must stand on one line there, since
    // a line break inside it would prevent the match. A key with no phrases needs only its row.
    for (const std::string& word : words->second) EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
  // Each row was found in the map, so a smaller count means that the map holds a key whose row has
  // gone from the manual page.
  EXPECT_EQ(rows, usage_words_of_key.size());
}

TEST(PrintUsage, FitsATerminalAndEndsWithTheReverseAdvice) {
  const std::string usage = usage_text();
  const std::vector<std::string> lines = lines_of(usage);
  // Guards the calls of front and back below, which need text to be there.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "usage:  FAXSHOW  tiff_file[.tif]  { options }");
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  // Checked on the raw text, because splitting into lines hides whether the last one was ended.
  EXPECT_EQ(usage.back(), '\n');
  // The line break is part of the match, so wrapping the advice differently means changing this
  // text too.
  EXPECT_NE(usage.find("with the Reverse option set (/R on the command line).  Often TIFF files have\n"
                       "this tag incorrectly specified.\n"),
            std::string::npos);
}

}  // namespace
