// Test helper: what an X11 window shows at a few places, for the checks of
// grey pictures. Luminance from 0 (black) to 255 (white).
// Usage: window_probe <window id> at X Y      prints the luminance there
//        window_probe <window id> extent X Y  prints "FIRST_X LAST_X FIRST_Y LAST_Y":
//            the first and last pixels that are not black along row Y and along column X
//        window_probe <window id> row Y       prints the luminances of row Y, space-separated
//        window_probe <window id> ppm         writes the window as a binary PPM (P6) image
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int luminance(XImage* image, int x, int y) {
  const unsigned long p = XGetPixel(image, x, y);
  const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
  return (299 * r + 587 * g + 114 * b) / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_probe <window id> at|extent|row ...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window window = std::strtoul(argv[1], nullptr, 0);
  XWindowAttributes a{};
  if (XGetWindowAttributes(display, window, &a) == 0) return 1;
  XImage* image = XGetImage(display, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (image == nullptr) return 1;
  const std::string what = argv[2];
  int rc = 0;
  if (what == "at" && argc == 5) {
    std::printf("%d\n", luminance(image, std::atoi(argv[3]), std::atoi(argv[4])));
  } else if (what == "extent" && argc == 5) {
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
    int fx = -1, lx = -1, fy = -1, ly = -1;
    for (int i = 0; i < image->width; ++i)
      if (luminance(image, i, y) > 16) {
        if (fx < 0) fx = i;
        lx = i;
      }
    for (int i = 0; i < image->height; ++i)
      if (luminance(image, x, i) > 16) {
        if (fy < 0) fy = i;
        ly = i;
      }
    std::printf("%d %d %d %d\n", fx, lx, fy, ly);
  } else if (what == "row" && argc == 4) {
    const int y = std::atoi(argv[3]);
    for (int i = 0; i < image->width; ++i) std::printf(i == 0 ? "%d" : " %d", luminance(image, i, y));
    std::printf("\n");
  } else if (what == "ppm" && argc == 3) {
    std::printf("P6\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        std::putchar(int((p >> 16) & 0xFF));
        std::putchar(int((p >> 8) & 0xFF));
        std::putchar(int(p & 0xFF));
      }
  } else {
    rc = 2;
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return rc;
}
