// The CCITT decoder's entry: T.4 and T.6 coded bytes in, rows of bits out.
#pragma once

#include <cstdint>

// Results of decode_page. A callback's negative result -n comes back as n.
enum FaxStatus : int32_t {
  fax_ok = 0,
  fax_end_of_data = 9001,     // the source ran dry while bits were still needed
  fax_no_memory = 9002,       // one of the decoder's two buffers was not allocated
  fax_bad_line_width = 9005,  // a row ended at a position other than the width
  fax_bad_code = 9008,        // an invalid two-dimensional mode code
  fax_read_error = 9012,      // the source's read failed
};

// Source: fills `buffer` with up to `size` coded bytes. Returns 0 with `size`
// set to the number delivered (at least 1), 1 when there is no more data, or
// a negative -n to stop decoding with status n.
using FaxFetch = int (*)(uint8_t* buffer, uint32_t& size);

// Sink: takes `length` bytes of whole rows at once. A negative -n stops
// decoding with status n.
using FaxStore = int (*)(const uint8_t* bytes, uint32_t length);

// What a call of decode_page tells the forgiving reading beyond its status,
// added to the record given (one record may gather a page's strips).
struct FaxPageReport {
  // Rows that end codes left white: a strip whose end code comes early,
  // which the forgiving reading takes as a strip that ends early.
  uint64_t rows_after_end_code = 0;
  // Strips whose rows all decoded but are followed by more than the coding's
  // end (nothing but 0 bits, or for Group 3 and Group 4 an end code): damage
  // that shifts rows yet still yields the strip's rows shows only there. It
  // costs one look per strip, none per row, and is looked at only when a
  // record is given.
  uint32_t unended_strips = 0;
  // Strips in which a two-dimensional row coded a change at or before its
  // previous one (a run of length zero inside the row), which readers of
  // such data draw in different ways.
  uint32_t zero_run_strips = 0;
  // Strips in which a two-dimensional row used uncompressed mode (the
  // extension code 0000001111), whatever the page's options allow: many
  // readers of such data refuse it or end the row there.
  uint32_t uncompressed_strips = 0;
};

// Largest width decoded; wider rows and a width of 0 give fax_bad_line_width.
inline constexpr uint32_t fax_max_width = 524288;

// T4Options bits of a compression 3 page.
inline constexpr uint32_t t4_two_dimensional = 1;  // rows may be coded against the row above
inline constexpr uint32_t t4_uncompressed = 2;     // uncompressed mode may be used
inline constexpr uint32_t t4_fill_bits = 4;        // every EOL ends on a byte boundary

// Decodes `rows` rows of `width` pixels: compression 2 (modified Huffman),
// 3 (T.4, with `t4_options` the page's T4Options; ignored for the others) or
// 4 (T.6). The coded bytes are read with their most significant bit first.
// White pixels come out as 0 bits and black as 1 bits, most significant bit
// leftmost, rows of (width + 7) / 8 bytes, all complemented when `negate` is
// set. On fax_ok the sink has received exactly rows x bytes per row bytes.
// Each call starts afresh (fresh bit input, an all-white reference row), so a
// page coded strip by strip is decoded by one call per strip.
int32_t decode_page(uint32_t width, uint32_t rows, int compression, uint32_t t4_options, int negate,
                    FaxFetch fetch, FaxStore store);

// decode_page, also looking at what follows the last row and adding the
// call's findings to `report` (when not null).
int32_t decode_page_reporting(uint32_t width, uint32_t rows, int compression, uint32_t t4_options, int negate,
                              FaxFetch fetch, FaxStore store, FaxPageReport* report);
