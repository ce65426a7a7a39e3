// Default extension, full paths and the case-blind wildcard search.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "viewer/control/file_services.h"

namespace fs = std::filesystem;

namespace {

// Checks the steps from a file argument to the names it selects. The extension, path, prefix and
// wildcard tests compare strings, and full_path also depends on the current directory. The
// FileSearch tests run against a real folder that SetUp fills anew for each test. The last of them
// chains the steps in order: default extension, full path, then the search, whose results are bare
// names that belong behind the directory prefix.
TEST(DefaultExtension, AddedOnlyWhenThereIsNoDotAnywhere) {
  // The dots in "../FAX" and "/old.dir/FAX" count too, so those stay unchanged although their last
  // part has no extension.
  const struct {
    const char* argument;
    const char* pattern;
  } cases[] = {
      {"FAX", "FAX.TIF"},          {"FAX*", "FAX*.TIF"},          {"fax.tif", "fax.tif"},
      {"fax.g4", "fax.g4"},        {"../FAX", "../FAX"},          {"/old.dir/FAX", "/old.dir/FAX"},
      {"dir/sub/FAX", "dir/sub/FAX.TIF"}, {"*", "*.TIF"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_default_extension(c.argument), c.pattern) << c.argument;
}

TEST(FullPath, AbsoluteAndNormalised) {
  const std::string cwd = fs::current_path().string();
  const std::string parent = fs::current_path().parent_path().string();
  EXPECT_EQ(full_path("FAX*.TIF"), cwd + "/FAX*.TIF");
  EXPECT_EQ(full_path("./a/./b/../FAX.TIF"), cwd + "/a/FAX.TIF");
  // When the parent is the root it already ends in a slash, and adding another would expect
  // "//FAX.TIF".
  EXPECT_EQ(full_path("../FAX.TIF"), (parent == "/" ? "" : parent) + "/FAX.TIF");
  EXPECT_EQ(full_path("/x//y/../z/?.tif"), "/x/z/?.tif");
  // Steps above the root are dropped.
  EXPECT_EQ(full_path("/../../fax.tif"), "/fax.tif");
  // A name of 300 characters exceeds the usual limit of 255 for one path component, so the result
  // has to come from the text, without looking the component up on disk.
  const std::string long_name(300, 'a');
  EXPECT_EQ(full_path("/tmp/" + long_name + "/../" + long_name), "/tmp/" + long_name);
}

// The slash stays in the prefix, so prefix and file name join without a separator. Without a slash
// the prefix is empty.
TEST(DirectoryPrefix, EndsInTheLastSlash) {
  EXPECT_EQ(directory_prefix("/a/b/FAX*.TIF"), "/a/b/");
  EXPECT_EQ(directory_prefix("/FAX.TIF"), "/");
  EXPECT_EQ(directory_prefix("FAX.TIF"), "");
}

// A question mark takes exactly one character and a star takes any number, including none. For
// "a*b*c" against "abcbc" the second star must take "cb"; stopping at the first c would leave "bc"
// over. Square brackets are ordinary characters, unlike in a shell pattern.
TEST(NameMatches, WildcardsAndCase) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"FAX.TIF", "fax.tif", true},    {"FAX.TIF", "Fax.Tif", true},   {"FAX.TIF", "fax.tiff", false},
      {"*.TIF", "a.tif", true},        {"*.TIF", ".tif", true},        {"*.TIF", "a.tif.bak", false},
      {"FAX*.TIF", "fax.tif", true},   {"FAX*.TIF", "fax12.TIF", true}, {"FAX*.TIF", "xfax.tif", false},
      {"?.tif", "a.tif", true},        {"?.tif", "ab.tif", false},     {"?.tif", ".tif", false},
      {"a*b*c", "aXbYc", true},        {"a*b*c", "abcbc", true},       {"a*b*c", "acb", false},
      {"*", "anything", true},         {"**", "", true},               {"", "x", false},
      {"f?x*", "FAX", true},           {"[ab].tif", "[ab].tif", true}, {"[ab].tif", "a.tif", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_matches(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

class FileSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "old.dir");
    fs::create_directories(root / "sub.tif");  // a directory that matches *.tif
    for (const char* name : {"b.tif", "A.TIF", "c.Tif", "fax.tif", "fax2.tif", ".hidden.tif",
                             "notes.txt", "old.dir/FAX.TIF"})
      std::ofstream(root / name) << "x";
    // The link to a file must be found and the link to a directory left out, so the search has to
    // judge a link by its target.
    fs::create_symlink(root / "b.tif", root / "link.tif");
    fs::create_symlink(root / "sub.tif", root / "dirlink.tif");
  }
  std::string dir() const { return root.string() + "/"; }
  // folder must stay declared before root, because members are initialised in that order and root
  // is taken from it.
  const TempFolder folder{"faxshow-search"};
  const fs::path root = folder.path();
};

TEST_F(FileSearch, RegularFilesOnlySortedWithoutRegardToCase) {
  EXPECT_EQ(find_matching_files(dir() + "*.TIF"),
            (std::vector<std::string>{"A.TIF", "b.tif", "c.Tif", "fax.tif", "fax2.tif", "link.tif"}));
}

// A pattern without wildcards is still searched for, and the result carries the spelling on disk.
// FAX?.TIF leaves out fax.tif because the question mark needs a character.
TEST_F(FileSearch, ExactNameFindsTheFileInAnyCase) {
  EXPECT_EQ(find_matching_files(dir() + "FAX.TIF"), (std::vector<std::string>{"fax.tif"}));
  EXPECT_EQ(find_matching_files(dir() + "FAX?.TIF"), (std::vector<std::string>{"fax2.tif"}));
  EXPECT_TRUE(find_matching_files(dir() + "nothing*.tif").empty());
}

// The wildcard rules alone would let a star match a leading dot, as "*.TIF" does with ".tif"
// above, so it is the search that must leave these names out.
TEST_F(FileSearch, HiddenFilesOnlyByNoPattern) {
  EXPECT_TRUE(find_matching_files(dir() + ".hidden.tif").empty());
  EXPECT_TRUE(find_matching_files(dir() + "*hidden*").empty());
}

TEST_F(FileSearch, DirectoryPartIsTakenAsItIs) {
  // A dot in a directory name keeps the default extension away, and the
  // directory's own name is not matched without regard to case.
  EXPECT_EQ(find_matching_files(full_path(with_default_extension(dir() + "old.dir/FAX"))),
            std::vector<std::string>{});
  EXPECT_EQ(find_matching_files(dir() + "old.dir/fax.*"), (std::vector<std::string>{"FAX.TIF"}));
  EXPECT_TRUE(find_matching_files(dir() + "OLD.DIR/FAX.TIF").empty());
  EXPECT_TRUE(find_matching_files(dir() + "missing/*.tif").empty());
  // dir() ends in a slash, so the name part of the pattern is empty and selects nothing.
  EXPECT_TRUE(find_matching_files(dir()).empty());
  EXPECT_TRUE(find_matching_files("").empty());
}

TEST_F(FileSearch, RelativePatternThroughFullPath) {
  const fs::path before = fs::current_path();
  // The current directory belongs to the whole process, so it is put back before the first
  // expectation. By then full_path has already made the pattern absolute.
  fs::current_path(root / "old.dir");
  const std::string pattern = full_path(with_default_extension("../FAX*.TIF"));
  fs::current_path(before);
  // This needs the folder's path to be spelled as current_path reports it after the change of
  // directory.
  EXPECT_EQ(pattern, dir() + "FAX*.TIF");
  EXPECT_EQ(directory_prefix(pattern), dir());
  EXPECT_EQ(find_matching_files(pattern), (std::vector<std::string>{"fax.tif", "fax2.tif"}));
}

}  // namespace
