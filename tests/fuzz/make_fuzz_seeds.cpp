// Writes the hand-built seed inputs of the fuzz targets: sound and malformed
// TIFF files (for the page and ifdprint targets) into <folder>/tiff, and coded
// pages with their decoder parameters into <folder>/decoder and
// <folder>/fastdecoder, strips of the other codings with theirs into
// <folder>/codecs, bitmaps for the Group 4 encoder into <folder>/encoder, and
// paths and messages for faxcheck's report line into <folder>/report.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "codec_test_coders.h"
#include "fax_test_encoder.h"
#include "hostile_files.h"
#include "fixture_tiff.h"
#include "support/tiff_builder.h"

using namespace tiffbuild;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Codes a bitmap under the TIFF compression number given: 2 is MH, 3 is G3, 4 is G4. Another
// number hands back the packed rows as they are, which is how the uncompressed seeds (compression
// 1) get their data.
Bytes encode(const faxenc::Bitmap& b, uint32_t compression) {
  if (compression == 2) return faxenc::encode_mh(b);
  if (compression == 3) return faxenc::encode_g3(b, {true, false, 6});
  if (compression == 4) return faxenc::encode_g4(b, true);
  return b.bits;
}

// A page to build, 64 x 24 in Group 4 unless changed. The seeds copy one of these and alter a
// field or two, so a new default changes nearly every TIFF seed.
struct Page {
  uint32_t width = 64;
  uint32_t rows = 24;
  uint32_t compression = 4;
  uint32_t rows_per_strip = 0;  // 0: one strip, no RowsPerStrip entry
  std::vector<Entry> extra;     // added after the usual entries
};

// The usual entries of a bi-level page with its strips added to `b`.
std::vector<Entry> page_entries(TiffBuilder& b, const Page& p) {
  const faxenc::Bitmap bitmap = faxenc::framed_test_page(p.width, p.rows);
  // With no RowsPerStrip the strip height is the whole page, so the loop below runs once.
  const uint32_t per = p.rows_per_strip ? p.rows_per_strip : p.rows;
  std::vector<uint64_t> offsets, counts;
  for (uint32_t first = 0; first < p.rows; first += per) {
    // Each strip is coded from a bitmap of its own, because coding starts afresh at a strip's
    // first row. The last strip takes what is left: 24 rows at 5 per strip give 5, 5, 5, 5 and 4.
    faxenc::Bitmap strip = faxenc::make_bitmap(p.width, std::min(per, p.rows - first));
    for (uint32_t y = 0; y < strip.rows; ++y)
      for (uint32_t x = 0; x < p.width; ++x)
        if (bitmap.pixel(first + y, x)) strip.set(y, x);
    const Bytes data = encode(strip, p.compression);
    offsets.push_back(b.add_data(data));
    counts.push_back(data.size());
  }
  std::vector<Entry> e = {long_entry(256, {p.width}), long_entry(257, {p.rows}),
                          short_entry(258, {1}),      short_entry(259, {p.compression}),
                          short_entry(262, {0}),      long_entry(273, offsets),
                          short_entry(277, {1})};
  // Placed here to keep the tags in ascending order, which callers that do not ask for sorting
  // depend on.
  if (p.rows_per_strip) e.push_back(long_entry(278, {p.rows_per_strip}));
  e.push_back(long_entry(279, counts));
  e.push_back(rational_entry(282, {{204, 1}}));
  e.push_back(rational_entry(283, {{196, 1}}));
  // An extra entry is appended and does not replace a usual one: a page given another ImageWidth
  // (256) has both in this list.
  for (const Entry& x : p.extra) e.push_back(x);
  return e;
}

Bytes one_page(const Page& p, bool big_endian = false) {
  TiffBuilder b(big_endian);
  Ifd ifd;
  // The strips go into the builder first, since the directory needs their offsets. Sorting is
  // asked for because extras follow tag 283 whatever their own tag is.
  ifd.entries = page_entries(b, p);
  ifd.sort_entries = true;
  b.add_ifd(ifd);
  return b.build();
}

// Takes the page by value, so the base page that several seeds share stays unchanged.
Page with(Page p, std::vector<Entry> extra) {
  for (auto& e : extra) p.extra.push_back(std::move(e));
  return p;
}

std::vector<std::pair<std::string, Bytes>> tiff_seeds() {
  std::vector<std::pair<std::string, Bytes>> s;
  const Page g4;
  Page g3 = g4;
  g3.compression = 3;
  Page mh = g4;
  mh.compression = 2;
  Page raw = g4;
  raw.compression = 1;

  s.push_back({"g4-ii", one_page(g4)});
  s.push_back({"g4-mm", one_page(g4, true)});
  s.push_back({"g3", one_page(g3)});
  s.push_back({"mh", one_page(mh)});
  s.push_back({"uncompressed", one_page(raw)});
  s.push_back({"g3-low-resolution", one_page(with(g3, {rational_entry(283, {{98, 1}})}))});
  s.push_back({"g4-lsb-black-is-zero",
               one_page(with(g4, {short_entry(262, {1}), short_entry(266, {2})}))});
  Page strips = g4;
  strips.rows_per_strip = 5;
  s.push_back({"g4-strips", one_page(strips)});
  Page g3_strips = g3;
  g3_strips.rows_per_strip = 7;
  s.push_back({"g3-strips-mm", one_page(g3_strips, true)});
  Page raw_strips = raw;
  raw_strips.rows_per_strip = 10;
  s.push_back({"uncompressed-strips", one_page(raw_strips)});
  Page odd = g4;
  odd.width = 1;
  odd.rows = 3;
  s.push_back({"g4-width-1", one_page(odd)});
  odd.width = 2481;
  odd.rows = 4;
  s.push_back({"g4-width-2481", one_page(odd)});

  {  // Two pages, then the second loops back to the first.
    TiffBuilder b;
    b.add_ifd(page_entries(b, g4));
    b.add_ifd(page_entries(b, g3));
    s.push_back({"two-pages", b.build()});
    b.ifd(1).next = b.ifd_offset(0);
    s.push_back({"chain-loops-to-first", b.build()});
  }
  {
    TiffBuilder b;
    b.add_ifd(page_entries(b, mh));
    b.ifd(0).next = b.ifd_offset(0);
    s.push_back({"chain-loops-to-itself", b.build()});
  }

  // Sizes and counts out of proportion to the file.
  s.push_back({"huge-width", one_page(with(g4, {long_entry(256, {0x40000000u})}))});
  s.push_back({"width-beyond-decoder", one_page(with(g4, {long_entry(256, {524289})}))});
  s.push_back({"huge-rows", one_page(with(g4, {long_entry(257, {0x7FFFFFFFu})}))});
  s.push_back({"uncompressed-larger-than-data",
               one_page(with(raw, {long_entry(256, {1728}), long_entry(257, {2200})}))});
  s.push_back({"width-0", one_page(with(g4, {long_entry(256, {0})}))});
  s.push_back({"rows-per-strip-0", one_page(with(g4, {long_entry(278, {0})}))});
  s.push_back({"strip-past-end", one_page(with(g4, {long_entry(273, {0xFFFFFF00u})}))});
  s.push_back({"strip-count-huge", one_page(with(g4, {field_entry(279, LONG, 0x40000000u, 8)}))});
  s.push_back({"strip-count-overflow", one_page(with(g4, {field_entry(273, DOUBLE, 0x20000001u, 8)}))});
  s.push_back({"strip-offsets-bytes", one_page(with(g4, {byte_entry(273, {8, 8})}))});
  {
    Page p = strips;
    p.extra = {long_entry(279, {40})};  // fewer byte counts than strips
    s.push_back({"byte-counts-short", one_page(p)});
  }
  s.push_back({"tiles", one_page(with(g4, {long_entry(322, {16}), long_entry(323, {8}),
                                           long_entry(324, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}),
                                           long_entry(325, {4})}))});

  // Entries of every kind, odd values and odd types.
  s.push_back({"texts", one_page(with(g4, {ascii_entry(270, "line\x1b[2J\x07\x7f end"),
                                           block_entry(305, ASCII, 5, {'a', 'b', 'c', 'd', 'e'}),
                                           ascii_entry(33432, "(c) \xc3\xa9")}))});
  s.push_back({"color-map-odd", one_page(with(g4, {block_entry(320, SHORT, 7, Bytes(14, 0x55))}))});
  s.push_back({"page-number-one-short", one_page(with(g4, {short_entry(297, {3})}))});
  s.push_back({"jpeg-q-tables-64", one_page(with(g4, {block_entry(519, UNDEFINED, 64, Bytes(64, 1))}))});
  s.push_back({"planar-2", one_page(with(g4, {short_entry(284, {2})}))});
  s.push_back({"eight-bit", one_page(with(g4, {short_entry(258, {8})}))});
  // Group 4 data under the other codings' numbers: each decoder meets bytes
  // that are not its own (sound pages of every coding come from the codecs'
  // and the loader's fixtures).
  s.push_back({"lzw", one_page(with(g4, {short_entry(259, {5})}))});
  s.push_back({"lzw-predictor-2", one_page(with(g4, {short_entry(259, {5}), short_entry(317, {2})}))});
  s.push_back({"deflate", one_page(with(g4, {short_entry(259, {8})}))});
  s.push_back({"packbits", one_page(with(g4, {short_entry(259, {32773})}))});
  s.push_back({"jbig", one_page(with(g4, {short_entry(259, {34661})}))});
  s.push_back({"palette", one_page(with(raw, {short_entry(262, {3}),
                                              short_entry(320, {0, 65535, 0, 65535, 0, 65535})}))});
  s.push_back({"palette-8-bit-dark", one_page(with(raw, {short_entry(262, {3}), short_entry(320, {9, 0, 9, 0, 9, 0})}))});
  s.push_back({"byte-counts-0", one_page(with(strips, {long_entry(279, {0, 0, 0, 0, 0})}))});
  s.push_back({"resolution-short-block", one_page(with(g4, {field_entry(282, RATIONAL, 0, 0),
                                                            block_entry(283, BYTE, 1, {7})}))});
  s.push_back({"all-types", one_page(with(g4, {
      block_entry(40000, SBYTE, 3, {0x80, 0x7f, 0xff}),
      block_entry(40001, SSHORT, 3, {0x00, 0x80, 0xff, 0x7f, 0xff, 0xff}),
      block_entry(40002, SLONG, 2, {0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0xff}),
      block_entry(40003, SRATIONAL, 2, {0, 0, 0, 0x80, 0, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}),
      block_entry(40004, FLOAT, 2, {0, 0, 0xc0, 0x7f, 0, 0, 0x80, 0xff}),
      block_entry(40005, DOUBLE, 2, {0, 0, 0, 0, 0, 0, 0xf8, 0x7f, 1, 0, 0, 0, 0, 0, 0, 0}),
      block_entry(40006, UNDEFINED, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
      field_entry(40007, 0, 1, 0), field_entry(40008, 13, 1, 0), field_entry(40009, 99, 5, 8),
      field_entry(40010, SHORT, 0, 0)}))});

  // The tags whose values the lister puts in words, with known and unknown
  // values, of the wrong type, and the types' short and long forms, in both
  // byte orders.
  for (const bool big : {false, true}) {
    const std::string order = big ? "-mm" : "-ii";
    s.push_back({"lister-words" + order, one_page(with(g4, {
        long_entry(254, {7}), short_entry(255, {2}), short_entry(263, {3}), short_entry(266, {2}),
        short_entry(274, {5}), short_entry(284, {1}), long_entry(292, {7}), long_entry(293, {2}),
        short_entry(296, {3}), short_entry(297, {2, 5}), short_entry(1000, {3, 9}), short_entry(1006, {4}),
        block_entry(1001, BYTE, 13, {1, 0, 9, 0, 0xAA, 0xBB, 0xCC, 1, 2, 3, 0, 0, 0})}), big)});
    s.push_back({"lister-words-unknown" + order, one_page(with(g4, {
        long_entry(254, {8}), short_entry(255, {9}), short_entry(259, {77}), short_entry(262, {7}),
        short_entry(263, {0}), short_entry(266, {3}), short_entry(274, {9}), short_entry(284, {0}),
        long_entry(292, {0}), long_entry(293, {0}), short_entry(296, {0}), short_entry(1006, {6}),
        block_entry(1001, BYTE, 3, {1, 2, 3}), short_entry(320, {0, 0, 0, 0, 0, 0})}), big)});
    s.push_back({"lister-words-wrong-types" + order, one_page(with(g4, {
        byte_entry(254, {1}), ascii_entry(255, "ab"), rational_entry(259, {{4, 1}}), byte_entry(262, {0}),
        field_entry(266, UNDEFINED, 1, 2), field_entry(1006, 12, 1, 0)}), big)});
    s.push_back({"lister-types" + order, one_page(with(g4, {
        byte_entry(40000, {1, 2, 3}), byte_entry(40001, {1, 2, 3, 4, 5, 6}), ascii_entry(40002, "abc"),
        ascii_entry(40003, std::string(100, 'x')), short_entry(40004, {1, 2}), short_entry(40005, {1, 2, 3}),
        long_entry(40006, {5, 6, 7}), rational_entry(40007, {{1, 3}, {2, 0}}), field_entry(40008, RATIONAL, 1, 0),
        field_entry(40009, BYTE, 0x1000, 0xFFF0), field_entry(40010, ASCII, 200, 0xFFF0),
        field_entry(40011, SHORT, 9, 0xFFF0), field_entry(40012, LONG, 9, 0xFFFFFFF0u),
        field_entry(40013, RATIONAL, 9, 0xFFF0), field_entry(320, SHORT, 30, 0xFFF0),
        field_entry(1001, BYTE, 30, 0xFFF0), field_entry(32800, 13, 1, 0)}), big)});
  }
  s.push_back({"lister-entry-count-0", one_page(with(g4, {field_entry(40000, LONG, 0, 0)}))});

  // Broken structure.
  {
    TiffBuilder b;
    Ifd ifd;
    ifd.entries = page_entries(b, g4);
    ifd.entry_count = 0xFFFF;  // far more entries than the file holds
    b.add_ifd(ifd);
    s.push_back({"entry-count-beyond-file", b.build()});
  }
  {
    TiffBuilder b;
    b.add_ifd(Ifd{});
    s.push_back({"ifd-without-entries", b.build()});
  }
  {
    TiffBuilder b;
    b.set_first_offset(0);
    s.push_back({"no-ifd", b.build()});
    b.set_first_offset(0xFFFFFFF0u);
    s.push_back({"ifd-far-away", b.build()});
    b.set_first_offset(7);
    s.push_back({"ifd-inside-header", b.build()});
  }
  {
    Bytes cut = one_page(g4);
    cut.resize(cut.size() - 30);
    s.push_back({"truncated", cut});
    Bytes header(cut.begin(), cut.begin() + 8);
    s.push_back({"header-only", header});
    s.push_back({"header-cut", Bytes(cut.begin(), cut.begin() + 5)});
  }
  {
    TiffBuilder b;
    b.set_byte_order_mark('I', 'M');
    b.add_ifd(page_entries(b, g4));
    s.push_back({"bad-mark", b.build()});
    TiffBuilder c(true);
    c.set_magic(43);
    c.add_ifd(page_entries(c, g4));
    s.push_back({"bad-magic", c.build()});
  }
  return s;
}

// The decoder target's header: width and rows (24 bits each), the flags, then
// the T4Options.
Bytes decoder_input(uint32_t width, uint32_t rows, uint8_t flags, const Bytes& coded,
                    uint8_t t4_options = 0) {
  Bytes in(8 + coded.size());
  // Low byte first: a width of 2481 (0x0009B1) becomes B1 09 00. Bits above the 24th are dropped.
  for (int i = 0; i < 3; ++i) {
    in[static_cast<size_t>(i)] = static_cast<uint8_t>(width >> (8 * i));
    in[static_cast<size_t>(3 + i)] = static_cast<uint8_t>(rows >> (8 * i));
  }
  in[6] = flags;
  in[7] = t4_options;
  std::copy(coded.begin(), coded.end(), in.begin() + 8);
  return in;
}

// Sound pages in each CCITT coding come first, then streams with odd ends or sizes, and last the
// variants derived from the seeds collected so far.
std::vector<std::pair<std::string, Bytes>> decoder_seeds() {
  std::vector<std::pair<std::string, Bytes>> s;
  // Flag bits 0-1: 0 MH, 1 G3, 2 G4.
  const struct {
    uint32_t width, rows;
  } sizes[] = {{1, 2}, {7, 5}, {8, 9}, {100, 20}, {1728, 12}, {2481, 3}};
  // The widths lie around byte boundaries (7, 8 and 2481) and include the usual fax line of 1728.
  // Each size has at least two rows, so the first and last rows marked below differ.
  for (const auto& z : sizes) {
    const faxenc::Bitmap b = faxenc::framed_test_page(z.width, z.rows);
    const std::string size = std::to_string(z.width) + "x" + std::to_string(z.rows);
    s.push_back({"mh-" + size, decoder_input(z.width, z.rows, 0, faxenc::encode_mh(b))});
    s.push_back({"g3-" + size, decoder_input(z.width, z.rows, 1, faxenc::encode_g3(b, {true, false, 6}))});
    // T4Options 4 announces fill bits before the EOLs, matching the aligned coding asked for here.
    s.push_back({"g3-aligned-" + size,
                 decoder_input(z.width, z.rows, 1 | 0x20, faxenc::encode_g3(b, {true, true, 0}), 4)});
    s.push_back({"g4-" + size, decoder_input(z.width, z.rows, 2, faxenc::encode_g4(b, true))});
    s.push_back({"g4-no-eofb-" + size,
                 decoder_input(z.width, z.rows, 2 | 0x04 | 0xA0, faxenc::encode_g4(b, false))});
    faxenc::G3TwoDOptions two_d;
    two_d.rtc_eols = 6;
    // T4Options 1 announces two-dimensional coding.
    s.push_back({"g3-2d-" + size, decoder_input(z.width, z.rows, 1, faxenc::encode_g3_2d(b, two_d), 1)});
    two_d.k = 0;
    two_d.byte_aligned_eol = true;
    // Uncompressed stretches: the whole first row and the right half of the last, which for 100 x
    // 20 is row 19 from 50 to 100. The G4 seed below uses the same list, so this must be set
    // before it.
    two_d.uncompressed = {{0, 0, z.width}, {z.rows - 1, z.width / 2, z.width}};
    // T4Options 7 is 1 + 2 + 4: two-dimensional, uncompressed mode and fill bits.
    s.push_back({"g3-2d-fill-uncompressed-" + size,
                 decoder_input(z.width, z.rows, 1 | 0x40, faxenc::encode_g3_2d(b, two_d), 7)});
    s.push_back({"g4-uncompressed-" + size,
                 decoder_input(z.width, z.rows, 2, faxenc::encode_g4(b, true, two_d.uncompressed))});
  }
  // The end code early: every row after it stays white.
  const faxenc::Bitmap small = faxenc::framed_test_page(64, 4);
  // The stream codes 4 rows, while the header asks for 4000.
  s.push_back({"g4-eofb-early", decoder_input(64, 4000, 2, faxenc::encode_g4(small, true))});
  s.push_back({"g3-rtc-early", decoder_input(64, 4000, 1 | 0x08, faxenc::encode_g3(small, {true, false, 6}))});
  // Zero-length runs that the next row counts as changes: decoded on the
  // second reading.
  {
    faxenc::BitWriter w;
    // Row 1 is two runs of 0, then 4 white and 4 black. Row 2 starts with a pass mode. If the
    // empty runs are ignored, it moves to 8, and the runs of 4 and 5 end at 17, beyond the width
    // of 16. If they count as changes, it stays at 0, the runs end at 9 and the last code fills
    // the row.
    w.put_bits("001 00110101 0000110111 001 1011 011 1  0001 001 1011 0011 1");
    s.push_back({"g4-zero-runs-counted", decoder_input(16, 2, 2, w.bytes)});
  }
  // The widest page the decoder takes, all white: one V0 code per row.
  s.push_back({"g4-widest", decoder_input(524288, 8, 2, Bytes{0xFF})});
  s.push_back({"g4-width-0", decoder_input(0, 8, 2, Bytes{0xFF})});
  s.push_back({"g4-too-wide", decoder_input(524289, 8, 2, Bytes{0xFF})});
  s.push_back({"no-data", decoder_input(64, 4, 2 | 0x10, Bytes{})});
  s.push_back({"garbage", decoder_input(1728, 50, 1, Bytes{0x00, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x12, 0x34})});
  // The forgiving reading (T4Options byte bit 3; bit 4 strict) of sound
  // pages and of the same pages with bytes damaged in the middle.
  const size_t plain = s.size();
  for (size_t i = 0; i < plain; ++i) {
    // Copies: the pushes below move the seeds.
    const std::string name = s[i].first;
    const Bytes input = s[i].second;
    // Under 24 bytes means fewer than 16 coded bytes after the 8-byte header. Seeds with flag 0x10
    // are left out too.
    if (input.size() < 24 || (input[6] & 0x10) != 0) continue;
    Bytes tolerant = input;
    tolerant[7] = static_cast<uint8_t>(tolerant[7] | 0x08);
    // Made from the forgiving copy, so it carries both bits: T4Options 4 becomes 0x0C there and
    // 0x1C here.
    Bytes strict = tolerant;
    strict[7] = static_cast<uint8_t>(strict[7] | 0x10);
    Bytes damaged = tolerant;
    // Inverts three bytes from a third of the way into the coded data, never in the header. An
    // input of 38 bytes has 30 coded ones, so bytes 18, 19 and 20 change.
    for (size_t at = 8 + (damaged.size() - 8) / 3, n = 0; n < 3 && at < damaged.size(); ++n, ++at)
      damaged[at] = static_cast<uint8_t>(~damaged[at]);
    s.push_back({name + "-forgiving-strict", strict});
    s.push_back({name + "-forgiving", tolerant});
    s.push_back({name + "-forgiving-damaged", damaged});
  }
  return s;
}

// The codecs target's header: width and rows (16 bits each), then the flags.
Bytes codecs_input(uint32_t width, uint32_t rows, uint8_t flags, const Bytes& coded) {
  Bytes in(5 + coded.size());
  // Low byte first, as in decoder_input(), but with 16 bits only: sizes above 65,535 would lose
  // their upper bits.
  in[0] = static_cast<uint8_t>(width);
  in[1] = static_cast<uint8_t>(width >> 8);
  in[2] = static_cast<uint8_t>(rows);
  in[3] = static_cast<uint8_t>(rows >> 8);
  in[4] = flags;
  std::copy(coded.begin(), coded.end(), in.begin() + 5);
  return in;
}

std::vector<std::pair<std::string, Bytes>> codecs_seeds() {
  std::vector<std::pair<std::string, Bytes>> s;
  // The first strip of a few of the codecs' conformance fixtures (libtiff's
  // own coding). Flag bits 0-1: 0 LZW, 1 PackBits, 2 Deflate, 3 JBIG.
  const struct {
    const char* fixture;
    uint8_t flags;
  } strips[] = {{"text300-lzw-strips", 0}, {"halftone300-lzw", 0}, {"text300-packbits-strips", 1},
                {"halftone300-packbits", 1}, {"text300-zip-strips", 2}, {"text300-zip-zlib", 2},
                {"halftone300-jbig", 3}, {"halftone300-jbig", 3 | 4}, {"text300-jbig", 3 | 4}};
  for (const auto& strip : strips) {
    const std::string path =
        std::string(FAXSHOW_SOURCE_DIR) + "/tests/pages/codecs/data/" + strip.fixture + ".tif";
    const Bytes file = read_whole_file(path);
    FixtureImage image;
    if (!read_fixture_image(file, image) || uint64_t{image.offsets[0]} + image.byte_counts[0] > file.size()) {
      continue;
    }
    Bytes coded(file.begin() + image.offsets[0], file.begin() + image.offsets[0] + image.byte_counts[0]);
    // FillOrder 1: the bytes as stored are what the decoders take, JBIG's
    // reversed (codecs.h).
    if ((strip.flags & 3) == 3) coded = reverse_bits(coded);
    const uint32_t rows = std::min(image.rows_per_strip, image.length);
    s.push_back({std::string(strip.fixture) + "-" + std::to_string(strip.flags),
                 codecs_input(image.width, rows, strip.flags, coded)});
  }
  // Old-style LZW, and streams that end early or run on.
  const faxenc::Bitmap page = faxenc::framed_test_page(100, 20);
  s.push_back({"lzw-old-style", codecs_input(100, 20, 0, pack_lzw_codes(lzw_codes(page.bits), true))});
  s.push_back({"lzw-short", codecs_input(100, 21, 0, pack_lzw_codes(lzw_codes(page.bits), false))});
  s.push_back({"lzw-long", codecs_input(100, 19, 0, pack_lzw_codes(lzw_codes(page.bits), false))});
  s.push_back({"packbits-runs", codecs_input(64, 2, 1, Bytes{0xF9, 0xFF, 0x07, 1, 2, 3, 4, 5, 6, 7, 8, 0x80})});
  // Each strip again as a page's last strip (flag bits 4-5: the page needs
  // a quarter, half or three quarters of its rows), and damaged in its
  // middle; Deflate as 32946 too (bit 2).
  const size_t plain = s.size();
  for (size_t i = 0; i < plain; ++i) {
    const std::string name = s[i].first;
    const Bytes input = s[i].second;
    for (uint8_t part = 1; part <= 3; ++part) {
      Bytes last = input;
      last[4] = static_cast<uint8_t>(last[4] | part << 4);
      s.push_back({name + "-last-strip-" + std::to_string(part), last});
    }
    Bytes damaged = input;
    for (size_t at = 5 + (damaged.size() - 5) / 2, n = 0; n < 2 && at < damaged.size(); ++n, ++at)
      damaged[at] = static_cast<uint8_t>(damaged[at] ^ 0x5A);
    damaged[4] = static_cast<uint8_t>(damaged[4] | 2 << 4);
    s.push_back({name + "-damaged", damaged});
    if ((input[4] & 3) == 2) {
      Bytes old_deflate = input;
      old_deflate[4] = static_cast<uint8_t>(old_deflate[4] | 4);
      s.push_back({name + "-32946", old_deflate});
    }
  }
  // Bitmaps that libtiff codes (bit 7) in every coding, either fill order
  // (bit 6), read whole and as a last strip: pages of text-like frames, odd
  // widths, and noise that codes badly.
  const struct {
    uint32_t width, rows;
  } sizes[] = {{1, 3}, {7, 5}, {100, 20}, {1728, 8}, {2481, 3}};
  for (const auto& z : sizes) {
    const faxenc::Bitmap b = faxenc::framed_test_page(z.width, z.rows);
    for (uint8_t coding = 0; coding < 4; ++coding) {
      const std::string size = std::to_string(z.width) + "x" + std::to_string(z.rows);
      const char* const names[4] = {"lzw", "packbits", "deflate", "jbig"};
      s.push_back({std::string("libtiff-") + names[coding] + "-" + size,
                   codecs_input(z.width, z.rows, static_cast<uint8_t>(0x80 | coding), b.bits)});
      s.push_back({std::string("libtiff-") + names[coding] + "-lsb-last-strip-" + size,
                   codecs_input(z.width, z.rows, static_cast<uint8_t>(0x80 | 0x40 | 2 << 4 | coding), b.bits)});
    }
  }
  const Bytes noise = {0x5A, 0xC3, 0x0F, 0x99, 0x24, 0xE7, 0x81, 0x3C, 0x00, 0xFF, 0x42};
  for (uint8_t coding = 0; coding < 4; ++coding)
    s.push_back({"libtiff-noise-" + std::to_string(coding), codecs_input(333, 40, static_cast<uint8_t>(0x80 | 0x10 | coding), noise)});
  return s;
}

// The fast decoder target's header: width (24 bits), rows (16 bits), the
// flags, then the T4Options with the failing callbacks. The decoder seeds
// again, in the strict comparison and in the full reading, and with a fetch
// or a store that fails.
Bytes fastdecoder_input(uint32_t width, uint32_t rows, uint8_t flags, uint8_t options, const Bytes& coded) {
  Bytes in(7 + coded.size());
  for (int i = 0; i < 3; ++i) in[static_cast<size_t>(i)] = static_cast<uint8_t>(width >> (8 * i));
  in[3] = static_cast<uint8_t>(rows);
  in[4] = static_cast<uint8_t>(rows >> 8);
  in[5] = flags;
  in[6] = options;
  std::copy(coded.begin(), coded.end(), in.begin() + 7);
  return in;
}

std::vector<std::pair<std::string, Bytes>> fastdecoder_seeds() {
  std::vector<std::pair<std::string, Bytes>> s;
  for (const auto& [name, d] : decoder_seeds()) {
    if (name.find("forgiving") != std::string::npos) continue;
    const uint32_t width = d[0] | uint32_t{d[1]} << 8 | uint32_t{d[2]} << 16;
    const uint32_t rows = std::min<uint32_t>(0xFFFF, d[3] | uint32_t{d[4]} << 8 | uint32_t{d[5]} << 16);
    // Compression and negate where the decoder target has them, its chunk size moved.
    const auto flags = static_cast<uint8_t>((d[6] & 7) | (d[6] >> 5) << 3);
    const Bytes coded(d.begin() + 8, d.end());
    const auto t4 = static_cast<uint8_t>(d[7] & 7);
    s.push_back({name, fastdecoder_input(width, rows, flags, t4, coded)});
    s.push_back({name + "-full", fastdecoder_input(width, rows, flags | 0x40, t4, coded)});
  }
  const faxenc::Bitmap b = faxenc::framed_test_page(100, 20);
  const Bytes g4 = faxenc::encode_g4(b, true);
  s.push_back({"g4-fetch-fails-2", fastdecoder_input(100, 20, 2 | 1 << 3, 2 << 3, g4)});
  s.push_back({"g4-store-fails-1", fastdecoder_input(100, 20, 2, 1 << 6, g4)});
  s.push_back({"g4-store-fails-3-chunks-of-3", fastdecoder_input(100, 20, 2 | 3 << 3, 3 << 6, g4)});
  return s;
}

// The encoder target's header: width - 1 (24 bits), rows (16 bits), the
// mode and flags, the rows per call; then bits or runs.
Bytes encoder_input(uint32_t width, uint32_t rows, uint8_t mode, uint8_t per_call, const Bytes& rest) {
  Bytes in(7 + rest.size());
  for (int i = 0; i < 3; ++i) in[static_cast<size_t>(i)] = static_cast<uint8_t>((width - 1) >> (8 * i));
  in[3] = static_cast<uint8_t>(rows);
  in[4] = static_cast<uint8_t>(rows >> 8);
  in[5] = mode;
  in[6] = per_call;
  std::copy(rest.begin(), rest.end(), in.begin() + 7);
  return in;
}

std::vector<std::pair<std::string, Bytes>> encoder_seeds() {
  std::vector<std::pair<std::string, Bytes>> s;
  const struct {
    uint32_t width, rows;
  } sizes[] = {{1, 3}, {7, 5}, {8, 9}, {100, 20}, {1728, 24}, {2481, 4}};
  for (const auto& z : sizes) {
    const faxenc::Bitmap b = faxenc::framed_test_page(z.width, z.rows);
    const std::string size = std::to_string(z.width) + "x" + std::to_string(z.rows);
    s.push_back({"bits-" + size, encoder_input(z.width, z.rows, 0, 0, b.bits)});
    s.push_back({"bits-zeros-black-tail-set-" + size, encoder_input(z.width, z.rows, 0x20 | 0x40, 2, b.bits)});
    s.push_back({"bits-flipped-" + size, encoder_input(z.width, z.rows, 3, 4, b.bits)});
  }
  // Runs: short ones, and long ones that need make-up codes past 2560.
  s.push_back({"runs-short", encoder_input(300, 40, 1, 0, Bytes{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3})});
  s.push_back({"runs-long", encoder_input(20000, 6, 1 | 7 << 2, 7, Bytes{255, 1, 40, 255, 0, 255, 3, 200})});
  s.push_back({"runs-shifted-right", encoder_input(640, 48, 2 | 1 << 2, 0xE0, Bytes{10, 3, 20, 7, 1, 1, 30, 2})});
  s.push_back({"runs-shifted-left", encoder_input(640, 48, 2 | 1 << 2, 0x20, Bytes{10, 3, 20, 7, 1, 1, 30, 2})});
  s.push_back({"runs-equal-rows", encoder_input(1728, 30, 2, 0x80, Bytes{50, 3, 2, 100, 1, 1})});
  // The widest page the decoder takes: white, and a black run across it.
  s.push_back({"widest-white", encoder_input(524288, 4, 1, 0, Bytes{})});
  s.push_back({"widest-black-run", encoder_input(524288, 2, 1 | 7 << 2, 0, Bytes{1, 255, 255, 255})});
  s.push_back({"noise", encoder_input(61, 17, 0, 5, Bytes{0x5A, 0xC3, 0x0F, 0x99, 0x24, 0xE7, 0x81})});
  return s;
}

// The report target's header: the flags (status, signal, facts, pages), the
// path's length and the modification time; then the path and the message.
Bytes report_input(uint8_t flags, const std::string& path, const std::string& message, int64_t mtime = 1239532267) {
  Bytes in(11);
  in[0] = flags;
  in[1] = static_cast<uint8_t>(path.size());
  in[2] = static_cast<uint8_t>(path.size() >> 8);
  for (int i = 0; i < 8; ++i) in[static_cast<size_t>(3 + i)] = static_cast<uint8_t>(static_cast<uint64_t>(mtime) >> (8 * i));
  in.insert(in.end(), path.begin(), path.end());
  in.insert(in.end(), message.begin(), message.end());
  return in;
}

std::vector<std::pair<std::string, Bytes>> report_seeds() {
  std::vector<std::pair<std::string, Bytes>> s;
  // Statuses: 0 clean, 2 damaged, 3 unreadable, 7 crashed; 0x20 facts known, 0x40 pages.
  s.push_back({"clean", report_input(0x20 | 0x40, "archive/2009/fax-0001.tif", "")});
  s.push_back({"unreadable", report_input(3 | 0x20, "fax.tif", "Could not open fax.tif")});
  s.push_back({"utf8-path", report_input(2 | 0x20 | 0x40, "Fax/\xc3\xa9t\xc3\xa9/\xe2\x82\xac\xf0\x9f\x93\xa0.tif", "")});
  s.push_back({"latin1-path", report_input(0x20, "Fax/\xe9t\xe9.tif", "Bad code in \xe9t\xe9")});
  s.push_back({"path-with-line-ends-and-quotes", report_input(3, "a\nb\r\"c\\d\te\x01\x7f.tif", "line 1\nline 2\"\\")});
  s.push_back({"overlong-and-surrogate", report_input(0, "\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xef\xbf\xbf", "\xed\xbf\xbf")});
  s.push_back({"cut-sequences", report_input(3, "\xe2\x82", "\xf0\x9f\x93")});
  s.push_back({"crashed-signal", report_input(7 | 1 << 3, "crash.tif", "")});
  s.push_back({"crashed-odd-signal", report_input(7 | 2 << 3 | 0x20, "crash.tif", "", -62135596801)});
  s.push_back({"crashed-exit", report_input(7, "exit.tif", "", int64_t{1} << 40)});
  s.push_back({"empty-path", report_input(5, "", "")});
  s.push_back({"nul-bytes", report_input(3, std::string("a\0b", 3), std::string("\0", 1))});
  return s;
}

// The hostile files of the tests and the sound pages they are made from: a
// page of every coding in one strip, in strips and in tiles, and every kind
// of damage.
std::vector<std::pair<std::string, Bytes>> hostile_seeds() {
  std::vector<std::pair<std::string, Bytes>> s;
  // The bytes are moved out of the temporary list, which lives until the loop ends. The pages of
  // large_files() are not among these seeds.
  for (auto& h : hostile::sound_files()) s.push_back({h.name, std::move(h.bytes)});
  for (auto& h : hostile::hostile_files()) s.push_back({h.name, std::move(h.bytes)});
  return s;
}

// Writes each seed to a file of its own, replacing one of the same name. It stops at the first
// failure and leaves the files written before it in place.
bool write_all(const fs::path& folder, const std::vector<std::pair<std::string, Bytes>>& seeds) {
  std::error_code error;
  // The error is not looked at here: if the folder is missing after this, fopen() fails below.
  fs::create_directories(folder, error);
  for (const auto& [name, bytes] : seeds) {
    const fs::path path = folder / name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // An empty seed still makes an empty file, without passing fwrite() a pointer that may be
    // null.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose() comes first in the test so that the file is closed after a failed write too. It
    // also flushes what is buffered, so its own failure means the file is incomplete.
    if (std::fclose(f) != 0 || !ok) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  const fs::path folder(argv[1]);
  if (!write_all(folder / "tiff", tiff_seeds()) || !write_all(folder / "decoder", decoder_seeds()) ||
      !write_all(folder / "codecs", codecs_seeds()) || !write_all(folder / "hostile", hostile_seeds()) ||
      !write_all(folder / "fastdecoder", fastdecoder_seeds()) || !write_all(folder / "encoder", encoder_seeds()) ||
      !write_all(folder / "report", report_seeds())) {
    std::fprintf(stderr, "cannot write the seeds under %s\n", argv[1]);
    return 1;
  }
  return 0;
}
