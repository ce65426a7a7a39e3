// Transfer of a rectangle of the page bitmap to the one-bit frame buffer, at full and half scale.
#pragma once

#include <cstdint>

#include "viewer/display/frame_geometry.h"

// How half scale reduces a 2 x 2 block (TL TR over BL BR) to one pixel:
// 0 all four ANDed, 1 (TL OR BL) AND (TR OR BR), 2 all four ORed, 3 TL alone.
// Program-wide, 1 at start-up, kept across pages and files.
extern int half_scale_reduction;

// Copies the page (`rows` rows of `bytes_per_row` bytes at `data`) to `frame`,
// one image pixel per screen pixel: image pixel `view_x` and row `view_y` go to
// screen pixel `screen_x` and row `screen_y`, at most `view_width` pixels across
// and `view_rows` rows down. The horizontal position is taken in whole bytes
// (rounded down to a multiple of 8); the copy stops at the page's edge, the
// screen's right edge and screen row `screen_rows`. Nothing outside the copied
// rectangle is written; a call that leaves nothing to copy writes nothing.
void show_full_scale(uint8_t* frame, const uint8_t* data, int32_t bytes_per_row, int32_t rows,
                     int32_t screen_x, int32_t screen_y, int32_t view_x, int32_t view_y,
                     int32_t view_width, int32_t view_rows, int32_t screen_rows);

// As show_full_scale, but each 2 x 2 block of image pixels becomes one screen
// pixel by `reduction` (see half_scale_reduction; values other than 0, 1 and 2
// act as 3). `view_x`, `view_y`, `view_width` and `view_rows` count image
// pixels and rows; `screen_x`, `screen_y` and `screen_rows` screen ones.
void show_half_scale(uint8_t* frame, const uint8_t* data, int32_t bytes_per_row, int32_t rows,
                     int32_t screen_x, int32_t screen_y, int32_t view_x, int32_t view_y,
                     int32_t view_width, int32_t view_rows, int32_t screen_rows,
                     int32_t reduction);
