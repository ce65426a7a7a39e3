// Resolutions judged per axis, side lengths, and the clamp to PDF's limits.
#include "export/page_size.h"

#include <algorithm>
#include <cmath>

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t billionths_per_inch = 72'000'000'000;

// Whether `r` lies within 10 to 10,000 pixels per inch.
bool sensible(Resolution r) {
  return r.pixels != 0 && r.inches != 0 && r.pixels >= 10 * r.inches && r.pixels <= 10'000 * r.inches;
}

}  // namespace

Resolution file_resolution(uint32_t numerator, uint32_t denominator, uint32_t unit) {
  Resolution r;
  if (numerator == 0 || denominator == 0) return {0, 1};
  if (unit == 2) {
    r = {numerator, denominator};
  } else if (unit == 3) {
    // Per centimetre: 2.54 centimetres to the inch.
    r = {uint64_t{numerator} * 254, uint64_t{denominator} * 100};
  } else {
    return {0, 1};
  }
  return sensible(r) ? r : Resolution{0, 1};
}

bool is_fax_width(uint32_t width) {
  for (const uint32_t fax : {1728u, 2048u, 2432u})
    if (width == fax || width * 2 == fax) return true;
  return false;
}

void settle_resolutions(uint32_t width, uint32_t rows, Resolution& x, Resolution& y) {
  const bool fax = is_fax_width(width);
  if (x.pixels == 0) x = {fax ? 204u : 200u, 1};
  if (y.pixels != 0) return;
  if (!fax) {
    y = {200, 1};
    return;
  }
  // The heights to come near: A4 (297 mm) first, so that it wins a tie, then Letter (11 inches).
  const double heights[] = {297.0 / 25.4, 11.0};
  double best = INFINITY;
  for (const double height : heights) {
    for (const uint64_t lpi : {98u, 196u, 391u}) {
      const double distance = std::fabs(double(rows) / double(lpi) - height);
      if (distance < best) {
        best = distance;
        y = {lpi, 1};
      }
    }
  }
}

uint64_t side_length(uint32_t pixels, Resolution resolution) {
  // pixels / (p / i) inches = pixels * i / p inches; one billionth less than
  // exact when it comes out whole.
  const Wide exact_times_p = Wide{pixels} * billionths_per_inch * resolution.inches;
  if (exact_times_p == 0) return 0;
  const Wide below = (exact_times_p - 1) / resolution.pixels;
  return below > Wide{UINT64_MAX} ? UINT64_MAX : static_cast<uint64_t>(below);
}

PageSize page_size(uint32_t width, uint32_t rows, Resolution x, Resolution y) {
  PageSize size{side_length(width, x), side_length(rows, y), false};
  const uint64_t longer = std::max(size.width, size.height);
  const uint64_t shorter = std::min(size.width, size.height);
  if (longer <= greatest_side && shorter >= least_side) return size;
  size.clamped = true;
  // One scale brings the side that is out of range to the limit; a page too
  // long and thin for it is brought inside on each side alone.
  long double scale = 1;
  if (longer > greatest_side) scale = static_cast<long double>(greatest_side) / static_cast<long double>(longer);
  if (static_cast<long double>(shorter) * scale < least_side)
    scale = static_cast<long double>(least_side) / static_cast<long double>(shorter);
  // The page is sized at the resolution the scale gives, in ten-thousandths
  // of a dot per inch, rounded so that the side stays inside: rendering at
  // that resolution gives the pixels again.
  auto side = [scale](uint32_t pixels, Resolution r, uint64_t length) {
    long double s = scale;
    if (static_cast<long double>(length) * s > greatest_side)
      s = static_cast<long double>(greatest_side) / static_cast<long double>(length);
    if (static_cast<long double>(length) * s < least_side)
      s = static_cast<long double>(least_side) / static_cast<long double>(length);
    const long double dpi = static_cast<long double>(r.pixels) / static_cast<long double>(r.inches) / s * 10000;
    const long double rounded = s > 1 ? std::floor(dpi) : std::ceil(dpi);
    const Resolution scaled{std::max<uint64_t>(1, static_cast<uint64_t>(rounded)), 10000};
    return std::clamp(side_length(pixels, scaled), least_side, greatest_side);
  };
  size.width = side(width, x, size.width);
  size.height = side(rows, y, size.height);
  return size;
}
