// The page grid: its layout and picture, and its own event loop, which
// decodes one page between looks at the event queue.
#include "viewer/control/page_grid.h"

#include <algorithm>
#include <cstdio>

#include "pages/load/page_walker.h"
#include "pages/load/prepare_page.h"
#include "viewer/control/window_title.h"
#include "viewer/interaction/commands.h"
#include "viewer/interaction/platform.h"
#include "viewer/interaction/text_font.h"

namespace {

// The grid's ground is ink with the page numbers in paper; the words on a hatch are the other way
// round, ink on a strip of paper.
constexpr uint8_t ink = 255;
constexpr uint8_t paper = 0;
constexpr uint8_t chosen_level = 150;   // the chosen cell's ground
constexpr uint8_t waiting_level = 200;  // a picture box not yet filled

// `text` in the viewer's font, one 8 x 16 cell a character, with `level`
// for the glyphs' pixels; the ground is left as it is.
void draw_text(GreyPicture& canvas, int32_t x, int32_t y, const std::string& text, uint8_t level) {
  for (size_t i = 0; i < text.size(); ++i) {
    const GlyphCell& cell = glyph_cell(static_cast<unsigned char>(text[i]));
    for (int32_t row = 0; row < 16; ++row)
      for (int32_t bit = 0; bit < 8; ++bit) {
        // Bit 7 of a glyph row is its leftmost pixel.
        if (((cell[static_cast<size_t>(row)] >> (7 - bit)) & 1) == 0) continue;
        const int32_t px = x + static_cast<int32_t>(i) * 8 + bit;
        const int32_t py = y + row;
        // Clipped pixel by pixel: the layout keeps at least one cell even in a window smaller than
        // that cell, so text can run over the canvas edge.
        if (px < 0 || py < 0 || px >= canvas.width || py >= canvas.height) continue;
        canvas.levels[static_cast<size_t>(py) * static_cast<size_t>(canvas.width) + static_cast<size_t>(px)] = level;
      }
  }
}

// The four bars lie inside the rectangle, so the frame never reaches beyond x + w or y + h,
// whatever its thickness up to half a side.
void frame_rect(GreyPicture& canvas, int32_t x, int32_t y, int32_t w, int32_t h, int32_t thickness, uint8_t level) {
  fill_rect(canvas, x, y, w, thickness, level);
  fill_rect(canvas, x, y + h - thickness, w, thickness, level);
  fill_rect(canvas, x, y, thickness, h, level);
  fill_rect(canvas, x + w - thickness, y, thickness, h, level);
}

// The reason on a hatch of ink and paper stripes, in lines of up to 12
// characters broken at spaces, each on a strip of paper.
void draw_hatch(GreyPicture& canvas, int32_t x, int32_t y, const std::string& reason) {
  // Pixels with the same col + row share a level, which makes slanting stripes: sums 0 to 5 are
  // ink, 6 to 11 paper, 12 to 17 ink again.
  for (int32_t row = 0; row < grid_picture_height; ++row)
    for (int32_t col = 0; col < grid_picture_width; ++col)
      fill_rect(canvas, x + col, y + row, 1, 1, ((col + row) / 6) % 2 == 0 ? ink : paper);
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  while (start < reason.size()) {
    size_t end = reason.find(' ', start);
    if (end == std::string::npos) end = reason.size();
    // A word over 12 characters is cut and its rest dropped, because `start` moves past the whole
    // word below.
    const std::string word = reason.substr(start, std::min<size_t>(end - start, 12));
    // The 1 is the joining space. "not bi-level" comes to 3 + 1 + 8 = 12 and stays on one line;
    // "coding not read" would reach 15, so "read" goes to a second line.
    if (!line.empty() && line.size() + 1 + word.size() > 12) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  // Lines after the fourth are left out. Each takes 18 pixels, the 16 of a glyph with one above
  // and one below, and the block is centred in the picture box.
  const auto count = static_cast<int32_t>(std::min<size_t>(lines.size(), 4));
  int32_t ty = y + (grid_picture_height - count * 18) / 2;
  for (int32_t i = 0; i < count; ++i, ty += 18) {
    const auto width = static_cast<int32_t>(lines[static_cast<size_t>(i)].size()) * 8;
    const int32_t tx = x + (grid_picture_width - width) / 2;
    fill_rect(canvas, tx - 2, ty - 1, width + 4, 18, paper);
    draw_text(canvas, tx, ty, lines[static_cast<size_t>(i)], ink);
  }
}

}  // namespace

// Only whole cells are counted, and what is left over is split evenly as a margin. There is at
// least one column and one row, which the divisions by the column count elsewhere rely on; a
// window smaller than a cell gets margin 0, not a negative one.
GridLayout grid_layout(int32_t window_width, int32_t window_height) {
  GridLayout layout;
  layout.columns = std::max<int32_t>(1, window_width / grid_cell_width);
  layout.rows = std::max<int32_t>(1, window_height / grid_cell_height);
  layout.left = std::max<int32_t>(0, (window_width - layout.columns * grid_cell_width) / 2);
  layout.top = std::max<int32_t>(0, (window_height - layout.rows * grid_cell_height) / 2);
  return layout;
}

std::string short_fault_reason(const PageLoad& load) {
  switch (load.fault) {
    case PageFault::none: return "";
    case PageFault::bad_directory: return "bad IFD";
    case PageFault::not_bilevel: return "not bi-level";
    case PageFault::not_ccitt: return "coding not read";
    case PageFault::no_room: return "too large";
    case PageFault::bad_code: return "bad code";
    case PageFault::bad_status: return "status " + std::to_string(static_cast<int>(load.ccitt_status));
    case PageFault::bad_predictor: return "predictor " + std::to_string(load.predictor);
    case PageFault::bad_data: return "damaged data";
  }
  // Reached only by a value outside the cases above; the switch has no default.
  return "unreadable";
}

GreyPicture draw_grid(const std::vector<GridCell>& cells, const GridLayout& layout, int32_t window_width,
                      int32_t window_height, uint32_t first_row, uint32_t current, uint32_t chosen) {
  GreyPicture canvas;
  canvas.width = std::max<int32_t>(1, window_width);
  canvas.height = std::max<int32_t>(1, window_height);
  // Cells cover only part of the canvas: the margins and the places after the last page keep this
  // ground.
  canvas.levels.assign(static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height), ink);
  const uint64_t columns = static_cast<uint64_t>(layout.columns);
  for (int32_t r = 0; r < layout.rows; ++r)
    for (int32_t c = 0; c < layout.columns; ++c) {
      const uint64_t index = (first_row + static_cast<uint64_t>(r)) * columns + static_cast<uint64_t>(c);
      if (index >= cells.size()) continue;
      const GridCell& cell = cells[static_cast<size_t>(index)];
      const int32_t cx = layout.left + c * grid_cell_width;
      const int32_t cy = layout.top + r * grid_cell_height;
      // Painted from back to front: the chosen ground first, then the picture box, the frame and
      // the number, each over what came before.
      if (index == chosen) fill_rect(canvas, cx, cy, grid_cell_width, grid_cell_height, chosen_level);
      const int32_t bx = cx + 8;
      const int32_t by = cy + 8;
      if (cell.state == GridCell::State::shown) {
        place_picture(canvas, cell.picture, bx + (grid_picture_width - cell.picture.width) / 2,
                      by + (grid_picture_height - cell.picture.height) / 2);
      } else if (cell.state == GridCell::State::bad) {
        draw_hatch(canvas, bx, by, cell.reason);
      } else {
        fill_rect(canvas, bx, by, grid_picture_width, grid_picture_height, waiting_level);
      }
      // The frame starts 4 pixels outside the picture box and is 2 thick, so it stays clear of the
      // picture and inside the cell's 8 pixel border at the left and top.
      if (index == current) frame_rect(canvas, bx - 4, by - 4, grid_picture_width + 8, grid_picture_height + 8, 2, paper);
      const std::string number = std::to_string(index + 1);
      const auto width = static_cast<int32_t>(number.size()) * 8;
      draw_text(canvas, cx + (grid_cell_width - width) / 2, by + grid_picture_height + 6, number, paper);
    }
  return canvas;
}

namespace {

// What one showing of the grid keeps between events. Pages count from 0 and index `cells`;
// `first_row` counts rows of cells, not pages. `current` is the page the grid was opened from and
// stays fixed, while `chosen` moves with the keys.
struct GridRun {
  std::vector<GridCell> cells;
  GridLayout layout;
  int window_width = 0;
  int window_height = 0;
  uint32_t first_row = 0;
  uint32_t current = 0;
  uint32_t chosen = 0;
  std::string shown;
};

uint32_t visible_rows(const GridRun& g) { return static_cast<uint32_t>(g.layout.rows); }
uint32_t columns(const GridRun& g) { return static_cast<uint32_t>(g.layout.columns); }

// The first row moved so that the chosen page's row is in view.
void keep_chosen_in_view(GridRun& g) {
  const uint32_t row = g.chosen / columns(g);
  if (row < g.first_row) g.first_row = row;
  // Scrolls just far enough to make the row the bottom one: with 3 rows in view and the chosen
  // page in row 7, the first row becomes 5, showing 5, 6 and 7.
  if (row >= g.first_row + visible_rows(g)) g.first_row = row - visible_rows(g) + 1;
}

void clamp_first_row(GridRun& g) {
  const auto count = static_cast<uint32_t>(g.cells.size());
  // Rounded up, so a part-filled last row counts: 10 pages in 4 columns make 3 rows, and with 2 in
  // view the first row can be 1 at most.
  const uint32_t total_rows = (count + columns(g) - 1) / columns(g);
  const uint32_t last_first = total_rows > visible_rows(g) ? total_rows - visible_rows(g) : 0;
  g.first_row = std::min(g.first_row, last_first);
}

void show_grid(const GridRun& g) {
  const GreyPicture canvas =
      draw_grid(g.cells, g.layout, g.window_width, g.window_height, g.first_row, g.current, g.chosen);
  show_grey_picture(canvas.levels.data(), canvas.width, canvas.height);
  std::string title = window_title_text(g.shown, g.chosen + 1, static_cast<uint32_t>(g.cells.size())) + " - pages";
  const GridCell& cell = g.cells[g.chosen];
  if (cell.state == GridCell::State::bad) title += " - " + cell.message;
  set_window_title(title.c_str());
}

// The layout comes first because both steps after it use the new column count. Clamping last
// cannot hide the chosen page again: it only lowers the first row, and no further than where the
// last page's row is still in view.
void take_window_size(GridRun& g) {
  window_size(g.window_width, g.window_height);
  g.layout = grid_layout(g.window_width, g.window_height);
  keep_chosen_in_view(g);
  clamp_first_row(g);
}

// The first page in view that is not decoded yet; false when none is.
bool next_waiting(const GridRun& g, uint32_t& page) {
  const uint64_t first = uint64_t{g.first_row} * columns(g);
  // Only pages in view are looked for, so scrolling decides what is decoded next; the bound by the
  // cell count covers a part-filled last row.
  const uint64_t end = std::min<uint64_t>(g.cells.size(), first + uint64_t{visible_rows(g)} * columns(g));
  for (uint64_t i = first; i < end; ++i)
    if (g.cells[static_cast<size_t>(i)].state == GridCell::State::waiting) {
      page = static_cast<uint32_t>(i);
      return true;
    }
  return false;
}

// Turns a waiting cell into a shown or a bad one. Each way out must set the state: a cell left
// waiting would be picked by next_waiting again and again. As no state goes back to waiting, a
// page is decoded once and its picture kept when it scrolls out of view.
void decode_cell(GridRun& g, PageWalk& walk, const PageSettings& settings, uint32_t page) {
  GridCell& cell = g.cells[page];
  if (walk_to_page(walk, page) != WalkStep::moved) {
    cell.state = GridCell::State::bad;
    cell.reason = "bad IFD";
    cell.message = "Error reading IFD in " + g.shown;
    return;
  }
  const PageLoad load = load_walk_page(walk, settings);
  if (load.fault != PageFault::none) {
    cell.state = GridCell::State::bad;
    cell.reason = short_fault_reason(load);
    cell.message = page_fault_message(load, g.shown);
    // The message goes into the one-line window title, so the line end and spaces at its end are
    // removed.
    while (!cell.message.empty() && (cell.message.back() == '\n' || cell.message.back() == ' '))
      cell.message.pop_back();
    return;
  }
  prepare_loaded_page(load, settings);
  const PageBitmap& bitmap = walk_page();
  cell.picture = grey_page(bitmap.data.get(), bitmap.width, bitmap.rows, bitmap.bytes_per_row, page_turn,
                           grid_picture_width, grid_picture_height);
  cell.state = GridCell::State::shown;
}

// The page under window pixel (x, y); false when there is none.
bool page_at(const GridRun& g, int x, int y, uint32_t& page) {
  // Tested before dividing, since integer division rounds towards zero: a point just left of or
  // above the cells would otherwise count as column or row 0.
  if (x < g.layout.left || y < g.layout.top) return false;
  const int32_t c = (x - g.layout.left) / grid_cell_width;
  const int32_t r = (y - g.layout.top) / grid_cell_height;
  if (c >= g.layout.columns || r >= g.layout.rows) return false;
  const uint64_t index = (uint64_t{g.first_row} + static_cast<uint64_t>(r)) * columns(g) + static_cast<uint64_t>(c);
  // The empty places after the last page belong to no page.
  if (index >= g.cells.size()) return false;
  page = static_cast<uint32_t>(index);
  return true;
}

// A page known to be unreadable is not opened (it would end the run): the
// bell instead, and the grid stays.
bool opens(const GridRun& g, uint32_t page) {
  // A page still waiting passes, as its fault, if any, is not known yet.
  if (g.cells[page].state != GridCell::State::bad) return true;
  std::fputc(7, stdout);
  std::fflush(stdout);
  return false;
}

}  // namespace

GridChoice run_page_grid(const char* path, const std::string& shown, uint32_t current, uint32_t count,
                         const PageSettings& settings) {
  // Unless a page is opened below, this goes back as it is, so leaving the grid or failing to open
  // the file keeps the page the caller was on.
  GridChoice choice{current, false};
  // Needed before `count - 1` below, which would wrap round for 0.
  if (count == 0) return choice;
  PageWalk walk;
  if (open_walk(walk, path, 0) != WalkOpen::opened) return choice;
  PageSettings grid_settings = settings;
  grid_settings.enlarge = 0;  // the picture is the same; the work is not
  grid_settings.spare_per_row = 0;

  GridRun g;
  g.cells.resize(count);
  g.current = std::min(current, count - 1);
  g.chosen = g.current;
  g.shown = shown;
  take_window_size(g);
  show_grid(g);
  bool left_down = false;
  // Each turn handles a new window size, then one key, then the mouse, and only then decodes at
  // most one page. A key starts the next turn at once, so keys already queued go before further
  // decoding and the grid answers while pages are still waiting.
  for (;;) {
    int w = 0;
    int h = 0;
    window_size(w, h);
    if (w != g.window_width || h != g.window_height) {
      take_window_size(g);
      show_grid(g);
    }
    if (key_pending()) {
      const int code = read_key();
      const auto last = static_cast<int64_t>(count) - 1;
      // Signed and 64 bits wide, so a step before the first page goes negative instead of
      // wrapping: Up from page 1 in 4 columns gives -3, which the clamp below makes 0.
      int64_t chosen = g.chosen;
      const int64_t across = columns(g);
      const int64_t screen = across * visible_rows(g);
      // Extended keys arrive as two reads, the marker and then the scan code.
      if (code == key_extended) {
        switch (read_key()) {
          case 0x10: case 0x12: case 0x2D:  // Alt+Q, Alt+E, Alt+X
            // A break here would leave only the switch, so this way out closes the walk and
            // returns by itself.
            close_walk(walk);
            show_frame_buffer();
            return {g.current, true};
          case 0x4B: chosen -= 1; break;       // Left
          case 0x4D: chosen += 1; break;       // Right
          case 0x48: chosen -= across; break;  // Up
          case 0x50: chosen += across; break;  // Down
          case 0x49: chosen -= screen; break;  // PgUp
          case 0x51: chosen += screen; break;  // PgDn
          case 0x47: case 0x77: case 0x84: chosen = 0; break;    // Home, Ctrl+Home, Ctrl+PgUp
          case 0x4F: case 0x75: case 0x76: chosen = last; break;  // End, Ctrl+End, Ctrl+PgDn
          default: break;
        }
      } else if (code == 13) {
        // For a bad page the choice stays untouched and the loop goes on after the bell.
        if (opens(g, g.chosen)) {
          choice.page = g.chosen;
          break;
        }
      } else if (code == 27 || code == 'v' || code == 'V' || code == key_end_of_input) {
        break;
      }
      g.chosen = static_cast<uint32_t>(std::clamp<int64_t>(chosen, 0, last));
      keep_chosen_in_view(g);
      show_grid(g);
      continue;
    }
    const int buttons = read_mouse_buttons();
    if ((buttons & 1) != 0) {
      // A click counts when the button is let go, at the pointer's place at that moment; the press
      // is only remembered.
      left_down = true;
    } else if (left_down) {
      left_down = false;
      int x = 0;
      int y = 0;
      uint32_t page = 0;
      // The order matters: each test fills what the next one needs, so the bell in `opens` sounds
      // only for a click that really hit a page.
      if (mouse_position(x, y) && page_at(g, x, y, page) && opens(g, page)) {
        choice.page = page;
        break;
      }
    }
    int16_t dx = 0;
    int16_t dy = 0;
    read_mouse_motion(dx, dy);
    int wheel_across = 0;
    int wheel_down = 0;
    read_mouse_wheel(wheel_across, wheel_down);
    if (wheel_down != 0) {
      // The wheel moves the view but not the chosen page, which may go out of sight until the next
      // key or change of window size brings it back.
      g.first_row = static_cast<uint32_t>(std::max<int64_t>(0, int64_t{g.first_row} + wheel_down));
      clamp_first_row(g);
      show_grid(g);
    }
    uint32_t page = 0;
    if (next_waiting(g, page)) {
      decode_cell(g, walk, grid_settings, page);
      show_grid(g);
    } else {
      key_waiting();  // nothing to do: wait a little for the next event
    }
  }
  close_walk(walk);
  show_frame_buffer();
  return choice;
}
