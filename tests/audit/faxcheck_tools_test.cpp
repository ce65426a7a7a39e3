// The report as others read it: every line parses with jq, and path_b64
// gives a name's exact bytes back; and the GNU parallel recipe of the
// README, run here with two jobs, gives the same lines (as a set, apart
// from "ms") as one run of faxcheck, in its line and NUL-separated forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "audit_files.h"
#include "run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace auditfiles;

namespace {

const std::string faxcheck = FAXCHECK_PATH;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A folder of files of several states under names of every kind (those
// with line ends only when `line_ends`).
std::set<std::string> make_archive(const TempFolder& folder, const std::string& under, bool line_ends) {
  std::set<std::string> names;
  const std::vector<std::string> odd = {"with space.tif", "tab\there.tif", "caf\xC3\xA9.tif", "latin1-\xE9.tif",
                                        "bad-\xFF\xFE.tif", "quote\"s.tif", "back\\slash.tif"};
  int i = 0;
  auto add = [&](const std::string& name) {
    const Bytes bytes = i % 3 == 0 ? clean_file("G4", 64, 20) : i % 3 == 1 ? cut_short_file(300, 60, 0.5)
                                                                            : Bytes{'t', 'e', 'x', 't'};
    ++i;
    names.insert(folder.write(under + "/" + name, bytes));
  };
  fs::create_directories(folder.path() / under / "sub");
  for (const std::string& name : odd) add(name);
  for (int k = 0; k < 20; ++k) add((k % 2 ? "sub/" : "") + std::to_string(k) + ".tif");
  if (line_ends) {
    add("new\nline.tif");
    add("sub/two\n\nends\n.tif");
  }
  return names;
}

std::multiset<std::string> line_set(const std::string& out) {
  std::multiset<std::string> set;
  for (const std::string& line : lines_of(out)) set.insert(without_ms(line));
  return set;
}

}  // namespace

TEST(FaxcheckTools, EveryLineParsesWithJqAndPathB64GivesTheExactBytes) {
  if (!on_path("jq")) GTEST_SKIP() << "jq is not installed (scripts/install-deps installs it)";
  if (!on_path("base64")) GTEST_SKIP() << "base64 is not installed";
  const TempFolder folder("faxtest-jq");
  const std::set<std::string> names = make_archive(folder, "archive", true);
  const std::string archive = (folder.path() / "archive").string();
  const std::string report = folder.file("report.jsonl");
  ASSERT_EQ(run_program({faxcheck, "-q", "-o", report, archive}).exit_code, 3);
  // jq reads every line as one object, with every key.
  const ProgramRun parsed = run_shell("jq -e -c 'select(has(\"path\") and has(\"status\") and has(\"bytes\") and "
                                      "has(\"mtime\") and has(\"ms\") and has(\"pages\")) | .status' " +
                                      quoted(report) + " | wc -l");
  EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
  EXPECT_EQ(std::stoul(parsed.out), names.size()) << parsed.err;
  // Every page of a readable file carries every key.
  const ProgramRun keys = run_shell(
      "jq -e -s '[.[].pages[] | select(.status != \"unreadable\") | keys == [\"coding\",\"damaged_rows\","
      "\"file_records\",\"fill_order\",\"height\",\"page\",\"read_as\",\"status\",\"strips\",\"unit\",\"width\","
      "\"xres\",\"yres\"]] | all' " + quoted(report));
  EXPECT_EQ(keys.exit_code, 0) << keys.out << keys.err;
  // The exact bytes of each name: from path_b64 where there is one (and only
  // there), from path otherwise; NUL-separated, so that line ends survive.
  const ProgramRun exact = run_shell(
      "jq -j 'if .path_b64 then .path_b64 else (.path | @base64) end | . + \"\\n\"' " + quoted(report) +
      " | while read -r b; do printf '%s' \"$b\" | base64 -d; printf '\\0'; done");
  ASSERT_EQ(exact.exit_code, 0) << exact.err;
  std::set<std::string> decoded;
  for (size_t at = 0; at < exact.out.size();) {
    const size_t end = exact.out.find('\0', at);
    decoded.insert(exact.out.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(decoded, names);
  const ProgramRun b64 = run_shell("jq -r 'select(.path_b64) | .path' " + quoted(report) + " | wc -l");
  EXPECT_EQ(std::stoul(b64.out), 2u) << "path_b64 only for the two names that are not UTF-8";
}

TEST(FaxcheckTools, TheParallelRecipeGivesTheLinesOfOneRun) {
  if (!on_path("parallel") || run_shell("parallel --version | grep -q 'GNU parallel'").exit_code != 0)
    GTEST_SKIP() << "GNU parallel is not installed (scripts/install-deps installs it)";
  const TempFolder folder("faxtest-parallel");
  // Relative paths, as the recipe is typed in the archive's parent folder.
  const std::string cd = "cd " + quoted(folder.path().string()) + " && ";
  make_archive(folder, "archive", false);
  const ProgramRun one = run_shell(cd + faxcheck + " -q archive");
  ASSERT_EQ(one.exit_code, 3) << one.err;
  ASSERT_GT(lines_of(one.out).size(), 20u);
  // Two jobs of at most 7 files each: several faxcheck runs, two at a time.
  const ProgramRun lines = run_shell(cd + "find archive -type f | parallel -j 2 --pipe -N 7 " + faxcheck +
                                     " -q - > report.jsonl; cat report.jsonl");
  EXPECT_EQ(line_set(lines.out), line_set(one.out)) << lines.err;

  // The NUL-separated form, on names with line ends.
  const TempFolder ends("faxtest-parallel");
  const std::string cd_ends = "cd " + quoted(ends.path().string()) + " && ";
  make_archive(ends, "archive", true);
  const ProgramRun one_ends = run_shell(cd_ends + faxcheck + " -q archive");
  const ProgramRun nul = run_shell(cd_ends + "find archive -type f -print0 | parallel -j 2 -0 --pipe --recend '\\0' "
                                             "-N 7 " + faxcheck + " -q -0 > report.jsonl; cat report.jsonl");
  EXPECT_EQ(line_set(nul.out), line_set(one_ends.out)) << nul.err;
  EXPECT_NE(one_ends.out.find("new\\nline.tif"), std::string::npos);
}

TEST(FaxcheckTools, TheProgressLineOnlyOnATerminalAndNotWithQ) {
  if (!on_path("script")) GTEST_SKIP() << "script (util-linux) is not installed: no terminal to run in";
  const TempFolder folder("faxtest-progress");
  std::string files;
  // 40 files of 10 ms each: long enough for a line after the first.
  for (int i = 0; i < 40; ++i) files += " " + quoted(folder.write("slow-" + std::to_string(i) + ".tif",
                                                                 clean_file("G4", 64, 20)));
  // Under script, standard error is a terminal; the report goes elsewhere.
  const std::string run = "script -qec \"" + std::string(FAXCHECK_HOOKED_PATH) + " -j 1 %s" + files +
                          " > /dev/null\" /dev/null";
  auto with = [&](const std::string& option) {
    std::string command = run;
    command.replace(command.find("%s"), 2, option);
    return run_shell(command);
  };
  const ProgramRun shown = with("");
  EXPECT_NE(shown.out.find("\rfaxcheck: "), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find(" of 40 files, "), std::string::npos) << shown.out;  // the total is known
  EXPECT_NE(shown.out.find("faxcheck: 40 files, 40 pages: 40 clean,"), std::string::npos) << shown.out;
  const ProgramRun quiet = with("-q");
  EXPECT_EQ(quiet.out.find("faxcheck:"), std::string::npos) << quiet.out;
  // Not a terminal: the summary alone.
  const ProgramRun piped = run_shell(std::string(FAXCHECK_HOOKED_PATH) + " -j 1" + files + " 2>&1 >/dev/null");
  EXPECT_EQ(piped.out.find('\r'), std::string::npos) << piped.out;
  EXPECT_EQ(piped.out.rfind("faxcheck: 40 files, 40 pages: 40 clean,", 0), 0u) << piped.out;
}
