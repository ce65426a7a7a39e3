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
  // One line, always: the line ends that some messages carry go, those at
  // the end outright, those inside as a space. A message that ended with a
  // line end is a sentence of its own: its full stop ends the line.
  const size_t length_with_ends = message.size();
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  const bool own_full_stop = message.size() < length_with_ends && !message.empty() && message.back() == '.';
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  const std::string line = "Program terminated: " + message + (own_full_stop ? "" : ".");
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
  // Started from a file manager there is no terminal to read it in.
  if (viewer_options.window_only != 0) show_error_box(line.c_str());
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
