// Decoding beside libtiff: every page of the set decoded by decode_page through
// the viewer's strip source and row sink, and by libtiff, pair by pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <x86intrin.h>

#include "bench_pages.h"
#include "pages/ccitt/fax_decoder.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/strip_input.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

// One page opened for both decoders.
struct OpenPage {
  bench_pages::PageFile file;
  TiffFile* tiff_file = nullptr;
  TiffDirectory* directory = nullptr;
  bench_pages::LibtiffPage* libtiff = nullptr;
  uint64_t changes = 0;  // changing elements of all rows (pixel -1 white)
};

// The changing elements of rows of `width` pixels, 1 bits black.
uint64_t count_changes(const std::vector<uint8_t>& rows, uint32_t width, uint32_t count) {
  const uint32_t stride = (width + 7) / 8;
  uint64_t n = 0;
  for (uint32_t y = 0; y < count; ++y) {
    bool before = false;
    for (uint32_t x = 0; x < width; ++x) {
      const bool black = (rows[size_t{y} * stride + x / 8] >> (7 - x % 8) & 1) != 0;
      n += black != before;
      before = black;
    }
  }
  return n;
}

// Time-stamp counter ticks per second, against the steady clock.
double tsc_per_second() {
  const auto t0 = Clock::now();
  const uint64_t c0 = __rdtsc();
  while (Clock::now() - t0 < std::chrono::milliseconds(100)) {
  }
  const uint64_t c1 = __rdtsc();
  return static_cast<double>(c1 - c0) / std::chrono::duration<double>(Clock::now() - t0).count();
}
double tsc_hz = 0;

// Our decode as the viewer does it: whole pages through fetch_strip_data, pages
// of several strips strip by strip through fetch_selected_strip.
int32_t our_decode(OpenPage& p) {
  // decode_page is handed bare functions for its input and output and no page, so the page they
  // work on is chosen through globals, which have to be set before the first call.
  current_directory = p.directory;
  TiffDirectory& d = *p.directory;
  // Rewound once per page and not per strip, so that the rows of later strips follow those of
  // earlier ones in the buffer.
  page_bitmap.write_pos = 0;
  const int negate = d.photometric == 0;
  // Set on each decode, to false as well as to true, because pages of either fill order may take
  // turns in one run.
  reverse_strip_bits(d.fill_order == 2);
  const auto compression = static_cast<int>(d.compression);
  // The T.4 options describe Group 3 data only (compression 3); the other codings get 0, whatever
  // the directory holds.
  const uint32_t t4_options = d.compression == 3 ? d.t4_options : 0;
  if (d.strip_count <= 1) {
    // The same page is decoded again and again, so the source's position is put back to "no strip
    // yet, no bytes left"; otherwise it would go on from where the last decode stopped.
    d.current_strip = -1;
    d.strip_bytes_left = 0;
    return decode_page(d.image_width, d.image_length, compression, t4_options, negate, fetch_strip_data,
                       store_rows);
  }
  uint32_t done = 0;
  for (uint32_t s = 0; s < d.strip_count && done < d.image_length; ++s) {
    // tile_length serves as the rows per strip here, and the last strip may be shorter: with 2200
    // rows in strips of 64, 34 strips give 2176 rows and the 35th is decoded with n = 24.
    const uint32_t n = std::min(d.tile_length, d.image_length - done);
    select_strip(s);
    const int32_t status =
        decode_page(d.image_width, n, compression, t4_options, negate, fetch_selected_strip, store_rows);
    if (status != fax_ok) return status;
    done += n;
  }
  return fax_ok;
}

OpenPage open_page(const bench_pages::PageFile& f) {
  OpenPage p;
  p.file = f;
  p.tiff_file = file_open(f.path.c_str());
  if (!p.tiff_file || new_directory(&p.directory) != 0) throw std::runtime_error("cannot open " + f.path);
  uint32_t first = 0, next = 0;
  // The header supplies the offset of the first directory, which read_directory needs, so the
  // order of the two calls matters.
  if (read_tiff_header(p.tiff_file, first, p.directory) != 0 || read_directory(first, p.directory, next) != 0)
    throw std::runtime_error("cannot read " + f.path);
  p.libtiff = bench_pages::libtiff_open(f.path);
  if (!p.libtiff) throw std::runtime_error("libtiff cannot open " + f.path);
  return p;
}

// Both decoders must give the same rows (ours complemented: the viewer keeps
// white as 1 bits for a min-is-white page).
void check_same_rows(OpenPage& p) {
  const uint32_t bytes = (p.file.width + 7) / 8 * p.file.rows;
  if (allocate_page_buffer(page_bitmap, bytes) != 0) throw std::runtime_error("no page buffer");
  if (our_decode(p) != fax_ok || !bench_pages::libtiff_decode(p.libtiff))
    throw std::runtime_error("decoding failed: " + p.file.name);
  const std::vector<uint8_t>& theirs = bench_pages::libtiff_rows(p.libtiff);
  for (uint32_t i = 0; i < bytes; ++i)
    if (static_cast<uint8_t>(~page_bitmap.data[i]) != theirs[i])
      throw std::runtime_error("rows differ from libtiff's: " + p.file.name);
  p.changes = count_changes(theirs, p.file.width, p.file.rows);
}

struct PairTimes {
  // Entry i of both vectors comes from the same pass of the benchmark loop; page_ratio relies on
  // that when it divides them.
  std::vector<double> ours, theirs;  // seconds, pair by pair
};

std::vector<OpenPage> pages;
// Keyed by page name and kept outside decode_pair, since the library may call that function
// several times for one page while it looks for an iteration count.
std::map<std::string, PairTimes> results;

// Takes a copy, so sorting leaves the caller's pairing intact. An even count gives the upper
// middle value ({1, 2, 3, 4} gives 3), and an empty vector gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Pixels of the page, in millions.
double megapixels(const OpenPage& p) { return static_cast<double>(p.file.width) * p.file.rows / 1e6; }

// Time-stamp counter cycles of our decode per changing element of the page
// (at the counter's rate, which is the nominal clock, not a boosted one).
double cycles_per_change(const OpenPage& p, double seconds) {
  return p.changes == 0 ? 0 : seconds * tsc_hz / static_cast<double>(p.changes);
}

// Ours and libtiff's decode of the same page, alternating which goes first;
// the iteration's time is ours.
void decode_pair(benchmark::State& state, size_t index) {
  OpenPage& p = pages[index];
  const uint32_t bytes = (p.file.width + 7) / 8 * p.file.rows;
  if (allocate_page_buffer(page_bitmap, bytes) != 0) {
    state.SkipWithError("no page buffer");
    return;
  }
  PairTimes& t = results[p.file.name];
  std::vector<double> ratios;
  bool ours_first = true;
  for (auto _ : state) {
    double ours = 0, theirs = 0;
    for (int k = 0; k < 2; ++k) {
      const auto start = Clock::now();
      bool ok;
      if ((k == 0) == ours_first)
        ok = our_decode(p) == fax_ok;
      else
        ok = bench_pages::libtiff_decode(p.libtiff);
      const double s = std::chrono::duration<double>(Clock::now() - start).count();
      if (!ok) state.SkipWithError("decoding failed");
      ((k == 0) == ours_first ? ours : theirs) = s;
    }
    ours_first = !ours_first;
    benchmark::DoNotOptimize(page_bitmap.data.get());
    state.SetIterationTime(ours);
    t.ours.push_back(ours);
    t.theirs.push_back(theirs);
    ratios.push_back(ours / theirs);
  }
  state.counters["ours_ms"] = median(t.ours) * 1e3;
  state.counters["libtiff_ms"] = median(t.theirs) * 1e3;
  state.counters["ratio"] = median(ratios);
  state.counters["coded_kB"] = static_cast<double>(p.file.coded_bytes) / 1e3;
  // Our decoder's throughput: whole pages, and coded megabytes, per second.
  state.counters["pages_per_s"] = 1.0 / median(t.ours);
  state.counters["coded_MB_per_s"] = static_cast<double>(p.file.coded_bytes) / 1e6 / median(t.ours);
  state.counters["Mpixel_per_s"] = megapixels(p) / median(t.ours);
  state.counters["cycles_per_change"] = cycles_per_change(p, median(t.ours));
  release_page_buffer(page_bitmap);
}

// The ratio of one page: the median of its pair-by-pair ratios.
double page_ratio(const PairTimes& t) {
  std::vector<double> r;
  // Dividing pair by pair keeps slow moments of the machine from counting on one side only. Ours
  // {1, 4, 3} against {2, 4, 2} gives 0.5, 1 and 1.5, so a median of 1, where the ratio of the two
  // medians would be 1.5.
  for (size_t i = 0; i < t.ours.size(); ++i) r.push_back(t.ours[i] / t.theirs[i]);
  return median(r);
}

// The goals by coding: the geometric mean over the text pages, and the
// largest ratio of any page.
struct Goal {
  double text_mean;
  double largest;
};

Goal goal_of(const std::string& coding) {
  if (coding == "G4" || coding == "G3 2-D") return {0.4, 0.8};
  return {0.35, 0.8};
}

void print_summary() {
  std::printf("\nDecoding, ours / libtiff (median of pair-by-pair ratios)\n");
  std::printf("%-28s %10s %10s %7s %8s %8s\n", "page", "ours ms", "libtiff ms", "ratio", "Mpix/s", "cyc/chg");
  std::map<std::string, std::vector<double>> text_ratios;
  std::map<std::string, std::pair<double, std::string>> worst;  // by coding
  for (const OpenPage& p : pages) {
    const PairTimes& t = results[p.file.name];
    if (t.ours.empty()) continue;
    const double r = page_ratio(t);
    std::printf("%-28s %10.3f %10.3f %7.3f %8.0f %8.1f\n", p.file.name.c_str(), median(t.ours) * 1e3,
                median(t.theirs) * 1e3, r, megapixels(p) / median(t.ours), cycles_per_change(p, median(t.ours)));
    auto& w = worst[p.file.coding];
    if (r > w.first) w = {r, p.file.name};
    if (p.file.text) text_ratios[p.file.coding].push_back(r);
  }
  std::printf("\nGeometric mean over the text pages (letter, fine print) and the largest ratio:\n");
  for (auto& [coding, ratios] : text_ratios) {
    double log_sum = 0;
    for (double r : ratios) log_sum += std::log(r);
    const double g = std::exp(log_sum / static_cast<double>(ratios.size()));
    const Goal goal = goal_of(coding);
    const auto& [largest, page] = worst[coding];
    std::printf("  %-6s mean %.3f over %zu pages (goal <= %.2f)%s; largest %.3f, %s (goal <= %.1f)%s\n",
                coding.c_str(), g, ratios.size(), goal.text_mean, g <= goal.text_mean ? "" : " **", largest,
                page.c_str(), goal.largest, largest <= goal.largest ? "" : " **");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tsc_hz = tsc_per_second();
  for (const bench_pages::PageFile& f : bench_pages::make_page_set(FAXSHOW_BENCH_PAGES)) {
    pages.push_back(open_page(f));
    check_same_rows(pages.back());
  }
  for (size_t i = 0; i < pages.size(); ++i)
    benchmark::RegisterBenchmark(("decode/" + pages[i].file.name).c_str(),
                                 [i](benchmark::State& s) { decode_pair(s, i); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  for (OpenPage& p : pages) {
    bench_pages::libtiff_close(p.libtiff);
    release_directory(p.directory, 0);
    file_close(p.tiff_file);
  }
  return 0;
}
