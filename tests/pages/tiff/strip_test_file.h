// Test helper: files whose strips hold known bytes, read through read_directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "tiff_test_file.h"

// Strip k holds the bytes (k * 50 + i) mod 256. Strips are placed in reverse
// order, so that moving from one strip to the next needs a seek. A strip
// marked `at_end` is placed last in the file, after the IFD, so the file may
// end inside it (its byte count is then taken from `counts` as given).
inline std::vector<uint8_t> strip_bytes(uint32_t strip, uint32_t length) {
  std::vector<uint8_t> v(length);
  for (uint32_t i = 0; i < length; ++i) v[i] = static_cast<uint8_t>(strip * 50 + i);
  return v;
}

struct StripLayout {
  std::vector<uint32_t> lengths;                 // bytes present in the file for each strip
  std::optional<std::vector<uint32_t>> counts;   // StripByteCounts; none when absent
  std::optional<uint32_t> at_end;                // the strip put at the end of the file
  uint32_t width = 8;                            // ImageWidth; one row per strip
  uint16_t photometric = 0;
  uint16_t fill_order = 1;
  bool big_endian = false;
};

inline StripLayout strips(std::vector<uint32_t> lengths, std::optional<std::vector<uint32_t>> counts,
                            std::optional<uint32_t> at_end = std::nullopt, uint32_t width = 8) {
  StripLayout s;
  s.lengths = std::move(lengths);
  s.counts = std::move(counts);
  s.at_end = at_end;
  s.width = width;
  return s;
}

inline StripLayout with_photometric(StripLayout s, uint16_t photometric) {
  s.photometric = photometric;
  return s;
}

inline std::vector<uint8_t> strip_file(const StripLayout& s) {
  using namespace tiffbuild;
  const uint32_t n = static_cast<uint32_t>(s.lengths.size());
  std::vector<uint64_t> offsets(n, 0);
  TiffBuilder b(s.big_endian);
  for (uint32_t k = n; k-- > 0;) {
    if (s.at_end && *s.at_end == k) continue;
    offsets[k] = s.lengths[k] ? b.add_data(strip_bytes(k, s.lengths[k])) : 8;
  }
  auto entries = [&] {
    std::vector<Entry> e = {long_entry(256, {s.width}), long_entry(257, {n}), short_entry(262, {s.photometric}),
                            short_entry(266, {s.fill_order}), long_entry(273, offsets), short_entry(278, {1})};
    if (s.counts) e.push_back(long_entry(279, std::vector<uint64_t>(s.counts->begin(), s.counts->end())));
    return e;
  };
  b.add_ifd(entries());
  if (s.at_end) {
    offsets[*s.at_end] = b.build().size();
    b.ifd(0).entries = entries();
    b.set_trailer(strip_bytes(*s.at_end, s.lengths[*s.at_end]));
  }
  return b.build();
}

// A file made from `layout`, opened, with its directory read.
struct StripFile {
  std::unique_ptr<OpenTiff> tiff;
  explicit StripFile(const StripLayout& layout) : tiff(std::make_unique<OpenTiff>(strip_file(layout))) {
    EXPECT_EQ(tiff->header_result, 0);
    EXPECT_EQ(tiff->read(), 0);
  }
  TiffDirectory& dir() { return *tiff->dir; }
};
