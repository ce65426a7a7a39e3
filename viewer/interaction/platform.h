// The operations the viewer needs of its platform: display adapter, keyboard
// and mouse. One implementation is linked into each program: the SDL window
// with the terminal keyboard for the real viewer, a scripted one for tests.
#pragma once

#include <cstdint>

#include "viewer/display/frame_geometry.h"

// ---- Display adapter -------------------------------------------------------

// The screen's geometry is that of frame_geometry.h.

constexpr int graphics_mode = 0x11;  // 640 x 480, one bit per pixel
constexpr int text_mode = 3;         // the terminal again

// Switches the display mode. Mode 0x11 opens the graphics screen; mode 3
// closes it. Returns 0 when the mode cannot be set.
int set_video_mode(int mode);

// The graphics screen's frame buffer: 480 rows of 80 bytes, the most
// significant bit of each byte the leftmost pixel. It exists for the whole run
// (also in text mode), so drawing code may keep the pointer.
uint8_t* frame_buffer();

// Palette entry 0 or 1 shows `colour` from now on: blue * 65536 + green * 256 +
// red, each component 0 to 63. Pixel values in the frame buffer are unchanged.
void remap_palette(int entry, uint32_t colour);

// The current colour of palette entry 0 or 1, as set by remap_palette (black
// and bright white at start-up).
uint32_t palette_colour(int entry);

// The graphics window's title from now on; nullptr or "" gives the program's
// name alone. Harmless in text mode (the next window takes it).
void set_window_title(const char* title);

// A picture of grey levels shown in place of the frame buffer: `levels`
// holds `width` x `height` bytes, rows top first, 0 the paper colour
// (palette entry 1) and 255 the ink colour (palette entry 0), levels between
// a mix of the two. It is drawn one level per window pixel from the window's
// top left, the window outside it in the ink colour, and shown (with the
// palette's later changes) until show_frame_buffer. The picture is copied.
void show_grey_picture(const uint8_t* levels, int width, int height);
// The frame buffer is shown again.
void show_frame_buffer();
// The window's size in its own pixels (640 x 480 where there is no window).
void window_size(int& width, int& height);
// Where the mouse is over the window, in window pixels; false when it is
// not over the window or there is no mouse.
bool mouse_position(int& x, int& y);

// ---- Text on the graphics screen (platform independent, text_output.cpp) ----

// The screen as text: 30 rows of 80 cells, each 8 pixels across and 16 rows down.
constexpr int text_cell_height = 16;
constexpr int text_rows = frame_rows / text_cell_height;  // 30
constexpr int text_columns = frame_row_bytes;             // 80

// The first `rows` rows of the frame buffer become pixel value 0.
void clear_screen_rows(int rows);
// Rows 1 to 30 and columns 1 to 80; values outside move to the nearest edge.
void set_text_position(int row, int column);
// Colour index of later text; 0 and 1 draw with that pixel value, 2 and more with 1.
void set_text_color(int index);
// Draws `text` from the text position, one 8 x 16 cell per character: the
// glyph in the text colour's pixel value on a cell of the other value. The
// text is cut at column 80; characters outside 32 to 126 show a placeholder.
// The text position moves on behind the text.
void output_text(const char* text);

// Told by output_text of every text it drew (row and column where it began),
// so that a platform may log it; the scripted platform records it for tests.
void note_text_drawn(int row, int column, const char* text);

// ---- Keyboard ----------------------------------------------------------------

// Codes that read_key returns besides characters: an extended key arrives as
// 0 followed by its PC scan code. Ctrl with a letter gives the letter's
// control code (Ctrl+P 16, Ctrl+S 19), as a PC keyboard does; Ctrl+C is Escape.
constexpr int key_extended = 0;
constexpr int key_end_of_input = -1;  // text mode: standard input has ended

// True when a key code can be read without waiting. In graphics mode it also
// shows frame buffer changes, and when nothing is pending it waits a few
// milliseconds for an event, so that a polling loop does not burn a core.
bool key_waiting();

// True when a key code can be read, taking the window's events without
// waiting for any: for loops that have work to do between looks.
bool key_pending();

// Reads one key code without echo, waiting for it. In graphics mode keys come
// from the window (closing it, or Ctrl+C, gives Escape, 27); in text mode from
// standard input, which returns key_end_of_input when the input has ended.
// Everything drawn so far is shown before it waits.
int read_key();

// ---- Mouse -------------------------------------------------------------------

// True when a mouse is present; afterwards buttons and motion are read from it.
bool probe_mouse();
// Afterwards every mouse operation does nothing; safe at any time.
void release_mouse();
// Bit 0 left button, bit 1 right button, 1 = pressed; 0 without a mouse.
int read_mouse_buttons();
// Motion since the previous call, right and down positive; without a mouse
// the outputs are left as they were.
void read_mouse_motion(int16_t& dx, int16_t& dy);
// Wheel notches since the previous call: `down` positive toward the user,
// `across` positive to the right (a vertical wheel turned with Shift held
// counts across). Without a mouse both are 0.
void read_mouse_wheel(int& across, int& down);

// ---- Messages -------------------------------------------------------------------

// Shows `text` in a message box of the window system and waits until the
// user closes it; where the box cannot be shown (an X server without core
// fonts), in a window of the program's own drawn with its font, which a key,
// a click or its close button closes. Does nothing where there is no window
// system.
void show_error_box(const char* text);

// ---- Run-time set-up -----------------------------------------------------------

// Gives the terminal back as it was at start-up (echo, line mode) and closes
// the window if one is open. Safe to call more than once, and from the fatal
// path before the program exits.
void restore_platform();
