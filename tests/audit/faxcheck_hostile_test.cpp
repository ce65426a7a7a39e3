// Every hostile file of the test table through faxcheck with a short -t:
// each gives exactly one line of JSON (read with jq where it is installed),
// the status its damage is built to give, within -t, and the run ends in
// time (under the sanitizers too); each says of its pages what fax2pbm -d
// says of them. In parts, each a share of the files in one run of faxcheck,
// so that each test stays short under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "audit/report_text.h"
#include "child_run.h"
#include "hostile_files.h"
#include "run_program.h"
#include "support/temp_folder.h"

namespace {

constexpr int parts = 4;
// The seconds a worker may take, and the workers at once: the slowest file
// of the table takes about a second, three under the sanitizers (whose
// builds give more).
#ifndef FAXCHECK_HOSTILE_SECONDS
#define FAXCHECK_HOSTILE_SECONDS 5
#endif
constexpr int seconds = FAXCHECK_HOSTILE_SECONDS;
constexpr int jobs = 2;

class FaxcheckHostile : public testing::TestWithParam<int> {};

TEST_P(FaxcheckHostile, EveryHostileFileGivesOneLineWithItsStatusWithinTheTimeLimit) {
  const TempFolder folder("faxtest-hostile");
  const TempFolder scratch("faxtest-hostile-run");
  std::map<std::string, std::vector<std::string>> expected;  // path: the statuses it may have
  int index = 0;
  for (const auto& files : {hostile::hostile_files(), hostile::sound_files()})
    for (const hostile::HostileFile& h : files)
      if (index++ % parts == GetParam()) expected[folder.write(h.name + ".tif", h.bytes)] = hostile::audit_statuses(h);
  ASSERT_GT(expected.size(), 20u);

  // A run whose every worker keeps to -t ends within this; past it faxcheck
  // itself is stuck.
  const auto files = static_cast<int>(expected.size());
  const auto bound = std::chrono::seconds(seconds * ((files + jobs - 1) / jobs) + 10);
  const ChildRun r = run_child({FAXCHECK_PATH, "-q", "-j", std::to_string(jobs), "-t", std::to_string(seconds),
                                folder.path().string()},
                               scratch.path().string(), bound);
  ASSERT_FALSE(r.timed_out) << "faxcheck did not end within " << bound.count() << " s";
  ASSERT_EQ(r.signal, 0) << r.err;
  EXPECT_TRUE(r.exit_code == 1 || r.exit_code == 3) << r.err;
  std::printf("%d files: %.2f s, %.2f s of processor time\n", files, r.wall_seconds, r.cpu_seconds);

  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n') << "the last line is not ended";
  // Each line one JSON object with a string path and status and a number ms,
  // as jq reads it: one value per line, no more.
  if (on_path("jq")) {
    const std::string report = scratch.write("report.jsonl", std::vector<uint8_t>(r.out.begin(), r.out.end()));
    const ProgramRun jq = run_shell(
        "jq -c 'if type == \"object\" and (.path | type) == \"string\" and (.status | type) == \"string\" and "
        "(.ms | type) == \"number\" then [.path, .status] else error(\"not a report line\") end' '" +
        report + "'");
    EXPECT_EQ(jq.exit_code, 0) << jq.err;
    EXPECT_EQ(lines_of(jq.out).size(), lines.size()) << "jq reads another number of values than lines";
  }
  std::vector<std::string> seen;
  std::vector<DamageSaid> said;
  std::vector<size_t> readable;
  double slowest = 0;
  std::string slowest_path;
  for (const std::string& line : lines) {
    const auto file = read_report_line(line);
    ASSERT_TRUE(file) << line;
    seen.push_back(file->path);
    const auto it = expected.find(file->path);
    ASSERT_NE(it, expected.end()) << "a line for a file not given: " << line;
    const std::vector<std::string>& statuses = it->second;
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), file->status), statuses.end())
        << "status " << file->status << ", not " << statuses.front() << ": " << line;
    const size_t ms_at = line.find(",\"ms\":");
    ASSERT_NE(ms_at, std::string::npos) << line;
    const double ms = std::strtod(line.c_str() + ms_at + 6, nullptr);
    EXPECT_LE(ms, seconds * 1000.0) << line;
    if (ms > slowest) slowest = ms, slowest_path = file->path;
    said.push_back(report_damage(line));
    readable.push_back(said.back().pages.size());
  }
  std::printf("slowest: %s, %.1f ms\n", slowest_path.c_str(), slowest);
  std::vector<std::string> given;
  for (const auto& [path, statuses] : expected) given.push_back(path);
  EXPECT_EQ(seen, given) << "not one line per file, in the order of the walk";
  const std::vector<DamageSaid> by_fax2pbm = fax2pbm_damages(FAX2PBM_PATH, seen, readable);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(said[i], by_fax2pbm[i]) << seen[i];
}

INSTANTIATE_TEST_SUITE_P(Parts, FaxcheckHostile, testing::Range(0, parts));

}  // namespace
