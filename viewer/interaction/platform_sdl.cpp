// The real platform: an SDL2 window shows the frame buffer through the two
// palette entries and delivers keys and the mouse; in text mode the terminal
// is the screen and standard input the keyboard.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "viewer/interaction/message_picture.h"
#include "viewer/interaction/platform.h"
#include "viewer/interaction/terminal_input.h"

namespace {

constexpr const char* program_name = "faxshow";
constexpr Uint32 present_interval_ms = 16;  // about 60 presents a second
// A poll with nothing pending waits this long for an event; an event ends the
// wait at once, so this bounds the idle loop's rate, not the key's delay.
constexpr int idle_wait_ms = 16;

struct SdlState {
  std::array<uint8_t, frame_size> frame{};
  std::array<uint8_t, frame_size> shown{};  // the frame last presented
  std::array<uint32_t, 2> palette{0x000000u, 0x3F3F3Fu};
  bool palette_changed = true;
  int mode = text_mode;
  bool video_ready = false;
  SDL_Window* window = nullptr;
  int picture_width = frame_pixels_across;  // window pixels across the picture, as last drawn
  Uint32 last_present = 0;
  Uint32 last_pump = 0;
  bool must_present = true;
  std::deque<int> keys;       // key codes from the window
  bool drop_next_text = false;  // a text event that repeats a key already given
  bool have_mouse = false;
  int buttons_down = 0;
  int buttons_pressed = 0;  // pressed since the last read, even if let go
  int motion_x = 0;         // window pixels, not yet read
  int motion_y = 0;
  int64_t motion_rest_x = 0;  // parts of a frame pixel, in 1/picture_width steps
  int64_t motion_rest_y = 0;
  int wheel_across = 0;  // notches not yet read, right positive
  int wheel_down = 0;    // toward the user positive
  std::string title = program_name;
  bool exit_hook_installed = false;
  bool grey_shown = false;       // the grey picture in place of the frame buffer
  std::vector<uint8_t> grey;     // its levels
  int grey_width = 0;
  int grey_height = 0;
};

SdlState sdl;

void restore_at_exit() { restore_platform(); }

bool init_video() {
  if (sdl.video_ready) return true;
  if (!sdl.exit_hook_installed) {
    sdl.exit_hook_installed = true;
    std::atexit(restore_at_exit);
  }
  install_signal_handlers();
  // Our own handlers give the terminal back; SDL's would only post a quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's surface in plain memory: SDL would otherwise put a GPU
  // renderer behind it (under Xvfb, llvmpipe's thread pool and tens of MB).
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  // A display means X11 or Wayland; SDL's own choice of driver is honoured
  // (tests ask for the offscreen one), but its silent fallback to an
  // invisible window is no display.
  const char* requested = std::getenv("SDL_VIDEODRIVER");
  const bool explicit_driver = requested != nullptr && *requested != '\0';
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (!explicit_driver && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) return false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool invisible = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 ||
                                               std::strcmp(driver, "dummy") == 0);
  if (invisible && !explicit_driver) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  sdl.video_ready = true;
  return true;
}

// The largest whole scale at which 640 x 480 fits in 90 % of the desktop.
int initial_scale() {
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return 1;
  const int across = desktop.w * 9 / 10 / frame_pixels_across;
  const int down = desktop.h * 9 / 10 / frame_rows;
  return std::max(1, std::min(across, down));
}

void close_window() {
  if (sdl.window != nullptr) SDL_DestroyWindow(sdl.window);
  sdl.window = nullptr;
  sdl.keys.clear();
  set_interrupt_as_escape(false);
  if (sdl.video_ready) SDL_EnableScreenSaver();  // SDL holds it off while it runs
}

bool open_window() {
  if (sdl.window != nullptr) return true;
  if (!init_video()) return false;
  const int scale = initial_scale();
  sdl.window = SDL_CreateWindow(sdl.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                frame_pixels_across * scale, frame_rows * scale,
                                SDL_WINDOW_RESIZABLE);
  // The picture is drawn straight into the window's own surface: a two-colour
  // 640 x 480 screen needs no renderer, and a GPU renderer would cost tens of
  // megabytes and a pool of threads.
  if (sdl.window == nullptr || SDL_GetWindowSurface(sdl.window) == nullptr) {
    close_window();
    return false;
  }
  // Half the picture's size: below it the picture would be too small to read;
  // a window manager may still hand out less, which present() copes with.
  SDL_SetWindowMinimumSize(sdl.window, frame_pixels_across / 2, frame_rows / 2);
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  set_interrupt_as_escape(true);
  sdl.must_present = true;
  return true;
}

// A 6-bit palette colour (blue * 65536 + green * 256 + red) in the
// surface's pixel format.
Uint32 mapped(const SDL_PixelFormat* format, uint32_t colour) {
  auto component = [colour](int shift) {
    const uint32_t c = (colour >> shift) & 0x3Fu;
    return static_cast<Uint8>((c << 2) | (c >> 4));  // 63 becomes 255
  };
  return SDL_MapRGB(format, component(0), component(8), component(16));
}

// One pixel of `bytes` bytes at `out`, in the surface's byte order.
void put_pixel(uint8_t* out, int bytes, Uint32 value) {
  std::memcpy(out, &value, static_cast<size_t>(bytes));  // the low bytes on a little-endian host
}

// Where the picture lies in a window of `w` x `h` pixels: at the largest
// whole scale that fits, centred; in a window smaller than the picture,
// scaled down to fit with its shape kept. Either way inside the window.
SDL_Rect picture_place(int w, int h) {
  const int scale = std::min(w / frame_pixels_across, h / frame_rows);
  if (scale >= 1) {
    const int pw = frame_pixels_across * scale;
    const int ph = frame_rows * scale;
    return {(w - pw) / 2, (h - ph) / 2, pw, ph};
  }
  int pw = w;
  int ph = static_cast<int>(int64_t{w} * frame_rows / frame_pixels_across);
  if (ph > h) {
    ph = h;
    pw = static_cast<int>(int64_t{h} * frame_pixels_across / frame_rows);
  }
  pw = std::clamp(pw, 0, w);
  ph = std::clamp(ph, 0, h);
  return {(w - pw) / 2, (h - ph) / 2, pw, ph};
}

// The picture at a whole scale: every frame pixel becomes a square of
// `scale` window pixels; the other window rows of a picture row repeat the first.
void draw_scaled_up(uint8_t* pixels, int pitch, int bytes, const SDL_Rect& picture, int scale,
                    const Uint32 colours[2]) {
  for (int y = 0; y < frame_rows; ++y) {
    const uint8_t* row = sdl.frame.data() + static_cast<ptrdiff_t>(y) * frame_row_bytes;
    uint8_t* first = pixels + static_cast<ptrdiff_t>(picture.y + y * scale) * pitch +
                     static_cast<ptrdiff_t>(picture.x) * bytes;
    uint8_t* out = first;
    for (int x = 0; x < frame_pixels_across; ++x) {
      const Uint32 value = colours[(row[x >> 3] >> (7 - (x & 7))) & 1];
      for (int k = 0; k < scale; ++k, out += bytes) put_pixel(out, bytes, value);
    }
    const size_t row_bytes = static_cast<size_t>(picture.w) * static_cast<size_t>(bytes);
    for (int k = 1; k < scale; ++k) std::memcpy(first + static_cast<ptrdiff_t>(k) * pitch, first, row_bytes);
  }
}

// The picture in a window too small for it: each window pixel shows the frame
// pixel under its top-left corner.
void draw_scaled_down(uint8_t* pixels, int pitch, int bytes, const SDL_Rect& picture, const Uint32 colours[2]) {
  for (int y = 0; y < picture.h; ++y) {
    const int source_row = static_cast<int>(int64_t{y} * frame_rows / picture.h);
    const uint8_t* row = sdl.frame.data() + static_cast<ptrdiff_t>(source_row) * frame_row_bytes;
    uint8_t* out = pixels + static_cast<ptrdiff_t>(picture.y + y) * pitch + static_cast<ptrdiff_t>(picture.x) * bytes;
    for (int x = 0; x < picture.w; ++x, out += bytes) {
      const int source_x = static_cast<int>(int64_t{x} * frame_pixels_across / picture.w);
      put_pixel(out, bytes, colours[(row[source_x >> 3] >> (7 - (source_x & 7))) & 1]);
    }
  }
}

// The grey picture from the window's top left, one level per window pixel,
// each a mix of paper and ink; the rest of the window in ink.
void draw_grey(SDL_Surface* surface) {
  const SDL_PixelFormat* format = surface->format;
  auto component = [](uint32_t colour, int shift) {
    const uint32_t c = (colour >> shift) & 0x3Fu;
    return static_cast<int>((c << 2) | (c >> 4));
  };
  std::array<Uint32, 256> colours{};
  for (int level = 0; level < 256; ++level) {
    auto mix = [&](int shift) {
      const int ink = component(sdl.palette[0], shift);
      const int paper = component(sdl.palette[1], shift);
      return static_cast<Uint8>(paper + ((ink - paper) * level + (ink >= paper ? 127 : -127)) / 255);
    };
    colours[static_cast<size_t>(level)] = SDL_MapRGB(format, mix(0), mix(8), mix(16));
  }
  SDL_FillRect(surface, nullptr, colours[255]);
  const int bytes = format->BytesPerPixel;
  if (bytes < 1 || bytes > 4) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  const int w = std::min(surface->w, sdl.grey_width);
  const int h = std::min(surface->h, sdl.grey_height);
  auto* pixels = static_cast<uint8_t*>(surface->pixels);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = sdl.grey.data() + static_cast<ptrdiff_t>(y) * sdl.grey_width;
    uint8_t* out = pixels + static_cast<ptrdiff_t>(y) * surface->pitch;
    for (int x = 0; x < w; ++x, out += bytes) put_pixel(out, bytes, colours[row[x]]);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

// Draws the frame buffer into the window's surface (see picture_place), the
// rest black; or the grey picture while one is shown.
void present() {
  SDL_Surface* surface = SDL_GetWindowSurface(sdl.window);
  if (surface == nullptr) return;
  if (sdl.grey_shown) {
    draw_grey(surface);
    SDL_UpdateWindowSurface(sdl.window);
    sdl.shown = sdl.frame;
    sdl.palette_changed = false;
    sdl.must_present = false;
    sdl.last_present = SDL_GetTicks();
    return;
  }
  const SDL_Rect picture = picture_place(surface->w, surface->h);
  sdl.picture_width = picture.w;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  const int bytes = surface->format->BytesPerPixel;
  if (picture.w > 0 && picture.h > 0 && bytes >= 1 && bytes <= 4) {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const Uint32 colours[2] = {mapped(surface->format, sdl.palette[0]), mapped(surface->format, sdl.palette[1])};
    uint8_t* pixels = static_cast<uint8_t*>(surface->pixels);
    if (picture.w >= frame_pixels_across)
      draw_scaled_up(pixels, surface->pitch, bytes, picture, picture.w / frame_pixels_across, colours);
    else
      draw_scaled_down(pixels, surface->pitch, bytes, picture, colours);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  SDL_UpdateWindowSurface(sdl.window);
  sdl.shown = sdl.frame;
  sdl.palette_changed = false;
  sdl.must_present = false;
  sdl.last_present = SDL_GetTicks();
}

// Shows what changed; `now` presents at once, otherwise no more often than
// about 60 times a second.
void show_changes(bool now) {
  if (sdl.window == nullptr) return;
  const bool changed = sdl.must_present || sdl.palette_changed || sdl.frame != sdl.shown;
  if (!changed) return;
  if (!now && SDL_GetTicks() - sdl.last_present < present_interval_ms) return;
  present();
}

void push_extended(int scan_code) {
  sdl.keys.push_back(key_extended);
  sdl.keys.push_back(scan_code);
}

// The PC scan code of a key that SDL reports as a key press, 0 for none.
int scan_code_for(SDL_Keycode key, Uint16 mod) {
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const bool alt = (mod & KMOD_LALT) != 0 || ((mod & KMOD_RALT) != 0 && !ctrl);
  if (alt) {
    switch (key) {
      case SDLK_q: return 0x10;
      case SDLK_e: return 0x12;
      case SDLK_x: return 0x2D;
      default: break;
    }
  }
  if (key >= SDLK_F1 && key <= SDLK_F10) return 0x3B + static_cast<int>(key - SDLK_F1);
  switch (key) {
    case SDLK_UP: case SDLK_KP_8: return ctrl ? 0x8D : 0x48;
    case SDLK_DOWN: case SDLK_KP_2: return ctrl ? 0x91 : 0x50;
    case SDLK_LEFT: case SDLK_KP_4: return ctrl ? 0x73 : 0x4B;
    case SDLK_RIGHT: case SDLK_KP_6: return ctrl ? 0x74 : 0x4D;
    case SDLK_HOME: case SDLK_KP_7: return ctrl ? 0x77 : 0x47;
    case SDLK_END: case SDLK_KP_1: return ctrl ? 0x75 : 0x4F;
    case SDLK_PAGEUP: case SDLK_KP_9: return ctrl ? 0x84 : 0x49;
    case SDLK_PAGEDOWN: case SDLK_KP_3: return ctrl ? 0x76 : 0x51;
    default: return 0;
  }
}

// F11: full screen and back. The picture keeps its whole-number scale and
// black borders (present() works from the window's size).
void toggle_full_screen() {
  const bool full = (SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(sdl.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  sdl.must_present = true;
}

void on_key_down(const SDL_KeyboardEvent& event) {
  const SDL_Keycode key = event.keysym.sym;
  const Uint16 mod = event.keysym.mod;
  sdl.drop_next_text = false;
  if (key == SDLK_F11) {
    if (event.repeat == 0) toggle_full_screen();
    return;
  }
  // Keypad digits with Num Lock on are characters; they come as text.
  const bool keypad_digit = key >= SDLK_KP_1 && key <= SDLK_KP_0;
  if (keypad_digit && (mod & KMOD_NUM) != 0) return;
  if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
    sdl.keys.push_back(13);
    return;
  }
  if (key == SDLK_BACKSPACE) {
    sdl.keys.push_back(8);
    return;
  }
  if (key == SDLK_ESCAPE || (key == SDLK_c && (mod & KMOD_CTRL) != 0)) {
    sdl.keys.push_back(27);
    sdl.drop_next_text = true;
    return;
  }
  // Ctrl with a letter: the letter's control code, as a PC keyboard gives it.
  const bool ctrl_only = (mod & KMOD_CTRL) != 0 && (mod & KMOD_ALT) == 0;
  if (ctrl_only && key >= SDLK_a && key <= SDLK_z) {
    sdl.keys.push_back(static_cast<int>(key - SDLK_a) + 1);
    sdl.drop_next_text = true;
    return;
  }
  const int scan = scan_code_for(key, mod);
  if (scan != 0) {
    push_extended(scan);
    sdl.drop_next_text = true;  // Alt+Q and the like may also come as text
  }
}

void on_text(const char* text) {
  if (sdl.drop_next_text) {
    sdl.drop_next_text = false;
    return;
  }
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 32 && c <= 126) sdl.keys.push_back(c);  // ASCII only; other letters mean nothing here
  }
}

void on_event(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      sdl.keys.push_back(27);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) sdl.keys.push_back(27);
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        sdl.must_present = true;
      break;
    case SDL_KEYDOWN:
      on_key_down(event.key);
      break;
    case SDL_TEXTINPUT:
      on_text(event.text.text);
      break;
    case SDL_MOUSEMOTION:
      sdl.motion_x += event.motion.xrel;
      sdl.motion_y += event.motion.yrel;
      break;
    case SDL_MOUSEWHEEL: {
      const bool flipped = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
      const int away = flipped ? -event.wheel.y : event.wheel.y;  // positive away from the user
      const int right = flipped ? -event.wheel.x : event.wheel.x;
      if ((SDL_GetModState() & KMOD_SHIFT) != 0) {
        sdl.wheel_across += right - away;
      } else {
        sdl.wheel_across += right;
        sdl.wheel_down -= away;
      }
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int bit = event.button.button == SDL_BUTTON_LEFT    ? 1
                      : event.button.button == SDL_BUTTON_RIGHT ? 2
                                                                : 0;
      if (event.type == SDL_MOUSEBUTTONDOWN) {
        sdl.buttons_down |= bit;
        sdl.buttons_pressed |= bit;
      } else {
        sdl.buttons_down &= ~bit;
      }
      break;
    }
    default:
      break;
  }
}

// Takes every pending event; with `wait_ms` > 0 and nothing pending, waits
// that long for one.
void pump_events(int wait_ms) {
  sdl.last_pump = SDL_GetTicks();
  SDL_Event event;
  bool any = false;
  while (SDL_PollEvent(&event) != 0) {
    on_event(event);
    any = true;
  }
  if (!any && wait_ms > 0 && sdl.keys.empty() && SDL_WaitEventTimeout(&event, wait_ms) != 0) {
    on_event(event);
    while (SDL_PollEvent(&event) != 0) on_event(event);
  }
  if (take_interrupt()) sdl.keys.push_back(27);  // Ctrl+C in the terminal
}

// Black ink on white paper, each picture pixel a square of `scale` pixels.
void draw_message(SDL_Window* window, const MessagePicture& picture, int scale) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 255, 255));
  const Uint32 ink = SDL_MapRGB(surface->format, 0, 0, 0);
  const size_t row_bytes = static_cast<size_t>(picture.width / 8);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t byte = picture.bits[static_cast<size_t>(y) * row_bytes + static_cast<size_t>(x / 8)];
      if (((byte >> (7 - x % 8)) & 1) == 0) continue;
      SDL_Rect square{x * scale, y * scale, scale, scale};
      SDL_FillRect(surface, &square, ink);
    }
  SDL_UpdateWindowSurface(window);
}

// The message in a window of the program's own, drawn with its font, until a
// key, a click or the window's close button (or Ctrl+C in the terminal): for
// a window system whose message box cannot be shown, as X without its core
// fonts.
void show_message_window(const char* text) {
  if (!init_video()) return;
  const MessagePicture picture = message_picture(text);
  const int scale = initial_scale();
  SDL_Window* window = SDL_CreateWindow(program_name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        picture.width * scale, picture.height * scale, 0);
  if (window == nullptr) return;
  const Uint32 id = SDL_GetWindowID(window);
  // Keys and clicks meant for the viewer's window, closed before, do not close it.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  draw_message(window, picture, scale);
  bool done = false;
  while (!done && !take_interrupt()) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 100) == 0) continue;
    switch (event.type) {
      case SDL_QUIT:
        done = true;
        break;
      case SDL_KEYDOWN:  // the one window open: its keys, focused or not
      case SDL_MOUSEBUTTONDOWN:
        done = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.windowID != id) break;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) done = true;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          draw_message(window, picture, scale);
        break;
      default:
        break;
    }
  }
  SDL_DestroyWindow(window);
}

bool graphics_active() { return sdl.mode == graphics_mode && sdl.window != nullptr; }

// The mouse reads follow key_waiting in the command loop, which has just
// taken the events; asking the display again so soon only costs time.
void pump_if_stale() {
  if (SDL_GetTicks() - sdl.last_pump >= 2) pump_events(0);
}

}  // namespace

int set_video_mode(int mode) {
  if (mode == graphics_mode) {
    if (!open_window()) return 0;
    sdl.mode = graphics_mode;
    sdl.palette = {0x000000u, 0x3F3F3Fu};
    sdl.palette_changed = true;
    show_changes(true);
    return 1;
  }
  close_window();
  sdl.mode = mode;
  return 1;
}

uint8_t* frame_buffer() { return sdl.frame.data(); }

void remap_palette(int entry, uint32_t colour) {
  if (entry != 0 && entry != 1) return;
  sdl.palette[static_cast<size_t>(entry)] = colour & 0x3F3F3Fu;
  sdl.palette_changed = true;
}

uint32_t palette_colour(int entry) { return sdl.palette[entry == 0 ? 0 : 1]; }

void set_window_title(const char* title) {
  sdl.title = title != nullptr && *title != '\0' ? title : program_name;
  if (sdl.window != nullptr) SDL_SetWindowTitle(sdl.window, sdl.title.c_str());
}

void note_text_drawn(int, int, const char*) {}

bool key_waiting() {
  if (!graphics_active()) return terminal_key_waiting();
  show_changes(false);
  pump_events(idle_wait_ms);
  show_changes(false);
  return !sdl.keys.empty();
}

bool key_pending() {
  if (!graphics_active()) return terminal_key_waiting();
  show_changes(false);
  pump_events(0);
  return !sdl.keys.empty();
}

void show_grey_picture(const uint8_t* levels, int width, int height) {
  if (width <= 0 || height <= 0 || levels == nullptr) return;
  sdl.grey.assign(levels, levels + static_cast<size_t>(width) * static_cast<size_t>(height));
  sdl.grey_width = width;
  sdl.grey_height = height;
  sdl.grey_shown = true;
  sdl.must_present = true;
}

void show_frame_buffer() {
  if (!sdl.grey_shown) return;
  sdl.grey_shown = false;
  sdl.grey.clear();
  sdl.must_present = true;
}

void window_size(int& width, int& height) {
  width = frame_pixels_across;
  height = frame_rows;
  if (sdl.window == nullptr) return;
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(sdl.window, &w, &h);
  if (w > 0 && h > 0) {
    width = w;
    height = h;
  }
}

bool mouse_position(int& x, int& y) {
  if (!sdl.have_mouse || !graphics_active()) return false;
  pump_if_stale();
  if (SDL_GetMouseFocus() != sdl.window) return false;
  SDL_GetMouseState(&x, &y);
  return true;
}

int read_key() {
  if (!graphics_active()) return read_terminal_key();
  show_changes(true);
  pump_events(0);
  while (sdl.keys.empty()) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 50) != 0) on_event(event);
    pump_events(0);
    show_changes(true);
  }
  const int code = sdl.keys.front();
  sdl.keys.pop_front();
  return code;
}

bool probe_mouse() {
  sdl.have_mouse = init_video();
  sdl.buttons_down = sdl.buttons_pressed = 0;
  sdl.motion_x = sdl.motion_y = 0;
  sdl.motion_rest_x = sdl.motion_rest_y = 0;
  sdl.wheel_across = sdl.wheel_down = 0;
  return sdl.have_mouse;
}

void release_mouse() { sdl.have_mouse = false; }

int read_mouse_buttons() {
  if (!sdl.have_mouse || !graphics_active()) return 0;
  // While a button is held the viewer waits for its release by reading the
  // buttons again and again: wait for events here, so as not to spin.
  if (sdl.buttons_down != 0 && sdl.buttons_pressed == 0)
    pump_events(idle_wait_ms);
  else
    pump_if_stale();
  const int bits = (sdl.buttons_down | sdl.buttons_pressed) & 3;
  sdl.buttons_pressed = 0;
  return bits;
}

void read_mouse_motion(int16_t& dx, int16_t& dy) {
  if (!sdl.have_mouse) return;
  if (!graphics_active()) {
    dx = 0;
    dy = 0;
    return;
  }
  pump_if_stale();
  // Window pixels become frame pixels at the picture's scale; whole frame
  // pixels only, the remainder waits for the next read.
  const int64_t across = std::max(1, sdl.picture_width);
  const int64_t sx = int64_t{sdl.motion_x} * frame_pixels_across + sdl.motion_rest_x;
  const int64_t sy = int64_t{sdl.motion_y} * frame_pixels_across + sdl.motion_rest_y;
  sdl.motion_x = sdl.motion_y = 0;
  const int64_t x = sx / across;
  const int64_t y = sy / across;
  sdl.motion_rest_x = sx - x * across;
  sdl.motion_rest_y = sy - y * across;
  dx = static_cast<int16_t>(std::clamp<int64_t>(x, -32768, 32767));
  dy = static_cast<int16_t>(std::clamp<int64_t>(y, -32768, 32767));
}

void read_mouse_wheel(int& across, int& down) {
  across = 0;
  down = 0;
  if (!sdl.have_mouse || !graphics_active()) return;
  pump_if_stale();
  across = sdl.wheel_across;
  down = sdl.wheel_down;
  sdl.wheel_across = sdl.wheel_down = 0;
}

void show_error_box(const char* text) {
  if (text == nullptr) text = "";
  // Without a window system both fail, and standard output has the text.
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, program_name, text, nullptr) != 0) show_message_window(text);
}

void restore_platform() {
  // The window goes; SDL itself stays until the process ends. Shutting it
  // down would unload the display libraries it loaded, which frees nothing
  // the system would not free at exit and leaves their allocations without
  // a name for the leak checker.
  close_window();
  sdl.mode = text_mode;
  restore_terminal();
}
