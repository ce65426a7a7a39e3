// Fuzz target: a whole file loaded page by page as the viewer does it, from
// memory, each page drawn once at full and once at half scale.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "viewer/control/page_loader.h"
#include "viewer/control/page_walker.h"
#include "viewer/display/show_page.h"
// The file layer over memory, linked in place of the POSIX one.
#include "viewer/tiff/tiff_file_memory.h"

namespace {

// A page may take this much buffer; larger pages are refused before
// allocation, as the viewer would refuse what it cannot hold.
constexpr uint32_t page_budget = 64u << 20;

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
  s.enlarge = static_cast<int32_t>(h & 1);
  s.negate = static_cast<int32_t>((h >> 1) & 1);
  s.reverse_bits = static_cast<int32_t>((h >> 2) & 1);
  s.aspect = ((h >> 3) & 3) != 0 ? 1 : 0;
  constexpr int32_t overrides[8] = {0, 0, 0, 0, 0, 2, 3, 4};
  s.group_override = overrides[(h >> 5) & 7];
  s.buffer_limit = page_budget;
  s.forgiving = static_cast<int32_t>((h >> 8) & 1);
  return s;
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
        check_prepared_page();
        if (pages == 0) first_digest = page_digest();
        redraw(frame.get(), h + pages);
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
