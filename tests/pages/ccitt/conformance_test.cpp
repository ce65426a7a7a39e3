// Pages coded by libtiff's tiffcp decode to the same rows as libtiff's own decode
// (data/make_fixtures.sh), whole or strip by strip.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "fax_test_encoder.h"
#include "fax_test_io.h"
#include "reference_decoder.h"
#include "pages/ccitt/fax_decoder.h"

namespace {

std::string data_path(const std::string& name) {
  return std::string(FAXSHOW_SOURCE_DIR) + "/tests/pages/ccitt/data/" + name;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Just enough of a TIFF reader for the fixtures: the first IFD's few tags.
struct FixtureTiff {
  uint32_t width = 0, length = 0, compression = 0, photometric = 0, fill_order = 1;
  uint32_t rows_per_strip = 0xFFFFFFFFu;
  uint32_t t4_options = 0;
  std::vector<uint32_t> strip_offsets, strip_byte_counts;
  std::vector<uint8_t> file;
};

FixtureTiff read_fixture_tiff(const std::string& name) {
  FixtureTiff t;
  t.file = read_file(data_path(name));
  const std::vector<uint8_t>& f = t.file;
  if (f.size() < 8) throw std::runtime_error("short file " + name);
  const bool big = f[0] == 'M';
  auto u16 = [&](size_t at) -> uint32_t {
    return big ? uint32_t{f.at(at)} << 8 | f.at(at + 1) : uint32_t{f.at(at + 1)} << 8 | f.at(at);
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return big ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
  };
  const uint32_t ifd = u32(4);
  const uint32_t count = u16(ifd);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + 12 * size_t{i};
    const uint32_t tag = u16(e), type = u16(e + 2), n = u32(e + 4);
    if (tag != 256 && tag != 257 && tag != 259 && tag != 262 && tag != 266 && tag != 273 &&
        tag != 278 && tag != 279 && tag != 292)
      continue;
    const size_t size = type == 3 ? 2 : 4;
    const size_t values = n * size <= 4 ? e + 8 : u32(e + 8);
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < n; ++k) v.push_back(size == 2 ? u16(values + 2 * k) : u32(values + 4 * k));
    switch (tag) {
      case 256: t.width = v.at(0); break;
      case 257: t.length = v.at(0); break;
      case 259: t.compression = v.at(0); break;
      case 262: t.photometric = v.at(0); break;
      case 266: t.fill_order = v.at(0); break;
      case 273: t.strip_offsets = v; break;
      case 278: t.rows_per_strip = v.at(0); break;
      case 279: t.strip_byte_counts = v; break;
      case 292: t.t4_options = v.at(0); break;
      default: break;
    }
  }
  return t;
}

// A binary PBM: 1 bits black, rows of (width + 7) / 8 bytes.
faxenc::Bitmap read_pbm(const std::string& name) {
  const std::vector<uint8_t> f = read_file(data_path(name));
  size_t at = 0;
  auto token = [&]() {
    std::string s;
    while (at < f.size()) {
      if (f[at] == '#') {
        while (at < f.size() && f[at] != '\n') ++at;
      } else if (isspace(f[at])) {
        if (!s.empty()) break;
        ++at;
      } else {
        s += static_cast<char>(f[at++]);
      }
    }
    return s;
  };
  if (token() != "P4") throw std::runtime_error("not a binary PBM: " + name);
  const auto width = static_cast<uint32_t>(std::stoul(token()));
  const auto height = static_cast<uint32_t>(std::stoul(token()));
  faxenc::Bitmap b = faxenc::make_bitmap(width, height);
  ++at;  // the single white space before the raster
  if (f.size() < at + b.bits.size()) throw std::runtime_error("short PBM: " + name);
  std::copy_n(f.begin() + static_cast<std::ptrdiff_t>(at), b.bits.size(), b.bits.begin());
  return b;
}

using PageDecoder = int32_t (*)(uint32_t width, uint32_t rows, int compression,
                                uint32_t t4_options, int negate, FaxFetch fetch, FaxStore store);

// The page decoded strip by strip through `decoder`: one call per strip, each
// with that strip's rows and data only, appended to the same page. The source
// turns the bytes of a FillOrder 2 page round, as the strip source does.
int32_t decode_by_strips(const FixtureTiff& t, PageDecoder decoder, uint32_t chunk,
                         std::vector<uint8_t>& page) {
  page.clear();
  uint32_t rows_left = t.length;
  for (size_t s = 0; s < t.strip_offsets.size() && rows_left > 0; ++s) {
    const uint32_t rows = std::min(rows_left, t.rows_per_strip);
    const auto begin = t.file.begin() + t.strip_offsets[s];
    faxio::reset({begin, begin + t.strip_byte_counts.at(s)}, chunk);
    faxio::source.reverse = t.fill_order == 2;
    const int32_t status = decoder(t.width, rows, static_cast<int>(t.compression), t.t4_options,
                                   t.photometric == 0, faxio::test_fetch, faxio::test_store);
    if (status != fax_ok) return status;
    page.insert(page.end(), faxio::sink.bytes.begin(), faxio::sink.bytes.end());
    rows_left -= rows;
  }
  return fax_ok;
}

// Decoded bytes (1 bits white, as shown) against libtiff's PBM (1 bits black),
// the padding bits of each row aside.
void expect_same_rows(const std::vector<uint8_t>& page, const faxenc::Bitmap& want, bool white_is_one) {
  ASSERT_EQ(page.size(), want.bits.size());
  const uint32_t bpr = want.bytes_per_row();
  const auto pad_mask = static_cast<uint8_t>(0xFFu << ((8 - want.width % 8) % 8));
  for (uint32_t r = 0; r < want.rows; ++r) {
    for (uint32_t k = 0; k < bpr; ++k) {
      const size_t i = size_t{r} * bpr + k;
      const uint8_t mask = k + 1 == bpr ? pad_mask : 0xFF;
      const uint8_t got = white_is_one ? static_cast<uint8_t>(~page[i]) : page[i];
      ASSERT_EQ(got & mask, want.bits[i] & mask) << "row " << r << " byte " << k;
    }
  }
}

const char* const pages[] = {"text1728", "lines2048", "noise2480", "text1001", "noise37", "lines5001"};

struct Variant {
  const char* suffix;
  uint32_t compression;
  uint32_t fill_order;
  bool several_strips;
};

const Variant variants[] = {
    {"g4", 4, 1, false},     {"g3", 3, 1, false},          {"g3fill", 3, 1, false},
    {"g4-lsb", 4, 2, false}, {"g4-strips", 4, 1, true},     {"g3-strips", 3, 1, true},
};

TEST(Conformance, TiffcpPagesDecodeAsLibtiffDecodesThem) {
  for (const char* page : pages) {
    const faxenc::Bitmap want = read_pbm(std::string(page) + ".pbm");
    for (const Variant& v : variants) {
      const std::string name = std::string(page) + "-" + v.suffix + ".tif";
      SCOPED_TRACE(name);
      const FixtureTiff t = read_fixture_tiff(name);
      // The fixture is what its name says.
      ASSERT_EQ(t.compression, v.compression);
      ASSERT_EQ(t.fill_order, v.fill_order);
      ASSERT_EQ(t.photometric, 0u);
      ASSERT_EQ(t.width, want.width);
      ASSERT_EQ(t.length, want.rows);
      ASSERT_EQ(t.strip_offsets.size() > 1, v.several_strips);
      // The fast decoder and the reference alike.
      for (PageDecoder decoder : {decode_page, refdec::decode_page}) {
        for (uint32_t chunk : {32768u, 3u}) {
          std::vector<uint8_t> decoded;
          ASSERT_EQ(decode_by_strips(t, decoder, chunk, decoded), fax_ok) << "chunk " << chunk;
          expect_same_rows(decoded, want, true);
        }
      }
    }
  }
}

TEST(Conformance, LibtiffsRowsCodedAsModifiedHuffmanDecodeAlike) {
  // No libtiff tool writes compression 2; libtiff's decode is coded by the
  // test encoder instead.
  for (const char* page : pages) {
    SCOPED_TRACE(page);
    const faxenc::Bitmap want = read_pbm(std::string(page) + ".pbm");
    faxio::reset(faxenc::encode_mh(want), 5);
    ASSERT_EQ(faxio::decode(want.width, want.rows, 2), fax_ok);
    expect_same_rows(faxio::sink.bytes, want, false);
  }
}

// Two-dimensional Group 3 pages of every width, with libtiff's tagging (one row
// in 2 or in 4 one-dimensional), fill bits, last bit first, strips of 7 rows.
const char* const pages_2d[] = {"text1728", "lines2048", "noise37", "text2481", "lowres1728"};

const Variant variants_2d[] = {
    {"g3-2d", 3, 1, false},
    {"g3-2dfill", 3, 1, false},
    {"g3-2d-lsb", 3, 2, false},
    {"g3-2d-strips", 3, 1, true},
};

void expect_2d_pages_as_libtiff(PageDecoder decoder) {
  for (const char* page : pages_2d) {
    const faxenc::Bitmap want = read_pbm(std::string(page) + ".pbm");
    for (const Variant& v : variants_2d) {
      const std::string name = std::string(page) + "-" + v.suffix + ".tif";
      SCOPED_TRACE(name);
      const FixtureTiff t = read_fixture_tiff(name);
      ASSERT_EQ(t.compression, v.compression);
      ASSERT_EQ(t.fill_order, v.fill_order);
      ASSERT_EQ(t.t4_options & 1u, 1u);
      ASSERT_EQ((t.t4_options & 4u) != 0, std::string(v.suffix) == "g3-2dfill");
      ASSERT_EQ(t.width, want.width);
      ASSERT_EQ(t.length, want.rows);
      ASSERT_EQ(t.strip_offsets.size() > 1, v.several_strips);
      for (uint32_t chunk : {32768u, 3u}) {
        std::vector<uint8_t> decoded;
        ASSERT_EQ(decode_by_strips(t, decoder, chunk, decoded), fax_ok) << "chunk " << chunk;
        expect_same_rows(decoded, want, true);
      }
    }
  }
}

TEST(Conformance, TwoDimensionalGroup3PagesDecodeByTheReferenceAsLibtiffDecodesThem) {
  expect_2d_pages_as_libtiff(refdec::decode_page);
}

TEST(Conformance, TwoDimensionalGroup3PagesDecodeAsLibtiffDecodesThem) {
  expect_2d_pages_as_libtiff(decode_page);
}

// Read without its T4Options (as under the /G3 override), a two-dimensional
// page is refused as a bad line.
TEST(Conformance, TwoDimensionalGroup3IsRefusedAsABadLine) {
  FixtureTiff t = read_fixture_tiff("text1728-g3-2d.tif");
  ASSERT_EQ(t.t4_options & 1u, 1u);
  t.t4_options = 0;
  std::vector<uint8_t> decoded;
  EXPECT_EQ(decode_by_strips(t, decode_page, 32768, decoded), fax_bad_line_width);
  EXPECT_EQ(decode_by_strips(t, refdec::decode_page, 32768, decoded), fax_bad_line_width);
}

}  // namespace
