// The benchmark page set: five kinds of page at three sizes, drawn here and
// written by libtiff in each coding, and libtiff's own decode of a page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench_pages {

struct PageFile {
  std::string name;     // e.g. "letter fine G4"
  std::string path;
  std::string kind;     // letter, form, fineprint, halftone, blank
  std::string size;     // fine, standard, a4
  int compression = 0;  // 2, 3 or 4
  uint32_t t4_options = 0;  // for compression 3: 1 when coded two-dimensionally
  std::string coding;   // G4, G3, G3 2-D or MH
  bool text = false;    // a text page (letter, fine print)
  bool strips = false;  // coded in many strips
  uint32_t width = 0, rows = 0;
  uint64_t coded_bytes = 0;
};

// Draws every page and writes it under `folder` (made when missing) as G4, G3
// one-dimensional, G3 two-dimensional and modified Huffman, one strip each,
// and the fine letter again in strips of 64 rows in each coding. Throws on any
// failure.
std::vector<PageFile> make_page_set(const std::string& folder);

// The bits of one page of the set (1 black, rows of (width + 7) / 8 bytes, most
// significant bit leftmost): `kind` letter, form, fineprint, blank or halftone,
// `size` fine, standard, a4, or the 600 dpi scans a4-600 and a3-600.
// Throws on an unknown name.
std::vector<uint8_t> draw_page(const std::string& kind, const std::string& size, uint32_t& width,
                               uint32_t& rows);

// Writes the bits of a page (as draw_page gives them) with libtiff in
// `compression` (a libtiff COMPRESSION_ value) in strips of `rows_per_strip`
// rows, MinIsWhite, 600 dpi. Throws on any failure.
void write_page(const std::string& path, const std::vector<uint8_t>& bits, uint32_t width, uint32_t rows,
                int compression, uint32_t rows_per_strip);

// libtiff's decode of a whole page, kept open between decodes.
struct LibtiffPage;
LibtiffPage* libtiff_open(const std::string& path);
// Decodes every strip into the page buffer with TIFFReadEncodedStrip; false
// on any failure.
bool libtiff_decode(LibtiffPage* page);
const std::vector<uint8_t>& libtiff_rows(const LibtiffPage* page);
void libtiff_close(LibtiffPage* page);

}  // namespace bench_pages
