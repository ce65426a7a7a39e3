// Test helper: asks an X11 window to close, as a window manager's close
// button does (WM_DELETE_WINDOW).
// Usage: close_window <window id>
//        close_window --name <title>   the first window titled so, waited for up to 10 s
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A window below `parent` (two levels: a window manager's frame, then the
// program's window) whose WM_NAME is `title`; 0 when there is none.
Window find_titled(Display* display, Window parent, const char* title, int depth) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    // WM_NAME as its bytes, whatever its encoding (SDL writes UTF-8).
    XTextProperty name{};
    if (XGetWMName(display, children[i], &name) != 0 && name.value != nullptr) {
      const size_t length = std::strlen(title);
      if (name.format == 8 && name.nitems == length && std::memcmp(name.value, title, length) == 0)
        found = children[i];
      XFree(name.value);
    }
    if (found == 0 && depth > 0) found = find_titled(display, children[i], title, depth - 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// A window that has gone makes the requests about it fail; that is expected.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

bool window_exists(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool by_name = argc == 3 && std::strcmp(argv[1], "--name") == 0;
  if (argc != 2 && !by_name) {
    std::fprintf(stderr, "usage: close_window <window id> | --name <title>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "close_window: no display\n");
    return 1;
  }
  Window window = 0;
  if (by_name) {
    for (int tries = 0; tries < 100 && window == 0; ++tries) {
      window = find_titled(display, DefaultRootWindow(display), argv[2], 1);
      if (window == 0) usleep(100000);
    }
    if (window == 0) {
      std::fprintf(stderr, "close_window: no window titled %s\n", argv[2]);
      XCloseDisplay(display);
      return 1;
    }
  } else {
    window = std::strtoul(argv[1], nullptr, 0);
  }
  // A window found as soon as it has its title may not yet listen for the
  // request (a message box being set up on a busy machine), so it is asked
  // again until it is gone, for up to 10 s.
  XSetErrorHandler(ignore_errors);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  for (int tries = 0; tries < 40 && window_exists(display, window); ++tries) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    usleep(250000);
  }
  XCloseDisplay(display);
  return 0;
}
