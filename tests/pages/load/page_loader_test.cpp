// Pages load as the viewer shows them: strip-by-strip decoding, bit sense,
// row doubling, enlargement, and the viewer's fault for each refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <libdeflate.h>

#include "codec_test_coders.h"
#include "fax_test_encoder.h"
#include "support/test_pages.h"
#include "support/tiff_builder.h"
#include "pages/codecs/codecs.h"
#include "pages/load/page_loader.h"
#include "pages/load/page_walker.h"
#include "support/corpus.h"
#include "pages/load/prepare_page.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_file.h"
#include "pages/tiff/tiff_reader.h"

#if FAXSHOW_JBIG
extern "C" {
#include <jbig.h>
}
#endif

using namespace tiffbuild;

namespace {

faxenc::Bitmap strip_of(const faxenc::Bitmap& b, uint32_t first, uint32_t count) {
  faxenc::Bitmap s = faxenc::make_bitmap(b.width, count);
  for (uint32_t y = 0; y < count; ++y)
    for (uint32_t x = 0; x < b.width; ++x)
      if (b.pixel(first + y, x)) s.set(y, x);
  return s;
}

// PackBits as literal runs of up to 128 bytes.
std::vector<uint8_t> packbits_literals(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < bytes.size(); i += 128) {
    const size_t n = std::min<size_t>(128, bytes.size() - i);
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + n));
  }
  return out;
}

// A zlib stream of `bytes` at `level` (0: stored blocks only).
std::vector<uint8_t> zlib_stream(const std::vector<uint8_t>& bytes, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, bytes.size()));
  out.resize(libdeflate_zlib_compress(c, bytes.data(), bytes.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

#if FAXSHOW_JBIG
void append_coded(unsigned char* start, size_t length, void* out) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(out);
  bytes->insert(bytes->end(), start, start + length);
}

// One bi-level image entity, as HylaFAX stores it (FillOrder 2).
std::vector<uint8_t> jbig_entity(const faxenc::Bitmap& b) {
  std::vector<uint8_t> image = b.bits;
  std::vector<uint8_t> coded;
  unsigned char* planes[1] = {image.data()};
  jbg_enc_state e;
  jbg_enc_init(&e, b.width, b.rows, 1, planes, append_coded, &coded);
  jbg_enc_options(&e, JBG_ILEAVE | JBG_SMID, JBG_TPBON, 128, 8, 0);
  jbg_enc_out(&e);
  jbg_enc_free(&e);
  return coded;
}
#endif

// The bitmap as the viewer holds a WhiteIsZero page: ink is 0 bits.
std::vector<uint8_t> viewer_bits(const faxenc::Bitmap& b) {
  std::vector<uint8_t> out = b.bits;
  for (auto& byte : out) byte = static_cast<uint8_t>(~byte);
  return out;
}

// A page of the loader's tests: Group 4 unless the test says otherwise.
struct PageLayout : testpages::PageLayout {
  PageLayout() { compression = 4; }
};

std::vector<uint8_t> build_file(const PageLayout& page) { return testpages::build_pages({page}); }

class PageLoaderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    release_page_buffer(page_bitmap);
    release_directory(current_directory, 0);
    current_directory = nullptr;
    file_close(file_);
    file_ = nullptr;
  }

  PageLoad load(const std::vector<uint8_t>& bytes, const PageSettings& settings = {}) {
    path_ = write_temp_file(bytes);
    file_ = file_open(path_.c_str());
    EXPECT_NE(file_, nullptr);
    EXPECT_EQ(new_directory(&current_directory), 0);
    uint32_t first = 0;
    EXPECT_EQ(read_tiff_header(file_, first, current_directory), 0);
    return load_page(first, settings);
  }

  std::vector<uint8_t> page_bytes() const {
    return std::vector<uint8_t>(page_bitmap.data.get(),
                                page_bitmap.data.get() + size_t(page_bitmap.rows) * page_bitmap.bytes_per_row);
  }

  std::string path_;
  TiffFile* file_ = nullptr;
};

TEST_F(PageLoaderTest, CodedPagesOfSeveralStripsDecodeStripByStrip) {
  const faxenc::Bitmap page = faxenc::framed_test_page(101, 23);
  struct Case {
    const char* name;
    uint32_t compression;
    uint32_t rows_per_strip;
  };
  const Case cases[] = {{"G4 one strip", 4, 0},  {"G4 strips of 8", 4, 8}, {"G4 strips of 1", 4, 1},
                        {"G3 strips of 5", 3, 5}, {"MH strips of 10", 2, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageLayout layout;
    layout.width = page.width;
    layout.rows = page.rows;
    layout.compression = c.compression;
    layout.rows_per_strip = c.rows_per_strip;
    uint32_t per = c.rows_per_strip ? c.rows_per_strip : page.rows;
    for (uint32_t first = 0; first < page.rows; first += per) {
      faxenc::Bitmap s = strip_of(page, first, std::min(per, page.rows - first));
      if (c.compression == 4) layout.strips.push_back(faxenc::encode_g4(s, true));
      if (c.compression == 3) layout.strips.push_back(faxenc::encode_g3(s, {}));
      if (c.compression == 2) layout.strips.push_back(faxenc::encode_mh(s));
    }
    PageLoad r = load(build_file(layout));
    ASSERT_EQ(r.fault, PageFault::none) << page_fault_message(r, "f");
    EXPECT_EQ(page_bitmap.rows, page.rows);
    EXPECT_EQ(page_bytes(), viewer_bits(page));
    TearDown();
  }
}

TEST_F(PageLoaderTest, UncompressedPageKeepsTheBitSense) {
  const faxenc::Bitmap page = faxenc::framed_test_page(40, 6);
  // Raw WhiteIsZero samples: 1 is black, so the viewer complements them.
  PageLayout layout;
  layout.width = 40;
  layout.rows = 6;
  layout.compression = 1;
  layout.strips = {page.bits};
  PageLoad r = load(build_file(layout));
  ASSERT_EQ(r.fault, PageFault::none);
  EXPECT_EQ(page_bytes(), viewer_bits(page));
  TearDown();
  PageSettings negate;
  negate.negate = true;
  r = load(build_file(layout), negate);
  ASSERT_EQ(r.fault, PageFault::none);
  EXPECT_EQ(page_bytes(), page.bits);
}

// Each strip of an uncompressed page holds its own rows (strip i from row i x
// RowsPerStrip, rows padded to whole bytes), whatever bytes it holds beyond
// them. A strip short of its rows cannot vouch for any of them: an error, or
// under the forgiving setting its rows as read, all damaged, those it does
// not reach lost.
TEST_F(PageLoaderTest, UncompressedStripsHoldTheirOwnRows) {
  const faxenc::Bitmap page = faxenc::framed_test_page(20, 10);  // 3 bytes a row
  const uint32_t bpr = 3;
  auto rows_of = [&](uint32_t first, uint32_t count) {
    std::vector<uint8_t> bytes(page.bits.begin() + first * bpr, page.bits.begin() + (first + count) * bpr);
    return bytes;
  };
  auto with = [](std::vector<uint8_t> bytes, size_t size, uint8_t fill) {
    bytes.resize(size, fill);
    return bytes;
  };
  const std::string short_strip = std::string("TIFF file f.tif has damaged uncompressed data in strip 2: ") +
                                  codec_status_text(codec_short_data);
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> strips;  // strips of 4 rows
    std::string message;                       // without the forgiving setting
    std::vector<FaxDamage> damage;             // with it
    uint32_t short_bytes;                      // bytes missing from strip 2 (row 4 on)
  };
  const Case cases[] = {
      {"strips as their rows need", {rows_of(0, 4), rows_of(4, 4), rows_of(8, 2)}, "", {}, 0},
      {"strips with bytes beyond their rows",
       {with(rows_of(0, 4), 14, 0x55), with(rows_of(4, 4), 13, 0xAA), rows_of(8, 2)}, "", {}, 0},
      {"a last strip of RowsPerStrip rows", {rows_of(0, 4), rows_of(4, 4), with(rows_of(8, 2), 12, 0xC3)}, "", {}, 0},
      {"a middle strip one byte short", {rows_of(0, 4), with(rows_of(4, 4), 11, 0), rows_of(8, 2)}, short_strip,
       {{4, 7, false}}, 1},
      {"a middle strip of a row and a half", {rows_of(0, 4), with(rows_of(4, 4), 5, 0), rows_of(8, 2)}, short_strip,
       {{4, 5, false}, {6, 7, true}}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageLayout layout;
    layout.width = page.width;
    layout.rows = page.rows;
    layout.compression = 1;
    layout.rows_per_strip = 4;
    layout.strips = c.strips;
    PageLoad r = load(build_file(layout));
    EXPECT_EQ(page_fault_message(r, "f.tif"), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(page_bytes(), viewer_bits(page));
    }
    TearDown();
    PageSettings forgiving;
    forgiving.forgiving = true;
    r = load(build_file(layout), forgiving);
    ASSERT_EQ(r.fault, PageFault::none) << page_fault_message(r, "f.tif");
    ASSERT_EQ(r.damage.rows.size(), c.damage.size());
    for (size_t i = 0; i < c.damage.size(); ++i) {
      EXPECT_EQ(r.damage.rows[i].first, c.damage[i].first);
      EXPECT_EQ(r.damage.rows[i].last, c.damage[i].last);
      EXPECT_EQ(r.damage.rows[i].lost, c.damage[i].lost);
    }
    // The rows as read, white where the strip's bytes end; every other strip whole.
    std::vector<uint8_t> want = viewer_bits(page);
    std::fill(want.end() - 2 * bpr - c.short_bytes, want.end() - 2 * bpr, 0xFF);
    EXPECT_EQ(page_bytes(), want);
    TearDown();
  }
}

// Writers commonly code a page's last strip with RowsPerStrip rows though the
// page needs fewer of them: the page takes the rows it needs, in every coding,
// as libtiff reads such pages.
TEST_F(PageLoaderTest, ALastStripCodedInFullGivesTheRowsThePageNeeds) {
  // 12 rows coded, the page 10 rows of them in strips of 4.
  const faxenc::Bitmap coded = faxenc::framed_test_page(40, 12);
  const faxenc::Bitmap page = strip_of(coded, 0, 10);
  using Coder = std::vector<uint8_t> (*)(const faxenc::Bitmap&);
  struct Coding {
    const char* name;
    uint32_t compression;
    Coder code;
    uint32_t fill_order;
  };
  const Coding codings[] = {
      {"uncompressed", 1, [](const faxenc::Bitmap& b) { return b.bits; }, 1},
      {"modified Huffman", 2, [](const faxenc::Bitmap& b) { return faxenc::encode_mh(b); }, 1},
      {"Group 3", 3, [](const faxenc::Bitmap& b) { return faxenc::encode_g3(b, {}); }, 1},
      {"Group 4", 4, [](const faxenc::Bitmap& b) { return faxenc::encode_g4(b); }, 1},
      {"LZW", 5, [](const faxenc::Bitmap& b) { return pack_lzw_codes(lzw_codes(b.bits), false); }, 1},
      {"Deflate", 8, [](const faxenc::Bitmap& b) { return zlib_stream(b.bits, 9); }, 1},
      // Stored blocks: a block that crosses the rows' end is not a match of a few bytes.
      {"Deflate, stored", 32946, [](const faxenc::Bitmap& b) { return zlib_stream(b.bits, 0); }, 1},
      {"PackBits", 32773, [](const faxenc::Bitmap& b) { return packbits_literals(b.bits); }, 1},
#if FAXSHOW_JBIG
      {"JBIG", 34661, jbig_entity, 2},
#endif
  };
  for (const Coding& c : codings) {
    SCOPED_TRACE(c.name);
    PageLayout layout;
    layout.width = page.width;
    layout.rows = page.rows;
    layout.compression = c.compression;
    layout.rows_per_strip = 4;
    for (uint32_t first = 0; first < coded.rows; first += 4) layout.strips.push_back(c.code(strip_of(coded, first, 4)));
    layout.extra = {short_entry(266, {c.fill_order})};
    for (bool forgiving : {false, true}) {
      SCOPED_TRACE(forgiving ? "forgiving" : "strict");
      PageSettings settings;
      settings.forgiving = forgiving;
      const PageLoad r = load(build_file(layout), settings);
      ASSERT_EQ(r.fault, PageFault::none) << page_fault_message(r, "f");
      EXPECT_EQ(page_bytes(), viewer_bits(page));
      EXPECT_TRUE(r.damage.rows.empty());
      TearDown();
    }
  }
}

TEST_F(PageLoaderTest, LowResolutionRowsDoubleAndEnlargementDoublesBoth) {
  const faxenc::Bitmap page = faxenc::framed_test_page(24, 5);
  PageLayout layout;
  layout.width = 24;
  layout.rows = 5;
  layout.strips = {faxenc::encode_g4(page)};
  layout.extra = {rational_entry(282, {{204, 1}}), rational_entry(283, {{98, 1}})};
  PageLoad r = load(build_file(layout));
  ASSERT_EQ(r.fault, PageFault::none);
  EXPECT_EQ(r.row_factor, 2);
  // Loaded as stored, with room kept for the doubling.
  ASSERT_EQ(page_bitmap.rows, 5u);
  EXPECT_GE(page_bitmap.capacity, 10u * 3u);
  prepare_loaded_page(r, PageSettings{});
  ASSERT_EQ(page_bitmap.rows, 10u);
  auto bits = viewer_bits(page);
  auto got = page_bytes();
  for (uint32_t y = 0; y < 10; ++y)
    EXPECT_TRUE(std::equal(got.begin() + y * 3, got.begin() + y * 3 + 3, bits.begin() + (y / 2) * 3)) << y;
  TearDown();

  PageSettings settings;
  settings.enlarge = true;
  r = load(build_file(layout), settings);
  ASSERT_EQ(r.fault, PageFault::none);
  prepare_loaded_page(r, settings);
  EXPECT_EQ(page_bitmap.rows, 20u);
  EXPECT_EQ(page_bitmap.width, 48u);
  EXPECT_EQ(page_bitmap.bytes_per_row, 6u);
  EXPECT_GE(page_bitmap.capacity, 20u * 6u);
  TearDown();

  settings.enlarge = false;
  settings.aspect = false;  // the exporter without -a
  r = load(build_file(layout), settings);
  EXPECT_EQ(r.row_factor, 1);
  EXPECT_EQ(page_bitmap.rows, 5u);
}

TEST_F(PageLoaderTest, EachRefusalHasItsFaultAndMessage) {
  const faxenc::Bitmap page = faxenc::framed_test_page(32, 4);
  auto g4 = faxenc::encode_g4(page);
  struct Case {
    const char* name;
    PageLayout layout;
    PageSettings settings;
    PageFault fault;
    int32_t status;
    std::string message;
  };
  auto make_file = [&](uint32_t width, uint32_t rows, uint32_t compression, std::vector<uint8_t> data,
                  std::vector<Entry> extra = {}) {
    PageLayout s;
    s.width = width;
    s.rows = rows;
    s.compression = compression;
    s.strips = {std::move(data)};
    s.extra = std::move(extra);
    return s;
  };
  PageSettings g4_override;
  g4_override.group_override = 4;
  PageSettings g3_override;
  g3_override.group_override = 3;
  std::vector<uint8_t> bad_mode = {0x02, 0x00};  // 0000001 0: an extension code
  const Case cases[] = {
      {"8-bit page", make_file(32, 4, 4, g4, {short_entry(258, {8}), short_entry(277, {1})}), {},
       PageFault::not_bilevel, 0, "Invalid TIFF file f.tif"},
      {"JPEG", make_file(32, 4, 7, g4), {}, PageFault::not_ccitt, 0,
       "TIFF file f.tif is not compressed using G3 or G4"},
      {"override cannot admit JPEG", make_file(32, 4, 7, g4), g4_override, PageFault::not_ccitt, 0,
       "TIFF file f.tif is not compressed using G3 or G4"},
      // The other codings keep their own decoder under an override.
      {"override leaves LZW to LZW", make_file(32, 4, 5, {0x80, 0x01}), g4_override, PageFault::bad_data,
       codec_truncated, "TIFF file f.tif has damaged LZW data in strip 1: " +
                            std::string(codec_status_text(codec_truncated))},
      {"LZW with Predictor 2", make_file(32, 4, 5, g4, {short_entry(317, {2})}), {}, PageFault::bad_predictor, 2,
       "TIFF file f.tif uses Predictor 2, which the viewer does not read"},
      {"PackBits running past the rows", make_file(32, 4, 32773, {0xF0, 0x00}), {}, PageFault::bad_data,
       codec_run_past_end, "TIFF file f.tif has damaged PackBits data in strip 1: " +
                               std::string(codec_status_text(codec_run_past_end))},
      {"palette page without a ColorMap", make_file(32, 4, 4, g4, {short_entry(262, {3})}), {},
       PageFault::not_bilevel, 0, "Invalid TIFF file f.tif"},
      // A width of 0 leaves no strip width to divide by: the directory is refused.
      {"width 0", make_file(0, 4, 4, g4), {}, PageFault::bad_directory, 0, "Error reading IFD in f.tif"},
      {"4 GB page", make_file(0x40000000u, 64, 4, g4), {}, PageFault::no_room, 0,
       "Not enough room for image buffer"},
      // Within 32 bits of buffer, but wider or taller than the command loop
      // and the display take.
      {"2^31 pixels wide", make_file(0x80000000u, 1, 4, g4), {}, PageFault::no_room, 0,
       "Not enough room for image buffer"},
      {"2^31 rows", make_file(8, 0x80000000u, 4, g4), {}, PageFault::no_room, 0, "Not enough room for image buffer"},
      {"truncated data", make_file(32, 4, 4, {g4.begin(), g4.begin() + 1}), {}, PageFault::bad_status, 9001,
       "Status is 9001\n"},
      {"extension code", make_file(32, 4, 4, bad_mode), {}, PageFault::bad_code, 9008,
       "Invalid line width or code.  Try /R option.\n"},
      {"G4 read as G3", make_file(32, 4, 4, g4), g3_override, PageFault::bad_code, 9005,
       "Invalid line width or code.  Try /R option.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageLoad r = load(build_file(c.layout), c.settings);
    EXPECT_EQ(r.fault, c.fault);
    // What the message names, typed by the fault.
    if (c.fault == PageFault::bad_data) {
      EXPECT_EQ(r.codec_status, c.status);
    } else if (c.fault == PageFault::bad_predictor) {
      EXPECT_EQ(r.predictor, static_cast<uint32_t>(c.status));
    } else {
      EXPECT_EQ(r.ccitt_status, c.status);
    }
    EXPECT_EQ(page_fault_message(r, "f.tif"), c.message);
    TearDown();
  }
}

TEST_F(PageLoaderTest, BufferLimitRefusesLargerPagesBeforeAllocating) {
  // 32 x 4 pixels, rows doubled by a low-resolution fax: 4 x 4 x 2 = 32 bytes,
  // and 128 with enlargement.
  PageLayout layout;
  layout.width = 32;
  layout.rows = 4;
  layout.strips = {faxenc::encode_g4(faxenc::framed_test_page(32, 4))};
  layout.extra = {rational_entry(282, {{204, 1}}), rational_entry(283, {{98, 1}})};
  struct Case {
    uint32_t limit;
    bool enlarge;
    PageFault fault;
  };
  const Case cases[] = {{32, false, PageFault::none}, {31, false, PageFault::no_room},
                        {128, true, PageFault::none}, {127, true, PageFault::no_room}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << " enlarge " << c.enlarge);
    PageSettings settings;
    settings.buffer_limit = c.limit;
    settings.enlarge = c.enlarge;
    PageLoad r = load(build_file(layout), settings);
    EXPECT_EQ(r.fault, c.fault);
    if (c.fault == PageFault::no_room) {
      EXPECT_EQ(page_bitmap.data, nullptr);
    }
    TearDown();
  }
}

// A Group 4 page of `width` x `rows` white pixels: each row one V0 code (a
// single 1 bit), so 8,192 rows take 1 KB however wide they are.
PageLayout white_g4_page(uint32_t width, uint32_t rows) {
  PageLayout page;
  page.width = width;
  page.rows = rows;
  page.strips = {std::vector<uint8_t>((rows + 7) / 8, 0xFF)};
  return page;
}

// A 1 KB file that declares a page of 512 MiB is refused under the default
// limit before anything is allocated; a page within it loads.
TEST_F(PageLoaderTest, TheDefaultLimitRefusesAGiantPageOfATinyFile) {
  PageLoad r = load(build_file(white_g4_page(524288, 8192)));
  EXPECT_EQ(r.fault, PageFault::no_room);
  EXPECT_EQ(page_bitmap.data, nullptr);
  EXPECT_EQ(page_fault_message(r, "f"), "Not enough room for image buffer");
  TearDown();
  r = load(build_file(white_g4_page(8192, 1024)));
  EXPECT_EQ(r.fault, PageFault::none) << page_fault_message(r, "f");
  EXPECT_EQ(page_bitmap.rows, 1024u);
}

TEST(BufferLimit, TakenFromTheVariableInMiB) {
  const std::pair<const char*, uint32_t> cases[] = {
      {nullptr, 256u << 20}, {"", 256u << 20},     {"1", 1u << 20},        {"0256", 256u << 20},
      {"4095", 4095u << 20}, {"4096", UINT32_MAX}, {"99999999999999999999", UINT32_MAX},
      {"0", 256u << 20},     {"12x", 256u << 20},  {"-5", 256u << 20},     {" 5", 256u << 20},
  };
  for (const auto& [text, limit] : cases) {
    SCOPED_TRACE(text == nullptr ? "unset" : text);
    EXPECT_EQ(buffer_limit_from(text), limit);
  }
}

// The pixels of `b` inside the tile at (x0, y0), white beyond the page.
faxenc::Bitmap tile_of(const faxenc::Bitmap& b, uint32_t x0, uint32_t y0, uint32_t width, uint32_t rows) {
  faxenc::Bitmap t = faxenc::make_bitmap(width, rows);
  for (uint32_t y = 0; y < rows && y0 + y < b.rows; ++y)
    for (uint32_t x = 0; x < width && x0 + x < b.width; ++x)
      if (b.pixel(y0 + y, x0 + x)) t.set(y, x);
  return t;
}

// Each tile is a small image of its own, placed row by row and cut at the
// right and bottom edges: 40 x 20 pixels in tiles of 16 x 8 leave the last
// column 8 pixels and the last row 4 rows of their tiles; tiles 12 pixels
// wide start inside a byte.
TEST_F(PageLoaderTest, TiledPagesInEveryCoding) {
  const faxenc::Bitmap page = faxenc::framed_test_page(40, 20);
  using Coder = std::vector<uint8_t> (*)(const faxenc::Bitmap&);
  struct Coding {
    const char* name;
    uint32_t compression;
    Coder code;
  };
  const Coding codings[] = {
      {"Group 4", 4, [](const faxenc::Bitmap& t) { return faxenc::encode_g4(t); }},
      {"Group 3", 3, [](const faxenc::Bitmap& t) { return faxenc::encode_g3(t, {}); }},
      {"modified Huffman", 2, [](const faxenc::Bitmap& t) { return faxenc::encode_mh(t); }},
      {"none", 1, [](const faxenc::Bitmap& t) { return t.bits; }},
      {"LZW", 5, [](const faxenc::Bitmap& t) { return pack_lzw_codes(lzw_codes(t.bits), false); }},
      {"PackBits", 32773, [](const faxenc::Bitmap& t) { return packbits_literals(t.bits); }},
  };
  for (const Coding& c : codings) {
    for (const auto& [tile_width, tile_rows] : {std::pair<uint32_t, uint32_t>{16, 8}, {12, 8}, {48, 32}}) {
      SCOPED_TRACE(testing::Message() << c.name << " tiles " << tile_width << " x " << tile_rows);
      PageLayout layout;
      layout.width = page.width;
      layout.rows = page.rows;
      layout.compression = c.compression;
      layout.tile_width = tile_width;
      layout.tile_length = tile_rows;
      for (uint32_t y = 0; y < page.rows; y += tile_rows)
        for (uint32_t x = 0; x < page.width; x += tile_width)
          layout.strips.push_back(c.code(tile_of(page, x, y, tile_width, tile_rows)));
      for (bool big_endian : {false, true}) {
        const PageLoad r = load(testpages::build_pages({layout}, {}, big_endian));
        ASSERT_EQ(r.fault, PageFault::none) << page_fault_message(r, "f");
        EXPECT_EQ(page_bytes(), viewer_bits(page));
        TearDown();
      }
    }
  }
}

// Tiles that lie back to back in the file are read at once; each still gets
// exactly its own bytes, and a tile whose bytes the file ends inside gets
// what the file holds of it, as when read alone: the fault is that tile's,
// not a read error of the run. CCITT tiles are decoded from the run too.
TEST_F(PageLoaderTest, TilesBackToBackReadAsAlone) {
  const faxenc::Bitmap page = faxenc::framed_test_page(32, 16);
  struct Case {
    const char* name;
    uint32_t compression;
    uint32_t gap;       // bytes between tiles
    uint32_t missing;   // bytes of the last tile the file lacks
    PageFault fault;
    std::string message;
  };
  const std::string packbits_cut =
      std::string("TIFF file f.tif has damaged PackBits data in tile 4: ") + codec_status_text(codec_truncated);
  const Case cases[] = {
      {"PackBits back to back", 32773, 0, 0, PageFault::none, ""},
      {"PackBits apart", 32773, 3, 0, PageFault::none, ""},
      {"PackBits cut by the end of the file", 32773, 0, 3, PageFault::bad_data, packbits_cut},
      {"PackBits apart, cut", 32773, 1, 3, PageFault::bad_data, packbits_cut},
      {"Group 4 back to back", 4, 0, 0, PageFault::none, ""},
      {"Group 4 cut by the end of the file", 4, 0, 4, PageFault::bad_status, "Status is 9001\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> tiles;
    for (uint32_t y = 0; y < page.rows; y += 8)
      for (uint32_t x = 0; x < page.width; x += 16) {
        const faxenc::Bitmap t = tile_of(page, x, y, 16, 8);
        tiles.push_back(c.compression == 4 ? faxenc::encode_g4(t) : packbits_literals(t.bits));
      }
    // The tiles after the IFD, at the end of the file: built once to learn
    // where that is.
    std::vector<uint8_t> data;
    std::vector<uint64_t> offsets, counts;
    auto build = [&](uint32_t base) {
      data.clear();
      offsets.clear();
      counts.clear();
      for (const auto& t : tiles) {
        offsets.push_back(base + data.size());
        counts.push_back(t.size());
        data.insert(data.end(), t.begin(), t.end());
        data.insert(data.end(), c.gap, 0);
      }
      TiffBuilder b;
      b.add_ifd({long_entry(256, {page.width}), long_entry(257, {page.rows}), short_entry(258, {1}),
                 short_entry(259, {c.compression}), short_entry(262, {0}), long_entry(322, {16}),
                 long_entry(323, {8}), long_entry(324, offsets), long_entry(325, counts)});
      return b.build();
    };
    const uint32_t base = static_cast<uint32_t>(build(0).size());
    std::vector<uint8_t> file = build(base);
    ASSERT_EQ(file.size(), base);
    data.resize(data.size() - c.gap - c.missing);
    file.insert(file.end(), data.begin(), data.end());
    const PageLoad r = load(file);
    EXPECT_EQ(r.fault, c.fault) << page_fault_message(r, "f.tif");
    EXPECT_EQ(page_fault_message(r, "f.tif"), c.message);
    if (c.fault == PageFault::none) {
      EXPECT_EQ(page_bytes(), viewer_bits(page));
    }
    TearDown();
  }
}

// Under the forgiving setting each CCITT tile is read as a small strip of its
// own: a mislabelled page in its reading, a damaged tile past its damage, the
// damaged tile's rows reported across the page's width and every other row
// as the clean page has it.
TEST_F(PageLoaderTest, TiledCcittPagesAreReadForgivingly) {
  // Glyph-like strokes, so that a damaged code has rows to spoil.
  faxenc::Bitmap page = faxenc::make_bitmap(128, 48);
  for (uint32_t y = 0; y < page.rows; ++y)
    for (uint32_t x = 0; x < page.width; ++x)
      if ((x / 3 + y / 5) % 4 == 0 || (x * 7 + y * 3) % 11 == 0) page.set(y, x);
  struct Case {
    const char* name;
    uint32_t compression;
    uint32_t fill_order;
    bool reversed;         // the data's bytes start at their least significant bit
    bool damaged;          // tile 2 (rows 16 to 31, the left half) damaged
    const char* reading;
  };
  const Case cases[] = {
      {"Group 4, tile 3 damaged", 4, 1, false, true, ""},
      {"Group 3, tile 3 damaged", 3, 1, false, true, ""},
      {"Group 4 with the wrong FillOrder", 4, 1, true, false, "Group 4, bit order reversed"},
      {"Group 4 tagged Group 3", 3, 1, false, false, "Group 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageLayout layout;
    layout.width = page.width;
    layout.rows = page.rows;
    layout.compression = c.compression;
    layout.tile_width = 64;
    layout.tile_length = 16;
    const bool g4_data = c.compression == 4 || c.reading[0] == 'G';
    for (uint32_t y = 0; y < page.rows; y += 16)
      for (uint32_t x = 0; x < page.width; x += 64) {
        const faxenc::Bitmap t = tile_of(page, x, y, 64, 16);
        std::vector<uint8_t> coded = g4_data ? faxenc::encode_g4(t) : faxenc::encode_g3(t, {});
        if (c.reversed) coded = reverse_bits(coded);
        layout.strips.push_back(coded);
      }
    if (c.damaged) {
      std::vector<uint8_t>& tile = layout.strips[2];
      for (size_t i = tile.size() / 3; i < tile.size() / 3 + 3; ++i) tile[i] ^= 0xA5;
    }
    layout.extra = {short_entry(266, {c.fill_order})};
    PageLoad r = load(build_file(layout));
    EXPECT_NE(r.fault, PageFault::none) << "the page should fail without the forgiving setting";
    TearDown();

    PageSettings forgiving;
    forgiving.forgiving = true;
    r = load(build_file(layout), forgiving);
    ASSERT_EQ(r.fault, PageFault::none) << page_fault_message(r, "f");
    EXPECT_EQ(r.damage.reading, c.reading);
    const std::vector<uint8_t> want = viewer_bits(page);
    const std::vector<uint8_t> got = page_bytes();
    const uint32_t bpr = 16;
    uint32_t differing = 0;
    for (uint32_t row = 0; row < page.rows; ++row) {
      const bool same = std::equal(want.begin() + row * bpr, want.begin() + (row + 1) * bpr, got.begin() + row * bpr);
      bool reported = false;
      for (const FaxDamage& d : r.damage.rows) reported |= d.first <= row && row <= d.last;
      if (!same) ++differing;
      EXPECT_TRUE(same || reported) << "row " << row << " differs unreported";
      EXPECT_TRUE(!reported || (row >= 16 && row < 32)) << "row " << row << " of a sound tile reported";
    }
    if (c.damaged) {
      EXPECT_FALSE(r.damage.rows.empty());
      EXPECT_GT(differing, 0u);
    } else {
      EXPECT_TRUE(r.damage.rows.empty());
      EXPECT_EQ(differing, 0u);
    }
    TearDown();
  }
}

// An uncompressed tile short of its rows vouches for none of them, as a
// strip: an error, or under the forgiving setting its rows damaged across the
// page's width, every other tile whole.
TEST_F(PageLoaderTest, AnUncompressedTileShortOfItsRows) {
  const faxenc::Bitmap page = faxenc::framed_test_page(32, 16);
  PageLayout layout;
  layout.width = page.width;
  layout.rows = page.rows;
  layout.compression = 1;
  layout.tile_width = 16;
  layout.tile_length = 8;
  for (uint32_t y = 0; y < page.rows; y += 8)
    for (uint32_t x = 0; x < page.width; x += 16) layout.strips.push_back(tile_of(page, x, y, 16, 8).bits);
  layout.strips[3].resize(5);  // rows 8 to 15, the right half: 2 rows and a half
  PageLoad r = load(build_file(layout));
  EXPECT_EQ(page_fault_message(r, "f.tif"), std::string("TIFF file f.tif has damaged uncompressed data in tile 4: ") +
                                                codec_status_text(codec_short_data));
  TearDown();
  PageSettings forgiving;
  forgiving.forgiving = true;
  r = load(build_file(layout), forgiving);
  ASSERT_EQ(r.fault, PageFault::none) << page_fault_message(r, "f.tif");
  ASSERT_EQ(r.damage.rows.size(), 1u);
  EXPECT_EQ(r.damage.rows[0].first, 8u);
  EXPECT_EQ(r.damage.rows[0].last, 15u);
  EXPECT_FALSE(r.damage.rows[0].lost);
  const std::vector<uint8_t> want = viewer_bits(page);
  const std::vector<uint8_t> got = page_bytes();
  EXPECT_TRUE(std::equal(want.begin(), want.begin() + 8 * 4, got.begin())) << "the sound rows";
}

TEST_F(PageLoaderTest, DamagedTilesAndStripsNameTheirPlace) {
  PageLayout layout;
  layout.width = 32;
  layout.rows = 16;
  layout.compression = 5;
  layout.tile_width = 16;
  layout.tile_length = 16;
  const std::vector<uint8_t> good = pack_lzw_codes(lzw_codes(std::vector<uint8_t>(32, 0)), false);
  layout.strips = {good, {0x80, 0x01}};
  PageLoad r = load(build_file(layout));
  EXPECT_EQ(r.fault, PageFault::bad_data);
  EXPECT_EQ(page_fault_message(r, "f.tif"), std::string("TIFF file f.tif has damaged LZW data in tile 2: ") +
                                                codec_status_text(codec_truncated));
  TearDown();
  // A strip that holds fewer rows than it should.
  layout.tile_width = layout.tile_length = 0;
  layout.rows_per_strip = 8;
  layout.strips = {good, pack_lzw_codes(lzw_codes(std::vector<uint8_t>(16, 0)), false)};
  r = load(build_file(layout));
  EXPECT_EQ(r.fault, PageFault::bad_data);
  EXPECT_EQ(page_fault_message(r, "f.tif"), std::string("TIFF file f.tif has damaged LZW data in strip 2: ") +
                                                codec_status_text(codec_short_data));
}

// A two-colour palette: each entry is black when its luminance (0.299 R +
// 0.587 G + 0.114 B) is below half; a map of values below 256 is 8-bit; a
// map of two dark or two light colours shows the page in one colour; /N
// still negates.
TEST_F(PageLoaderTest, PalettePagesByLuminance) {
  struct Case {
    const char* name;
    std::vector<uint64_t> map;  // R0 R1 G0 G1 B0 B1
    bool negate;
    uint8_t want;               // the page's byte for samples 0000 1111
  };
  const Case cases[] = {
      {"black, white", {0, 65535, 0, 65535, 0, 65535}, 0, 0x0F},
      {"white, black", {65535, 0, 65535, 0, 65535, 0}, 0, 0xF0},
      {"black, white under /N", {0, 65535, 0, 65535, 0, 65535}, 1, 0xF0},
      {"an 8-bit map", {0, 255, 0, 255, 0, 255}, 0, 0x0F},
      {"an 8-bit map: 200 is light", {200, 0, 200, 0, 200, 0}, 0, 0xF0},
      {"a 16-bit map: 200 is dark", {200, 256, 200, 256, 200, 256}, 0, 0x00},
      {"red and black: both dark", {65535, 0, 0, 0, 0, 0}, 0, 0x00},
      {"red and black under /N", {65535, 0, 0, 0, 0, 0}, 1, 0xFF},
      {"green and white: both light", {0, 65535, 65535, 65535, 0, 65535}, 0, 0xFF},
      {"blue is dark, yellow light", {0, 65535, 0, 65535, 65535, 0}, 0, 0x0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageLayout layout;
    layout.width = 8;
    layout.rows = 2;
    layout.compression = 1;
    layout.photometric = 3;
    layout.strips = {{0x0F, 0x0F}};
    layout.extra = {short_entry(320, c.map)};
    PageSettings settings;
    settings.negate = c.negate;
    const PageLoad r = load(build_file(layout), settings);
    ASSERT_EQ(r.fault, PageFault::none) << page_fault_message(r, "f");
    EXPECT_EQ(page_bytes(), (std::vector<uint8_t>{c.want, c.want}));
    TearDown();
  }
}

TEST_F(PageLoaderTest, UnreadableDirectory) {
  TiffBuilder b(false);
  b.add_ifd({short_entry(256, {8})});
  b.set_first_offset(4000);  // beyond the end of the file
  PageLoad r = load(b.build());
  EXPECT_EQ(r.fault, PageFault::bad_directory);
  EXPECT_EQ(page_fault_message(r, "/x/f.tif"), "Error reading IFD in /x/f.tif");
}

TEST_F(PageLoaderTest, NextOffsetFollowsTheChain) {
  const faxenc::Bitmap page = faxenc::framed_test_page(16, 2);
  PageLayout layout;
  layout.width = 16;
  layout.rows = 2;
  layout.strips = {faxenc::encode_g4(page)};
  auto bytes = build_file(layout);
  PageLoad r = load(bytes);
  ASSERT_EQ(r.fault, PageFault::none);
  EXPECT_EQ(r.next_offset, 0u);
}

}  // namespace

// What a load says of a page, all of it: the fault and its message, the CCITT
// decoder's findings, the damage map of the forgiving reading, and the rows
// (where a page was loaded).
struct LoadAccount {
  std::string message;
  PageFault fault = PageFault::none;
  FaxStatus ccitt_status = fax_ok;
  CodecStatus codec_status = codec_ok;
  uint32_t strip = 0;
  uint64_t rows_after_end_code = 0;
  uint32_t unended_strips = 0;
  uint32_t zero_run_strips = 0;
  std::vector<uint32_t> damage;  // first, last, lost of each run
  std::vector<uint8_t> rows;
  bool operator==(const LoadAccount&) const = default;
};

// The account of a load just made, its rows those of `page`.
LoadAccount account_of(const PageLoad& r, const PageBitmap& page) {
  LoadAccount a;
  a.message = page_fault_message(r, "f.tif");
  a.fault = r.fault;
  a.ccitt_status = r.ccitt_status;
  a.codec_status = r.codec_status;
  a.strip = r.strip;
  a.rows_after_end_code = r.ccitt_report.rows_after_end_code;
  a.unended_strips = r.ccitt_report.unended_strips;
  a.zero_run_strips = r.ccitt_report.zero_run_strips;
  for (const FaxDamage& run : r.damage.rows) a.damage.insert(a.damage.end(), {run.first, run.last, run.lost});
  if (r.fault == PageFault::none)
    a.rows.assign(page.data.get(), page.data.get() + size_t{page.rows} * page.bytes_per_row);
  return a;
}

std::ostream& operator<<(std::ostream& out, const LoadAccount& a) {
  return out << "fault " << static_cast<int>(a.fault) << " \"" << a.message << "\" strip " << a.strip
             << ", report " << a.rows_after_end_code << "/" << a.unended_strips << "/" << a.zero_run_strips
             << ", " << a.damage.size() / 3 << " damage runs, " << a.rows.size() << " bytes";
}

// A text-like page: words of random length and height on lines, so that
// every strip differs from its neighbours.
faxenc::Bitmap words_page(uint32_t width, uint32_t rows) {
  faxenc::Bitmap b = faxenc::make_bitmap(width, rows);
  std::mt19937 random(7);
  for (uint32_t top = 2; top + 9 < rows; top += 11)
    for (auto x = static_cast<uint32_t>(3 + random() % 5); x + 12 < width;
         x += static_cast<uint32_t>(4 + random() % 9)) {
      const auto length = static_cast<uint32_t>(2 + random() % 10), height = static_cast<uint32_t>(4 + random() % 6);
      for (uint32_t y = top; y < top + height; ++y)
        for (uint32_t dx = 0; dx < length; dx += 1 + (y + dx) % 3) b.set(y, x + dx);
      x += length;
    }
  return b;
}

// Pages of many strips read on several threads load exactly as on one: the
// same rows, the same fault and message, the same findings, also with damaged
// strips in the middle and at the end (the first in page order is the one
// reported) and under the forgiving reading.
TEST_F(PageLoaderTest, StripsReadOnSeveralThreadsLoadAsOnOne) {
  // 43 strips of 7 rows, the last holding 6 rows of the page but coded in full.
  const uint32_t rows_per_strip = 7;
  const faxenc::Bitmap coded = words_page(203, 301);
  const faxenc::Bitmap page = strip_of(coded, 0, 300);
  const uint32_t strips = 43;
  using Coder = std::vector<uint8_t> (*)(const faxenc::Bitmap&);
  struct Coding {
    const char* name;
    uint32_t compression;
    Coder code;
    uint32_t fill_order;
    uint32_t t4_options;
  };
  const Coding codings[] = {
      {"modified Huffman", 2, [](const faxenc::Bitmap& b) { return faxenc::encode_mh(b); }, 1, 0},
      {"Group 3", 3, [](const faxenc::Bitmap& b) { return faxenc::encode_g3(b, {}); }, 1, 0},
      {"Group 3 2-D", 3, [](const faxenc::Bitmap& b) { return faxenc::encode_g3_2d(b, {}); }, 1, 1},
      {"Group 4", 4, [](const faxenc::Bitmap& b) { return faxenc::encode_g4(b, false); }, 1, 0},
      {"LZW", 5, [](const faxenc::Bitmap& b) { return pack_lzw_codes(lzw_codes(b.bits), false); }, 1, 0},
      {"Deflate", 8, [](const faxenc::Bitmap& b) { return zlib_stream(b.bits, 9); }, 1, 0},
      {"PackBits", 32773, [](const faxenc::Bitmap& b) { return packbits_literals(b.bits); }, 1, 0},
#if FAXSHOW_JBIG
      {"JBIG", 34661, jbig_entity, 2, 0},
#endif
  };
  // Damage to strips: bytes of noise in place of a strip's, a strip cut to a
  // third, and (in the CCITT codings, whose decoder reports it) bytes after
  // a strip's rows, which the findings count up to the first fault only, and
  // an end code three rows early (Group 4 and one-dimensional Group 3).
  enum class Harm { noise, cut, trailing, early_end };
  struct Damage {
    const char* name;
    std::vector<std::pair<uint32_t, Harm>> strips;
  };
  const Damage damages[] = {
      {"sound", {}},
      {"a bad strip in the middle", {{20, Harm::noise}}},
      {"a bad last strip", {{strips - 1, Harm::cut}}},
      {"bad strips in the middle and at the end", {{17, Harm::noise}, {strips - 1, Harm::cut}}},
      {"findings before and after a bad strip", {{3, Harm::trailing}, {25, Harm::noise}, {26, Harm::trailing}}},
      {"findings only", {{0, Harm::trailing}, {strips - 1, Harm::trailing}}},
      {"an early end code", {{10, Harm::early_end}}},
  };
  std::mt19937 random(11);
  std::vector<uint8_t> noise(48);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  for (const Coding& c : codings) {
    SCOPED_TRACE(c.name);
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.name);
      PageLayout layout;
      layout.width = page.width;
      layout.rows = page.rows;
      layout.compression = c.compression;
      layout.rows_per_strip = rows_per_strip;
      for (uint32_t first = 0; first < coded.rows; first += rows_per_strip)
        layout.strips.push_back(c.code(strip_of(coded, first, std::min(rows_per_strip, coded.rows - first))));
      ASSERT_EQ(layout.strips.size(), strips);
      for (const auto& [strip, harm] : d.strips) {
        if (harm == Harm::trailing && c.compression > 4) continue;
        std::vector<uint8_t>& bytes = layout.strips[strip];
        const faxenc::Bitmap early = strip_of(coded, strip * rows_per_strip, rows_per_strip - 3);
        if (harm == Harm::early_end && c.compression == 4) bytes = faxenc::encode_g4(early, true);
        if (harm == Harm::early_end && c.compression == 3 && c.t4_options == 0)
          bytes = faxenc::encode_g3(early, {true, false, 6});
        if (harm == Harm::noise) bytes = noise;
        if (harm == Harm::cut) bytes.resize(bytes.size() / 3);
        if (harm == Harm::trailing) bytes.insert(bytes.end(), {0x5A, 0xC3, 0x3C, 0xA5});
      }
      layout.extra = {short_entry(266, {c.fill_order})};
      if (c.compression == 3) layout.extra.push_back(long_entry(292, {c.t4_options}));
      const std::vector<uint8_t> file = build_file(layout);
      for (bool forgiving : {false, true}) {
        SCOPED_TRACE(forgiving ? "forgiving" : "strict");
        const auto account = [&](uint32_t threads) {
          PageSettings settings;
          settings.forgiving = forgiving;
          settings.decode_threads = threads;
          settings.parallel_page_bytes = 0;
          const LoadAccount a = account_of(load(file, settings), page_bitmap);
          TearDown();
          return a;
        };
        const LoadAccount alone = account(1);
        // The page and its damage are what the one thread finds, so that the
        // threads are held to a reading that sees them.
        const bool ccitt = c.compression <= 4;
        const auto is_harm = [](const auto& s) { return s.second == Harm::noise || s.second == Harm::cut; };
        const bool harmed = std::any_of(d.strips.begin(), d.strips.end(), is_harm);
        const bool early = std::any_of(d.strips.begin(), d.strips.end(),
                                       [](const auto& s) { return s.second == Harm::early_end; });
        const bool ends_early = early && (c.compression == 4 || (c.compression == 3 && c.t4_options == 0));
        if (ends_early) {
          EXPECT_EQ(alone.fault, PageFault::none) << alone;
          if (!forgiving) {
            EXPECT_EQ(alone.rows_after_end_code, 3u) << alone;
          }
        } else if (!harmed) {
          EXPECT_EQ(alone.fault, PageFault::none) << alone;
          EXPECT_EQ(alone.rows, viewer_bits(page));
        } else if (!forgiving || !ccitt) {
          EXPECT_NE(alone.fault, PageFault::none) << alone;
        }
        const auto first_harmed = std::find_if(d.strips.begin(), d.strips.end(), is_harm);
        if (!ccitt && harmed && !forgiving) {
          EXPECT_EQ(alone.strip, first_harmed->first) << alone;
        }
        // The findings: strips followed by bytes up to the first fault, and
        // the last strip, which holds a row more than the page takes from it.
        if (ccitt && !forgiving) {
          const auto unended = std::count_if(d.strips.begin(), d.strips.end(), [&](const auto& s) {
            return s.second == Harm::trailing && s.first < strips - 1 && (!harmed || s.first < first_harmed->first);
          });
          EXPECT_EQ(alone.unended_strips, unended + (harmed ? 0 : 1)) << alone;
        }
        for (uint32_t threads : {2u, 3u, 4u, 8u})
          for (int again = 0; again < 3; ++again) EXPECT_EQ(account(threads), alone) << threads << " threads";
      }
    }
  }
}

// Every page of the shared corpus loads on four threads (whatever its size)
// as on one, strictly and forgivingly.
TEST(ParallelCorpus, EveryPageLoadsOnThreadsAsOnOne) {
  FAXSHOW_NEED_CORPUS();
  ASSERT_TRUE(begin_page_walks());
  uint32_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir())) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".tif" && entry.path().extension() != ".tiff") continue;
    SCOPED_TRACE(name);
    for (bool forgiving : {false, true}) {
      SCOPED_TRACE(forgiving ? "forgiving" : "strict");
      PageWalk walk;
      if (open_walk(walk, entry.path().c_str(), 64) != WalkOpen::opened) continue;
      do {
        PageSettings settings;
        settings.forgiving = forgiving;
        const LoadAccount alone = account_of(load_walk_page(walk, settings), walk_page());
        settings.decode_threads = 4;
        settings.parallel_page_bytes = 0;
        EXPECT_EQ(account_of(load_walk_page(walk, settings), walk_page()), alone) << "page " << walk.index + 1;
        ++pages;
      } while (step_forward(walk) == WalkStep::moved);
      close_walk(walk);
    }
  }
  end_page_walks();
  EXPECT_GT(pages, 100u);
}

// A page of thousands of one-row strips, more than the threads take at a
// time: faults and findings on both sides of where one batch ends and the
// next begins load as on one thread.
TEST_F(PageLoaderTest, ThousandsOfStripsOnThreadsLoadAsOnOne) {
  const faxenc::Bitmap page = words_page(24, 9000);
  std::mt19937 random(11);
  std::vector<uint8_t> noise(48);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  for (uint32_t compression : {4u, 5u}) {
    SCOPED_TRACE(compression == 4 ? "Group 4" : "LZW");
    for (uint32_t bad : {0u, 4095u, 4097u, 8999u, 9000u}) {
      SCOPED_TRACE("bad strip " + std::to_string(bad));
      PageLayout layout;
      layout.width = page.width;
      layout.rows = page.rows;
      layout.compression = compression;
      layout.rows_per_strip = 1;
      for (uint32_t row = 0; row < page.rows; ++row) {
        const faxenc::Bitmap s = strip_of(page, row, 1);
        layout.strips.push_back(compression == 4 ? faxenc::encode_g4(s, false)
                                                 : pack_lzw_codes(lzw_codes(s.bits), false));
        // Bytes after the rows of strips about the batches' ends: findings.
        if (compression == 4 && (row % 4096 == 4095 || row % 4096 == 0)) layout.strips.back().push_back(0xA5);
      }
      if (bad < page.rows) layout.strips[bad] = compression == 4 ? std::vector<uint8_t>{0x00} : noise;
      const std::vector<uint8_t> file = build_file(layout);
      PageSettings settings;
      const LoadAccount alone = account_of(load(file, settings), page_bitmap);
      TearDown();
      EXPECT_EQ(alone.fault == PageFault::none, bad == page.rows) << alone;
      if (compression == 5 && bad < page.rows) {
        EXPECT_EQ(alone.strip, bad);
      }
      settings.decode_threads = 3;
      settings.parallel_page_bytes = 0;
      EXPECT_EQ(account_of(load(file, settings), page_bitmap), alone);
      TearDown();
    }
  }
}
