// The command loop while a page is shown: the viewport over the page, the
// keyboard and mouse commands, and the two screen colours.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "viewer/display/frame_geometry.h"
#include "pages/tiff/page_bitmap.h"

// The view of the prepared page (after row doubling and enlargement), as the
// file viewer hands it to run_commands, turned by page_turn. Positions and
// limits count pixels of the turned page at both scales and are held in 32
// bits, so that pages of any prepared size scroll over their whole area.
struct Viewport {
  int32_t view_x = 0;           // page pixel at the screen's left edge
  int32_t view_y = 0;           // page row at the screen's top edge
  int32_t x_limit = 0;          // largest view_x, from compute_scroll_limits
  int32_t y_limit = 0;          // largest view_y
  int16_t scale = 1;            // 1 full scale, 2 half scale (2 x 2 page pixels per screen pixel)
  int32_t screen_width = frame_pixels_across;  // visible width in screen pixels
  int32_t screen_rows = frame_rows;            // visible rows: all, or less a title line
};

// The program's viewport: the file viewer sets position and screen size for
// every page; the scale is changed only by the H command and carries over.
extern Viewport viewport;

// The scroll steps of the arrow keys (small) and of PgUp, PgDn, Ctrl+Left and
// Ctrl+Right (large), in page pixels. Negative steps move the picture the way
// the arrow points; the file viewer copies them from the settings.
struct ScrollSteps {
  int16_t small_step_x = -32;
  int16_t small_step_y = -32;
  int16_t large_step_x = -640;
  int16_t large_step_y = -464;
};
extern ScrollSteps scroll_steps;

// The answer of the command loop to the file viewer.
enum CommandResult : int {
  no_command = 0,  // a handler's "go on"
  leave_file = 1,
  previous_page = 2,
  next_page = 3,
  stop_all = 4,
  open_grid = 5,    // V: the grid of the file's pages
  go_to_page = 6,   // G digits Enter: page requested_page
  print_file = 7,   // Ctrl+P
  save_turned = 8,  // Ctrl+S
};

// The page that G asked for, counted from 1 (0 for "0"); set with go_to_page.
extern uint32_t requested_page;

// The whole-page view (O): program-wide, kept across pages and files until
// O, H or the left button leaves it.
struct WholePageView {
  bool on = false;
  int16_t scale_before = 1;  // the scale to go back to
  int window_width = 0;      // the window the picture was made for
  int window_height = 0;
  int32_t picture_x = 0;     // where the page lies in it, window pixels
  int32_t picture_y = 0;
  int32_t picture_width = 0;
  int32_t picture_height = 0;
};
extern WholePageView whole_page;

// The titles of the page on show: the window's and, when `line` is set, the
// /T line at the screen's foot (drawn now). A note (set_title_note) follows
// either after " - ". Setting them clears the note.
void set_page_titles(const std::string& window_title, bool line, const std::string& line_text);
// A note after the titles (what G has been given, how a print or a save
// went); empty for none. The titles are shown again with it.
void set_title_note(const std::string& note);

// Called on every turn of the command loop while it waits, for work of the
// program's that must go on meanwhile (a print or a save in progress);
// nullptr for none.
void set_command_idle(void (*idle)());

// The sixteen colours the two palette entries can take: blue * 65536 +
// green * 256 + red, each 0 to 63.
extern const std::array<uint32_t, 16> color_table;
// Indexes into color_table: foreground for pixel value 0 (ink and the screen
// outside the page), background for pixel value 1 (paper and title text).
// 0 and 15 at start-up; kept across pages and files.
extern int foreground;
extern int background;

// How the page is shown turned, in quarter turns counter-clockwise (0 to 3):
// U adds two, L one. Program-wide and kept across pages and files; the view
// and the limits are those of the turned page.
extern int page_turn;

// True after the right button has left a file and until it is seen released:
// a press leaves one file however long it is held.
extern bool right_button_spent;

// x_limit and y_limit for `page` and the current scale and screen size; a
// page smaller than the screen gives 0.
void compute_scroll_limits(const PageBitmap& page);

// Pulls the position inside the limits and draws the page from it at the
// current scale (half_scale_reduction at half scale). The screen outside the
// page is left as it is.
void redraw_view(const PageBitmap& page);

// An extended key by its PC scan code: stop_all for Alt+Q, Alt+E, Alt+X,
// otherwise moves the position (no redraw) and returns no_command.
CommandResult handle_extended_key(int scan_code);

// A character key, case-insensitive: a page, file or run command, or a scale,
// reduction, turn or colour change (which redraws or repaints itself).
CommandResult handle_key(int character, const PageBitmap& page);

// Leaves the whole-page view (O) for the
// scale before it, the view at the part under the mouse at (`mouse_x`,
// `mouse_y`) in the window when `have_mouse` and the mouse is over the page.
void leave_whole_page(const PageBitmap& page, bool have_mouse, int mouse_x, int mouse_y);

// Shows `page` and polls the keyboard and the mouse until a command asks
// for another page, another file or the end of the run.
CommandResult run_commands(const PageBitmap& page);
