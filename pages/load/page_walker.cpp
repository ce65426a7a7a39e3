// The walk over a file's pages along its IFD chain.
#include "pages/load/page_walker.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_reader.h"

namespace {

// Relies on sorted_offsets staying in increasing order, which add_reached keeps up.
bool reached_before(const PageWalk& walk, uint32_t offset) {
  return std::binary_search(walk.sorted_offsets.begin(), walk.sorted_offsets.end(), offset);
}

// Both lists must grow together: offsets reached as 8, 500, 200 give chain {8, 500, 200} and
// sorted_offsets {8, 200, 500}.
void add_reached(PageWalk& walk, uint32_t offset) {
  walk.chain.push_back(offset);
  walk.sorted_offsets.insert(std::lower_bound(walk.sorted_offsets.begin(), walk.sorted_offsets.end(), offset),
                             offset);
}

}  // namespace

bool begin_page_walks() {
  if (current_directory != nullptr) return true;
  return new_directory(&current_directory) == 0;
}

void end_page_walks() {
  release_page_buffer(page_bitmap);
  release_directory(current_directory, 0);
  current_directory = nullptr;
}

WalkOpen open_walk(PageWalk& walk, const char* path, uint32_t page_limit) {
  // Closing comes before the reset, which would otherwise drop the pointer to a file still open.
  close_walk(walk);
  walk = PageWalk{};
  walk.page_limit = page_limit;
  walk.file = file_open(path);
  if (walk.file == nullptr) return WalkOpen::cannot_open;
  uint32_t first = 0;
  if (read_tiff_header(walk.file, first, current_directory) != 0) {
    close_walk(walk);
    return WalkOpen::not_tiff;
  }
  walk.little_endian = current_directory->little_endian;
  add_reached(walk, first);
  return WalkOpen::opened;
}

PageLoad load_walk_page(PageWalk& walk, const PageSettings& settings) {
  release_page_buffer(page_bitmap);
  release_directory(current_directory, 1);
  // The directory record is shared between walks, so the file and byte order are set again for
  // this one on each load.
  current_directory->file = walk.file;
  current_directory->little_endian = walk.little_endian;
  const PageLoad load = load_page(walk.chain[walk.index], settings);
  // Only the chain's last page may set the frontier; reloading an earlier page would otherwise
  // point it back at an offset already in the chain.
  if (walk.index + 1 == walk.chain.size()) {
    walk.frontier_next = load.next_offset;
    walk.frontier_known = true;
  }
  return load;
}

const PageBitmap& walk_page() { return page_bitmap; }

WalkStep step_forward(PageWalk& walk) {
  if (walk.index + 1 < walk.chain.size()) {
    ++walk.index;
    return WalkStep::moved;
  }
  if (!walk.frontier_known || walk.frontier_next == 0) return WalkStep::at_end;
  // Tested before the limit, so a chain that loops exactly at page_limit gives loops, not
  // at_limit.
  if (reached_before(walk, walk.frontier_next)) return WalkStep::loops;
  if (walk.page_limit != 0 && walk.chain.size() >= walk.page_limit) return WalkStep::at_limit;
  const auto index = static_cast<uint32_t>(walk.chain.size());
  add_reached(walk, walk.frontier_next);
  // The old frontier is now the current page itself, and what follows it is unknown until it is
  // loaded or walk_to_page reads its next offset.
  walk.frontier_known = false;
  walk.index = index;
  return WalkStep::moved;
}

WalkStep step_back(PageWalk& walk) {
  if (walk.index == 0) return WalkStep::at_end;
  --walk.index;
  return WalkStep::moved;
}

uint32_t count_walk_pages(const PageWalk& walk, uint32_t most) {
  if (walk.chain.empty()) return 0;
  uint32_t pages = 0;
  try {
    std::unordered_set<uint32_t> reached;
    // A page counts only once its next offset has been read, as both breaks skip the increment: 8
    // -> 200 -> 8 gives 2.
    for (uint32_t offset = walk.chain.front(); offset != 0 && pages < most; ++pages) {
      if (!reached.insert(offset).second) break;
      if (read_next_offset(walk.file, walk.little_endian, offset, offset) != 0) break;
    }
  } catch (const std::bad_alloc&) {
    // The pages counted so far.
  }
  return pages;
}

uint32_t loop_target_page(const PageWalk& walk) {
  // Only asked once, when the chain loops: a look along the chain will do.
  const auto found = std::find(walk.chain.begin(), walk.chain.end(), walk.frontier_next);
  return found == walk.chain.end() ? 0 : static_cast<uint32_t>(found - walk.chain.begin()) + 1;
}

void close_walk(PageWalk& walk) {
  release_page_buffer(page_bitmap);
  if (current_directory != nullptr) {
    release_directory(current_directory, 1);
    // Cleared before the file is closed, so that the kept record does not point to a closed file.
    current_directory->file = nullptr;
  }
  file_close(walk.file);
  walk.file = nullptr;
}

// Needs a walk opened successfully, since an empty chain would make size() - 1 wrap. Each turn
// adds one page or returns. With 2 pages known and index 4, three turns bring the chain to 5.
WalkStep walk_to_page(PageWalk& walk, uint32_t index) {
  while (walk.chain.size() <= index) {
    // From the last known page, step_forward must extend the chain instead of moving within it.
    walk.index = static_cast<uint32_t>(walk.chain.size() - 1);
    if (!walk.frontier_known) {
      uint32_t next = 0;
      if (read_next_offset(walk.file, walk.little_endian, walk.chain.back(), next) != 0) return WalkStep::at_end;
      walk.frontier_next = next;
      walk.frontier_known = true;
    }
    const WalkStep step = step_forward(walk);
    if (step != WalkStep::moved) return step;
  }
  walk.index = index;
  return WalkStep::moved;
}
