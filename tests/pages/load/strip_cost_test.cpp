// What reading a page of many small strips costs: each strip is read up to
// its cap, so a file of thousands of one-row strips that all run to the end
// of the file (byte counts of 0 are estimated so) must not read the file a
// thousand times over. Counted in bytes read from the in-memory file layer.
// And what the forgiving reading's searches do on a page of thousands of
// damaged strips, counted in the work the recovery reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "fax_test_encoder.h"
#include "pages/ccitt/fax_recovery.h"
#include "pages/load/page_loader.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_file.h"
#include "pages/tiff/tiff_file_memory.h"
#include "pages/tiff/tiff_reader.h"
#include "support/tiff_builder.h"

using namespace tiffbuild;

namespace {

// Loads the first page of `file` as the viewer does (the forgiving reading
// when asked): what the load gave.
PageLoad loading(const std::vector<uint8_t>& file, bool forgiving) {
  memory_file_set(file.data(), file.size());
  TiffFile* f = file_open("page.tif");
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(new_directory(&current_directory), 0);
  uint32_t first = 0;
  EXPECT_EQ(read_tiff_header(f, first, current_directory), 0);
  PageSettings settings;
  settings.aspect = false;
  settings.forgiving = forgiving;
  const PageLoad load = load_page(first, settings);
  release_page_buffer(page_bitmap);
  release_directory(current_directory, 0);
  current_directory = nullptr;
  file_close(f);
  return load;
}

// Loads the first page of `file`; the bytes read.
uint64_t bytes_read_loading(const std::vector<uint8_t>& file, bool forgiving) {
  loading(file, forgiving);
  return memory_bytes_read();
}

// Every reading together takes at most 64 bytes for each byte of the page
// (a strip's cap allows 16 bytes a byte of its rows, and a few hundred more),
// however many times over that reads the file.
TEST(StripCost, ManyOneRowStripsReadTheirRowsNotTheFileOverAndOver) {
  constexpr uint32_t width = 1728, rows = 4096;
  for (const uint32_t compression : {4u, 3u})
  for (const bool sound : {true, false}) {
    // Every strip at one place, of a byte count of 0: each runs to the end of
    // the file, through some data and the tables of offsets and counts. The
    // data are 1 bits (white rows in both codings) or noise.
    TiffBuilder b;
    std::vector<uint8_t> data(16384, 0xFF);
    for (size_t i = 0; i < data.size() && !sound; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    const uint32_t at = b.add_data(data);
    b.add_ifd({long_entry(256, {width}), long_entry(257, {rows}), short_entry(258, {1}),
               short_entry(259, {compression}), short_entry(262, {0}), long_entry(273, std::vector<uint64_t>(rows, at)),
               short_entry(277, {1}), long_entry(278, {1}), long_entry(279, std::vector<uint64_t>(rows, 0))});
    const std::vector<uint8_t> file = b.build();
    const uint64_t page_bytes = uint64_t{(width + 7) / 8} * rows;
    for (const bool forgiving : {false, true}) {
      const uint64_t read = bytes_read_loading(file, forgiving);
      std::printf("compression %u, %s%s: %llu bytes read, %.1f times the file\n", compression,
                  sound ? "1 bits" : "noise", forgiving ? ", forgiving" : "", static_cast<unsigned long long>(read),
                  static_cast<double>(read) / static_cast<double>(file.size()));
      EXPECT_LE(read, 64 * page_bytes) << "compression " << compression << (sound ? ", 1 bits" : ", noise")
                                       << (forgiving ? ", forgiving" : "");
    }
  }
}

// A page of `rows` one-row Group 4 strips of `width` pixels, each a row of
// short strokes coded alone and, when `damaged`, damaged amid its codes so
// that every strip fails and is searched; `coded_bytes` becomes their bytes.
std::vector<uint8_t> one_row_strips(uint32_t width, uint32_t rows, bool damaged, uint64_t& coded_bytes) {
  TiffBuilder b;
  std::vector<uint64_t> offsets, counts;
  coded_bytes = 0;
  uint32_t seed = 7;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (uint32_t r = 0; r < rows; ++r) {
    faxenc::Bitmap row = faxenc::make_bitmap(width, 1);
    for (uint32_t x = next(40); x + 12 < width; x += 4 + next(76)) {
      const uint32_t n = 2 + next(8);
      for (uint32_t p = x; p < x + n; ++p) row.set(0, p);
      x += n;
    }
    std::vector<uint8_t> strip = faxenc::encode_g4(row);
    if (damaged) {
      // An EOL amid the row's codes, with codes after it: a fault that no
      // reading takes for a valid row.
      strip[strip.size() / 2 - 2] = 0x00;
      strip[strip.size() / 2 - 1] = 0x01;
    }
    offsets.push_back(b.add_data(strip));
    counts.push_back(strip.size());
    coded_bytes += strip.size();
  }
  b.add_ifd({long_entry(256, {width}), long_entry(257, {rows}), short_entry(258, {1}), short_entry(259, {4}),
             short_entry(262, {0}), long_entry(273, offsets), short_entry(277, {1}), long_entry(278, {1}),
             long_entry(279, counts)});
  return b.build();
}

// Thousands of damaged strips, each searched as a strip of its own: the
// searches of the whole page stay within its budget, a floor and a small
// multiple of what decoding the page takes, whatever the number of strips;
// once it is spent the strips left are not searched, and every row of the
// page, searched or not, is reported damaged.
TEST(SearchCost, ThousandsOfDamagedStripsSearchWithinThePagesBudget) {
  constexpr uint32_t width = 2048, rows = 4000;
  uint64_t coded = 0;
  const std::vector<uint8_t> sound = one_row_strips(width, rows, false, coded);
  const PageLoad clean = loading(sound, true);
  ASSERT_EQ(clean.fault, PageFault::none);
  ASSERT_TRUE(clean.damage.rows.empty());
  EXPECT_EQ(clean.damage.search_work, 0u) << "a clean page is not searched";

  const std::vector<uint8_t> file = one_row_strips(width, rows, true, coded);
  const PageLoad load = loading(file, true);
  ASSERT_EQ(load.fault, PageFault::none);
  const PageDamage& d = load.damage;
  const uint64_t decode = fax_decode_work(coded, width, rows);
  std::printf("%u strips, %llu coded bytes: a decode's work %llu, budget %llu, work done %llu, %u strips cut short\n",
              rows, static_cast<unsigned long long>(coded), static_cast<unsigned long long>(decode),
              static_cast<unsigned long long>(d.search_budget), static_cast<unsigned long long>(d.search_work),
              d.strips_cut_short);
  // The budget is the page's own, from its coded bytes, not the file's.
  EXPECT_EQ(d.search_budget, fax_recovery_budget(coded, width, rows));
  EXPECT_LE(d.search_budget, fax_recovery_floor + fax_recovery_multiple * decode);
  // The work done: the budget, and past it no more than the rows of the
  // strips left decoding as far as their faults, a clean decode's worth.
  EXPECT_LE(d.search_work, d.search_budget + decode);
  // The budget ran out on this page, and not at its first strips.
  EXPECT_GT(d.strips_cut_short, rows / 4);
  EXPECT_LT(d.strips_cut_short, rows);
  EXPECT_EQ(damaged_row_count(d), rows) << "a row of a damaged strip not searched went unreported";
}

}  // namespace
