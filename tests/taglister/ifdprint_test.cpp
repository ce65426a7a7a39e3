// ifdprint's whole report, byte for byte, for hand-built files in both byte orders.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/tiff_builder.h"
#include "taglister/ifdprint.h"
#include "taglister/tag_catalogue.h"

using namespace tiffbuild;

namespace {

// Printed by run_ifdprint ahead of everything else, the usage text and error messages included.
// list_tiff_file does not print it, so expectations built on list_bytes start at the "Tags for"
// line instead.
const std::string banner = "\nIFDPRINE - display TIFF tags\n\n";
// 52 is the width of what row() returns for a name of up to 26 characters: 5 + 2 + 26 + 1 + 10 + 6
// + 2. Continuation values therefore line up under the value on the entry's own line; change one
// width and this one has to follow.
const std::string C(52, ' ');  // start of a continuation line
// Stands only before the first line of words. When a value prints two lines of words, as
// NewSubfileType 3 does, the second starts at the left margin.
const std::string W(40, ' ');  // indent of the words after a hexadecimal value
const std::string heading = "Tag    Description                Type       Count  Value\n";

// Takes a string rather than a char because the ruler's character is several bytes long in UTF-8,
// which std::string(n, c) cannot repeat. A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string H = "\u2500";
// The dashes and gaps add up to the same 52 columns before the value as row() does: 5 + 2 + 25 + 2
// + 10 + 1 + 5 + 2. The dashes under the name are 25 wide although a name may fill 26, so such a
// name reaches one column into the gap.
const std::string ruler = repeat(H, 5) + "  " + repeat(H, 25) + "  " + repeat(H, 10) + " " +
                          repeat(H, 5) + "  " + repeat(H, 14) + "\n";

// The blank line before the bracket belongs to the IFD, so consecutive IFDs are joined by plain
// concatenation. `entries` is the count stored in the file, which can be larger than the number of
// entries that follow. The longest possible line, with two ten-digit numbers, stays well under the
// 80 bytes of the buffer.
std::string ifd(unsigned seq, uint32_t offset, unsigned entries) {
  char line[80];
  std::snprintf(line, sizeof line, "\n[IFD:%u @ 0x%08X, %u entries]\n", seq, offset, entries);
  return line + heading + ruler;
}

// Text that is already as wide as the column or wider comes back whole, so a long name pushes the
// rest of its line to the right instead of losing letters.
std::string pad_right(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Right-aligns numbers and tags. Like pad_right it does not shorten: a count of seven digits would
// widen the line by one column.
std::string pad_left(std::string s, size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

// The first 52 columns of an entry's line: tag, name, type, count.
std::string row(const std::string& tag_hex, const std::string& name, const std::string& type,
                unsigned count) {
  // The tag and its "h" share five columns, right-aligned: FE gives "  FEh", 100 gives " 100h",
  // and a four-digit tag fills them completely. The count gets six columns, and the two spaces at
  // the end lead up to the value, which the caller appends together with its newline.
  return pad_left(tag_hex + "h", 5) + "  " + pad_right(name, 26) + " " + pad_right(type, 10) +
         pad_left(std::to_string(count), 6) + "  ";
}

// Gives upper-case digits without leading zeros, as the report shows tags: 259 becomes "103" and 0
// becomes "0". Four digits and the NUL are the most a 16-bit tag needs.
std::string hex(uint16_t tag) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", tag);
  return text;
}

// Expects the name as the report shows it, already upper-cased and escaped; nothing is converted
// here. "Motorola" stands for an MM file and "Intel" for an II file.
std::string tags_for(const std::string& upper_name, bool big_endian) {
  return "Tags for '" + upper_name + "', bytes in " + (big_endian ? "Motorola" : "Intel") +
         " order\n";
}

struct Listing {
  // -1 marks a run that gave no exit code. It differs from the 0 and 1 the tests expect, so a
  // program that could not be started fails the comparison.
  int code = -1;
  std::string out;
};

// Lists `bytes` as an in-memory file through list_tiff_file.
Listing list_bytes(const std::vector<uint8_t>& bytes, const std::string& name = "t.tif") {
  // fmemopen may refuse a buffer of size zero, so an empty file is played by an empty temporary
  // file instead. The const_cast does no harm because the stream is opened for reading, and
  // `bytes` outlives the stream, which is closed before the function returns.
  FILE* in = bytes.empty() ? std::tmpfile()
                           : fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  EXPECT_NE(in, nullptr);
  char* buffer = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&buffer, &length);
  Listing run;
  run.code = list_tiff_file(in, name, out);
  // `buffer` and `length` are reliable only after the memory stream has been flushed or closed, so
  // the close has to come before the copy below. The input is closed here too, which means
  // list_tiff_file has to leave its stream open.
  std::fclose(out);
  std::fclose(in);
  // Copying by length rather than up to a NUL keeps a stray NUL in the report visible to the
  // comparison.
  run.out.assign(buffer, length);
  std::free(buffer);
  return run;
}

Listing run_args(std::vector<std::string> args) {
  // The pointers refer to the strings in `args`, which is a by-value parameter and is not resized
  // after this, so they stay valid through the call. As for main, args[0] is the program name and
  // a null pointer ends the array without being counted in argc.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* buffer = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&buffer, &length);
  char* err_buffer = nullptr;
  size_t err_length = 0;
  FILE* err = open_memstream(&err_buffer, &err_length);
  Listing run;
  run.code = run_ifdprint(static_cast<int>(args.size()), argv.data(), out, err);
  std::fclose(out);
  std::fclose(err);
  run.out.assign(buffer, length);
  std::free(buffer);
  // Checked in this helper so that the tests going through run_args also require a quiet standard
  // error, even for usage and "Unable to open", which belong to the report stream. The error
  // stream is already closed, so its buffer is complete.
  EXPECT_EQ(std::string(err_buffer, err_length), "") << "a listing that reached its reader has nothing to say on standard error";
  std::free(err_buffer);
  return run;
}

// Keeps the low 16 bits of each value. 258 (0x0102) becomes 01 02 for MM and 02 01 for II. Tests
// use this for data placed with add_data, which takes raw bytes and so cannot put them in the
// file's order itself.
std::vector<uint8_t> u16s(bool be, std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) {
    if (be) out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
    else out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
  }
  return out;
}

// The 32-bit counterpart: 65536 becomes 00 01 00 00 for MM and 00 00 01 00 for II.
std::vector<uint8_t> u32s(bool be, std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) {
    if (be) out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    else out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  return out;
}

// A file description and the report expected after the "Tags for" line, the
// same in both byte orders unless `big_endian_body` says otherwise.
struct Case {
  const char* what;
  // Called once per byte order on a fresh builder, so it has to be repeatable. A callback that
  // lays down multi-byte data itself asks the builder for big_endian() to choose the order.
  std::function<void(TiffBuilder&)> build;
  std::string body;
  int code = 0;
  // Needed where the report itself depends on the byte order, for example when a tag is read as
  // raw bytes or with a width other than its stored type. The exit code has no such variant and is
  // the same for both orders.
  std::optional<std::string> big_endian_body = std::nullopt;
};

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (bool be : {false, true}) {
      TiffBuilder b(be);
      // The build callback fills a new builder in each round, so nothing carries over from II to
      // MM. The expected offsets hold for both because the layout does not depend on the byte
      // order.
      c.build(b);
      const Listing run = list_bytes(b.build());
      const std::string body = be && c.big_endian_body ? *c.big_endian_body : c.body;
      // The "Tags for" line is put in front here, with the upper-cased default name of list_bytes.
      // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the suffix
      // tells which byte order failed.
      EXPECT_EQ(run.out, tags_for("T.TIF", be) + body) << c.what << (be ? " (MM)" : " (II)");
      EXPECT_EQ(run.code, c.code) << c.what << (be ? " (MM)" : " (II)");
    }
  }
}

// One IFD at offset 8 holding `entries`.
std::function<void(TiffBuilder&)> one_ifd(std::vector<Entry> entries) {
  // The entries are captured by value because the returned function outlives the parameter, and
  // add_ifd receives a copy, so the second byte order starts from the same list. With no data
  // added, the IFD lies right after the 8-byte header, and its first out-of-line value follows at
  // 8 + 2 + 12n + 4.
  return [entries](TiffBuilder& b) { b.add_ifd(entries); };
}

}  // namespace

TEST(IfdPrint, LiteralLinesOfTheReport) {
  // The column layout written out in full, once, without the helpers.
  TiffBuilder b(false);
  // The other tests build their expectations from helpers, so a mistake in a helper could hide
  // there; this pair of entries pins the columns independently. Value 0 of NewSubfileType prints
  // its number alone, while 1728 shows the decimal padded to 12 columns ahead of the hexadecimal.
  b.add_ifd({short_entry(254, {0}), short_entry(256, {1728})});
  const Listing run = list_bytes(b.build(), "fax.tif");
  EXPECT_EQ(run.out,
            "Tags for 'FAX.TIF', bytes in Intel order\n"
            "\n"
            "[IFD:1 @ 0x00000008, 2 entries]\n"
            "Tag    Description                Type       Count  Value\n"
            "\u2500\u2500\u2500\u2500\u2500  " + repeat(H, 25) + "  " + repeat(H, 10) + " " +
                repeat(H, 5) + "  " + repeat(H, 14) + "\n"
            "  FEh  NewSubfileType             SHORT          1  0x0000\n"
            " 100h  ImageWidth                 SHORT          1  1728        0x06C0\n");
  EXPECT_EQ(run.code, 0);
}

TEST(IfdPrint, EveryFieldType) {
  const std::string ascii120 = repeat("0123456789", 12);
  std::vector<Case> cases = {{
      "types 1 to 5 inline and at offsets, types 0 and 6 to 13",
      [&](TiffBuilder& b) {
        const bool be = b.big_endian();
        // The number after each block is its file offset. A block starts on an even offset, so the
        // five bytes at 8 end at 13 and the next block begins at 14. These offsets are repeated in
        // the entries below and in the expected report, so a block that changes size moves all
        // that follow it, the IFD at 164 included.
        b.add_data({1, 2, 3, 4, 255});                                // 8
        b.add_data(std::vector<uint8_t>(ascii120.begin(), ascii120.end()));  // 14
        b.add_data(u16s(be, {1, 2, 65535}));                          // 134
        b.add_data(u32s(be, {65536, 0xFFFFFFFFu}));                   // 140
        b.add_data(u32s(be, {204, 1, 3, 7}));                         // 148
        // The entries sit on both sides of the four-byte value field: 4 BYTEs, 2 SHORTs or 1 LONG
        // print inline, while 5 BYTEs, 3 SHORTs or 2 LONGs print an offset and then their values.
        // The RATIONAL with offset 0 expects the offset alone, with no pair read from the header.
        std::vector<Entry> e = {
            byte_entry(0x8001, {1, 2, 3, 200}),
            field_entry(0x8002, BYTE, 5, 8),
            ascii_entry(0x8003, "AB"),
            field_entry(0x8004, ASCII, 120, 14),
            short_entry(0x8005, {7}),
            short_entry(0x8006, {1, 2}),
            field_entry(0x8007, SHORT, 3, 134),
            long_entry(0x8008, {65536}),
            field_entry(0x8009, LONG, 2, 140),
            field_entry(282, RATIONAL, 2, 148),
            field_entry(283, RATIONAL, 1, 0),
            byte_entry(0x0200, {9}),
        };
        // These types print "Type?" and no value. The value field 0x01020304 points far beyond
        // this small file, so an attempt to follow it would show up as a "Cannot read" line.
        // Adding the type to 0x9000 gives each entry its own tag, such as 900A for type 10.
        for (int t : {0, 6, 7, 8, 9, 10, 11, 12, 13}) {
          e.push_back(field_entry(static_cast<uint16_t>(0x9000 + t), static_cast<uint16_t>(t), 3, 0x01020304));
        }
        // 12 entries above and 9 from the loop make the 21 in the heading.
        b.add_ifd(e);
      },
      ifd(1, 164, 21) +
          row("8001", "Private", "BYTE", 4) + "1           0x01\n" +
          C + "2           0x02\n" + C + "3           0x03\n" + C + "200         0xC8\n" +
          row("8002", "Private", "BYTE", 5) + "@ 0x00000008\n" +
          C + "1           0x01\n" + C + "2           0x02\n" + C + "3           0x03\n" +
          C + "4           0x04\n" + C + "255         0xFF\n" +
          row("8003", "Private", "ASCIIZ", 3) + "'AB'\n" +
          row("8004", "Private", "ASCIIZ", 120) + "@ 0x0000000E\n" +
          "     '" + repeat("0123456789", 8) + "'\n" +
          row("8005", "Private", "SHORT", 1) + "7           0x0007\n" +
          row("8006", "Private", "SHORT", 2) + "1           0x0001\n" + C + "2           0x0002\n" +
          row("8007", "Private", "SHORT", 3) + "@ 0x00000086\n" +
          C + "1           0x0001\n" + C + "2           0x0002\n" + C + "65535       0xFFFF\n" +
          row("8008", "Private", "LONG", 1) + "65536       0x00010000\n" +
          row("8009", "Private", "LONG", 2) + "@ 0x0000008C\n" +
          C + "65536       0x00010000\n" + C + "4294967295  0xFFFFFFFF\n" +
          row("11A", "XResolution", "RATIONAL", 2) + "@ 0x00000094\n" + C + "204 / 1\n" + C + "3 / 7\n" +
          row("11B", "YResolution", "RATIONAL", 1) + "@ 0x00000000\n" +
          row("200", "JPEGProc", "BYTE", 1) + "9           0x09\n" +
          row("9000", "Private", "Type?", 3) + "\n" + row("9006", "Private", "Type?", 3) + "\n" +
          row("9007", "Private", "Type?", 3) + "\n" + row("9008", "Private", "Type?", 3) + "\n" +
          row("9009", "Private", "Type?", 3) + "\n" + row("900A", "Private", "Type?", 3) + "\n" +
          row("900B", "Private", "Type?", 3) + "\n" + row("900C", "Private", "Type?", 3) + "\n" +
          row("900D", "Private", "Type?", 3) + "\n",
  }};
  check_cases(cases);
}

TEST(IfdPrint, AsciiStringsAreCutAndStopAtNul) {
  // The report is expected to keep the stored count of 7 but to end the text at the first NUL, so
  // "cde" must not appear. At offset 26 (0x1A) the string follows directly after a one-entry IFD:
  // 8 + 2 + 12 + 4.
  std::vector<uint8_t> with_nul = {'a', 'b', 0, 'c', 'd', 'e', 0};
  // One byte past the 80 that are printed, so an off-by-one in the cut shows. The inline case
  // further down tests the other bound: with no NUL in the field, the text has to stop at the
  // count of 4.
  std::vector<uint8_t> long81(81, 'x');
  check_cases({
      {"NUL inside an out-of-line string",
       one_ifd({block_entry(270, ASCII, 7, with_nul)}),
       ifd(1, 8, 1) + row("10E", "ImageDescription", "ASCIIZ", 7) + "@ 0x0000001A\n     'ab'\n"},
      {"81 bytes without a NUL print the first 80",
       one_ifd({block_entry(305, ASCII, 81, long81)}),
       ifd(1, 8, 1) + row("131", "Software", "ASCIIZ", 81) + "@ 0x0000001A\n     '" +
           std::string(80, 'x') + "'\n"},
      {"four inline characters without a NUL",
       one_ifd({block_entry(0x8000, ASCII, 4, {'W', 'X', 'Y', 'Z'})}),
       ifd(1, 8, 1) + row("8000", "Private", "ASCIIZ", 4) + "'WXYZ'\n"},
  });
}

TEST(IfdPrint, TagNamesAndClasses) {
  std::vector<Entry> e;
  for (int t : {0, 260, 1007, 0x7FFF, 0x8000, 0xFFFF, 33432, 263, 514, 1001})
    e.push_back(byte_entry(static_cast<uint16_t>(t), {1}));
  // Tag 1001 is interpreted: its offset field 0 points at the header.
  e.back() = field_entry(1001, BYTE, 4, 0);
  const std::string one = "1           0x01\n";
  // Tag 1001 reads its two numbers low byte first in either kind of file. The header bytes I I 2A
  // 00 give 0x4949 = 18761 and 42; M M 00 2A give 0x4D4D = 19789 and 0x2A00 = 10752. That is why
  // the big-endian body differs in its last line alone. The 27-character label also pushes that
  // row one column to the right.
  check_cases({{
      "unknown, private and oddly spelt names; the wide label of tag 1001",
      one_ifd(e),
      ifd(1, 8, 10) + row("0", "Unknown", "BYTE", 1) + one + row("104", "Unknown", "BYTE", 1) + one +
          row("3EF", "Unknown", "BYTE", 1) + one + row("7FFF", "Unknown", "BYTE", 1) + one +
          row("8000", "Private", "BYTE", 1) + one + row("FFFF", "Private", "BYTE", 1) + one +
          row("8298", "Copyright", "BYTE", 1) + one + row("107", "Threshholding", "BYTE", 1) +
          "Bad index\n0 - Unknown Type\n" + row("202", "JPEGIngerchangeFromatLngth", "BYTE", 1) + one +
          " 3E9h  SecondaryColorMap (private) BYTE           4  @ 0x00000000\n" + C +
          "Origin 18761, Length 42\n",
      0,
      ifd(1, 8, 10) + row("0", "Unknown", "BYTE", 1) + one + row("104", "Unknown", "BYTE", 1) + one +
          row("3EF", "Unknown", "BYTE", 1) + one + row("7FFF", "Unknown", "BYTE", 1) + one +
          row("8000", "Private", "BYTE", 1) + one + row("FFFF", "Private", "BYTE", 1) + one +
          row("8298", "Copyright", "BYTE", 1) + one + row("107", "Threshholding", "BYTE", 1) +
          "Bad index\n0 - Unknown Type\n" + row("202", "JPEGIngerchangeFromatLngth", "BYTE", 1) + one +
          " 3E9h  SecondaryColorMap (private) BYTE           4  @ 0x00000000\n" + C +
          "Origin 19789, Length 10752\n",
  }});
}

namespace {

// One SHORT entry of `tag` with `value`, and the words it prints.
struct Interpreted {
  uint16_t tag;
  // Wider than a SHORT because the table is also used for LONG entries; the values themselves fit
  // in 16 bits.
  uint32_t value;
  // The text from the value column on, including its newline and any further lines of words.
  std::string printed;
};

}  // namespace

TEST(IfdPrint, InterpretedTagsThroughEntryValue) {
  // Tag 254 is read as bit flags: 3 sets bits 0 and 1 and prints two lines, 6 sets bits 1 and 2,
  // and 8 sets none of the named bits, which leaves an indented empty line. The other tags choose
  // one text per value. Unlisted values are included to pin the fallback wording, which differs
  // from tag to tag.
  const std::vector<Interpreted> table = {
      {254, 0, "0x0000\n"},
      {254, 1, "0x0001\n" + W + "reduced-resolution version image\n"},
      {254, 3, "0x0003\n" + W + "reduced-resolution version image\nsingle page of a multi-page image\n"},
      {254, 6, "0x0006\n" + W + "single page of a multi-page image\ntransparency mask for another image\n"},
      {254, 8, "0x0008\n" + W + "\n"},
      {255, 0, "0x0000\n"},
      {255, 1, "0x0001\n" + W + "full-resolution image data\n"},
      {255, 2, "0x0002\n" + W + "reduced resolution image data\n"},
      {255, 3, "0x0003\n" + W + "single page of a multi-page image\n"},
      {255, 4, "0x0004\n" + W + "\n"},
      {259, 0, "0 - Unknown Type\n"},
      {259, 1, "Uncompressed\n"},
      {259, 2, "Modified Group 3\n"},
      {259, 3, "Group 3 Fax\n"},
      {259, 4, "Group 4 Fax\n"},
      {259, 5, "LZW\n"},
      {259, 6, "JPEG\n"},
      {259, 7, "7 - Unknown Type\n"},
      {259, 100, "QZ1 - (private)\n"},
      {259, 101, "QZ4 - (private)\n"},
      {259, 102, "QZ8 - (private)\n"},
      {259, 103, "QZJ - (private)\n"},
      {259, 32773, "PackBits\n"},
      {262, 0, "WhiteIsZero\n"},
      {262, 1, "BlackIsZero\n"},
      {262, 2, "RGB\n"},
      {262, 3, "RGB Palette\n"},
      {262, 4, "Transparency mask\n"},
      {262, 5, "CMYK\n"},
      {262, 6, "YCbCr\n"},
      {262, 7, "7 - Unknown Type\n"},
      {262, 8, "CIELab\n"},
      {263, 1, "Line art (no dither)\n"},
      {263, 2, "Dithered\n"},
      {263, 3, "Error diffusion\n"},
      {263, 4, "4 - Unknown Type\n"},
      {266, 0, "0x0000\n" + W + "0 - Unknown fill order\n"},
      {266, 1, "0x0001\n" + W + "Most significant bits are filled first\n"},
      {266, 2, "0x0002\n" + W + "Least significant bits are filled first\n"},
      {274, 1, "(0,0) is top left\n"},
      {274, 2, "(0,0) is top right\n"},
      {274, 3, "(0,0) is bottom right\n"},
      {274, 4, "(0,0) is bottom left\n"},
      {274, 5, "(0,0) is left top\n"},
      {274, 6, "(0,0) is right top\n"},
      {274, 7, "(0,0) is right bottom\n"},
      {274, 8, "(0,0) is left bottom\n"},
      {274, 9, "9 - Unknown Orientation\n"},
      {284, 1, "Single image plane\n"},
      {284, 2, "Separate sample planes\n"},
      {284, 0, "0 - Unknown planar config.\n"},
      {296, 1, "No absolute unit\n"},
      {296, 2, "Inch\n"},
      {296, 3, "Centimeter\n"},
      {296, 65535, "65535 - Unknown unit\n"},
      {1006, 0, "TIFF\n"},
      {1006, 1, "GIF \n"},
      {1006, 2, "PCX \n"},
      {1006, 3, "BMP \n"},
      {1006, 4, "TGA \n"},
      {1006, 5, "RAW \n"},
      {1006, 6, "6 - Unknown OFT\n"},
  };
  std::vector<Case> cases;
  for (const Interpreted& t : table) {
    // Both as SHORT and as LONG (whose low 16 bits count; the high ones are noise).
    cases.push_back({"SHORT", one_ifd({short_entry(t.tag, {t.value})}),
                     ifd(1, 8, 1) + row(hex(t.tag), tag_label(t.tag), "SHORT", 1) + t.printed});
    // Setting 0x5A0000 turns value 4 into 0x005A0004, which still has to print as 4 with four
    // hexadecimal digits. In an MM file the low half of a LONG is in the last two bytes of the
    // field, whereas a SHORT is in the first two, so the reader has to go by the stored type.
    cases.push_back({"LONG", one_ifd({long_entry(t.tag, {t.value | 0x5A0000u})}),
                     ifd(1, 8, 1) + row(hex(t.tag), tag_label(t.tag), "LONG", 1) + t.printed});
  }
  check_cases(cases);
}

TEST(IfdPrint, InterpretedTagsOfTheirOwnReading) {
  // The option tags are tested bit by bit. Group3Options 5 has bits 0 and 2 set, giving
  // two-dimensional coding and fill bits, with bit 1 clear for "Compressed"; 2 has bit 1 alone. In
  // 0xFFFFFFFE bit 1 is set among many others, and Group4Options looks at no other bit. Its number
  // is printed with lower-case digits when not zero.
  check_cases({
      {"Group3Options 5 and 2, Group4Options 0 and 2",
       one_ifd({long_entry(292, {5}), long_entry(292, {2}), long_entry(293, {0}), long_entry(293, {0xFFFFFFFEu})}),
       ifd(1, 8, 4) + row("124", "Group3Options", "LONG", 1) + "0x00000005\n" + C +
           "2 Dimensional encoding\n" + C + "Compressed\n" + C + "Fill bits added\n" +
           row("124", "Group3Options", "LONG", 1) + "0x00000002\n" + C + "1 Dimensional encoding\n" +
           C + "Uncompressed\n" + row("125", "Group4Options", "LONG", 1) + "0x00000000\n" + C +
           "Compressed\n" + row("125", "Group4Options", "LONG", 1) + "0xfffffffe\n" + C +
           "Uncompressed\n"},
      {"Group3Options stored as SHORT reads the whole field as one number",
       one_ifd({short_entry(292, {1})}),
       ifd(1, 8, 1) + row("124", "Group3Options", "SHORT", 1) + "0x00000001\n" + C +
           "2 Dimensional encoding\n" + C + "Compressed\n",
       0,
       ifd(1, 8, 1) + row("124", "Group3Options", "SHORT", 1) + "0x00010000\n" + C +
           "1 Dimensional encoding\n" + C + "Compressed\n"},
      {"PageNumber and PrimaryColorMap read two halves whatever the type",
       one_ifd({short_entry(297, {0, 2}), short_entry(1000, {5, 256}), field_entry(297, LONG, 1, 0x00030004)}),
       ifd(1, 8, 3) + row("129", "PageNumber", "SHORT", 2) + "Page 0 of 2\n" +
           row("3E8", "PrimaryColorMap (private)", "SHORT", 2) + "Origin 5, Length 256\n" +
           row("129", "PageNumber", "LONG", 1) + "Page 4 of 3\n",
       0,
       ifd(1, 8, 3) + row("129", "PageNumber", "SHORT", 2) + "Page 0 of 2\n" +
           row("3E8", "PrimaryColorMap (private)", "SHORT", 2) + "Origin 5, Length 256\n" +
           row("129", "PageNumber", "LONG", 1) + "Page 3 of 4\n"},
      {"Bad index: tags read through entry_value stored as BYTE, ASCII and RATIONAL",
       one_ifd({byte_entry(259, {4}), field_entry(254, ASCII, 1, 0), field_entry(266, RATIONAL, 1, 0),
                field_entry(1006, 7, 1, 1)}),
       ifd(1, 8, 4) + row("103", "Compression", "BYTE", 1) + "Bad index\n0 - Unknown Type\n" +
           row("FE", "NewSubfileType", "ASCIIZ", 1) + "Bad index\n0x0000\n" +
           row("10A", "FillOrder", "RATIONAL", 1) + "Bad index\n0x0000\n" + W + "0 - Unknown fill order\n" +
           row("3EE", "OriginalFileType (private)", "Type?", 1) + "Bad index\nTIFF\n"},
  });
}

TEST(IfdPrint, ColorMaps) {
  // Places the values at offset 8 in the file's own byte order and points the entry at them. The
  // IFD follows at 8 plus two bytes per value, which gives offset 20 for six values and 1544 for
  // 768.
  auto color_map = [](std::vector<uint32_t> values) {
    return [values](TiffBuilder& b) {
      std::vector<uint8_t> data;
      for (uint32_t v : values) {
        auto two = u16s(b.big_endian(), {v});
        data.insert(data.end(), two.begin(), two.end());
      }
      b.add_data(data);
      b.add_ifd({field_entry(320, SHORT, static_cast<uint32_t>(values.size()), 8)});
    };
  };
  std::vector<uint32_t> big(768, 0);
  // Starting at 0x100 keeps the first 168 values away from zero, so the black tail begins exactly
  // at index 168. The 600 values left make 200 groups of three, the number the report has to give.
  for (int i = 0; i < 168; ++i) big[i] = static_cast<uint32_t>(0x100 + i);
  std::string big_lines;
  // Three consecutive values make one line, so 168 values give 56 lines. The groups follow storage
  // order.
  for (int i = 0; i < 168; i += 3) {
    char line[32];
    std::snprintf(line, sizeof line, "%04X  %04X  %04X\n", 0x100 + i, 0x101 + i, 0x102 + i);
    big_lines += C + line;
  }
  // The block is written as plain bytes, identical in II and MM files. One expected body serves
  // both because this tag's numbers are read low byte first in either: 02 01 is origin 258, not
  // 513.
  auto secondary = [](std::vector<uint8_t> block) {
    return [block](TiffBuilder& b) {
      b.add_data(block);
      b.add_ifd({field_entry(1001, BYTE, static_cast<uint32_t>(block.size()), 8)});
    };
  };
  const std::string sec = " 3E9h  SecondaryColorMap (private) BYTE      ";
  // Trimming counts whole groups of zeros from the end, and a short last group counts as one.
  // Zeros followed by something else stay, as in the seven-value map, where the final 9 keeps the
  // zero group before it. The secondary map takes its first four bytes as origin and length; a
  // block of two bytes is too short for that and is printed as a plain group.
  check_cases({
      {"ColorMap of six zeros", color_map({0, 0, 0, 0, 0, 0}),
       ifd(1, 20, 1) + row("140", "ColorMap", "SHORT", 6) + "@ 0x00000008\n" + C + "(2 more black colors)\n"},
      {"ColorMap of 768 values, the last 600 zero", color_map(big),
       ifd(1, 1544, 1) + row("140", "ColorMap", "SHORT", 768) + "@ 0x00000008\n" + big_lines + C +
           "(200 more black colors)\n"},
      {"ColorMap with nothing to trim", color_map({1, 0xFFFF, 0xABCD}),
       ifd(1, 14, 1) + row("140", "ColorMap", "SHORT", 3) + "@ 0x00000008\n" + C + "0001  FFFF  ABCD\n"},
      {"ColorMap of 7 values keeps its short last group", color_map({1, 2, 3, 0, 0, 0, 9}),
       ifd(1, 22, 1) + row("140", "ColorMap", "SHORT", 7) + "@ 0x00000008\n" + C + "0001  0002  0003\n" +
           C + "0000  0000  0000\n" + C + "0009\n"},
      {"ColorMap of 8 values trims a zero short last group", color_map({1, 2, 3, 4, 5, 6, 0, 0}),
       ifd(1, 24, 1) + row("140", "ColorMap", "SHORT", 8) + "@ 0x00000008\n" + C + "0001  0002  0003\n" +
           C + "0004  0005  0006\n" + C + "(1 more black colors)\n"},
      {"SecondaryColorMap of 10 bytes, the last 6 zero",
       secondary({0x02, 0x01, 0x10, 0x00, 0, 0, 0, 0, 0, 0}),
       ifd(1, 18, 1) + sec + "    10  @ 0x00000008\n" + C + "Origin 258, Length 16\n" + C +
           "(2 more black colors)\n"},
      {"SecondaryColorMap with groups and a short last group",
       secondary({0, 0, 3, 0, 0xFF, 0x80, 0x01, 0, 0, 0, 0xAB, 0x0C}),
       ifd(1, 20, 1) + sec + "    12  @ 0x00000008\n" + C + "Origin 0, Length 3\n" + C +
           "FF    80    01\n" + C + "00    00    00\n" + C + "AB    0C\n"},
      {"SecondaryColorMap shorter than its head", secondary({0x7F, 0x80}),
       ifd(1, 10, 1) + sec + "     2  @ 0x00000008\n" + C + "7F    80\n"},
  });
}

TEST(IfdPrint, HeaderChecks) {
  struct HeaderCase {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string out;
    int code;
  };
  // The name appears as given here, not upper-cased, and the "Tags for" line is missing: the
  // header has to be accepted before anything else is printed.
  const std::string invalid = "t.tif is not a valid TIFF file.\n";
  // The bytes are written by hand because the builder always makes a full header. Eight bytes are
  // the least that is accepted, and the number 42 has to be in the order that the mark announces.
  // A first offset of 0 is a valid file with nothing to list, hence code 0.
  const std::vector<HeaderCase> cases = {
      {"empty file", {}, invalid, 1},
      {"file ends inside the header", {'I', 'I', 42, 0}, invalid, 1},
      {"seven bytes", {'I', 'I', 42, 0, 0, 0, 0}, invalid, 1},
      {"mixed byte-order mark", {'I', 'M', 42, 0, 0, 0, 0, 0}, invalid, 1},
      {"II followed by 0x00 0x2A", {'I', 'I', 0, 42, 0, 0, 0, 0}, invalid, 1},
      {"MM followed by 0x2A 0x00", {'M', 'M', 42, 0, 0, 0, 0, 0}, invalid, 1},
      {"MM followed by 0x00 0x2A, no IFD", {'M', 'M', 0, 42, 0, 0, 0, 0}, tags_for("T.TIF", true), 0},
      {"II, no IFD", {'I', 'I', 42, 0, 0, 0, 0, 0}, tags_for("T.TIF", false), 0},
  };
  for (const HeaderCase& c : cases) {
    const Listing run = list_bytes(c.bytes);
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.code, c.code) << c.what;
  }
}

TEST(IfdPrint, WalkOverTheChain) {
  const std::string width = row("100", "ImageWidth", "SHORT", 1) + "1728        0x06C0\n";
  const std::string length = row("101", "ImageLength", "SHORT", 1) + "100         0x0064\n";
  // A one-entry IFD without out-of-line values takes 2 + 12 + 4 = 18 bytes, so the chain lies at
  // 8, 26 and 44. An empty IFD takes 6, which puts its successor at 14.
  check_cases({
      {"first IFD offset 0", [](TiffBuilder&) {}, ""},
      {"two IFDs", [](TiffBuilder& b) {
         b.add_ifd({short_entry(256, {1728})});
         b.add_ifd({short_entry(257, {100})});
       },
       ifd(1, 8, 1) + width + ifd(2, 26, 1) + length},
      {"an IFD of 0 entries goes on to its next IFD", [](TiffBuilder& b) {
         b.add_ifd(std::vector<Entry>{});
         b.add_ifd({short_entry(256, {1728})});
       },
       ifd(1, 8, 0) + ifd(2, 14, 1) + width},
      {"count 0 in the third IFD", [](TiffBuilder& b) {
         b.add_ifd({short_entry(256, {1728})});
         b.add_ifd({short_entry(257, {100})});
         // The count of 0 ends the whole listing with code 1. The third entry is there to show it:
         // tag 258 must not appear, although the heading has already announced 3 entries.
         b.add_ifd({short_entry(256, {1728}), field_entry(257, SHORT, 0, 0), short_entry(258, {1})});
       },
       ifd(1, 8, 1) + width + ifd(2, 26, 1) + length + ifd(3, 44, 3) + width +
           "Improper entry count of 0\n",
       1},
      {"an IFD that links to itself", [](TiffBuilder& b) {
         Ifd first;
         first.entries = {short_entry(256, {1728})};
         // 8 is the offset of this very IFD. It is listed once and the link back is reported, so
         // the walk has to remember where it has been.
         first.next = 8;
         b.add_ifd(first);
       },
       ifd(1, 8, 1) + width + "The IFD at offset 0x00000008 was listed before: the IFD chain loops.\n", 1},
      {"two IFDs that link to each other", [](TiffBuilder& b) {
         b.add_ifd({short_entry(256, {1728})});
         Ifd second;
         second.entries = {short_entry(257, {100})};
         second.next = 8;
         b.add_ifd(second);
       },
       ifd(1, 8, 1) + width + ifd(2, 26, 1) + length +
           "The IFD at offset 0x00000008 was listed before: the IFD chain loops.\n",
       1},
      {"the second of two IFDs links back to itself", [](TiffBuilder& b) {
         b.add_ifd({short_entry(256, {1728})});
         Ifd second;
         second.entries = {short_entry(257, {100})};
         // The loop leaves out the first IFD: 26 (0x1A) is the second one's own offset. A check
         // that compared links with the first offset alone would go round forever here.
         second.next = 26;
         b.add_ifd(second);
       },
       ifd(1, 8, 1) + width + ifd(2, 26, 1) + length +
           "The IFD at offset 0x0000001A was listed before: the IFD chain loops.\n",
       1},
  });
}

TEST(IfdPrint, StructuresBeyondTheEndOfTheFile) {
  const std::string width = row("100", "ImageWidth", "SHORT", 1) + "1728        0x06C0\n";
  // The file size in the messages is the actual length, 8 bytes for a bare header. With offset
  // 0xFFFFFFFF, adding the two bytes of the count in 32 bits would wrap round to 1 and look as if
  // it were inside the file, so this case catches a bounds check done in too narrow a type.
  check_cases({
      {"first IFD offset beyond the end", [](TiffBuilder& b) { b.set_first_offset(1000); },
       "Cannot read the entry count at offset 0x000003E8: the file ends at 8 bytes.\n", 1},
      {"first IFD offset 0xFFFFFFFF", [](TiffBuilder& b) { b.set_first_offset(0xFFFFFFFFu); },
       "Cannot read the entry count at offset 0xFFFFFFFF: the file ends at 8 bytes.\n", 1},
      {"entry count on the last byte", [](TiffBuilder& b) {
         b.set_first_offset(8);
         // One byte at offset 8 makes the file 9 bytes long, so the count starts inside the file
         // but its second byte is missing. A partly present field is treated like an absent one.
         b.set_trailer({1});
       },
       "Cannot read the entry count at offset 0x00000008: the file ends at 9 bytes.\n", 1},
      {"more entries counted than the file holds", [](TiffBuilder& b) {
         Ifd first;
         first.entries = {short_entry(256, {1728})};
         // The entry at 10 is complete and gets printed. The second would start at 22 (0x16) and
         // run to 34, but the file ends at 26 after the four bytes of the next-IFD offset, which
         // are not enough to be taken for an entry.
         first.entry_count = 3;
         b.add_ifd(first);
       },
       ifd(1, 8, 3) + width + "Cannot read the entry at offset 0x00000016: the file ends at 26 bytes.\n", 1},
  });
}

TEST(IfdPrint, NextOffsetCutOff) {
  // Written as its own loop because check_cases builds the file itself and leaves no chance to
  // shorten it afterwards.
  for (bool be : {false, true}) {
    TiffBuilder b(be);
    b.add_ifd({short_entry(256, {1728})});
    std::vector<uint8_t> bytes = b.build();
    // The full file has 26 bytes with the link at 22 (0x16), so 24 remain. The entry before the
    // link is intact and must still be listed before the error.
    bytes.resize(bytes.size() - 2);  // half of the next-IFD offset is missing
    const Listing run = list_bytes(bytes);
    EXPECT_EQ(run.out, tags_for("T.TIF", be) + ifd(1, 8, 1) + row("100", "ImageWidth", "SHORT", 1) +
                           "1728        0x06C0\n"
                           "Cannot read the next IFD offset at offset 0x00000016: the file ends at 24 bytes.\n");
    EXPECT_EQ(run.code, 1);
  }
}

TEST(IfdPrint, ValuesBeyondTheEndOfTheFile) {
  // One IFD of 7 entries (8 to 98), then the bytes h, i, 7, 7 (98 to 101).
  const std::string rest = "Cannot read the rest at offset 0x";
  const std::string ends = ": the file ends at 102 bytes.\n";
  check_cases({{
      "every kind of value running off the end; the listing goes on",
      [](TiffBuilder& b) {
        // Whatever can be read is printed, then the offset where reading stopped. BYTEs from 99
        // yield 105, 7 and 7 before the end at 102 (0x66). The RATIONAL at 96 has six of its eight
        // bytes, so nothing of it is shown and the message names its start, 0x60. The inline SHORT
        // comes last to prove that the listing goes on, and the exit code stays 0.
        b.add_ifd({field_entry(0x8001, BYTE, 10, 99), field_entry(0x8002, ASCII, 10, 98),
                   field_entry(0x8003, LONG, 2, 1000), field_entry(0x8004, RATIONAL, 1, 96),
                   field_entry(320, SHORT, 6, 100), field_entry(1001, BYTE, 20, 100),
                   short_entry(0x8005, {5})});
        // The two equal bytes at the end read as 0x0707 in either byte order, so the ColorMap
        // needs no separate big-endian expectation.
        b.set_trailer({'h', 'i', 7, 7});
      },
      ifd(1, 8, 7) + row("8001", "Private", "BYTE", 10) + "@ 0x00000063\n" + C + "105         0x69\n" + C +
          "7           0x07\n" + C + "7           0x07\n" + C + rest + "00000066" + ends +
          row("8002", "Private", "ASCIIZ", 10) + "@ 0x00000062\n     'hi\\x07\\x07'\n" + C + rest +
          "00000066" + ends + row("8003", "Private", "LONG", 2) + "@ 0x000003E8\n" + C + rest + "000003E8" +
          ends + row("8004", "Private", "RATIONAL", 1) + "@ 0x00000060\n" + C + rest + "00000060" + ends +
          row("140", "ColorMap", "SHORT", 6) + "@ 0x00000064\n" + C + "0707\n" + C + rest + "00000066" + ends +
          " 3E9h  SecondaryColorMap (private) BYTE          20  @ 0x00000064\n" + C + "07    07\n" + C + rest +
          "00000066" + ends + row("8005", "Private", "SHORT", 1) + "5           0x0005\n",
  }});
}

TEST(IfdPrint, FileBytesAreEscaped) {
  // The backslash is in the text to show that it is printed as it stands, not doubled. The string
  // has 16 bytes, 17 with its NUL, so it ends at 25 and the next one starts at 26.
  const std::string s1 = "\x1b[31mred\x07 \\ done";
  // E9 alone is no valid UTF-8, while C3 A9 is; both are expected as escapes, so the output does
  // not depend on the encoding.
  const std::string s2 = "caf\xe9 \xc3\xa9";
  auto bytes_of = [](const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
  };
  check_cases({{
      "ImageDescription, Software and private ASCII tags with control and 8-bit bytes",
      [&](TiffBuilder& b) {
        b.add_data(bytes_of(s1));                          // 8, 17 bytes
        b.add_data(bytes_of(s2));                          // 26, 8 bytes
        b.add_data(std::vector<uint8_t>(100, 0x1B));       // 34
        b.add_ifd({field_entry(270, ASCII, 17, 8), field_entry(305, ASCII, 8, 26),
                   block_entry(0x8123, ASCII, 3, {0x1B, 0x9B, 0}), field_entry(0x8124, ASCII, 100, 34)});
      },
      ifd(1, 134, 4) + row("10E", "ImageDescription", "ASCIIZ", 17) +
          "@ 0x00000008\n     '\\x1B[31mred\\x07 \\ done'\n" + row("131", "Software", "ASCIIZ", 8) +
          "@ 0x0000001A\n     'caf\\xE9 \\xC3\\xA9'\n" + row("8123", "Private", "ASCIIZ", 3) +
          "'\\x1B\\x9B'\n" + row("8124", "Private", "ASCIIZ", 100) + "@ 0x00000022\n     '" +
          repeat("\\x1B", 80) + "'\n",
  }});
  // A name is upper-cased (a to z only) and then escaped.
  TiffBuilder b(false);
  // Upper-casing comes before escaping, so the "x" of an inserted \x1B stays small while the x of
  // the name becomes X. The byte E9 passes through unchanged; a locale-aware conversion might turn
  // it into another letter.
  const Listing named = list_bytes(b.build(), "dir\xe9/a\x1b]0;x\x07.tif");
  EXPECT_EQ(named.out, "Tags for 'DIR\\xE9/A\\x1B]0;X\\x07.TIF', bytes in Intel order\n");
  // The literal is split because a hexadecimal escape takes in all the digits that follow:
  // unsplit, the 2 would become part of \x9b.
  const Listing invalid = list_bytes({'X', 'X'}, "bad\x9b" "2J.tif");
  EXPECT_EQ(invalid.out, "bad\\x9B2J.tif is not a valid TIFF file.\n");
}

TEST(IfdPrint, TagCatalogue) {
  const auto tags = known_tags();
  ASSERT_EQ(tags.size(), 84u);
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) {
      // Strictly less also rules out a number listed twice. Together with the look-up of each
      // entry below, this shows that the table and tag_label agree over the whole catalogue.
      EXPECT_LT(tags[i - 1].number, tags[i].number);
    }
    EXPECT_STREQ(tag_label(tags[i].number), tags[i].name);
  }
  EXPECT_STREQ(tag_label(1003), "ChromLevel (private)");
  EXPECT_STREQ(tag_label(342), "TransferRange");
  EXPECT_STREQ(tag_label(343), "Unknown");
}

TEST(IfdPrint, FileNameForArgument) {
  // The extension is added when the argument holds no dot at all. A dot in the folder part, as in
  // "../scans/page1", or at the very end, as in "page.", is enough to leave it alone. The
  // 300-character name shows that the result is not cut.
  EXPECT_EQ(file_name_for("fax"), "fax.TIF");
  EXPECT_EQ(file_name_for("../scans/page1"), "../scans/page1");
  EXPECT_EQ(file_name_for("..\\SCANS\\PAGE1"), "..\\SCANS\\PAGE1");
  EXPECT_EQ(file_name_for("page.tif"), "page.tif");
  EXPECT_EQ(file_name_for("page."), "page.");
  const std::string long_name(300, 'n');
  EXPECT_EQ(file_name_for(long_name), long_name + ".TIF");
}

namespace {

// Follows the program's own rule, a to z and nothing else, so that expected names with bytes above
// 0x7F match. std::toupper would depend on the locale.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::vector<uint8_t> small_file(bool be) {
  TiffBuilder b(be);
  // The SHORT is inline; the rational goes after the IFD at 8 + 2 + 24 + 4 = 38, the 0x26 in
  // small_body.
  b.add_ifd({short_entry(259, {4}), rational_entry(282, {{204, 1}})});
  return b.build();
}

// Built during static initialisation from the heading, ruler and indent above. Within one source
// file such constants are initialised in order of definition, so this one has to stay below them
// or it would be put together from empty strings. The text is the same for both byte orders.
const std::string small_body = ifd(1, 8, 2) + row("103", "Compression", "SHORT", 1) + "Group 4 Fax\n" +
                               row("11A", "XResolution", "RATIONAL", 1) + "@ 0x00000026\n" + C + "204 / 1\n";

}  // namespace

TEST(IfdPrintProgram, CommandLine) {
  // Exactly one argument is accepted, so both none and two lead to the usage text. The program
  // name counts as args[0].
  EXPECT_EQ(run_args({"ifdprint"}).out, banner + "usage:  IFDPRINT  filename\n");
  EXPECT_EQ(run_args({"ifdprint"}).code, 1);
  const Listing two = run_args({"ifdprint", "a.tif", "b.tif"});
  EXPECT_EQ(two.out, banner + "usage:  IFDPRINT  filename\n");
  EXPECT_EQ(two.code, 1);

  // The message shows the name after the extension was added, but not upper-cased as in the "Tags
  // for" line. Control bytes are escaped here as well.
  const Listing missing = run_args({"ifdprint", "/nonexistent/fax"});
  EXPECT_EQ(missing.out, banner + "Unable to open /nonexistent/fax.TIF\n");
  EXPECT_EQ(missing.code, 1);
  const Listing escaped = run_args({"ifdprint", "/nonexistent/x\x1b]0;evil\x07"});
  EXPECT_EQ(escaped.out, banner + "Unable to open /nonexistent/x\\x1B]0;evil\\x07.TIF\n");
}

TEST(IfdPrintProgram, OpensTheNameWithTheDefaultExtension) {
  const std::string path = write_temp_file(small_file(false), "fax.TIF");
  // Cuts off the four characters of ".TIF", so the program has to put them back to find the file.
  // The upper-case extension matters on file systems that tell case apart.
  const std::string argument = path.substr(0, path.size() - 4);
  // A dot anywhere in the path would stop the extension from being added, and the test would fail
  // for a reason unrelated to the program; the assertion says so at once.
  ASSERT_EQ(argument.find('.'), std::string::npos) << "the temporary folder's name holds a dot";
  const Listing run = run_args({"ifdprint", argument});
  EXPECT_EQ(run.out, banner + tags_for(upper(path), false) + small_body);
  EXPECT_EQ(run.code, 0);

  // A folder is not a file to list.
  const std::string folder = path.substr(0, path.rfind('/')) + "/.";
  // The "/." at the end supplies a dot, so no extension is added and the folder itself is opened.
  // On Linux fopen succeeds on a folder for reading, so refusing it takes a check of its own.
  EXPECT_EQ(run_args({"ifdprint", folder}).out, banner + "Unable to open " + folder + "\n");
}

TEST(IfdPrintProgram, LongAndEscapedFileNames) {
  // 204 characters stay within the 255 that common file systems allow for one name, yet are enough
  // to show up a fixed buffer or a cut in the "Tags for" line.
  const std::string long_path = write_temp_file(small_file(true), std::string(200, 'n') + ".tif");
  const Listing run = run_args({"ifdprint", long_path});
  EXPECT_EQ(run.out, banner + tags_for(upper(long_path), true) + small_body);

  const std::string esc_path = write_temp_file(small_file(false), "e\x1b[1m.tif");
  const Listing esc = run_args({"ifdprint", esc_path});
  std::string shown = upper(esc_path);
  // Replaced after upper-casing, so that the "x" of the escape stays small, in the same order as
  // the program works.
  shown.replace(shown.find('\x1b'), 1, "\\x1B");
  EXPECT_EQ(esc.out, banner + tags_for(shown, false) + small_body);
}

namespace {

// Runs the built program on `argument`; returns its exit code and output.
Listing run_binary(const std::string& argument) {
  // The quotes keep a build folder with spaces in one piece. `argument` goes to the shell as it
  // is, so callers quote their paths themselves and may add redirections; an empty string runs the
  // program without arguments.
  const std::string command = std::string("'") + FAXSHOW_BINARY_DIR + "/taglister/ifdprint' " + argument;
  FILE* pipe = popen(command.c_str(), "r");
  Listing run;
  // The code is still -1 here, which no test accepts.
  if (!pipe) return run;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  // pclose waits for the program and returns a wait status, not the exit code. A program ended by
  // a signal has no exit code and is reported as -1. The pipe carries standard output alone unless
  // the command redirects standard error into it.
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

TEST(IfdPrintProgram, EndToEnd) {
  const std::string path = write_temp_file(small_file(true), "small.tif");
  const Listing ok = run_binary("'" + path + "'");
  EXPECT_EQ(ok.out, banner + tags_for(upper(path), true) + small_body);
  EXPECT_EQ(ok.code, 0);

  std::vector<uint8_t> cut = small_file(false);
  // Keeps the header, the entry count at 8 and ten of the twelve bytes of the first entry at 10
  // (0x0A). The IFD heading therefore still appears with its 2 entries before the error.
  cut.resize(20);
  const std::string cut_path = write_temp_file(cut, "cut.tif");
  const Listing bad = run_binary("'" + cut_path + "'");
  EXPECT_EQ(bad.out, banner + tags_for(upper(cut_path), false) + ifd(1, 8, 2) +
                         "Cannot read the entry at offset 0x0000000A: the file ends at 20 bytes.\n");
  EXPECT_EQ(bad.code, 1);

  const Listing usage = run_binary("");
  EXPECT_EQ(usage.out, banner + "usage:  IFDPRINT  filename\n");
  EXPECT_EQ(usage.code, 1);
}

TEST(IfdPrint, ValuesAcrossReadBlocks) {
  // Values that straddle the 16 KB read blocks at 16384 and 32768.
  check_cases({{
      "a LONG array across 16384, a string across 32768",
      [](TiffBuilder& b) {
        // The filler puts the first LONG at 16382, so two of its bytes lie before 16384 and two
        // after it. The second filler does the same for the string: at 32762 the six letters of
        // "across" are in one block and the rest in the next. Changing either filler's length
        // would take the values off the borders and empty the test of its purpose.
        b.add_data(std::vector<uint8_t>(16374, 0));                   // 8 to 16382
        b.add_data(u32s(b.big_endian(), {0x11223344, 0x55667788}));  // 16382
        std::vector<uint8_t> text(16372, 0);                          // 16390 to 32762
        const std::string words = "across the block";
        text.insert(text.end(), words.begin(), words.end());          // 32762
        text.push_back(0);
        b.add_data(text);                                             // IFD at 32780
        // The counts are 2 LONGs and 17 characters, the 16 of the text and its NUL. The text ends
        // at 32779, which the builder rounds up to 32780 for the IFD.
        b.add_ifd({field_entry(0x8001, LONG, 2, 16382), field_entry(0x8002, ASCII, 17, 32762)});
      },
      ifd(1, 32780, 2) + row("8001", "Private", "LONG", 2) + "@ 0x00003FFE\n" + C + "287454020   0x11223344\n" +
          C + "1432778632  0x55667788\n" + row("8002", "Private", "ASCIIZ", 17) +
          "@ 0x00007FFA\n     'across the block'\n",
  }});
}

namespace {

// A report stream on a device that fills up: the first `room` bytes go in,
// every later write fails. It counts what it was offered after it filled, so
// a test can tell a listing that stopped from one that wrote on regardless.
struct FullDevice {
  // `taken` does not exceed `room`, which keeps the subtraction in full_device_write from wrapping
  // round. Raising `room` later is fine; lowering it below `taken` would break this.
  size_t room = 0;
  size_t taken = 0;
  size_t refused = 0;
};

ssize_t full_device_write(void* cookie, const char* /*data*/, size_t size) {
  auto* device = static_cast<FullDevice*>(cookie);
  // Takes what still fits and counts the rest as refused. With 5000 bytes of room and 4096 already
  // taken, a second write of 4096 stores 904 and refuses 3192; from then on nothing fits.
  const size_t take = std::min(size, device->room - device->taken);
  device->taken += take;
  device->refused += size - take;
  if (take == 0) errno = ENOSPC;
  return static_cast<ssize_t>(take);  // 0 is the stream's write error
}

struct FullRun {
  int code = -1;
  std::string err;
  // The stream's cookie points at this member, so the object has to stay in place until the stream
  // is closed.
  FullDevice device;
};

// Runs ifdprint on `args` with its report going to a device with `room` bytes free.
FullRun run_onto_full_device(std::vector<std::string> args, size_t room) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  FullRun run;
  run.device.room = room;
  // Zeroing leaves the read, seek and close handlers null, which fopencookie allows; the report
  // stream needs just the write handler.
  cookie_io_functions_t io{};
  io.write = full_device_write;
  FILE* out = fopencookie(&run.device, "w", io);
  char* err_buffer = nullptr;
  size_t err_length = 0;
  FILE* err = open_memstream(&err_buffer, &err_length);
  // A small report can sit entirely in the stream's buffer while it is being written. To return 1
  // for it, run_ifdprint has to flush and check `out` before it returns; the close below comes too
  // late to affect the code.
  run.code = run_ifdprint(static_cast<int>(args.size()), argv.data(), out, err);
  std::fclose(err);
  run.err.assign(err_buffer, err_length);
  std::free(err_buffer);
  // Making room first lets the final flush count as taken, so `refused` measures what was offered
  // during the run itself.
  run.device.room = SIZE_MAX;  // closing flushes whatever the stream still holds
  std::fclose(out);
  return run;
}

const std::string write_error = "ifdprint: write error on standard output\n";

// A file of `ifds` IFDs of one entry each.
std::vector<uint8_t> many_ifds(size_t ifds) {
  TiffBuilder b(false);
  // The builder links the IFDs by itself. At 18 bytes apiece, 4000 of them make a file of about 72
  // KB whose report is many times larger.
  for (size_t i = 0; i < ifds; ++i) b.add_ifd({short_entry(256, {1728})});
  return b.build();
}

}  // namespace

TEST(IfdPrintProgram, AReportThatCannotBeWrittenEndsWithCode1) {
  const std::string path = write_temp_file(small_file(false), "small.tif");
  // Counted in bytes, as the device counts: a ruler character is three bytes in UTF-8. It has to
  // be exact, because the tests below use both one byte less and precisely this much.
  const size_t whole = (banner + tags_for(upper(path), false) + small_body).size();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    size_t room;
  };
  // The cases fail at different moments: at once, on the very last byte, and between the banner
  // and the listing. Usage and missing file return 1 anyway, so for them the message on standard
  // error is what shows that the failed write was noticed.
  const Case cases[] = {
      {"a listing onto a full device", {"ifdprint", path}, 0},
      {"a listing cut short near its end", {"ifdprint", path}, whole - 1},
      {"a listing cut short after the banner", {"ifdprint", path}, banner.size()},
      {"the usage text onto a full device", {"ifdprint"}, 0},
      {"the message of a missing file onto a full device", {"ifdprint", "/nonexistent/fax"}, 0},
  };
  for (const Case& c : cases) {
    const FullRun run = run_onto_full_device(c.args, c.room);
    EXPECT_EQ(run.code, 1) << c.what;
    EXPECT_EQ(run.err, write_error) << c.what;
  }

  // The whole listing fits exactly: no error.
  const FullRun fits = run_onto_full_device({"ifdprint", path}, whole);
  EXPECT_EQ(fits.code, 0);
  EXPECT_EQ(fits.err, "");
  // Shows that the expected length is right and that nothing was written beyond it; without this,
  // the case with one byte less could fail for another reason.
  EXPECT_EQ(fits.device.taken, whole);
}

TEST(IfdPrintProgram, ALongListingStopsWhenItsOutputFails) {
  // Thousands of IFDs, and an entry of 100,000 values: either listing runs
  // to megabytes, all of it offered to a full device unless the walk stops.
  std::vector<uint8_t> long_array;
  {
    TiffBuilder b(false);
    // Each value gets a line of 69 bytes, 52 of indent and 17 of value and newline, so this single
    // entry prints nearly 7 MB. It tests the loop inside one value, where the 4000 IFDs test the
    // walk along the chain.
    b.add_ifd({block_entry(0x8001, BYTE, 100000, std::vector<uint8_t>(100000, 7))});
    long_array = b.build();
  }
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {{"4000 IFDs", many_ifds(4000)}, {"one entry of 100,000 bytes", long_array}};
  for (const auto& c : cases) {
    const std::string path = write_temp_file(c.bytes, "long.tif");
    const size_t whole = run_args({"ifdprint", path}).out.size();
    // Guards the test itself: if the listing were short, a small `refused` would prove nothing
    // about stopping early.
    ASSERT_GT(whole, 1000000u) << c.what;
    // With no room the first flush fails; with 5000 bytes some output gets through first, so the
    // failure comes in the middle of the listing.
    for (size_t room : {size_t{0}, size_t{5000}}) {
      const FullRun run = run_onto_full_device({"ifdprint", path}, room);
      EXPECT_EQ(run.code, 1) << c.what;
      EXPECT_EQ(run.err, write_error) << c.what;
      // The stream's buffer, and no more than one IFD's or one value's lines.
      EXPECT_LT(run.device.refused, 64u * 1024) << c.what << ", " << room << " bytes free";
    }
  }
}

TEST(IfdPrintProgram, EndToEndOntoAFullDevice) {
  // The device is a Linux feature that refuses writes with "no space left", so elsewhere the test
  // is skipped rather than failed.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  const std::string path = write_temp_file(small_file(true), "small.tif");
  // Standard error into the pipe, standard output onto the full device.
  const Listing run = run_binary("'" + path + "' 2>&1 >/dev/full");
  // The order of the redirections matters: 2>&1 first ties standard error to the pipe, then
  // standard output alone moves to the full device. The other way round both would go there and
  // the pipe would stay empty. An exact match also shows that no part of the report reached the
  // pipe.
  EXPECT_EQ(run.out, write_error);
  EXPECT_EQ(run.code, 1);
}
