// Whole test files of pages, laid out by the TIFF builder.
#include "support/test_pages.h"

#include <utility>

using namespace tiffbuild;

namespace testpages {

std::vector<uint8_t> filled_strip(const PageLayout& page) {
  // Rows are padded to whole bytes: 64 pixels take 71 / 8 = 8 bytes and 65 take 9. The default
  // page of 64 x 8 thus gets 64 bytes.
  return std::vector<uint8_t>(size_t{(page.width + 7) / 8} * page.rows, page.fill);
}

PageLayout one_strip_page(uint32_t width, uint32_t rows, uint32_t compression, std::vector<uint8_t> data) {
  PageLayout layout;
  layout.width = width;
  layout.rows = rows;
  layout.compression = compression;
  layout.strips = {std::move(data)};
  layout.rows_per_strip = rows;
  return layout;
}

// Works in two passes: the strips of all pages go in first, because the entries of each IFD need
// their offsets. The builder places data ahead of the IFDs, so those offsets still hold once the
// IFDs are added.
std::vector<uint8_t> build_pages(const std::vector<PageLayout>& pages, std::optional<size_t> last_links_to,
                                 bool big_endian) {
  TiffBuilder b(big_endian);
  std::vector<std::vector<uint64_t>> offsets(pages.size()), counts(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const PageLayout& p = pages[i];
    const std::vector<std::vector<uint8_t>> strips =
        p.strips.empty() ? std::vector<std::vector<uint8_t>>{filled_strip(p)} : p.strips;
    for (const auto& s : strips) {
      offsets[i].push_back(b.add_data(s));
      counts[i].push_back(s.size());
    }
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    const PageLayout& p = pages[i];
    Ifd ifd;
    ifd.entries = {long_entry(256, {p.width}), long_entry(257, {p.rows}), short_entry(258, {1}),
                   short_entry(259, {p.compression}), short_entry(277, {1})};
    if (p.tile_width != 0) {
      for (Entry e : {long_entry(322, {p.tile_width}), long_entry(323, {p.tile_length}), long_entry(324, offsets[i]),
                      long_entry(325, counts[i])})
        ifd.entries.push_back(e);
    } else {
      ifd.entries.push_back(long_entry(273, offsets[i]));
      ifd.entries.push_back(long_entry(279, counts[i]));
    }
    if (p.photometric >= 0) ifd.entries.push_back(short_entry(262, {uint64_t(p.photometric)}));
    if (p.rows_per_strip != 0) ifd.entries.push_back(long_entry(278, {p.rows_per_strip}));
    for (const Entry& e : p.extra) ifd.entries.push_back(e);
    // The builder's sort is stable, so the extras appended last stay behind a standard entry of
    // the same tag.
    ifd.sort_entries = true;
    b.add_ifd(ifd);
  }
  // Done once every IFD is in, when the offsets are settled; a link has a fixed size, so setting
  // it moves nothing. A value of 0 turns the chain into a loop through all pages.
  if (last_links_to) b.ifd(pages.size() - 1).next = b.ifd_offset(*last_links_to);
  return b.build();
}

}  // namespace testpages
