// Writes an archive of single-page faxes for faxcheck's benchmark: the
// benchmark pages at fine and standard resolution, written by libtiff in
// turn as Group 4, Group 3 one- and two-dimensional, modified Huffman, LZW,
// PackBits and Deflate, one strip each.
// Usage: make_fax_archive FOLDER COUNT
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_pages.h"

namespace {

// A drawn page at one bit per pixel. `width` and `rows` are filled in by draw_page, and `fine`
// only chooses the vertical resolution written to the file.
struct Drawn {
  std::vector<uint8_t> bits;
  uint32_t width = 0, rows = 0;
  bool fine = true;
};

// `t4_options` reaches the file only for COMPRESSION_CCITTFAX3; with the other codings it is
// ignored.
struct Coding {
  uint16_t compression;
  uint32_t t4_options;
};

// Returns false when the file cannot be opened or the strip cannot be coded; once opened, the file
// is closed on either result.
bool write_page(const std::string& path, const Drawn& page, const Coding& coding) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.rows);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, coding.compression);
  // This must follow the compression tag: libtiff accepts the Group 3 options only after the Group
  // 3 codec has been chosen.
  if (coding.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, coding.t4_options);
  // A strip as tall as the page makes strip 0 the whole image, so the single write below is
  // enough.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.rows);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, page.fine ? 196.0f : 98.0f);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // libtiff takes a non-const buffer, and the same drawn page serves many files, so each file is
  // coded from its own copy.
  std::vector<uint8_t> bits = page.bits;
  const bool ok = TIFFWriteEncodedStrip(tif, 0, bits.data(), static_cast<tmsize_t>(bits.size())) >= 0;
  TIFFClose(tif);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_fax_archive FOLDER COUNT\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  std::filesystem::create_directories(folder);
  TIFFSetWarningHandler(nullptr);
  std::vector<Drawn> pages;
  // Gives ten pages, the fine one of each kind at an even index and the standard one after it.
  for (const char* kind : {"letter", "form", "fineprint", "halftone", "blank"})
    for (const char* size : {"fine", "standard"}) {
      Drawn d;
      d.bits = bench_pages::draw_page(kind, size, d.width, d.rows);
      d.fine = std::string(size) == "fine";
      pages.push_back(std::move(d));
    }
  const Coding codings[] = {{COMPRESSION_CCITTFAX4, 0}, {COMPRESSION_CCITTFAX3, 0},
                            {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING}, {COMPRESSION_CCITTRLE, 0},
                            {COMPRESSION_LZW, 0}, {COMPRESSION_PACKBITS, 0}, {COMPRESSION_ADOBE_DEFLATE, 0}};
  for (long i = 0; i < count; ++i) {
    char name[64];
    // A hundred files share a folder: i = 1234 gives "/12/fax-01234.tif", and the two characters
    // after the slash name the folder to create.
    std::snprintf(name, sizeof name, "/%02ld/fax-%05ld.tif", i / 100, i);
    std::filesystem::create_directories(folder + "/" + std::string(name + 1, 2));
    // The page changes with each file and the coding after every ten, so all 70 pairs occur before
    // one repeats. For i = 23 that is page 3, the form at standard resolution, in coding 2, Group
    // 3 two-dimensional.
    const Drawn& page = pages[static_cast<size_t>(i) % pages.size()];
    const Coding& coding = codings[static_cast<size_t>(i / 10) % std::size(codings)];
    if (!write_page(folder + name, page, coding)) {
      std::fprintf(stderr, "make_fax_archive: cannot write %s%s\n", folder.c_str(), name);
      return 1;
    }
  }
  return 0;
}
