// Test source and sink for the decoder.
#include "fax_test_io.h"

#include <algorithm>
#include <cstring>

namespace faxio {

// Feeds a decoder from memory and records what it delivers, through two globals that the callbacks
// share. Call reset before each decode, then set any failure or bit reversal, because reset
// restores those defaults.
TestSource source;
TestSink sink;

namespace {

uint8_t reversed(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1u) << (7 - i));
  return r;
}

}  // namespace

void reset(std::vector<uint8_t> data, uint32_t chunk) {
  source = TestSource{};
  source.data = std::move(data);
  source.chunk = chunk;
  sink = TestSink{};
}

int test_fetch(uint8_t* buffer, uint32_t& size) {
  ++source.calls;
  // Calls count from 1, so a fail_at_call of 0 never matches. A failing call leaves pos and size
  // untouched.
  if (source.fail_at_call == source.calls) return source.fail_result;
  if (source.pos >= source.data.size()) return 1;
  const size_t n = std::min<size_t>({size_t{size}, size_t{source.chunk}, source.data.size() - source.pos});
  std::memcpy(buffer, source.data.data() + source.pos, n);
  if (source.reverse) std::transform(buffer, buffer + n, buffer, reversed);
  source.pos += n;
  source.bytes_served += n;
  size = static_cast<uint32_t>(n);
  return 0;
}

int test_store(const uint8_t* bytes, uint32_t length) {
  // Recorded before the failure test, so a refused hand-over shows in calls but not in bytes.
  sink.calls.push_back(length);
  if (sink.fail_at_call == static_cast<int>(sink.calls.size())) return sink.fail_result;
  sink.bytes.insert(sink.bytes.end(), bytes, bytes + length);
  return 0;
}

void reverse_bits(std::vector<uint8_t>& bytes) {
  std::transform(bytes.begin(), bytes.end(), bytes.begin(), reversed);
}

int32_t decode(uint32_t width, uint32_t rows, int compression, int negate, uint32_t t4_options) {
  // decode_page takes t4_options before negate, the reverse of this wrapper's order.
  return decode_page(width, rows, compression, t4_options, negate, test_fetch, test_store);
}

}  // namespace faxio
