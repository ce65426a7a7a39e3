// The codecs beside libtiff: each page written by libtiff in each coding,
// decoded by decode_strip from the strip's bytes in memory and by libtiff's
// TIFFReadEncodedStrip from the (memory-mapped) file, pair by pair.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "pages/codecs/codecs.h"
#include "pages/tiff/adjust_bits.h"

namespace {

using Clock = std::chrono::steady_clock;

// `goal` is the highest acceptable ratio of our time to libtiff's. print_summary marks a page
// above it, but the exit code does not change.
struct Coding {
  const char* name;
  uint16_t compression;
  double goal;  // ours / libtiff
};

// Each BenchPage keeps a pointer into this table, so the entries have to outlive `pages`.
const Coding codings[] = {
    {"LZW", COMPRESSION_LZW, 0.45},
    {"PackBits", COMPRESSION_PACKBITS, 0.25},
    {"Deflate", COMPRESSION_ADOBE_DEFLATE, 0.6},
#if FAXSHOW_JBIG
    {"JBIG", COMPRESSION_JBIG, 1.05},
#endif
};

// One page in one coding, with all that both decoders need prepared before timing. The time
// vectors grow together, one entry per iteration, so the same index in each means the same pair of
// decodes.
struct BenchPage {
  std::string name;
  std::string path;
  const Coding* coding = nullptr;
  uint32_t width = 0, rows = 0, rows_per_strip = 0;
  // The coded bytes, as in the file, each followed by the slack the page
  // loader leaves after a strip's bytes (see codecs.h).
  std::vector<std::vector<uint8_t>> strips;
  std::vector<uint8_t> ours;                 // our decode
  TIFF* tif = nullptr;                       // libtiff's, kept open
  std::vector<uint8_t> theirs;
  std::vector<double> our_times, their_times;
  std::vector<double> library_times;         // Deflate: libdeflate alone
};

// Allocated once in main before any benchmark runs, so library_decode does not time the
// allocation.
libdeflate_decompressor* inflater = nullptr;

std::vector<BenchPage> pages;

// Writes the packed rows of `bits` to the page's path, and throws if libtiff cannot open the file
// or code a strip.
void write_tiff(const BenchPage& p, const std::vector<uint8_t>& bits) {
  TIFF* t = TIFFOpen(p.path.c_str(), "w");
  if (!t) throw std::runtime_error("cannot write " + p.path);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, p.coding->compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rows_per_strip);
  const uint32_t per_row = (p.width + 7) / 8;
  // The last strip may be shorter: 150 rows in strips of 64 start at rows 0, 64 and 128, and the
  // last strip holds 22.
  for (uint32_t s = 0, first = 0; first < p.rows; ++s, first += p.rows_per_strip) {
    const uint32_t n = std::min(p.rows_per_strip, p.rows - first);
    if (TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(bits.data()) + size_t{first} * per_row,
                              static_cast<tmsize_t>(size_t{n} * per_row)) < 0) {
      throw std::runtime_error("cannot code " + p.path);
    }
  }
  // Closing writes out the TIFF directory, so it has to happen before open_page reads the file
  // back.
  TIFFClose(t);
}

// Copies the coded strips to memory for our decoder and leaves the file open for libtiff's. Both
// output buffers are allocated here, outside the timed code.
void open_page(BenchPage& p) {
  p.tif = TIFFOpen(p.path.c_str(), "r");
  if (!p.tif) throw std::runtime_error("libtiff cannot open " + p.path);
  for (uint32_t s = 0; s < TIFFNumberOfStrips(p.tif); ++s) {
    std::vector<uint8_t> raw(static_cast<size_t>(TIFFRawStripSize(p.tif, s)));
    if (TIFFReadRawStrip(p.tif, s, raw.data(), static_cast<tmsize_t>(raw.size())) < 0) {
      throw std::runtime_error("cannot read a strip of " + p.path);
    }
    // These pages are FillOrder 1: the loader hands a JBIG strip over
    // bit-reversed, as libtiff's JBIG codec hands it to jbigkit (codecs.h).
    if (p.coding->compression == 34661) adjust_bits(raw.data(), raw.size(), 0, 1);
    // From here on a strip's size() includes the slack, so code that wants the coded length has to
    // subtract codec_wanted_slack.
    raw.resize(raw.size() + codec_wanted_slack, 0);
    p.strips.push_back(std::move(raw));
  }
  // Rows are padded to whole bytes: a width of 1728 takes 216 bytes per row, and 1730 takes 217.
  const size_t bytes = size_t{(p.width + 7) / 8} * p.rows;
  p.ours.assign(bytes, 0);
  p.theirs.assign(bytes, 0);
}

// Decodes the strips in file order, each into its place in `ours`, and stops at the first one that
// fails.
bool our_decode(BenchPage& p) {
  const uint32_t per_row = (p.width + 7) / 8;
  uint32_t first = 0;
  for (const std::vector<uint8_t>& strip : p.strips) {
    const uint32_t n = std::min(p.rows_per_strip, p.rows - first);
    // The coded length is passed without the slack, and the slack as a separate argument, so the
    // padding is not presented as coded data.
    if (decode_strip(p.coding->compression, strip.data(), strip.size() - codec_wanted_slack, p.width, n,
                     p.ours.data() + size_t{first} * per_row, codec_wanted_slack) != codec_ok) {
      return false;
    }
    first += n;
  }
  return true;
}

// Fills `theirs` from the open file. The output pointer moves by the byte count libtiff returns,
// so the strips land one after another without any row arithmetic here.
bool libtiff_decode(BenchPage& p) {
  // This is the size of a full strip. For a shorter last strip libtiff limits the output to the
  // rows that remain and returns the smaller count.
  const tmsize_t strip_size = TIFFStripSize(p.tif);
  uint8_t* out = p.theirs.data();
  for (uint32_t s = 0; s < TIFFNumberOfStrips(p.tif); ++s) {
    const tmsize_t n = TIFFReadEncodedStrip(p.tif, s, out, strip_size);
    if (n < 0) return false;
    out += n;
  }
  return true;
}

// libdeflate alone, called on each strip as decode_deflate_slack calls it
// (the strip's bytes and the slack after them, into the rows): the floor of
// our Deflate time, the rest of which is ours.
bool library_decode(BenchPage& p) {
  const uint32_t per_row = (p.width + 7) / 8;
  uint32_t first = 0;
  for (const std::vector<uint8_t>& strip : p.strips) {
    const uint32_t n = std::min(p.rows_per_strip, p.rows - first);
    // The input length includes the slack, which does no harm because libdeflate stops at the end
    // of the zlib stream. The two counts are received but not used.
    size_t used = 0, inflated = 0;
    if (libdeflate_zlib_decompress_ex(inflater, strip.data(), strip.size(), p.ours.data() + size_t{first} * per_row,
                                      size_t{n} * per_row, &used, &inflated) != LIBDEFLATE_SUCCESS)
      return false;
    first += n;
  }
  return true;
}

// Takes a copy, so sorting does not disturb the pair order of the caller's vector. An even count
// gives the upper of the two middle values: 1, 2, 3, 4 gives 3. An empty vector gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Times both decoders back to back in each iteration, so a change in the machine's speed tends to
// affect both halves of a pair alike. The library may call this several times for one page: the
// page's time vectors collect all those calls, while `ratios` covers just the current one.
void decode_pair(benchmark::State& state, size_t index) {
  BenchPage& p = pages[index];
  std::vector<double> ratios;
  bool ours_first = true;
  for (auto _ : state) {
    double ours = 0, theirs = 0;
    for (int k = 0; k < 2; ++k) {
      // With ours_first true, ours runs at k = 0 and libtiff at k = 1; with it false, the order is
      // reversed. Neither decoder therefore always gets the caches as the other left them.
      const bool mine = (k == 0) == ours_first;
      const auto start = Clock::now();
      const bool ok = mine ? our_decode(p) : libtiff_decode(p);
      const double s = std::chrono::duration<double>(Clock::now() - start).count();
      if (!ok) state.SkipWithError("decoding failed");
      (mine ? ours : theirs) = s;
    }
    ours_first = !ours_first;
    // libdeflate runs after the pair and has its own clock, so its time enters neither side of the
    // ratio. It writes over `ours`, which the next our_decode fills again.
    if (p.coding->compression == COMPRESSION_ADOBE_DEFLATE) {
      const auto start = Clock::now();
      if (!library_decode(p)) state.SkipWithError("libdeflate failed");
      p.library_times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    benchmark::DoNotOptimize(p.ours.data());
    // Only our time is reported, which is why the benchmarks are registered with UseManualTime;
    // libtiff's share appears in the counters.
    state.SetIterationTime(ours);
    p.our_times.push_back(ours);
    p.their_times.push_back(theirs);
    ratios.push_back(ours / theirs);
  }
  state.counters["ours_ms"] = median(p.our_times) * 1e3;
  state.counters["libtiff_ms"] = median(p.their_times) * 1e3;
  state.counters["ratio"] = median(ratios);
}

// The median of the ratios, not the ratio of the medians. Pairs of 1/2, 4/4 and 3/10 give 0.5, 1
// and 0.3, so the result is 0.5, whereas the medians 3 and 4 would give 0.75.
double page_ratio(const BenchPage& p) {
  std::vector<double> r;
  for (size_t i = 0; i < p.our_times.size(); ++i) r.push_back(p.our_times[i] / p.their_times[i]);
  return median(r);
}

void print_summary() {
  std::printf("\nCodecs, ours / libtiff (median of pair-by-pair ratios)\n");
  std::printf("%-34s %9s %10s %10s %7s %6s\n", "page", "coded kB", "ours ms", "libtiff ms", "ratio",
              "goal");
  for (const BenchPage& p : pages) {
    // A page left out by a benchmark filter has no times and gets no line.
    if (p.our_times.empty()) continue;
    size_t coded = 0;
    for (const auto& s : p.strips) coded += s.size() - codec_wanted_slack;
    const double r = page_ratio(p);
    std::printf("%-34s %9.1f %10.3f %10.3f %7.3f %6.2f%s\n", p.name.c_str(),
                static_cast<double>(coded) / 1e3, median(p.our_times) * 1e3,
                median(p.their_times) * 1e3, r, p.coding->goal,
                r <= p.coding->goal ? "" : "  ** above the goal");
  }
  std::printf("\nDeflate: libdeflate alone (the same calls on the same bytes) / libtiff, and ours beyond it\n");
  std::printf("%-34s %13s %12s %12s\n", "page", "libdeflate ms", "floor ratio", "ours - it ms");
  for (const BenchPage& p : pages) {
    // Only Deflate pages have library times, so the other codings drop out here.
    if (p.library_times.empty()) continue;
    // Both are taken iteration by iteration. With libtiff at 2 ms, libdeflate at 1 ms and ours at
    // 1.1 ms, the floor is 0.5 and the extra 0.1 ms: our ratio could not fall below 0.5 without a
    // faster library call.
    std::vector<double> floor, extra;
    for (size_t i = 0; i < p.library_times.size(); ++i) {
      floor.push_back(p.library_times[i] / p.their_times[i]);
      extra.push_back(p.our_times[i] - p.library_times[i]);
    }
    std::printf("%-34s %13.3f %12.3f %12.4f\n", p.name.c_str(), median(p.library_times) * 1e3, median(floor),
                median(extra) * 1e3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TIFFSetWarningHandler(nullptr);
  inflater = libdeflate_alloc_decompressor();
  if (!inflater) throw std::runtime_error("libdeflate_alloc_decompressor failed");
  std::filesystem::create_directories(FAXSHOW_BENCH_PAGES);
  struct Drawn {
    std::string kind, size;
  };
  for (const Drawn& d : {Drawn{"letter", "fine"}, Drawn{"halftone", "fine"}, Drawn{"letter", "a4"}}) {
    uint32_t width = 0, rows = 0;
    const std::vector<uint8_t> bits = bench_pages::draw_page(d.kind, d.size, width, rows);
    for (const Coding& coding : codings) {
      // One strip for the page, and the letter again in strips of 64 rows
      // (libtiff's JBIG codec decodes one strip only).
      for (uint32_t rows_per_strip : {rows, 64u}) {
        // The 64-row variant is kept for the fine letter alone, and not for JBIG. That makes 12
        // pages without JBIG: six for the fine letter and three for each of the other two. With
        // JBIG there are 15.
        if (rows_per_strip != rows && (d.kind != "letter" || d.size != "fine" ||
                                       coding.compression == COMPRESSION_JBIG)) {
          continue;
        }
        BenchPage p;
        p.coding = &coding;
        p.width = width;
        p.rows = rows;
        p.rows_per_strip = rows_per_strip;
        p.name = d.kind + " " + d.size + " " + coding.name + (rows_per_strip == rows ? "" : " strips");
        p.path = std::string(FAXSHOW_BENCH_PAGES) + "/" + d.kind + "-" + d.size + "-" + coding.name +
                 (rows_per_strip == rows ? "" : "-strips") + ".tif";
        write_tiff(p, bits);
        open_page(p);
        // Ours is compared with libtiff's rows and also with the drawn bits, so an error shared by
        // both decoders, or one made in writing the file, stops the run before anything is timed.
        if (!our_decode(p) || !libtiff_decode(p) || p.ours != p.theirs || p.ours != bits) {
          throw std::runtime_error("rows differ from libtiff's: " + p.name);
        }
        pages.push_back(std::move(p));
      }
    }
  }
  // Registration waits until `pages` is complete. Each lambda captures an index and looks its page
  // up when it runs.
  for (size_t i = 0; i < pages.size(); ++i) {
    benchmark::RegisterBenchmark(("codecs/" + pages[i].name).c_str(),
                                 [i](benchmark::State& s) { decode_pair(s, i); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The summary reads the times the benchmarks stored in `pages`, so it has to come after they
  // have run.
  print_summary();
  for (BenchPage& p : pages) TIFFClose(p.tif);
  return 0;
}
