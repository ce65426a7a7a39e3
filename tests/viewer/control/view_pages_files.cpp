// Test helper for the X server test of the viewer's pages keys: makes its
// files with the TIFF builder, and compares a saved turned file with the
// original's pages turned, through our loader.
// Usage: view_pages_files make DIR
//        view_pages_files same-turned ORIGINAL SAVED QUARTER-TURNS
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pages/ccitt/fax_encoder.h"
#include "pages/load/page_walker.h"
#include "support/test_pages.h"
#include "support/tiff_builder.h"
#include "viewer/display/turn_page.h"

namespace {

// A Group 4 page, 0 bits black: a black block over the top left quarter,
// lines of "text" and a bar whose length tells the page.
testpages::PageLayout g4_page(uint32_t width, uint32_t rows, uint32_t mark) {
  // Rows are padded to whole bytes: 1728 pixels take 216 bytes and 2200 take 275.
  const uint32_t bpr = (width + 7) / 8;
  std::vector<uint8_t> bits(size_t{bpr} * rows, 0xFF);
  // The highest bit of a byte is its leftmost pixel, so x = 10 clears 0x20 in the row's second
  // byte.
  auto black = [&](uint32_t x, uint32_t y) { bits[size_t{y} * bpr + x / 8] &= uint8_t(~(0x80u >> (x % 8))); };
  for (uint32_t y = 0; y < rows / 4; ++y)
    for (uint32_t x = 0; x < width / 4; ++x) black(x, y);
  // The lines are 12 rows high and 40 apart. With y + 20 < rows the last one ends inside the page.
  for (uint32_t y = rows / 2; y + 20 < rows; y += 40)
    for (uint32_t dy = 0; dy < 12; ++dy)
      for (uint32_t x = width / 8; x < width * 7 / 8; ++x)
        if ((x / 9) % 3 != 0) black(x, y + dy);
  // The subtraction is unsigned, so `rows` must be at least 30. Mark 0 gives a bar of 40 pixels
  // and mark 5 one of 140; std::min keeps a long bar inside the row.
  for (uint32_t y = rows - 30; y < rows - 10; ++y)
    for (uint32_t x = 0; x < std::min(width, 40 + mark * 20); ++x) black(x, y);
  testpages::PageLayout p =
      testpages::one_strip_page(width, rows, 4, encode_g4_strip(bits.data(), width, rows, FaxInk::zeros_black));
  p.photometric = 0;
  p.rows_per_strip = rows;
  // Resolution of 204 by 196, with unit 2, the inch.
  p.extra = {tiffbuild::rational_entry(282, {{204, 1}}), tiffbuild::rational_entry(283, {{196, 1}}),
             tiffbuild::short_entry(296, {2})};
  return p;
}

bool write(const std::string& path, const std::vector<testpages::PageLayout>& pages) {
  const std::vector<uint8_t> bytes = testpages::build_pages(pages);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write. Its result counts too,
  // because buffered bytes may fail only when they are flushed.
  return std::fclose(f) == 0 && ok;
}

int make(const std::string& dir) {
  std::vector<testpages::PageLayout> thirty;
  for (uint32_t i = 0; i < 30; ++i) {
    if (i == 8) {  // all 0 bits: no Group 4 page
      testpages::PageLayout bad = testpages::one_strip_page(1728, 2200, 4, std::vector<uint8_t>(64, 0));
      bad.rows_per_strip = 2200;
      thirty.push_back(bad);
    } else {
      thirty.push_back(g4_page(1728, 2200, i));
    }
  }
  // The && chain stops at the first file that cannot be written; the later ones are then not made.
  const bool ok = write(dir + "/portrait.tif", {g4_page(1728, 2200, 0), g4_page(1728, 2200, 5)}) &&
                  write(dir + "/landscape.tif", {g4_page(2200, 1728, 0)}) && write(dir + "/thirty.tif", thirty);
  return ok ? 0 : 1;
}

struct Page {
  uint32_t width, rows;
  std::vector<uint8_t> bits;  // rows of (width + 7) / 8 bytes, bits past the width 0
};

// Reads at most 1000 pages, each turned by `turn` quarter turns, and stops at the first that does
// not load. The caller sees a failure as a shorter or empty list.
std::vector<Page> load(const std::string& path, int turn) {
  std::vector<Page> pages;
  PageWalk walk;
  if (open_walk(walk, path.c_str(), 0) != WalkOpen::opened) return pages;
  const uint32_t count = count_walk_pages(walk, 1000);
  for (uint32_t i = 0; i < count; ++i) {
    if (walk_to_page(walk, i) != WalkStep::moved || load_walk_page(walk, PageSettings{}).fault != PageFault::none)
      break;
    const PageBitmap& b = walk_page();
    const TurnedSize size = turned_size(b.width, b.rows, turn);
    std::vector<uint8_t> turned(size.bytes);
    turn_page(b.data.get(), b.width, b.rows, b.bytes_per_row, turn, turned.data());
    Page page{size.width, size.rows, {}};
    for (uint32_t r = 0; r < size.rows; ++r) {
      const uint8_t* row = turned.data() + size_t{r} * size.bytes_per_row;
      page.bits.insert(page.bits.end(), row, row + size.bytes_per_row);
      // The bits past the width carry no picture and would upset the comparison. At width 203
      // three bits are in use: 0xFF00 >> 3 ends in 0xE0, which keeps those three.
      if (size.width % 8 != 0) page.bits.back() &= uint8_t(0xFF00u >> (size.width % 8));
    }
    pages.push_back(std::move(page));
  }
  close_walk(walk);
  return pages;
}

// The original is turned in memory and the saved file is read as it stands, so equal pages mean
// that the saved pixels themselves were turned.
int same_turned(const std::string& original, const std::string& saved, int turn) {
  const std::vector<Page> want = load(original, turn);
  const std::vector<Page> got = load(saved, 0);
  // An empty original is a failure, or two unreadable files would compare equal.
  if (want.empty() || got.size() != want.size()) {
    std::printf("%zu pages read from %s, %zu from %s\n", want.size(), original.c_str(), got.size(), saved.c_str());
    return 1;
  }
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i].width != want[i].width || got[i].rows != want[i].rows || got[i].bits != want[i].bits) {
      std::printf("page %zu differs: %ux%u against %ux%u turned\n", i + 1, got[i].width, got[i].rows,
                  want[i].width, want[i].rows);
      return 1;
    }
  return 0;
}

}  // namespace

// The walks must be set up before `load` opens a file. The exit code is 0 for success, 1 for a
// failure or a difference and 2 for wrong arguments.
int main(int argc, char** argv) {
  if (!begin_page_walks()) return 1;
  if (argc == 3 && std::string(argv[1]) == "make") return make(argv[2]);
  if (argc == 5 && std::string(argv[1]) == "same-turned") return same_turned(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr, "usage: view_pages_files make DIR | same-turned ORIGINAL SAVED QUARTER-TURNS\n");
  return 2;
}
