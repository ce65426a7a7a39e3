// Uncompressed pages: strips in table order, short data, the bit-sense flags,
// libtiff's reading of small fixtures, and real files read in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "strip_test_file.h"
#include "support/corpus.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/strip_input.h"

namespace {

// The bit-sense rule: the loader's two flags from the page and the settings.
struct Flags { int negate, reverse; };
Flags bit_sense(const TiffDirectory& d, int negate_setting, int reverse_setting) {
  return {(d.photometric == 0) ^ negate_setting, (d.fill_order == 2) ^ reverse_setting};
}

uint8_t expected_byte(uint8_t b, Flags f) {
  if (f.reverse) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) r = static_cast<uint8_t>(r | (0x80 >> i));
    b = r;
  }
  return f.negate ? static_cast<uint8_t>(~b) : b;
}

// Loads the page of current_directory into page_bitmap, sized as the viewer sizes it.
int load_page(const TiffDirectory& d, Flags f, std::vector<StripShortfall>& short_strips) {
  page_bitmap.width = d.image_width;
  page_bitmap.rows = d.image_length;
  page_bitmap.bytes_per_row = (d.image_width + 7) / 8;
  EXPECT_EQ(allocate_page_buffer(page_bitmap, page_bitmap.rows * page_bitmap.bytes_per_row), 0);
  return load_uncompressed_page(page_bitmap, f.negate, f.reverse, short_strips);
}

int load_page(const TiffDirectory& d, Flags f) {
  std::vector<StripShortfall> short_strips;
  return load_page(d, f, short_strips);
}

std::vector<uint8_t> page_bytes() {
  const uint8_t* p = page_bitmap.data.get();
  return std::vector<uint8_t>(p, p + page_bitmap.rows * page_bitmap.bytes_per_row);
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A raw PBM (P4): width, height and the rows.
struct Pbm {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bits;
};

bool read_pbm(const std::string& path, Pbm& pbm) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  if (!(in >> magic) || magic != "P4") return false;
  if (!(in >> pbm.width >> pbm.height)) return false;
  in.get();
  pbm.bits.resize(static_cast<size_t>((pbm.width + 7) / 8) * pbm.height);
  in.read(reinterpret_cast<char*>(pbm.bits.data()), static_cast<std::streamsize>(pbm.bits.size()));
  return in.gcount() == static_cast<std::streamsize>(pbm.bits.size());
}

// Compares the loaded page (1 = white) with libtiff's bitmap (1 = black),
// pixel by pixel, padding bits left out. Returns the number of rows that differ.
uint32_t rows_differing_from(const Pbm& pbm) {
  const uint32_t bpr = page_bitmap.bytes_per_row;
  uint32_t bad = 0;
  for (uint32_t r = 0; r < pbm.height; ++r) {
    for (uint32_t x = 0; x < pbm.width; ++x) {
      const uint32_t at = r * bpr + x / 8;
      const int mask = 0x80 >> (x % 8);
      const bool white = page_bitmap.data[at] & mask;
      const bool black = pbm.bits[at] & mask;
      if (white == black) {
        ++bad;
        break;
      }
    }
  }
  return bad;
}

struct PageTest : ::testing::Test {
  void TearDown() override { release_page_buffer(page_bitmap); }
};

}  // namespace

using UncompressedPage = PageTest;

// Pages of one row per strip, 2 bytes per row, under every flag combination:
// each strip gives its own row, and a strip short of it leaves the rest of
// the row 0 raw samples and is named.
TEST_F(UncompressedPage, EachStripHoldsItsOwnRows) {
  struct Case {
    const char* name;
    StripLayout layout;
    std::vector<uint8_t> raw;             // the page's raw samples before the flags
    std::vector<uint32_t> short_strips;   // with the bytes they hold
    std::vector<uint64_t> held;
  };
  const Case cases[] = {
      {"one strip", strips({2}, std::vector<uint32_t>{2}, std::nullopt, 16), strip_bytes(0, 2), {}, {}},
      {"three strips", strips({2, 2, 2}, std::vector<uint32_t>{2, 2, 2}, std::nullopt, 16),
       concat({strip_bytes(0, 2), strip_bytes(1, 2), strip_bytes(2, 2)}), {}, {}},
      {"three strips of 2 bytes for a 13-pixel width",
       strips({2, 2, 2}, std::vector<uint32_t>{2, 2, 2}, std::nullopt, 13),
       concat({strip_bytes(0, 2), strip_bytes(1, 2), strip_bytes(2, 2)}), {}, {}},
      {"the last strip short", strips({2, 2, 1}, std::vector<uint32_t>{2, 2, 1}, std::nullopt, 16),
       concat({strip_bytes(0, 2), strip_bytes(1, 2), strip_bytes(2, 1), {0}}), {2}, {1}},
      {"a middle strip short", strips({2, 1, 2}, std::vector<uint32_t>{2, 1, 2}, std::nullopt, 16),
       concat({strip_bytes(0, 2), strip_bytes(1, 1), {0}, strip_bytes(2, 2)}), {1}, {1}},
      // A byte count of 0 runs to the next strip's start; strip 1 has no data
      // of its own and lies where strip 2 does, the first in the file.
      {"a byte count of 0 in the middle",
       strips({2, 0, 2}, std::vector<uint32_t>{2, 0, 2}, std::nullopt, 16),
       concat({strip_bytes(0, 2), strip_bytes(2, 2), strip_bytes(2, 2)}), {}, {}},
      {"the file ends inside the first strip", strips({1, 2, 2}, std::vector<uint32_t>{2, 2, 2}, 0, 16),
       concat({strip_bytes(0, 1), {0}, strip_bytes(1, 2), strip_bytes(2, 2)}), {0}, {1}},
      {"a strip's count runs past the end of the file",
       strips({2, 3}, std::vector<uint32_t>{2, 400}, 1, 24),
       concat({strip_bytes(0, 2), {0}, strip_bytes(1, 3)}), {0}, {2}},
      {"strips larger than their rows: only the rows are loaded",
       strips({9, 9}, std::vector<uint32_t>{9, 9}, std::nullopt, 16), concat({strip_bytes(0, 2), strip_bytes(1, 2)}),
       {}, {}},
      // Strips 1 and 2 lie where strip 0 does, the first in the file.
      {"three strips of one place", strips({6, 0, 0}, std::vector<uint32_t>{6, 0, 0}, std::nullopt, 16),
       concat({strip_bytes(0, 2), strip_bytes(0, 2), strip_bytes(0, 2)}), {}, {}},
      {"no data in the first strip, at the end of the file", strips({0, 2}, std::vector<uint32_t>{0, 2}, 0, 16),
       concat({{0, 0}, strip_bytes(1, 2)}), {0}, {0}},
  };
  for (const Case& c : cases) {
    for (int photometric : {0, 1}) {
      for (int fill_order : {1, 2}) {
        for (int setting : {0, 1, 2, 3}) {
          SCOPED_TRACE(std::string(c.name) + " photometric " + std::to_string(photometric) + " fill order " +
                       std::to_string(fill_order) + " settings " + std::to_string(setting));
          StripLayout layout = c.layout;
          layout.photometric = static_cast<uint16_t>(photometric);
          layout.fill_order = static_cast<uint16_t>(fill_order);
          layout.big_endian = setting == 3;
          StripFile f(layout);
          const Flags flags = bit_sense(f.dir(), setting & 1, setting >> 1);
          std::vector<StripShortfall> short_strips;
          EXPECT_EQ(load_page(f.dir(), flags, short_strips), 0);
          std::vector<uint8_t> want(c.raw.size());
          for (size_t i = 0; i < want.size(); ++i) want[i] = expected_byte(c.raw[i], flags);
          EXPECT_EQ(page_bytes(), want);
          ASSERT_EQ(short_strips.size(), c.short_strips.size());
          for (size_t i = 0; i < short_strips.size(); ++i) {
            EXPECT_EQ(short_strips[i].strip, c.short_strips[i]);
            EXPECT_EQ(short_strips[i].first_row, c.short_strips[i]);
            EXPECT_EQ(short_strips[i].rows, 1u);
            EXPECT_EQ(short_strips[i].held, c.held[i]);
          }
          release_page_buffer(page_bitmap);
        }
      }
    }
  }
}

// For the usual page a 1 bit is white: 0 samples of a min-is-white file load
// as 1s, of a min-is-black file as 0s.
TEST_F(UncompressedPage, BitSenseOfTheUsualPage) {
  struct Case { uint16_t photometric; int negate_setting; uint8_t first; };
  const Case cases[] = {{0, 0, 0xFF - 0x00}, {1, 0, 0x00}, {0, 1, 0x00}, {1, 1, 0xFF}};
  for (const Case& c : cases) {
    StripFile f(with_photometric(strips({1, 1}, std::vector<uint32_t>{1, 1}), c.photometric));
    ASSERT_EQ(load_page(f.dir(), bit_sense(f.dir(), c.negate_setting, 0)), 0);
    EXPECT_EQ(page_bitmap.data[0], c.first) << "photometric " << c.photometric << " negate " << c.negate_setting;
    release_page_buffer(page_bitmap);
  }
}

TEST_F(UncompressedPage, ReadErrorAndMissingData) {
  {
    StripLayout layout = strips({2, 2}, std::vector<uint32_t>{2, 2}, std::nullopt, 16);
    // The first strip's offset beyond the end of the file.
    StripFile f(layout);
    f.dir().strip_offsets[0] = 0x7FFFFFFF;
    std::vector<StripShortfall> short_strips;
    EXPECT_EQ(load_page(f.dir(), {0, 0}, short_strips), 0);
    ASSERT_EQ(short_strips.size(), 1u);
    EXPECT_EQ(short_strips[0].held, 0u);
    release_page_buffer(page_bitmap);
  }
  const std::string folder = std::filesystem::temp_directory_path().string();
  TiffFile* file = file_open(folder.c_str());
  ASSERT_NE(file, nullptr);
  TiffDirectory d;
  d.file = file;
  d.image_width = 16;
  d.image_length = 2;
  d.strip_count = 1;
  d.strip_offsets = {0};
  d.strip_byte_counts = {4};
  d.current_strip = -1;
  current_directory = &d;
  EXPECT_EQ(load_page(d, {0, 0}), 9012);
  current_directory = nullptr;
  file_close(file);
}

TEST_F(UncompressedPage, RefusedWhenThePageDoesNotFitTheBuffer) {
  StripFile f(strips({2, 2}, std::vector<uint32_t>{2, 2}, std::nullopt, 16));
  ASSERT_EQ(allocate_page_buffer(page_bitmap, 3), 0);
  page_bitmap.rows = 2;
  page_bitmap.bytes_per_row = 2;
  std::vector<StripShortfall> short_strips;
  EXPECT_EQ(load_uncompressed_page(page_bitmap, 0, 0, short_strips), 9010);
}

// Files written by libtiff's tools, against libtiff's own reading of them
// (made by data/make_fixtures.sh).
TEST_F(UncompressedPage, MatchesLibtiffOnItsFixtures) {
  for (const char* name : {"miniswhite-r3", "minisblack-lsb-r4"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string(FAXSHOW_SOURCE_DIR) + "/tests/pages/tiff/data/" + name;
    Pbm pbm;
    ASSERT_TRUE(read_pbm(base + ".pbm", pbm));
    OpenTiff t(base + ".tif", false);
    ASSERT_EQ(t.header_result, 0);
    ASSERT_EQ(t.read(), 0);
    EXPECT_GT(t.dir->strip_count, 2u);
    EXPECT_EQ(t.dir->image_width, pbm.width);
    EXPECT_EQ(t.dir->image_length, pbm.height);
    ASSERT_EQ(load_page(*t.dir, bit_sense(*t.dir, 0, 0)), 0);
    EXPECT_EQ(rows_differing_from(pbm), 0u);
    release_page_buffer(page_bitmap);
  }
}

// Every real file of the corpus, read in place: the IFD chain is walked, the
// strips of every page are drained, uncompressed bi-level pages are loaded
// and compared with libtiff's bitmap where it has a clean one. Damaged files
// must fail cleanly; nothing may crash or read out of bounds.
TEST_F(UncompressedPage, CorpusReadInPlace) {
  FAXSHOW_NEED_CORPUS();
  const std::filesystem::path corpus = corpus_dir();
  std::map<std::string, std::string> status;  // "file pN" -> clean, error, ...
  {
    std::ifstream in(corpus / "expected" / "STATUS.tsv");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream cols(line);
      std::string file, page, state;
      if (std::getline(cols, file, '\t') && std::getline(cols, page, '\t') && std::getline(cols, state, '\t'))
        status[file + " p" + page] = state;
    }
  }
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name == "README.md") continue;
    SCOPED_TRACE(name);
    OpenTiff t(entry.path().string(), false);
    ASSERT_NE(t.file, nullptr);
    if (t.header_result != 0) continue;
    uint32_t offset = t.first_offset;
    for (int page = 1; page <= 101 && offset != 0; ++page) {
      uint32_t next = 0;
      if (t.read(next, offset) != 0) break;
      const TiffDirectory& d = *t.dir;
      const uint64_t size = static_cast<uint64_t>(d.image_length) * ((d.image_width + 7) / 8);
      if (d.compression == 1 && d.bits_per_pixel == 1 && size > 0 && size < (64u << 20)) {
        const int r = load_page(d, bit_sense(d, 0, 0));
        const std::string key = name + " p" + std::to_string(page);
        Pbm pbm;
        // Tiles are read as bands of the full width, so only strip pages compare.
        if (r == 0 && d.photometric <= 1 && d.tile_width == d.image_width && status[key] == "clean" &&
            read_pbm((corpus / "expected" / (name + ".p" + std::to_string(page) + ".pbm")).string(), pbm) &&
            pbm.width == d.image_width && pbm.height == d.image_length) {
          EXPECT_EQ(rows_differing_from(pbm), 0u) << "page " << page;
          ++compared;
        }
        release_page_buffer(page_bitmap);
      } else {
        std::vector<uint8_t> chunk(32768);
        for (int calls = 0; calls < 100000; ++calls) {
          uint32_t n = 32768;
          if (fetch_strip_data(chunk.data(), n) != 0) break;
        }
      }
      offset = next;
    }
  }
  EXPECT_GT(compared, 0);
  std::printf("compared %d uncompressed pages with libtiff's bitmaps\n", compared);
}
