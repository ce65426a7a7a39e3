// The hostile table through fax2pdf, with and without -d: each file gives a
// PDF that qpdf --check accepts, whose pages' Group 4 images decode to the
// pixels the page loader gives (fax2pbm's), or ends with exit 1 and one of
// its messages, leaving nothing where the PDF was to go (no temporary file
// either) and an older PDF there as it was. The files that must give a PDF
// go through in one run of fax2pdf per part, the others one run each.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "child_run.h"
#include "fax_test_io.h"
#include "hostile_files.h"
#include "pages/ccitt/fax_decoder.h"
#include "pages/load/page_loader.h"
#include "pages/load/page_walker.h"
#include "support/temp_folder.h"

namespace {

constexpr int parts = 4;
// Far beyond what any of these runs takes: only a hang reaches it.
constexpr auto deadline = std::chrono::seconds(120);

const std::vector<hostile::HostileFile>& table() {
  static const std::vector<hostile::HostileFile> files = [] {
    std::vector<hostile::HostileFile> all = hostile::hostile_files();
    for (hostile::HostileFile& h : hostile::sound_files()) all.push_back(std::move(h));
    return all;
  }();
  return files;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

bool have_qpdf() {
  static const bool found = [] {
    const TempFolder scratch("hostile-pdf-which");
    return run_child({"/bin/sh", "-c", "command -v qpdf"}, scratch.path().string(), deadline).exit_code == 0;
  }();
  return found;
}

// qpdf's verdict on the PDF at `path`: "" when --check accepts it and it has
// `pages` pages, else what is wrong.
std::string pdf_fault(const std::string& path, size_t pages, const TempFolder& scratch) {
  const ChildRun check = run_child({"/bin/sh", "-c", "qpdf --check \"$1\" && qpdf --show-npages \"$1\"", "sh", path},
                                   scratch.path().string(), deadline);
  if (check.exit_code != 0) return "qpdf --check: exit " + std::to_string(check.exit_code) + "\n" + check.out + check.err;
  const std::vector<std::string> lines = lines_of(check.out);
  if (lines.empty() || lines.back() != std::to_string(pages))
    return "qpdf counts " + (lines.empty() ? "no" : lines.back()) + " pages, not " + std::to_string(pages);
  return "";
}

// One page's pixels: rows of (width + 7) / 8 bytes, 1 bits black, the
// padding bits 0.
struct Pixels {
  uint32_t width = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> bits;
  bool operator==(const Pixels&) const = default;
};

// `rows` of `bytes_per_row` bytes with 1 bits white (as the loader holds a
// page) or black, as Pixels.
Pixels pixels_of(const uint8_t* rows, uint32_t width, uint32_t count, uint32_t bytes_per_row, bool ones_white) {
  Pixels p{width, count, {}};
  const uint32_t row_bytes = (width + 7) / 8;
  p.bits.resize(size_t{row_bytes} * count);
  const auto last_mask = static_cast<uint8_t>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8));
  for (uint32_t y = 0; y < count; ++y)
    for (uint32_t i = 0; i < row_bytes; ++i) {
      uint8_t b = rows[size_t{y} * bytes_per_row + i];
      if (ones_white) b = static_cast<uint8_t>(~b);
      if (i + 1 == row_bytes) b &= last_mask;
      p.bits[size_t{y} * row_bytes + i] = b;
    }
  return p;
}

// Every page of `path` as fax2pdf loads it (the row doubling off), read as
// labelled or forgivingly, up to the first that cannot be loaded.
std::vector<Pixels> loaded_pages(const std::string& path, bool forgiving) {
  std::vector<Pixels> pages;
  if (!begin_page_walks()) return pages;
  PageWalk walk;
  if (open_walk(walk, path.c_str(), 0) == WalkOpen::opened) {
    PageSettings settings;
    settings.aspect = false;
    settings.forgiving = forgiving;
    for (;;) {
      if (load_walk_page(walk, settings).fault != PageFault::none) break;
      const PageBitmap& page = walk_page();
      pages.push_back(pixels_of(page.data.get(), page.width, page.rows, page.bytes_per_row, true));
      if (step_forward(walk) != WalkStep::moved) break;
    }
    close_walk(walk);
  }
  end_page_walks();
  return pages;
}

// The pages of a PDF that fax2pdf wrote, each its Group 4 image decoded:
// the image dictionaries' /Columns, /Rows and /BlackIs1, the stream's bytes
// found through its indirect /Length. A page that does not decode has no
// rows.
std::vector<Pixels> pdf_pages(const std::string& pdf) {
  std::vector<Pixels> pages;
  auto number_after = [&](const std::string& key, size_t at) {
    const size_t k = pdf.find(key, at);
    return k == std::string::npos ? 0ul : std::stoul(pdf.substr(k + key.size()));
  };
  for (size_t at = pdf.find("/Subtype /Image"); at != std::string::npos; at = pdf.find("/Subtype /Image", at + 1)) {
    const size_t end = pdf.find(">>\nstream\n", at);
    if (end == std::string::npos) break;
    const std::string dictionary = pdf.substr(pdf.rfind("<<", at), end - pdf.rfind("<<", at));
    const auto columns = static_cast<uint32_t>(number_after("/Columns ", at));
    const auto rows = static_cast<uint32_t>(number_after("/Rows ", at));
    const bool black_is_1 = dictionary.find("/BlackIs1 true") != std::string::npos;
    const std::string length_object = std::to_string(number_after("/Length ", at));
    const size_t object = pdf.find("\n" + length_object + " 0 obj\n");
    if (object == std::string::npos) break;
    const size_t length = std::stoul(pdf.substr(object + length_object.size() + 8));
    const std::string data = pdf.substr(end + 10, length);
    faxio::reset(std::vector<uint8_t>(data.begin(), data.end()));
    // The decoder gives the coding's black runs as 1 bits; a PDF reader draws
    // them black, or white under BlackIs1.
    if (faxio::decode(columns, rows, 4, 0) != fax_ok) {
      pages.push_back({columns, 0, {}});
      continue;
    }
    pages.push_back(pixels_of(faxio::sink.bytes.data(), columns, rows, (columns + 7) / 8, black_is_1));
  }
  return pages;
}

// Whether the PDF at `pdf_path` holds exactly the pages of `paths` as the
// loader gives them; the first difference otherwise.
std::string pixel_fault(const std::string& pdf_path, const std::vector<std::string>& paths, bool forgiving) {
  std::vector<Pixels> expected;
  for (const std::string& path : paths)
    for (Pixels& p : loaded_pages(path, forgiving)) expected.push_back(std::move(p));
  const std::vector<Pixels> got = pdf_pages(file_contents(pdf_path));
  if (got.size() != expected.size())
    return std::to_string(got.size()) + " images for " + std::to_string(expected.size()) + " pages";
  for (size_t i = 0; i < got.size(); ++i)
    if (!(got[i] == expected[i]))
      return "page " + std::to_string(i + 1) + " of " + std::to_string(got.size()) + ": " +
             std::to_string(got[i].width) + " x " + std::to_string(got[i].rows) + " in the PDF, not the " +
             std::to_string(expected[i].width) + " x " + std::to_string(expected[i].rows) + " loaded" +
             (got[i].width == expected[i].width && got[i].rows == expected[i].rows ? ", pixels differ" : "");
  return "";
}

// The names in `folder`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The exit codes fax2pdf may give the file: without -d 0 for a file that
// decodes, 1 for one refused, either where the damage may decode; with -d the
// code of each status faxcheck may report (clean 0, damaged 3, unreadable 1).
std::set<int> exits(const hostile::HostileFile& h, bool forgiving) {
  if (!forgiving) {
    if (h.messages.empty()) return {0};
    return h.may_decode ? std::set<int>{0, 1} : std::set<int>{1};
  }
  std::set<int> codes;
  for (const std::string& s : hostile::audit_statuses(h)) codes.insert(s == "clean" ? 0 : s == "damaged" ? 3 : 1);
  return codes;
}

std::string text_of(const std::set<int>& codes) {
  std::string text;
  for (int c : codes) text += (text.empty() ? "" : " or ") + std::to_string(c);
  return text;
}

// Checks the lines fax2pdf wrote before its end: each about one page of one
// of `paths` (a page size set within bounds, and under -d how the page was
// read and its damaged rows); whether some named damaged rows.
bool check_page_lines(const std::vector<std::string>& lines, const std::vector<std::string>& paths, bool forgiving) {
  bool damaged = false;
  for (const std::string& line : lines) {
    bool about_a_page = false;
    for (const std::string& path : paths)
      about_a_page |= line.rfind("fax2pdf: " + path + ": page ", 0) == 0;
    EXPECT_TRUE(about_a_page) << "not a line about a page: " << line;
    const bool size_note = line.find(" lies outside 3 to 14400 points a side; set to ") != std::string::npos;
    const bool rows = line.find(" damaged") != std::string::npos && line.find(": rows ") != std::string::npos;
    damaged |= rows;
    if (!forgiving) {
      EXPECT_TRUE(size_note) << "without -d, only a page's size is noted: " << line;
    }
  }
  return damaged;
}

class HostilePdf : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(HostilePdf, EveryFileGivesAValidPdfOrItsMessageAndNoFile) {
  const auto [part, forgiving] = GetParam();
  const TempFolder folder("hostile-pdf");
  const std::filesystem::path inputs = folder.path() / "in";
  std::filesystem::create_directory(inputs);
  std::vector<const hostile::HostileFile*> whole, others;
  std::vector<std::string> whole_paths;
  int index = 0;
  for (const hostile::HostileFile& h : table()) {
    if (index++ % parts != part) continue;
    const std::set<int> codes = exits(h, forgiving);
    if (codes.count(1) == 0) {
      whole.push_back(&h);
      whole_paths.push_back((inputs / (h.name + ".tif")).string());
    } else {
      others.push_back(&h);
    }
  }
  ASSERT_GT(whole.size() + others.size(), 40u);
  for (const auto* list : {&whole, &others})
    for (const hostile::HostileFile* h : *list) folder.write("in/" + h->name + ".tif", h->bytes);
  std::vector<std::string> option;
  if (forgiving) option.push_back("-d");
  int runs = 0;

  // The files that decode (or under -d are written whatever their damage),
  // as one PDF.
  if (!whole.empty()) {
    const std::filesystem::path out = folder.path() / "whole";
    std::filesystem::create_directory(out);
    std::vector<std::string> argv = {FAX2PDF_PATH};
    argv.insert(argv.end(), option.begin(), option.end());
    argv.push_back("-o");
    argv.push_back((out / "OUT.pdf").string());
    argv.insert(argv.end(), whole_paths.begin(), whole_paths.end());
    const ChildRun run = run_child(argv, folder.path().string(), deadline);
    ++runs;
    ASSERT_FALSE(run.timed_out) << "fax2pdf did not end within the deadline";
    ASSERT_EQ(run.signal, 0) << "fax2pdf ended by signal " << run.signal << "\n" << run.err;
    bool some_must_be_damaged = false;
    for (const hostile::HostileFile* h : whole) some_must_be_damaged |= exits(*h, forgiving) == std::set<int>{3};
    if (some_must_be_damaged) {
      EXPECT_EQ(run.exit_code, 3) << run.err;
    } else {
      EXPECT_TRUE(run.exit_code == 0 || (forgiving && run.exit_code == 3)) << "exit " << run.exit_code << "\n"
                                                                             << run.err;
    }
    const bool damaged = check_page_lines(lines_of(run.err), whole_paths, forgiving);
    EXPECT_EQ(damaged, run.exit_code == 3) << run.err;
    EXPECT_EQ(names_in(out), std::vector<std::string>{"OUT.pdf"});
    if (have_qpdf()) {
      EXPECT_EQ(pdf_fault((out / "OUT.pdf").string(), whole.size(), folder), "")
          << "the PDF of " << whole.size() << " files from " << whole.front()->name << " on";
    }
    EXPECT_EQ(pixel_fault((out / "OUT.pdf").string(), whole_paths, forgiving), "")
        << "the PDF of " << whole.size() << " files from " << whole.front()->name << " on";
    std::printf("%zu files in one PDF%s: exit %d, %.3f s of processor time\n", whole.size(),
                forgiving ? " (-d)" : "", run.exit_code, run.cpu_seconds);
  }

  // The rest one by one, every other one over an older PDF.
  for (size_t i = 0; i < others.size(); ++i) {
    const hostile::HostileFile& h = *others[i];
    SCOPED_TRACE(h.name);
    const std::string path = (inputs / (h.name + ".tif")).string();
    const std::filesystem::path out = folder.path() / ("out-" + std::to_string(i));
    std::filesystem::create_directory(out);
    const bool older = i % 2 == 1;
    const std::string older_pdf = "%PDF-1.4\nan older PDF, left as it was\n";
    if (older) {
      FILE* f = std::fopen((out / "OUT.pdf").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs(older_pdf.c_str(), f);
      std::fclose(f);
    }
    std::vector<std::string> argv = {FAX2PDF_PATH};
    argv.insert(argv.end(), option.begin(), option.end());
    argv.insert(argv.end(), {"-o", (out / "OUT.pdf").string(), path});
    const ChildRun run = run_child(argv, folder.path().string(), deadline);
    ++runs;
    ASSERT_FALSE(run.timed_out) << "fax2pdf did not end within the deadline";
    ASSERT_EQ(run.signal, 0) << "fax2pdf ended by signal " << run.signal << "\n" << run.err;
    const std::set<int> codes = exits(h, forgiving);
    EXPECT_EQ(codes.count(run.exit_code), 1u) << "exit " << run.exit_code << ", not " << text_of(codes) << "\n"
                                               << run.err;
    std::vector<std::string> lines = lines_of(run.err);
    if (run.exit_code == 1) {
      ASSERT_FALSE(lines.empty()) << "exit 1 without a message";
      std::vector<std::string> messages;
      for (const std::string& m : h.messages) messages.push_back("fax2pdf: " + hostile::with_path(m, path));
      EXPECT_NE(std::find(messages.begin(), messages.end(), lines.back()), messages.end())
          << "message: " << lines.back();
      lines.pop_back();
      check_page_lines(lines, {path}, forgiving);
      if (older) {
        EXPECT_EQ(names_in(out), std::vector<std::string>{"OUT.pdf"}) << "beside the older PDF";
        EXPECT_EQ(file_contents(out / "OUT.pdf"), older_pdf) << "the older PDF was changed";
      } else {
        EXPECT_EQ(names_in(out), std::vector<std::string>{}) << "left behind after exit 1";
      }
    } else {
      const bool damaged = check_page_lines(lines, {path}, forgiving);
      EXPECT_EQ(damaged, run.exit_code == 3) << run.err;
      EXPECT_EQ(names_in(out), std::vector<std::string>{"OUT.pdf"});
      if (have_qpdf()) {
        EXPECT_EQ(pdf_fault((out / "OUT.pdf").string(), 1, folder), "");
      }
      EXPECT_EQ(pixel_fault((out / "OUT.pdf").string(), {path}, forgiving), "");
    }
  }
  std::printf("%d runs of fax2pdf%s\n", runs, forgiving ? " -d" : "");
  if (!have_qpdf()) GTEST_SKIP() << "qpdf is not installed (apt-get install qpdf): the PDFs were not checked";
}

std::string case_name(const testing::TestParamInfo<std::tuple<int, bool>>& info) {
  return (std::get<1>(info.param) ? "forgiving_" : "as_labelled_") + std::to_string(std::get<0>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Parts, HostilePdf, testing::Combine(testing::Range(0, parts), testing::Bool()), case_name);

}  // namespace
