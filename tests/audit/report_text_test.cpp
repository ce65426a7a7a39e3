// The report's text: JSON strings from names that are not UTF-8, base64,
// the reading back of lines for --resume, and the order in which paths
// are walked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "audit/path_source.h"
#include "audit/report_text.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

TEST(ReportText, JsonStringsReplaceEachBadByteAndEscapeControls) {
  const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"plain/name.tif", "\"plain/name.tif\""},
      {"quote\" back\\slash", "\"quote\\\" back\\\\slash\""},
      {"line\nend\ttab\x01", "\"line\\nend\\ttab\\u0001\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},                       // valid two-byte
      {"\xF0\x9F\x93\xA0", "\"\xF0\x9F\x93\xA0\""},            // valid four-byte (a fax machine)
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},                       // a byte never in UTF-8
      {"cut\xE2\x82", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},       // a sequence cut short: each byte
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},             // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
      {"latin1 \xE9t\xE9", "\"latin1 \xEF\xBF\xBDt\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_string(c.bytes), c.json) << c.bytes;
    const bool valid = c.json.find("\xEF\xBF\xBD") == std::string::npos;
    EXPECT_EQ(is_utf8(c.bytes), valid) << c.bytes;
  }
}

TEST(ReportText, Base64RoundTripsEveryLengthAndRefusesOtherText) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("\xFF\xFE\n"), "//4K");
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    bytes += static_cast<char>(i * 37 + 11);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  }
  for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9v!A==", "=Zm9"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(ReportText, NumbersAndTimes) {
  EXPECT_EQ(json_number(204), "204");
  EXPECT_EQ(json_number(7700.0 / 39.37), "195.58");
  EXPECT_EQ(json_number(0.5), "0.5");
  EXPECT_EQ(utc_time_text(1239532267), "2009-04-12T10:31:07Z");
  EXPECT_EQ(utc_time_text(0), "1970-01-01T00:00:00Z");
}

TEST(ReportText, ReportLinesAreReadBackOnlyWhole) {
  const std::string line =
      R"({"path":"2009/0412-1.tif","status":"damaged","bytes":48213,"mtime":"2009-04-12T10:31:07Z","ms":3.1,)"
      R"("pages":[{"page":1,"damaged_rows":[[812,815]],"read_as":null,"file_records":{"clean":false}}]})";
  const auto file = read_report_line(line);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path, "2009/0412-1.tif");
  EXPECT_EQ(file->bytes, "48213");
  EXPECT_EQ(file->mtime, "2009-04-12T10:31:07Z");
  EXPECT_EQ(file->status, "damaged");
  // Cut short anywhere, it is not a line.
  for (size_t n = 0; n < line.size(); ++n) EXPECT_FALSE(read_report_line(line.substr(0, n))) << n;
  // Escapes, and the exact bytes of path_b64 over the replaced path.
  const auto escaped = read_report_line(
      R"({"path":"a\nb \"c\" \u00e9\ud83d\udce0","bytes":null,"mtime":null,"status":"unreadable","pages":[]})");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->path, "a\nb \"c\" \xC3\xA9\xF0\x9F\x93\xA0");
  EXPECT_EQ(escaped->bytes, "null");
  const auto exact = read_report_line(R"({"path":"x\ufffd","path_b64":")" + base64_encode("x\xFF") +
                                      R"(","status":"clean","bytes":1,"mtime":"t","pages":[]})");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->path, "x\xFF");
  for (const char* bad : {R"({"path":1})", R"({"status":"clean"})", R"({"path":"a"} x)", R"({"path":"a",})",
                          R"({"path":"a","pages":[1,]})", R"({"path":"\ud800"})", "[]", R"({"path":"a\x"})",
                          R"({"path":"a","n":01})"})
    EXPECT_FALSE(read_report_line(bad)) << bad;
}

namespace {

std::vector<std::string> all_paths(std::vector<std::string> arguments, const std::string& input = "") {
  FILE* in = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  PathSource source = make_path_source(std::move(arguments), in);
  std::vector<std::string> paths;
  PathItem item;
  while (next_path(source, item)) paths.push_back(item.path);
  EXPECT_TRUE(paths_done(source));
  std::fclose(in);
  return paths;
}

}  // namespace

TEST(PathSource, FoldersAreWalkedInSortedOrderWithoutFollowingLinksToFolders) {
  const TempFolder tree("faxtest-walk");
  const fs::path root = tree.path();
  fs::create_directories(root / "b" / "inner");
  fs::create_directories(root / "a");
  std::ofstream(root / "b" / "inner" / "z.tif") << "x";
  std::ofstream(root / "b" / "Y.tif") << "x";
  std::ofstream(root / "a" / "one.tif") << "x";
  std::ofstream(root / "c.tif") << "x";
  fs::create_directory_symlink("..", root / "b" / "loop");         // a loop: not followed
  fs::create_symlink("../c.tif", root / "a" / "link.tif");          // a file: checked under its own path
  fs::create_symlink("nowhere.tif", root / "a" / "dangling.tif");  // reported, as a file that cannot be opened
  ASSERT_EQ(mkfifo((root / "a" / "pipe").c_str(), 0600), 0);        // neither: left out
  const std::string r = root.string();
  EXPECT_EQ(all_paths({r}), (std::vector<std::string>{r + "/a/dangling.tif", r + "/a/link.tif", r + "/a/one.tif",
                                                      r + "/b/Y.tif", r + "/b/inner/z.tif", r + "/c.tif"}));
  // A folder given with its slash is joined as find joins it.
  EXPECT_EQ(all_paths({r + "/b/"}), (std::vector<std::string>{r + "/b/Y.tif", r + "/b/inner/z.tif"}));
  // Paths on standard input at the place of "-", folders among them walked;
  // empty lines skipped; "-0" takes NUL-separated names, line ends and all.
  EXPECT_EQ(all_paths({r + "/c.tif", "-", "later"}, r + "/a/one.tif\n\n" + r + "/b/inner\nmissing"),
            (std::vector<std::string>{r + "/c.tif", r + "/a/one.tif", r + "/b/inner/z.tif", "missing", "later"}));
  EXPECT_EQ(all_paths({"-0"}, std::string("new\nline.tif\0with space.tif\0\0", 30)),
            (std::vector<std::string>{"new\nline.tif", "with space.tif"}));
}
