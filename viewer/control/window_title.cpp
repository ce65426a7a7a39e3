// The window title's text.
#include "viewer/control/window_title.h"

// Joins its arguments unchecked, so a count below the number appears as given.
std::string window_title_text(const std::string& path, uint32_t number, uint32_t count) {
  return "faxshow - " + path + " - page " + std::to_string(number) + " of " + std::to_string(count);
}
