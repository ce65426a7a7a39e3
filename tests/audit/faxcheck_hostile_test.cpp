// Every hostile file of the test table through faxcheck: each gives one
// line, within -t, never a timeout or a crash (under the sanitizers too).
#include <gtest/gtest.h>

#include <set>

#include "audit/report_text.h"
#include "hostile_files.h"
#include "run_program.h"
#include "support/temp_folder.h"

TEST(FaxcheckHostile, EveryHostileFileGivesOneLineWithinTheTimeLimit) {
  const TempFolder folder("faxtest-hostile");
  std::set<std::string> paths;
  for (const hostile::HostileFile& h : hostile::hostile_files())
    paths.insert(folder.write(h.name + ".tif", h.bytes));
  for (const hostile::HostileFile& h : hostile::sound_files())
    paths.insert(folder.write("sound-" + h.name + ".tif", h.bytes));
  const ProgramRun r = run_program({FAXCHECK_PATH, "-q", "-j", "3", "-t", "60", folder.path().string()});
  EXPECT_TRUE(r.exit_code == 1 || r.exit_code == 3) << r.err;
  std::vector<std::string> seen;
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
  }
  EXPECT_EQ(seen, std::vector<std::string>(paths.begin(), paths.end()));
}
