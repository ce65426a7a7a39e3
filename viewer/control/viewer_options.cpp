// Option parsing for faxshow: "/" or "-", a letter in either case, and for /G
// a number.
#include "viewer/control/viewer_options.h"

#include <cstdio>

#include "viewer/control/fatal_check.h"

// Turns the command line into the single global settings record that the rest of the viewer reads,
// and prints the usage text. parse_options resets the record and then walks the arguments twice,
// recognising letters through upper_ascii and reading the digits of /G through group_number. It
// has to run before the record is used, since until then the record holds only the defaults.
ViewerOptions viewer_options;

namespace {

// The number after /G as the C library's atoi reads it, without its overflow:
// blanks and tabs skipped, an optional sign, digits up to the first non-digit.
int32_t group_number(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool minus = false;
  // Either sign is stepped over, but just one: "+-3" stops at the '-' and gives 0.
  if (*text == '+' || *text == '-') minus = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Capping inside the loop keeps long digit strings from overflowing: value never passes 100 *
    // 10 + 9 = 1009 before it is cut back. "3000" runs 3, 30, 300 cut to 100, then 1000 cut to
    // 100.
    if (value > 100) value = 100;  // far outside 2 to 4 already
  }
  return static_cast<int32_t>(minus ? -value : value);
}

// Plain ASCII arithmetic, so the result doesn't depend on the locale and negative char values pass
// through unchanged.
char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `letter` must be a capital. The second character is read only after a leading mark, so an empty
// argument is not read past its end.
bool is_option(const char* argument, char letter) {
  return (argument[0] == '/' || argument[0] == '-') && upper_ascii(argument[1]) == letter;
}

}  // namespace

void parse_options(int argc, const char* const* argv) {
  viewer_options = ViewerOptions{};
  // /W first, so that a bad option before it is reported in the window system too.
  for (int i = 2; i < argc; ++i)
    if (is_option(argv[i], 'W')) viewer_options.window_only = 1;
  // Starts at 2 because argument 1 is the file, whose path may itself begin with '/'.
  for (int i = 2; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '/' && argument[0] != '-') continue;
    switch (upper_ascii(argument[1])) {
      case 'D':
        viewer_options.damaged = 1;
        break;
      case 'E':
        viewer_options.enlarge = 1;
        break;
      case 'G': {
        const int32_t group = group_number(argument + 2);
        // A missing or out-of-range number means no override, and the last /G wins: "/G4 /G7" ends
        // with 0.
        viewer_options.group_override = group >= 2 && group <= 4 ? group : 0;
        break;
      }
      // The same distances as the defaults in ViewerOptions with the sign flipped, so a change to
      // one set needs the other.
      case 'K':
        viewer_options.small_step_x = 32;
        viewer_options.small_step_y = 32;
        viewer_options.large_step_x = 640;
        viewer_options.large_step_y = 464;
        break;
      case 'N':
        viewer_options.negate = 1;
        break;
      case 'R':
        viewer_options.reverse_bits = 1;
        break;
      case 'T':
        viewer_options.title = 1;
        break;
      // Without this case /W would fall to the default and end the run.
      case 'W':
        break;  // taken above
      // A lone "/" or "-" ends up here too, its second character being the terminator.
      default:
        fatal_exit("Unrecognized option %s\n", argument);
    }
  }
}

void print_usage() {
  std::fputs(
      "usage:  FAXSHOW  tiff_file[.tif]  { options }\n"
      "where options are:\n"
      "/D     Damaged pages: show what decodes, with the damaged rows marked\n"
      "/E     Enlarge every page twice in both directions\n"
      "/Gn    If necessary, explicitly override CCITT Group number: n=2, 3, or 4.\n"
      "/K     Key movement's sense is reversed, i.e., up arrow moves image down.\n"
      "/N     Negate the sense of black and white for the display\n"
      "/R     Reverse the bitorder for the display (corrects improper TIFF files).\n"
      "/T     Title the display with the file path and name\n"
      "/W     Window only: no wait at the start, error messages in a message box too\n"
      "\n"
      "Scrolling is done by mouse, or by keyboard (cursor left, right, up, down,\n"
      "   Control cursor right, Control cursor left, Pg Up, Pg Dn, Home, End,\n"
      "   Control Pg Up, Control Pg Dn); the mouse wheel scrolls down and up, and\n"
      "   sideways when turned with Shift\n"
      "Page movement is done using the '+' and '-' keys in order to display the\n"
      "   next page and prior page.\n"
      "Half-scaling of the image is toggled by pressing 'H' or the left mouse button\n"
      "Alternate the display of the half-scaled image by toggling 'A'\n"
      "The page is turned upside down by pressing 'U', a quarter turn left by 'L'\n"
      "Full screen is toggled by pressing F11\n"
      "Foreground and Background colors are rotated by pressing 'F' and 'B'\n"
      "Negative toggles by pressing 'N'\n"
      "Initial color setup is restored by pressing 'R'\n"
      "The whole page in grey fits the window by pressing 'O' ('O', 'H' or the left\n"
      "   mouse button return, the view going to the part under the mouse)\n"
      "All pages of the file at a glance by pressing 'V': the arrows, Pg Up and Pg Dn\n"
      "   choose, Enter or a click opens the page, Escape or 'V' returns\n"
      "Go to page n by pressing 'G', the digits and Enter (Escape cancels)\n"
      "Print the file by pressing Control P: fax2pdf's PDF to lp, or to the command\n"
      "   line in FAXSHOW_PRINT\n"
      "Save the file turned as shown by pressing Control S: NAME-turned.tif beside it\n"
      "Quit by right mouse button, or pressing Enter, Escape, 'Q', 'X', or 'E'\n"
      "\n"
      "If what you see when you press return is garbage, try reading the file again\n"
      "with the Reverse option set (/R on the command line).  Often TIFF files have\n"
      "this tag incorrectly specified.\n",
      stdout);
  // Pushes the text out at once, even when standard output is a buffered pipe or file.
  std::fflush(stdout);
}
