// Group 4 encoding beside libtiff: every page of the set (drawn, never read
// from a file) coded by encode_g4_rows and by libtiff's TIFFWriteEncodedStrip
// into a TIFF held in memory, pair by pair. Both codings are checked to be
// the same bytes first.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "fuzz/libtiff_memory.h"
#include "pages/ccitt/fax_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// A one-strip Group 4 page of the rows' size, WhiteIsZero (1 bits black, as
// the pages are drawn), FillOrder 1.
void set_page_fields(TIFF* t, uint32_t width, uint32_t rows) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
}

struct Page {
  std::string name;
  bool text = false;
  uint32_t width = 0, rows = 0;
  std::vector<uint8_t> bits;  // 1 black
  std::vector<uint8_t> coded;  // ours, kept between runs
  FaxEncoder encoder;
  std::unique_ptr<MemoryTiff> file = std::make_unique<MemoryTiff>();  // stays where libtiff has it
  TIFF* tiff = nullptr;  // open for writing over `file`, the strip written again each time
};

// Ours: the whole page into a byte vector that keeps its room between runs.
void our_encode(Page& p) {
  p.coded.clear();
  start_g4_encoding(p.encoder, p.width, FaxInk::ones_black);
  encode_g4_rows(p.encoder, p.bits.data(), p.rows, p.coded);
  finish_g4_encoding(p.encoder, p.coded);
}

// libtiff's: the strip written again into the open file. Each write goes to
// the file's end, so the file is cut back to its header before it.
bool libtiff_encode(Page& p) {
  return TIFFWriteEncodedStrip(p.tiff, 0, p.bits.data(), tmsize_t(p.bits.size())) == tmsize_t(p.bits.size());
}

void rewind_libtiff(Page& p) { p.file->bytes.resize(std::min<size_t>(p.file->bytes.size(), 8)); }

// libtiff's coding of the page, through a file written and read back whole.
std::vector<uint8_t> libtiff_strip(const Page& p) {
  MemoryTiff f;
  TIFF* t = open_memory_tiff(f, "w");
  if (!t) throw std::runtime_error("libtiff cannot open a file in memory");
  set_page_fields(t, p.width, p.rows);
  std::vector<uint8_t> rows = p.bits;
  if (TIFFWriteEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size())) < 0) throw std::runtime_error("libtiff write");
  TIFFClose(t);
  std::vector<uint8_t> strip = raw_strip_of(f);
  if (strip.empty()) throw std::runtime_error("libtiff wrote no strip it can read back");
  return strip;
}

Page make_page(const std::string& kind, const std::string& size) {
  Page p;
  p.name = kind + " " + size;
  p.text = kind == "letter" || kind == "fineprint";
  p.bits = bench_pages::draw_page(kind, size, p.width, p.rows);
  our_encode(p);
  if (p.coded != libtiff_strip(p)) throw std::runtime_error("our coding differs from libtiff's: " + p.name);
  p.tiff = open_memory_tiff(*p.file, "w");
  if (!p.tiff) throw std::runtime_error("libtiff cannot open a file in memory");
  set_page_fields(p.tiff, p.width, p.rows);
  if (!libtiff_encode(p)) throw std::runtime_error("libtiff cannot write " + p.name);
  return p;
}

struct PairTimes {
  std::vector<double> ours, theirs;
};

std::vector<Page> pages;
std::map<std::string, PairTimes> results;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Ours and libtiff's coding of the same rows, alternating which goes first;
// the iteration's time is ours.
void encode_pair(benchmark::State& state, size_t index) {
  Page& p = pages[index];
  PairTimes& t = results[p.name];
  bool ours_first = true;
  for (auto _ : state) {
    double ours = 0, theirs = 0;
    for (int k = 0; k < 2; ++k) {
      const bool mine = (k == 0) == ours_first;
      if (!mine) rewind_libtiff(p);
      const auto start = Clock::now();
      bool ok = true;
      if (mine)
        our_encode(p);
      else
        ok = libtiff_encode(p);
      const double s = std::chrono::duration<double>(Clock::now() - start).count();
      if (!ok) state.SkipWithError("libtiff failed");
      (mine ? ours : theirs) = s;
    }
    ours_first = !ours_first;
    benchmark::DoNotOptimize(p.coded.data());
    state.SetIterationTime(ours);
    t.ours.push_back(ours);
    t.theirs.push_back(theirs);
  }
  std::vector<double> ratios;
  for (size_t i = 0; i < t.ours.size(); ++i) ratios.push_back(t.ours[i] / t.theirs[i]);
  state.counters["ours_ms"] = median(t.ours) * 1e3;
  state.counters["libtiff_ms"] = median(t.theirs) * 1e3;
  state.counters["ratio"] = median(ratios);
  state.counters["coded_kB"] = double(p.coded.size()) / 1e3;
  state.counters["rows_MB_per_s"] = double(p.bits.size()) / 1e6 / median(t.ours);
}

double page_ratio(const PairTimes& t) {
  std::vector<double> r;
  for (size_t i = 0; i < t.ours.size(); ++i) r.push_back(t.ours[i] / t.theirs[i]);
  return median(r);
}

// Goals: the geometric mean over the text pages at most 0.5, every page at most 0.8.
constexpr double goal_text_mean = 0.5;
constexpr double goal_largest = 0.8;

void print_summary() {
  std::printf("\nGroup 4 encoding, ours / libtiff (median of pair-by-pair ratios)\n");
  std::printf("%-22s %10s %10s %7s %10s\n", "page", "ours ms", "libtiff ms", "ratio", "coded kB");
  double log_sum = 0, largest = 0;
  size_t text_pages = 0;
  std::string worst;
  for (const Page& p : pages) {
    const PairTimes& t = results[p.name];
    if (t.ours.empty()) continue;
    const double r = page_ratio(t);
    std::printf("%-22s %10.3f %10.3f %7.3f %10.1f\n", p.name.c_str(), median(t.ours) * 1e3, median(t.theirs) * 1e3,
                r, double(p.coded.size()) / 1e3);
    if (r > largest) {
      largest = r;
      worst = p.name;
    }
    if (p.text) {
      log_sum += std::log(r);
      ++text_pages;
    }
  }
  if (text_pages == 0) return;
  const double g = std::exp(log_sum / double(text_pages));
  std::printf("\nGeometric mean over the %zu text pages (letter, fine print): %.3f (goal <= %.1f)%s\n", text_pages, g,
              goal_text_mean, g <= goal_text_mean ? "" : " **");
  std::printf("Largest ratio: %.3f, %s (goal <= %.1f)%s\n", largest, worst.c_str(), goal_largest,
              largest <= goal_largest ? "" : " **");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const char* size : {"fine", "standard", "a4"})
    for (const char* kind : {"letter", "form", "fineprint", "blank", "halftone"}) pages.push_back(make_page(kind, size));
  for (size_t i = 0; i < pages.size(); ++i)
    benchmark::RegisterBenchmark(("encode_g4/" + pages[i].name).c_str(), [i](benchmark::State& s) { encode_pair(s, i); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  for (Page& p : pages) TIFFClose(p.tiff);
  return 0;
}
