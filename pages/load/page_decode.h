// Decoding a page's rows by its coding: CCITT or the other codings, in strips
// or in tiles, uncompressed strips each holding their own rows. The loader
// chooses the reading from the directory and the settings; this fills the
// page buffer as that reading says.
#pragma once

#include <cstdint>
#include <vector>

#include "pages/ccitt/fax_decoder.h"
#include "pages/codecs/codecs.h"
#include "pages/tiff/strip_input.h"

struct TiffDirectory;
struct PageBitmap;

// Why a page could not be loaded; each has the viewer's own message
// (page_fault_message).
enum class PageFault {
  none,
  bad_directory,       // "Error reading IFD in %s"
  not_bilevel,         // "Invalid TIFF file %s"
  not_ccitt,           // "TIFF file %s is not compressed using G3 or G4"
  no_room,             // "Not enough room for image buffer"
  bad_code,            // "Invalid line width or code.  Try /R option.\n"
  bad_status,          // "Status is %d\n"
  bad_predictor,       // "TIFF file %s uses Predictor %d, which the viewer does not read"
  bad_data,            // "TIFF file %s has damaged <coding> data in strip|tile %u: <reason>"
};

// The least page buffer (rows x bytes per row) whose CCITT or JBIG strips
// are decoded on more than one thread (about 2.6 megapixels: a fine fax page
// and larger); the faster codings take a multiple of it (bench/README.md).
inline constexpr uint64_t default_parallel_page_bytes = uint64_t{320} << 10;

// The most threads a page is decoded on, whatever is asked.
inline constexpr uint32_t most_decode_threads = 8;

// How a page's bytes are read, decided once from its directory and the
// settings and passed down whole.
struct PageReading {
  uint32_t compression = 0;  // the coding decoded (an override applied)
  uint32_t t4_options = 0;   // the page's own T4Options under its own Group 3 coding, else 0
  bool negate = false;       // complement the samples, so that 1 is white
  bool reverse = false;      // the bytes start at their least significant bit
  uint32_t buffer_limit = 0; // the page buffer limit, which a tile's buffer counts against
  // Where the CCITT decoder adds its findings (early end codes, strips not
  // ended as their coding says, runs of length zero); none when null.
  FaxPageReport* report = nullptr;
  // The forgiving reading: a last strip that looks not to end after the rows
  // the page takes from it is tried again with all the rows it is coded with.
  bool check_strip_ends = false;
  // Threads that may decode the strips of one page at once (1: the calling
  // thread alone), and the least page size in bytes for which more than one
  // is used (CCITT's; the faster codings take a multiple of it): below it
  // starting them costs more than they save.
  uint32_t threads = 1;
  uint64_t parallel_page_bytes = default_parallel_page_bytes;
};

// What decoding gave: no fault, or the fault with what its message names.
struct DecodeOutcome {
  PageFault fault = PageFault::none;
  FaxStatus ccitt_status = fax_ok;      // bad_code, bad_status
  CodecStatus codec_status = codec_ok;  // bad_data
  uint32_t index = 0;                   // bad_data: the strip or tile, from 0
  // Uncompressed strips short of their rows (the first of them is the fault).
  std::vector<StripShortfall> short_strips;
};

// The outcome of a CCITT decoder status as the viewer words it: none, a bad
// code or line width, or another status.
DecodeOutcome ccitt_outcome(int32_t status);

// Fills `page`'s rows (its buffer allocated for them) from the strips or
// tiles of `dir` (current_directory) as `reading` says; the bits are the
// samples afterwards, complemented where it says so.
DecodeOutcome decode_page_data(const TiffDirectory& dir, PageBitmap& page, const PageReading& reading);

// Places `rows` rows of a tile `tile_width` pixels wide (rows of
// (tile_width + 7) / 8 bytes from `tile`) into `page` at pixel `x0` of row
// `y0`, cut at the page's right edge; the rows must lie inside the page.
void place_tile(const uint8_t* tile, uint32_t tile_width, uint32_t rows, uint64_t x0, uint64_t y0, PageBitmap& page);

// Whether `compression` is one of CCITT's (2, 3 or 4).
inline bool is_ccitt(uint32_t compression) { return compression >= 2 && compression <= 4; }
