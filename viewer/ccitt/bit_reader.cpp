// The fast bit input's slow paths: hand-over to and from the decoder's bit
// input, fetching, and the bit-by-bit walks.
#include "viewer/ccitt/bit_reader.h"

#include "viewer/ccitt/fax_state.h"

BitReader reader_from_decoder() {
  const FaxDecoder& d = fax_decoder;
  const uint8_t* base = d.input_buffer.get();
  // Once the words are used up and no tail is left, the tail (if any) has
  // been loaded: the bit buffer holds the chunk's last bits.
  const uint32_t pos = d.input_pos == d.input_end && d.tail_bytes == 0 ? d.input_size : d.input_pos;
  return BitReader{uint64_t{d.bit_buffer} << 32, d.bits_left, base + pos, base + d.input_size};
}

void reader_to_decoder(const BitReader& r) {
  FaxDecoder& d = fax_decoder;
  const uint8_t* base = d.input_buffer.get();
  // The whole bytes of the window go back to the chunk; the part of a byte
  // stays in the bit buffer.
  const auto pos = static_cast<uint32_t>(r.in - base) - r.bits / 8;
  const auto size = static_cast<uint32_t>(r.end - base);
  d.bit_buffer = static_cast<uint32_t>(r.window >> 32);
  d.bits_left = r.bits % 8;
  d.input_pos = pos;
  d.tail_bytes = (size - pos) % 4;
  d.input_end = size - d.tail_bytes;
}

BitReader fetch_chunk(BitReader r) {
  refill_input();
  const FaxDecoder& d = fax_decoder;
  const uint8_t* base = d.input_buffer.get();
  r = BitReader{0, 0, base, base + d.input_size};
  top_up(r);
  return r;
}

CodeRead walk_from(BitReader r, CodeTree tree, std::size_t node) {
  for (;;) {
    if (r.bits == 0) {
      top_up(r);
      if (r.bits == 0) r = fetch_chunk(r);
    }
    const auto bit = static_cast<std::size_t>(r.window >> 63);
    consume(r, 1);
    const int16_t entry = tree[node + bit];
    if (entry <= 0) return CodeRead{r, static_cast<uint16_t>(-entry)};
    node = static_cast<std::size_t>(entry) / 2;
  }
}

CodeRead read_code_near_end(BitReader r, CodeTree tree, uint32_t sum) {
  reader_to_decoder(r);
  const uint32_t value = read_code(tree);
  sum = value > UINT32_MAX - sum ? UINT32_MAX : sum + value;
  return CodeRead{reader_from_decoder(), sum};
}
