// fax2pdf's PDFs through independent readers: qpdf checks every one,
// pdfimages lists and extracts the images, pdftoppm renders every page of
// the samples and the corpus at the image's own resolution to fax2pbm's
// pixels, mutool and Ghostscript render the samples alike, pdfinfo reads the
// page sizes, and qpdf and Ghostscript read the PDF/A metadata and profile.
// A test whose reader is not installed skips, naming the package.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fax_test_encoder.h"
#include "support/corpus.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"
#include "support/tiff_builder.h"

namespace fs = std::filesystem;
using namespace tiffbuild;

namespace {

// exit_code stays -1 until the child has been waited for. A program killed by a signal shows as
// 128 plus the signal's number.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `args` (the program looked up on PATH) with standard output to
// `out_path` (or a file of its own) and returns what it wrote. `file_limit`:
// the largest file it may write, in bytes (0: no limit), as a full disk
// would stop it.
Outcome run(const std::vector<std::string>& args, const TempFolder& folder, const std::string& out_path = "",
            rlim_t file_limit = 0) {
  // Numbers the runs across the whole process, so that runs sharing a folder never write over each
  // other's output: run1.out, run1.err, run2.out and so on.
  static int count = 0;
  const std::string stem = "run" + std::to_string(++count);
  const std::string out = out_path.empty() ? folder.file(stem + ".out") : out_path;
  const std::string err = folder.file(stem + ".err");
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit, not exit: the child holds a copy of the parent's stdio buffers and exit handlers,
    // which must not be flushed or run a second time.
    if (!std::freopen(out.c_str(), "wb", stdout) || !std::freopen(err.c_str(), "wb", stderr)) _exit(126);
    // A pending alarm survives execvp, so a reader that hangs is killed by SIGALRM after two
    // minutes and the test fails instead of waiting forever.
    alarm(120);
    if (file_limit != 0) {
      // An ignored signal stays ignored across execvp. Without this the program would be killed at
      // the limit; with it the write fails with EFBIG, an error the program can report.
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {file_limit, file_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // The pointers reach into `args`, which the child has as its own copy until execvp replaces
    // the process. The closing null pointer is how execvp finds the end.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached when execvp could not start the program; 127 is what a shell gives for a command it
    // does not find.
    _exit(127);
  }
  int status = 0;
  // The files are read after this wait, when the child has finished writing them.
  waitpid(pid, &status, 0);
  Outcome o;
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Output sent to a path of the caller's is not read back. For /dev/full that matters: reading it
  // gives zero bytes without end.
  if (out_path.empty()) o.out = file_contents(out);
  o.err = file_contents(err);
  return o;
}

bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // With `<=` an empty last entry is looked at too. For "/usr/bin:/bin" (13 characters) start is
  // 0, then 9, then 14, which ends the loop. An empty entry leaves the bare tool name, looked up
  // in the current directory as PATH's rules have it.
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / tool;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Skips the test when a reader is missing, naming its Debian package.
#define NEED_TOOL(tool, package)                                                                        \
  do {                                                                                                  \
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (Debian package " << package << ")"; \
  } while (0)

struct Image {
  // Each row takes (width + 7) / 8 bytes, so 300 pixels take 38. With the padding cleared, two
  // images of the same size have the same pixels exactly when their `bits` are equal.
  uint32_t width = 0, height = 0;
  std::string bits;  // padding bits cleared
};

// A stream of P4 images, comments in their headers allowed.
bool parse_pbm(const std::string& data, std::vector<Image>& images) {
  // Images are appended to what the caller passed in, and those read before a fault stay there
  // when the result is false. Empty data is a stream of no images and gives true.
  size_t at = 0;
  while (at < data.size()) {
    if (data.compare(at, 2, "P4") != 0) return false;
    at += 2;
    uint32_t numbers[2];
    for (uint32_t& n : numbers) {
      // Blanks and comments may take turns before a number, so this goes round until neither is
      // left. After a comment `at` stands on its newline, which the next round skips as a blank.
      for (;;) {
        while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
        if (at < data.size() && data[at] == '#') {
          at = data.find('\n', at);
          if (at == std::string::npos) return false;
          continue;
        }
        break;
      }
      if (at >= data.size() || !std::isdigit(static_cast<unsigned char>(data[at]))) return false;
      n = 0;
      // Stops once n has seven digits, so n is at most 9,999,999 and cannot overflow 32 bits.
      while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at])) && n < 1000000)
        n = n * 10 + static_cast<uint32_t>(data[at++] - '0');
    }
    // Exactly one blank separates the header from the pixels. Skipping more would eat pixel bytes
    // that happen to have the value of a space or newline.
    ++at;
    Image image{numbers[0], numbers[1], ""};
    const size_t row = (image.width + 7) / 8;
    // `at` can be one past the end when the data stops right after the height; the min keeps the
    // unsigned subtraction from wrapping round to a huge number.
    if (data.size() - std::min(at, data.size()) < row * image.height) return false;
    image.bits = data.substr(at, row * image.height);
    at += row * image.height;
    // Padding bits are free to differ between writers, so they are cleared before comparing. At
    // width 300, 300 % 8 is 4 and the mask is 0xF0: the last byte of each row keeps its upper four
    // bits.
    if (image.width % 8 != 0)
      for (uint32_t y = 0; y < image.height; ++y)
        image.bits[y * row + row - 1] &= static_cast<char>(0xFF << (8 - image.width % 8));
    images.push_back(std::move(image));
  }
  return true;
}

// The rendered pages in `folder` whose names start with `prefix`, in order.
std::vector<Image> rendered(const TempFolder& folder, const std::string& prefix) {
  // The names are gathered before anything is removed, so that the folder does not change under
  // the iterator.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder.path()))
    if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  std::vector<Image> images;
  for (const std::string& name : names) {
    // ADD_FAILURE because an ASSERT macro returns without a value and cannot stand in a function
    // that returns one.
    if (!parse_pbm(file_contents(name), images)) ADD_FAILURE() << name << " is no PBM";
    // Removed once read: check_file renders page after page under the same prefix and expects to
    // find exactly one image each time.
    fs::remove(name);
  }
  return images;
}

// One line of pdfimages -list.
struct Listed {
  uint32_t page = 0, width = 0, height = 0, bpc = 0;
  std::string type, coding;
};

std::vector<Listed> image_list(const std::string& text) {
  std::vector<Listed> list;
  // The captures are page, type, width, height, bits per component and encoding; the image number,
  // colour and component count are passed over. The heading and the rule under it do not start
  // with a number and so never match.
  static const std::regex line(R"(^\s*(\d+)\s+\d+\s+(\S+)\s+(\d+)\s+(\d+)\s+\S+\s+\d+\s+(\d+)\s+(\S+))");
  std::smatch m;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    // The match keeps iterators into this string, so it must be a named variable that outlives the
    // use of `m`.
    const std::string row = text.substr(start, end - start);
    if (std::regex_search(row, m, line))
      list.push_back({static_cast<uint32_t>(std::stoul(m[1])), static_cast<uint32_t>(std::stoul(m[3])),
                      static_cast<uint32_t>(std::stoul(m[4])), static_cast<uint32_t>(std::stoul(m[5])), m[2], m[6]});
    start = end + 1;
  }
  return list;
}

// The MediaBox of every page, as written.
std::vector<std::pair<double, double>> media_boxes(const std::string& pdf) {
  std::vector<std::pair<double, double>> boxes;
  // Searches the PDF's raw bytes, so it depends on the page dictionaries being uncompressed and on
  // this exact spacing. If the writer's format changes, the count of boxes no longer matches in
  // check_file.
  static const std::regex box(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), box); it != std::sregex_iterator(); ++it)
    boxes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  return boxes;
}

// The resolution at which a side of `points` comes out `pixels` long: 1700 pixels on 612 points
// give 1700 * 72 / 612 = "200.0000".
std::string resolution_text(uint32_t pixels, double points) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", std::round(pixels * 72.0 / points * 10000) / 10000);
  return text;
}

// qpdf finds nothing wrong with the PDF, not even a warning (when installed).
void expect_qpdf_clean(const TempFolder& folder, const std::string& pdf) {
  // Returns quietly instead of skipping, so that a test which mainly needs another reader still
  // runs without qpdf.
  if (!on_path("qpdf")) return;
  const Outcome check = run({"qpdf", "--check", pdf}, folder);
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_EQ(check.out.find("WARNING"), std::string::npos) << check.out;
  EXPECT_EQ(check.err, "");
}

// Converts `file` with fax2pdf and fax2pbm and holds the PDF to the readers:
// qpdf without a warning, one 1-bit image per page, and pdftoppm's pixels
// equal to fax2pbm's at the image's resolution. `all_renderers`: mutool
// and Ghostscript too.
void check_file(const fs::path& file, bool all_renderers) {
  const TempFolder folder("fax2pdf-readers");
  // fax2pbm's output is the reference for everything below: whether the file is accepted, how many
  // pages it has, their sizes and their pixels.
  const Outcome pbm = run({FAX2PBM_PATH, file.string()}, folder);
  const std::string pdf_path = folder.file("out.pdf");
  const Outcome pdf = run({FAX2PDF_PATH, "-o", pdf_path, file.string()}, folder);
  if (pbm.exit_code != 0) {
    // A file fax2pbm refuses is refused with the same message.
    EXPECT_EQ(pdf.exit_code, 1);
    // The message ends in a newline, so the search starts before it. For "a\nb\n" it finds
    // position 1 and leaves "b\n"; with a single line nothing is found, and npos + 1 is 0, the
    // whole text.
    const std::string last = pdf.err.substr(pdf.err.rfind('\n', pdf.err.size() - 2) + 1);
    // The first seven characters are the program's name, the one part of the message that may
    // differ.
    EXPECT_EQ(last, "fax2pdf" + pbm.err.substr(7));
    EXPECT_FALSE(fs::exists(pdf_path));
    return;
  }
  // An ASSERT leaves check_file alone, not the test that called it, so a corpus part goes on with
  // its next file.
  ASSERT_EQ(pdf.exit_code, 0) << pdf.err;
  std::vector<Image> expected;
  ASSERT_TRUE(parse_pbm(pbm.out, expected));

  expect_qpdf_clean(folder, pdf_path);

  const std::vector<Listed> list = image_list(run({"pdfimages", "-list", pdf_path}, folder).out);
  // The loops below index `expected` by the position in these lists, so the counts must agree
  // first.
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].page, i + 1);
    EXPECT_EQ(list[i].type, "image");
    EXPECT_EQ(list[i].bpc, 1u);
    EXPECT_EQ(list[i].coding, "ccitt");
    EXPECT_EQ(list[i].width, expected[i].width);
    EXPECT_EQ(list[i].height, expected[i].height);
  }

  const std::string text = file_contents(pdf_path);
  const auto boxes = media_boxes(text);
  ASSERT_EQ(boxes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const std::string page = std::to_string(i + 1);
    const Image& want = expected[i];
    // Worked out from the page's own box, so that one image pixel falls on one device pixel. At
    // another resolution the reader would scale the image and the bits could not be compared.
    const std::string rx = resolution_text(want.width, boxes[i].first);
    const std::string ry = resolution_text(want.height, boxes[i].second);
    // One page at a time, since each page can have its own size and so its own resolution.
    EXPECT_EQ(run({"pdftoppm", "-mono", "-f", page, "-l", page, "-rx", rx, "-ry", ry, pdf_path, folder.file("poppler")},
                  folder)
                  .exit_code,
              0);
    std::vector<Image> got = rendered(folder, "poppler");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].width, want.width);
    EXPECT_EQ(got[0].height, want.height);
    // EXPECT_TRUE on the comparison, so that a failure does not print both images' raw bytes.
    EXPECT_TRUE(got[0].bits == want.bits) << "pdftoppm's pixels differ from fax2pbm's";

    if (!all_renderers) continue;
    // mutool is given the size in pixels, with -f to fit both sides exactly, instead of a
    // resolution. Its exit code is not looked at; a run that draws nothing fails on the count of
    // images below.
    run({"mutool", "draw", "-q", "-f", "-w", std::to_string(want.width), "-h", std::to_string(want.height), "-c",
         "mono", "-o", folder.file("mupdf%d.pbm"), pdf_path, page},
        folder);
    got = rendered(folder, "mupdf");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].width == want.width && got[0].height == want.height && got[0].bits == want.bits)
        << "mutool's pixels differ from fax2pbm's";
    run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pbmraw", "-r" + rx + "x" + ry,
         "-dFirstPage=" + page, "-dLastPage=" + page, "-sOutputFile=" + folder.file("gs.pbm"), pdf_path},
        folder);
    got = rendered(folder, "gs");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].width == want.width && got[0].height == want.height && got[0].bits == want.bits)
        << "Ghostscript's pixels differ from fax2pbm's";
  }
}

// These macros skip by returning from the function they stand in, so they belong in the body of a
// test. In a helper the test itself would go on.
#define NEED_POPPLER_AND_QPDF()              \
  NEED_TOOL("qpdf", "qpdf");                 \
  NEED_TOOL("pdfimages", "poppler-utils");   \
  NEED_TOOL("pdftoppm", "poppler-utils")

class Samples : public ::testing::TestWithParam<const char*> {};

TEST_P(Samples, ThreeRenderersGiveFax2pbmsPixels) {
  NEED_POPPLER_AND_QPDF();
  NEED_TOOL("mutool", "mupdf-tools");
  NEED_TOOL("gs", "ghostscript");
  check_file(fs::path(FAXSHOW_SOURCE_DIR) / "samples" / GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Files, Samples,
                         ::testing::Values("letter-g4.tif", "memo-g3-lowres.tif", "form-uncompressed.tif"),
                         [](const auto& test) {
                           // A test name may hold letters, digits and underscores but no '-' or
                           // '.', so "letter-g4.tif" becomes "letter". The part before the first
                           // '-' must differ between samples, as test names must be unique.
                           std::string name = test.param;
                           return name.substr(0, name.find('-'));
                         });

// The corpus in eight parts, so that they run side by side.
constexpr int corpus_parts = 8;
class Corpus : public ::testing::TestWithParam<int> {};

TEST_P(Corpus, PopplerGivesFax2pbmsPixels) {
  FAXSHOW_NEED_CORPUS();
  NEED_POPPLER_AND_QPDF();
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(corpus_dir())) {
    // Lower-cased so that files named .TIF or .Tiff count as well.
    std::string lower = e.path().extension().string();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e.is_regular_file() && (lower == ".tif" || lower == ".tiff")) files.push_back(e.path());
  }
  // A directory is listed in no particular order. The parts may run as separate processes, and
  // they divide the files without gaps or overlaps only if all see the same order.
  std::sort(files.begin(), files.end());
  // Without this an empty corpus folder would pass with nothing checked.
  ASSERT_FALSE(files.empty());
  // Part 3 takes files 3, 11, 19 and so on. Striding spreads neighbouring files over the parts,
  // and a part numbered past the last file has nothing to do.
  for (size_t i = static_cast<size_t>(GetParam()); i < files.size(); i += corpus_parts) {
    SCOPED_TRACE(files[i].filename().string());
    check_file(files[i], false);
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, Corpus, ::testing::Range(0, corpus_parts));

testpages::PageLayout g4_page(const faxenc::Bitmap& b, std::vector<Entry> extra = {}) {
  testpages::PageLayout page = testpages::one_strip_page(b.width, b.rows, 4, faxenc::encode_g4(b, true));
  page.extra = std::move(extra);
  return page;
}

// pdfimages -ccitt gives back a passed-through strip's bytes as the file
// holds them, in the bit order most significant first.
TEST(Passthrough, PdfimagesGivesBackTheStripsBytes) {
  NEED_TOOL("pdfimages", "poppler-utils");
  const faxenc::Bitmap b = faxenc::framed_test_page(300, 200);
  const std::vector<uint8_t> strip = faxenc::encode_g4(b, true);
  // The second page holds the same strip with the bits of each byte in reverse order, so both
  // pages must come out as the same bytes.
  std::vector<uint8_t> reversed = strip;
  for (uint8_t& byte : reversed) {
    uint8_t r = 0;
    // Bit i moves to bit 7 - i: 0x01 becomes 0x80 and 0xB0 becomes 0x0D.
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((byte >> i) & 1u) << (7 - i));
    byte = r;
  }
  testpages::PageLayout lsb = testpages::one_strip_page(300, 200, 4, reversed);
  // Tag 266 is FillOrder; 2 says that the least significant bit comes first. Without it the
  // reversed bytes would be read as a damaged strip.
  lsb.extra = {short_entry(266, {2})};
  const TempFolder folder("fax2pdf-ccitt");
  const std::string tif = folder.write("in.tif", testpages::build_pages({g4_page(b), lsb}));
  ASSERT_EQ(run({FAX2PDF_PATH, "-o", folder.file("out.pdf"), tif}, folder).exit_code, 0);
  expect_qpdf_clean(folder, folder.file("out.pdf"));
  ASSERT_EQ(run({"pdfimages", "-ccitt", folder.file("out.pdf"), folder.file("img")}, folder).exit_code, 0);
  const std::string want(strip.begin(), strip.end());
  EXPECT_TRUE(file_contents(folder.file("img-000.ccitt")) == want);
  EXPECT_TRUE(file_contents(folder.file("img-001.ccitt")) == want);
}

// A Group 4 strip that uses uncompressed mode, which T6Options does not
// allow: passed through, pdftoppm refuses the extension code, mutool stops
// at it and Ghostscript draws the rows after it otherwise; coded again from
// our reading, all three draw fax2pbm's pixels.
TEST(Passthrough, UncompressedModeIsDrawnByEveryReaderAsFax2pbmDrawsIt) {
  NEED_POPPLER_AND_QPDF();
  NEED_TOOL("mutool", "mupdf-tools");
  NEED_TOOL("gs", "ghostscript");
  const faxenc::Bitmap b = faxenc::framed_test_page(200, 120);
  const std::vector<uint8_t> strip = faxenc::encode_g4(b, true, {{3, 0, 40}, {50, 60, 131}});
  const TempFolder folder("fax2pdf-uncompressed");
  const std::string tif = folder.write("in.tif", testpages::build_pages({testpages::one_strip_page(200, 120, 4, strip)}));
  check_file(tif, true);
}

// pdfinfo's page sizes for a table of resolutions and units.
TEST(PageSizes, PdfinfoReadsThePhysicalSize) {
  NEED_TOOL("pdfinfo", "poppler-utils");
  struct Case {
    const char* what;
    uint32_t width, rows;
    std::vector<Entry> entries;
    // Expected size in points, pixels * 72 / resolution: 1728 * 72 / 204 is 609.88 and 2200 * 72 /
    // 196 is 808.16.
    double width_pt, height_pt;
  };
  // Tags 282 and 283 are the resolutions across and down, 296 their unit: 1 none, 2 inches, 3
  // centimetres. 80 per centimetre is 203.2 per inch, giving 612.28 points. Without a usable
  // resolution a 1728-wide page is sized at 204 x 196, and the 1000-wide one at 200 x 200: 360 x
  // 201.6 points.
  const std::vector<Case> cases = {
      {"inches", 1728, 2200, {rational_entry(282, {{204, 1}}), rational_entry(283, {{196, 1}}), short_entry(296, {2})},
       609.88, 808.16},
      {"centimetres", 1728, 2200, {rational_entry(282, {{80, 1}}), rational_entry(283, {{77, 1}}), short_entry(296, {3})},
       612.28, 809.90},
      {"missing", 1728, 2200, {}, 609.88, 808.16},
      {"unit none", 1728, 2200, {rational_entry(282, {{300, 1}}), rational_entry(283, {{300, 1}}), short_entry(296, {1})},
       609.88, 808.16},
      {"204 x 98", 1728, 1100, {rational_entry(282, {{204, 1}}), rational_entry(283, {{98, 1}})}, 609.88, 808.16},
      {"Letter at 200 dpi", 1700, 2200, {rational_entry(282, {{200, 1}}), rational_entry(283, {{200, 1}})}, 612, 792},
      {"not a fax width, missing", 1000, 560, {}, 360, 201.6},
  };
  // All cases go into one file, so page n of the PDF belongs to case n - 1.
  std::vector<testpages::PageLayout> pages;
  for (const Case& c : cases) {
    faxenc::Bitmap b = faxenc::make_bitmap(c.width, c.rows);
    b.set(0, 0);
    pages.push_back(g4_page(b, c.entries));
  }
  const TempFolder folder("fax2pdf-sizes");
  const std::string tif = folder.write("in.tif", testpages::build_pages(pages));
  const std::string n = std::to_string(cases.size());
  // The second round gives -r, which must override whatever each page says of itself: the 1728 x
  // 2200 pages become 414.72 x 1056 points.
  for (const bool forced : {false, true}) {
    std::vector<std::string> args = {FAX2PDF_PATH, "-o", folder.file("out.pdf"), tif};
    if (forced) args.insert(args.begin() + 1, {"-r", "300x150"});
    ASSERT_EQ(run(args, folder).exit_code, 0);
    expect_qpdf_clean(folder, folder.file("out.pdf"));
    const std::string info = run({"pdfinfo", "-f", "1", "-l", n, folder.file("out.pdf")}, folder).out;
    static const std::regex line(R"(Page\s+(\d+) size:\s+([0-9.]+) x ([0-9.]+) pts)");
    size_t seen = 0;
    for (auto it = std::sregex_iterator(info.begin(), info.end(), line); it != std::sregex_iterator(); ++it, ++seen) {
      const size_t i = std::stoul((*it)[1]) - 1;
      // Guards the index below; a page number of 0 would wrap round to a huge value and be caught
      // here too.
      ASSERT_LT(i, cases.size());
      SCOPED_TRACE(std::string(cases[i].what) + (forced ? " under -r 300x150" : ""));
      const double w = forced ? cases[i].width * 72.0 / 300 : cases[i].width_pt;
      const double h = forced ? cases[i].rows * 72.0 / 150 : cases[i].height_pt;
      // The table's values are rounded to two decimals, up to 0.005 off; 0.011 leaves room for
      // that and for pdfinfo's own rounding.
      EXPECT_NEAR(std::stod((*it)[2]), w, 0.011);
      EXPECT_NEAR(std::stod((*it)[3]), h, 0.011);
    }
    // A page that pdfinfo did not list would otherwise go unnoticed, as the loop checks the lines
    // it finds.
    EXPECT_EQ(seen, cases.size()) << info;
  }
}

// `object` is an object number or "trailer"; `data` asks for the stream's decoded contents instead
// of its dictionary. The exit code is dropped, so a failed lookup shows up as text that lacks what
// the caller searches for.
std::string show(const TempFolder& folder, const std::string& pdf, const std::string& object, bool data = false) {
  std::vector<std::string> args = {"qpdf", "--show-object=" + object};
  if (data) args.push_back("--filtered-stream-data");
  args.push_back(pdf);
  return run(args, folder).out;
}

// Gives the object number behind `key`, or "" if there is none. Both "/Root 1 0 R" and the first
// entry of an array such as "/OutputIntents [ 7 0 R ]" match, giving "1" and "7". `key` becomes
// part of a regular expression.
std::string reference(const std::string& dictionary, const std::string& key) {
  std::smatch m;
  const std::regex ref(key + R"( \[? ?(\d+) 0 R)");
  return std::regex_search(dictionary, m, ref) ? std::string(m[1]) : "";
}

// The text from the first `open` to the next `close`. A missing marker gives "", the same as empty
// contents, so a caller that must tell them apart has to check for that.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t a = text.find(open);
  if (a == std::string::npos) return "";
  const size_t b = text.find(close, a + open.size());
  return b == std::string::npos ? "" : text.substr(a + open.size(), b - a - open.size());
}

// -A: the XMP packet and the output intent, read back by qpdf, agree with
// the Info dictionary; Ghostscript takes the ICC profile as a grey profile.
TEST(PdfA, MetadataAndOutputIntentHoldTogether) {
  NEED_TOOL("qpdf", "qpdf");
  NEED_TOOL("gs", "ghostscript");
  const TempFolder folder("fax2pdf-pdfa");
  // The name holds characters that XML must escape, since the title is taken from it.
  const std::string tif = folder.write("A & <B>.tif", testpages::build_pages({g4_page(faxenc::framed_test_page(64, 40))}));
  const std::string pdf = folder.file("out.pdf");
  // The child inherits the environment, so this fixes the dates in the PDF: 1704164645 is
  // 2024-01-02 03:04:05 UTC. It is unset right after the run so that later tests do not see it.
  setenv("SOURCE_DATE_EPOCH", "1704164645", 1);
  const Outcome made = run({FAX2PDF_PATH, "-A", "-o", pdf, tif}, folder);
  unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  expect_qpdf_clean(folder, pdf);

  const std::string json = run({"qpdf", "--json", pdf}, folder).out;
  EXPECT_NE(json.find("\"/S\": \"/GTS_PDFA1\""), std::string::npos);
  EXPECT_NE(json.find("\"/Subtype\": \"/XML\""), std::string::npos);
  EXPECT_EQ(json.find("/Interpolate"), std::string::npos);

  // From here the objects are followed by reference: trailer to catalog and Info, catalog to the
  // XMP packet and the output intent, and the intent to its ICC profile.
  const std::string trailer = show(folder, pdf, "trailer");
  const std::string catalog = show(folder, pdf, reference(trailer, "/Root"));
  const std::string info = show(folder, pdf, reference(trailer, "/Info"));
  const std::string xmp = show(folder, pdf, reference(catalog, "/Metadata"), true);
  const std::string intent = show(folder, pdf, reference(catalog, "/OutputIntents"));
  const std::string profile_object = reference(intent, "/DestOutputProfile");
  ASSERT_FALSE(profile_object.empty()) << intent;
  // /N is the number of colour components in the profile; 1 fits grey.
  EXPECT_NE(show(folder, pdf, profile_object).find("/N 1"), std::string::npos);

  EXPECT_EQ(between(xmp, "<pdfaid:part>", "<"), "2");
  EXPECT_EQ(between(xmp, "<pdfaid:conformance>", "<"), "B");
  // The Info dictionary holds the title as a PDF string with its characters as they are, while the
  // XMP packet is XML and needs them escaped.
  EXPECT_EQ(between(info, "/Title (", ")"), "A & <B>.tif");
  EXPECT_EQ(between(xmp, "<rdf:li xml:lang=\"x-default\">", "<"), "A &amp; &lt;B&gt;.tif");
  EXPECT_EQ(between(info, "/CreationDate (", ")"), "D:20240102030405+00'00'");
  EXPECT_EQ(between(info, "/ModDate (", ")"), "D:20240102030405+00'00'");
  EXPECT_EQ(between(xmp, "<xmp:CreateDate>", "<"), "2024-01-02T03:04:05+00:00");
  EXPECT_EQ(between(xmp, "<xmp:ModifyDate>", "<"), "2024-01-02T03:04:05+00:00");
  EXPECT_EQ(between(info, "/Producer (", ")"), between(xmp, "<pdf:Producer>", "<"));
  // Two missing producers would compare equal above, so one must be shown to be there.
  EXPECT_FALSE(between(xmp, "<pdf:Producer>", "<").empty());

  {
    FILE* f = std::fopen(folder.file("grey.icc").c_str(), "wb");
    const std::string icc = show(folder, pdf, profile_object, true);
    std::fwrite(icc.data(), 1, icc.size(), f);
    // Closing flushes the profile to disk before Ghostscript opens it.
    std::fclose(f);
  }
  // The rendered page is thrown away; what counts is whether Ghostscript accepts the profile.
  const Outcome gs = run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw",
                          "-sDefaultGrayProfile=" + folder.file("grey.icc"), "-sOutputFile=/dev/null", pdf},
                         folder);
  EXPECT_EQ(gs.exit_code, 0) << "Ghostscript refuses the ICC profile: " << gs.err;
}

// The program itself with a full device as standard output.
TEST(Faults, AFullDeviceAsStandardOutput) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this system";
  const TempFolder folder("fax2pdf-full");
  const std::string tif = folder.write("in.tif", testpages::build_pages({g4_page(faxenc::framed_test_page(64, 40))}));
  // Without -o the PDF goes to standard output, where each write to /dev/full fails with "no space
  // left".
  const Outcome o = run({FAX2PDF_PATH, tif}, folder, "/dev/full");
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err, "fax2pdf: write error on standard output: No space left on device\n");
}

// A disk that fills up while the PDF is written: exit 1 with the reason,
// OUT as it was, no temporary file left.
TEST(Faults, ADiskThatFillsUpLeavesOutAsItWas) {
  const TempFolder folder("fax2pdf-disk");
  std::vector<testpages::PageLayout> pages(8, g4_page(faxenc::framed_test_page(1728, 400)));
  const std::string tif = folder.write("in.tif", testpages::build_pages(pages));
  const std::string out = folder.file("out.pdf");
  FILE* f = std::fopen(out.c_str(), "wb");
  std::fputs("the old contents", f);
  std::fclose(f);
  // The limit is set in the child, so it does not touch the TIFF and the old OUT that this process
  // has already written. It holds for each file the child writes, not for their sum.
  const Outcome o = run({FAX2PDF_PATH, "-o", out, tif}, folder, "", 3000);
  // The clean Group 4 strips go into the PDF as they are, so a TIFF above the limit means a PDF
  // above it. Otherwise the run could succeed and the test would show nothing.
  ASSERT_GT(fs::file_size(tif), 3000u) << "the PDF would fit";
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err, "fax2pdf: write error on " + out + ": File too large\n");
  EXPECT_EQ(file_contents(out), "the old contents");
  // A temporary file would lie beside OUT under a name starting with a dot; the files that run()
  // makes start with "run" and do not match.
  for (const auto& e : fs::directory_iterator(folder.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

}  // namespace
