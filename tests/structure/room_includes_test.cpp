// The lines between the rooms, held by reading every #include of the tree:
// a room that includes a header of a room it must know nothing of fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A room and the rooms it must not include, with the reason in words.
struct Line {
  const char* room;
  std::vector<std::string> not_included;
  const char* why;
};

// The library that reads pages serves every program, so it knows none of them.
const std::vector<std::string> programs = {"viewer/", "export/", "taglister/"};
const std::vector<std::string> beyond_decoding = {"pages/tiff/", "pages/load/", "viewer/", "export/", "taglister/"};

const Line lines[] = {
    {"pages/ccitt/", beyond_decoding, "the decoder knows bits and runs, nothing of TIFF, pages or the programs"},
    {"pages/codecs/", beyond_decoding, "the codecs know coded bytes, nothing of TIFF, pages or the programs"},
    {"pages/tiff/", {"pages/ccitt/", "pages/codecs/", "pages/load/", "viewer/", "export/", "taglister/"},
     "the TIFF reader knows files and directories, not decoding, loading or the programs"},
    {"pages/", programs, "the page-reading library serves every program and knows none of them"},
    {"viewer/display/", {"viewer/interaction/", "viewer/control/"},
     "the display knows bitmaps, not the user or the program flow"},
    {"taglister/", {"viewer/", "export/", "pages/", "pdf/"}, "ifdprint shares nothing with faxshow or the converters"},
    {"viewer/", {"taglister/", "export/", "pdf/"}, "faxshow shares nothing with ifdprint or the converters"},
    {"export/", {"taglister/", "viewer/"},
     "the converters read pages through the page library, not through the viewer or ifdprint"},
    {"common/", {"pages/", "viewer/", "taglister/", "export/", "pdf/"}, "the shared helpers depend on no program"},
    {"pdf/", {"viewer/", "taglister/", "export/", "pages/"},
     "the PDF writer knows PDF objects and coded images, nothing of TIFF, pages or the programs"},
};

// The one file that may include SDL: the platform layer chosen at link time.
const std::string sdl_platform = "viewer/interaction/platform_sdl.cpp";

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool names_sdl(const std::string& included) {
  const std::string file = fs::path(included).filename().string();
  return starts_with(included, "SDL") || starts_with(file, "SDL");
}

// Every line that `from` (a path from the source root) crosses by including
// `included` (resolved from the source root as well), in words; none when
// the include is allowed.
std::vector<std::string> crossings(const std::string& from, const std::string& included) {
  std::vector<std::string> found;
  for (const Line& line : lines) {
    if (!starts_with(from, line.room)) continue;
    for (const std::string& other : line.not_included) {
      if (starts_with(included, other))
        found.push_back(from + " includes " + included + ": " + line.why);
    }
  }
  if (names_sdl(included) && from != sdl_platform)
    found.push_back(from + " includes " + included + ": only " + sdl_platform + " includes SDL");
  return found;
}

struct Include {
  std::string from;      // the including file, from the source root
  std::string included;  // as the build resolves it: from the source root, or as written
};

// The includes of the file at `root`/`from`. A quoted name that exists beside
// the including file is taken from there (so "../tiff/x.h" cannot slip past);
// every other name is taken from the source root, which is on the include path.
std::vector<Include> includes_of(const fs::path& root, const std::string& from) {
  static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> found;
  std::ifstream in(root / from);
  std::string text;
  std::smatch match;
  while (std::getline(in, text)) {
    if (!std::regex_search(text, match, directive)) continue;
    std::string included = match[2];
    if (match[1] == "\"") {
      const fs::path beside = (root / from).parent_path() / included;
      if (fs::exists(beside)) included = fs::relative(beside, root).lexically_normal().generic_string();
    }
    found.push_back({from, included});
  }
  return found;
}

// Every C++ source and header of the tree, from the source root.
std::vector<std::string> sources(const fs::path& root) {
  std::vector<std::string> files;
  for (const char* top : {"common", "pages", "pdf", "export", "taglister", "viewer", "tests", "fuzz", "bench"}) {
    if (!fs::is_directory(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp" || extension == ".cc"))
        files.push_back(fs::relative(entry.path(), root).generic_string());
    }
  }
  return files;
}

}  // namespace

TEST(RoomIncludes, TheLinesThemselves) {
  const struct {
    const char* from;
    const char* included;
    bool crosses;
  } cases[] = {
      {"pages/ccitt/fax_decoder.cpp", "pages/tiff/adjust_bits.h", true},
      {"pages/ccitt/fax_decoder.cpp", "pages/ccitt/row_words.h", false},
      {"pages/ccitt/line_decoders.cpp", "viewer/display/show_page.h", true},
      {"pages/ccitt/bit_reader.h", "viewer/control/fatal_check.h", true},
      {"pages/ccitt/x.h", "viewer/interaction/platform.h", true},
      {"pages/ccitt/x.h", "pages/load/page_loader.h", true},
      {"pages/codecs/deflate.cpp", "pages/tiff/tiff_directory.h", true},
      {"pages/codecs/deflate.cpp", "pages/codecs/deflate.h", false},
      {"pages/tiff/strip_input.cpp", "pages/ccitt/fax_decoder.h", true},
      {"pages/tiff/strip_input.cpp", "viewer/display/show_page.h", true},
      {"pages/tiff/strip_input.cpp", "viewer/interaction/platform.h", true},
      {"pages/tiff/strip_input.cpp", "pages/tiff/page_bitmap.h", false},
      {"pages/load/page_loader.cpp", "pages/ccitt/fax_decoder.h", false},
      {"pages/load/page_loader.cpp", "viewer/display/turn_page.h", true},
      {"pages/load/page_walker.cpp", "export/fax2pbm.h", true},
      {"viewer/display/show_page.cpp", "pages/tiff/page_bitmap.h", false},
      {"viewer/display/show_page.cpp", "viewer/interaction/platform.h", true},
      {"viewer/display/show_page.cpp", "viewer/control/view_file.h", true},
      {"viewer/control/view_file.cpp", "pages/ccitt/fax_decoder.h", false},
      {"viewer/control/view_file.cpp", "taglister/ifdprint.h", true},
      {"viewer/control/view_file.cpp", "export/fax2pbm.h", true},
      {"viewer/interaction/commands.cpp", "viewer/display/show_page.h", false},
      {"taglister/ifdprint.cpp", "pages/tiff/tiff_reader.h", true},
      {"taglister/ifdprint.cpp", "common/safe_text.h", false},
      {"export/fax2pbm.cpp", "taglister/lister_io.h", true},
      {"export/fax2pbm.cpp", "pages/load/page_loader.h", false},
      {"export/fax2pbm.cpp", "viewer/display/turn_page.h", true},
      {"export/fax2pdf.cpp", "pdf/pdf_pages.h", false},
      {"pdf/pdf_pages.cpp", "pdf/pdf_objects.h", false},
      {"pdf/pdf_pages.cpp", "viewer/display/show_page.h", true},
      {"pdf/pdf_objects.cpp", "taglister/ifdprint.h", true},
      {"pdf/pdf_pages.cpp", "pages/tiff/page_bitmap.h", true},
      {"common/safe_text.h", "pages/tiff/page_bitmap.h", true},
      {"viewer/interaction/platform_sdl.cpp", "SDL.h", false},
      {"viewer/interaction/platform_sdl.cpp", "SDL2/SDL.h", false},
      {"viewer/interaction/platform_scripted.cpp", "SDL.h", true},
      {"viewer/control/main.cpp", "SDL2/SDL_keycode.h", true},
      {"tests/viewer/interaction/commands_test.cpp", "SDL_events.h", true},
      {"tests/pages/ccitt/fax_decoder_test.cpp", "pages/tiff/adjust_bits.h", false},
      {"fuzz/page_target.cpp", "pages/tiff/tiff_reader.h", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!crossings(c.from, c.included).empty(), c.crosses) << c.from << " -> " << c.included;
}

TEST(RoomIncludes, NamesAreResolvedAsTheBuildResolvesThem) {
  // A small tree of its own: a quoted name beside its file is taken from
  // there, "../" included; every other name from the source root.
  const TempFolder tree("faxtest-rooms");
  const fs::path root = tree.path();
  fs::create_directories(root / "pages" / "ccitt");
  fs::create_directories(root / "pages" / "tiff");
  std::ofstream(root / "pages" / "ccitt" / "a.cpp") << "// a decoder\n"
                                                      << "#include \"b.h\"\n"
                                                      << "  #  include \"../tiff/x.h\"\n"
                                                      << "#include <SDL2/SDL.h>\n"
                                                      << "#include \"pages/ccitt/c.h\"  // from the root\n"
                                                      << "// #include is not at the start: \"pages/tiff/y.h\"\n";
  std::ofstream(root / "pages" / "ccitt" / "b.h") << "#pragma once\n";
  std::ofstream(root / "pages" / "tiff" / "x.h") << "#pragma once\n";
  std::vector<std::string> included;
  for (const Include& include : includes_of(root, "pages/ccitt/a.cpp")) included.push_back(include.included);
  EXPECT_EQ(included, (std::vector<std::string>{"pages/ccitt/b.h", "pages/tiff/x.h", "SDL2/SDL.h", "pages/ccitt/c.h"}));
  size_t crossed = 0;
  for (const std::string& name : included) crossed += crossings("pages/ccitt/a.cpp", name).size();
  EXPECT_EQ(crossed, 2u);
}

TEST(RoomIncludes, NoFileOfTheTreeCrossesALine) {
  const fs::path root = FAXSHOW_SOURCE_DIR;
  std::vector<std::string> found;
  size_t files = 0, includes = 0;
  for (const std::string& from : sources(root)) {
    ++files;
    for (const Include& include : includes_of(root, from)) {
      ++includes;
      for (std::string& crossing : crossings(include.from, include.included)) found.push_back(std::move(crossing));
    }
  }
  // The walk itself: every room that exists is read, with its includes.
  for (const Line& line : lines) {
    if (!fs::is_directory(root / line.room)) continue;
    size_t in_room = 0;
    for (const std::string& from : sources(root)) {
      if (starts_with(from, line.room)) in_room += includes_of(root, from).size();
    }
    EXPECT_GT(in_room, 0u) << "no includes read in " << line.room;
  }
  EXPECT_GT(files, 50u);
  EXPECT_GT(includes, 300u);
  std::string listing;
  for (const std::string& crossing : found) listing += "\n  " + crossing;
  EXPECT_TRUE(found.empty()) << found.size() << " includes cross a line between rooms:" << listing;
}
