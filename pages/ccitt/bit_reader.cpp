// The bit input's slow paths: fetching the next chunk, the peek near the end of
// the bits in hand, and the bit-by-bit walk.
#include "pages/ccitt/bit_reader.h"

#include "pages/ccitt/fax_state.h"

void fetch_more(BitReader& r) {
  const uint32_t size = refill_input();
  const uint8_t* base = fax_decoder.input_buffer.get();
  r.in = base;
  r.end = base + size;
  top_up(r);
}

PeekEntry peek_near_end(BitReader& r, const PeekEntry* entries, unsigned width) {
  for (;;) {
    // The bits below the counted ones are 0 here: an entry that accounts for
    // no more than the counted bits is the one the whole stream would give.
    const PeekEntry e = entries[r.window >> (64 - width)];
    if ((e.is_node ? width : e.length) <= r.bits) return e;
    if (r.in < r.end)
      top_up(r);
    else
      fetch_more(r);
  }
}

uint32_t walk_from(BitReader& r, CodeTree tree, std::size_t node) {
  for (;;) {
    if (r.bits == 0) {
      top_up(r);
      if (r.bits == 0) fetch_more(r);
    }
    const auto bit = static_cast<std::size_t>(r.window >> 63);
    consume(r, 1);
    const int16_t entry = tree[node + bit];
    if (entry <= 0) return static_cast<uint16_t>(-entry);
    node = static_cast<std::size_t>(entry) / 2;
  }
}
