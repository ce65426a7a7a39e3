// fatal_check: the single error exit of the viewer.
#include "viewer/control/fatal_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "viewer/interaction/platform.h"

namespace {
void (*fatal_release)() = nullptr;
}

void set_fatal_release(void (*release)()) { fatal_release = release; }

void fatal_check(int condition, const char* format, ...) {
  if (condition != 0) return;
  set_video_mode(text_mode);
  std::fputs("Program terminated: ", stdout);
  va_list values;
  va_start(values, format);
  std::vprintf(format, values);
  va_end(values);
  std::fputs(".\n", stdout);
  std::fflush(stdout);
  if (fatal_release != nullptr) fatal_release();
  release_mouse();
  restore_platform();
  std::exit(1);
}
