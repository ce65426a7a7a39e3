// In-place bit-order reversal and complement of a byte buffer, shared by the
// strip loader and the decoder.
#pragma once

#include <cstdint>

// Each of the `length` bytes: first its 8 bits reversed when `reverse` is set,
// then complemented when `negate` is set. Bytes outside `length` are untouched.
void adjust_bits(uint8_t* buffer, uint32_t length, int negate, int reverse);

// The byte with the bits of `b` in the opposite order.
uint8_t reversed_byte(uint8_t b);
