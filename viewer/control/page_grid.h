// The grid of a file's pages (V): every page as a small grey picture with
// its number, decoded as it comes into view, a page that cannot be read as
// a hatch with the reason; Enter or a click opens the chosen page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pages/load/page_loader.h"
#include "viewer/display/grey_picture.h"

// The grid's cells in a window of a given size.
struct GridLayout {
  int32_t columns = 1;
  int32_t rows = 1;      // whole rows that fit
  int32_t left = 0;      // the first cell's left edge, window pixels
  int32_t top = 0;
};

// Each cell: a picture box of grid_picture_width x grid_picture_height
// with the page's number below it.
inline constexpr int32_t grid_picture_width = 96;
inline constexpr int32_t grid_picture_height = 128;
inline constexpr int32_t grid_cell_width = grid_picture_width + 16;
inline constexpr int32_t grid_cell_height = grid_picture_height + 32;

GridLayout grid_layout(int32_t window_width, int32_t window_height);

// One page's cell: not decoded yet, its picture, or why it cannot be read.
struct GridCell {
  enum class State { waiting, shown, bad } state = State::waiting;
  GreyPicture picture;
  std::string reason;   // short, for the hatch
  std::string message;  // the whole message, for the title
};

// A few words for a page that cannot be loaded, to write on its hatch.
std::string short_fault_reason(const PageLoad& load);

// The grid drawn in levels on a canvas of the window's size: the cells from
// row `first_row` on, the page `current` framed, the page `chosen` marked.
GreyPicture draw_grid(const std::vector<GridCell>& cells, const GridLayout& layout, int32_t window_width,
                      int32_t window_height, uint32_t first_row, uint32_t current, uint32_t chosen);

struct GridChoice {
  uint32_t page = 0;  // from 0: the page to show next
  bool stop = false;  // the run is to end (Alt+Q, Alt+E, Alt+X)
};

// Runs the grid over the `count` pages of the file at `path` (shown in the
// title as `shown`), starting at page `current`, pages read with `settings`
// and shown at the program's turn. Loads pages into the program's page
// buffer: the caller loads its page again afterwards.
GridChoice run_page_grid(const char* path, const std::string& shown, uint32_t current, uint32_t count,
                         const PageSettings& settings);
