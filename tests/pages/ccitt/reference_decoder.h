// A literal one-bit-per-step decoder kept beside the fast one: the behaviour the
// fast decoder must reproduce, fetch for fetch and store for store.
#pragma once

#include <cstdint>

#include "pages/ccitt/fax_decoder.h"

namespace refdec {

// The same contract as decode_page, decoded by reading one bit at a time,
// looking each code up in the T.4 tables, and keeping rows as one byte per
// pixel. Bit order is the source's business: bytes arrive most significant
// bit first.
int32_t decode_page(uint32_t width, uint32_t rows, int compression, uint32_t t4_options,
                    int negate, FaxFetch fetch, FaxStore store);

// As decode_page, but a two-dimensional strip refused for its codes (or for
// data that end too soon) is read a second time from its first byte with the
// reference rows kept as the transitions their coding gave, zero-length runs
// and all, b1 stepped along them two at a time (the reading of writers that
// count zero-length runs as changes); that reading is kept when it decodes
// the strip cleanly. The rows reach the store in one call at the end, so only
// the status and the rows compare with the fast decoder, not the callbacks.
int32_t decode_page_read_twice(uint32_t width, uint32_t rows, int compression, uint32_t t4_options,
                               int negate, FaxFetch fetch, FaxStore store);

}  // namespace refdec
