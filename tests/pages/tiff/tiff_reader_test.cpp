// Header and IFD reading in both byte orders: tags, defaults and failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tiff_test_file.h"
#include "pages/tiff/tiff_reader.h"

using namespace tiffbuild;

namespace {

// A text value is kept byte for byte, so the expected bytes carry the closing NUL exactly when the
// file does. With `nul` false, "abc" stands for a three-byte value, and the reader is expected to
// add no terminator of its own.
std::vector<uint8_t> text(const std::string& s, bool nul = true) {
  std::vector<uint8_t> v(s.begin(), s.end());
  if (nul) v.push_back(0);
  return v;
}

// A valid one-strip page of 16 x 2 pixels; `extra` entries are added and all
// are sorted by tag unless `sorted` is false.
std::vector<uint8_t> page_file(bool big_endian, std::vector<Entry> extra, bool with_base = true,
                               bool sorted = true) {
  TiffBuilder b(big_endian);
  // The strip goes in first because its offset is needed for the StripOffsets entry below. Four
  // bytes are exactly 2 rows of 16 pixels at the default of 1 bit per sample.
  uint32_t data = b.add_data({0x12, 0x34, 0x56, 0x78});
  std::vector<Entry> entries;
  // Cases that need their own size or strip table pass `with_base` as false; otherwise their tags
  // would be added to these four entries instead of standing alone.
  if (with_base) {
    entries = {short_entry(256, {16}), short_entry(257, {2}), long_entry(273, {data}),
               long_entry(279, {4})};
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  Ifd ifd;
  ifd.entries = entries;
  // Turning sorting off keeps the base entries first and `extra` in the given order. Cases about
  // entry order or repeated tags depend on that.
  ifd.sort_entries = sorted;
  b.add_ifd(ifd);
  return b.build();
}

}  // namespace

// Each case builds a file, lets the OpenTiff constructor read the header, and then looks at the
// stored result. A good header must fill in the record's file and byte order and give the offset
// of the first IFD; a bad one must leave the record without a file.
TEST(ReadTiffHeader, Cases) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    int result;
    // Compared only when `result` is 0; the failing cases put 0 here as a filler.
    uint32_t little_endian;
  };
  // Returns the builder, not the finished bytes, so that a case can change the mark or the magic
  // number before building.
  auto simple = [](bool be) {
    TiffBuilder b(be);
    b.add_ifd({short_entry(256, {1})});
    return b;
  };
  // The byte order has to come from the mark alone. Magic 0x2A00 in an "II" file is stored as 00
  // 2A, which would read as 42 in "MM" order but must still be refused. The 7-byte file is one
  // byte short of the 8-byte header.
  const Case cases[] = {
      {"II", [&] { return simple(false).build(); }, 0, 1},
      {"MM", [&] { return simple(true).build(); }, 0, 0},
      {"mark IM", [&] { auto b = simple(false); b.set_byte_order_mark('I', 'M'); return b.build(); }, -1, 0},
      {"mark ii", [&] { auto b = simple(false); b.set_byte_order_mark('i', 'i'); return b.build(); }, -1, 0},
      {"magic 43", [&] { auto b = simple(true); b.set_magic(43); return b.build(); }, -1, 0},
      {"magic 42 in the other order", [&] { auto b = simple(false); b.set_magic(0x2A00); return b.build(); }, -1, 0},
      {"7 bytes", [&] { auto v = simple(false).build(); v.resize(7); return v; }, -1, 0},
      {"empty file", [] { return std::vector<uint8_t>{}; }, -1, 0},
  };
  for (const Case& c : cases) {
    OpenTiff t(c.make());
    // Even the empty file has to open, so that a result of -1 comes from reading the header and
    // not from a failed open.
    ASSERT_NE(t.file, nullptr);
    EXPECT_EQ(t.header_result, c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(t.dir->file, t.file) << c.name;
      EXPECT_EQ(t.dir->little_endian, c.little_endian) << c.name;
      // The builder was given no data blocks, so the IFD directly follows the 8-byte header.
      EXPECT_EQ(t.first_offset, 8u) << c.name;
    } else {
      EXPECT_EQ(t.dir->file, nullptr) << c.name;
    }
  }
}

TEST(ReadTiffHeader, FirstOffsetConvertedFromEitherOrder) {
  for (bool be : {false, true}) {
    TiffBuilder b(be);
    // The offset lies far beyond the end of this tiny file, yet the header is accepted: it is
    // converted here but not checked against the file length. The four different bytes make a
    // wrong or missing swap visible.
    b.set_first_offset(0x01020304);
    OpenTiff t(b.build());
    EXPECT_EQ(t.header_result, 0);
    EXPECT_EQ(t.first_offset, 0x01020304u);
  }
}

TEST(ReadTiffHeader, ReadErrorFails) {
  // A folder opens but cannot be read.
  std::string folder = std::filesystem::temp_directory_path().string();
  // Opened by hand because OpenTiff is given file contents, and a folder has none to give.
  TiffFile* f = file_open(folder.c_str());
  ASSERT_NE(f, nullptr);
  TiffDirectory* d = nullptr;
  ASSERT_EQ(new_directory(&d), 0);
  uint32_t first = 0;
  EXPECT_EQ(read_tiff_header(f, first, d), -1);
  EXPECT_EQ(d->file, nullptr);
  release_directory(d, 0);
  // The failed header read left the record without the file, so the handle is closed here
  // separately.
  file_close(f);
}

// Every tag of the table, in one directory, gives the same record from an "II"
// and an "MM" file.
TEST(ReadDirectory, SameRecordFromBothByteOrders) {
  std::vector<uint8_t> qtables(128);
  // Multiplying by 3 modulo 256 gives 128 different bytes, so a shifted or swapped table would not
  // compare equal. UNDEFINED values must come through unchanged in both byte orders.
  for (int i = 0; i < 128; ++i) qtables[i] = static_cast<uint8_t>(i * 3);
  for (bool be : {false, true}) {
    TiffBuilder b(be);
    uint32_t s0 = b.add_data(std::vector<uint8_t>(6, 0xAA));
    uint32_t s1 = b.add_data(std::vector<uint8_t>(6, 0xBB));
    Ifd ifd;
    ifd.sort_entries = true;
    ifd.entries = {
        long_entry(254, {2}),
        long_entry(256, {40}),
        short_entry(257, {3}),
        short_entry(258, {1}),
        short_entry(259, {4}),
        short_entry(262, {1}),
        short_entry(263, {2}),
        short_entry(266, {2}),
        ascii_entry(270, "A page of text"),
        long_entry(273, {s0, s1}),
        short_entry(274, {4}),
        short_entry(277, {1}),
        long_entry(278, {2}),
        short_entry(279, {6, 6}),
        rational_entry(282, {{204, 1}}),
        rational_entry(283, {{196, 2}}),
        short_entry(284, {1}),
        long_entry(292, {5}),
        long_entry(293, {2}),
        short_entry(296, {3}),
        short_entry(297, {2, 5}),
        ascii_entry(305, "scanner 1.0"),
        short_entry(320, {0x1234, 0xFF01, 0x0002, 0x0003, 0xAB10, 0x00FF}),
        block_entry(519, UNDEFINED, 128, qtables),
        ascii_entry(33432, "(c) nobody"),
        // Ignored: an unknown tag with an out-of-line DOUBLE block.
        block_entry(40000, DOUBLE, 2, std::vector<uint8_t>(16, 1)),
    };
    uint32_t next_in = 0;
    b.add_ifd(ifd);
    // The second IFD has a width but no strips. It gives the first one a nonzero next offset and
    // later serves as a directory that must be refused.
    b.add_ifd({short_entry(256, {1})});
    next_in = b.ifd_offset(1);
    OpenTiff t(b.build());
    ASSERT_EQ(t.header_result, 0);
    uint32_t next = 0;
    ASSERT_EQ(t.read(next), 0) << (be ? "MM" : "II");
    const TiffDirectory& d = *t.dir;
    SCOPED_TRACE(be ? "MM" : "II");
    EXPECT_EQ(next, next_in);
    EXPECT_EQ(d.little_endian, be ? 0u : 1u);
    EXPECT_EQ(d.subfile_type, 2u);
    EXPECT_EQ(d.image_width, 40u);
    EXPECT_EQ(d.image_length, 3u);
    EXPECT_EQ(d.bits_per_sample, 1u);
    EXPECT_EQ(d.compression, 4u);
    EXPECT_EQ(d.photometric, 1u);
    EXPECT_EQ(d.threshholding, 2u);
    EXPECT_EQ(d.fill_order, 2u);
    // The terminating NUL counts as part of the stored text.
    EXPECT_EQ(d.description, text("A page of text"));
    // Orientation 4 puts the first row at the bottom; `top_left` is 1 for orientation 1, and 0 for
    // the values 3 and 4 tested here.
    EXPECT_EQ(d.top_left, 0u);
    EXPECT_EQ(d.bits_per_pixel, 1u);
    EXPECT_EQ(d.x_resolution.numerator, 204u);
    EXPECT_EQ(d.x_resolution.denominator, 1u);
    EXPECT_EQ(d.y_resolution.numerator, 196u);
    EXPECT_EQ(d.y_resolution.denominator, 2u);
    EXPECT_EQ(d.t4_options, 5u);
    EXPECT_EQ(d.t6_options, 2u);
    EXPECT_EQ(d.resolution_unit, 3u);
    // The two SHORTs of PageNumber are split: the first is the page, the second the total.
    EXPECT_EQ(d.page_number, 2u);
    EXPECT_EQ(d.page_count, 5u);
    EXPECT_EQ(d.software, text("scanner 1.0"));
    EXPECT_EQ(d.has_color_map, 1u);
    // The six values hold three components for each colour, so 6 / 3 = 2 colours.
    EXPECT_EQ(d.color_count, 2u);
    // Only the low byte of each 16-bit value is kept, in stored order: 0x1234 gives 0x34 and
    // 0xAB10 gives 0x10. The values must be in host order first, or an "MM" file would yield the
    // high bytes.
    EXPECT_EQ(d.color_map, (std::vector<uint8_t>{0x34, 0x01, 0x02, 0x03, 0x10, 0xFF}));
    EXPECT_EQ(d.jpeg_q_tables, qtables);
    EXPECT_EQ(d.copyright, text("(c) nobody"));
    // Strips are described with the tile fields: a strip is one tile as wide as the image and
    // RowsPerStrip long. Three rows at 2 per strip round up to 2 tiles down, which has to agree
    // with the two offsets.
    EXPECT_EQ(d.tile_width, 40u);
    EXPECT_EQ(d.tile_length, 2u);
    EXPECT_EQ(d.tiles_across, 1u);
    EXPECT_EQ(d.tiles_down, 2u);
    EXPECT_EQ(d.strip_count, 2u);
    EXPECT_EQ(d.strip_offsets, (std::vector<uint32_t>{s0, s1}));
    // The file stores these counts as SHORT; they are widened to 32 bits.
    EXPECT_EQ(d.strip_byte_counts, (std::vector<uint32_t>{6, 6}));
    // Strip numbers start at 0, so -1 is what marks that no strip has been started yet.
    EXPECT_EQ(d.current_strip, -1);
    EXPECT_EQ(d.strip_bytes_left, 0u);
    // The same record is read into again without clearing it first. `next` becomes 0, the end of
    // the chain, although this directory is refused.
    EXPECT_EQ(t.read(next, next_in), -1);  // the second IFD has no strips
    EXPECT_EQ(next, 0u);
  }
}

// One case per tag rule, default and decision; each runs in both byte orders.
TEST(ReadDirectory, TagCases) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    int result;
    // Called after failed reads too, to see what the record holds then; nullptr when the result
    // alone matters.
    std::function<void(const TiffDirectory&)> check;
    bool with_base = true;
    bool sorted = true;
  };
  // Declared before the table because a check holds `q128` by reference and runs only in the loop
  // below.
  std::vector<uint8_t> q64(64, 1), q128(128, 2);
  // SubfileType is translated to the NewSubfileType numbering: 1, 2 and 3 become 0, 1 and 2, and
  // the values 4 and 9 become 0. The case with both tags shows that the later entry overwrites the
  // earlier value, since 9 turns the stored 1 back into 0.
  const Case cases[] = {
      {"defaults", {}, 0, [](const TiffDirectory& d) {
         EXPECT_EQ(d.subfile_type, 0u);
         EXPECT_EQ(d.bits_per_sample, 1u);
         EXPECT_EQ(d.compression, 1u);
         EXPECT_EQ(d.photometric, 0u);
         EXPECT_EQ(d.threshholding, 1u);
         EXPECT_EQ(d.fill_order, 1u);
         EXPECT_EQ(d.top_left, 1u);
         EXPECT_EQ(d.bits_per_pixel, 1u);
         EXPECT_EQ(d.resolution_unit, 2u);
         EXPECT_EQ(d.has_color_map, 0u);
         EXPECT_EQ(d.x_resolution.numerator, 0u);
         EXPECT_EQ(d.page_count, 0u);
         EXPECT_TRUE(d.description.empty());
         EXPECT_EQ(d.tile_length, 2u);  // no RowsPerStrip: one strip of the whole image
         EXPECT_EQ(d.tiles_down, 1u);
       }},
      {"SubfileType 1", {short_entry(255, {1})}, 0, [](const TiffDirectory& d) { EXPECT_EQ(d.subfile_type, 0u); }},
      {"SubfileType 2", {short_entry(255, {2})}, 0, [](const TiffDirectory& d) { EXPECT_EQ(d.subfile_type, 1u); }},
      {"SubfileType 3", {short_entry(255, {3})}, 0, [](const TiffDirectory& d) { EXPECT_EQ(d.subfile_type, 2u); }},
      {"SubfileType 4", {short_entry(255, {4})}, 0, [](const TiffDirectory& d) { EXPECT_EQ(d.subfile_type, 0u); }},
      {"SubfileType 9 after NewSubfileType", {long_entry(254, {1}), short_entry(255, {9})}, 0,
       [](const TiffDirectory& d) { EXPECT_EQ(d.subfile_type, 0u); }},
      {"BitsPerSample alone", {short_entry(258, {8})}, 0, [](const TiffDirectory& d) {
         EXPECT_EQ(d.bits_per_sample, 8u);
         // The product is formed when SamplesPerPixel is stored, so 8 bits without that tag leave
         // the default of 1. The next two cases show the effect of order: 3 samples after a 2-bit
         // BitsPerSample give 6, but before it they are multiplied by the default 1 and give 3.
         EXPECT_EQ(d.bits_per_pixel, 1u);
       }},
      {"SamplesPerPixel times BitsPerSample", {short_entry(258, {2, 2, 2}), short_entry(277, {3})}, 0,
       [](const TiffDirectory& d) { EXPECT_EQ(d.bits_per_pixel, 6u); }},
      {"SamplesPerPixel before BitsPerSample", {short_entry(277, {3}), short_entry(258, {2})}, 0,
       [](const TiffDirectory& d) { EXPECT_EQ(d.bits_per_pixel, 3u); }, true, false},
      {"Orientation 1", {short_entry(274, {1})}, 0, [](const TiffDirectory& d) { EXPECT_EQ(d.top_left, 1u); }},
      {"Orientation 3", {short_entry(274, {3})}, 0, [](const TiffDirectory& d) { EXPECT_EQ(d.top_left, 0u); }},
      {"ImageDescription inline, no NUL", {block_entry(270, ASCII, 3, text("abc", false))}, 0,
       [](const TiffDirectory& d) { EXPECT_EQ(d.description, text("abc", false)); }},
      {"Software as BYTE", {block_entry(305, BYTE, 5, text("v1.23", false))}, 0,
       [](const TiffDirectory& d) { EXPECT_EQ(d.software, text("v1.23", false)); }},
      {"XResolution as LONG: denominator 0", {long_entry(282, {300})}, 0, [](const TiffDirectory& d) {
         EXPECT_EQ(d.x_resolution.numerator, 300u);
         // A LONG supplies four bytes, enough for the numerator only. A denominator needs all
         // eight bytes, so it stays 0, and code that divides by it must check first.
         EXPECT_EQ(d.x_resolution.denominator, 0u);
       }},
      {"YResolution of 6 bytes: denominator 0", {block_entry(283, BYTE, 6, {1, 0, 0, 0, 7, 7})}, 0,
       [](const TiffDirectory& d) {
         // The first four bytes form the numerator. BYTE values are not swapped, so 01 00 00 00 is
         // 1 on a little-endian host for both kinds of file. The two left-over bytes are dropped
         // instead of making part of a denominator.
         EXPECT_EQ(d.y_resolution.numerator, 1u);
         EXPECT_EQ(d.y_resolution.denominator, 0u);
       }},
      {"PlanarConfiguration 2", {short_entry(284, {2})}, -1, nullptr},
      {"PageNumber 0 0", {short_entry(297, {0, 0})}, 0, [](const TiffDirectory& d) {
         EXPECT_EQ(d.page_number, 0u);
         // In TIFF a total of 0 means that the number of pages is not known, so it is not an
         // error.
         EXPECT_EQ(d.page_count, 0u);
       }},
      {"PageNumber one SHORT", {short_entry(297, {4})}, 0, [](const TiffDirectory& d) {
         EXPECT_EQ(d.page_number, 4u);
         // With one SHORT the total comes from the padding of the value field, which is zero here;
         // PageNumberFromValueFieldPadding covers padding that is not.
         EXPECT_EQ(d.page_count, 0u);
       }},
      {"ColorMap of BYTE values: the missing ones 0", {block_entry(320, BYTE, 6, {1, 2, 3, 4, 5, 6})}, 0,
       [](const TiffDirectory& d) {
         EXPECT_EQ(d.color_count, 2u);
         // The map is always taken as 16-bit values, so every second byte is picked: offsets 0, 2
         // and 4 give 1, 3 and 5. Offsets 6, 8 and 10 lie past the six-byte block and must give 0,
         // not a read beyond its end.
         EXPECT_EQ(d.color_map, (std::vector<uint8_t>{1, 3, 5, 0, 0, 0}));
       }},
      {"JPEGQTables 128", {block_entry(519, UNDEFINED, 128, q128)}, 0,
       [&](const TiffDirectory& d) { EXPECT_EQ(d.jpeg_q_tables, q128); }},
      {"JPEGQTables 64", {block_entry(519, UNDEFINED, 64, q64)}, -1, nullptr},
      {"StripOffsets as SHORT",
       {short_entry(256, {16}), short_entry(257, {2}), short_entry(273, {8}), short_entry(279, {4})}, 0,
       [](const TiffDirectory& d) {
         EXPECT_EQ(d.strip_offsets, std::vector<uint32_t>{8});
         EXPECT_EQ(d.strip_byte_counts, std::vector<uint32_t>{4});
       }, false},
      {"StripOffsets as BYTE", {short_entry(256, {16}), short_entry(257, {2}), byte_entry(273, {8})}, -1,
       [](const TiffDirectory& d) { EXPECT_EQ(d.strip_count, 1u); }, false},
      {"StripByteCounts as RATIONAL", {short_entry(256, {16}), short_entry(257, {2}), long_entry(273, {8}),
        rational_entry(279, {{4, 1}})}, -1, nullptr, false},
      {"no StripByteCounts: to the end of the file",
       {short_entry(256, {16}), short_entry(257, {2}), long_entry(273, {8})}, 0,
       [](const TiffDirectory& d) {
         ASSERT_EQ(d.strip_byte_counts.size(), 1u);
         EXPECT_EQ(d.strip_byte_counts[0], static_cast<uint32_t>(file_length(d.file)) - 8);
       }, false},
      {"StripByteCounts missing or 0: to the next strip's start or the end of the file",
       {short_entry(256, {16}), short_entry(257, {4}), short_entry(278, {1}), long_entry(273, {40, 8, 20, 30}),
        long_entry(279, {0, 5, 0})}, 0,
       [](const TiffDirectory& d) {
         const uint32_t end = static_cast<uint32_t>(file_length(d.file));
         // "Next" means next in the file, not in the table. Strip 0 at 40 has no later start, so
         // it runs to the end; strip 1 keeps its given 5; strip 2 at 20 stops at 30; strip 3 at 30
         // has no count at all and stops at 40.
         EXPECT_EQ(d.strip_byte_counts, (std::vector<uint32_t>{end - 40, 5, 10, 10}));
       }, false},
      {"2200 rows of 1000 in 3 strips",
       {short_entry(256, {16}), short_entry(257, {2200}), long_entry(273, {8, 8, 8}), short_entry(278, {1000})}, 0,
       [](const TiffDirectory& d) {
         // 2200 / 1000 is rounded up, the third strip holding the last 200 rows.
         EXPECT_EQ(d.tiles_down, 3u);
         EXPECT_EQ(d.strip_count, 3u);
       }, false},
      {"2200 rows of 1000 in 2 strips",
       {short_entry(256, {16}), short_entry(257, {2200}), long_entry(273, {8, 8}), short_entry(278, {1000}),
        short_entry(259, {4})}, -1,
       [](const TiffDirectory& d) {
         // The image needs 3 strips but has 2 offsets. That is found only after the entries have
         // been read and the missing byte counts worked out, so both are visible despite the -1.
         EXPECT_EQ(d.compression, 4u);  // every entry stored
         EXPECT_FALSE(d.strip_byte_counts.empty());
       }, false},
      {"RowsPerStrip all ones", {long_entry(278, {0xFFFFFFFF})}, 0,
       [](const TiffDirectory& d) { EXPECT_EQ(d.tile_length, 2u); }},
      {"RowsPerStrip 0", {long_entry(278, {0})}, -1, nullptr},
      {"no ImageWidth before StripOffsets", {short_entry(257, {2}), long_entry(273, {8}), short_entry(256, {16})}, -1,
       [](const TiffDirectory& d) { EXPECT_EQ(d.tile_width, 0u); }, false, false},
      {"no entries at all", {}, -1, [](const TiffDirectory& d) {
         // One byte count is made even for an empty directory, so a filled table is no sign of
         // success.
         EXPECT_EQ(d.strip_byte_counts.size(), 1u);
         EXPECT_EQ(d.current_strip, -1);
       }, false},
      {"tiles 16 x 16 over 32 x 20",
       {short_entry(256, {32}), short_entry(257, {20}), short_entry(322, {16}), short_entry(323, {16}),
        long_entry(324, {8, 8, 8, 8}), long_entry(325, {1, 2, 3, 4})}, 0,
       [](const TiffDirectory& d) {
         EXPECT_EQ(d.tile_width, 16u);
         EXPECT_EQ(d.tile_length, 16u);
         // 32 / 16 = 2 across and 20 / 16 rounds up to 2 down, so the four offsets match. Tiles in
         // the bottom row keep their full length of 16 although only 4 of their rows hold image.
         EXPECT_EQ(d.tiles_across, 2u);
         EXPECT_EQ(d.tiles_down, 2u);
         EXPECT_EQ(d.strip_count, 4u);
         EXPECT_EQ(d.strip_byte_counts, (std::vector<uint32_t>{1, 2, 3, 4}));
       }, false},
      {"TileLength 0", {short_entry(256, {32}), short_entry(257, {20}), short_entry(322, {16}),
                        short_entry(323, {0}), long_entry(324, {8})}, -1, nullptr, false},
      {"entries after a failure are not stored",
       {short_entry(256, {16}), short_entry(284, {2}), short_entry(259, {4})}, -1,
       [](const TiffDirectory& d) {
         EXPECT_EQ(d.image_width, 16u);
         // PlanarConfiguration 2 stops the storing, so Compression keeps its default of 1. Sorted,
         // tag 259 would come before 284 and already be stored.
         EXPECT_EQ(d.compression, 1u);
         EXPECT_EQ(d.strip_byte_counts.size(), 1u);  // the finishing steps still ran
         EXPECT_EQ(d.current_strip, -1);
       }, false, false},
      {"ignored entries: type 0, type 13, count 0",
       {field_entry(259, 0, 1, 4),
        field_entry(259, 13, 1, 4),
        field_entry(259, SHORT, 0, 4)}, 0,
       [](const TiffDirectory& d) { EXPECT_EQ(d.compression, 1u); }},
      // Values beyond the end of the file: a tag that changes nothing shown
      // is skipped, as libtiff skips it; the others fail the directory.
      {"Software larger than the file: skipped", {field_entry(305, LONG, 100000, 8)}, 0,
       [](const TiffDirectory& d) { EXPECT_TRUE(d.software.empty()); }},
      {"ImageDescription beyond 32 bits: skipped", {field_entry(270, DOUBLE, 0x40000000, 8)}, 0,
       [](const TiffDirectory& d) { EXPECT_TRUE(d.description.empty()); }},
      {"Copyright past the end of the file: skipped", {field_entry(33432, ASCII, 8, 0xFFFFFF00)}, 0,
       [](const TiffDirectory& d) { EXPECT_TRUE(d.copyright.empty()); }},
      {"an unknown tag past the end of the file: skipped", {field_entry(272, ASCII, 10, 0x1FFFFFFF)}, 0,
       nullptr},
      {"StripOffsets larger than the file", {field_entry(273, LONG, 100000, 8)}, -1, nullptr},
      {"XResolution beyond 32 bits", {field_entry(282, DOUBLE, 0x40000000, 8)}, -1, nullptr},
      {"StripByteCounts past the end of the file", {field_entry(279, LONG, 8, 0xFFFFFF00)}, -1, nullptr},
      {"ColorMap that the file ends inside", {field_entry(320, SHORT, 40, 50)}, -1, nullptr},
  };
  // The DOUBLE cases above claim 0x40000000 values of 8 bytes, which is 2^33 bytes. In 32 bits
  // that product wraps to 0 and would look like an empty value, so the size has to be judged
  // without wrapping.
  for (const Case& c : cases) {
    for (bool be : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (be ? " MM" : " II"));
      OpenTiff t(page_file(be, c.entries, c.with_base, c.sorted));
      ASSERT_EQ(t.header_result, 0);
      EXPECT_EQ(t.read(), c.result);
      if (c.check) c.check(*t.dir);
    }
  }
}

// Every refused directory says why, the first failure being the reason.
TEST(ReadDirectory, EachRefusalRecordsItsReason) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    DirectoryFault fault;
    bool with_base = true;
    bool sorted = true;
  };
  // With no entries both width and length are missing, and the width is the one reported. In the
  // last case sorting puts RowsPerStrip before PlanarConfiguration, yet the planar fault wins: a
  // zero strip length is not noticed while its entry is stored, only later, and a recorded reason
  // is not overwritten.
  const Case cases[] = {
      {"a readable page", {}, DirectoryFault::none},
      {"PlanarConfiguration 2", {short_entry(284, {2})}, DirectoryFault::planar_configuration},
      {"JPEGQTables of 64 bytes", {block_entry(519, UNDEFINED, 64, std::vector<uint8_t>(64, 1))},
       DirectoryFault::jpeg_q_tables_size},
      {"StripOffsets as BYTE", {byte_entry(273, {8})}, DirectoryFault::bad_offsets_type},
      {"TileByteCounts as RATIONAL",
       {short_entry(322, {16}), short_entry(323, {16}), long_entry(324, {8}), rational_entry(325, {{4, 1}})},
       DirectoryFault::bad_offsets_type},
      {"StripOffsets larger than the file", {field_entry(273, LONG, 100000, 8)}, DirectoryFault::value_out_of_file},
      {"ColorMap past the end of the file", {field_entry(320, SHORT, 6, 0xFFFFFF00)},
       DirectoryFault::value_out_of_file},
      {"RowsPerStrip 0", {long_entry(278, {0})}, DirectoryFault::no_strip_length},
      {"TileWidth 0", {short_entry(322, {0}), short_entry(323, {16}), long_entry(324, {8})},
       DirectoryFault::no_strip_width},
      {"no entries at all", {}, DirectoryFault::no_strip_width, false},
      {"3 strips of rows, 2 offsets", {short_entry(257, {2200}), long_entry(273, {8, 8}), short_entry(278, {1000})},
       DirectoryFault::strip_count_mismatch},
      {"the first failure is the reason", {short_entry(284, {2}), long_entry(278, {0})},
       DirectoryFault::planar_configuration},
  };
  for (const Case& c : cases) {
    for (bool be : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (be ? " MM" : " II"));
      OpenTiff t(page_file(be, c.entries, c.with_base, c.sorted));
      EXPECT_EQ(t.read(), c.fault == DirectoryFault::none ? 0 : -1);
      EXPECT_EQ(t.dir->fault, c.fault);
    }
  }
}

// A 16-bit value of an "MM" file sits in the first two bytes of the value field;
// a second one read from padding follows the file's order only for a whole pair.
TEST(ReadDirectory, PageNumberFromValueFieldPadding) {
  // `field` is the whole four-byte value field as one number, written in the file's byte order.
  struct Case { bool be; uint32_t field; uint16_t number, count; };
  const Case cases[] = {
      {false, 0x00070004, 4, 7},   // bytes 04 00 07 00
      {true, 0x00040007, 4, 0x0700},  // bytes 00 04 00 07: only the first SHORT is converted
  };
  for (const Case& c : cases) {
    // The entry claims a single SHORT, so one value is converted, yet both halves of the field are
    // read. In the "MM" case the bytes 00 07 stay unswapped and a little-endian host reads them as
    // 0x0700.
    OpenTiff t(page_file(c.be, {field_entry(297, SHORT, 1, c.field)}));
    ASSERT_EQ(t.read(), 0);
    EXPECT_EQ(t.dir->page_number, c.number);
    EXPECT_EQ(t.dir->page_count, c.count);
  }
}

// A later entry with the same tag replaces the earlier one and its block.
TEST(ReadDirectory, RepeatedTagLastOneWins) {
  for (bool be : {false, true}) {
    std::vector<uint8_t> qa(128, 1), qb(128, 2);
    // The replacements are mostly shorter than what they replace, so bytes or counts left from the
    // first value would show up.
    OpenTiff t(page_file(be,
                         {ascii_entry(270, "first description"), ascii_entry(270, "second"),
                          ascii_entry(305, "first software"), ascii_entry(305, "sw 2"),
                          short_entry(320, {1, 2, 3, 4, 5, 6}), short_entry(320, {7, 8, 9}),
                          block_entry(519, UNDEFINED, 128, qa), block_entry(519, UNDEFINED, 128, qb),
                          ascii_entry(33432, "first copyright"), ascii_entry(33432, "c2"),
                          long_entry(273, {100, 200, 300}), long_entry(273, {8}),
                          long_entry(279, {9, 9, 9}), short_entry(279, {4})},
                         true, false));
    ASSERT_EQ(t.read(), 0);
    const TiffDirectory& d = *t.dir;
    EXPECT_EQ(d.description, text("second"));
    EXPECT_EQ(d.software, text("sw 2"));
    EXPECT_EQ(d.color_map, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(d.color_count, 1u);
    EXPECT_EQ(d.jpeg_q_tables, qb);
    EXPECT_EQ(d.copyright, text("c2"));
    // The count must follow the last offset table. If the 3 of the middle one stayed, it would not
    // match the single strip of this image and the page would be refused.
    EXPECT_EQ(d.strip_count, 1u);
    // The base entries come first; the added ones replace them.
    EXPECT_EQ(d.strip_offsets, std::vector<uint32_t>{8});
    // The replacement may have another type: three LONGs give way to one SHORT.
    EXPECT_EQ(d.strip_byte_counts, std::vector<uint32_t>{4});
  }
}

TEST(ReadDirectory, ShortAndFailedReads) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>(bool, uint32_t&)> make;  // sets the IFD offset to read
    DirectoryFault fault;
  };
  // An offset equal to the file size leaves nothing to read; one byte less leaves half of the
  // two-byte entry count. Both are the same fault as an offset far outside the file.
  const Case cases[] = {
      {"IFD offset at the end of the file",
       [](bool be, uint32_t& at) { auto v = page_file(be, {}); at = static_cast<uint32_t>(v.size()); return v; },
       DirectoryFault::unreadable_ifd},
      {"entry count cut in half",
       [](bool be, uint32_t& at) { auto v = page_file(be, {}); at = static_cast<uint32_t>(v.size() - 1); return v; },
       DirectoryFault::unreadable_ifd},
      {"IFD offset far beyond the file", [](bool be, uint32_t& at) { at = 0xFFFFFFF0; return page_file(be, {}); },
       DirectoryFault::unreadable_ifd},
      {"entry block cut short", [](bool be, uint32_t& at) {
         TiffBuilder b(be);
         b.add_ifd({short_entry(256, {16}), short_entry(257, {2}), long_entry(273, {8}), short_entry(259, {4})});
         at = b.ifd_offset(0);
         auto v = b.build();
         // The count and four entries take 2 + 48 = 50 bytes, so the entries are complete and just
         // the four-byte next offset is gone. That alone is enough to refuse the directory.
         v.resize(at + 2 + 12 * 4);  // the next-IFD offset is missing
         return v;
       }, DirectoryFault::entries_cut_short},
      {"entry count larger than the file", [](bool be, uint32_t& at) {
         TiffBuilder b(be);
         Ifd ifd;
         ifd.entries = {short_entry(256, {16})};
         // Overrides the count written to the file: one real entry, but 65535 claimed, which would
         // need 786420 bytes.
         ifd.entry_count = 0xFFFF;
         b.add_ifd(ifd);
         at = b.ifd_offset(0);
         return b.build();
       }, DirectoryFault::entries_cut_short},
  };
  for (const Case& c : cases) {
    for (bool be : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (be ? " MM" : " II"));
      uint32_t at = 0;
      OpenTiff t(c.make(be, at));
      ASSERT_EQ(t.header_result, 0);
      // Clearing with keep leaves the file and byte order that read_directory needs, and zeroes
      // the rest, so the checks below can tell whether it stored anything.
      release_directory(t.dir, 1);
      t.dir->current_strip = 5;
      // A value that no case would produce, to show that the argument is left untouched.
      uint32_t next = 0xABCD;
      EXPECT_EQ(read_directory(at, t.dir, next), -1);
      EXPECT_EQ(t.dir->fault, c.fault);
      EXPECT_EQ(next, 0xABCDu);             // not reached
      EXPECT_EQ(t.dir->compression, 0u);    // no tag stored, no default set
      EXPECT_EQ(t.dir->image_width, 0u);
    }
  }
}

TEST(ReadDirectory, NextOffsetGivenAlsoOnLaterFailure) {
  TiffBuilder b;
  b.add_ifd({short_entry(256, {16}), short_entry(284, {2})});
  b.add_ifd({short_entry(256, {16})});
  const uint32_t second = b.ifd_offset(1);
  OpenTiff t(b.build());
  uint32_t next = 0;
  // The next offset is handed over before the entries are judged, so a caller can go on to the
  // following page after a refused one.
  EXPECT_EQ(t.read(next), -1);
  EXPECT_EQ(next, second);
}

TEST(StoreTag, IgnoredEntriesReturnOne) {
  TiffDirectory d;
  // The entries below are written low byte first.
  d.little_endian = 1;
  // An entry is 12 bytes: tag, type, count and value field. 00 01 is tag 256, and E7 03 is tag
  // 999. The value 5 fits in the entry itself, so no file is needed.
  struct Case { const char* name; std::array<uint8_t, 12> entry; int result; };
  const Case cases[] = {
      {"type 0", {0x00, 0x01, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0}, 1},
      {"type 13", {0x00, 0x01, 13, 0, 1, 0, 0, 0, 5, 0, 0, 0}, 1},
      {"count 0", {0x00, 0x01, 3, 0, 0, 0, 0, 0, 5, 0, 0, 0}, 1},
      {"unknown tag", {0xE7, 0x03, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0}, 1},
      {"ImageWidth", {0x00, 0x01, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0}, 0},
  };
  // A result of 1 means ignored, not failed: read_directory still returns 0 for directories
  // holding such entries.
  for (const Case& c : cases) EXPECT_EQ(store_tag(c.entry.data(), &d), c.result) << c.name;
  EXPECT_EQ(d.image_width, 5u);
}

TEST(ValueRoutines, ByteOrderConversions) {
  EXPECT_EQ(swap16(0x1234), 0x3412);
  EXPECT_EQ(swap32(0x12345678u), 0x78563412u);
  uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  swap64(d);
  EXPECT_EQ(std::vector<uint8_t>(d, d + 8), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));

  struct Case { uint16_t type; uint32_t count; std::vector<uint8_t> in, out; };
  // The type sets the unit that is reversed: single bytes stay, types 3 and 8 swap in twos, 4, 9
  // and 11 in fours. Types 5 and 10 swap two separate fours, keeping the numerator first, while 12
  // reverses all eight. In the type 8 case a count of 1 leaves the last two bytes alone.
  const Case cases[] = {
      {1, 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {2, 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {3, 2, {1, 2, 3, 4}, {2, 1, 4, 3}},
      {8, 1, {1, 2, 3, 4}, {2, 1, 3, 4}},
      {4, 1, {1, 2, 3, 4}, {4, 3, 2, 1}},
      {9, 1, {1, 2, 3, 4}, {4, 3, 2, 1}},
      {11, 1, {1, 2, 3, 4}, {4, 3, 2, 1}},
      {5, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
      {10, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
      {12, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
      {6, 2, {1, 2}, {1, 2}},
      {7, 2, {1, 2}, {1, 2}},
  };
  for (const Case& c : cases) {
    // Swapping works in place, so a copy keeps the table's input intact.
    auto block = c.in;
    swap_values(c.type, c.count, block.data());
    EXPECT_EQ(block, c.out) << "type " << c.type;
  }
}

TEST(ValueRoutines, CopyLongs) {
  const uint8_t shorts[] = {0x34, 0x12, 0xFF, 0xFF};
  const uint8_t longs[] = {0x78, 0x56, 0x34, 0x12, 1, 0, 0, 0};
  std::vector<uint32_t> t;
  // The third argument is the size of one value in bytes, the fourth the number of values. Input
  // is already in host order, here little-endian, and 0xFFFF must widen without sign extension.
  EXPECT_EQ(copy_longs_value(t, shorts, 2, 2), 0);
  EXPECT_EQ(t, (std::vector<uint32_t>{0x1234, 0xFFFF}));
  // The same vector is used again: its old contents are replaced, not added to.
  EXPECT_EQ(copy_longs_value(t, longs, 4, 2), 0);
  EXPECT_EQ(t, (std::vector<uint32_t>{0x12345678, 1}));
  // Sizes other than 2 and 4 are refused here, as the RATIONAL and BYTE strip tables are in the
  // directory tests.
  EXPECT_EQ(copy_longs_value(t, longs, 8, 1), -1);
  EXPECT_EQ(copy_longs_value(t, longs, 1, 3), -1);
}
