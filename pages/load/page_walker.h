// The walk over a file's pages: open the file, check its header, follow the
// IFD chain forward and back with one rule against loops, and load the page
// at the current place. The viewer, the PBM exporter and the page fuzz
// target all walk files through here.
#pragma once

#include <cstdint>
#include <vector>

#include "pages/load/page_loader.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/tiff_file.h"

// The program has one directory record and one page buffer: a walk loads
// its pages into them, so several walks may be open, one page loaded at a time.
struct PageWalk {
  TiffFile* file = nullptr;
  uint32_t little_endian = 0;  // the file's byte order, from its header
  // The IFD offsets of the pages reached so far, by page index: the chain
  // links only forward, so stepping back reads them from here.
  std::vector<uint32_t> chain;
  // The same offsets in increasing order, for the loop rule: with `chain`,
  // eight bytes a page however long the file's chain.
  std::vector<uint32_t> sorted_offsets;
  uint32_t index = 0;       // the current page
  uint32_t page_limit = 0;  // the most pages reached; 0: as many as the chain has
  // The next IFD's offset as the last page of `chain` gave it, once that page
  // has been loaded (the chain grows only from a loaded page).
  uint32_t frontier_next = 0;
  bool frontier_known = false;
};

enum class WalkOpen { opened, cannot_open, not_tiff };

enum class WalkStep {
  moved,     // the current page is the new one
  at_end,    // no page after the last one (next) or before the first (back)
  loops,     // the next IFD is one reached before: the chain loops
  at_limit,  // page_limit pages reached
};

// Creates the program's directory record, if none exists yet. False when
// memory is short.
bool begin_page_walks();

// Releases the page buffer and the directory record; safe at any time.
void end_page_walks();

// Opens the file at `path` and reads its header; the current page is then the
// first. Needs begin_page_walks. On a failure nothing stays open.
WalkOpen open_walk(PageWalk& walk, const char* path, uint32_t page_limit);

// Loads the current page (the previous page's buffer and directory values
// released first): the page loader's result, the page in walk_page().
PageLoad load_walk_page(PageWalk& walk, const PageSettings& settings);

// The page loaded last (prepared, once prepare_loaded_page has been called).
const PageBitmap& walk_page();

// Steps to the next page. The next IFD is known only after the current page
// at the chain's end was loaded; before that this gives at_end.
WalkStep step_forward(PageWalk& walk);

// Steps to the previous page.
WalkStep step_back(PageWalk& walk);

// The number of pages along the walk's chain from its first IFD, by the same
// rule against loops as step_forward: the IFDs whose entry count and next
// offset can be read, up to an offset of 0 or one reached before. At most
// `most`; the walk's place is not moved.
uint32_t count_walk_pages(const PageWalk& walk, uint32_t most);

// The 1-based number of the page that the chain loops back to, after
// step_forward gave `loops`.
uint32_t loop_target_page(const PageWalk& walk);

// Releases the page buffer, clears the directory for the next file and closes
// the file; safe on a walk that is not open.
void close_walk(PageWalk& walk);

// Makes page `index` (from 0) the current one, reaching pages past the
// chain's known end by their IFDs' next offsets alone, without loading
// them, by the same rule against loops and the same limit as step_forward.
// Anything but `moved` leaves the walk on the last page it could reach.
WalkStep walk_to_page(PageWalk& walk, uint32_t index);
