// The Group 4 encoder against libtiff: byte for byte what `tiffcp -c g4`
// writes for the same rows (pages at the widths where codes change, seeded
// random pages, every bi-level page of the corpus), in both inks and rows
// streamed a few at a time; and decoded by our decoder back to its rows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fax_test_encoder.h"
#include "fax_test_io.h"
#include "pages/ccitt/fax_encoder.h"
#include "pages/load/page_walker.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_file.h"
#include "pages/tiff/tiff_reader.h"
#include "support/corpus.h"
#include "support/temp_folder.h"
#include "support/tiff_builder.h"

namespace {

namespace fs = std::filesystem;
using faxenc::Bitmap;

// ---- Test pages (1 bits black) ----

enum class Kind { blank, black, checkerboard, edges, frame, sparse, half, dense, text, long_runs, near_copies };

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::blank: return "blank";
    case Kind::black: return "black";
    case Kind::checkerboard: return "checkerboard";
    case Kind::edges: return "edges";
    case Kind::frame: return "frame";
    case Kind::sparse: return "sparse";
    case Kind::half: return "half";
    case Kind::dense: return "dense";
    case Kind::text: return "text";
    case Kind::long_runs: return "long runs";
    case Kind::near_copies: return "near copies";
  }
  return "?";
}

constexpr Kind all_kinds[] = {Kind::blank,  Kind::black, Kind::checkerboard, Kind::edges,     Kind::frame,     Kind::sparse,
                              Kind::half,   Kind::dense, Kind::text,         Kind::long_runs, Kind::near_copies};

void fill(Bitmap& b, uint32_t row, uint32_t from, uint32_t to) {
  for (uint32_t x = from; x < std::min(to, b.width); ++x) b.set(row, x);
}

// Rows that code every mode: strokes that move a pixel or two from row to
// row and start afresh every few rows, with a blank row now and then.
void draw_text(Bitmap& b, std::mt19937& random) {
  std::vector<std::pair<uint32_t, uint32_t>> strokes;
  for (uint32_t r = 0; r < b.rows; ++r) {
    if (r % 9 == 0) {
      strokes.clear();
      for (auto x = static_cast<uint32_t>(random() % 30); x < b.width; x += 2 + static_cast<uint32_t>(random() % 70))
        strokes.emplace_back(x, 1 + static_cast<uint32_t>(random() % 14));
    }
    if (r % 9 == 8) continue;
    for (auto& [x, length] : strokes) {
      x = std::min(b.width - 1, x + static_cast<uint32_t>(random() % 3) - (x > 0 ? static_cast<uint32_t>(random() % 3) : 0));
      fill(b, r, x, x + length);
    }
  }
}

Bitmap make_page(Kind kind, uint32_t width, uint32_t rows, uint32_t seed) {
  Bitmap b = faxenc::make_bitmap(width, rows);
  std::mt19937 random(seed);
  auto density = [&](uint32_t percent) {
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t x = 0; x < width; ++x)
        if (random() % 100 < percent) b.set(r, x);
  };
  switch (kind) {
    case Kind::blank:
      break;
    case Kind::black:
      for (uint32_t r = 0; r < rows; ++r) fill(b, r, 0, width);
      break;
    case Kind::checkerboard:
      for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t x = r % 2; x < width; x += 2) b.set(r, x);
      break;
    case Kind::edges:  // single pixels at the left and right edges, in turn and together
      for (uint32_t r = 0; r < rows; ++r) {
        if (r % 4 == 0 || r % 4 == 2) b.set(r, 0);
        if (r % 4 == 1 || r % 4 == 2) b.set(r, width - 1);
      }
      break;
    case Kind::frame:
      b = faxenc::framed_test_page(width, rows);
      break;
    case Kind::sparse:
      density(2);
      break;
    case Kind::half:
      density(50);
      break;
    case Kind::dense:
      density(98);
      break;
    case Kind::text:
      draw_text(b, random);
      break;
    case Kind::long_runs:  // runs of up to three make-up codes of 2560, in both colours
      for (uint32_t r = 0; r < rows; ++r) {
        bool black = random() % 2 == 0;
        for (uint32_t x = 0; x < width; black = !black) {
          const uint32_t run = 1 + static_cast<uint32_t>(random() % 8000);
          if (black) fill(b, r, x, x + run);
          x = x + run < width ? x + run : width;
        }
      }
      break;
    case Kind::near_copies:  // each row the one above with a few pixels turned: long stretches of V0
      for (uint32_t x = 0; x < width; ++x)
        if (random() % 100 < 30) b.set(0, x);
      for (uint32_t r = 1; r < rows; ++r) {
        const size_t row = size_t{r} * b.bytes_per_row();
        std::copy_n(b.bits.begin() + static_cast<std::ptrdiff_t>(row - b.bytes_per_row()), b.bytes_per_row(),
                    b.bits.begin() + static_cast<std::ptrdiff_t>(row));
        for (uint32_t n = 1 + static_cast<uint32_t>(random() % 3); n > 0; --n) {
          const auto x = static_cast<uint32_t>(random() % width);
          b.bits[row + x / 8] = static_cast<uint8_t>(b.bits[row + x / 8] ^ (0x80u >> (x % 8)));
        }
      }
      break;
  }
  return b;
}

struct TestPage {
  std::string name;
  Bitmap bits;
};

std::string page_name(Kind kind, uint32_t width, uint32_t rows) {
  return std::string(kind_name(kind)) + " " + std::to_string(width) + " x " + std::to_string(rows);
}

// Widths on both sides of where codes change: byte and word ends, the make-up
// codes (64, 1728, 1792, 2560) and the runs that need a second make-up code
// (2560 + 64), up to 10,000 and beyond, to the decoder's widest.
const uint32_t edge_widths[] = {1,    2,    3,    7,    8,    9,    15,   16,   17,    31,    32,    33,
                                63,   64,   65,   127,  128,  129,  1727, 1728, 1729,  1791,  1792,  1793,
                                2047, 2048, 2049, 2559, 2560, 2561, 2623, 2624, 2625,  5119,  5120,  5121,
                                5183, 5184, 5185, 9999, 10000, 10001, 65536, 100000, 524288};

std::vector<TestPage> edge_pages() {
  std::vector<TestPage> pages;
  uint32_t seed = 1;
  for (uint32_t width : edge_widths)
    for (Kind kind : all_kinds) {
      const uint32_t rows = width > 20000 ? 3 : 12;
      pages.push_back({page_name(kind, width, rows), make_page(kind, width, rows, seed++)});
    }
  return pages;
}

// Widths spread evenly on a logarithmic scale from 1 to 10,000, any kind.
std::vector<TestPage> random_pages(uint32_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<TestPage> pages;
  for (uint32_t i = 0; i < count; ++i) {
    const double scale = std::uniform_real_distribution<double>(0, 4)(random);
    const auto width = std::max<uint32_t>(1, static_cast<uint32_t>(std::pow(10.0, scale)));
    const uint32_t rows = 1 + static_cast<uint32_t>(random() % 40);
    const Kind kind = all_kinds[random() % std::size(all_kinds)];
    pages.push_back({page_name(kind, width, rows) + " #" + std::to_string(i), make_page(kind, width, rows, static_cast<uint32_t>(random()))});
  }
  return pages;
}

std::vector<uint8_t> complement(std::vector<uint8_t> bytes) {
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
  return bytes;
}

// The rows with random bits past the width, which are no part of the page.
std::vector<uint8_t> with_noisy_padding(const Bitmap& b, std::mt19937& random) {
  std::vector<uint8_t> bytes = b.bits;
  const uint32_t tail = b.width % 8;
  if (tail != 0)
    for (uint32_t r = 0; r < b.rows; ++r)
      bytes[size_t{r} * b.bytes_per_row() + b.bytes_per_row() - 1] |= static_cast<uint8_t>(random() & (0xFFu >> tail));
  return bytes;
}

// The rows handed over a few at a time (1 to `most` rows a call), the coded
// bytes taken away after some calls and left to be appended to after others.
std::vector<uint8_t> encode_streamed(const std::vector<uint8_t>& rows, uint32_t width, uint32_t count, FaxInk ink,
                                     uint32_t most, std::mt19937& random) {
  FaxEncoder e;
  std::vector<uint8_t> coded, out;
  if (!start_g4_encoding(e, width, ink)) return coded;
  const size_t row_bytes = (size_t{width} + 7) / 8;
  for (uint32_t r = 0; r < count;) {
    const uint32_t n = std::min<uint32_t>(count - r, 1 + static_cast<uint32_t>(random() % most));
    // Each call's rows in a buffer of their own, so nothing lies after them.
    const std::vector<uint8_t> part(rows.begin() + static_cast<std::ptrdiff_t>(r * row_bytes),
                                    rows.begin() + static_cast<std::ptrdiff_t>((r + n) * row_bytes));
    encode_g4_rows(e, part.data(), n, out);
    if (random() % 2 == 0) {
      coded.insert(coded.end(), out.begin(), out.end());
      out.clear();
    }
    r += n;
  }
  finish_g4_encoding(e, out);
  coded.insert(coded.end(), out.begin(), out.end());
  return coded;
}

// ---- libtiff's tiffcp, run on files ----

// The full path of `name` on PATH, or empty.
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

const std::string tiffcp_path = find_on_path("tiffcp");

#define NEED_TIFFCP()                                                                                   \
  do {                                                                                                  \
    if (tiffcp_path.empty()) GTEST_SKIP() << "tiffcp is not installed (Debian's libtiff-tools; "        \
                                             "scripts/install-deps lists it among the optional packages)"; \
  } while (0)

// Runs tiffcp with `args`, its output and errors into `log`; its exit status,
// or -1 when it did not exit.
int run_tiffcp(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    std::vector<char*> argv{const_cast<char*>("tiffcp")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(tiffcp_path.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// One page of a file as our TIFF reader finds it, with its first strip's bytes.
struct CodedPage {
  uint32_t width = 0, rows = 0, compression = 0, fill_order = 0, strips = 0;
  std::vector<uint8_t> strip;
};

// Every page along the IFD chain of the file at `path`; false when the file
// or one of its directories or strips cannot be read.
bool read_coded_pages(const std::string& path, std::vector<CodedPage>& pages) {
  TiffFile* file = file_open(path.c_str());
  TiffDirectory* d = nullptr;
  if (file == nullptr || new_directory(&d) != 0) {
    if (file) file_close(file);
    return false;
  }
  uint32_t offset = 0;
  bool ok = read_tiff_header(file, offset, d) == 0;
  while (ok && offset != 0 && pages.size() < 10000) {
    uint32_t next = 0;
    ok = read_directory(offset, d, next) == 0 && d->strip_count > 0;
    if (!ok) break;
    CodedPage p{d->image_width, d->image_length, d->compression, d->fill_order, d->strip_count, {}};
    p.strip.resize(d->strip_byte_counts[0]);
    ok = file_seek(file, d->strip_offsets[0]) == 0 &&
         file_read(file, p.strip.data(), d->strip_byte_counts[0]) == int64_t{d->strip_byte_counts[0]};
    pages.push_back(std::move(p));
    release_directory(d, 1);
    offset = next;
  }
  release_directory(d, 0);
  file_close(file);
  return ok;
}

// The pages as one uncompressed TIFF, 1 bits black (WhiteIsZero).
tiffbuild::TiffBuilder uncompressed_file(const std::vector<const Bitmap*>& pages) {
  using namespace tiffbuild;
  TiffBuilder t;
  for (const Bitmap* b : pages) {
    const uint32_t at = t.add_data(b->bits);
    t.add_ifd({long_entry(256, {b->width}), long_entry(257, {b->rows}), short_entry(258, {1}), short_entry(259, {1}),
               short_entry(262, {0}), long_entry(273, {at}), short_entry(277, {1}), long_entry(278, {b->rows}),
               long_entry(279, {b->bits.size()})});
  }
  return t;
}

// tiffcp -c g4 of `input` (the pages given, or all), one strip per page of at
// most `rows` rows, FillOrder 1: the pages of its output as our reader finds them.
std::vector<CodedPage> tiffcp_g4(const TempFolder& folder, const std::string& input, uint32_t rows, int& status,
                                 std::string& errors) {
  const std::string out = folder.file("g4.tif"), log = folder.file("tiffcp.log");
  std::error_code ignored;
  fs::remove(out, ignored);
  status = run_tiffcp({"-c", "g4", "-f", "msb2lsb", "-s", "-r", std::to_string(rows), input, out}, log);
  errors = file_contents(log);
  std::vector<CodedPage> pages;
  if (status == 0 && !read_coded_pages(out, pages)) status = -2;
  return pages;
}

// Where two codings first differ, in words, or empty when they are the same.
std::string difference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
  if (ours == theirs) return {};
  size_t i = 0;
  while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
  return std::to_string(ours.size()) + " bytes against libtiff's " + std::to_string(theirs.size()) +
         ", first different at byte " + std::to_string(i);
}

// Codes every page in both inks, whole and streamed, with noise in the
// padding bits, and compares each with libtiff's coding of the same rows.
void expect_as_libtiff(const std::vector<TestPage>& pages, uint32_t seed) {
  TempFolder folder("fax-encoder");
  std::vector<const Bitmap*> bitmaps;
  uint32_t most_rows = 1;
  for (const TestPage& p : pages) {
    bitmaps.push_back(&p.bits);
    most_rows = std::max(most_rows, p.bits.rows);
  }
  const std::string input = folder.file("pages.tif");
  ASSERT_TRUE(uncompressed_file(bitmaps).write(input));
  int status = 0;
  std::string errors;
  const std::vector<CodedPage> theirs = tiffcp_g4(folder, input, most_rows, status, errors);
  ASSERT_EQ(status, 0) << errors;
  ASSERT_EQ(theirs.size(), pages.size());
  std::mt19937 random(seed);
  std::vector<std::string> faults;
  for (size_t i = 0; i < pages.size(); ++i) {
    const Bitmap& b = pages[i].bits;
    const CodedPage& t = theirs[i];
    ASSERT_TRUE(t.compression == 4 && t.strips == 1 && t.width == b.width && t.rows == b.rows) << pages[i].name;
    const std::vector<uint8_t> noisy = with_noisy_padding(b, random);
    const std::pair<const char*, std::vector<uint8_t>> codings[] = {
        {"ones black", encode_g4_strip(b.bits.data(), b.width, b.rows, FaxInk::ones_black)},
        {"zeros black", encode_g4_strip(complement(b.bits).data(), b.width, b.rows, FaxInk::zeros_black)},
        {"noisy padding", encode_g4_strip(noisy.data(), b.width, b.rows, FaxInk::ones_black)},
        {"streamed", encode_streamed(b.bits, b.width, b.rows, FaxInk::ones_black, 3, random)},
        {"streamed, zeros black", encode_streamed(complement(noisy), b.width, b.rows, FaxInk::zeros_black, 7, random)},
    };
    for (const auto& [how, ours] : codings) {
      const std::string d = difference(ours, t.strip);
      if (!d.empty()) faults.push_back(pages[i].name + " (" + how + "): " + d);
    }
  }
  std::string all;
  for (size_t i = 0; i < faults.size() && i < 20; ++i) all += "\n  " + faults[i];
  EXPECT_TRUE(faults.empty()) << faults.size() << " codings differ from libtiff's:" << all;
}

TEST(EncoderAsLibtiff, PagesAtTheWidthsWhereCodesChange) {
  NEED_TIFFCP();
  expect_as_libtiff(edge_pages(), 11);
}

TEST(EncoderAsLibtiff, SeededRandomPages) {
  NEED_TIFFCP();
  expect_as_libtiff(random_pages(300, 2027), 12);
}

// ---- Our decoder gives the rows back ----

// The rows without their padding bits.
std::vector<uint8_t> page_bits(std::vector<uint8_t> bytes, uint32_t width, uint32_t rows) {
  const size_t row_bytes = (size_t{width} + 7) / 8;
  if (width % 8 != 0)
    for (size_t r = 0; r < rows; ++r) bytes[r * row_bytes + row_bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (width % 8));
  return bytes;
}

TEST(EncoderRoundTrip, OurDecoderGivesBackEverySeededRandomPage) {
  std::vector<TestPage> pages = random_pages(400, 77);
  for (TestPage& p : edge_pages())
    if (p.bits.width <= 10001) pages.push_back(std::move(p));
  std::mt19937 random(78);
  for (const TestPage& p : pages) {
    const Bitmap& b = p.bits;
    const bool zeros_black = random() % 2 == 0;
    const std::vector<uint8_t> rows = zeros_black ? complement(with_noisy_padding(b, random)) : b.bits;
    const std::vector<uint8_t> coded =
        encode_g4_strip(rows.data(), b.width, b.rows, zeros_black ? FaxInk::zeros_black : FaxInk::ones_black);
    // Served in small chunks, so that codes straddle the fetches.
    faxio::reset(coded, 1 + static_cast<uint32_t>(random() % 64));
    ASSERT_EQ(faxio::decode(b.width, b.rows, 4, zeros_black ? 1 : 0), fax_ok) << p.name;
    ASSERT_EQ(page_bits(faxio::sink.bytes, b.width, b.rows), page_bits(rows, b.width, b.rows)) << p.name;
  }
}

// ---- The interface's own cases ----

TEST(Encoder, RefusesWidthsOfZeroAndAboveTheLargest) {
  for (uint32_t width : {0u, fax_encoder_max_width + 1, 0xFFFFFFFFu}) {
    FaxEncoder e;
    EXPECT_FALSE(start_g4_encoding(e, width, FaxInk::ones_black)) << width;
    const uint8_t row[1] = {0x80};
    EXPECT_TRUE(encode_g4_strip(row, width, 1, FaxInk::ones_black).empty()) << width;
    // A refused encoder codes nothing and ends with nothing.
    std::vector<uint8_t> out;
    encode_g4_rows(e, row, 1, out);
    finish_g4_encoding(e, out);
    EXPECT_TRUE(out.empty());
  }
}

TEST(Encoder, EndsWithTheEndOfBlockOrWithoutIt) {
  // No rows: the EOFB alone, 000000000001 000000000001, padded to 3 bytes.
  EXPECT_EQ(encode_g4_strip(nullptr, 1728, 0, FaxInk::ones_black), (std::vector<uint8_t>{0x00, 0x10, 0x01}));
  // One white row is one V0 code (a 1 bit): with the EOFB 25 bits, 4 bytes.
  const std::vector<uint8_t> white(216, 0x00);
  EXPECT_EQ(encode_g4_strip(white.data(), 1728, 1, FaxInk::ones_black),
            (std::vector<uint8_t>{0x80, 0x08, 0x00, 0x80}));
  // Without it, the row alone: 1 bit padded to a byte.
  FaxEncoder e;
  std::vector<uint8_t> out;
  ASSERT_TRUE(start_g4_encoding(e, 1728, FaxInk::zeros_black));
  const std::vector<uint8_t> white_as_ones(216, 0xFF);
  encode_g4_rows(e, white_as_ones.data(), 1, out);
  EXPECT_TRUE(out.empty()) << "a bit short of a byte stays pending";
  finish_g4_encoding(e, out, false);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x80}));
}

// ---- Every bi-level page of the corpus ----

std::vector<std::string> corpus_files() {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(corpus_dir(), error))
    if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  // Without a corpus, one case that says so.
  if (files.empty()) files.push_back("");
  return files;
}

// Files whose pages Debian's libtiff 4.5.0 cannot decode (the PBM exporter's
// corpus test gives the reasons): tiffcp fails on them.
const std::set<std::string> libtiff_cannot_decode = {
    "libtiff-testfax3_bug54_1dnoEOL.tif",
    "libtiff-testfax3_bug_513.tiff",
    "ltnet-G3_Premature_EOL.tif",
    "tm-incorrect-compression-rle-as-g3.tif",
};

class EncoderCorpus : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { ASSERT_TRUE(begin_page_walks()); }
  void TearDown() override {
    close_walk(walk_);
    end_page_walks();
  }
  PageWalk walk_;
};

// A loaded page: its rows as the loader left them (1 bits white), and the ink
// that gives the file's own samples (WhiteIsZero: 1 black; BlackIsZero: 1 white).
struct LoadedPage {
  uint32_t index = 0;
  uint32_t photometric = 0;
  Bitmap bits;  // the samples of a WhiteIsZero page: 1 bits black
  std::vector<uint8_t> loaded;
};

// Each page decoded by our loader and coded by our encoder must be the bytes
// tiffcp -c g4 writes for the same rows: the rows written out uncompressed,
// and where libtiff reads the page as we do, the file's own page.
TEST_P(EncoderCorpus, EveryPageAsTiffcpCodesIt) {
  FAXSHOW_NEED_CORPUS();
  NEED_TIFFCP();
  const std::string path = (corpus_dir() / GetParam()).string();
  if (open_walk(walk_, path.c_str(), 0) != WalkOpen::opened) GTEST_SKIP() << "not a TIFF file the walker opens";
  std::vector<LoadedPage> pages;
  for (uint32_t index = 0; index < 1000; ++index) {
    const PageLoad load = load_walk_page(walk_, PageSettings{});
    if (load.fault == PageFault::none) {
      const PageBitmap& page = walk_page();
      LoadedPage p;
      p.index = index;
      p.photometric = current_directory->photometric;
      p.loaded.assign(page.data.get(), page.data.get() + size_t{page.rows} * page.bytes_per_row);
      p.bits = faxenc::make_bitmap(page.width, page.rows);
      p.bits.bits = complement(p.loaded);
      pages.push_back(std::move(p));
    }
    if (step_forward(walk_) != WalkStep::moved) break;
  }
  close_walk(walk_);
  if (pages.empty()) GTEST_SKIP() << "no page that the loader reads";

  TempFolder folder("fax-encoder-corpus");
  // The rows as loaded, written out uncompressed: every page.
  std::vector<const Bitmap*> bitmaps;
  uint32_t most_rows = 1;
  for (const LoadedPage& p : pages) {
    bitmaps.push_back(&p.bits);
    most_rows = std::max(most_rows, p.bits.rows);
  }
  const std::string input = folder.file("pages.tif");
  ASSERT_TRUE(uncompressed_file(bitmaps).write(input));
  int status = 0;
  std::string errors;
  const std::vector<CodedPage> theirs = tiffcp_g4(folder, input, most_rows, status, errors);
  ASSERT_EQ(status, 0) << errors;
  ASSERT_EQ(theirs.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const Bitmap& b = pages[i].bits;
    const std::vector<uint8_t> ours = encode_g4_strip(pages[i].loaded.data(), b.width, b.rows, FaxInk::zeros_black);
    EXPECT_EQ(difference(ours, theirs[i].strip), "") << "page " << pages[i].index + 1 << " as loaded";
  }

  // The file's own pages through tiffcp (palette pages aside: the loader
  // takes black and white from their maps). libtiff must read each of them
  // as our loader does, but for the pages that the corpus tests show it
  // cannot decode; those are compared above only.
  for (const LoadedPage& p : pages) {
    if (p.photometric > 1) continue;
    const std::vector<CodedPage> page =
        tiffcp_g4(folder, path + "," + std::to_string(p.index), p.bits.rows, status, errors);
    if (status != 0 || page.size() != 1) {
      EXPECT_TRUE(libtiff_cannot_decode.count(GetParam()) == 1)
          << "tiffcp cannot convert page " << p.index + 1 << ": " << errors;
      continue;
    }
    // tiffcp codes the samples: 1 bits black in a WhiteIsZero page, white in a BlackIsZero one.
    const FaxInk ink = p.photometric == 0 ? FaxInk::zeros_black : FaxInk::ones_black;
    faxio::reset(page[0].strip);
    ASSERT_EQ(faxio::decode(p.bits.width, p.bits.rows, 4, ink == FaxInk::zeros_black ? 1 : 0), fax_ok);
    ASSERT_TRUE(page_bits(faxio::sink.bytes, p.bits.width, p.bits.rows) ==
                page_bits(p.loaded, p.bits.width, p.bits.rows))
        << "libtiff reads page " << p.index + 1 << " otherwise than our loader";
    const std::vector<uint8_t> ours = encode_g4_strip(p.loaded.data(), p.bits.width, p.bits.rows, ink);
    EXPECT_EQ(difference(ours, page[0].strip), "") << "page " << p.index + 1 << " of the file";
  }
}

std::string file_case_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.empty() ? "no_corpus" : info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, EncoderCorpus, ::testing::ValuesIn(corpus_files()), file_case_name);

}  // namespace
