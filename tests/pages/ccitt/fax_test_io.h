// Test source and sink for the decoder: coded bytes served in chunks of a chosen
// size, delivered rows collected together with the size of every hand-over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pages/ccitt/fax_decoder.h"

namespace faxio {

struct TestSource {
  std::vector<uint8_t> data;
  uint32_t chunk = 32768;        // bytes per fetch at most
  size_t pos = 0;
  int calls = 0;
  int fail_at_call = 0;          // 1-based fetch call that returns fail_result
  int fail_result = 0;
  uint64_t bytes_served = 0;
  bool reverse = false;          // data stored last bit first: serve each byte reversed
};

struct TestSink {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> calls;   // length of every hand-over
  int fail_at_call = 0;          // 1-based store call that returns fail_result
  int fail_result = 0;
};

extern TestSource source;
extern TestSink sink;

// Resets source and sink; the source serves `data` in pieces of `chunk` bytes.
void reset(std::vector<uint8_t> data, uint32_t chunk = 32768);

int test_fetch(uint8_t* buffer, uint32_t& size);
int test_store(const uint8_t* bytes, uint32_t length);

// Reverses the bit order of every byte, as the strip source does for a page
// whose bytes start at their least significant bit.
void reverse_bits(std::vector<uint8_t>& bytes);

// decode_page over the test source and sink.
int32_t decode(uint32_t width, uint32_t rows, int compression, int negate = 0, uint32_t t4_options = 0);

}  // namespace faxio
