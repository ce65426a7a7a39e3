// fax2pbm over the shared corpus of real TIFF files: every page that libtiff
// decodes and the viewer supports must come out bit for bit as libtiff's
// decode; every other file ends with the viewer's message for it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs the fax2pbm program on each file of a table of expected outcomes and checks what it writes.
// For a row, the child's standard output is parsed into PBM images, each image is compared with a
// reference bitmap picked by that row's page letters, and the exit code and standard error are
// checked against the row's message. A separate test compares the table with the corpus folder and
// the reference folder, so a new file needs a row before the suite passes. Both tests find their
// files below the corpus root set here.
const fs::path corpus_root = corpus_dir();

// How one page written by fax2pbm is checked, by the folder of its reference:
// 'e' expected/ (libtiff's clean decode), 'l' expected/lenient/ (libtiff's decode
// with codec warnings), 'u' expected/upstream/ (a newer libtiff's reference);
// '-' libtiff gives no bitmap, 'x' the page differs from libtiff's by design.
// Both of the last need a reason.
struct CorpusCase {
  // Relative to the corpus root, with the exact upper and lower case of the name on disk, because
  // the coverage test looks up directory entries in a set of these names. It is also the stem of
  // the reference names.
  const char* file;
  // The length is the number of images the run must write, so an empty string means that it fails
  // before its first page.
  const char* pages;    // one letter per page written, in chain order
  // Only the text between the "fax2pbm: " prefix and the newline, both of which the test adds.
  const char* message;  // the message that ends the run ("%s": the path), or null for exit 0
  // Must be null when all letters are 'e' and there is no message, and set in all other rows; the
  // page test checks both directions.
  const char* reason;   // why the outcome is not "every page identical"
};

// Letters and message are independent: "e" together with a message means that page 1 is written
// and matches, and that the run then ends with exit code 1. Each row becomes a test of its own, so
// the order of the rows carries no meaning.
const CorpusCase corpus_cases[] = {
    {"goimage-bw-gopher_ccittGroup3.tiff", "e", nullptr, nullptr},
    {"goimage-bw-gopher_ccittGroup4.tiff", "e", nullptr, nullptr},
    {"goimage-bw-uncompressed.tiff", "e", nullptr, nullptr},
#if FAXSHOW_JBIG
    {"hylafax-jbig.tif", "e", nullptr, nullptr},
#else
    {"hylafax-jbig.tif", "", "TIFF file %s is not compressed using G3 or G4",
     "a build without jbigkit reads no JBIG (compression 34661)"},
#endif
    {"imagemagick-input_mono.tiff", "e", nullptr, nullptr},
    {"imagetiff-BigTIFFMotorola.tif", "", "%s is not a proper TIFF file", "BigTIFF (version 43)"},
    {"imagetiff-big_g4.tif", "e", nullptr, nullptr},
    {"imagetiff-fax4.tiff", "e", nullptr, nullptr},
    {"imagetiff-seq-1c-1b-71f6a21a.tiff", "e", nullptr, nullptr},
    {"imagetiff-seq-1c-1b-fax3-71f6a21a.tiff", "e", nullptr, nullptr},
    {"imagetiff-seq-1c-1b-fax3-lsb-71f6a21a.tiff", "e", nullptr, nullptr},
    {"imagetiff-tiled-gray-i1.tif", "e", nullptr, nullptr},
    {"imaging-DSC_0307-CCITT_T.4_1D_fill.tiff", "e", nullptr, nullptr},
    {"imaging-DSC_0307-CCITT_T.4_1D_no_fill.tiff", "e", nullptr, nullptr},
    {"imaging-DSC_0307-CCITT_T.4_2D_fill.tiff", "e", nullptr, nullptr},
    {"imaging-DSC_0307-CCITT_T.4_2D_no_fill.tiff", "e", nullptr, nullptr},
    {"imaging-DSC_0307-CCITT_T.6.tiff", "e", nullptr, nullptr},
    {"imaging-bad-interoperability.tiff", "e", nullptr, nullptr},
    {"imaging-bad-offsets-lengths.tiff", "e", "Error reading IFD in %s",
     "its next-IFD offset lies past the end of the file (libtiff fails to read that directory too); the "
     "unused Make, Model and DateTime values beyond the end are skipped, as libtiff skips them"},
    {"leptonica-feyn.tif", "e", nullptr, nullptr},
    {"leptonica-minisblack.tif", "e", nullptr, nullptr},
    {"leptonica-miniswhite.tif", "e", nullptr, nullptr},
    {"leptonica-tickets.tif", "e", nullptr, nullptr},
    {"libtiff-miniswhite-1c-1b.tiff", "e", nullptr, nullptr},
    {"libtiff-palette-1c-1b.tiff", "e", nullptr, nullptr},
    {"libtiff-testfax3_bug54_1dnoEOL.tif", "u", nullptr,
     "Group 3 without EOL codes: libtiff 4.5.0 fails, the viewer matches upstream libtiff's reference"},
    {"libtiff-testfax3_bug_513.tiff", "u", nullptr,
     "libtiff 4.5.0 reports a buffer overflow, the viewer matches upstream libtiff's reference"},
    {"libtiff-testfax4.tiff", "e", nullptr, nullptr},
    {"libtiffpic-fax2d.tif", "e", nullptr, nullptr},
    {"libtiffpic-g3test.tif", "e", nullptr, nullptr},
    {"libtiffpic-text.tif", "", "Invalid TIFF file %s",
     "page 1 is 4-bit ThunderScan; the viewer stops there, so the bi-level page 2 is never reached"},
    {"ltnet-127.tif", "l", nullptr,
     "damaged G4 (libtiff: premature EOL at row 1361); the viewer's decode equals libtiff's best effort"},
    {"ltnet-CCITT_1.TIF", "e", nullptr, nullptr},
    {"ltnet-CCITT_4.TIF", "e", nullptr, nullptr},
    {"ltnet-G31D.TIF", "e", nullptr, nullptr},
    {"ltnet-G31DS.TIF", "e", nullptr, nullptr},
    {"ltnet-G32D.TIF", "e", nullptr, nullptr},
    {"ltnet-G3_Premature_EOL.tif", "-", nullptr,
     "Group 3 without EOL codes, which libtiff 4.5.0 cannot decode; no reference exists (the page decodes "
     "to a sound German advertising leaflet)"},
    {"ltnet-G4.TIF", "e", nullptr, nullptr},
    {"ltnet-G4S.TIF", "e", nullptr, nullptr},
    {"ltnet-StripoffsetsAboveShortMaxValue.tif", "e", nullptr, nullptr},
    {"ltnet-multipage.tif", "e", "Invalid TIFF file %s", "page 2 is 4-bit LZW, page 3 8-bit LZW"},
    {"pdfbox-ccittg3-garbage-padded-fields-bigendian.tif", "e", nullptr, nullptr},
    {"pdfbox-ccittg3.tif", "e", nullptr, nullptr},
    {"pdfbox-lzw.tif", "e", nullptr, nullptr},
    {"pillow-compression.tif", "e", "Invalid TIFF file %s", "page 2 is 8-bit PackBits"},
    {"pillow-crash-0da013a13571cc8eb457a39fee8db18f8a3c7127.tif", "", "Invalid TIFF file %s",
     "fuzzed: BitsPerSample 2 (libtiff fails on it too)"},
    {"pillow-crash-74d2a78403a5a59db1fb0a2b8735ac068a75f6e3.tif", "", "Error reading IFD in %s",
     "fuzzed: a second ImageWidth after StripOffsets, so the strip count does not match the image "
     "(libtiff fails on its data)"},
    {"pillow-g4-fillorder-test.tif", "e", nullptr, nullptr},
    {"pillow-g4-multi.tiff", "eee", nullptr, nullptr},
    {"pillow-g4_orientation_1.tif", "e", nullptr, nullptr},
    {"pillow-g4_orientation_3.tif", "e", nullptr, nullptr},
    {"pillow-hopper_g4.tif", "e", nullptr, nullptr},
    {"pillow-issue_2278.tif", "e", nullptr, nullptr},
    {"pillow-multipage.tiff", "---", nullptr,
     "1-bit palette pages with coloured maps: libtiff gives no bitmap; both colours of each map (dark green, "
     "red or blue, and black) lie below half luminance, so the viewer shows each page black"},
    {"pillow-multipage_multiple_frame_loop.tiff", "--", "IFD chain of %s loops back to page 1",
     "coloured 1-bit palette pages, and IFD 2 links back to IFD 1"},
    {"pillow-multipage_single_frame_loop.tiff", "-", "IFD chain of %s loops back to page 1",
     "a coloured 1-bit palette page whose IFD names itself as the next"},
    {"pillow-pport_g4.tif", "e", nullptr, nullptr},
    {"pillow-seek_too_large.tif", "", "%s is not a proper TIFF file", "BigTIFF (version 43) header"},
    {"pillow-total-pages-zero.tif", "eee", nullptr, nullptr},
    {"tm-17-tiff-binary-ccitt-group3.tif", "e", nullptr, nullptr},
    {"tm-58-plexustiff-binary-ccitt-group4.tif", "e", nullptr, nullptr},
    {"tm-CCITT-G4-300dpi-StripByteCounts0.tif", "e", nullptr, nullptr},
    {"tm-CCITTgetNextChangingElement.tif", "e", nullptr, nullptr},
    {"tm-G32DS.tif", "e", nullptr, nullptr},
    {"tm-ccitt-too-many-changes.tif", "e", nullptr, nullptr},
    {"tm-ccitt_tolessrows.tif", "l", nullptr,
     "the data end after 4 of 6 rows with an end code; the viewer keeps the rest white, as libtiff does"},
    {"tm-fivepages-scan-causingerrors.tif", "eeeee", nullptr, nullptr},
    {"tm-g3aoe.tif", "", "Invalid line width or code.  Try -d option.",
     "damaged Group 3 (libtiff: premature EOL at row 35); the viewer shows no page whose decode fails"},
    {"tm-group3_1d.tif", "e", nullptr, nullptr},
    {"tm-group3_1d_fill.tif", "e", nullptr, nullptr},
    {"tm-group3_2d.tif", "e", nullptr, nullptr},
    {"tm-group3_2d_lsb2msb.tif", "e", nullptr, nullptr},
    {"tm-group4.tif", "e", nullptr, nullptr},
    {"tm-guessPhotometric-group4.tif", "e", nullptr, nullptr},
    {"tm-ifd-end-pointer.tif", "e", "Error reading IFD in %s", "the next-IFD offset 65535 lies past the end of the file"},
    {"tm-incorrect-compression-rle-as-g3.tif", "-", nullptr,
     "labelled Group 3 but coded otherwise; libtiff gives no bitmap, the viewer finds every row of the "
     "width and shows what the codes say"},
    {"tm-multipage.tif", "eee", nullptr, nullptr},
    {"tm-test-single-gray-compression-type-2.tiff", "e", nullptr, nullptr},
    {"tm-value-beyond-eof.tif", "", "Error reading IFD in %s",
     "tag values lie beyond the end of the file (libtiff reads no directory either)"},
};

// Names the case in test listings by its file.
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.file; }

// One parsed P4 image. The raster holds the rows from the top, each filled up to a whole byte, so
// a 13 x 3 image has 2 * 3 = 6 bytes.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string bits;
};

// Skips white space, then reads decimal digits and leaves `at` on the first byte after them.
// Returns false, with `number` untouched, when no digit follows.
bool read_number(const std::string& data, size_t& at, uint32_t& number) {
  while (at < data.size() && std::strchr(" \t\r\n", data[at]) != nullptr) ++at;
  if (at >= data.size() || data[at] < '0' || data[at] > '9') return false;
  // Wider than the result, so that the multiplication cannot wrap: a digit is added only while n
  // is below 2^31, which keeps n * 10 + 9 below 2^35.
  uint64_t n = 0;
  while (at < data.size() && data[at] >= '0' && data[at] <= '9' && n < (1u << 31)) n = n * 10 + unsigned(data[at++] - '0');
  number = static_cast<uint32_t>(n);
  return true;
}

// Parses a stream of P4 images; false when it is not one.
bool parse_pbm_stream(const std::string& data, std::vector<Image>& images) {
  // The images follow one another with nothing between them, so `at` must land exactly on the next
  // "P4" or on the end of the data. Empty data is a valid stream of no images, which is what a run
  // that fails on its first page writes.
  size_t at = 0;
  while (at < data.size()) {
    Image image;
    if (data.compare(at, 2, "P4") != 0) return false;
    at += 2;
    if (!read_number(data, at, image.width) || !read_number(data, at, image.height)) return false;
    // Ensures that the separator byte exists. After the step over it `at` is at most data.size(),
    // so the subtraction in the size check below cannot wrap.
    if (at >= data.size()) return false;
    ++at;  // the single white-space byte before the raster
    // The product is formed in 64 bits, since width and height come from the data and their
    // product may not fit in 32.
    const uint64_t size = uint64_t{(image.width + 7) / 8} * image.height;
    // Without this check substr would quietly return a shorter raster, and a truncated page would
    // pass as a whole one.
    if (data.size() - at < size) return false;
    image.bits = data.substr(at, size);
    at += size;
    images.push_back(std::move(image));
  }
  return true;
}

// The padding bits past the width are not part of the picture.
std::string without_padding(const Image& image) {
  std::string bits = image.bits;
  const uint32_t row_bytes = (image.width + 7) / 8;
  // For a width of 13 a row takes 2 bytes and 13 % 8 = 5, so the last byte is masked with 0xFF <<
  // 3, cut to 0xF8: the five pixels stay and the three spare bits become 0. A width that is a
  // multiple of 8 has no spare bits.
  if (image.width % 8 != 0)
    for (uint32_t y = 0; y < image.height; ++y)
      bits[y * row_bytes + row_bytes - 1] &= static_cast<char>(0xFF << (8 - image.width % 8));
  return bits;
}

// How a child process ended and what it wrote. After an exit `signal` stays 0; after a kill
// `exit_code` stays -1.
struct Outcome {
  bool exited = false;
  int exit_code = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs fax2pbm on `file` with its output in temporary files; a run that takes
// more than two minutes is killed (a hang fails the case rather than the suite).
Outcome run_fax2pbm_on(const fs::path& file) {
  // Output goes to files rather than pipes, so the parent can wait first and read afterwards; with
  // a pipe, a child writing more than the pipe holds would block for good. The folder object has
  // to live until both files have been read.
  const TempFolder folder("fax2pbm-corpus");
  const std::string stem = file.filename().string();
  const fs::path out_path = folder.file(stem + ".out");
  const fs::path err_path = folder.file(stem + ".err");
  Outcome outcome;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Exit code 126 stands for a failed redirection and 127 for a failed exec. Neither is a code
    // that the page test accepts, so both show up as failures.
    if (!std::freopen(out_path.c_str(), "wb", stdout) || !std::freopen(err_path.c_str(), "wb", stderr)) _exit(126);
    ::alarm(120);
    ::execl(FAX2PBM_PATH, "fax2pbm", file.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit ends the child without flushing the stdio buffers or
    // running the exit handlers that it inherited from the test process.
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit code may be read only from a normal exit. The alarm set in the child survives exec,
  // so a run past its time arrives here as killed by SIGALRM.
  outcome.exited = WIFEXITED(status);
  if (outcome.exited) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.out = file_contents(out_path);
  outcome.err = file_contents(err_path);
  return outcome;
}

// `page` counts from 1: page 2 of pillow-g4-multi.tiff with 'e' gives
// expected/pillow-g4-multi.tiff.p2.pbm. Letters other than 'l' and 'u' lead to the clean
// references.
fs::path reference_for(const std::string& file, size_t page, char kind) {
  const std::string name = file + ".p" + std::to_string(page) + ".pbm";
  if (kind == 'l') return corpus_root / "expected" / "lenient" / name;
  if (kind == 'u') return corpus_root / "expected" / "upstream" / name;
  return corpus_root / "expected" / name;
}

class CorpusTest : public ::testing::TestWithParam<CorpusCase> {
 protected:
  // Runs before each test body; a skip or a fatal failure raised in SetUp keeps GoogleTest from
  // running the body.
  void SetUp() override { FAXSHOW_NEED_CORPUS(); }
};

TEST_P(CorpusTest, PagesMatchLibtiffOrEndWithTheViewersMessage) {
  const CorpusCase& c = GetParam();
  const std::string pages = c.pages;
  // True when the row promises nothing but identical pages and exit code 0, the one outcome that
  // needs no reason.
  const bool plain = c.message == nullptr && pages.find_first_not_of('e') == std::string::npos;
  EXPECT_EQ(c.reason == nullptr, plain) << "a reason is given exactly for the outcomes that are not identical pages";

  const fs::path file = corpus_root / c.file;
  const Outcome run = run_fax2pbm_on(file);
  // Stops here for a killed run, whose output may be cut short and whose exit code means nothing.
  ASSERT_TRUE(run.exited) << "killed by signal " << run.signal;

  std::vector<Image> images;
  ASSERT_TRUE(parse_pbm_stream(run.out, images)) << "standard output is not a stream of PBM images";
  // Has to be fatal, because the loop below uses the image index to pick a letter from `pages`.
  ASSERT_EQ(images.size(), pages.size());
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const char kind = pages[i];
    // Whenever libtiff has a clean decode of the page, it is the reference.
    if (kind == '-') {
      // Once a clean reference appears for such a page, this fails, so that the letter is changed
      // to 'e' and the page is compared from then on.
      EXPECT_FALSE(fs::exists(reference_for(c.file, i + 1, 'e'))) << "a reference exists";
    }
    if (kind == '-' || kind == 'x') continue;
    std::vector<Image> reference;
    ASSERT_TRUE(parse_pbm_stream(file_contents(reference_for(c.file, i + 1, kind)), reference));
    // An empty reference parses as a stream of no images, so this count, not the parse, catches it
    // before reference[0] is used.
    ASSERT_EQ(reference.size(), 1u);
    // Width and height are compared before the bits because equal bytes do not prove equal pages:
    // 16 x 1 and 8 x 2 pixels both take two bytes.
    ASSERT_EQ(images[i].width, reference[0].width);
    ASSERT_EQ(images[i].height, reference[0].height);
    // Comparing inside EXPECT_TRUE keeps the raw raster bytes out of the failure output.
    EXPECT_TRUE(without_padding(images[i]) == without_padding(reference[0])) << "the bitmap differs from libtiff's";
  }

  if (c.message == nullptr) {
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
  } else {
    std::string message = c.message;
    const auto at = message.find("%s");
    // Puts in the same path string that was passed to the program. Messages without "%s", such as
    // the one about the line width, stay as they are.
    if (at != std::string::npos) message.replace(at, 2, file.string());
    // The exit code is 1 even when good pages were written before the failure, as for
    // ltnet-multipage.tif with its one page.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "fax2pbm: " + message + "\n");
  }
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// ltnet-G4.TIF becomes ltnet_G4_TIF. Two files whose names differ only in punctuation would
// collide. The cast matters because isalnum is undefined for negative char values.
std::string case_name(const ::testing::TestParamInfo<CorpusCase>& info) {
  std::string name;
  for (const char* p = info.param.file; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusTest, ::testing::ValuesIn(corpus_cases), case_name);

// The table names every file of the corpus, and every libtiff decode is
// either compared or explained: nothing is skipped without a word.
TEST(CorpusTable, CoversEveryFileAndEveryReference) {
  // Comes first because directory_iterator throws when the corpus folder does not exist.
  FAXSHOW_NEED_CORPUS();
  std::set<std::string> listed;
  for (const CorpusCase& c : corpus_cases) {
    // insert reports false in `second` when the name is already in the set.
    EXPECT_TRUE(listed.insert(c.file).second) << "listed twice: " << c.file;
    EXPECT_TRUE(fs::exists(corpus_root / c.file)) << "not in the corpus: " << c.file;
  }
  // Looks only at the top level, so the reference folders below it are not searched for TIFF
  // files.
  for (const auto& entry : fs::directory_iterator(corpus_root)) {
    const std::string name = entry.path().filename().string();
    std::string lower;
    // Only the extension test ignores case, for names such as ltnet-CCITT_1.TIF; the lookup in the
    // table uses the name as it stands.
    for (char ch : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.ends_with(".tif") || lower.ends_with(".tiff")) {
      EXPECT_TRUE(listed.count(name)) << "no outcome listed for " << name;
    }
  }
  for (const CorpusCase& c : corpus_cases) {
    const std::string pages = c.pages;
    // Counts up from page 1 and ends at the first page without a clean reference, so references
    // after a gap in the numbering are not seen.
    for (size_t page = 1; fs::exists(reference_for(c.file, page, 'e')); ++page) {
      // A page that is written needs the letter 'e' or a reason, and a page past the last one
      // written needs a reason. A row "e" without a reason would therefore fail if a reference for
      // page 2 existed.
      EXPECT_TRUE(page <= pages.size() ? pages[page - 1] == 'e' || c.reason != nullptr : c.reason != nullptr)
          << c.file << " page " << page << " has a libtiff decode that is neither compared nor explained";
    }
  }
}

}  // namespace
