// A page switch as the viewer makes it (directory read, checks, page buffer,
// decode, row doubling, first full-scale redraw) beside libtiff's decode alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "pages/load/page_loader.h"
#include "pages/load/prepare_page.h"
#include "viewer/display/show_page.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

// One page opened twice, by our reader and by libtiff, so that each side decodes through its own
// handles. Copies in the list share these pointers, and main releases them once at the end. A
// ratio of 0 means not measured.
struct SwitchPage {
  bench_pages::PageFile file;
  TiffFile* tiff_file = nullptr;
  TiffDirectory* directory = nullptr;
  uint32_t first_offset = 0;
  bench_pages::LibtiffPage* libtiff = nullptr;
  double ratio = 0, ours_ms = 0, libtiff_ms = 0;
};

std::vector<SwitchPage> pages;
// Allocated once, so no switch pays for it in its time; each redraw draws into the same memory.
std::vector<uint8_t> frame(frame_size);

// The switch to the page: its IFD read afresh, loaded, and drawn from its top
// left corner.
bool switch_to(SwitchPage& p) {
  current_directory = p.directory;
  release_directory(p.directory, 1);
  const PageSettings settings;
  const PageLoad load = load_page(p.first_offset, settings);
  if (load.fault != PageFault::none) return false;
  // Comes before the bitmap's sizes are read, so that the redraw gets the prepared page.
  prepare_loaded_page(load, settings);
  const PageBitmap& b = page_bitmap;
  // The frame's width is passed in pixels, eight to a byte: rows of 80 bytes would make it 640
  // wide.
  show_full_scale(frame.data(), b.data.get(), static_cast<int32_t>(b.bytes_per_row),
                  static_cast<int32_t>(b.rows), 0, 0, 0, 0, frame_row_bytes * 8, frame_rows, frame_rows);
  return true;
}

// Takes a copy, so the caller's times keep their order. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 gives v[2], which is 3. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void switch_pair(benchmark::State& state, size_t index) {
  SwitchPage& p = pages[index];
  std::vector<double> ours_times, theirs_times, ratios;
  bool ours_first = true;
  for (auto _ : state) {
    double ours = 0, theirs = 0;
    for (int k = 0; k < 2; ++k) {
      // With ours_first true, k = 0 is ours and k = 1 libtiff's; with false it is the reverse. The
      // flip after each pair keeps either side from always gaining by its place, such as from warm
      // caches.
      const bool mine = (k == 0) == ours_first;
      const auto start = Clock::now();
      const bool ok = mine ? switch_to(p) : bench_pages::libtiff_decode(p.libtiff);
      const double s = std::chrono::duration<double>(Clock::now() - start).count();
      if (!ok) state.SkipWithError("page switch failed");
      (mine ? ours : theirs) = s;
    }
    ours_first = !ours_first;
    benchmark::DoNotOptimize(frame.data());
    // Only our half counts as the iteration's time, so MinTime's 0.2 s is filled by page switches
    // alone.
    state.SetIterationTime(ours);
    ours_times.push_back(ours);
    theirs_times.push_back(theirs);
    ratios.push_back(ours / theirs);
  }
  p.ours_ms = median(ours_times) * 1e3;
  p.libtiff_ms = median(theirs_times) * 1e3;
  // The median of the pairs' ratios, not the ratio of the medians: switches of 2, 3 and 9 ms
  // against 4, 10 and 9 give 0.5, 0.3 and 1, so 0.5, where the medians would give 3 / 9. The
  // halves of a pair run back to back, so a slow spell of the machine tends to touch both.
  p.ratio = median(ratios);
  state.counters["ours_ms"] = p.ours_ms;
  state.counters["libtiff_decode_ms"] = p.libtiff_ms;
  state.counters["ratio"] = p.ratio;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const bench_pages::PageFile& f : bench_pages::make_page_set(FAXSHOW_BENCH_PAGES)) {
    if (f.strips || (f.kind != "letter" && f.kind != "halftone")) continue;
    SwitchPage p;
    p.file = f;
    p.tiff_file = file_open(f.path.c_str());
    if (!p.tiff_file || new_directory(&p.directory) != 0 ||
        read_tiff_header(p.tiff_file, p.first_offset, p.directory) != 0)
      throw std::runtime_error("cannot open " + f.path);
    p.libtiff = bench_pages::libtiff_open(f.path);
    if (!p.libtiff) throw std::runtime_error("libtiff cannot open " + f.path);
    pages.push_back(p);
  }
  for (size_t i = 0; i < pages.size(); ++i)
    benchmark::RegisterBenchmark(("page_switch/" + pages[i].file.name).c_str(),
                                 [i](benchmark::State& s) { switch_pair(s, i); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nPage switch (load, prepare, first full-scale redraw) / libtiff's decode alone\n");
  std::printf("%-26s %10s %10s %7s\n", "page", "switch ms", "libtiff ms", "ratio");
  for (const SwitchPage& p : pages) {
    // A page left out by a benchmark filter keeps its ratio of 0 and gets no row.
    if (p.ratio == 0) continue;
    std::printf("%-26s %10.3f %10.3f %7.3f%s\n", p.file.name.c_str(), p.ours_ms, p.libtiff_ms, p.ratio,
                p.file.name == "letter a4 G4" ? (p.ratio <= 0.6 ? "  (goal <= 0.6)" : "  ** above the goal 0.6")
                                              : "");
  }
  release_page_buffer(page_bitmap);
  for (SwitchPage& p : pages) {
    bench_pages::libtiff_close(p.libtiff);
    release_directory(p.directory, 0);
    file_close(p.tiff_file);
  }
  return 0;
}
