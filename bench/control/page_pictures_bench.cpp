// The viewer's grey pictures: the whole-page view (O) of a page already
// decoded, and the grid's pictures (V), each a page loaded, decoded,
// prepared and reduced to its cell, as the grid makes them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "pages/load/page_loader.h"
#include "pages/load/prepare_page.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_reader.h"
#include "viewer/display/grey_picture.h"

namespace {

// Times two ways of making a grey picture and prints the results against goals. main opens the
// chosen pages into one list, registers two benchmarks per page by list index, and has Summary
// copy the reported figures back into the list for the closing table. Both benchmarks load through
// load, which leaves its result in page_bitmap, the one buffer the pages share, so a picture must
// be drawn before another page is loaded. The handles are plain pointers that main releases after
// the runs.
struct BenchPage {
  bench_pages::PageFile file;
  TiffFile* tiff_file = nullptr;
  TiffDirectory* directory = nullptr;
  uint32_t first_offset = 0;
  double whole_ms = 0;
  double grid_pages_per_second = 0;
};

std::vector<BenchPage> pages;

bool load(BenchPage& p) {
  // load_page gets only an offset and settings, so the page's directory has to be made current
  // first. It is released with 1 here because it is used again at once; main passes 0 at the end.
  current_directory = p.directory;
  release_directory(p.directory, 1);
  const PageSettings settings;
  const PageLoad load = load_page(p.first_offset, settings);
  if (load.fault != PageFault::none) return false;
  prepare_loaded_page(load, settings);
  return true;
}

// Loads once, outside the timed loop, so only grey_page is measured. The load cannot be left to an
// earlier benchmark, since page_bitmap may hold another page by then.
void whole_page(benchmark::State& state, size_t index) {
  BenchPage& p = pages[index];
  if (!load(p)) state.SkipWithError("the page does not load");
  const PageBitmap& b = page_bitmap;
  for (auto _ : state) {
    GreyPicture picture = grey_page(b.data.get(), b.width, b.rows, b.bytes_per_row, 0, 640, 480);
    benchmark::DoNotOptimize(picture.levels.data());
  }
  // The time is not known in here; Summary fills it in once the run is reported.
  p.whole_ms = 0;
}

void grid_picture(benchmark::State& state, size_t index) {
  BenchPage& p = pages[index];
  for (auto _ : state) {
    if (!load(p)) state.SkipWithError("the page does not load");
    const PageBitmap& b = page_bitmap;
    GreyPicture picture = grey_page(b.data.get(), b.width, b.rows, b.bytes_per_row, 0, 96, 128);
    benchmark::DoNotOptimize(picture.levels.data());
  }
  // The count becomes a rate when the run ends: 50 pictures in 0.25 s of CPU time give 200 pages a
  // second.
  state.counters["pages_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The results as the run reported them, for the summary.
struct Summary : benchmark::ConsoleReporter {
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      for (BenchPage& p : pages) {
        // MinTime adds a "/min_time" part to the name, so the closing slash matches, and it keeps
        // a page from taking the figures of one whose name merely begins with its own. The time is
        // in milliseconds, the unit set at registration.
        if (name.rfind("whole_page/" + p.file.name + "/", 0) == 0) p.whole_ms = r.GetAdjustedRealTime();
        if (name.rfind("grid_picture/" + p.file.name + "/", 0) == 0) {
          const auto found = r.counters.find("pages_per_s");
          if (found != r.counters.end()) p.grid_pages_per_second = found->second;
        }
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const bench_pages::PageFile& f : bench_pages::make_page_set(FAXSHOW_BENCH_PAGES)) {
    if (f.strips || f.coding != "G4" || f.kind == "blank") continue;
    BenchPage p;
    p.file = f;
    p.tiff_file = file_open(f.path.c_str());
    if (!p.tiff_file || new_directory(&p.directory) != 0 ||
        read_tiff_header(p.tiff_file, p.first_offset, p.directory) != 0)
      throw std::runtime_error("cannot open " + f.path);
    pages.push_back(p);
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    benchmark::RegisterBenchmark(("whole_page/" + pages[i].file.name).c_str(),
                                 [i](benchmark::State& s) { whole_page(s, i); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
    benchmark::RegisterBenchmark(("grid_picture/" + pages[i].file.name).c_str(),
                                 [i](benchmark::State& s) { grid_picture(s, i); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  }
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  benchmark::Shutdown();

  std::printf("\nGrey pictures: the whole page fitted to 640 x 480 after decoding (goal <= 5 ms on A4),\n"
              "the grid's pictures from the coded page (goal >= 100 pages a second on A4)\n");
  std::printf("%-26s %14s %16s\n", "page", "whole page ms", "grid pages / s");
  for (const BenchPage& p : pages) {
    // Only A4 pages have goals, and both must hold: 4 ms with 90 pages a second is a miss.
    const bool a4 = p.file.size == "a4";
    std::printf("%-26s %14.3f %16.0f%s\n", p.file.name.c_str(), p.whole_ms, p.grid_pages_per_second,
                !a4 ? ""
                : (p.whole_ms <= 5 && p.grid_pages_per_second >= 100) ? "  (goals met)"
                                                                      : "  ** a goal is missed");
  }
  release_page_buffer(page_bitmap);
  for (BenchPage& p : pages) {
    release_directory(p.directory, 0);
    file_close(p.tiff_file);
  }
  return 0;
}
