// Fuzz target: a whole file loaded page by page as the viewer does it, from
// memory, with the settings (override, negate, bit order, enlargement, aspect,
// the forgiving reading) taken from the input's hash, each page drawn once at full and once at half scale, and, where the
// input's hash asks, turned as U and L turn it, drawn, and turned back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pages/load/page_loader.h"
#include "pages/load/page_walker.h"
#include "pages/load/prepare_page.h"
#include "viewer/display/show_page.h"
#include "viewer/display/grey_picture.h"
#include "viewer/display/turn_page.h"
// The file layer over memory, linked in place of the POSIX one.
#include "pages/tiff/tiff_file_memory.h"

namespace {

// A page may take this much buffer; larger pages are refused before
// allocation, as the viewer would refuse what it cannot hold.
constexpr uint32_t page_budget = 64u << 20;
// The largest page whose grey pictures are drawn.
constexpr uint64_t grey_page_limit = 8u << 20;

// Pages turned at most this large: a turn takes two more buffers of the page.
constexpr uint64_t turn_budget = 4u << 20;

// Pages loaded per file at most; the viewer steps no further than its page
// history either.
constexpr uint32_t max_pages = 16;

// FNV-1a over the input: the settings and view positions of this run, so that
// they vary with the input without taking bytes out of the file.
uint32_t input_hash(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

PageSettings settings_for(uint32_t h) {
  PageSettings s;
  s.enlarge = (h & 1) != 0;
  s.negate = ((h >> 1) & 1) != 0;
  s.reverse_bits = ((h >> 2) & 1) != 0;
  s.aspect = ((h >> 3) & 3) != 0;
  constexpr int32_t overrides[8] = {0, 0, 0, 0, 0, 2, 3, 4};
  s.group_override = overrides[(h >> 5) & 7];
  s.buffer_limit = page_budget;
  s.forgiving = ((h >> 8) & 1) != 0;
  // One input in eight read on threads, whatever its size, so that the
  // parallel reading of strips meets hostile pages too.
  if (((h >> 16) & 7) == 0) {
    s.decode_threads = 3;
    s.parallel_page_bytes = 0;
  }
  return s;
}

// The damage map of a loaded page: runs in order, apart, within the page's
// rows as the file stores them (before doubling and enlargement).
void check_damage(const PageLoad& load, const PageSettings& settings) {
  const PageBitmap& p = walk_page();
  const uint64_t factor = uint64_t(load.row_factor) * (settings.enlarge ? 2u : 1u);
  const uint64_t stored_rows = factor == 0 ? 0 : p.rows / factor;
  int64_t previous_last = -1;
  for (const FaxDamage& d : load.damage.rows) {
    if (d.first > d.last || d.last >= stored_rows || int64_t{d.first} <= previous_last) {
      std::fprintf(stderr, "page target: damaged rows %u-%u after %lld in a page of %llu rows\n", d.first,
                   d.last, static_cast<long long>(previous_last), static_cast<unsigned long long>(stored_rows));
      std::abort();
    }
    previous_last = d.last;
  }
  if (!settings.forgiving && (!load.damage.rows.empty() || !load.damage.reading.empty())) {
    std::fprintf(stderr, "page target: a damage map without the forgiving reading\n");
    std::abort();
  }
}

// The quarter turns of this run, as U and L would set them: mostly none.
int quarter_turns_for(uint32_t h) {
  constexpr int turns[8] = {0, 0, 0, 0, 0, 1, 2, 3};
  return turns[(h >> 11) & 7];
}

// A position from 0 to `extent` inclusive, so that the page's far edge is met.
int32_t position_in(uint32_t extent, uint32_t pick) {
  return static_cast<int32_t>(pick % (uint64_t{extent} + 1));
}

// A loaded page must lie within its buffer, which the budget bounds, and its
// rows must hold its width (enlargement doubles the bytes of the page's own
// rows, so they may hold more).
void check_prepared_page() {
  const PageBitmap& p = walk_page();
  const uint64_t size = uint64_t{p.rows} * p.bytes_per_row;
  if (!p.data || size > p.capacity || p.capacity > page_budget ||
      uint64_t{p.bytes_per_row} * 8 < p.width) {
    std::fprintf(stderr, "page target: page of %u x %u (%u bytes per row) in %u bytes\n", p.width,
                 p.rows, p.bytes_per_row, p.capacity);
    std::abort();
  }
}

// One full-scale and one half-scale redraw of the loaded page.
void redraw(uint8_t* frame, uint32_t h) {
  const PageBitmap& p = walk_page();
  const auto bytes_per_row = static_cast<int32_t>(p.bytes_per_row);
  const auto rows = static_cast<int32_t>(p.rows);
  const uint32_t pick = h * 2654435761u;
  const int32_t screen_y = (h >> 10) & 1 ? 16 : 0;  // below a title line, or not
  show_full_scale(frame, p.data.get(), bytes_per_row, rows, 0, screen_y,
                  position_in(p.width, pick), position_in(p.rows, pick >> 16), 640,
                  frame_rows - screen_y, frame_rows);
  show_half_scale(frame, p.data.get(), bytes_per_row, rows, 0, screen_y,
                  position_in(p.width, pick >> 8), position_in(p.rows, pick >> 20), 1280,
                  2 * (frame_rows - screen_y), frame_rows, static_cast<int32_t>((h >> 8) & 3));
  // The whole-page view's grey picture and a grid cell's. Each reads every
  // byte of the page: past grey_page_limit that is seconds a run in this
  // build, for the same reduction as on a smaller page.
  if (uint64_t{p.rows} * p.bytes_per_row > grey_page_limit) return;
  const GreyPicture whole = grey_page(p.data.get(), p.width, p.rows, p.bytes_per_row, 0, 640, 480);
  const GreyPicture cell = grey_page(p.data.get(), p.width, p.rows, p.bytes_per_row, static_cast<int>(h & 3), 96, 128);
  if (whole.width > 640 || whole.height > 480 || cell.width > 128 || cell.height > 128 ||
      whole.levels.size() != size_t(whole.width) * size_t(whole.height)) {
    std::fprintf(stderr, "page target: a grey picture of %d x %d, %d x %d\n", whole.width, whole.height,
                 cell.width, cell.height);
    std::abort();
  }
}

// The page turned, drawn at both scales as the viewer draws a turned page,
// and turned back: every pixel must come back where it was.
void turn_and_back(uint8_t* frame, uint32_t h, int turns) {
  const PageBitmap& p = walk_page();
  const TurnedSize t = turned_size(p.width, p.rows, turns);
  if (t.bytes > turn_budget || uint64_t{p.rows} * p.bytes_per_row > turn_budget) return;
  std::unique_ptr<uint8_t[]> turned(new uint8_t[t.bytes]);
  turn_page(p.data.get(), p.width, p.rows, p.bytes_per_row, turns, turned.get());
  const uint32_t pick = h * 2246822519u;
  const auto turned_rows = static_cast<int32_t>(t.rows);
  const auto turned_bytes = static_cast<int32_t>(t.bytes_per_row);
  show_full_scale(frame, turned.get(), turned_bytes, turned_rows, 0, 0, position_in(t.width, pick),
                  position_in(t.rows, pick >> 16), 640, frame_rows, frame_rows);
  show_half_scale(frame, turned.get(), turned_bytes, turned_rows, 0, 0, position_in(t.width, pick >> 8),
                  position_in(t.rows, pick >> 20), 1280, 2 * frame_rows, frame_rows, static_cast<int32_t>(pick & 3));
  const TurnedSize back = turned_size(t.width, t.rows, 4 - turns);
  if (back.width != p.width || back.rows != p.rows) {
    std::fprintf(stderr, "page target: a turn and its opposite give %u x %u from %u x %u\n", back.width,
                 back.rows, p.width, p.rows);
    std::abort();
  }
  std::unique_ptr<uint8_t[]> again(new uint8_t[back.bytes]);
  turn_page(turned.get(), t.width, t.rows, t.bytes_per_row, 4 - turns, again.get());
  const uint32_t whole = p.width / 8, tail = p.width % 8;
  const auto tail_mask = static_cast<uint8_t>(0xFF00u >> tail);
  for (uint32_t y = 0; y < p.rows; ++y) {
    const uint8_t* a = p.data.get() + uint64_t{y} * p.bytes_per_row;
    const uint8_t* b = again.get() + uint64_t{y} * back.bytes_per_row;
    if (std::memcmp(a, b, whole) != 0 || (tail != 0 && ((a[whole] ^ b[whole]) & tail_mask) != 0)) {
      std::fprintf(stderr, "page target: row %u differs after turning by %d and back\n", y, turns);
      std::abort();
    }
  }
}

// FNV-1a over the loaded page's rows.
uint64_t page_digest() {
  const PageBitmap& p = walk_page();
  const uint64_t size = uint64_t{p.rows} * p.bytes_per_row;
  uint64_t h = 14695981039346656037u;
  for (uint64_t i = 0; i < size; ++i) h = (h ^ p.data[i]) * 1099511628211u;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memory_file_set(data, size);
  if (!begin_page_walks()) return 0;
  const uint32_t h = input_hash(data, size);
  const PageSettings settings = settings_for(h);
  const int turns = quarter_turns_for(h);
  std::unique_ptr<uint8_t[]> frame(new uint8_t[frame_size]());

  PageWalk walk;
  if (open_walk(walk, "fuzz.tif", max_pages) == WalkOpen::opened) {
    PageFault first_fault = PageFault::none;
    uint64_t first_digest = 0;
    uint32_t pages = 0;
    // The viewer stops at any fault; going on to the next IFD reaches more.
    do {
      const PageLoad load = load_walk_page(walk, settings);
      if (load.fault == PageFault::none) {
        prepare_loaded_page(load, settings);
        check_prepared_page();
        check_damage(load, settings);
        if (pages == 0) first_digest = page_digest();
        redraw(frame.get(), h + pages);
        if (turns != 0) turn_and_back(frame.get(), h + pages, turns);
      }
      if (pages == 0) first_fault = load.fault;
      ++pages;
    } while (step_forward(walk) == WalkStep::moved);
    // Back to the first page, as the viewer steps back: nothing of the pages
    // in between may change how it loads.
    if (pages > 1) {
      while (step_back(walk) == WalkStep::moved) {
      }
      const PageLoad again = load_walk_page(walk, settings);
      if (again.fault == PageFault::none) prepare_loaded_page(again, settings);
      if (again.fault != first_fault ||
          (again.fault == PageFault::none && page_digest() != first_digest)) {
        std::fprintf(stderr, "page target: the first page loads differently the second time\n");
        std::abort();
      }
    }
  }
  close_walk(walk);
  end_page_walks();
  return 0;
}
