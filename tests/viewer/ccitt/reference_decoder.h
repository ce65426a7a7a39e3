// A literal one-bit-per-step decoder kept beside the fast one: the behaviour the
// fast decoder must reproduce, fetch for fetch and store for store.
#pragma once

#include <cstdint>

#include "viewer/ccitt/fax_decoder.h"

namespace refdec {

// The Group 3 options (TIFF T4Options) that the decoder looks at.
inline constexpr uint32_t t4_two_dimensional = 1;  // rows tagged 1-D or 2-D after each EOL
inline constexpr uint32_t t4_uncompressed = 2;     // the writer may use uncompressed mode
inline constexpr uint32_t t4_fill_bits = 4;        // every EOL ends on a byte boundary

// When set, every extension code is refused with fax_bad_code after its
// seventh bit, as decoders without uncompressed mode do.
inline bool refuse_extension_codes = false;

// The same contract as decode_page, decoded by reading one bit at a time,
// looking each code up in the T.4 tables, and keeping rows as one byte per
// pixel. Bit order is the source's business: bytes arrive most significant
// bit first.
int32_t decode_page(uint32_t width, uint32_t rows, int compression, uint32_t t4_options,
                    int negate, FaxFetch fetch, FaxStore store);

}  // namespace refdec
