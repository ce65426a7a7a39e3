// The forgiving reading's cost: a clean page loaded with it beside the same
// page loaded without it (the goal: at most 2 % more), and a damaged page's
// recovery beside the clean page's load (the goal: at most 20 x per damaged
// region), in every CCITT coding.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "pages/load/page_loader.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

// Copying this struct copies the pointers only, so close_file must be called for just one of the
// copies.
struct OpenFile {
  TiffFile* file = nullptr;
  TiffDirectory* directory = nullptr;
  uint32_t first_offset = 0;
};

// Reads only the header, which gives `first_offset`; the directory at that offset is read later,
// by load or damaged_copy.
OpenFile open_file(const std::string& path) {
  OpenFile f;
  f.file = file_open(path.c_str());
  if (!f.file || new_directory(&f.directory) != 0 || read_tiff_header(f.file, f.first_offset, f.directory) != 0)
    throw std::runtime_error("cannot open " + path);
  return f;
}

void close_file(OpenFile& f) {
  release_directory(f.directory, 0);
  file_close(f.file);
}

// Loads the file's first page; false on a fault.
bool load(OpenFile& f, bool forgiving, uint32_t* damaged = nullptr) {
  // load_page has no directory parameter, so the file to load is selected through this global. It
  // must be set before every load because the benchmarks switch between files.
  current_directory = f.directory;
  // Part of the timed work, and the same for both sides of a pair. The directory stays in use
  // after this call, unlike after the one in close_file.
  release_directory(f.directory, 1);
  PageSettings settings;
  settings.forgiving = forgiving;
  const PageLoad l = load_page(f.first_offset, settings);
  if (damaged) *damaged = damaged_row_count(l.damage);
  return l.fault == PageFault::none;
}

// A copy of the page's file with one damaged region: `bytes` bytes of its
// one strip, from 40 % into it, flipped.
std::string damaged_copy(const bench_pages::PageFile& page, uint32_t bytes) {
  // The file is opened as a TIFF just to find where its strip lies, then closed and read again as
  // plain bytes.
  OpenFile f = open_file(page.path);
  current_directory = f.directory;
  uint32_t next = 0;
  if (read_directory(f.first_offset, f.directory, next) != 0) throw std::runtime_error("no IFD in " + page.path);
  const uint32_t offset = f.directory->strip_offsets.at(0);
  const uint32_t count = f.directory->strip_byte_counts.at(0);
  close_file(f);
  std::ifstream in(page.path, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With a strip of 1000 bytes, 16 bytes from position 400 are changed. The mask starts at 0x5A
  // and grows by 17 per byte, and it is not zero for any of those 16, so each of them really
  // differs. at() throws if the position lies outside the file.
  for (uint32_t i = 0; i < bytes; ++i) data.at(offset + count * 4 / 10 + i) ^= static_cast<char>(0x5A + 17 * i);
  const std::string path = page.path + ".damaged-" + std::to_string(bytes) + ".tif";
  // The temporary stream is closed at the end of this statement, so the copy is complete on disk
  // before its path is returned.
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  return path;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One page's open files and its results. `damaged` holds null pointers unless `have_damaged` is
// set, so test that before loading or closing it.
struct Row {
  std::string name;
  OpenFile clean, damaged;
  bool have_damaged = false;
  double clean_ms = 0, forgiving_ms = 0, overhead = 0;  // clean page, without and with the setting
  double recovery_ms = 0, recovery_ratio = 0;            // damaged page with it / clean page without it
  uint32_t damaged_rows = 0;
};

std::vector<Row> rows;

// Pairs of loads in alternating order; `second` loads the damaged file.
void pair(benchmark::State& state, size_t index, bool damaged) {
  Row& r = rows[index];
  std::vector<double> a_times, b_times, ratios;
  bool a_first = true;
  for (auto _ : state) {
    double a = 0, b = 0;
    for (int k = 0; k < 2; ++k) {
      const bool first = (k == 0) == a_first;
      const auto start = Clock::now();
      // The first kind of load is the baseline in both benchmarks: the clean page without the
      // setting. The other turns the setting on, for the damaged file or for the same clean one.
      const bool ok = first ? load(r.clean, false) : damaged ? load(r.damaged, true, &r.damaged_rows)
                                                             : load(r.clean, true);
      const double s = std::chrono::duration<double>(Clock::now() - start).count();
      if (!ok) state.SkipWithError("load failed");
      (first ? a : b) = s;
    }
    a_first = !a_first;
    // The reported time is that of the load with the setting on; the baseline shows only through
    // the ratio.
    state.SetIterationTime(b);
    a_times.push_back(a);
    b_times.push_back(b);
    ratios.push_back(b / a);
  }
  // The results are assigned, not accumulated, so if the library calls this more than once for a
  // page, the row keeps the figures of the last call.
  if (damaged) {
    r.recovery_ms = median(b_times) * 1e3;
    r.recovery_ratio = median(ratios);
  } else {
    r.clean_ms = median(a_times) * 1e3;
    r.forgiving_ms = median(b_times) * 1e3;
    r.overhead = median(ratios);
  }
  state.counters["ratio"] = median(ratios);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const bench_pages::PageFile& f : bench_pages::make_page_set(FAXSHOW_BENCH_PAGES)) {
    // Pages in several strips are left out, since damaged_copy works on strip 0 and takes it for
    // the whole page.
    if (f.strips || f.size != "fine" || (f.kind != "letter" && f.kind != "form")) continue;
    Row r;
    r.name = f.name;
    r.clean = open_file(f.path);
    // Only the letter pages get a damaged copy; the forms serve just to measure the cost on clean
    // pages.
    if (f.kind == "letter") {
      r.damaged = open_file(damaged_copy(f, 16));
      r.have_damaged = true;
    }
    // The row in the vector takes over the open files; `r` goes out of scope without closing them.
    rows.push_back(r);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    benchmark::RegisterBenchmark(("forgiving_clean/" + rows[i].name).c_str(),
                                 [i](benchmark::State& s) { pair(s, i, false); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3);
    if (rows[i].have_damaged)
      benchmark::RegisterBenchmark(("forgiving_damaged/" + rows[i].name).c_str(),
                                   [i](benchmark::State& s) { pair(s, i, true); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.3);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nThe forgiving reading on clean pages: load with it / load without it\n");
  std::printf("%-26s %10s %10s %8s\n", "page", "plain ms", "forgiving", "ratio");
  // The ratio is the median over pairs, so it can differ a little from the quotient of the two
  // times printed beside it. A ratio of 1.015 meets the goal, and 1.03 is marked.
  for (const Row& r : rows)
    std::printf("%-26s %10.3f %10.3f %8.3f%s\n", r.name.c_str(), r.clean_ms, r.forgiving_ms, r.overhead,
                r.overhead <= 1.02 ? "  (goal <= 1.02)" : "  ** above the goal 1.02");
  std::printf("\nOne damaged region (16 bytes at 40 %% of the strip): recovery / clean load\n");
  std::printf("%-26s %10s %10s %8s %8s\n", "page", "clean ms", "damaged", "ratio", "rows");
  for (const Row& r : rows) {
    if (!r.have_damaged) continue;
    std::printf("%-26s %10.3f %10.3f %8.2f %8u%s\n", r.name.c_str(), r.clean_ms, r.recovery_ms,
                r.recovery_ratio, r.damaged_rows,
                r.recovery_ratio <= 20 ? "  (goal <= 20)" : "  ** above the goal 20");
  }
  // The loads share one page buffer, so it is released once, after the last of them, and not per
  // file.
  release_page_buffer(page_bitmap);
  for (Row& r : rows) {
    close_file(r.clean);
    if (r.have_damaged) close_file(r.damaged);
  }
  return 0;
}
