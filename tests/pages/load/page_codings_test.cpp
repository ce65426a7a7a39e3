// Pages in every coding, in strips and in tiles, load as libtiff decodes
// them: each fixture NAME-*.tif made by tiffcp (the loader's tiled CCITT
// pages in tests/pages/load/data, the codecs' pages in
// tests/pages/codecs/data, each folder with the script that made it) must
// load through the page loader to the bitmap libtiff decodes, NAME.pbm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pages/codecs/codecs.h"
#include "pages/load/page_walker.h"

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = FAXSHOW_SOURCE_DIR;
const fs::path fixture_dirs[] = {source_dir / "tests/pages/load/data", source_dir / "tests/pages/codecs/data"};

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A P4 PBM (1 is black) as the viewer holds a page (1 is white), padding
// bits 0; empty when the file is no PBM of this plain form.
std::vector<uint8_t> pbm_as_page(const std::vector<uint8_t>& pbm, uint32_t& width, uint32_t& rows) {
  const std::string text(pbm.begin(), pbm.begin() + static_cast<long>(std::min<size_t>(pbm.size(), 64)));
  unsigned w = 0, h = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "P4 %u %u%n", &w, &h, &used) != 2) return {};
  width = w;
  rows = h;
  std::vector<uint8_t> page(pbm.begin() + used + 1, pbm.end());
  for (auto& b : page) b = static_cast<uint8_t>(~b);
  return page;
}

// The loaded page's rows with their padding bits 1, as pbm_as_page gives
// them: what the load leaves beyond the width is no part of the page.
std::vector<uint8_t> loaded_rows(const PageBitmap& page) {
  std::vector<uint8_t> rows(page.data.get(), page.data.get() + size_t{page.rows} * page.bytes_per_row);
  const unsigned tail = page.width % 8;
  if (tail != 0) {
    const auto padding = static_cast<uint8_t>(0xFFu >> tail);
    for (size_t r = 0; r < page.rows; ++r) rows[r * page.bytes_per_row + page.bytes_per_row - 1] |= padding;
  }
  return rows;
}

struct Fixture {
  fs::path tiff;
  fs::path pbm;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> found;
  for (const fs::path& dir : fixture_dirs) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      const size_t dash = name.find('-');
      if (entry.path().extension() != ".tif" || dash == std::string::npos) continue;
      found.push_back({entry.path(), dir / (name.substr(0, dash) + ".pbm")});
    }
  }
  std::sort(found.begin(), found.end(), [](const Fixture& a, const Fixture& b) { return a.tiff < b.tiff; });
  return found;
}

class PageCodings : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override { ASSERT_TRUE(begin_page_walks()); }
  void TearDown() override {
    close_walk(walk_);
    end_page_walks();
  }
  PageWalk walk_;
};

TEST_P(PageCodings, LoadAsLibtiffDecodes) {
  const Fixture& f = GetParam();
  if (f.tiff.filename().string().find("-jbig") != std::string::npos && !codec_handles(34661))
    GTEST_SKIP() << "a build without jbigkit reads no JBIG";
  uint32_t width = 0, rows = 0;
  const std::vector<uint8_t> want = pbm_as_page(read_file(f.pbm), width, rows);
  ASSERT_FALSE(want.empty()) << f.pbm;
  ASSERT_EQ(open_walk(walk_, f.tiff.c_str(), 1), WalkOpen::opened);
  const PageLoad load = load_walk_page(walk_, PageSettings{});
  ASSERT_EQ(load.fault, PageFault::none) << page_fault_message(load, f.tiff.string());
  const PageBitmap& page = walk_page();
  ASSERT_EQ(page.width, width);
  ASSERT_EQ(page.rows, rows);
  EXPECT_TRUE(loaded_rows(page) == want) << "the page differs from libtiff's decode";
}

std::string fixture_name(const testing::TestParamInfo<Fixture>& info) {
  std::string name = info.param.tiff.parent_path().parent_path().filename().string() + "_" +
                     info.param.tiff.stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PageCodings, ::testing::ValuesIn(fixtures()), fixture_name);

}  // namespace
