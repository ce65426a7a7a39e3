// faxcheck over the shared corpus of real TIFF files: one line per file, in
// the walk's order, each saying of its pages what fax2pbm -d says of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "audit/report_text.h"
#include "run_program.h"
#include "support/corpus.h"

namespace fs = std::filesystem;

TEST(FaxcheckCorpus, EveryFileSaysWhatFax2pbmSays) {
  FAXSHOW_NEED_CORPUS();
  const std::string root = corpus_dir().string();
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  const ProgramRun r = run_program({FAXCHECK_PATH, "-q", "-j", "3", root});
  EXPECT_NE(r.exit_code, 2) << r.err;
  std::vector<std::string> seen;
  std::vector<DamageSaid> said;
  std::vector<size_t> readable;
  for (const std::string& line : lines_of(r.out)) {
    const auto file = read_report_line(line);
    ASSERT_TRUE(file) << line;
    EXPECT_NE(file->status, "timeout") << line;
    EXPECT_NE(file->status, "crashed") << line;
    seen.push_back(file->path);
    said.push_back(report_damage(line));
    readable.push_back(said.back().pages.size());
  }
  // The walk's order is bytewise within each folder, which here is the sorted
  // order of the whole paths (no name in the corpus is a folder's name
  // followed by a byte below '/').
  EXPECT_EQ(seen, files);
  const std::vector<DamageSaid> by_fax2pbm = fax2pbm_damages(FAX2PBM_PATH, seen, readable);
  for (size_t i = 0; i < seen.size() && i < by_fax2pbm.size(); ++i) EXPECT_EQ(said[i], by_fax2pbm[i]) << seen[i];
}
