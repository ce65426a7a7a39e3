// The hostile table: every hostile file through fax2pbm, as a user would run
// it, and through the page walker in this process. Each must end with one of
// its clear messages and exit 1, or (where damage can still decode) with
// every page written whole; within a generous deadline, never by a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "child_run.h"
#include "export/fax2pbm.h"
#include "hostile_files.h"
#include "support/temp_folder.h"
#include "pages/load/page_loader.h"
#include "pages/load/page_walker.h"

namespace {

// Far beyond what any of these files takes (a fraction of a second each,
// several under the sanitizers): only a hang reaches it.
constexpr auto deadline = std::chrono::seconds(120);

ChildRun run_fax2pbm(const std::vector<std::string>& args, const TempFolder& folder) {
  std::vector<std::string> argv = {FAX2PBM_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_child(argv, folder.path().string(), deadline);
}

// True when `text` is a sequence of whole binary PBM images, at least one;
// `pages` counts them.
bool whole_pbms(const std::string& text, size_t& pages) {
  pages = 0;
  size_t at = 0;
  while (at < text.size()) {
    unsigned width = 0, rows = 0;
    int used = 0;
    if (std::sscanf(text.c_str() + at, "P4\n%u %u\n%n", &width, &rows, &used) != 2 || used == 0) return false;
    const uint64_t bytes = uint64_t{(width + 7u) / 8u} * rows;
    if (width == 0 || rows == 0 || text.size() - at - static_cast<size_t>(used) < bytes) return false;
    at += static_cast<size_t>(used) + bytes;
    ++pages;
  }
  return pages > 0;
}

// The first fault of the file through the page walker, as fax2pbm meets it:
// the message it would print, or "" when every page loads.
std::string walker_message(const std::string& path) {
  if (!begin_page_walks()) return "begin_page_walks failed";
  PageWalk walk;
  std::string message;
  switch (open_walk(walk, path.c_str(), 0)) {
    case WalkOpen::opened:
      break;
    case WalkOpen::cannot_open:
      return "cannot open";
    case WalkOpen::not_tiff:
      end_page_walks();
      return hostile::with_path(hostile::not_tiff, path);
  }
  PageSettings settings;
  for (;;) {
    const PageLoad load = load_walk_page(walk, settings);
    if (load.fault != PageFault::none) {
      message = page_fault_message(load, path, fax2pbm_bad_code_hint);
      while (!message.empty() && message.back() == '\n') message.pop_back();
      break;
    }
    if (step_forward(walk) != WalkStep::moved) break;
  }
  close_walk(walk);
  end_page_walks();
  return message;
}

class HostileTable : public testing::TestWithParam<hostile::HostileFile> {};

TEST_P(HostileTable, EndsWithItsMessageOrAWholePage) {
  const hostile::HostileFile& h = GetParam();
  TempFolder folder("hostile");
  const std::string path = folder.write(h.name + ".tif", h.bytes);
  const ChildRun run = run_fax2pbm({path}, folder);
  ASSERT_FALSE(run.timed_out) << "fax2pbm did not end within the deadline";
  ASSERT_EQ(run.signal, 0) << "fax2pbm ended by signal " << run.signal << "\n" << run.err;

  std::vector<std::string> lines;
  for (const std::string& m : h.messages) lines.push_back("fax2pbm: " + hostile::with_path(m, path) + "\n");
  size_t pages = 0;
  if (run.exit_code == 0) {
    EXPECT_TRUE(h.may_decode || h.messages.empty()) << "decoded a file that must be refused";
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(whole_pbms(run.out, pages)) << "standard output is not whole PBM pages";
  } else {
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(std::find(lines.begin(), lines.end(), run.err), lines.end())
        << "message: " << run.err;
  }
  std::printf("%s: exit %d, %.3f s of processor time, %s", h.name.c_str(), run.exit_code, run.cpu_seconds,
              run.err.empty() ? "no message\n" : run.err.c_str());

  // The loader in this process meets the same first fault.
  const std::string in_process = walker_message(path);
  if (run.exit_code == 0)
    EXPECT_EQ(in_process, "");
  else
    EXPECT_EQ("fax2pbm: " + in_process + "\n", run.err);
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

// The rows of each PBM page of `text` (whole_pbms said it is whole).
std::vector<uint32_t> pbm_rows(const std::string& text) {
  std::vector<uint32_t> rows;
  size_t at = 0;
  while (at < text.size()) {
    unsigned width = 0, count = 0;
    int used = 0;
    if (std::sscanf(text.c_str() + at, "P4\n%u %u\n%n", &width, &count, &used) != 2) break;
    rows.push_back(count);
    at += static_cast<size_t>(used) + uint64_t{(width + 7u) / 8u} * count;
  }
  return rows;
}

// Under -d: every page written, or one of the file's messages at the end;
// before it only lines of the damage report, each naming its page, every
// damaged run inside its page; exit 3 exactly when a run was reported.
TEST_P(HostileTable, ForgivingReadingWritesThePageOrSaysWhy) {
  const hostile::HostileFile& h = GetParam();
  TempFolder folder("hostile");
  const std::string path = folder.write(h.name + ".tif", h.bytes);
  const ChildRun plain = run_fax2pbm({path}, folder);
  const ChildRun run = run_fax2pbm({"-d", path}, folder);
  ASSERT_FALSE(run.timed_out) << "fax2pbm -d did not end within the deadline";
  ASSERT_EQ(run.signal, 0) << "fax2pbm -d ended by signal " << run.signal << "\n" << run.err;
  std::printf("%s: -d exit %d, %.3f s of processor time (%.3f s without -d)\n", h.name.c_str(), run.exit_code,
              run.cpu_seconds, plain.cpu_seconds);

  std::vector<std::string> lines = lines_of(run.err);
  if (run.exit_code == 1) {
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> messages;
    for (const std::string& m : h.messages) messages.push_back("fax2pbm: " + hostile::with_path(m, path));
    EXPECT_NE(std::find(messages.begin(), messages.end(), lines.back()), messages.end())
        << "last message: " << lines.back();
    lines.pop_back();
    EXPECT_FALSE(h.forgiven) << "the forgiving reading gave up: " << run.err;
  } else {
    ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 3) << "exit " << run.exit_code << "\n" << run.err;
    size_t pages = 0;
    EXPECT_TRUE(whole_pbms(run.out, pages)) << "standard output is not whole PBM pages";
  }
  const std::vector<uint32_t> rows = pbm_rows(run.out);
  const std::string prefix = "fax2pbm: " + path + ": page ";
  bool damaged = false;
  for (const std::string& line : lines) {
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << "not a line of the damage report: " << line;
    unsigned page = 0, first = 0, last = 0;
    int used = 0;
    if (std::sscanf(line.c_str() + prefix.size(), "%u: rows %u-%u damaged%n", &page, &first, &last, &used) == 3 &&
        prefix.size() + static_cast<size_t>(used) == line.size()) {
      damaged = true;
      ASSERT_GE(page, 1u);
      EXPECT_LE(first, last) << line;
      EXPECT_GE(first, 1u) << line;
      if (page <= rows.size()) {
        EXPECT_LE(last, rows[page - 1]) << line;
      }
    }
  }
  if (run.exit_code != 1) {
    EXPECT_EQ(run.exit_code == 3, damaged) << run.err;
  }
  // Damage that cannot decode is reported as damaged rows.
  if (h.forgiven && !h.may_decode) {
    EXPECT_EQ(run.exit_code, 3) << run.err;
  }
  // A file that decodes as labelled is written as without -d, unless -d
  // finds more than the coding's end after a strip's rows: then the strip
  // is read tolerantly and its rows reported (exit 3).
  if (plain.exit_code == 0) {
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 3);
    if (run.exit_code == 0) {
      EXPECT_EQ(run.out, plain.out) << "-d changed a page that decodes as labelled";
    }
  }
}

std::string case_name(const testing::TestParamInfo<hostile::HostileFile>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileTable, testing::ValuesIn(hostile::hostile_files()), case_name);
// The pages before their damage: each decodes whole, or the damage rows would
// test nothing.
INSTANTIATE_TEST_SUITE_P(Sound, HostileTable, testing::ValuesIn(hostile::sound_files()), case_name);

TEST(HostileFiles, NamesAreDistinctAndEveryFileHasAnAnswer) {
  const auto files = hostile::hostile_files();
  std::vector<std::string> names;
  for (const auto& h : files) {
    names.push_back(h.name);
    EXPECT_TRUE(!h.messages.empty() || h.may_decode) << h.name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
