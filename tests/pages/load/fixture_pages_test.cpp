// The decoder's conformance fixtures (pages coded by libtiff's tiffcp) loaded
// as the viewer loads them: every page as libtiff decodes it, in every coding
// (two-dimensional Group 3 too), fill order and strip layout, low-resolution
// pages with their rows doubled.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pages/load/page_loader.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_file.h"
#include "pages/tiff/tiff_reader.h"

namespace {

std::string data_path(const std::string& name) {
  return std::string(FAXSHOW_SOURCE_DIR) + "/tests/pages/ccitt/data/" + name;
}

// A binary PBM as written by tifftopnm: header lines, then the raster.
struct Pbm {
  uint32_t width = 0, rows = 0;
  std::vector<uint8_t> bits;  // 1 bits black
};

Pbm read_pbm(const std::string& name) {
  std::ifstream in(data_path(name), std::ios::binary);
  Pbm p;
  std::string magic;
  in >> magic >> p.width >> p.rows;
  in.get();
  if (magic != "P4") return {};
  p.bits.resize(size_t{(p.width + 7) / 8} * p.rows);
  in.read(reinterpret_cast<char*>(p.bits.data()), static_cast<std::streamsize>(p.bits.size()));
  if (!in) return {};
  return p;
}

struct Loaded {
  PageLoad load;
  uint32_t width = 0, rows = 0, bytes_per_row = 0;
  std::vector<uint8_t> bytes;
};

Loaded load_first_page(const std::string& name) {
  Loaded out;
  TiffFile* file = file_open(data_path(name).c_str());
  if (!file) {
    out.load.fault = PageFault::bad_directory;
    return out;
  }
  uint32_t first = 0;
  if (new_directory(&current_directory) == 0 && read_tiff_header(file, first, current_directory) == 0) {
    out.load = load_page(first, PageSettings{});
    out.width = page_bitmap.width;
    out.rows = page_bitmap.rows;
    out.bytes_per_row = page_bitmap.bytes_per_row;
    if (out.load.fault == PageFault::none)
      out.bytes.assign(page_bitmap.data.get(),
                       page_bitmap.data.get() + size_t{page_bitmap.rows} * page_bitmap.bytes_per_row);
  } else {
    out.load.fault = PageFault::bad_directory;
  }
  release_page_buffer(page_bitmap);
  release_directory(current_directory, 0);
  current_directory = nullptr;
  file_close(file);
  return out;
}

struct Fixture {
  const char* page;
  int row_factor;  // 2 for the low-resolution page
};

const Fixture pages_1d[] = {{"text1728", 1}, {"lines2048", 1}, {"noise2480", 1},
                            {"text1001", 1}, {"noise37", 1},   {"lines5001", 1}};
const char* const codings_1d[] = {"g4", "g3", "g3fill", "g4-lsb", "g4-strips", "g3-strips"};

// The loader holds a WhiteIsZero page with ink as 0 bits, as stored; the
// padding bits of each row aside, every row is libtiff's. `row_factor` is the
// doubling it advises for the viewer.
void expect_page(const std::string& name, const Pbm& want, int row_factor) {
  SCOPED_TRACE(name);
  ASSERT_FALSE(want.bits.empty());
  const Loaded got = load_first_page(name);
  ASSERT_EQ(got.load.fault, PageFault::none) << page_fault_message(got.load, name);
  EXPECT_EQ(got.load.row_factor, row_factor);
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.rows, want.rows);
  const uint32_t bpr = (want.width + 7) / 8;
  ASSERT_EQ(got.bytes_per_row, bpr);
  const auto pad_mask = static_cast<uint8_t>(0xFFu << ((8 - want.width % 8) % 8));
  for (uint32_t r = 0; r < got.rows; ++r) {
    for (uint32_t k = 0; k < bpr; ++k) {
      const uint8_t mask = k + 1 == bpr ? pad_mask : 0xFF;
      const uint8_t ink = static_cast<uint8_t>(~got.bytes[size_t{r} * bpr + k]);
      const uint8_t libtiff = want.bits[size_t{r} * bpr + k];
      ASSERT_EQ(ink & mask, libtiff & mask) << "row " << r << " byte " << k;
    }
  }
}

const Fixture pages_2d[] = {
    {"text1728", 1}, {"lines2048", 1}, {"noise37", 1}, {"text2481", 1}, {"lowres1728", 2}};
const char* const codings_2d[] = {"g3-2d", "g3-2dfill", "g3-2d-lsb", "g3-2d-strips"};

TEST(FixturePages, LoadAsLibtiffDecodesThem) {
  for (const Fixture& f : pages_1d) {
    const Pbm want = read_pbm(std::string(f.page) + ".pbm");
    for (const char* coding : codings_1d)
      expect_page(std::string(f.page) + "-" + coding + ".tif", want, f.row_factor);
  }
}

TEST(FixturePages, TwoDimensionalGroup3PagesLoadAsLibtiffDecodesThem) {
  for (const Fixture& f : pages_2d) {
    const Pbm want = read_pbm(std::string(f.page) + ".pbm");
    for (const char* coding : codings_2d)
      expect_page(std::string(f.page) + "-" + coding + ".tif", want, f.row_factor);
  }
}

}  // namespace
