// The viewer's settings from the command line, their parser and the usage text.
#pragma once

#include <cstdint>

struct ViewerOptions {
  int32_t reverse_bits = 0;    // /R: reverse the page data's bit order against its FillOrder
  int32_t negate = 0;          // /N: swap black and white against the PhotometricInterpretation
  int32_t title = 0;           // /T: title line with path and page number at the foot
  int32_t enlarge = 0;         // /E: every page twice as wide and twice as tall
  int32_t group_override = 0;  // /Gn: 0 none, else 2, 3 or 4 replaces the page's compression
  int16_t small_step_x = -32;  // arrow steps; /K makes all four steps positive
  int16_t small_step_y = -32;
  int16_t large_step_x = -640;  // Ctrl+Left and Ctrl+Right
  int16_t large_step_y = -464;  // PgUp and PgDn
  int32_t window_only = 0;      // /W: no wait at the banner; fatal messages in a message box too
  int32_t damaged = 0;          // /D: show what decodes of damaged and mislabelled pages, marked
};

// The settings of this run: filled by parse_options, read-only afterwards.
extern ViewerOptions viewer_options;

// Resets viewer_options to the defaults and reads the options from argument 2
// on. An unknown option letter ends the run through fatal_check (with /W
// anywhere among the options, its message goes to a message box too).
void parse_options(int argc, const char* const* argv);

// Writes the usage text to standard output.
void print_usage();
