// Tiled pages beside the same pages in strips: the A4 letter and halftone
// written by libtiff in each coding, once in strips of 256 rows and once in
// tiles of 256 x 256, each loaded whole through the page loader, pair by pair.
// Beside the ratio: libtiff's decode of the same two files, and our decoders
// alone on the two files' coded streams (no reading, no placing), which show
// how much of the ratio the data themselves make.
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
#include "pages/ccitt/fax_decoder.h"
#include "pages/codecs/codecs.h"
#include "pages/load/page_walker.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t tile_side = 256;
constexpr double goal = 1.2;  // tiled / strips

struct Coding {
  const char* name;
  uint16_t compression;
};

const Coding codings[] = {
    {"G4", COMPRESSION_CCITTFAX4},    {"G3", COMPRESSION_CCITTFAX3}, {"LZW", COMPRESSION_LZW},
    {"PackBits", COMPRESSION_PACKBITS}, {"Deflate", COMPRESSION_ADOBE_DEFLATE}, {"none", COMPRESSION_NONE},
};

// Writes the page (1 black) in `coding`, in strips of `tile_side` rows or
// in tiles of `tile_side` x `tile_side` (white beyond the page).
void write_page(const std::string& path, const std::vector<uint8_t>& bits, uint32_t width, uint32_t rows,
                uint16_t compression, bool tiled) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) throw std::runtime_error("cannot write " + path);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  const uint32_t per_row = (width + 7) / 8;
  bool ok = true;
  if (!tiled) {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, tile_side);
    for (uint32_t s = 0, first = 0; first < rows; ++s, first += tile_side) {
      const uint32_t n = std::min(tile_side, rows - first);
      ok = ok && TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(bits.data()) + size_t{first} * per_row,
                                       static_cast<tmsize_t>(size_t{n} * per_row)) >= 0;
    }
  } else {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tile_side);
    TIFFSetField(t, TIFFTAG_TILELENGTH, tile_side);
    std::vector<uint8_t> tile(tile_side / 8 * tile_side);
    for (uint32_t y0 = 0; y0 < rows; y0 += tile_side) {
      for (uint32_t x0 = 0; x0 < width; x0 += tile_side) {
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t y = 0; y < tile_side && y0 + y < rows; ++y)
          for (uint32_t x = 0; x < tile_side && x0 + x < width; ++x)
            if ((bits[size_t{y0 + y} * per_row + (x0 + x) / 8] >> (7 - (x0 + x) % 8)) & 1)
              tile[size_t{y} * (tile_side / 8) + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        ok = ok && TIFFWriteEncodedTile(t, TIFFComputeTile(t, x0, y0, 0, 0), tile.data(),
                                        static_cast<tmsize_t>(tile.size())) >= 0;
      }
    }
  }
  TIFFClose(t);
  if (!ok) throw std::runtime_error("cannot code " + path);
}

struct PagePair {
  std::string name;
  std::string paths[2];  // strips, tiles
  PageWalk walks[2];
  TIFF* tiffs[2] = {nullptr, nullptr};  // libtiff's, for its own ratio
  std::vector<uint8_t> libtiff_rows;
  // The coded streams of each file (each followed by the slack the loader
  // leaves), for our decoders alone.
  std::vector<std::vector<uint8_t>> streams[2];
  uint32_t stream_width[2] = {0, 0}, stream_rows[2] = {0, 0};
  uint16_t compression = 0;
  uint32_t t4_options = 0;
  double ratio = 0, strips_ms = 0, tiles_ms = 0, libtiff_ratio = 0, decode_ratio = 0;
};

// The raw coded streams of a file as libtiff finds them.
void read_streams(PagePair& p, int tiled) {
  TIFF* t = p.tiffs[tiled];
  const bool tiles = TIFFIsTiled(t) != 0;
  const uint32_t pieces = tiles ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  uint32_t width = 0, rows = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  if (tiles) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &rows);
  } else {
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rows);
  }
  p.stream_width[tiled] = width;
  p.stream_rows[tiled] = rows;
  TIFFGetField(t, TIFFTAG_COMPRESSION, &p.compression);
  if (p.compression == COMPRESSION_CCITTFAX3) TIFFGetField(t, TIFFTAG_GROUP3OPTIONS, &p.t4_options);
  const uint64_t* counts = nullptr;
  TIFFGetField(t, tiles ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
  for (uint32_t i = 0; i < pieces; ++i) {
    std::vector<uint8_t>& s = p.streams[tiled].emplace_back(static_cast<size_t>(counts[i]) + codec_wanted_slack, 0);
    const tmsize_t n = tiles ? TIFFReadRawTile(t, i, s.data(), static_cast<tmsize_t>(counts[i]))
                             : TIFFReadRawStrip(t, i, s.data(), static_cast<tmsize_t>(counts[i]));
    if (n != static_cast<tmsize_t>(counts[i])) throw std::runtime_error("cannot read a raw stream of " + p.name);
  }
}

// The CCITT decoder's source and sink over one stream in memory.
const uint8_t* stream_next = nullptr;
size_t stream_left = 0;
int fetch_stream(uint8_t* buffer, uint32_t& size) {
  if (stream_left == 0) return 1;
  if (size > stream_left) size = static_cast<uint32_t>(stream_left);
  std::copy(stream_next, stream_next + size, buffer);
  stream_next += size;
  stream_left -= size;
  return 0;
}
int store_nothing(const uint8_t*, uint32_t) { return 0; }

// Our decoders on every stream of one file (a full strip's or tile's rows
// each, into one buffer: the decode alone, without reading or placing).
bool our_decode(PagePair& p, int tiled) {
  const uint32_t width = p.stream_width[tiled], rows = p.stream_rows[tiled];
  const size_t size = size_t{(width + 7) / 8} * rows;
  if (p.libtiff_rows.size() < size) p.libtiff_rows.resize(size);
  bool ok = true;
  for (const std::vector<uint8_t>& s : p.streams[tiled]) {
    const size_t length = s.size() - codec_wanted_slack;
    if (p.compression >= 2 && p.compression <= 4) {
      stream_next = s.data();
      stream_left = length;
      ok = decode_page(width, rows, p.compression, p.t4_options, 0, fetch_stream, store_nothing) == fax_ok && ok;
    } else {
      // The last strip is short; its status does not matter here.
      decode_strip(p.compression, s.data(), length, width, rows, p.libtiff_rows.data(), codec_wanted_slack);
    }
  }
  return ok;
}

// libtiff's decode of every strip or tile (the tiles into one tile buffer:
// the decode alone, without placing them).
bool libtiff_decode(PagePair& p, int tiled) {
  TIFF* t = p.tiffs[tiled];
  const bool tiles = TIFFIsTiled(t) != 0;
  const tmsize_t size = tiles ? TIFFTileSize(t) : TIFFStripSize(t);
  if (p.libtiff_rows.size() < static_cast<size_t>(size)) p.libtiff_rows.resize(static_cast<size_t>(size));
  const uint32_t pieces = tiles ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  for (uint32_t i = 0; i < pieces; ++i) {
    const tmsize_t n = tiles ? TIFFReadEncodedTile(t, i, p.libtiff_rows.data(), size)
                             : TIFFReadEncodedStrip(t, i, p.libtiff_rows.data(), size);
    if (n < 0) return false;
  }
  return true;
}

std::vector<PagePair> pairs;

bool load(PageWalk& walk) { return load_walk_page(walk, PageSettings{}).fault == PageFault::none; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void load_pair(benchmark::State& state, size_t index) {
  PagePair& p = pairs[index];
  std::vector<double> strips_times, tiles_times, ratios;
  bool tiles_first = true;
  for (auto _ : state) {
    double times[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const int which = (k == 0) == tiles_first ? 1 : 0;
      const auto start = Clock::now();
      const bool ok = load(p.walks[which]);
      times[which] = std::chrono::duration<double>(Clock::now() - start).count();
      if (!ok) state.SkipWithError("page load failed");
    }
    tiles_first = !tiles_first;
    state.SetIterationTime(times[1]);
    strips_times.push_back(times[0]);
    tiles_times.push_back(times[1]);
    ratios.push_back(times[1] / times[0]);
  }
  p.strips_ms = median(strips_times) * 1e3;
  p.tiles_ms = median(tiles_times) * 1e3;
  p.ratio = median(ratios);
  // libtiff on the same two files, for comparison: how much of the ratio the
  // data themselves make (more rows to code, a stream per tile).
  std::vector<double> libtiff_ratios;
  for (int i = 0; i < 15; ++i) {
    double times[2] = {0, 0};
    for (int which = 0; which < 2; ++which) {
      const auto start = Clock::now();
      libtiff_decode(p, which);
      times[which] = std::chrono::duration<double>(Clock::now() - start).count();
    }
    libtiff_ratios.push_back(times[1] / times[0]);
  }
  p.libtiff_ratio = median(libtiff_ratios);
  // Our decoders alone on the same streams: what the data cost us.
  if (p.compression != COMPRESSION_NONE) {
    std::vector<double> decode_ratios;
    for (int i = 0; i < 15; ++i) {
      double times[2] = {0, 0};
      for (int which = 0; which < 2; ++which) {
        const auto start = Clock::now();
        our_decode(p, which);
        times[which] = std::chrono::duration<double>(Clock::now() - start).count();
      }
      decode_ratios.push_back(times[1] / times[0]);
    }
    p.decode_ratio = median(decode_ratios);
  }
  state.counters["strips_ms"] = p.strips_ms;
  state.counters["tiles_ms"] = p.tiles_ms;
  state.counters["ratio"] = p.ratio;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string folder = FAXSHOW_BENCH_PAGES;
  std::filesystem::create_directories(folder);
  if (!begin_page_walks()) return 1;
  pairs.reserve(16);
  for (const char* kind : {"letter", "halftone"}) {
    uint32_t width = 0, rows = 0;
    const std::vector<uint8_t> bits = bench_pages::draw_page(kind, "a4", width, rows);
    for (const Coding& c : codings) {
      PagePair& p = pairs.emplace_back();
      p.name = std::string(kind) + " a4 " + c.name;
      for (int tiled = 0; tiled < 2; ++tiled) {
        p.paths[tiled] = folder + "/" + kind + "-" + c.name + (tiled ? "-tiled.tif" : "-strips.tif");
        write_page(p.paths[tiled], bits, width, rows, c.compression, tiled != 0);
      }
    }
  }
  for (PagePair& p : pairs)
    for (int k = 0; k < 2; ++k)
      if (open_walk(p.walks[k], p.paths[k].c_str(), 1) != WalkOpen::opened || !load(p.walks[k]) ||
          (p.tiffs[k] = TIFFOpen(p.paths[k].c_str(), "r")) == nullptr)
        throw std::runtime_error("cannot load " + p.paths[k]);
      else
        read_streams(p, k);
  // Each walk keeps its file open; the page buffer is the program's one.
  for (size_t i = 0; i < pairs.size(); ++i)
    benchmark::RegisterBenchmark(("tiled_page/" + pairs[i].name).c_str(),
                                 [i](benchmark::State& s) { load_pair(s, i); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nWhole page loaded: tiles of %u x %u / strips of %u rows (goal <= %.1f)\n", tile_side, tile_side,
              tile_side, goal);
  std::printf("%-22s %10s %10s %7s %14s %13s\n", "page", "strips ms", "tiles ms", "ratio", "libtiff ratio",
              "decode ratio");
  for (const PagePair& p : pairs) {
    if (p.ratio == 0) continue;
    char decode[16] = "-";
    if (p.decode_ratio > 0) std::snprintf(decode, sizeof decode, "%.3f", p.decode_ratio);
    std::printf("%-22s %10.3f %10.3f %7.3f %14.3f %13s%s\n", p.name.c_str(), p.strips_ms, p.tiles_ms, p.ratio,
                p.libtiff_ratio, decode, p.ratio <= goal ? "" : "  ** above the goal");
  }
  for (PagePair& p : pairs) {
    for (PageWalk& w : p.walks) close_walk(w);
    for (TIFF* t : p.tiffs) TIFFClose(t);
  }
  end_page_walks();
  return 0;
}
