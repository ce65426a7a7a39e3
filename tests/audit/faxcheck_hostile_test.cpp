// Every hostile file of the test table through faxcheck: each gives one
// line, within -t, never a timeout or a crash (under the sanitizers too),
// and says of its pages what fax2pbm -d says of them. In three parts, each
// a third of the files, so that each test stays short under the sanitizers.
#include <gtest/gtest.h>

#include <set>

#include "audit/report_text.h"
#include "hostile_files.h"
#include "run_program.h"
#include "support/temp_folder.h"

namespace {

constexpr int parts = 3;

class FaxcheckHostile : public testing::TestWithParam<int> {};

TEST_P(FaxcheckHostile, EveryHostileFileGivesOneLineWithinTheTimeLimit) {
  const TempFolder folder("faxtest-hostile");
  std::set<std::string> paths;
  int index = 0;
  for (const hostile::HostileFile& h : hostile::hostile_files())
    if (index++ % parts == GetParam()) paths.insert(folder.write(h.name + ".tif", h.bytes));
  for (const hostile::HostileFile& h : hostile::sound_files())
    if (index++ % parts == GetParam()) paths.insert(folder.write("sound-" + h.name + ".tif", h.bytes));
  ASSERT_GT(paths.size(), 20u);
  const ProgramRun r = run_program({FAXCHECK_PATH, "-q", "-j", "3", "-t", "60", folder.path().string()});
  EXPECT_TRUE(r.exit_code == 1 || r.exit_code == 3) << r.err;
  std::vector<std::string> seen;
  std::vector<DamageSaid> said;
  std::vector<size_t> readable;
  for (const std::string& line : lines_of(r.out)) {
    const auto file = read_report_line(line);
    ASSERT_TRUE(file) << line;
    seen.push_back(file->path);
    EXPECT_TRUE(file->status == "clean" || file->status == "mislabelled" || file->status == "damaged" ||
                file->status == "unreadable" || file->status == "not-tiff")
        << line;
    if (file->path.find("/sound-") != std::string::npos) {
      EXPECT_EQ(file->status, "clean") << line;
    }
    said.push_back(report_damage(line));
    readable.push_back(said.back().pages.size());
  }
  EXPECT_EQ(seen, std::vector<std::string>(paths.begin(), paths.end()));
  const std::vector<DamageSaid> by_fax2pbm = fax2pbm_damages(FAX2PBM_PATH, seen, readable);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(said[i], by_fax2pbm[i]) << seen[i];
}

INSTANTIATE_TEST_SUITE_P(Thirds, FaxcheckHostile, testing::Range(0, parts));

}  // namespace
