// Test control of the scripted platform: what the program will read from the
// keyboard and the mouse, and what it did to the display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace script {

// Back to start-up: empty queue, text mode, a mouse present, a display that
// can be opened, zeroed frame buffer, start-up palette, empty logs.
void reset();

// Input events, read strictly in the order queued. A key is read by
// read_key (key_waiting is true while a key is first in the queue); a button
// state by read_mouse_buttons; a motion by read_mouse_motion. Functions that
// find another kind of event first leave it alone, except read_key, which
// waits: it drops mouse events before the next key.
void push_key(int code);
void push_keys(const std::string& characters);
void push_extended(int scan_code);  // 0, then the scan code
void push_buttons(int bits);
// A button state that lasts: the buttons read `bits` from this event on,
// whatever other events come, until the next button event (push_buttons or
// hold_buttons). A loop that reads only the buttons sees them let go after
// 100,000 reads.
void hold_buttons(int bits);
void push_motion(int dx, int dy);
// Wheel notches, read by read_mouse_wheel: `down` positive toward the user.
void push_wheel(int across, int down);

// Holds the queue until the window title contains `part` (as a background
// job's end sets it), at most 20 s; keys behind it wait meanwhile.
void wait_for_title(const std::string& part);
// Holds the queue for `polls` looks (key_waiting, key_pending): a pause in
// which a program with work between looks does some of it.
void push_idle(int polls);
// The window's size from this event on (640 x 480 at start-up).
void push_resize(int width, int height);
// The mouse over window pixel (x, y) from this event on; negative: not over the window.
void push_mouse_at(int x, int y);

// A button state is read only while it is first in the queue; otherwise the
// buttons read 0 (released), so a button is held for as many reads as button
// events follow each other. Motion reads 0, 0 unless a motion is first, and
// the wheel 0, 0 unless a wheel event is first.
// When the queue has run out: in graphics mode key_waiting is true and
// read_key gives Escape (27); in text mode read_key gives key_end_of_input.

void set_mouse_present(bool present);
void set_display_available(bool available);  // false: set_video_mode(0x11) returns 0

// What happened.
struct DrawnText {
  int row;
  int column;
  std::string text;
};
int current_mode();                       // 3 or 0x11
const std::vector<int>& mode_log();       // every set_video_mode call, in order
const std::vector<std::pair<int, uint32_t>>& palette_log();  // every remap_palette call
int mouse_probes();
int mouse_releases();
int restores();                           // restore_platform calls
size_t events_left();
const std::vector<DrawnText>& text_log();  // every output_text call, in order
const std::string& window_title();         // the last set_window_title argument
int title_changes();
const std::vector<std::string>& title_log();    // every set_window_title argument, in order
const std::vector<std::string>& error_boxes();  // every show_error_box text, in order
struct ShownGrey {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> levels;
};
bool grey_on_show();               // a grey picture is shown in place of the frame buffer
const ShownGrey& grey_picture();   // the last show_grey_picture argument
int grey_pictures_shown();         // show_grey_picture calls
int pending_polls();               // key_pending calls

}  // namespace script
