// The window title: the page count from the IFD chain (with loops, broken
// links and either byte order), and the title on every page step of a file
// and on every file, which also shows how many files a held right button
// leaves.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/tiff_builder.h"
#include "viewer/control/fatal_check.h"
#include "pages/load/page_walker.h"
#include "viewer/control/program_flow.h"
#include "viewer/control/view_file.h"
#include "viewer/control/viewer_options.h"
#include "viewer/control/window_title.h"
#include "viewer/interaction/platform.h"
#include "viewer/interaction/platform_script.h"

using namespace tiffbuild;

namespace {

// A file of `pages` uncompressed 64 x 8 pages; `link` may rewrite the
// builder's IFD links before the file is built.
std::vector<uint8_t> pages_file(size_t pages, bool big_endian = false,
                                void (*link)(TiffBuilder&) = nullptr) {
  TiffBuilder b(big_endian);
  const uint32_t strip = b.add_data(std::vector<uint8_t>(64, 0x0F));
  for (size_t i = 0; i < pages; ++i)
    b.add_ifd({long_entry(256, {64}), long_entry(257, {8}), short_entry(258, {1}), short_entry(259, {1}),
               short_entry(262, {1}), long_entry(273, {strip}), short_entry(277, {1}), long_entry(278, {8}),
               long_entry(279, {64})});
  if (link != nullptr) link(b);
  return b.build();
}

uint32_t count_in(const std::vector<uint8_t>& bytes) {
  const std::string path = write_temp_file(bytes);
  PageWalk walk;
  EXPECT_TRUE(begin_page_walks());
  EXPECT_EQ(open_walk(walk, path.c_str(), 0), WalkOpen::opened);
  const uint32_t pages = count_walk_pages(walk, max_counted_pages);
  close_walk(walk);
  end_page_walks();
  return pages;
}

// The title's form as the README and the manual page give it, with the
// path and the numbers put in.
std::string documented_title(const std::string& path, uint32_t number, uint32_t count) {
  auto read = [](const char* relative) {
    std::ifstream in(std::string(FAXSHOW_SOURCE_DIR) + "/" + relative);
    std::string text;
    for (std::string line; std::getline(in, line);) text += line + "\n";
    return text;
  };
  std::smatch m;
  const std::string readme = read("README.md");
  if (!std::regex_search(readme, m, std::regex("title reads `([^`]*)`"))) {
    ADD_FAILURE() << "the README gives no title";
    return "";
  }
  std::string form = m[1].str();
  // The manual page writes the same form in troff: "\-" for a dash, lower case.
  const std::string manual = read("docs/man/faxshow.1");
  if (std::regex_search(manual, m, std::regex(R"re(\.RI \\\(lq "([^"]*)" \\\(rq)re"))) {
    std::string troff = std::regex_replace(m[1].str(), std::regex(R"(\\-)"), "-");
    std::string lower = form;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(troff, lower) << "the manual page and the README differ on the title";
  } else {
    ADD_FAILURE() << "the manual page gives no title";
  }
  for (const auto& [word, value] : {std::pair<std::string, std::string>{"PATH", path},
                                    {"N", std::to_string(number)}, {"M", std::to_string(count)}}) {
    const size_t at = form.find(" " + word);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no " << word << " in " << form;
      return "";
    }
    form.replace(at + 1, word.size(), value);
  }
  return form;
}

}  // namespace

TEST(CountPages, FollowsTheChainToItsEndOrItsFirstRepeat) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool big_endian;
    uint32_t pages;
  };
  const Case cases[] = {
      {"one page", pages_file(1), false, 1},
      {"three pages", pages_file(3), false, 3},
      {"three pages, MM", pages_file(3, true), true, 3},
      {"the last page links back to the first", pages_file(3, false, [](TiffBuilder& b) {
         b.ifd(2).next = b.ifd_offset(0);
       }), false, 3},
      {"a page links to itself", pages_file(2, false, [](TiffBuilder& b) {
         b.ifd(0).next = b.ifd_offset(0);
       }), false, 1},
      {"a link past the end of the file", pages_file(2, false, [](TiffBuilder& b) {
         b.ifd(1).next = 0x7FFFFFF0u;
       }), false, 2},
      {"an entry count whose next offset lies past the file", pages_file(2, false, [](TiffBuilder& b) {
         b.ifd(1).entry_count = 0xFFFF;
       }), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(count_in(c.file), c.pages);
  }
  // No chain at all.
  TiffBuilder none;
  none.set_first_offset(0);
  EXPECT_EQ(count_in(none.build()), 0u);
  // More pages than the viewer steps through are counted all the same.
  EXPECT_EQ(count_in(pages_file(150)), 150u);
}

// The title names the file and the page's place in the chain on every page
// step, with or without /T, and keeps it after a refused step.
TEST(WindowTitle, FollowsEveryPageStep) {
  const std::string path = write_temp_file(pages_file(3));
  for (const char* option : {"", "/T"}) {
    SCOPED_TRACE(option);
    script::reset();
    const char* argv[] = {"faxshow", "file", option};
    parse_options(3, argv);
    ASSERT_TRUE(begin_run());
    set_fatal_release(end_run);
    ASSERT_EQ(set_video_mode(graphics_mode), 1);
    begin_file_loop();
    script::push_keys("++-++\r");  // the last + is refused: the bell
    testing::internal::CaptureStdout();
    EXPECT_EQ(view_file(path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\a");
    std::vector<std::string> want;
    for (const uint32_t page : {1u, 2u, 3u, 2u, 3u}) want.push_back(documented_title(path, page, 3));
    EXPECT_EQ(script::title_log(), want);
    end_run();
    set_fatal_release(nullptr);
  }
}

TEST(WindowTitle, IsTheDocumentedForm) {
  struct Case {
    std::string path;  // as shown: escaped
    uint32_t number, count;
  };
  const Case cases[] = {
      {"/tmp/a\\x1B.tif", 2, 7},
      {"fax.tif", 1, 1},
      {"/a path - page 3 of 4.tif", 3, 4},  // a name that reads like a title
      {"x.tif", 65536, max_counted_pages},
      {"x.tif", 4294967295u, 4294967295u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(window_title_text(c.path, c.number, c.count), documented_title(c.path, c.number, c.count));
  }
}

// The whole program on three files with the right button held from the first
// file into the second: one file is left, the second shown until the run
// ends (the queue's end reads as Escape). Without the once-per-press rule
// the held button would leave every file.
TEST(WindowTitle, ARightButtonHeldAcrossAFileChangeLeavesOneFile) {
  const std::string first = write_temp_file(pages_file(1), "a.tif");
  const std::string folder = first.substr(0, first.size() - 5);
  const std::vector<uint8_t> bytes = pages_file(1);
  for (const char* name : {"b.tif", "c.tif"}) {
    FILE* f = std::fopen((folder + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  script::reset();
  script::push_keys("C");
  script::hold_buttons(2);
  script::push_motion(1, 0);  // the second file's loop reads the buttons still held
  script::push_motion(1, 0);
  const std::string pattern = folder + "*.tif";
  char* argv[] = {const_cast<char*>("faxshow"), const_cast<char*>(pattern.c_str()), nullptr};
  testing::internal::CaptureStdout();
  const int code = faxshow_main(2, argv);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(script::title_log(), (std::vector<std::string>{documented_title(folder + "a.tif", 1, 1),
                                                            documented_title(folder + "b.tif", 1, 1)}));
  EXPECT_EQ(script::events_left(), 0u);
}
