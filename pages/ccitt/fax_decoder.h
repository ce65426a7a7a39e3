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

// Largest width decoded; wider rows and a width of 0 give fax_bad_line_width.
inline constexpr uint32_t fax_max_width = 524288;

// T4Options bits of a compression 3 page.
inline constexpr uint32_t t4_two_dimensional = 1;  // rows may be coded against the row above
inline constexpr uint32_t t4_uncompressed = 2;     // uncompressed mode may be used
inline constexpr uint32_t t4_fill_bits = 4;        // every EOL ends on a byte boundary

// Calls of decode_page in which a two-dimensional row coded a change at or
// before its previous one (a run of length zero inside the row), which
// readers of such data draw in different ways. The caller sets it to 0.
extern uint32_t fax_zero_run_strips;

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
