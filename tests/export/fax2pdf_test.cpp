// fax2pdf in the process: the command line, page sizes, which pages keep
// their coded bytes, the files' pages in order, the PDF written whole or not
// at all, -d, dates and reproducible bytes. The readers' view of the PDFs is
// in fax2pdf_readers_test.
#include "export/fax2pdf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "export/fax2pbm.h"
#include "pages/ccitt/fax_encoder.h"
#include "fax_test_encoder.h"
#include "pdf/pdf_pages.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"
#include "support/tiff_builder.h"

using namespace tiffbuild;
namespace fs = std::filesystem;

namespace {

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string read_all(FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

std::string read_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  return read_all(f);
}

std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

Outcome run_with(std::vector<std::string> args, FILE* out) {
  args.insert(args.begin(), "fax2pdf");
  std::vector<char*> argv = argv_of(args);
  FILE* err = std::tmpfile();
  Outcome r;
  r.exit_code = run_fax2pdf(static_cast<int>(args.size()), argv.data(), out, err);
  r.err = read_all(err);
  return r;
}

Outcome run(std::vector<std::string> args) {
  FILE* out = std::tmpfile();
  Outcome r = run_with(std::move(args), out);
  r.out = read_all(out);
  return r;
}

// SOURCE_DATE_EPOCH for one test.
struct Epoch {
  explicit Epoch(const char* value) { setenv("SOURCE_DATE_EPOCH", value, 1); }
  ~Epoch() { unsetenv("SOURCE_DATE_EPOCH"); }
};

// A bitmap's Group 4 coding by the test encoder, with its end code.
std::vector<uint8_t> g4_of(const faxenc::Bitmap& b) { return faxenc::encode_g4(b, true); }

std::vector<uint8_t> reversed_bits(std::vector<uint8_t> bytes) {
  for (uint8_t& b : bytes) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1u) << (7 - i));
    b = r;
  }
  return bytes;
}

// A page of `width` x `rows` in one strip, with the resolution entries given.
testpages::PageLayout page_of(uint32_t width, uint32_t rows, uint32_t compression, std::vector<uint8_t> data,
                              std::vector<Entry> extra = {}) {
  testpages::PageLayout page = testpages::one_strip_page(width, rows, compression, std::move(data));
  page.extra = std::move(extra);
  return page;
}

// The image streams of a PDF that this writer wrote: each image's bytes,
// found through its indirect /Length.
struct PdfImage {
  std::string dictionary;
  std::string data;
};

std::vector<PdfImage> images_of(const std::string& pdf) {
  std::vector<PdfImage> images;
  for (size_t at = pdf.find("/Subtype /Image"); at != std::string::npos; at = pdf.find("/Subtype /Image", at + 1)) {
    const size_t start = pdf.rfind("<<", at);
    const size_t length_at = pdf.find("/Length ", at) + 8;
    const std::string length_object = pdf.substr(length_at, pdf.find(' ', length_at) - length_at);
    const size_t object = pdf.find("\n" + length_object + " 0 obj\n") + length_object.size() + 8;
    const size_t length = std::stoul(pdf.substr(object));
    const size_t data = pdf.find(">>\nstream\n", at) + 10;
    images.push_back({pdf.substr(start, data - start), pdf.substr(data, length)});
  }
  return images;
}

TEST(Fax2pdfCommandLine, OptionsAndUsage) {
  struct Case {
    std::vector<std::string> args;
    PdfParse result;
    uint64_t x = 0, y = 0;
    std::string output;
    size_t files = 0;
  };
  const Case cases[] = {
      {{"a.tif"}, PdfParse::run, 0, 0, "", 1},
      {{"a.tif", "b.tif", "a.tif"}, PdfParse::run, 0, 0, "", 3},
      {{"-r", "300", "a.tif"}, PdfParse::run, 300, 300, "", 1},
      {{"-r204x98", "a.tif"}, PdfParse::run, 204, 98, "", 1},
      {{"a.tif", "-o", "x.pdf"}, PdfParse::run, 0, 0, "x.pdf", 1},
      {{"-ox.pdf", "-d", "-A", "a.tif"}, PdfParse::run, 0, 0, "x.pdf", 1},
      {{"--", "-d"}, PdfParse::run, 0, 0, "", 1},
      {{"-h"}, PdfParse::help, 0, 0, "", 0},
      {{"a.tif", "--help"}, PdfParse::help, 0, 0, "", 0},
      {{}, PdfParse::bad_usage, 0, 0, "", 0},
      {{"-d", "-A"}, PdfParse::bad_usage, 0, 0, "", 0},
      {{"-r", "9", "a.tif"}, PdfParse::bad_usage, 0, 0, "", 0},
      {{"-r", "10001", "a.tif"}, PdfParse::bad_usage, 0, 0, "", 0},
      {{"-r", "204x", "a.tif"}, PdfParse::bad_usage, 0, 0, "", 0},
      {{"-r", "204x98x", "a.tif"}, PdfParse::bad_usage, 0, 0, "", 0},
      {{"-r", "2.5", "a.tif"}, PdfParse::bad_usage, 0, 0, "", 0},
      {{"a.tif", "-r"}, PdfParse::bad_usage, 0, 0, "", 0},
      {{"a.tif", "-o"}, PdfParse::bad_usage, 0, 0, "", 0},
      {{"-o", "", "a.tif"}, PdfParse::bad_usage, 0, 0, "", 0},
      {{"-x", "a.tif"}, PdfParse::bad_usage, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "fax2pdf");
    std::vector<char*> argv = argv_of(args);
    PdfOptions options;
    std::string error;
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(parse_pdf_options(static_cast<int>(args.size()), argv.data(), options, error), c.result);
    if (c.result == PdfParse::run) {
      EXPECT_EQ(options.x_resolution.pixels, c.x);
      EXPECT_EQ(options.y_resolution.pixels, c.y);
      EXPECT_EQ(options.output, c.output);
      EXPECT_EQ(options.files.size(), c.files);
    } else if (c.result == PdfParse::bad_usage) {
      EXPECT_FALSE(error.empty());
    }
  }
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out, fax2pdf_usage);
  const Outcome bad = run({"-x", "a.tif"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, std::string("fax2pdf: unknown option -x\n") + fax2pdf_usage);
}

// Each axis judged on its own; the side lengths, read back at the resolution
// by a reader that rounds up, down or to the nearest, give the pixels again.
TEST(Fax2pdfPageSize, ResolutionsJudgedPerAxis) {
  struct Case {
    const char* what;
    uint32_t width, rows;
    uint32_t x_num, x_den, y_num, y_den, unit;
    double x_dpi, y_dpi;  // what the page is sized at
  };
  const Case cases[] = {
      {"inches", 1728, 2200, 204, 1, 196, 1, 2, 204, 196},
      {"a fraction", 2480, 3508, 600, 2, 300, 1, 2, 300, 300},
      {"centimetres", 1728, 2200, 80, 1, 77, 1, 3, 203.2, 195.58},
      {"none: a fax width", 1728, 2200, 300, 1, 300, 1, 1, 204, 196},
      {"unknown unit", 1728, 1100, 300, 1, 300, 1, 7, 204, 98},
      {"missing", 1728, 4400, 0, 0, 0, 0, 2, 204, 391},
      {"denominator 0", 1728, 2200, 204, 0, 196, 0, 2, 204, 196},
      {"too low across only", 1728, 2200, 9, 1, 196, 1, 2, 204, 196},
      {"too high down only", 2048, 2200, 204, 1, 10001, 1, 2, 204, 196},
      {"limits themselves", 1728, 2200, 10, 1, 10000, 1, 2, 10, 10000},
      {"Letter height at 196", 1728, 2156, 0, 0, 0, 0, 2, 204, 196},
      {"half width", 864, 1100, 0, 0, 0, 0, 2, 204, 98},
      {"2432 wide", 2432, 2200, 0, 0, 0, 0, 2, 204, 196},
      {"not a fax width", 1000, 560, 0, 0, 0, 0, 2, 200, 200},
      {"not a fax width, across given", 2550, 3300, 300, 1, 0, 0, 2, 300, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Resolution x = file_resolution(c.x_num, c.x_den, c.unit);
    Resolution y = file_resolution(c.y_num, c.y_den, c.unit);
    settle_resolutions(c.width, c.rows, x, y);
    EXPECT_NEAR(double(x.pixels) / double(x.inches), c.x_dpi, 1e-9);
    EXPECT_NEAR(double(y.pixels) / double(y.inches), c.y_dpi, 1e-9);
    const PageSize size = page_size(c.width, c.rows, x, y);
    EXPECT_FALSE(size.clamped);
    const double exact[2] = {c.width * 72.0 / c.x_dpi, c.rows * 72.0 / c.y_dpi};
    const double got[2] = {double(size.width) / 1e9, double(size.height) / 1e9};
    const double dpi[2] = {c.x_dpi, c.y_dpi};
    const uint32_t pixels[2] = {c.width, c.rows};
    for (int axis = 0; axis < 2; ++axis) {
      EXPECT_LT(got[axis], exact[axis]);
      EXPECT_GT(got[axis], exact[axis] - 2e-9);
      // As a reader computes it: the written decimals times the resolution.
      const double device = std::stod(pdf_points(axis == 0 ? size.width : size.height)) * dpi[axis] / 72.0;
      EXPECT_EQ(std::ceil(device), pixels[axis]);
      EXPECT_EQ(std::lround(device), pixels[axis]);
      EXPECT_EQ(std::floor(device + 0.001), pixels[axis]);
    }
  }
}

TEST(Fax2pdfPageSize, SidesAreHeldInsidePdfLimitsWithTheirProportions) {
  struct Case {
    uint32_t width, rows, dpi;
    double width_pt, height_pt;
  };
  const Case cases[] = {
      {100000, 50000, 10, 14400, 7200},  // 720,000 x 360,000 points
      {1, 2, 300, 3, 6},                 // 0.24 x 0.48 points
      {6, 4, 96, 4.5, 3},
      {200000, 1, 10, 14400, 3},         // too long and too thin for both: each side alone
  };
  for (const Case& c : cases) {
    const PageSize size = page_size(c.width, c.rows, {c.dpi, 1}, {c.dpi, 1});
    EXPECT_TRUE(size.clamped);
    EXPECT_NEAR(double(size.width) / 1e9, c.width_pt, 1e-4) << c.width << " x " << c.rows;
    EXPECT_NEAR(double(size.height) / 1e9, c.height_pt, 1e-4) << c.width << " x " << c.rows;
  }
  EXPECT_FALSE(page_size(1728, 2200, {204, 1}, {196, 1}).clamped);
}

// Which pages keep their coded bytes: one clean Group 4 strip, no run of
// length zero, no early end, read as labelled.
TEST(Fax2pdfPassthrough, OnlyCleanSingleStripGroup4PagesKeepTheirBytes) {
  const faxenc::Bitmap bitmap = faxenc::framed_test_page(200, 120);
  // Bytes after the end code, which only a strip passed through keeps.
  std::vector<uint8_t> strip = g4_of(bitmap);
  strip.insert(strip.end(), {0x00, 0xA5});
  // Row 0 codes a white run of 0 and a black run of 0 after it, then white 4,
  // black 4, V0 to the end; row 1 a pass and V0; then the end code.
  faxenc::BitWriter zero;
  zero.put_bits("001 00110101 0000110111  001 1011 011  1  0001 1  000000000001 000000000001");
  zero.align();
  // The end code after 60 of the 120 rows.
  faxenc::Bitmap top = faxenc::framed_test_page(200, 60);
  const std::vector<uint8_t> early = g4_of(top);
  const std::vector<uint8_t> half = faxenc::encode_g4(top, false);
  // Uncompressed mode in two rows (at a row's start and inside one), which
  // T6Options does not allow: our reading draws it, common readers of PDF
  // refuse it or end the row there, so the page is coded again from our
  // reading, and that reading is the bitmap's own coding.
  const std::vector<uint8_t> uncompressed = faxenc::encode_g4(bitmap, true, {{3, 0, 40}, {50, 60, 131}});

  struct Case {
    const char* what;
    testpages::PageLayout page;
    std::vector<std::string> options;
    bool passes;
    std::vector<uint8_t> image = {};  // the image's bytes when it passes
    bool black_is_1 = false;
  };
  testpages::PageLayout reversed = page_of(200, 120, 4, reversed_bits(strip), {short_entry(266, {2})});
  testpages::PageLayout black_is_zero = page_of(200, 120, 4, strip);
  black_is_zero.photometric = 1;
  testpages::PageLayout two_strips = page_of(200, 120, 4, {});
  two_strips.strips = {half, half};
  two_strips.rows_per_strip = 60;
  std::vector<Case> cases = {
      {"clean", page_of(200, 120, 4, strip), {}, true, strip},
      {"clean under -d", page_of(200, 120, 4, strip), {"-d"}, true, strip},
      {"FillOrder 2: bits reversed", reversed, {}, true, strip},
      {"BlackIsZero", black_is_zero, {}, true, strip, true},
      {"zero-length runs", page_of(16, 2, 4, zero.bytes), {}, false},
      {"an early end code", page_of(200, 120, 4, early), {}, false},
      {"two strips", two_strips, {}, false},
      {"uncompressed mode allowed", page_of(200, 120, 4, strip, {long_entry(293, {2})}), {}, false},
      {"uncompressed mode used, not allowed", page_of(200, 120, 4, uncompressed), {}, false, g4_of(bitmap)},
      {"Group 3", page_of(200, 120, 3, faxenc::encode_g3_2d(bitmap, {}), {long_entry(292, {1})}), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_temp_file(testpages::build_pages({c.page}));
    std::vector<std::string> args = c.options;
    args.push_back(path);
    const Outcome r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<PdfImage> images = images_of(r.out);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_NE(images[0].dictionary.find("/CCITTFaxDecode"), std::string::npos);
    if (c.passes) {
      EXPECT_EQ(images[0].data, std::string(c.image.begin(), c.image.end()));
      EXPECT_EQ(images[0].dictionary.find("/BlackIs1 true") != std::string::npos, c.black_is_1);
      EXPECT_NE(images[0].dictionary.find("/K -1 /Columns 200 /Rows 120"), std::string::npos);
    } else {
      const std::vector<uint8_t>& first = c.page.strips.front();  // never the file's strip as it stands
      EXPECT_NE(images[0].data, std::string(first.begin(), first.end()));
      if (!c.image.empty()) {
        EXPECT_EQ(images[0].data, std::string(c.image.begin(), c.image.end()));
      }
    }
  }
}

TEST(Fax2pdfFiles, EveryPageOfEveryFileInOrderAFileGivenTwiceTwice) {
  const faxenc::Bitmap a = faxenc::framed_test_page(64, 20);
  const faxenc::Bitmap b = faxenc::framed_test_page(80, 30);
  const TempFolder folder("fax2pdf-files");
  const std::string one = folder.write("one.tif", testpages::build_pages({page_of(64, 20, 4, g4_of(a)),
                                                                          page_of(80, 30, 4, g4_of(b))}));
  const std::string two = folder.write("two.tif", testpages::build_pages({page_of(80, 30, 4, g4_of(b))}));
  const Outcome r = run({one, two, one});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> sizes;
  for (const PdfImage& image : images_of(r.out)) sizes.push_back(image.dictionary.substr(image.dictionary.find("/Width")));
  ASSERT_EQ(sizes.size(), 5u);
  const uint32_t widths[] = {64, 80, 80, 64, 80};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(sizes[i].rfind("/Width " + std::to_string(widths[i]) + " ", 0), 0u) << i;
  EXPECT_NE(r.out.find("/Count 5 >>"), std::string::npos);
  EXPECT_NE(r.out.find("/Title (one.tif)"), std::string::npos);
}

// Every way a run can fail: the message, exit code 1, no PDF, and an
// existing OUT left as it was with no temporary file beside it.
TEST(Fax2pdfFaults, BadInputLeavesNoPdfAndOutAsItWas) {
  const TempFolder folder("fax2pdf-faults");
  const std::string good = folder.write("good.tif", testpages::build_pages({page_of(64, 20, 4, g4_of(faxenc::framed_test_page(64, 20)))}));
  const std::string text = folder.write("text.tif", {'h', 'e', 'l', 'l', 'o', '\n', 0, 0});
  testpages::PageLayout grey = page_of(8, 2, 1, std::vector<uint8_t>(16, 0x80));
  grey.extra = {short_entry(258, {8})};
  const std::string grey_path = folder.write("grey.tif", testpages::build_pages({grey}));
  std::vector<uint8_t> damaged = g4_of(faxenc::framed_test_page(200, 120));
  for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 6; ++i) damaged[i] ^= 0xA5;
  const std::string damaged_path = folder.write("damaged.tif", testpages::build_pages({page_of(200, 120, 4, damaged)}));
  const std::string missing = folder.file("missing.tif");
  const std::string out = folder.file("out.pdf");
  // One row wider than Group 4 is coded; the widest coded is the next test's.
  const std::string wide = folder.write(
      "wide.tif", testpages::build_pages({page_of(fax_encoder_max_width + 1, 1, 1, std::vector<uint8_t>(65537, 0))}));

  struct Case {
    const char* what;
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"missing", missing, "Could not open " + missing},
      {"a folder", folder.path().string(), folder.path().string() + " is a folder, not a TIFF file"},
      {"not TIFF", text, text + " is not a proper TIFF file"},
      {"grey", grey_path, "Invalid TIFF file " + grey_path},
      {"a page that does not decode", damaged_path, "Invalid line width or code.  Try -d option."},
      {"a page too wide for Group 4", wide,
       wide + ": page 1: 524289 pixels wide, wider than Group 4 is coded (524288 at most)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // To standard output: nothing there.
    const Outcome to_out = run({good, c.path});
    EXPECT_EQ(to_out.exit_code, 1);
    EXPECT_EQ(to_out.out, "");
    EXPECT_EQ(to_out.err, "fax2pdf: " + c.message + "\n");
    // Onto an existing file: it keeps its bytes.
    {
      FILE* f = std::fopen(out.c_str(), "wb");
      std::fputs("the old contents", f);
      std::fclose(f);
    }
    const Outcome to_file = run({"-o", out, good, c.path});
    EXPECT_EQ(to_file.exit_code, 1);
    EXPECT_EQ(to_file.err, "fax2pdf: " + c.message + "\n");
    EXPECT_EQ(read_file(out), "the old contents");
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(folder.path())) entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u) << "a temporary file was left";
  }

  // A good run replaces it whole.
  const Outcome replaced = run({"-o", out, good});
  EXPECT_EQ(replaced.exit_code, 0);
  EXPECT_EQ(read_file(out).rfind("%PDF-1.7\n", 0), 0u);
  EXPECT_EQ(read_file(out).substr(read_file(out).size() - 6), "%%EOF\n");

  // OUT a folder, or one of the files: refused before anything is read.
  const Outcome onto_folder = run({"-o", folder.path().string(), good});
  EXPECT_EQ(onto_folder.exit_code, 1);
  EXPECT_EQ(onto_folder.err, "fax2pdf: cannot write " + folder.path().string() + ": Is a directory\n");
  const std::string before = read_file(good);
  const Outcome onto_input = run({"-o", good, text, good});
  EXPECT_EQ(onto_input.exit_code, 2);
  EXPECT_EQ(onto_input.err, "fax2pdf: " + good + " is also given as FILE; it would be replaced by the PDF\n");
  EXPECT_EQ(read_file(good), before);

  // OUT in a folder that is not there.
  const Outcome nowhere = run({"-o", folder.file("no/such/folder/out.pdf"), good});
  EXPECT_EQ(nowhere.exit_code, 1);
  EXPECT_EQ(nowhere.err.rfind("fax2pdf: cannot write " + folder.file("no/such/folder/out.pdf") + ": ", 0), 0u);
}

// The widest row Group 4 is coded at goes in, coded again (and the
// decoder reads it back: the widest it takes); one pixel more is refused
// above.
TEST(Fax2pdfFaults, TheWidestRowCodedGoesIn) {
  const TempFolder folder("fax2pdf-wide");
  std::vector<uint8_t> row(65536, 0);
  row[0] = 0x80;
  row.back() = 0x01;
  const std::string wide = folder.write(
      "wide.tif", testpages::build_pages({page_of(fax_encoder_max_width, 1, 1, row)}));
  const Outcome r = run({wide});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<PdfImage> images = images_of(r.out);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_NE(images[0].dictionary.find("/Columns 524288"), std::string::npos) << images[0].dictionary;
}

TEST(Fax2pdfFaults, AFullDeviceAsStandardOutput) {
  const std::string good = write_temp_file(testpages::build_pages({page_of(64, 20, 4, g4_of(faxenc::framed_test_page(64, 20)))}));
  FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full on this system";
  const Outcome r = run_with({good}, full);
  std::fclose(full);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "fax2pdf: write error on standard output: No space left on device\n");
}

TEST(Fax2pdfFaults, ATerminalAsStandardOutputIsRefused) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal here";
  FILE* terminal = std::fopen(ptsname(master), "wb");
  ASSERT_NE(terminal, nullptr);
  const Outcome r = run_with({"whatever.tif"}, terminal);
  std::fclose(terminal);
  close(master);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "fax2pdf: standard output is a terminal: give -o OUT.pdf, or send it to a file or a program\n");
}

// -d: damaged pages go in with the same lines on standard error as fax2pbm
// gives, exit code 3.
TEST(Fax2pdfDamage, DamagedPagesGoInWithFax2pbmsLines) {
  std::vector<uint8_t> damaged = g4_of(faxenc::framed_test_page(200, 120));
  for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 6; ++i) damaged[i] ^= 0xA5;
  const std::string path = write_temp_file(testpages::build_pages({page_of(200, 120, 4, damaged)}));
  const Outcome r = run({"-d", path});
  EXPECT_EQ(r.exit_code, 3);
  ASSERT_EQ(images_of(r.out).size(), 1u);

  std::vector<std::string> args = {"fax2pbm", "-d", path};
  std::vector<char*> argv = argv_of(args);
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  EXPECT_EQ(run_fax2pbm(3, argv.data(), out, err), 3);
  std::fclose(out);
  std::string expected = read_all(err);
  for (size_t at = expected.find("fax2pbm:"); at != std::string::npos; at = expected.find("fax2pbm:", at))
    expected.replace(at, 8, "fax2pdf:");
  EXPECT_NE(r.err.find(": page 1: rows "), std::string::npos);
  EXPECT_EQ(r.err, expected);
}

// Under -d an IFD that cannot be read ends its file's pages, and the run
// goes on with the next file; without -d it ends the run with no PDF.
TEST(Fax2pdfDamage, AnUnreadableIfdEndsTheFilesPagesUnderD) {
  std::vector<uint8_t> bytes = testpages::build_pages({page_of(64, 20, 4, g4_of(faxenc::framed_test_page(64, 20)))});
  // The one IFD's next-IFD offset pointed past the end of the file (little-endian file).
  const uint32_t ifd = bytes[4] | bytes[5] << 8 | uint32_t{bytes[6]} << 16 | uint32_t{bytes[7]} << 24;
  const uint32_t entries = bytes[ifd] | bytes[ifd + 1] << 8;
  const size_t next = ifd + 2 + 12 * size_t{entries};
  for (int i = 0; i < 4; ++i) bytes[next + static_cast<size_t>(i)] = i == 2 ? 0x10 : 0;
  const TempFolder folder("fax2pdf-ifd");
  const std::string cut = folder.write("cut.tif", bytes);
  const std::string good = folder.write("good.tif", testpages::build_pages({page_of(80, 30, 4, g4_of(faxenc::framed_test_page(80, 30)))}));

  const Outcome plain = run({cut, good});
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, "fax2pdf: Error reading IFD in " + cut + "\n");

  const Outcome forgiving = run({"-d", cut, good});
  EXPECT_EQ(forgiving.exit_code, 3);
  EXPECT_EQ(forgiving.err, "fax2pdf: Error reading IFD in " + cut + "\n");
  ASSERT_EQ(images_of(forgiving.out).size(), 2u);
  EXPECT_NE(forgiving.out.find("/Count 2 >>"), std::string::npos);
}

TEST(Fax2pdfDates, SourceDateEpochGivesTheDatesAndTheSameBytes) {
  const std::string one = write_temp_file(testpages::build_pages({page_of(64, 20, 4, g4_of(faxenc::framed_test_page(64, 20)))}));
  const std::string two = write_temp_file(testpages::build_pages({page_of(64, 20, 4, g4_of(faxenc::framed_test_page(64, 21)))}));
  for (const bool pdfa : {false, true}) {
    Epoch epoch("1704164645");
    std::vector<std::string> args = {one};
    if (pdfa) args.insert(args.begin(), "-A");
    const Outcome first = run(args);
    const Outcome second = run(args);
    ASSERT_EQ(first.exit_code, 0);
    EXPECT_EQ(first.out, second.out);
    EXPECT_NE(first.out.find("/CreationDate (D:20240102030405+00'00')"), std::string::npos);
    EXPECT_EQ(first.out.find("2024-01-02T03:04:05+00:00") != std::string::npos, pdfa);
    // Other content, another identifier.
    args.back() = two;
    const Outcome other = run(args);
    const size_t id = first.out.find("/ID [<");
    ASSERT_NE(id, std::string::npos);
    EXPECT_NE(first.out.substr(id, 40), other.out.substr(other.out.find("/ID [<"), 40));
  }
  for (const char* bad : {"", "12x", "-5", "253402300800"}) {
    Epoch epoch(bad);
    const Outcome r = run({one});
    EXPECT_EQ(r.exit_code, 2) << bad;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
