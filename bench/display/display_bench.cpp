// Timing of the redraws and the page preparation of a 1728 x 1100 fax page, beside memcpy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pages/load/prepare_page.h"
#include "viewer/display/show_page.h"
#include "viewer/display/turn_page.h"

namespace {

constexpr int32_t page_width = 1728;
constexpr int32_t page_rows = 1100;
constexpr int32_t page_bytes_per_row = (page_width + 7) / 8;
constexpr size_t page_size = size_t{page_bytes_per_row} * page_rows;

// A page buffer with room for `capacity_factor` times the page, the page
// itself filled with random bits.
std::vector<uint8_t> random_page(size_t capacity_factor) {
  std::vector<uint8_t> page(page_size * capacity_factor);
  std::mt19937 rng(1728);
  for (size_t i = 0; i < page_size; ++i) page[i] = static_cast<uint8_t>(rng());
  return page;
}

// The reference: a plain copy of `bytes` bytes.
void memcpy_bytes(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> source(bytes, 0x5A), destination(bytes);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), bytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
// A full frame, the page once, the page with doubled rows, the enlarged page.
BENCHMARK(memcpy_bytes)->Arg(frame_size)->Arg(page_size)->Arg(2 * page_size)->Arg(4 * page_size);

void full_scale_redraw(benchmark::State& state) {
  const std::vector<uint8_t> page = random_page(1);
  std::vector<uint8_t> frame(frame_size);
  for (auto _ : state) {
    show_full_scale(frame.data(), page.data(), page_bytes_per_row, page_rows, 0, 0, 0, 0,
                    page_width, page_rows, frame_rows);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame_size);
}
BENCHMARK(full_scale_redraw);

void half_scale_redraw(benchmark::State& state) {
  const std::vector<uint8_t> page = random_page(1);
  std::vector<uint8_t> frame(frame_size);
  const auto reduction = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    show_half_scale(frame.data(), page.data(), page_bytes_per_row, page_rows, 0, 0, 0, 0,
                    page_width, page_rows, frame_rows, reduction);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame_size);
}
BENCHMARK(half_scale_redraw)->DenseRange(0, 3)->ArgName("reduction");

// Preparation runs again and again on the same buffer; the contents change,
// the work does not.
void double_rows_page(benchmark::State& state) {
  std::vector<uint8_t> page = random_page(2);
  for (auto _ : state) {
    double_rows(page.data(), page_bytes_per_row, page_rows);
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * page_size));
}
BENCHMARK(double_rows_page);

void enlarge_page_once(benchmark::State& state) {
  std::vector<uint8_t> page = random_page(4);
  for (auto _ : state) {
    enlarge_page(page.data(), page_bytes_per_row, page_rows);
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(4 * page_size));
}
BENCHMARK(enlarge_page_once);

// Turning a fine A4 page (1728 x 2200, the page after row doubling), beside
// a memcpy of the same page: the U and L keys must take at most 5 ms.
constexpr uint32_t fine_rows = 2 * page_rows;
constexpr size_t fine_size = size_t{page_bytes_per_row} * fine_rows;

void memcpy_fine_page(benchmark::State& state) {
  std::vector<uint8_t> source(fine_size, 0x5A), destination(fine_size);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), fine_size);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fine_size));
}
BENCHMARK(memcpy_fine_page)->Unit(benchmark::kMillisecond);

void turn_fine_page(benchmark::State& state) {
  std::vector<uint8_t> page = random_page(2);
  const int turns = static_cast<int>(state.range(0));
  std::vector<uint8_t> turned(turned_size(page_width, fine_rows, turns).bytes);
  for (auto _ : state) {
    turn_page(page.data(), page_width, fine_rows, page_bytes_per_row, turns, turned.data());
    benchmark::DoNotOptimize(turned.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fine_size));
}
BENCHMARK(turn_fine_page)->Arg(1)->Arg(2)->Arg(3)->ArgName("quarter_turns")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
