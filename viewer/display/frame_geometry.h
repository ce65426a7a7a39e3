// The screen the viewer draws on: the 640 x 480 two-colour frame buffer, one
// bit per pixel, rows of 80 bytes with the most significant bit leftmost (the
// layout of a page row). Every room that sizes or addresses it uses these.
#pragma once

#include <cstdint>

inline constexpr int32_t frame_row_bytes = 80;
inline constexpr int32_t frame_pixels_across = frame_row_bytes * 8;  // 640
inline constexpr int32_t frame_rows = 480;
inline constexpr int32_t frame_size = frame_row_bytes * frame_rows;  // 38,400
