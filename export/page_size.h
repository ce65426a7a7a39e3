// The physical size of a page in PDF points: its pixels over its resolution,
// each axis judged on its own, with the fax resolutions where the file gives
// none that makes sense, and held to the sides PDF readers accept.
#pragma once

#include <cstdint>

// A resolution in pixels per inch, as a fraction (`pixels` / `inches`).
struct Resolution {
  uint64_t pixels = 0;
  uint64_t inches = 1;
};

// The sides PDF/A allows, and many readers: 3 to 14,400 points.
inline constexpr uint64_t least_side = 3'000'000'000;  // in billionths of a point
inline constexpr uint64_t greatest_side = 14'400'000'000'000;

// The resolution of one axis as the file gives it (ResolutionUnit 2 inches,
// 3 centimetres); pixels 0 when it is missing, in no unit or an unknown one,
// or absurd (below 10 or above 10,000 per inch).
Resolution file_resolution(uint32_t numerator, uint32_t denominator, uint32_t unit);

// Whether `width` is a fax width: 1728, 2048, 2432 or half of one.
bool is_fax_width(uint32_t width);

// The resolutions of a page of `width` x `rows` pixels, where the file's
// (`x`, `y`, as file_resolution gives them) are missing: a fax width gets
// 204 dpi across and the one of 98, 196 and 391 lpi that brings the page
// nearest to A4 or Letter height (A4 on a tie); other widths 200 dpi.
void settle_resolutions(uint32_t width, uint32_t rows, Resolution& x, Resolution& y);

struct PageSize {
  uint64_t width = 0;   // billionths of a point
  uint64_t height = 0;
  bool clamped = false;  // a side fell outside 3 to 14,400 points and was brought inside
};

// The length of `pixels` at `resolution` in billionths of a point, just below
// the exact length (so that a reader that rounds up, down or to the nearest
// at that resolution gets `pixels` again).
uint64_t side_length(uint32_t pixels, Resolution resolution);

// The page's size at the resolutions given (pixels non-zero), held inside
// 3 to 14,400 points with its proportions kept where they can be.
PageSize page_size(uint32_t width, uint32_t rows, Resolution x, Resolution y);
