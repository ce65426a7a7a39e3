// A literal one-bit-per-step decoder kept beside the fast one: the behaviour the
// fast decoder must reproduce, fetch for fetch and store for store.
#pragma once

#include <cstdint>

#include "viewer/ccitt/fax_decoder.h"

namespace refdec {

// The same contract as decode_page, decoded by walking the code trees one bit
// per step over 32-bit words, with sentinel scans and a copied reference row.
int32_t decode_page(uint32_t width, uint32_t rows, int compression, int negate, int reverse,
                    FaxFetch fetch, FaxStore store);

}  // namespace refdec
