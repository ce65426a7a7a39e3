// fatal_check and fatal_exit: the single error exit of the viewer.
#include "viewer/control/fatal_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "viewer/interaction/platform.h"

namespace {

void (*fatal_release)() = nullptr;

[[noreturn]] void terminate_with(const char* format, va_list values) {
  set_video_mode(text_mode);
  std::fputs("Program terminated: ", stdout);
  std::vprintf(format, values);
  std::fputs(".\n", stdout);
  std::fflush(stdout);
  if (fatal_release != nullptr) fatal_release();
  release_mouse();
  restore_platform();
  std::exit(1);
}

}  // namespace

void set_fatal_release(void (*release)()) { fatal_release = release; }

void fatal_exit(const char* format, ...) {
  va_list values;
  va_start(values, format);
  terminate_with(format, values);
}

void fatal_check(int condition, const char* format, ...) {
  if (condition != 0) return;
  va_list values;
  va_start(values, format);
  terminate_with(format, values);
}
