// Decoder speed on realistic pages: pages per second and coded megabytes per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "fax_test_encoder.h"
#include "viewer/ccitt/fax_decoder.h"

namespace {

// The text fixture drawn by tests/viewer/ccitt/data/make_fixtures.sh.
faxenc::Bitmap text_fixture() {
  const std::string path = std::string(FAXSHOW_SOURCE_DIR) + "/tests/viewer/ccitt/data/text1728.pbm";
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  uint32_t width = 0, height = 0;
  in >> magic >> width >> height;
  in.get();
  if (magic != "P4" || width == 0 || height == 0) throw std::runtime_error("cannot read " + path);
  faxenc::Bitmap b = faxenc::make_bitmap(width, height);
  in.read(reinterpret_cast<char*>(b.bits.data()), static_cast<std::streamsize>(b.bits.size()));
  return b;
}

// A page of `width` x `rows` tiled from the text, each text pixel drawn as a
// `scale` x `scale` square.
faxenc::Bitmap text_page(uint32_t width, uint32_t rows, uint32_t scale) {
  const faxenc::Bitmap text = text_fixture();
  faxenc::Bitmap page = faxenc::make_bitmap(width, rows);
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t x = 0; x < width; ++x)
      if (text.pixel((r / scale) % text.rows, (x / scale) % text.width)) page.set(r, x);
  return page;
}

struct CodedPage {
  uint32_t width = 0, rows = 0;
  int compression = 0;
  std::vector<uint8_t> coded;
};

const CodedPage* current = nullptr;
size_t fetch_pos = 0;
std::vector<uint8_t> page_buffer;
size_t store_pos = 0;

int bench_fetch(uint8_t* buffer, uint32_t& size) {
  if (fetch_pos >= current->coded.size()) return 1;
  const size_t n = std::min<size_t>(size, current->coded.size() - fetch_pos);
  std::memcpy(buffer, current->coded.data() + fetch_pos, n);
  fetch_pos += n;
  size = static_cast<uint32_t>(n);
  return 0;
}

// Appends to the page, as the viewer's sink does.
int bench_store(const uint8_t* bytes, uint32_t length) {
  std::memcpy(page_buffer.data() + store_pos, bytes, length);
  store_pos += length;
  return 0;
}

CodedPage code_page(const faxenc::Bitmap& b, int compression) {
  CodedPage p{b.width, b.rows, compression, {}};
  if (compression == 2) p.coded = faxenc::encode_mh(b);
  if (compression == 3) p.coded = faxenc::encode_g3(b, faxenc::G3Options{});
  if (compression == 4) p.coded = faxenc::encode_g4(b);
  return p;
}

const CodedPage& page(int which, int compression) {
  // Dense text of a fine-mode fax; an A4 page at 300 dpi with larger type.
  static const faxenc::Bitmap dense = text_page(1728, 2200, 1);
  static const faxenc::Bitmap a4 = text_page(2480, 3508, 2);
  static CodedPage pages[2][3] = {
      {code_page(dense, 2), code_page(dense, 3), code_page(dense, 4)},
      {code_page(a4, 2), code_page(a4, 3), code_page(a4, 4)},
  };
  return pages[which][compression - 2];
}

void decode_benchmark(benchmark::State& state) {
  const CodedPage& p = page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  current = &p;
  page_buffer.assign(size_t{(p.width + 7) / 8} * p.rows, 0);
  for (auto _ : state) {
    fetch_pos = 0;
    store_pos = 0;
    const int32_t status = decode_page(p.width, p.rows, p.compression, 1, 0, bench_fetch, bench_store);
    if (status != fax_ok) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(page_buffer.data());
  }
  state.counters["pages"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["coded_MB"] = benchmark::Counter(static_cast<double>(p.coded.size()) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
  state.counters["coded_kB"] = static_cast<double>(p.coded.size()) / 1e3;
  state.SetLabel(std::string(state.range(0) == 0 ? "text 1728x2200" : "A4 300dpi 2480x3508") +
                 (state.range(1) == 2 ? " MH" : state.range(1) == 3 ? " G3" : " G4"));
}

BENCHMARK(decode_benchmark)
    ->ArgNames({"page", "compression"})
    ->ArgsProduct({{0, 1}, {2, 3, 4}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
