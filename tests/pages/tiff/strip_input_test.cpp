// Strip input: chunking, strip chaining, the table and file limits, errors,
// the single-strip source and the row sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "strip_test_file.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/strip_input.h"

namespace {

struct Fetched {
  int result;
  std::vector<uint8_t> bytes;  // the delivered bytes on a 0 result
};

using Source = int (*)(uint8_t*, uint32_t&);

// One call with room for `request` bytes; checks that nothing beyond the
// delivered bytes was written.
Fetched fetch(uint32_t request, Source source = fetch_strip_data) {
  std::vector<uint8_t> buffer(request + 16, 0xEE);
  uint32_t size = request;
  const int r = source(buffer.data(), size);
  const uint32_t delivered = r == 0 ? size : 0;
  EXPECT_LE(delivered, request);
  for (size_t i = delivered; i < buffer.size(); ++i) {
    if (buffer[i] != 0xEE) {
      ADD_FAILURE() << "byte " << i << " written beyond the " << delivered << " delivered";
      break;
    }
  }
  return {r, std::vector<uint8_t>(buffer.begin(), buffer.begin() + delivered)};
}

std::vector<uint8_t> part(uint32_t strip, uint32_t from, uint32_t length) {
  auto all = strip_bytes(strip, from + length);
  return std::vector<uint8_t>(all.begin() + from, all.end());
}

}  // namespace

TEST(FetchStripData, NoStrips) {
  TiffDirectory d;
  d.current_strip = -1;
  current_directory = &d;
  EXPECT_EQ(fetch(100).result, 1);
  EXPECT_EQ(fetch(100).result, 1);
  current_directory = nullptr;
}

// Each call: the bytes of the request and the expected result and bytes.
TEST(FetchStripData, Sequences) {
  struct Step { uint32_t request; int result; std::vector<uint8_t> bytes; };
  struct Case { const char* name; StripLayout layout; std::vector<Step> steps; };
  const Case cases[] = {
      {"a strip of 100 against 32768, then the next strip",
       strips({100, 20}, std::vector<uint32_t>{100, 20}),
       {{32768, 0, part(0, 0, 100)}, {32768, 0, part(1, 0, 20)}, {32768, 1, {}}, {32768, 1, {}}, {1, 1, {}}}},
      {"chunks never mix two strips",
       strips({10, 10}, std::vector<uint32_t>{10, 10}),
       {{15, 0, part(0, 0, 10)}, {15, 0, part(1, 0, 10)}, {15, 1, {}}}},
      {"a strip in chunks of 4",
       strips({10}, std::vector<uint32_t>{10}),
       {{4, 0, part(0, 0, 4)}, {4, 0, part(0, 4, 4)}, {4, 0, part(0, 8, 2)}, {4, 1, {}}}},
      // Strips lie in the file last first: strip 2 right after the header.
      {"a byte count of 0: the strip runs to the next strip's start",
       strips({12, 12, 12}, std::vector<uint32_t>{12, 0, 12}),
       {{32768, 0, part(0, 0, 12)}, {32768, 0, part(1, 0, 12)}, {32768, 0, part(2, 0, 12)}, {32768, 1, {}}}},
      {"byte counts smaller than the strips' bytes",
       strips({30, 30}, std::vector<uint32_t>{5, 7}),
       {{100, 0, part(0, 0, 5)}, {100, 0, part(1, 0, 7)}, {100, 1, {}}}},
      {"a strip beyond the byte-count table runs to the end of the file",
       strips({10, 10, 12}, std::vector<uint32_t>{10, 10}, 2),
       {{100, 0, part(0, 0, 10)}, {100, 0, part(1, 0, 10)}, {5, 0, part(2, 0, 5)}, {100, 0, part(2, 5, 7)},
        {100, 1, {}}}},
      {"the file ends inside a strip: its bytes, then no more data",
       strips({10, 30}, std::vector<uint32_t>{10, 1000}, 1),
       {{100, 0, part(0, 0, 10)}, {20, 0, part(1, 0, 20)}, {100, 0, part(1, 20, 10)}, {100, 1, {}}}},
      {"no StripByteCounts: the last strip in the file runs to its end, the others to the next start",
       strips({6, 6}, std::nullopt, 0),
       {{100, 0, part(0, 0, 6)}, {6, 0, part(1, 0, 6)}}},
  };
  for (const Case& c : cases) {
    for (bool be : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (be ? " MM" : " II"));
      StripLayout layout = c.layout;
      layout.big_endian = be;
      StripFile f(layout);
      int call = 0;
      for (const Step& s : c.steps) {
        Fetched got = fetch(s.request);
        EXPECT_EQ(got.result, s.result) << "call " << call;
        EXPECT_EQ(got.bytes, s.bytes) << "call " << call;
        ++call;
      }
    }
  }
}

TEST(FetchStripData, StateAfterTheStrips) {
  StripFile f(strips({4, 4}, std::vector<uint32_t>{4, 4}));
  EXPECT_EQ(f.dir().current_strip, -1);
  EXPECT_EQ(fetch(3).result, 0);
  EXPECT_EQ(f.dir().current_strip, 0);
  EXPECT_EQ(f.dir().strip_bytes_left, 1u);
  EXPECT_EQ(fetch(3).bytes, part(0, 3, 1));
  EXPECT_EQ(fetch(3).bytes, part(1, 0, 3));
  EXPECT_EQ(f.dir().current_strip, 1);
  EXPECT_EQ(fetch(3).bytes, part(1, 3, 1));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(3).result, 1);
  EXPECT_EQ(f.dir().current_strip, 4);  // goes on rising, never reads past the tables
}

TEST(FetchStripData, ReadErrorIsReported) {
  // A folder opens but cannot be read.
  const std::string folder = std::filesystem::temp_directory_path().string();
  TiffFile* file = file_open(folder.c_str());
  ASSERT_NE(file, nullptr);
  TiffDirectory d;
  d.file = file;
  d.strip_count = 1;
  d.strip_offsets = {0};
  d.strip_byte_counts = {100};
  d.current_strip = -1;
  current_directory = &d;
  EXPECT_EQ(fetch(40).result, -9012);
  EXPECT_EQ(d.strip_bytes_left, 60u);  // reduced by the size asked for

  select_strip(0);
  EXPECT_EQ(fetch(40, fetch_selected_strip).result, -9012);
  current_directory = nullptr;
  file_close(file);
}

TEST(FetchSelectedStrip, OneStripOnly) {
  struct Step { uint32_t request; int result; std::vector<uint8_t> bytes; };
  struct Case { const char* name; uint32_t strip; std::vector<Step> steps; };
  // Strips of 10, 7 and 8 bytes, the last with a byte count of 0, and a fourth
  // beyond the byte-count table at the end of the file.
  const StripLayout layout = strips({10, 7, 8, 9}, std::vector<uint32_t>{10, 7, 0}, 3);
  const Case cases[] = {
      {"strip 0", 0, {{4, 0, part(0, 0, 4)}, {4, 0, part(0, 4, 4)}, {4, 0, part(0, 8, 2)}, {4, 1, {}}, {4, 1, {}}}},
      {"strip 1", 1, {{100, 0, part(1, 0, 7)}, {100, 1, {}}}},
      {"strip 2 of byte count 0: to the next strip's start", 2, {{100, 0, part(2, 0, 8)}, {100, 1, {}}}},
      {"strip 3 beyond the table", 3, {{5, 0, part(3, 0, 5)}, {5, 0, part(3, 5, 4)}, {5, 1, {}}}},
      {"no strip 4", 4, {{100, 1, {}}}},
  };
  StripFile f(layout);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select_strip(c.strip);
    int call = 0;
    for (const Step& s : c.steps) {
      Fetched got = fetch(s.request, fetch_selected_strip);
      EXPECT_EQ(got.result, s.result) << "call " << call;
      EXPECT_EQ(got.bytes, s.bytes) << "call " << call;
      ++call;
    }
  }
  // Selecting again starts the strip afresh; the page's own strip state is untouched.
  select_strip(1);
  EXPECT_EQ(fetch(100, fetch_selected_strip).bytes, part(1, 0, 7));
  EXPECT_EQ(f.dir().current_strip, -1);
  EXPECT_EQ(fetch(100).bytes, part(0, 0, 10));
}

TEST(FetchSelectedStrip, FileEndsInsideTheStrip) {
  StripFile f(strips({10, 30}, std::vector<uint32_t>{10, 5000}, 1));
  select_strip(1);
  EXPECT_EQ(fetch(32768, fetch_selected_strip).bytes, part(1, 0, 30));
  EXPECT_EQ(fetch(32768, fetch_selected_strip).result, 1);
}

TEST(StripSources, ReverseTheBitsOfEveryDeliveredByteWhenAsked) {
  auto reversed = [](std::vector<uint8_t> v) {
    for (uint8_t& b : v) {
      uint8_t r = 0;
      for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
      b = r;
    }
    return v;
  };
  StripFile f(strips({10, 7}, std::vector<uint32_t>{10, 7}));
  reverse_strip_bits(1);
  EXPECT_EQ(fetch(6).bytes, reversed(part(0, 0, 6)));
  EXPECT_EQ(fetch(6).bytes, reversed(part(0, 6, 4)));
  select_strip(1);
  EXPECT_EQ(fetch(100, fetch_selected_strip).bytes, reversed(part(1, 0, 7)));
  reverse_strip_bits(0);
  EXPECT_EQ(fetch(100).bytes, part(1, 0, 7));
  EXPECT_EQ(fetch(100).result, 1);

  // The uncompressed loader reverses by its own flag only, once.
  StripFile g(strips({3}, std::vector<uint32_t>{3}, std::nullopt, 24));
  ASSERT_EQ(allocate_page_buffer(page_bitmap, 3), 0);
  page_bitmap.width = 24;
  page_bitmap.rows = 1;
  page_bitmap.bytes_per_row = 3;
  reverse_strip_bits(1);
  std::vector<StripShortfall> short_strips;
  ASSERT_EQ(load_uncompressed_page(page_bitmap, 0, 1, short_strips), 0);
  EXPECT_TRUE(short_strips.empty());
  reverse_strip_bits(0);
  EXPECT_EQ(std::vector<uint8_t>(page_bitmap.data.get(), page_bitmap.data.get() + 3), reversed(part(0, 0, 3)));
  release_page_buffer(page_bitmap);
}

// The positioned reading gives every strip's bytes as the selected strip's
// source delivers them, from any byte of it and in any bit order, and leaves
// the file position to the sources, which go on where they were.
TEST(ReadStripBytes, AsTheSelectedStripDeliversThem) {
  // Strips of 10, 7, 8 and 9 bytes: the third with a byte count of 0, the
  // fourth beyond the byte-count table at the end of the file; then a file
  // that ends inside its second strip.
  const StripLayout layouts[] = {strips({10, 7, 8, 9}, std::vector<uint32_t>{10, 7, 0}, 3),
                                 strips({10, 30}, std::vector<uint32_t>{10, 5000}, 1)};
  for (const StripLayout& layout : layouts) {
    StripFile f(layout);
    for (int reverse : {0, 1}) {
      reverse_strip_bits(reverse);
      for (uint32_t strip = 0; strip <= layout.lengths.size(); ++strip) {
        SCOPED_TRACE("strip " + std::to_string(strip) + (reverse ? ", reversed" : ""));
        select_strip(strip);
        std::vector<uint8_t> whole(64, 0xEE);
        const int64_t n = read_selected_strip(whole.data(), whole.size());
        ASSERT_GE(n, 0);
        whole.resize(static_cast<size_t>(n));
        EXPECT_EQ(whole.size(), strip < layout.lengths.size() ? layout.lengths[strip] : 0u);
        for (size_t from : {size_t{0}, size_t{3}, whole.size(), whole.size() + 5})
          for (size_t most : {size_t{1}, size_t{4}, size_t{100}}) {
            std::vector<uint8_t> out(most + 8, 0xEE);
            const int64_t got = read_strip_bytes(strip, from, out.data(), most);
            const size_t start = std::min(from, whole.size());
            const size_t expected = std::min(most, whole.size() - start);
            ASSERT_EQ(got, static_cast<int64_t>(expected)) << "from " << from << ", most " << most;
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, whole.begin() + static_cast<long>(start)));
            EXPECT_EQ(out[static_cast<size_t>(got)], 0xEE) << "written beyond what was read";
          }
      }
    }
    reverse_strip_bits(0);
    // The page's source is where it was: its first strip, afresh.
    EXPECT_EQ(fetch(4).bytes, part(0, 0, 4));
    uint8_t byte = 0;
    EXPECT_EQ(read_strip_bytes(1, 0, &byte, 1), 1);
    EXPECT_EQ(fetch(100).bytes, part(0, 4, 6));
  }
  current_directory = nullptr;
  uint8_t byte = 0;
  EXPECT_EQ(read_strip_bytes(0, 0, &byte, 1), 0);
}

TEST(StoreRows, AppendsWithinTheBuffer) {
  ASSERT_EQ(allocate_page_buffer(page_bitmap, 500), 0);
  std::vector<uint8_t> rows(216);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(store_rows(rows.data(), 216), 0);
  EXPECT_EQ(store_rows(rows.data(), 216), 0);
  EXPECT_EQ(page_bitmap.write_pos, 432u);
  EXPECT_EQ(page_bitmap.data[216 + 5], 5);
  // 69 bytes would run past the 500: refused, nothing written.
  page_bitmap.data[432] = 0x55;
  EXPECT_EQ(store_rows(rows.data(), 69), store_rows_overflow);
  EXPECT_EQ(page_bitmap.write_pos, 432u);
  EXPECT_EQ(page_bitmap.data[432], 0x55);
  EXPECT_EQ(store_rows(rows.data(), 68), 0);
  EXPECT_EQ(page_bitmap.write_pos, 500u);
  EXPECT_EQ(store_rows(rows.data(), 1), store_rows_overflow);
  EXPECT_EQ(store_rows(rows.data(), 0), 0);
  release_page_buffer(page_bitmap);
  release_page_buffer(page_bitmap);  // a second release does nothing
  EXPECT_EQ(store_rows(rows.data(), 1), store_rows_overflow);
  EXPECT_EQ(allocate_page_buffer(page_bitmap, 0), -1);
  EXPECT_FALSE(page_bitmap.data);
}
