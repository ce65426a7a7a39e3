// Test files of every coding and state for faxcheck.
#include "audit_files.h"

#include <libdeflate.h>

#include "codec_test_coders.h"
#include "fax_test_encoder.h"
#include "support/test_pages.h"
#include "support/tiff_builder.h"

namespace auditfiles {

using namespace tiffbuild;
using faxenc::Bitmap;

namespace {

// The value for the TIFF Compression tag. Both Group 3 codings share 3 and are told apart by tag
// 292, which layout adds. Any other name counts as PackBits, as it does in encode, so the label
// and the data agree.
uint32_t compression_of(const std::string& coding) {
  if (coding == "none") return 1;
  if (coding == "MH") return 2;
  if (coding == "G3-1D" || coding == "G3-2D") return 3;
  if (coding == "G4") return 4;
  if (coding == "LZW") return 5;
  if (coding == "Deflate") return 8;
  return 32773;  // PackBits
}

// Uses literal runs only, with no repeats: each run is a byte holding its length less one, then
// the bytes themselves. 300 bytes become runs of 128, 128 and 44 with the headers 127, 127 and 43,
// 303 bytes in all.
Bytes packbits(const Bytes& data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += 128) {
    const size_t n = std::min<size_t>(128, data.size() - i);
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
               data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  return out;
}

Bytes deflate(const Bytes& data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  // Sized for the worst case first, then cut to the number of bytes really produced.
  Bytes out(libdeflate_zlib_compress_bound(c, data.size()));
  out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

Bytes encode(const Bitmap& b, const std::string& coding) {
  if (coding == "none") return b.bits;
  if (coding == "MH") return faxenc::encode_mh(b);
  if (coding == "G3-1D") {
    faxenc::G3Options o;
    // Six end-of-line codes in a row are Group 3's return to control, which ends the page.
    o.rtc_eols = 6;
    return faxenc::encode_g3(b, o);
  }
  if (coding == "G3-2D") {
    faxenc::G3TwoDOptions o;
    o.k = 4;
    o.rtc_eols = 6;
    return faxenc::encode_g3_2d(b, o);
  }
  if (coding == "G4") return faxenc::encode_g4(b);
  if (coding == "LZW") return pack_lzw_codes(lzw_codes(b.bits), false);
  if (coding == "Deflate") return deflate(b.bits);
  return packbits(b.bits);
}

// A WhiteIsZero page in one strip of `data`, labelled as `coding` says.
testpages::PageLayout layout(uint32_t width, uint32_t rows, const std::string& coding, Bytes data,
                             bool resolution) {
  testpages::PageLayout page = testpages::one_strip_page(width, rows, compression_of(coding), std::move(data));
  // Bit 0 of T4Options (292) says whether Group 3 data are coded in two dimensions.
  if (coding == "G3-2D") page.extra.push_back(long_entry(292, {1}));
  if (coding == "G3-1D") page.extra.push_back(long_entry(292, {0}));
  if (resolution) {
    // XResolution and YResolution, with ResolutionUnit 2 for inches.
    page.extra.push_back(rational_entry(282, {{204, 1}}));
    page.extra.push_back(rational_entry(283, {{196, 1}}));
    page.extra.push_back(short_entry(296, {2}));
  }
  return page;
}

}  // namespace

Bytes clean_file(const std::string& coding, uint32_t width, uint32_t rows, bool resolution) {
  const Bitmap b = faxenc::stroke_bands_page(width, rows);
  return testpages::build_pages({layout(width, rows, coding, encode(b, coding), resolution)});
}

Bytes burst_file(const std::string& coding, uint32_t width, uint32_t rows, double at, size_t length) {
  const Bitmap b = faxenc::stroke_bands_page(width, rows);
  Bytes data = encode(b, coding);
  // For 1,000 bytes of data, `at` 0.5 and `length` 20, bytes 500 to 519 are cleared. The data keep
  // their length, and a burst that would run past the end stops there.
  const auto from = static_cast<size_t>(static_cast<double>(data.size()) * at);
  for (size_t i = from; i < from + length && i < data.size(); ++i) data[i] = 0;
  return testpages::build_pages({layout(width, rows, coding, data, true)});
}

Bytes cut_short_file(uint32_t width, uint32_t rows, double fraction) {
  const Bitmap b = faxenc::stroke_bands_page(width, rows);
  Bytes data = encode(b, "G4");
  // The page still declares all its rows, so the data end before the image does. `fraction` should
  // lie between 0 and 1, since a larger one would add zero bytes instead.
  data.resize(static_cast<size_t>(static_cast<double>(data.size()) * fraction));
  return testpages::build_pages({layout(width, rows, "G4", data, true)});
}

Bytes many_pages_file(size_t count) {
  const Bitmap b = faxenc::stroke_bands_page(64, 20);
  // The page is drawn and coded once and its layout copied, so a large `count` costs no more
  // coding.
  const testpages::PageLayout page = layout(64, 20, "G4", encode(b, "G4"), true);
  return testpages::build_pages(std::vector<testpages::PageLayout>(count, page));
}

Bytes mislabelled_file(uint32_t width, uint32_t rows) {
  const Bitmap b = faxenc::stroke_bands_page(width, rows);
  testpages::PageLayout page = layout(width, rows, "G4", encode(b, "G4"), true);
  // Changed only after layout has coded and labelled the page as Group 4. layout adds tag 292 for
  // Group 3 names alone, so it is added here to make the false label complete.
  page.compression = 3;
  page.extra.push_back(long_entry(292, {0}));
  return testpages::build_pages({page});
}

Bytes recorded_file(uint32_t width, uint32_t rows) {
  const Bitmap b = faxenc::stroke_bands_page(width, rows);
  testpages::PageLayout page = layout(width, rows, "G4", encode(b, "G4"), true);
  // The damage is only in the tags: the coded data are whole, so what a decoder finds and what the
  // file records differ.
  page.extra.push_back(long_entry(326, {3}));
  page.extra.push_back(short_entry(327, {2}));
  page.extra.push_back(long_entry(328, {2}));
  return testpages::build_pages({page});
}

Bytes tiled_file(uint32_t width, uint32_t rows) {
  const Bitmap b = faxenc::stroke_bands_page(width, rows);
  testpages::PageLayout page;
  page.width = width;
  page.rows = rows;
  page.compression = 1;
  page.tile_width = 32;
  page.tile_length = 16;
  const uint32_t bpr = b.bytes_per_row();
  for (uint32_t y0 = 0; y0 < rows; y0 += 16)
    for (uint32_t x0 = 0; x0 < width; x0 += 32) {
      // 32 pixels of one bit are 4 bytes, by 16 rows. Tiles at the right and bottom edges keep
      // their full size, and what lies outside the page stays zero. With 5 bytes per row and 20
      // rows, the tile at x 32, y 16 gets one byte in each of its first 4 rows.
      Bytes tile(4 * 16, 0);
      for (uint32_t y = 0; y < 16 && y0 + y < rows; ++y)
        for (uint32_t i = 0; i < 4 && x0 / 8 + i < bpr; ++i) tile[y * 4 + i] = b.bits[(y0 + y) * bpr + x0 / 8 + i];
      // Tiles are added from left to right, then downwards, the order in which TIFF numbers them.
      page.strips.push_back(tile);
    }
  page.extra.push_back(rational_entry(282, {{80, 1}}));
  page.extra.push_back(rational_entry(283, {{77, 1}}));
  page.extra.push_back(short_entry(296, {3}));
  return testpages::build_pages({page});
}

Bytes eight_bit_file() {
  testpages::PageLayout page;
  // Tag 258 is BitsPerSample.
  page.extra.push_back(short_entry(258, {8}));
  return testpages::build_pages({page});
}

Bytes looping_file() {
  const Bitmap b = faxenc::stroke_bands_page(64, 20);
  // Without resolution tags; both pages use this one layout, so only the chain sets the file
  // apart.
  const testpages::PageLayout page = layout(64, 20, "G4", encode(b, "G4"), false);
  return testpages::build_pages({page, page}, 0);
}

Bytes bad_second_ifd_file() {
  Bytes file = clean_file("G4", 64, 20, false);
  // Little-endian: the first IFD's offset, its entry count, and after the
  // entries the next-IFD offset, pointed past the end.
  const uint32_t ifd = file[4] | file[5] << 8 | file[6] << 16 | static_cast<uint32_t>(file[7]) << 24;
  const uint32_t entries = file[ifd] | file[ifd + 1] << 8;
  // An IFD is a 2-byte count, 12 bytes per entry, then the next offset: at 8 with 10 entries, that
  // offset lies at 130.
  const uint32_t next = ifd + 2 + 12 * entries;
  const uint32_t past = static_cast<uint32_t>(file.size()) + 1000;
  // Written low byte first, to match the file's byte order.
  for (uint32_t i = 0; i < 4; ++i) file[next + i] = static_cast<uint8_t>(past >> (8 * i));
  return file;
}

Bytes declared_page_file(uint32_t width, uint32_t rows) {
  testpages::PageLayout page;
  page.width = width;
  page.rows = rows;
  // 64 bytes whatever the size declared: a page of 10,000 x 10,000 would need 12,500,000, so a
  // test can declare a huge page at no cost.
  page.strips = {Bytes(64, 0)};
  return testpages::build_pages({page});
}

}  // namespace auditfiles
