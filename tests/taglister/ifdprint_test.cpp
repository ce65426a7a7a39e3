// ifdprint's whole report, byte for byte, for hand-built files in both byte orders.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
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

const std::string banner = "\nIFDPRINE - display TIFF tags\n\n";
const std::string C(52, ' ');  // start of a continuation line
const std::string W(40, ' ');  // indent of the words after a hexadecimal value
const std::string heading = "Tag    Description                Type       Count  Value\n";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string H = "\u2500";
const std::string ruler = repeat(H, 5) + "  " + repeat(H, 25) + "  " + repeat(H, 10) + " " +
                          repeat(H, 5) + "  " + repeat(H, 14) + "\n";

std::string ifd(unsigned seq, uint32_t offset, unsigned entries) {
  char line[80];
  std::snprintf(line, sizeof line, "\n[IFD:%u @ 0x%08X, %u entries]\n", seq, offset, entries);
  return line + heading + ruler;
}

std::string pad_right(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string pad_left(std::string s, size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

// The first 52 columns of an entry's line: tag, name, type, count.
std::string row(const std::string& tag_hex, const std::string& name, const std::string& type,
                unsigned count) {
  return pad_left(tag_hex + "h", 5) + "  " + pad_right(name, 26) + " " + pad_right(type, 10) +
         pad_left(std::to_string(count), 6) + "  ";
}

std::string hex(uint16_t tag) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", tag);
  return text;
}

std::string tags_for(const std::string& upper_name, bool big_endian) {
  return "Tags for '" + upper_name + "', bytes in " + (big_endian ? "Motorola" : "Intel") +
         " order\n";
}

struct Listing {
  int code = -1;
  std::string out;
};

// Lists `bytes` as an in-memory file through list_tiff_file.
Listing list_bytes(const std::vector<uint8_t>& bytes, const std::string& name = "t.tif") {
  FILE* in = bytes.empty() ? std::tmpfile()
                           : fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  EXPECT_NE(in, nullptr);
  char* buffer = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&buffer, &length);
  Listing run;
  run.code = list_tiff_file(in, name, out);
  std::fclose(out);
  std::fclose(in);
  run.out.assign(buffer, length);
  std::free(buffer);
  return run;
}

Listing run_args(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* buffer = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&buffer, &length);
  Listing run;
  run.code = run_ifdprint(static_cast<int>(args.size()), argv.data(), out);
  std::fclose(out);
  run.out.assign(buffer, length);
  std::free(buffer);
  return run;
}

std::vector<uint8_t> u16s(bool be, std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) {
    if (be) out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
    else out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
  }
  return out;
}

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
  std::function<void(TiffBuilder&)> build;
  std::string body;
  int code = 0;
  std::optional<std::string> big_endian_body = std::nullopt;
};

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (bool be : {false, true}) {
      TiffBuilder b(be);
      c.build(b);
      const Listing run = list_bytes(b.build());
      const std::string body = be && c.big_endian_body ? *c.big_endian_body : c.body;
      EXPECT_EQ(run.out, tags_for("T.TIF", be) + body) << c.what << (be ? " (MM)" : " (II)");
      EXPECT_EQ(run.code, c.code) << c.what << (be ? " (MM)" : " (II)");
    }
  }
}

// One IFD at offset 8 holding `entries`.
std::function<void(TiffBuilder&)> one_ifd(std::vector<Entry> entries) {
  return [entries](TiffBuilder& b) { b.add_ifd(entries); };
}

}  // namespace

TEST(IfdPrint, LiteralLinesOfTheReport) {
  // The column layout written out in full, once, without the helpers.
  TiffBuilder b(false);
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
        b.add_data({1, 2, 3, 4, 255});                                // 8
        b.add_data(std::vector<uint8_t>(ascii120.begin(), ascii120.end()));  // 14
        b.add_data(u16s(be, {1, 2, 65535}));                          // 134
        b.add_data(u32s(be, {65536, 0xFFFFFFFFu}));                   // 140
        b.add_data(u32s(be, {204, 1, 3, 7}));                         // 148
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
        for (int t : {0, 6, 7, 8, 9, 10, 11, 12, 13}) {
          e.push_back(field_entry(static_cast<uint16_t>(0x9000 + t), static_cast<uint16_t>(t), 3, 0x01020304));
        }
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
  std::vector<uint8_t> with_nul = {'a', 'b', 0, 'c', 'd', 'e', 0};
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
  uint32_t value;
  std::string printed;
};

}  // namespace

TEST(IfdPrint, InterpretedTagsThroughEntryValue) {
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
    cases.push_back({"LONG", one_ifd({long_entry(t.tag, {t.value | 0x5A0000u})}),
                     ifd(1, 8, 1) + row(hex(t.tag), tag_label(t.tag), "LONG", 1) + t.printed});
  }
  check_cases(cases);
}

TEST(IfdPrint, InterpretedTagsOfTheirOwnReading) {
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
  for (int i = 0; i < 168; ++i) big[i] = static_cast<uint32_t>(0x100 + i);
  std::string big_lines;
  for (int i = 0; i < 168; i += 3) {
    char line[32];
    std::snprintf(line, sizeof line, "%04X  %04X  %04X\n", 0x100 + i, 0x101 + i, 0x102 + i);
    big_lines += C + line;
  }
  auto secondary = [](std::vector<uint8_t> block) {
    return [block](TiffBuilder& b) {
      b.add_data(block);
      b.add_ifd({field_entry(1001, BYTE, static_cast<uint32_t>(block.size()), 8)});
    };
  };
  const std::string sec = " 3E9h  SecondaryColorMap (private) BYTE      ";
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
