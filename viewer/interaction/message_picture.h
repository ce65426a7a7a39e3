// A message as a picture drawn with the program's own font, for a window of
// the program's own where the window system cannot show its message box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The longest line of a message picture, in characters.
constexpr int message_columns = 72;

// The hint below the message: how the window closes.
inline constexpr const char* message_close_hint = "Press a key or click to close.";

// `text` broken into lines of at most `columns` characters: at spaces where
// it can, inside a word that is longer than a line, and at every line end.
// The spaces at a break are dropped.
std::vector<std::string> message_lines(const std::string& text, int columns);

// One bit a pixel, rows of width / 8 bytes, the most significant bit the
// leftmost pixel; 1 is ink, 0 paper.
struct MessagePicture {
  int width = 0;  // a multiple of 8
  int height = 0;
  std::vector<uint8_t> bits;
};

// The lines of `text` (at most message_columns each), a blank line and the
// close hint, one 8 x 16 cell a character, with a margin of two cells at
// either side and one above and below.
MessagePicture message_picture(const std::string& text);
