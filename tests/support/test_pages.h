// Whole test files of pages for the loader, viewer and exporter tests: each
// page a bi-level image with its strips, laid out by the TIFF builder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/tiff_builder.h"

namespace testpages {

// One page: ImageWidth, ImageLength, BitsPerSample 1, SamplesPerPixel 1,
// Compression, PhotometricInterpretation, StripOffsets, StripByteCounts and,
// when given, RowsPerStrip (or the tile entries); then the `extra` entries (an extra entry of a tag
// already there comes after it, so the reader takes the extra one's value).
struct PageLayout {
  uint32_t width = 64;
  uint32_t rows = 8;
  uint32_t compression = 1;
  int photometric = 0;                       // -1: no PhotometricInterpretation entry
  std::vector<std::vector<uint8_t>> strips;  // in table order; none: one strip of `fill` bytes
  uint8_t fill = 0;
  uint32_t rows_per_strip = 0;               // 0: no RowsPerStrip entry
  // A tiled page: TileWidth, TileLength, TileOffsets and TileByteCounts (of
  // `strips`, the tiles row by row) in place of the strip entries.
  uint32_t tile_width = 0;
  uint32_t tile_length = 0;
  std::vector<tiffbuild::Entry> extra;
};

// A page of `width` x `rows` in one strip of coded `data`.
PageLayout one_strip_page(uint32_t width, uint32_t rows, uint32_t compression, std::vector<uint8_t> data);

// The uncompressed strip of (width + 7) / 8 x rows bytes of `fill` that a page
// without strips gets.
std::vector<uint8_t> filled_strip(const PageLayout& page);

// The pages as one file, their IFDs chained in order; `last_links_to` makes
// the last IFD link to the IFD of that page instead of ending the chain.
std::vector<uint8_t> build_pages(const std::vector<PageLayout>& pages,
                                 std::optional<size_t> last_links_to = {}, bool big_endian = false);

}  // namespace testpages
