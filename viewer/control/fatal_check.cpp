// fatal_check and fatal_exit: the single error exit of the viewer.
#include "viewer/control/fatal_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "viewer/control/viewer_options.h"
#include "viewer/interaction/platform.h"

namespace {

void (*fatal_release)() = nullptr;

[[noreturn]] void terminate_with(const char* format, va_list values) {
  set_video_mode(text_mode);
  va_list again;
  va_copy(again, values);
  const int length = std::vsnprintf(nullptr, 0, format, values);
  std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, again);
  va_end(again);
  va_end(values);
  const std::string text = "Program terminated: " + message + ".\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  if (viewer_options.window_only != 0) {
    // Started from a file manager there is no terminal to read it in. The box
    // gets the message without the line ends that some messages carry.
    std::string shown = "Program terminated: ";
    for (char c : message)
      if (c != '\n') shown += c;
    show_error_box((shown + ".").c_str());
  }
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
