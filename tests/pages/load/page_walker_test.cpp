// The page walker: the chain forward and back, the one loop rule, the page
// limit, and opening files that are missing or not TIFF.
#include "pages/load/page_walker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_pages.h"
#include "support/tiff_builder.h"

using testpages::PageLayout;

namespace {

// Pages that tell each other apart by their first byte: page n (from 1) is
// 8 x 1 pixels of the byte n.
std::vector<uint8_t> numbered_file(size_t count, std::optional<size_t> last_links_to = {}) {
  std::vector<PageLayout> pages(count);
  for (size_t i = 0; i < count; ++i) {
    pages[i].width = 8;
    pages[i].rows = 1;
    pages[i].photometric = 1;
    pages[i].fill = static_cast<uint8_t>(i + 1);
  }
  return testpages::build_pages(pages, last_links_to);
}

int load_byte(PageWalk& walk) {
  const PageLoad load = load_walk_page(walk, PageSettings{});
  return load.fault == PageFault::none ? walk_page().data[0] : -1;
}

class PageWalker : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(begin_page_walks()); }
  void TearDown() override {
    close_walk(walk_);
    end_page_walks();
  }

  // The page loaded at the current place: its byte, or -1 on a fault.
  int load() { return load_byte(walk_); }

  PageWalk walk_;
};

// Each step is a key of the viewer: '+' next, '-' back; after every step that
// moves, the page is loaded. The trace lists the pages shown and the refused
// steps by their result.
std::string run_steps(PageWalk& walk, const std::string& keys, int (*load)(PageWalk&)) {
  std::string trace = std::to_string(load(walk));
  for (char key : keys) {
    const WalkStep step = key == '+' ? step_forward(walk) : step_back(walk);
    switch (step) {
      case WalkStep::moved: trace += " " + std::to_string(load(walk)); break;
      case WalkStep::at_end: trace += " end"; break;
      case WalkStep::loops: trace += " loop" + std::to_string(loop_target_page(walk)); break;
      case WalkStep::at_limit: trace += " limit"; break;
    }
  }
  return trace;
}

TEST_F(PageWalker, StepsAlongTheChainWithOneRuleAgainstLoops) {
  struct Case {
    const char* name;
    size_t pages;
    std::optional<size_t> last_links_to;
    uint32_t limit;
    std::string keys;
    std::string trace;
  };
  const Case cases[] = {
      {"one page", 1, {}, 0, "+-", "1 end end"},
      {"forward and back", 3, {}, 0, "++-+-+++", "1 2 3 2 3 2 3 end end"},
      {"back from the first", 2, {}, 0, "-+-", "1 end 2 1"},
      {"an IFD that names itself", 1, 0, 0, "++", "1 loop1 loop1"},
      {"a chain back to page 2", 4, 1, 0, "+++++-", "1 2 3 4 loop2 loop2 3"},
      {"the page limit", 5, {}, 3, "+++--++", "1 2 3 limit 2 1 2 3"},
      {"a loop within the limit", 2, 0, 2, "++", "1 2 loop1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tiffbuild::write_temp_file(numbered_file(c.pages, c.last_links_to));
    ASSERT_EQ(open_walk(walk_, path.c_str(), c.limit), WalkOpen::opened);
    EXPECT_EQ(run_steps(walk_, c.keys, load_byte), c.trace);
    close_walk(walk_);
  }
}

// The next IFD is known from the page at the chain's end only once it is
// loaded; the first page's faults do not stop the walk from going on.
TEST_F(PageWalker, TheChainGrowsFromLoadedPagesOnly) {
  std::vector<PageLayout> pages(2);
  pages[0].compression = 7;  // JPEG: refused by the loader, but its IFD links on
  pages[1].width = 8;
  pages[1].rows = 1;
  pages[1].fill = 0x5A;
  pages[1].photometric = 1;
  const std::string path = tiffbuild::write_temp_file(testpages::build_pages(pages));
  ASSERT_EQ(open_walk(walk_, path.c_str(), 0), WalkOpen::opened);
  EXPECT_EQ(step_forward(walk_), WalkStep::at_end);  // nothing loaded yet
  EXPECT_EQ(load(), -1);
  ASSERT_EQ(step_forward(walk_), WalkStep::moved);
  EXPECT_EQ(load(), 0x5A);
}

TEST_F(PageWalker, OpeningFailsForMissingAndForeignFiles) {
  const std::string missing = tiffbuild::write_temp_file({1}) + ".not-there";
  EXPECT_EQ(open_walk(walk_, missing.c_str(), 0), WalkOpen::cannot_open);
  const std::string gif = tiffbuild::write_temp_file({'G', 'I', 'F', '8', '9', 'a', 0, 0});
  EXPECT_EQ(open_walk(walk_, gif.c_str(), 0), WalkOpen::not_tiff);
  EXPECT_EQ(walk_.file, nullptr);  // nothing stays open
  const std::string tiff = tiffbuild::write_temp_file(numbered_file(1));
  EXPECT_EQ(open_walk(walk_, tiff.c_str(), 0), WalkOpen::opened);
  EXPECT_EQ(load(), 1);
}

}  // namespace
