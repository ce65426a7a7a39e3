// Draws the benchmark pages (letter, ruled form, fine print, halftone, nearly
// blank) and writes them with libtiff in each coding.
#include "bench_pages.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace bench_pages {

namespace {

// One bit per pixel, each row padded to whole bytes: 1728 pixels take 216. A new bitmap is all
// white. Reading outside it gives white and drawing outside it does nothing, so the drawing
// functions below need no clipping of their own.
struct Bitmap {
  uint32_t width = 0, rows = 0, bytes_per_row = 0;
  std::vector<uint8_t> bits;  // 1 black, most significant bit leftmost
  Bitmap(uint32_t w, uint32_t r) : width(w), rows(r), bytes_per_row((w + 7) / 8), bits(size_t{bytes_per_row} * r) {}
  bool get(uint32_t x, uint32_t y) const {
    // Pixel 10 of a row is in byte 1, shifted down by 5. The bounds are tested first, so the byte
    // is read only when it exists.
    return x < width && y < rows && (bits[size_t{y} * bytes_per_row + x / 8] >> (7 - x % 8)) & 1;
  }
  void set(uint32_t x, uint32_t y) {
    if (x < width && y < rows) bits[size_t{y} * bytes_per_row + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  }
  void box(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    // The right and bottom edges are left out: box(150, 90, 1578, 98) is 1428 pixels wide and 8
    // rows high.
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) set(x, y);
  }
};

// Type: lines of a fixed font (1728 x 300, ten rows a line), drawn by the
// decoder tests' fixture script.
const Bitmap& type_sample() {
  // Read from disk on the first call and kept for the rest of the run. If reading throws, the next
  // call tries again.
  static const Bitmap sample = [] {
    const std::string path = std::string(FAXSHOW_SOURCE_DIR) + "/tests/pages/ccitt/data/text1728.pbm";
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    uint32_t w = 0, h = 0;
    in >> magic >> w >> h;
    // Skips the single whitespace byte that ends the PBM header. Left in, it would become the
    // first eight pixels and shift the whole sample.
    in.get();
    if (magic != "P4" || w == 0 || h == 0) throw std::runtime_error("cannot read " + path);
    Bitmap b(w, h);
    // P4 data has the layout of Bitmap (1 black, leftmost pixel in the top bit, rows padded to
    // bytes), so it needs no conversion.
    in.read(reinterpret_cast<char*>(b.bits.data()), static_cast<std::streamsize>(b.bits.size()));
    return b;
  }();
  return sample;
}

// One line of type, `line` of the sample, `length` pixels of it, drawn at
// `scale` with its top left corner at (x, y).
void type_line(Bitmap& page, uint32_t line, uint32_t x, uint32_t y, uint32_t length, uint32_t scale) {
  const Bitmap& t = type_sample();
  const uint32_t lines = t.rows / 10;
  const uint32_t top = (line % lines) * 10;
  for (uint32_t dy = 0; dy < 10 * scale; ++dy)
    for (uint32_t dx = 0; dx < length * scale; ++dx)
      if (t.get((dx / scale + 7 * (line / lines)) % t.width, top + dy / scale)) page.set(x + dx, y + dy);
}

// The pages at fine resolution, 1728 x 2200.
Bitmap letter() {
  Bitmap p(1728, 2200);
  // The seed is fixed and the standard defines this generator's output, so the letter is the same
  // on each run. Taking remainders avoids the library distributions, whose results may differ
  // between implementations.
  std::mt19937 random(1);
  p.box(150, 90, 1578, 98);                 // letterhead rule
  type_line(p, 3, 150, 120, 300, 3);        // sender, large
  for (uint32_t i = 0; i < 4; ++i) type_line(p, 5 + i, 150, 240 + 24 * i, 220, 2);  // address
  type_line(p, 11, 1100, 380, 200, 2);      // date
  uint32_t y = 480, line = 13;
  // Paragraphs of 4 to 9 lines. Type at scale 2 is 20 rows high, so a step of 26 leaves 6 white
  // rows between lines. Both loops test y, so the text stops clear of the signature even in
  // mid-paragraph.
  while (y < 1850) {
    const uint32_t n = 4 + static_cast<uint32_t>(random() % 6);
    // A full line is 714 sample pixels, 1428 on the page, as wide as the letterhead rule; a
    // paragraph's last line is 200 to 599.
    for (uint32_t i = 0; i < n && y < 1850; ++i, y += 26, ++line)
      type_line(p, line, 150, y, i + 1 == n ? 200 + static_cast<uint32_t>(random() % 400) : 714, 2);
    y += 26;  // a blank line between paragraphs
  }
  for (uint32_t x = 0; x < 400; ++x)        // a signature
    for (uint32_t t = 0; t < 3; ++t)
      p.set(200 + x, 1960 + t + static_cast<uint32_t>(30 + 25 * std::sin(x / 23.0) * std::cos(x / 61.0)));
  type_line(p, 2, 200, 2040, 180, 2);
  return p;
}

Bitmap form() {
  Bitmap p(1728, 2200);
  type_line(p, 0, 120, 100, 400, 3);        // title
  p.box(100, 200, 1628, 204);               // frame
  p.box(100, 2000, 1628, 2004);
  p.box(100, 200, 104, 2004);
  p.box(1624, 200, 1628, 2004);
  const uint32_t columns[] = {500, 900, 1200};
  for (uint32_t c : columns) p.box(c, 300, c + 2, 2000);
  uint32_t line = 1;
  // At y = 450, y / 50 is 9: no label, but a value. At y = 650 it is 13, and the row gets both.
  for (uint32_t y = 300; y < 2000; y += 50) {
    p.box(104, y, 1624, y + 2);
    if ((y / 50) % 3 != 0) type_line(p, line++, 112, y + 8, 150 + (y % 7) * 20, 1);  // labels
    if ((y / 50) % 4 == 1) type_line(p, line++, 510, y + 8, 120, 1);               // filled-in values
  }
  return p;
}

Bitmap fine_print() {
  Bitmap p(1728, 2200);
  uint32_t line = 0;
  for (uint32_t y = 40; y + 10 < 2160; y += 11, ++line) type_line(p, line, 40, y, 1648, 1);
  return p;
}

Bitmap nearly_blank() {
  Bitmap p(1728, 2200);
  type_line(p, 4, 300, 200, 500, 2);
  type_line(p, 9, 820, 2100, 60, 1);        // page number
  std::mt19937 random(5);
  for (int i = 0; i < 30; ++i) p.set(static_cast<uint32_t>(random() % 1728), static_cast<uint32_t>(random() % 2200));  // specks
  return p;
}

// A photograph-like tone screened with 45-degree clustered dots, drawn at the
// page's own resolution.
Bitmap halftone(uint32_t width, uint32_t rows, uint32_t cell) {
  Bitmap p(width, rows);
  const uint32_t margin = width / 16;
  for (uint32_t y = margin; y < rows - margin; ++y) {
    for (uint32_t x = margin; x < width - margin; ++x) {
      const double u = double(x) / width, v = double(y) / rows;
      const double tone = std::clamp(0.5 + 0.35 * std::sin(6 * u + 2 * v) * std::cos(5 * v) + 0.2 * (u - v), 0.0, 1.0);
      // The position inside a cell along the two diagonals, from -0.5 to just under 0.5. Adding
      // cell * rows keeps x - y from wrapping below zero, and as a multiple of the cell it leaves
      // the remainder alone.
      const double a = double((x + y) % cell) / cell - 0.5, b = double((x + cell * rows - y) % cell) / cell - 0.5;
      // The doubled squared distance runs from 0 at the dot's centre to 1 at the cell's corner, so
      // a darker tone gives a larger dot; tone 0 sets nothing.
      if ((a * a + b * b) * 2 < tone) p.set(x, y);
    }
  }
  return p;
}

// A fine page at another size, nearest pixel.
Bitmap resized(const Bitmap& fine, uint32_t width, uint32_t rows) {
  Bitmap p(width, rows);
  for (uint32_t y = 0; y < rows; ++y) {
    // Rounds down, so the source row stays inside the page. At 1100 rows just the even rows of
    // 2200 are kept, and the form's two-row rules become one row thick.
    const uint32_t fy = static_cast<uint32_t>(uint64_t{y} * fine.rows / rows);
    for (uint32_t x = 0; x < width; ++x)
      if (fine.get(static_cast<uint32_t>(uint64_t{x} * fine.width / width), fy)) p.set(x, y);
  }
  return p;
}

void write_tiff(const std::string& path, const Bitmap& b, int compression, uint32_t t4_options,
                uint32_t rows_per_strip, float y_resolution) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) throw std::runtime_error("cannot write " + path);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, b.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, b.rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Set before the Group 3 options, a tag libtiff knows only once this coding is chosen.
  TIFFSetField(t, TIFFTAG_COMPRESSION,
               compression == 4 ? COMPRESSION_CCITTFAX4 : compression == 3 ? COMPRESSION_CCITTFAX3 : COMPRESSION_CCITTRLE);
  // libtiff codes one row in 2 (standard) or in 4 (fine, A4) one-dimensionally.
  if (compression == 3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, t4_options);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, b.width > 2000 ? 300.0f : 204.0f);
  // Must be set before the first strip is written, when libtiff's Group 3 coder reads it to choose
  // between the two intervals above.
  TIFFSetField(t, TIFFTAG_YRESOLUTION, y_resolution);
  // Rounded up: 2200 rows in strips of 64 make 35 strips, the last of 24 rows.
  const uint32_t strips = (b.rows + rows_per_strip - 1) / rows_per_strip;
  for (uint32_t s = 0; s < strips; ++s) {
    const uint32_t first = s * rows_per_strip;
    const uint32_t n = std::min(rows_per_strip, b.rows - first);
    if (TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(b.bits.data()) + size_t{first} * b.bytes_per_row,
                              static_cast<tmsize_t>(size_t{n} * b.bytes_per_row)) < 0)
      throw std::runtime_error("cannot code " + path);
  }
  TIFFClose(t);
}

struct Coding {
  int compression;
  uint32_t t4_options;
  const char* name;      // in page names
  const char* file_tag;  // in file names
};

// fax2pdf_bench.cpp picks its files by comparing `name` with "G4" and "G3 2-D"; renaming one here
// would drop its workloads without an error.
const Coding codings[] = {
    {4, 0, "G4", "G4"}, {3, 0, "G3", "G3"}, {3, GROUP3OPT_2DENCODING, "G3 2-D", "G3-2D"}, {2, 0, "MH", "MH"}};

}  // namespace

std::vector<PageFile> make_page_set(const std::string& folder) {
  std::filesystem::create_directories(folder);
  // This holds for the whole process, so libtiff's warnings stay off after the set is made.
  TIFFSetWarningHandler(nullptr);
  struct Size {
    const char* name;
    uint32_t width, rows;
    float y_resolution;
    uint32_t cell;
  };
  const Size sizes[] = {{"fine", 1728, 2200, 196, 8}, {"standard", 1728, 1100, 98, 8}, {"a4", 2480, 3508, 300, 12}};
  // In the order of `kinds`. Halftone, the fifth, has no entry here because it is drawn anew at
  // each size.
  const Bitmap fine[] = {letter(), form(), fine_print(), nearly_blank()};
  const char* kinds[] = {"letter", "form", "fineprint", "blank", "halftone"};
  std::vector<PageFile> set;
  for (const Size& size : sizes) {
    for (int k = 0; k < 5; ++k) {
      const Bitmap page = k == 4 ? halftone(size.width, size.rows, size.cell)
                                 : resized(fine[k], size.width, size.rows);
      for (const Coding& coding : codings) {
        PageFile f;
        f.kind = kinds[k];
        f.size = size.name;
        f.compression = coding.compression;
        f.t4_options = coding.t4_options;
        f.coding = coding.name;
        f.text = k == 0 || k == 2;
        f.width = page.width;
        f.rows = page.rows;
        f.name = f.kind + " " + f.size + " " + coding.name;
        f.path = folder + "/" + f.kind + "-" + f.size + "-" + coding.file_tag + ".tif";
        write_tiff(f.path, page, f.compression, f.t4_options, page.rows, size.y_resolution);
        set.push_back(f);
        // The fine letter is written a second time in each coding, in strips of 64 rows, which
        // brings the set to 64 files.
        if (k == 0 && std::string(size.name) == "fine") {
          PageFile s = f;
          s.strips = true;
          s.text = false;
          s.name += " strips";
          s.path = folder + "/letter-fine-strips-" + coding.file_tag + ".tif";
          write_tiff(s.path, page, f.compression, f.t4_options, 64, size.y_resolution);
          set.push_back(s);
        }
      }
    }
  }
  for (PageFile& f : set) f.coded_bytes = std::filesystem::file_size(f.path);
  return set;
}

std::vector<uint8_t> draw_page(const std::string& kind, const std::string& size, uint32_t& width,
                               uint32_t& rows) {
  struct Size {
    const char* name;
    uint32_t width, rows, cell;
  };
  // The scans: A4 and A3 at 600 dpi.
  const Size sizes[] = {{"fine", 1728, 2200, 8},         {"standard", 1728, 1100, 8}, {"a4", 2480, 3508, 12},
                        {"a4-600", 4960, 7016, 24}, {"a3-600", 7016, 9921, 24}};
  for (const Size& s : sizes) {
    if (size != s.name) continue;
    // A placeholder, as Bitmap has no default constructor; each known kind replaces it.
    Bitmap page(1, 1);
    if (kind == "halftone") {
      page = halftone(s.width, s.rows, s.cell);
    } else if (kind == "letter") {
      page = resized(letter(), s.width, s.rows);
    } else if (kind == "form") {
      page = resized(form(), s.width, s.rows);
    } else if (kind == "fineprint") {
      page = resized(fine_print(), s.width, s.rows);
    } else if (kind == "blank") {
      page = resized(nearly_blank(), s.width, s.rows);
    } else {
      // Leaves the loop over sizes, so an unknown kind ends in the same exception as an unknown
      // size, with `width` and `rows` untouched.
      break;
    }
    width = page.width;
    rows = page.rows;
    return page.bits;
  }
  throw std::runtime_error("no benchmark page " + kind + " " + size);
}

void write_page(const std::string& path, const std::vector<uint8_t>& bits, uint32_t width, uint32_t rows,
                int compression, uint32_t rows_per_strip) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) throw std::runtime_error("cannot write " + path);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 600.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 600.0f);
  const uint32_t bytes_per_row = (width + 7) / 8;
  // `rows_per_strip` must be above zero, or `first` would never advance. `bits` must hold rows
  // padded to whole bytes, as draw_page returns them.
  for (uint32_t s = 0, first = 0; first < rows; ++s, first += rows_per_strip) {
    const uint32_t n = std::min(rows_per_strip, rows - first);
    if (TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(bits.data()) + size_t{first} * bytes_per_row,
                              static_cast<tmsize_t>(size_t{n} * bytes_per_row)) < 0)
      throw std::runtime_error("cannot code " + path);
  }
  TIFFClose(t);
}

// The open file and the buffer its strips are decoded into, kept together so that repeated decodes
// allocate no new buffer here.
struct LibtiffPage {
  TIFF* tif = nullptr;
  std::vector<uint8_t> rows;
};

// Null when the file cannot be opened; otherwise the caller must hand the page to libtiff_close.
LibtiffPage* libtiff_open(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return nullptr;
  auto* p = new LibtiffPage;
  p->tif = t;
  // Counts every strip as full, so a short last strip leaves room over: 35 strips of 64 rows hold
  // 2240 rows for a page of 2200.
  p->rows.resize(static_cast<size_t>(TIFFStripSize(t)) * TIFFNumberOfStrips(t));
  return p;
}

// Each call decodes the whole page again from the buffer's start. At the first strip that fails it
// returns false, leaving the earlier strips' rows in place.
bool libtiff_decode(LibtiffPage* page) {
  const uint32_t strips = TIFFNumberOfStrips(page->tif);
  const tmsize_t strip_size = TIFFStripSize(page->tif);
  uint8_t* out = page->rows.data();
  for (uint32_t s = 0; s < strips; ++s) {
    const tmsize_t n = TIFFReadEncodedStrip(page->tif, s, out, strip_size);
    if (n < 0) return false;
    // Moves on by the bytes really decoded, which keeps the rows contiguous.
    out += n;
  }
  return true;
}

// All zero until libtiff_decode has run; the reference is valid until libtiff_close.
const std::vector<uint8_t>& libtiff_rows(const LibtiffPage* page) { return page->rows; }

void libtiff_close(LibtiffPage* page) {
  if (!page) return;
  TIFFClose(page->tif);
  delete page;
}

}  // namespace bench_pages
