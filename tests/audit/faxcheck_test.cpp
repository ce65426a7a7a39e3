// faxcheck over a table of files of every coding and state: each gives its
// expected line, in the walk's order, with the damaged rows and readings
// that fax2pbm -d reports for the same file; names with spaces, line ends
// and bytes that are not UTF-8; the exit codes and the command line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "audit/report_text.h"
#include "audit_files.h"
#include "run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace auditfiles;

namespace {

const std::string faxcheck = FAXCHECK_PATH;
const std::string fax2pbm = FAX2PBM_PATH;
// The literal mtime in expected_line is this same moment written out, so the two have to change
// together.
constexpr int64_t fixed_time = 1239532267;  // 2009-04-12T10:31:07Z

// What fax2pbm -d says of each page: its reading and its damaged runs.
struct Fax2pbmPage {
  std::string read_as;  // empty: as labelled
  std::string rows;     // the runs as the report writes them: [[a,b],...]
};

// Runs fax2pbm -d and sorts its standard error by page number. The patterns are searched, not
// matched whole, because other text stands before ": page". A page it says nothing about gets no
// entry, which expected_line takes as clean and read as labelled.
std::map<int, Fax2pbmPage> fax2pbm_pages(const std::string& path) {
  const ProgramRun r = run_program({fax2pbm, "-d", path});
  static const std::regex rows(R"(: page ([0-9]+): rows ([0-9]+)-([0-9]+) damaged$)");
  static const std::regex read_as(R"(: page ([0-9]+): read as (.*)$)");
  std::map<int, Fax2pbmPage> pages;
  std::smatch m;
  for (const std::string& line : lines_of(r.err)) {
    if (std::regex_search(line, m, rows)) {
      std::string& runs = pages[std::stoi(m[1])].rows;
      // Runs are joined in the order printed: rows 3-5 and then 9-9 of one page become
      // "[3,5],[9,9]". The outer brackets are added by page_json, so a page without damage ends up
      // as [].
      runs += (runs.empty() ? "" : ",") + ("[" + m[2].str() + "," + m[3].str() + "]");
    } else if (std::regex_search(line, m, read_as)) {
      pages[std::stoi(m[1])].read_as = m[2];
    }
  }
  return pages;
}

// A readable page's entry as the report writes it.
struct PageText {
  uint32_t width = 0, height = 0;
  // xres, yres and records hold finished JSON that goes into the line without quotes, so the
  // default comes out as a JSON null and not as the word in quotes. unit and coding are plain
  // words that page_json quotes.
  std::string xres = "null", yres = "null", unit = "inch", coding;
  bool tiled = false;
  uint32_t fill_order = 1, strips = 1;
  std::string records = "null";
};

// The lines are compared as text, so key order and spacing count here as much as the values;
// "tiled" is written only when true.
std::string page_json(int number, const PageText& p, const Fax2pbmPage& reported) {
  // Damage outranks another reading: a page with both is "damaged" and still names its reading in
  // read_as. The page's status comes from what fax2pbm said, while the file's status is set by
  // hand in the table.
  const std::string status = !reported.rows.empty() ? "damaged" : !reported.read_as.empty() ? "read-as" : "clean";
  return "{\"page\":" + std::to_string(number) + ",\"width\":" + std::to_string(p.width) +
         ",\"height\":" + std::to_string(p.height) + ",\"xres\":" + p.xres + ",\"yres\":" + p.yres +
         ",\"unit\":\"" + p.unit + "\",\"coding\":\"" + p.coding + "\"" + (p.tiled ? ",\"tiled\":true" : "") +
         ",\"fill_order\":" + std::to_string(p.fill_order) + ",\"strips\":" + std::to_string(p.strips) +
         ",\"status\":\"" + status + "\",\"damaged_rows\":[" + reported.rows + "],\"read_as\":" +
         (reported.read_as.empty() ? "null" : json_string(reported.read_as)) + ",\"file_records\":" + p.records +
         "}";
}

PageText fax(const std::string& coding, uint32_t width, uint32_t rows) {
  PageText p;
  p.width = width;
  p.height = rows;
  p.xres = "204";
  p.yres = "196";
  p.coding = coding;
  return p;
}

struct Case {
  std::string name;
  Bytes bytes;
  std::string status;
  std::vector<PageText> pages;  // the readable pages
  std::string tail;             // after the readable pages, inside the array (an unreadable page)
  std::string error;            // unreadable: the message ("%s": the path)
  // Works as a flag: its text is compared with nothing, but when it is not empty the test demands
  // at least one damaged run. Without that, a burst that harmed nothing would pass, since both
  // programs would then agree on no damage.
  std::string expected_rows;    // for the damaged ones: fax2pbm -d must name some rows
};

// Replaces the first "%s" only and puts the path in as it is. An error message is escaped
// afterwards by json_string, but a tail is already JSON, so a case with "%s" in its tail needs a
// path without quotes, backslashes or control characters.
std::string with_path(std::string text, const std::string& path) {
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

// The order of the cases matters: a case's index picks its folder in the walk test, and
// clean-G4.tif has to land at the root, where a link points to it. The test also has the number of
// mislabelled and damaged cases in its expected summary.
std::vector<Case> table() {
  std::vector<Case> cases;
  for (const char* coding : {"none", "MH", "G3-1D", "G3-2D", "G4", "LZW", "PackBits", "Deflate"})
    cases.push_back({std::string("clean-") + coding + ".tif", clean_file(coding, 200, 60), "clean",
                     {fax(coding, 200, 60)}, "", "", ""});
  {
    PageText bare = fax("G4", 120, 30);
    bare.xres = bare.yres = "null";
    cases.push_back({"no-resolution.tif", clean_file("G4", 120, 30, false), "clean", {bare}, "", "", ""});
  }
  {
    PageText tiled = fax("none", 100, 40);
    tiled.xres = "80";
    // The resolution is given per centimetre here: 80 and 77 times 2.54 are about 203 and 196 per
    // inch, near the values fax() sets. The report is expected to keep the file's own unit and not
    // convert.
    tiled.yres = "77";
    tiled.unit = "cm";
    tiled.tiled = true;
    tiled.strips = 4 * 3;
    cases.push_back({"tiled.tif", tiled_file(100, 40), "clean", {tiled}, "", "", ""});
  }
  for (const char* coding : {"G3-1D", "G3-2D", "G4"})
    cases.push_back({std::string("burst-") + coding + ".tif", burst_file(coding, 1728, 200, 0.4, 6), "damaged",
                     {fax(coding, 1728, 200)}, "", "", "rows"});
  cases.push_back({"cut-short.tif", cut_short_file(1728, 200, 0.5), "damaged", {fax("G4", 1728, 200)}, "", "",
                   "rows"});
  // The coding expected is the one the file claims, G3-1D; the one that really decodes it appears
  // only in read_as, which comes from fax2pbm.
  cases.push_back({"mislabelled.tif", mislabelled_file(300, 80), "mislabelled", {fax("G3-1D", 300, 80)}, "", "",
                   ""});
  {
    PageText recorded = fax("G4", 200, 50);
    // The file's own records speak of bad lines, yet the status stays clean: they are passed on in
    // file_records and do not count as damage.
    recorded.records = R"({"bad_lines":3,"consecutive_bad_lines":2,"clean":false})";
    cases.push_back({"recorded.tif", recorded_file(200, 50), "clean", {recorded}, "", "", ""});
  }
  cases.push_back({"not-tiff.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "not-tiff", {}, "", "", ""});
  cases.push_back({"empty.tif", Bytes{}, "not-tiff", {}, "", "", ""});
  cases.push_back({"eight-bit.tif", eight_bit_file(), "unreadable", {},
                   R"({"page":1,"status":"unreadable","error":"Invalid TIFF file %s"})", "Invalid TIFF file %s", ""});
  {
    PageText p = fax("G4", 64, 20);
    p.xres = p.yres = "null";
    // The pages read before the chain turns back are still listed, but the file as a whole is
    // unreadable and carries the error at the top level.
    cases.push_back({"loop.tif", looping_file(), "unreadable", {p, p}, "",
                     "IFD chain of %s loops back to page 1", ""});
    // With one good page before it, an unreadable page makes the file damaged, not unreadable, and
    // the error stands in that page's entry alone. In eight-bit.tif, where no page can be read,
    // the message appears in both places.
    cases.push_back({"bad-second-ifd.tif", bad_second_ifd_file(), "damaged", {p},
                     R"({"page":2,"status":"unreadable","error":"Error reading IFD in %s"})", "", ""});
  }
  // Names that are hard to carry: the same clean page under each.
  for (const char* name : {"with space.tif", "new\nline.tif", "not-utf8-\xFF\xE9.tif", "quote\"back\\slash.tif"})
    cases.push_back({name, clean_file("G4", 96, 24), "clean", {fax("G4", 96, 24)}, "", "", ""});
  return cases;
}

// Builds the whole line except "ms", which differs from run to run. Widths, codings and the file's
// status come from the table, damaged rows and readings from a run of fax2pbm on the same path,
// and the size from the disk. stat follows links, so a link is expected to show its target's size.
std::string expected_line(const Case& c, const std::string& path) {
  struct stat st{};
  stat(path.c_str(), &st);
  const std::map<int, Fax2pbmPage> reported = fax2pbm_pages(path);
  std::string pages = "[";
  int number = 0;
  for (const PageText& p : c.pages) {
    ++number;
    const auto found = reported.find(number);
    pages += (number > 1 ? "," : "") + page_json(number, p, found == reported.end() ? Fax2pbmPage{} : found->second);
  }
  // The tail needs a comma only after a readable page: bad-second-ifd.tif has one before it,
  // eight-bit.tif has none.
  if (!c.tail.empty()) pages += (number > 0 ? "," : "") + with_path(c.tail, path);
  pages += "]";
  std::string line = "{\"path\":" + json_string(path);
  if (!is_utf8(path)) line += ",\"path_b64\":\"" + base64_encode(path) + "\"";
  line += ",\"status\":\"" + c.status + "\"";
  if (!c.error.empty()) line += ",\"error\":" + json_string(with_path(c.error, path));
  return line + ",\"bytes\":" + std::to_string(st.st_size) + ",\"mtime\":\"2009-04-12T10:31:07Z\",\"pages\":" +
         pages + "}";
}

void set_fixed_time(const std::string& path) {
  const timespec times[2] = {{fixed_time, 0}, {fixed_time, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

TEST(FaxcheckTable, EveryFileGivesItsLineInWalkOrderWithFax2pbmsDamage) {
  const TempFolder folder("faxtest-audit");
  const std::string root = folder.path().string() + "/archive";
  fs::create_directories(root + "/sub/deeper");
  const std::vector<Case> cases = table();
  std::map<std::string, const Case*> by_path;
  for (const Case& c : cases) {
    // Half of the table one folder down, a few two: the walk goes in.
    const size_t i = by_path.size();
    // Even indexes go to the root, odd multiples of three (3, 9, 15, 21) to sub/deeper, the other
    // odd ones to sub. clean-G4.tif is index 4 and so lies at the root, where the link made below
    // expects it.
    const std::string path = root + (i % 2 == 0 ? "/" : i % 3 == 0 ? "/sub/deeper/" : "/sub/") + c.name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!c.bytes.empty()) std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    // Has to follow fclose: the buffered bytes may be written only then, which would set the
    // modification time to now again.
    set_fixed_time(path);
    by_path[path] = &c;
  }
  // A link back up (a loop, not followed), a link to a file (checked under
  // its own path) and one to nothing (a file that cannot be opened).
  fs::create_directory_symlink("..", root + "/sub/up");
  fs::create_symlink("../clean-G4.tif", root + "/sub/link-to-G4.tif");
  fs::create_symlink("nothing-here.tif", root + "/dangling.tif");
  const Case* linked = nullptr;
  for (const Case& c : cases)
    if (c.name == "clean-G4.tif") linked = &c;
  ASSERT_NE(linked, nullptr);
  ASSERT_TRUE(by_path.contains(root + "/clean-G4.tif"));

  const std::string missing = folder.path().string() + "/missing.tif";
  const ProgramRun r = run_program({faxcheck, "-j", "3", root, missing});
  EXPECT_EQ(r.exit_code, 1) << r.err;  // unreadable files among them
  const std::vector<std::string> lines = lines_of(r.out);

  // The walk's order: sorted bytewise, folder by folder, as the paths sort.
  std::vector<std::string> expected_paths;
  for (const auto& [path, c] : by_path) expected_paths.push_back(path);
  expected_paths.push_back(root + "/sub/link-to-G4.tif");
  expected_paths.push_back(root + "/dangling.tif");
  // Strings compare as unsigned bytes, so the name with \xFF sorts after the ASCII ones. Sorting
  // whole paths equals a walk folder by folder only while no sibling's name is a folder's name
  // followed by a byte below '/': "sub-x.tif" beside "sub" would sort before "sub/..." here, but
  // after "sub" in a sorted listing.
  std::sort(expected_paths.begin(), expected_paths.end(), [](const std::string& a, const std::string& b) {
    // Bytewise within a folder, the folder's files and subfolders as one sorted list.
    return a < b;
  });
  // Added after the sort because arguments keep their order on the command line: everything under
  // root first, then this path.
  expected_paths.push_back(missing);
  ASSERT_EQ(lines.size(), expected_paths.size()) << r.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& path = expected_paths[i];
    SCOPED_TRACE(path);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    std::string expected;
    // Neither path leads to a file, so there is no size or time to report and both are null.
    if (path == missing || path == root + "/dangling.tif") {
      expected = "{\"path\":" + json_string(path) + ",\"status\":\"unreadable\",\"error\":" +
                 json_string("Could not open " + path) + ",\"bytes\":null,\"mtime\":null,\"pages\":[]}";
    } else {
      // The link has no entry in by_path; it is expected to give the page of clean-G4.tif under
      // the link's own path.
      const Case& c = path == root + "/sub/link-to-G4.tif" ? *linked : *by_path.at(path);
      expected = expected_line(c, path);
      if (!c.expected_rows.empty()) {
        EXPECT_NE(expected.find("\"damaged_rows\":[["), std::string::npos) << "fax2pbm -d names no rows";
      }
    }
    EXPECT_EQ(without_ms(lines[i]), expected);
    // The comparison above leaves "ms" out, so its form is checked here: one decimal, placed just
    // before "pages".
    EXPECT_TRUE(std::regex_search(lines[i], std::regex(R"(,"ms":[0-9]+\.[0-9],"pages":)"))) << lines[i];
  }
  // The summary counts them.
  EXPECT_NE(r.err.find("faxcheck: " + std::to_string(lines.size()) + " files, "), std::string::npos) << r.err;
  // The five are the three bursts, cut-short.tif and bad-second-ifd.tif.
  EXPECT_NE(r.err.find(" 1 mislabelled, 5 damaged ("), std::string::npos) << r.err;
}

TEST(FaxcheckTable, MislabelledAndDamagedReadingsAreFax2pbms) {
  // The reading's name and the runs, spot-checked against fax2pbm's words.
  const TempFolder folder("faxtest-audit");
  const std::string mislabelled = folder.write("m.tif", mislabelled_file(300, 80));
  const ProgramRun m = run_program({faxcheck, "-q", mislabelled});
  EXPECT_EQ(m.exit_code, 3);
  // The page says "read-as" where the file's status says "mislabelled".
  EXPECT_NE(m.out.find(R"("status":"read-as","damaged_rows":[],"read_as":"Group 4",)"), std::string::npos) << m.out;
  const std::string damaged = folder.write("d.tif", burst_file("G3-1D", 1728, 200, 0.4, 6));
  const ProgramRun d = run_program({faxcheck, "-q", damaged});
  EXPECT_EQ(d.exit_code, 3);
  const ProgramRun f = run_program({fax2pbm, "-d", damaged});
  std::smatch rows;
  // The search stops at the first run fax2pbm prints, so only the first pair in damaged_rows is
  // compared.
  ASSERT_TRUE(std::regex_search(f.err, rows, std::regex(R"(rows ([0-9]+)-([0-9]+) damaged)"))) << f.err;
  EXPECT_NE(d.out.find("\"damaged_rows\":[[" + rows[1].str() + "," + rows[2].str() + "]"), std::string::npos)
      << d.out << f.err;
  EXPECT_EQ(d.err, "");  // -q: no summary
}

TEST(FaxcheckTable, ExitCodesSayTheWorstFile) {
  const TempFolder folder("faxtest-audit");
  const std::string clean = folder.write("clean.tif", clean_file("G4", 64, 20));
  const std::string text = folder.write("text.txt", Bytes{'x'});
  const std::string mislabelled = folder.write("m.tif", mislabelled_file(120, 30));
  const std::string damaged = folder.write("d.tif", cut_short_file(400, 100, 0.5));
  const std::string unreadable = folder.write("u.tif", eight_bit_file());
  // The codes do not rank by number: 1 (unreadable) outweighs 3 (damaged or mislabelled), which
  // outweighs 0. The unreadable file stands in the middle of its list, so a code taken from the
  // first or last file alone would fail.
  const struct {
    std::vector<std::string> files;
    int code;
  } cases[] = {
      {{clean}, 0},
      {{clean, text}, 0},  // a file that is not TIFF is reported, not held against the archive
      {{clean, mislabelled}, 3},
      {{damaged, clean}, 3},
      {{damaged, unreadable, clean}, 1},
      {{folder.path().string() + "/none-such.tif"}, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {faxcheck, "-q"};
    argv.insert(argv.end(), c.files.begin(), c.files.end());
    const ProgramRun r = run_program(argv);
    EXPECT_EQ(r.exit_code, c.code) << r.out;
    EXPECT_EQ(lines_of(r.out).size(), c.files.size());
  }
}

TEST(FaxcheckCommandLine, BadCommandLinesGiveTheUsageAndExitCode2) {
  // Among these are no paths at all, numbers that are zero, negative, fractional or words, options
  // without their value, --resume without a report to resume, and both forms of reading names from
  // standard input at once.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"-j", "0", "x"}, {"-j", "two", "x"}, {"-t"}, {"-t", "-1", "x"}, {"-m", "1.5", "x"},
           {"--resume", "x"}, {"-x", "x"}, {"-", "-0"}, {"-o"}}) {
    std::vector<std::string> argv = {faxcheck};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProgramRun r = run_program(argv);
    EXPECT_EQ(r.exit_code, 2) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: faxcheck"), std::string::npos) << r.err;
  }
  const ProgramRun help = run_program({faxcheck, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("usage: faxcheck", 0), 0u);
  // "--" ends the options: a file named "-q" is a path.
  const TempFolder folder("faxtest-audit");
  folder.write("-q", clean_file("G4", 64, 20));
  // The shell changes folder first so that the name can be given as a bare "-q"; with its folder
  // in front it would not begin with a dash and would prove nothing. The -q before "--" is still
  // the option.
  const ProgramRun dashed = run_program({"/bin/sh", "-c", "cd '" + folder.path().string() + "' && " + faxcheck +
                                                             " -q -j1 -- -q"});
  EXPECT_EQ(dashed.exit_code, 0) << dashed.err;
  EXPECT_EQ(dashed.out.rfind("{\"path\":\"-q\",\"status\":\"clean\"", 0), 0u) << dashed.out;
}

TEST(FaxcheckReport, LinesAreAppendedToTheReportAndWriteErrorsSaySo) {
  const TempFolder folder("faxtest-audit");
  const std::string clean = folder.write("clean.tif", clean_file("G4", 64, 20));
  const std::string report = folder.file("report.jsonl");
  ASSERT_EQ(run_program({faxcheck, "-q", "-o", report, clean}).exit_code, 0);
  const ProgramRun second = run_program({faxcheck, "-o", report, clean});
  EXPECT_EQ(second.exit_code, 0);
  // With -o the lines go to the report alone, and the summary still goes to standard error.
  EXPECT_EQ(second.out, "");
  EXPECT_NE(second.err.find("faxcheck: 1 file, 1 page: 1 clean,"), std::string::npos) << second.err;
  EXPECT_EQ(lines_of(file_contents(report)).size(), 2u);
  // On Linux every write to this device fails as if the disk were full. The file itself is clean,
  // so the exit code 1 can come only from the failed write, and the message appears in spite of
  // -q.
  if (fs::exists("/dev/full")) {
    const ProgramRun full = run_program({faxcheck, "-q", "-o", "/dev/full", clean});
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_EQ(full.err, "faxcheck: write error on /dev/full\n");
  }
}
