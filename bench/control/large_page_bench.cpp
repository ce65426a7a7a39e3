// Pages of many strips decoded on 1, 2 and 4 threads through the page loader
// (`load_page`: directory read, checks, page buffer, decode), beside libtiff's
// decode of the same file (TIFFReadEncodedStrip over its strips), pair by pair:
// a 600 dpi A3 scan of fine print (7,016 x 9,921) in strips of 64 rows in
// Group 4, LZW, Deflate, PackBits and uncompressed, and the smaller pages
// that place the threshold below which a page stays on one thread.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "pages/load/page_loader.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_file.h"
#include "pages/tiff/tiff_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Coding {
  const char* name;
  int compression;
};

struct LargePage {
  std::string name;  // e.g. "fineprint a3-600 G4"
  std::string path;
  uint32_t width = 0, rows = 0;
  double megapixels = 0;
  TiffFile* file = nullptr;
  TiffDirectory* directory = nullptr;
  uint32_t first_offset = 0;
  bench_pages::LibtiffPage* libtiff = nullptr;
};

struct Figure {
  size_t page = 0;
  uint32_t threads = 0;
  bool default_threshold = false;  // the loader's own threshold, else every page across threads
  double ours_ms = 0, libtiff_ms = 0, ratio = 0;
};

std::vector<LargePage> pages;
std::vector<Figure> figures;

PageSettings settings_for(uint32_t threads, bool default_threshold) {
  PageSettings settings;
  settings.aspect = false;
  settings.decode_threads = threads;
  if (!default_threshold) settings.parallel_page_bytes = 0;
  return settings;
}

bool load(LargePage& p, const PageSettings& settings) {
  current_directory = p.directory;
  release_directory(p.directory, 1);
  return load_page(p.first_offset, settings).fault == PageFault::none;
}

// The loaded page against libtiff's rows (MinIsWhite samples: 1 is black,
// the loaded page's 1 is white).
bool same_as_libtiff(const LargePage& p) {
  const std::vector<uint8_t>& theirs = bench_pages::libtiff_rows(p.libtiff);
  const PageBitmap& b = page_bitmap;
  const size_t size = size_t{b.rows} * b.bytes_per_row;
  if (theirs.size() < size) return false;
  for (size_t i = 0; i < size; ++i)
    if (static_cast<uint8_t>(~b.data[i]) != theirs[i]) return false;
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void pair(benchmark::State& state, size_t figure_index) {
  Figure& f = figures[figure_index];
  LargePage& p = pages[f.page];
  const PageSettings settings = settings_for(f.threads, f.default_threshold);
  std::vector<double> ours_times, theirs_times, ratios;
  bool ours_first = true;
  for (auto _ : state) {
    double ours = 0, theirs = 0;
    for (int k = 0; k < 2; ++k) {
      const bool mine = (k == 0) == ours_first;
      const auto start = Clock::now();
      const bool ok = mine ? load(p, settings) : bench_pages::libtiff_decode(p.libtiff);
      const double s = std::chrono::duration<double>(Clock::now() - start).count();
      if (!ok) state.SkipWithError("decode failed");
      (mine ? ours : theirs) = s;
    }
    ours_first = !ours_first;
    state.SetIterationTime(ours);
    ours_times.push_back(ours);
    theirs_times.push_back(theirs);
    ratios.push_back(ours / theirs);
  }
  f.ours_ms = median(ours_times) * 1e3;
  f.libtiff_ms = median(theirs_times) * 1e3;
  f.ratio = median(ratios);
  state.counters["ours_ms"] = f.ours_ms;
  state.counters["libtiff_ms"] = f.libtiff_ms;
  state.counters["ratio"] = f.ratio;
  state.counters["Mpixel_per_s"] = p.megapixels / (f.ours_ms / 1e3);
}

void add_page(const std::string& folder, const std::string& kind, const std::string& size, const Coding& coding,
              uint32_t rows_per_strip) {
  static std::string drawn_name;
  static std::vector<uint8_t> drawn;
  static uint32_t width = 0, rows = 0;
  if (drawn_name != kind + size) {
    drawn = bench_pages::draw_page(kind, size, width, rows);
    drawn_name = kind + size;
  }
  LargePage p;
  p.name = kind + " " + size + " " + coding.name;
  p.path = folder + "/" + kind + "-" + size + "-" + coding.name + ".tif";
  p.width = width;
  p.rows = rows;
  p.megapixels = double(width) * rows / 1e6;
  bench_pages::write_page(p.path, drawn, width, rows, coding.compression, rows_per_strip);
  p.file = file_open(p.path.c_str());
  if (!p.file || new_directory(&p.directory) != 0 || read_tiff_header(p.file, p.first_offset, p.directory) != 0)
    throw std::runtime_error("cannot open " + p.path);
  p.libtiff = bench_pages::libtiff_open(p.path);
  if (!p.libtiff || !bench_pages::libtiff_decode(p.libtiff)) throw std::runtime_error("libtiff cannot read " + p.path);
  // Every reading checked against libtiff's rows before it is timed.
  for (uint32_t threads : {1u, 2u, 4u})
    if (!load(p, settings_for(threads, false)) || !same_as_libtiff(p))
      throw std::runtime_error(p.name + " on " + std::to_string(threads) + " threads is not libtiff's page");
  pages.push_back(p);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string folder = FAXSHOW_BENCH_PAGES;
  std::filesystem::create_directories(folder);
  TIFFSetWarningHandler(nullptr);
  const Coding g4{"G4", COMPRESSION_CCITTFAX4}, lzw{"LZW", COMPRESSION_LZW},
      deflate{"Deflate", COMPRESSION_ADOBE_DEFLATE}, packbits{"PackBits", COMPRESSION_PACKBITS},
      none{"none", COMPRESSION_NONE};
  // The large page in every coding whose strips are decoded apart.
  for (const Coding& c : {g4, lzw, deflate, packbits, none}) add_page(folder, "fineprint", "a3-600", c, 64);
  const size_t large = pages.size();
  // The threshold: smaller pages of the same kind in the same codings.
  for (const char* size : {"standard", "fine", "a4", "a4-600"})
    for (const Coding& c : {g4, lzw, deflate, packbits}) add_page(folder, "fineprint", size, c, 64);
  for (size_t i = 0; i < pages.size(); ++i) {
    for (uint32_t threads : {1u, 2u, 4u}) figures.push_back(Figure{i, threads, false});
    // The loader as the viewer sets it: four threads above the threshold.
    if (pages[i].name.find(" none") == std::string::npos) figures.push_back(Figure{i, 4, true});
  }
  for (size_t i = 0; i < figures.size(); ++i) {
    const Figure& f = figures[i];
    const std::string name = "large_page/" + pages[f.page].name + "/" +
                             (f.default_threshold ? "default" : std::to_string(f.threads) + "_threads");
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [i](benchmark::State& s) { pair(s, i); })
                  ->UseManualTime()
                  ->Unit(benchmark::kMillisecond);
    if (f.page < large)
      b->Iterations(15);
    else
      b->MinTime(0.2);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nPages of 64-row strips loaded on N threads (load_page) / libtiff's TIFFReadEncodedStrip loop\n");
  std::printf("%-26s %7s %9s %9s %10s %7s %8s\n", "page", "Mpixel", "threads", "ours ms", "libtiff ms", "ratio",
              "Mpix/s");
  for (const Figure& f : figures) {
    if (f.ratio == 0) continue;
    const LargePage& p = pages[f.page];
    const std::string threads = f.default_threshold ? "4, dflt" : std::to_string(f.threads);
    std::printf("%-26s %7.1f %9s %9.2f %10.2f %7.3f %8.0f%s\n", p.name.c_str(), p.megapixels, threads.c_str(),
                f.ours_ms, f.libtiff_ms, f.ratio, p.megapixels / (f.ours_ms / 1e3),
                f.page < large && f.threads == 4 && !f.default_threshold && p.name.find("none") == std::string::npos
                    ? (f.ratio <= 0.3 ? "  (goal <= 0.3)" : "  ** above the goal 0.3")
                    : "");
  }
  release_page_buffer(page_bitmap);
  for (LargePage& p : pages) {
    bench_pages::libtiff_close(p.libtiff);
    release_directory(p.directory, 0);
    file_close(p.file);
  }
  return 0;
}
