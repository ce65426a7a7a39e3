// The command loop: polling of keys and mouse, scrolling, scale, reduction
// and colour commands.
#include "viewer/interaction/commands.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "viewer/display/grey_picture.h"
#include "viewer/display/show_page.h"
#include "viewer/display/turn_page.h"
#include "viewer/interaction/platform.h"
#include "pages/tiff/page_bitmap.h"

Viewport viewport;
ScrollSteps scroll_steps;
int foreground = 0;
int background = 15;
bool right_button_spent = false;
int page_turn = 0;
uint32_t requested_page = 0;
WholePageView whole_page;

namespace {

// Page pixels a notch of the wheel moves the view.
constexpr int64_t wheel_step = 64;

constexpr uint32_t colour(uint32_t red, uint32_t green, uint32_t blue) {
  return blue * 65536u + green * 256u + red;
}

}  // namespace

const std::array<uint32_t, 16> color_table = {
    colour(0, 0, 0),    colour(0, 0, 42),   colour(0, 42, 0),   colour(0, 42, 42),
    colour(42, 0, 0),   colour(42, 0, 42),  colour(42, 21, 0),  colour(42, 42, 42),
    colour(21, 21, 21), colour(21, 21, 63), colour(21, 63, 21), colour(21, 63, 63),
    colour(63, 21, 21), colour(63, 21, 63), colour(63, 63, 21), colour(63, 63, 63),
};

namespace {

// A position moved by `delta`. The sum is taken wide and held inside the
// 32-bit range, so a step at the far edge of a huge page stays at that edge
// (the redraw then pulls it to the limit) instead of wrapping to the other.
int32_t moved(int32_t position, int64_t delta) {
  const int64_t sum = int64_t{position} + delta;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t limit_for(uint32_t extent, int32_t visible) {
  const int64_t limit = int64_t{extent} - int64_t{visible} * viewport.scale;
  return static_cast<int32_t>(std::clamp<int64_t>(limit, 0, std::numeric_limits<int32_t>::max()));
}

// Page sizes as the display routines take them; the page loader refuses
// prepared pages beyond this range, so the clamp only guards.
int32_t as_extent(uint32_t value) {
  return static_cast<int32_t>(std::min<uint32_t>(value, std::numeric_limits<int32_t>::max()));
}

// The page as it is shown: the prepared page itself, or a turned copy of it.
struct ShownPage {
  const uint8_t* data = nullptr;
  uint32_t width = 0;
  uint32_t rows = 0;
  uint32_t bytes_per_row = 0;
};

// The turned copy and what it was made from; `valid` is cleared whenever
// the page may have changed, since a new page can reuse the old one's
// address and size.
struct TurnedCopy {
  std::unique_ptr<uint8_t[]> data;
  bool valid = false;
  const uint8_t* source = nullptr;
  uint32_t width = 0, rows = 0, bytes_per_row = 0;
  int turn = 0;
  ShownPage shown;
};
TurnedCopy turned_copy;

ShownPage unturned(const PageBitmap& page) { return {page.data.get(), page.width, page.rows, page.bytes_per_row}; }

// The page at the current turn. A copy that cannot be had (no memory for
// it) shows the page unturned rather than not at all.
const ShownPage& shown_page(const PageBitmap& prepared) {
  static ShownPage plain;
  plain = unturned(prepared);
  if (page_turn % 4 == 0 || plain.data == nullptr) return plain;
  TurnedCopy& t = turned_copy;
  if (t.valid && t.source == plain.data && t.width == plain.width && t.rows == plain.rows &&
      t.bytes_per_row == plain.bytes_per_row && t.turn == page_turn)
    return t.shown;
  t.valid = false;
  t.data.reset();
  const TurnedSize size = turned_size(plain.width, plain.rows, page_turn);
  if (size.bytes == 0 || size.bytes > std::numeric_limits<size_t>::max()) return plain;
  t.data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size.bytes)]);
  if (t.data == nullptr) return plain;
  turn_page(plain.data, plain.width, plain.rows, plain.bytes_per_row, page_turn, t.data.get());
  t.valid = true;
  t.source = plain.data;
  t.width = plain.width;
  t.rows = plain.rows;
  t.bytes_per_row = plain.bytes_per_row;
  t.turn = page_turn;
  t.shown = {t.data.get(), size.width, size.rows, size.bytes_per_row};
  return t.shown;
}

// A new turn: the view goes to the top left of the turned page, whose shape
// may differ, so the old picture is cleared first.
void show_whole_page(const PageBitmap& prepared);

void turn_by(int quarter_turns, const PageBitmap& page) {
  page_turn = (page_turn + quarter_turns) % 4;
  viewport.view_x = 0;
  viewport.view_y = 0;
  compute_scroll_limits(page);
  if (whole_page.on) {
    show_whole_page(page);
    return;
  }
  clear_screen_rows(viewport.screen_rows);
  redraw_view(page);
}

void set_palette(int entry, int index) { remap_palette(entry, color_table[static_cast<size_t>(index)]); }

// The titles and the note after them.
struct Titles {
  std::string window;
  bool line = false;
  std::string line_text;
  std::string note;
};
Titles titles;

void (*command_idle)() = nullptr;

// G's digits while they are being typed; `entering` from G to Enter or Escape.
struct PageEntry {
  bool entering = false;
  std::string digits;
};
PageEntry page_entry;

// The /T line: the last text row cleared, the text centred on it, drawn with
// pixel value 1.
void draw_title_line(const std::string& text) {
  std::memset(frame_buffer() + (frame_rows - text_cell_height) * frame_row_bytes, 0,
              static_cast<size_t>(text_cell_height * frame_row_bytes));
  const int64_t spare = text_columns - static_cast<int64_t>(text.size());
  const int64_t column = spare >= 0 ? spare / 2 : (spare - 1) / 2;  // rounded down
  set_text_position(text_rows, column < 1 ? 1 : static_cast<int>(column));
  set_text_color(15);
  output_text(text.c_str());
}

void show_titles() {
  const std::string tail = titles.note.empty() ? "" : " - " + titles.note;
  set_window_title((titles.window + tail).c_str());
  if (titles.line) draw_title_line(titles.line_text + tail);
}

// Waits for the buttons to be let go: true once they are. A key that comes
// meanwhile (Escape, or the window closed) ends the wait with false, so that
// the loop takes it at once and waits again afterwards.
bool buttons_released() {
  while (read_mouse_buttons() != 0)
    if (key_waiting()) return false;
  return true;
}

}  // namespace

void set_page_titles(const std::string& window_title, bool line, const std::string& line_text) {
  titles.window = window_title;
  titles.line = line;
  titles.line_text = line_text;
  titles.note.clear();
  show_titles();
}

void set_title_note(const std::string& note) {
  titles.note = note;
  show_titles();
}

void set_command_idle(void (*idle)()) { command_idle = idle; }

namespace {

// The whole page, turned as shown, in grey levels fitted to the window,
// centred on a canvas of the window's size in the ink colour.
void show_whole_page(const PageBitmap& prepared) {
  const ShownPage& page = shown_page(prepared);
  int w = 0;
  int h = 0;
  window_size(w, h);
  whole_page.window_width = w;
  whole_page.window_height = h;
  GreyPicture canvas;
  canvas.width = std::max(1, w);
  canvas.height = std::max(1, h);
  canvas.levels.assign(static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height), 255);
  const GreyPicture picture = grey_page(page.data, page.width, page.rows, page.bytes_per_row, 0, w, h);
  whole_page.picture_width = picture.width;
  whole_page.picture_height = picture.height;
  whole_page.picture_x = (canvas.width - picture.width) / 2;
  whole_page.picture_y = (canvas.height - picture.height) / 2;
  place_picture(canvas, picture, whole_page.picture_x, whole_page.picture_y);
  show_grey_picture(canvas.levels.data(), canvas.width, canvas.height);
}

void enter_whole_page(const PageBitmap& page) {
  whole_page.on = true;
  whole_page.scale_before = viewport.scale;
  show_whole_page(page);
}

// The window's size changed under the whole-page view.
bool window_changed() {
  int w = 0;
  int h = 0;
  window_size(w, h);
  return w != whole_page.window_width || h != whole_page.window_height;
}

void leave_whole_page_here(const PageBitmap& page) {
  int x = 0;
  int y = 0;
  const bool have = mouse_position(x, y);
  leave_whole_page(page, have, x, y);
}

// G's keys: digits, Backspace, Enter, Escape; others are ignored meanwhile.
CommandResult handle_page_entry(int character) {
  PageEntry& e = page_entry;
  if (character >= '0' && character <= '9') {
    if (e.digits.size() < 9) e.digits += static_cast<char>(character);
  } else if (character == 8 && !e.digits.empty()) {
    e.digits.pop_back();
  } else if (character == 27 || (character == 13 && e.digits.empty())) {
    e.entering = false;
    set_title_note("");
    return no_command;
  } else if (character == 13) {
    e.entering = false;
    requested_page = static_cast<uint32_t>(std::stoul(e.digits));
    set_title_note("");
    return go_to_page;
  }
  set_title_note("go to page: " + e.digits);
  return no_command;
}

}  // namespace

void leave_whole_page(const PageBitmap& page, bool have_mouse, int mouse_x, int mouse_y) {
  if (!whole_page.on) return;
  whole_page.on = false;
  viewport.scale = whole_page.scale_before;
  compute_scroll_limits(page);
  const ShownPage& shown = shown_page(page);
  const WholePageView& o = whole_page;
  if (have_mouse && o.picture_width > 0 && o.picture_height > 0 && mouse_x >= o.picture_x &&
      mouse_y >= o.picture_y && mouse_x < o.picture_x + o.picture_width &&
      mouse_y < o.picture_y + o.picture_height) {
    // The page point under the mouse goes to the screen's centre.
    const int64_t px = int64_t{mouse_x - o.picture_x} * shown.width / o.picture_width;
    const int64_t py = int64_t{mouse_y - o.picture_y} * shown.rows / o.picture_height;
    viewport.view_x = moved(0, px - int64_t{viewport.screen_width} * viewport.scale / 2);
    viewport.view_y = moved(0, py - int64_t{viewport.screen_rows} * viewport.scale / 2);
  }
  show_frame_buffer();
  clear_screen_rows(viewport.screen_rows);
  redraw_view(page);
}

void compute_scroll_limits(const PageBitmap& prepared) {
  const ShownPage& page = shown_page(prepared);
  viewport.x_limit = limit_for(page.width, viewport.screen_width);
  viewport.y_limit = limit_for(page.rows, viewport.screen_rows);
}

void redraw_view(const PageBitmap& prepared) {
  Viewport& v = viewport;
  if (v.view_x < 0)
    v.view_x = 0;
  else if (v.view_x > v.x_limit)
    v.view_x = v.x_limit;
  if (v.view_y < 0)
    v.view_y = 0;
  else if (v.view_y > v.y_limit)
    v.view_y = v.y_limit;
  const ShownPage& page = shown_page(prepared);
  if (page.data == nullptr) return;
  const int32_t bytes_per_row = as_extent(page.bytes_per_row);
  const int32_t rows = as_extent(page.rows);
  const int32_t width = as_extent(page.width);
  if (v.scale == 2)
    show_half_scale(frame_buffer(), page.data, bytes_per_row, rows, 0, 0, v.view_x, v.view_y, width, rows,
                    v.screen_rows, half_scale_reduction);
  else
    show_full_scale(frame_buffer(), page.data, bytes_per_row, rows, 0, 0, v.view_x, v.view_y, width, rows,
                    v.screen_rows);
}

CommandResult handle_extended_key(int scan_code) {
  Viewport& v = viewport;
  const ScrollSteps& s = scroll_steps;
  switch (scan_code) {
    case 0x10:  // Alt+Q
    case 0x12:  // Alt+E
    case 0x2D:  // Alt+X
      return stop_all;
    case 0x47: v.view_x = 0; break;                                // Home
    case 0x4F: v.view_x = v.x_limit; break;                        // End
    case 0x48: v.view_y = moved(v.view_y, -s.small_step_y); break;  // Up
    case 0x50: v.view_y = moved(v.view_y, s.small_step_y); break;   // Down
    case 0x4B: v.view_x = moved(v.view_x, -s.small_step_x); break;  // Left
    case 0x4D: v.view_x = moved(v.view_x, s.small_step_x); break;   // Right
    case 0x49: v.view_y = moved(v.view_y, -s.large_step_y); break;  // PgUp
    case 0x51: v.view_y = moved(v.view_y, s.large_step_y); break;   // PgDn
    case 0x73: v.view_x = moved(v.view_x, -s.large_step_x); break;  // Ctrl+Left
    case 0x74: v.view_x = moved(v.view_x, s.large_step_x); break;   // Ctrl+Right
    case 0x77:                                                     // Ctrl+Home
    case 0x84: v.view_y = 0; break;                                // Ctrl+PgUp
    case 0x75:                                                     // Ctrl+End
    case 0x76: v.view_y = v.y_limit; break;                        // Ctrl+PgDn
    default: break;
  }
  return no_command;
}

CommandResult handle_key(int character, const PageBitmap& page) {
  if (page_entry.entering) return handle_page_entry(character);
  if (character >= 'a' && character <= 'z') character -= 'a' - 'A';
  if (whole_page.on) {
    switch (character) {
      case 'O':
      case 'H':
        leave_whole_page_here(page);
        return no_command;
      case 'A':  // the half scale's reduction: nothing to redraw here
        half_scale_reduction = half_scale_reduction >= 3 ? 0 : half_scale_reduction + 1;
        return no_command;
      default:
        break;
    }
  }
  switch (character) {
    case 'O':
      enter_whole_page(page);
      break;
    case 'V':
      return open_grid;
    case 'G':
      page_entry.entering = true;
      page_entry.digits.clear();
      set_title_note("go to page: ");
      break;
    case 16:  // Ctrl+P
      return print_file;
    case 19:  // Ctrl+S
      return save_turned;
    case 13:
    case 'E':
    case 'Q':
    case 'X':
      return leave_file;
    case 27:
      return stop_all;
    case '+':
      return next_page;
    case '-':
      return previous_page;
    case 'A':
      half_scale_reduction = half_scale_reduction >= 3 ? 0 : half_scale_reduction + 1;
      if (viewport.scale == 2) redraw_view(page);
      break;
    case 'H':
      viewport.scale = static_cast<int16_t>(3 - viewport.scale);
      compute_scroll_limits(page);
      if (viewport.scale == 2) clear_screen_rows(viewport.screen_rows);
      redraw_view(page);
      break;
    case 'U':
      turn_by(2, page);
      break;
    case 'L':
      turn_by(1, page);
      break;
    case 'F':
      foreground = (foreground + 1) % 16;
      set_palette(0, foreground);
      break;
    case 'B':
      background = (background + 15) % 16;
      set_palette(1, background);
      break;
    case 'N':
      std::swap(foreground, background);
      set_palette(0, foreground);
      set_palette(1, background);
      break;
    case 'R':
      foreground = 0;
      background = 15;
      set_palette(0, foreground);
      set_palette(1, background);
      break;
    default:
      break;
  }
  return no_command;
}

CommandResult run_commands(const PageBitmap& page) {
  int16_t dx = 0;
  int16_t dy = 0;
  int across = 0;  // wheel notches
  int down = 0;
  bool left_pressed = false;  // seen down, its release not yet seen
  turned_copy.valid = false;  // the page is new, or may be
  compute_scroll_limits(page);
  if (whole_page.on) show_whole_page(page);
  for (;;) {
    if (!whole_page.on) redraw_view(page);
    for (;;) {
      if (command_idle != nullptr) command_idle();
      if (whole_page.on && window_changed()) show_whole_page(page);
      if (key_waiting()) {
        const int code = read_key();
        if (code == key_end_of_input) return stop_all;
        if (code == key_extended) {
          const int scan = read_key();
          if (page_entry.entering) continue;  // no scrolling while G takes digits
          const CommandResult result = handle_extended_key(scan);
          if (result != no_command) return result;
          if (!whole_page.on) redraw_view(page);
        } else {
          const CommandResult result = handle_key(code, page);
          if (result != no_command) return result;
        }
      }
      const int buttons = read_mouse_buttons();
      // The right button leaves once per press: held on into the next file,
      // it does nothing there until it has been let go.
      if ((buttons & 2) == 0) {
        right_button_spent = false;
      } else if (!right_button_spent) {
        right_button_spent = true;
        return leave_file;
      }
      // The left button toggles the scale on its release.
      if ((buttons & 1) != 0) left_pressed = true;
      if (left_pressed && buttons_released()) {
        left_pressed = false;
        if (whole_page.on)
          leave_whole_page_here(page);
        else
          handle_key('H', page);
      }
      read_mouse_motion(dx, dy);
      read_mouse_wheel(across, down);
      if (whole_page.on) continue;  // the whole page does not move
      if (dx != 0 || dy != 0 || across != 0 || down != 0) break;
    }
    // The page follows the mouse; the wheel moves the view as desktop
    // programs do, whatever the keys' sense.
    viewport.view_x = moved(viewport.view_x, -int64_t{dx} + int64_t{across} * wheel_step);
    viewport.view_y = moved(viewport.view_y, -int64_t{dy} + int64_t{down} * wheel_step);
  }
}
