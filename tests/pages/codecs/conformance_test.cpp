// The codecs against libtiff: every fixture made by data/make_fixtures.sh
// (libtiff's tiffcp in each coding, and an old-style LZW page that libtiff
// reads) decodes here, strip by strip or tile by tile, to the page libtiff
// decodes it to (the script checks that with libtiff's tifftopnm against the
// PBM committed beside it), byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "codec_test_coders.h"
#include "fixture_tiff.h"
#include "pages/codecs/codecs.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string data_dir = std::string(FAXSHOW_SOURCE_DIR) + "/tests/pages/codecs/data/";

std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".tif") names.push_back(name.substr(0, name.size() - 4));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The fixtures these decoders read: the uncompressed ones are the page loader's.
std::vector<std::string> coded_fixture_names() {
  std::vector<std::string> names = fixture_names();
  std::erase_if(names, [](const std::string& name) { return name.find("-none") != std::string::npos; });
  return names;
}

// The coded bytes of strip or tile `index`, as the page loader hands them
// over: bit-reversed where FillOrder is 2, for JBIG where it is not.
Bytes coded_bytes(const Bytes& file, const FixtureImage& image, size_t index) {
  const uint64_t offset = image.offsets[index];
  const uint64_t count = image.byte_counts[index];
  if (offset + count > file.size()) return {};
  Bytes coded(file.begin() + static_cast<long>(offset),
              file.begin() + static_cast<long>(offset + count));
  return (image.fill_order == 2) != (image.compression == 34661) ? reverse_bits(coded) : coded;
}

// The page's rows as the file holds them: strips one after the other, or
// tiles (each a small image of tile_width x tile_length) cut to the page.
CodecStatus decode_page(const Bytes& file, const FixtureImage& image, Bytes& page) {
  const uint32_t per_row = (image.width + 7) / 8;
  page.assign(size_t{per_row} * image.length, 0);
  if (image.tile_width == 0) {
    const uint32_t rows_per_strip = std::min(image.rows_per_strip, image.length);
    for (size_t strip = 0; strip < image.offsets.size(); ++strip) {
      const uint64_t first = uint64_t{strip} * rows_per_strip;
      if (first >= image.length) break;
      const auto rows = static_cast<uint32_t>(std::min<uint64_t>(rows_per_strip, image.length - first));
      const Bytes coded = coded_bytes(file, image, strip);
      const CodecStatus status = decode_strip(image.compression, coded.data(), coded.size(),
                                              image.width, rows, page.data() + first * per_row);
      if (status != codec_ok) return status;
    }
    return codec_ok;
  }
  const uint32_t across = (image.width + image.tile_width - 1) / image.tile_width;
  const uint32_t tile_row_bytes = (image.tile_width + 7) / 8;
  Bytes tile(size_t{tile_row_bytes} * image.tile_length);
  for (size_t index = 0; index < image.offsets.size(); ++index) {
    const uint32_t left = static_cast<uint32_t>(index % across) * image.tile_width;
    const uint32_t top = static_cast<uint32_t>(index / across) * image.tile_length;
    if (top >= image.length) break;
    const Bytes coded = coded_bytes(file, image, index);
    const CodecStatus status = decode_strip(image.compression, coded.data(), coded.size(),
                                            image.tile_width, image.tile_length, tile.data());
    if (status != codec_ok) return status;
    // Tile widths are multiples of 16, so a tile starts on a byte.
    const uint32_t bytes = std::min(tile_row_bytes, per_row - left / 8);
    for (uint32_t y = 0; y < image.tile_length && top + y < image.length; ++y) {
      std::copy_n(tile.begin() + static_cast<long>(size_t{y} * tile_row_bytes), bytes,
                  page.begin() + static_cast<long>(size_t{top + y} * per_row + left / 8));
    }
  }
  return codec_ok;
}

class Conformance : public testing::TestWithParam<std::string> {};

TEST_P(Conformance, RowsAreLibtiffs) {
  const std::string name = GetParam();
  const Bytes file = read_whole_file(data_dir + name + ".tif");
  FixtureImage image;
  ASSERT_TRUE(read_fixture_image(file, image)) << name;
  if (image.compression == 34661 && !FAXSHOW_JBIG) GTEST_SKIP() << "built without JBIG";
  ASSERT_TRUE(codec_handles(image.compression)) << image.compression;

  uint32_t width = 0;
  uint32_t height = 0;
  Bytes expected;
  ASSERT_TRUE(read_pbm(read_whole_file(data_dir + name.substr(0, name.find('-')) + ".pbm"), width,
                       height, expected));
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.length, height);

  Bytes page;
  ASSERT_EQ(decode_page(file, image, page), codec_ok) << name;
  // PBM's 1 is black; so is a min-is-white page's. Past the width both are 0.
  const uint32_t per_row = (width + 7) / 8;
  const auto last_mask = static_cast<uint8_t>(0xFF00u >> (width - (per_row - 1) * 8));
  for (size_t i = 0; i < page.size(); ++i) {
    if (image.photometric == 1) page[i] = static_cast<uint8_t>(~page[i]);
    if (i % per_row == per_row - 1) page[i] &= last_mask;
  }
  for (uint32_t y = 0; y < height; ++y) {
    ASSERT_TRUE(std::equal(page.begin() + static_cast<long>(size_t{y} * per_row),
                           page.begin() + static_cast<long>(size_t{y + 1} * per_row),
                           expected.begin() + static_cast<long>(size_t{y} * per_row)))
        << name << ": row " << y << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Conformance, testing::ValuesIn(coded_fixture_names()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(ConformanceFixtures, EveryCodingIsThere) {
  const std::vector<std::string> names = fixture_names();
  for (const char* coding : {"lzw", "zip", "packbits", "jbig", "zip-32946", "lzw-tiled",
                             "lzw-lsb", "jbig-lsb", "lzw-mm", "zip-zlib", "packbits-black",
                             "lzw-oldstyle"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), std::string("text300-") + coding), names.end())
        << coding;
  }
}

}  // namespace
