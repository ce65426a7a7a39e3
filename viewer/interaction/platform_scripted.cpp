// The scripted platform: keys, buttons and motions come from a queue that a
// test fills; the display is a plain frame buffer and a log of mode and
// palette changes. Nothing here can wait, so no test can hang.
#include <array>
#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include "viewer/interaction/platform.h"
#include "viewer/interaction/platform_script.h"

namespace {

// Test events wait in one queue, and the platform functions look only at its front, so an event of
// one kind keeps those behind it back until something takes it. Resizes, mouse placements, idle
// pauses and title waits have no reader of their own: take_passive_events works them off when
// keys, the window size or the mouse position are asked for. All of this lives in the single
// ScriptState behind state(), where platform calls also leave the logs and counters that the
// script functions return. Mouse input stays in the queue until probe_mouse has found a mouse.
enum class EventKind { key, buttons, hold, motion, wheel, title_wait, resize, mouse_at, idle };

// The kind decides what a and b hold: a key code, button bits, a motion, notches, a size or a
// position. For idle and title_wait, a is a counter that changes while the event stands first;
// text serves title_wait alone.
struct Event {
  EventKind kind;
  int a;
  int b;
  std::string text = {};
};

struct ScriptState {
  std::deque<Event> queue;
  std::array<uint8_t, frame_size> frame{};
  std::array<uint32_t, 2> palette{0x000000u, 0x3F3F3Fu};
  int mode = text_mode;
  int held_buttons = 0;   // from hold_buttons, until the next button event
  int reads_held = 0;     // reads of a hold since the last event was taken
  // mouse_present is what probe_mouse will find; have_mouse is what it found, and the mouse reads
  // go by that until release_mouse clears it.
  bool mouse_present = true;
  bool have_mouse = false;
  bool display_available = true;
  std::vector<int> modes;
  std::vector<std::pair<int, uint32_t>> palettes;
  int probes = 0;
  int releases = 0;
  int restores = 0;
  std::vector<script::DrawnText> texts;
  std::string title;
  int title_changes = 0;
  std::vector<std::string> error_boxes;
  std::vector<std::string> titles;
  int window_width = frame_pixels_across;
  int window_height = frame_rows;
  bool mouse_over = false;
  int mouse_x = 0;
  int mouse_y = 0;
  bool grey_shown = false;
  script::ShownGrey grey;
  int grey_pictures = 0;
  int pending_polls = 0;
};

constexpr int max_reads_held = 100000;

ScriptState& state() {
  static ScriptState s;
  return s;
}

}  // namespace

namespace script {

// Assigns into the same static object, so a pointer from frame_buffer() stays valid and sees
// zeroed bytes.
void reset() { state() = ScriptState{}; }

void push_key(int code) { state().queue.push_back({EventKind::key, code, 0}); }

void push_keys(const std::string& characters) {
  // Going through unsigned char keeps codes above 127 positive; a signed char 255 would arrive as
  // -1, which is key_end_of_input.
  for (unsigned char c : characters) push_key(c);
}

void push_extended(int scan_code) {
  push_key(key_extended);
  push_key(scan_code);
}

void push_buttons(int bits) { state().queue.push_back({EventKind::buttons, bits, 0}); }

void hold_buttons(int bits) { state().queue.push_back({EventKind::hold, bits, 0}); }

void push_motion(int dx, int dy) { state().queue.push_back({EventKind::motion, dx, dy}); }

void push_wheel(int across, int down) { state().queue.push_back({EventKind::wheel, across, down}); }

void wait_for_title(const std::string& part) { state().queue.push_back({EventKind::title_wait, 0, 0, part}); }

void push_idle(int polls) { state().queue.push_back({EventKind::idle, polls, 0}); }

void push_resize(int width, int height) { state().queue.push_back({EventKind::resize, width, height}); }

void push_mouse_at(int x, int y) { state().queue.push_back({EventKind::mouse_at, x, y}); }

bool grey_on_show() { return state().grey_shown; }
const ShownGrey& grey_picture() { return state().grey; }
int grey_pictures_shown() { return state().grey_pictures; }
int pending_polls() { return state().pending_polls; }

void set_mouse_present(bool present) { state().mouse_present = present; }

void set_display_available(bool available) { state().display_available = available; }

int current_mode() { return state().mode; }
const std::vector<int>& mode_log() { return state().modes; }
const std::vector<std::pair<int, uint32_t>>& palette_log() { return state().palettes; }
int mouse_probes() { return state().probes; }
int mouse_releases() { return state().releases; }
int restores() { return state().restores; }
size_t events_left() { return state().queue.size(); }
const std::vector<DrawnText>& text_log() { return state().texts; }
const std::string& window_title() { return state().title; }
int title_changes() { return state().title_changes; }
const std::vector<std::string>& error_boxes() { return state().error_boxes; }
const std::vector<std::string>& title_log() { return state().titles; }

}  // namespace script

int set_video_mode(int mode) {
  ScriptState& s = state();
  // Logged before the availability check, so a refused switch to graphics is in the log too, while
  // mode and palette stay as they were.
  s.modes.push_back(mode);
  if (mode == graphics_mode && !s.display_available) return 0;
  if (mode == graphics_mode) s.palette = {0x000000u, 0x3F3F3Fu};
  s.mode = mode;
  return 1;
}

uint8_t* frame_buffer() { return state().frame.data(); }

void remap_palette(int entry, uint32_t colour) {
  ScriptState& s = state();
  // The log takes any entry number; only 0 and 1 reach the palette.
  s.palettes.emplace_back(entry, colour);
  if (entry == 0 || entry == 1) s.palette[static_cast<size_t>(entry)] = colour;
}

uint32_t palette_colour(int entry) { return state().palette[entry == 0 ? 0 : 1]; }

void set_window_title(const char* title) {
  ScriptState& s = state();
  s.title = title != nullptr ? title : "";
  s.titles.push_back(s.title);
  ++s.title_changes;
}

void note_text_drawn(int row, int column, const char* text) {
  state().texts.push_back({row, column, text != nullptr ? text : ""});
}

namespace {

// Takes the events that act on their own when they come first: a resize, a
// mouse placed, a title awaited. A title wait that is not yet met holds the
// queue (false) for a moment, until it is or 20 s have passed.
bool take_passive_events(bool look) {
  // False means that a pause or an unmet title wait holds the queue; true means it is empty or a
  // key or mouse input event is first. With `look` false, holding events are left uncounted, so
  // asking for the window size does not shorten a pause.
  ScriptState& s = state();
  while (!s.queue.empty()) {
    Event& e = s.queue.front();
    if (e.kind == EventKind::resize) {
      s.window_width = e.a;
      s.window_height = e.b;
    } else if (e.kind == EventKind::mouse_at) {
      s.mouse_over = e.a >= 0 && e.b >= 0;
      s.mouse_x = e.a;
      s.mouse_y = e.b;
    } else if (e.kind == EventKind::idle) {
      if (!look) return false;
      // With push_idle(2), two looks return false while a goes from 2 to 0; the third finds 0,
      // removes the event and goes on to the next.
      if (e.a > 0) {
        --e.a;
        return false;
      }
    } else if (e.kind == EventKind::title_wait) {
      if (s.title.find(e.text) == std::string::npos) {
        if (!look) return false;
        // a = milliseconds waited so far
        if (e.a < 20000) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          ++e.a;
          return false;
        }
      }
    } else {
      return true;
    }
    // Reached once an event has been applied or has run out, a title wait that was never met
    // included; the loop then tries the next one.
    s.queue.pop_front();
  }
  return true;
}

}  // namespace

bool key_waiting() {
  ScriptState& s = state();
  if (!take_passive_events(true)) return false;
  // An exhausted queue counts as a waiting key in graphics mode, so a polling loop goes on to
  // read_key and receives Escape.
  if (s.queue.empty()) return s.mode == graphics_mode;
  return s.queue.front().kind == EventKind::key;
}

bool key_pending() {
  ++state().pending_polls;
  return key_waiting();
}

void show_grey_picture(const uint8_t* levels, int width, int height) {
  ScriptState& s = state();
  s.grey_shown = true;
  ++s.grey_pictures;
  s.grey.width = width;
  s.grey.height = height;
  s.grey.levels.assign(levels, levels + static_cast<size_t>(width) * static_cast<size_t>(height));
}

// Only the flag changes; grey_picture() still returns the last picture.
void show_frame_buffer() { state().grey_shown = false; }

void window_size(int& width, int& height) {
  // The result is ignored: when the queue is held, the size known so far is the answer.
  take_passive_events(false);
  width = state().window_width;
  height = state().window_height;
}

bool mouse_position(int& x, int& y) {
  ScriptState& s = state();
  take_passive_events(false);
  if (!s.have_mouse || !s.mouse_over) return false;
  x = s.mouse_x;
  y = s.mouse_y;
  return true;
}

int read_key() {
  ScriptState& s = state();
  // Each pass uses up one look, so pauses and title waits run down here until the queue is free.
  while (!take_passive_events(true)) {
  }
  while (!s.queue.empty() && s.queue.front().kind != EventKind::key) s.queue.pop_front();
  if (s.queue.empty()) return s.mode == graphics_mode ? 27 : key_end_of_input;
  int code = s.queue.front().a;
  s.queue.pop_front();
  return code;
}

bool probe_mouse() {
  ScriptState& s = state();
  ++s.probes;
  s.have_mouse = s.mouse_present;
  return s.have_mouse;
}

void release_mouse() {
  ScriptState& s = state();
  ++s.releases;
  s.have_mouse = false;
}

int read_mouse_buttons() {
  ScriptState& s = state();
  if (!s.have_mouse) return 0;
  if (!s.queue.empty() && (s.queue.front().kind == EventKind::buttons ||
                           s.queue.front().kind == EventKind::hold)) {
    // Copied because pop_front destroys the element, and its bits are still needed below.
    const Event event = s.queue.front();
    s.queue.pop_front();
    // A plain button event ends an earlier hold. After hold_buttons(2) and push_buttons(1), three
    // reads give 2, 1 and 0.
    s.held_buttons = event.kind == EventKind::hold ? event.a & 3 : 0;
    s.reads_held = 0;
    return event.a & 3;
  }
  // A hold outlasts other events, but not a loop that reads nothing else:
  // after that many reads the buttons are let go, so no test can hang.
  if (s.held_buttons != 0 && ++s.reads_held > max_reads_held) s.held_buttons = 0;
  // The read that takes a hold and the next 100,000 return its bits; the one after that finds the
  // count over the limit and returns 0.
  return s.held_buttons;
}

void read_mouse_motion(int16_t& dx, int16_t& dy) {
  ScriptState& s = state();
  if (!s.have_mouse) return;
  if (!s.queue.empty() && s.queue.front().kind == EventKind::motion) {
    dx = static_cast<int16_t>(s.queue.front().a);
    dy = static_cast<int16_t>(s.queue.front().b);
    s.queue.pop_front();
    return;
  }
  dx = 0;
  dy = 0;
}

void read_mouse_wheel(int& across, int& down) {
  ScriptState& s = state();
  across = 0;
  down = 0;
  // The outputs are already 0 here, unlike read_mouse_motion, which leaves them untouched without
  // a mouse.
  if (!s.have_mouse || s.queue.empty() || s.queue.front().kind != EventKind::wheel) return;
  across = s.queue.front().a;
  down = s.queue.front().b;
  s.queue.pop_front();
}

void show_error_box(const char* text) { state().error_boxes.emplace_back(text != nullptr ? text : ""); }

void restore_platform() {
  ScriptState& s = state();
  ++s.restores;
  // Queue, logs and palette survive; with the queue empty, read_key now gives key_end_of_input
  // instead of Escape.
  s.mode = text_mode;
}
