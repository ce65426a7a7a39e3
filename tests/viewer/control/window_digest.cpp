// Test helper: prints a digest of what an X11 window shows and its size, so
// that a script can tell whether a key changed the picture.
// Usage: window_digest <window id>   prints "<width>x<height> <digest>"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_digest <window id>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window_digest: no display\n");
    return 1;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) {
    std::fprintf(stderr, "window_digest: no such window\n");
    return 1;
  }
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    std::fprintf(stderr, "window_digest: the window cannot be read\n");
    return 1;
  }
  uint64_t digest = 14695981039346656037ull;  // FNV-1a over the pixel values
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      digest ^= XGetPixel(image, x, y) & 0xFFFFFFu;
      digest *= 1099511628211ull;
    }
  std::printf("%dx%d %016llx\n", image->width, image->height, static_cast<unsigned long long>(digest));
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
