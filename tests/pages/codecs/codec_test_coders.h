// Test-only encoders for the codecs' tests: LZW codes packed in either
// style, and bytes bit-reversed as the strip source hands them over.
#pragma once

#include <cstdint>
#include <vector>

// Codes of an LZW stream, Clear first and EndOfInformation last, for `data`
// (a Clear again whenever the table is full, as TIFF writers do).
std::vector<uint32_t> lzw_codes(const std::vector<uint8_t>& data);

// Packs codes into bytes with the width the decoder reads each one at: most
// significant bit first and the width growing one code early, or (old style)
// least significant bit first and growing on time.
std::vector<uint8_t> pack_lzw_codes(const std::vector<uint32_t>& codes, bool old_style);

// Every byte's bit order reversed.
std::vector<uint8_t> reverse_bits(std::vector<uint8_t> bytes);
