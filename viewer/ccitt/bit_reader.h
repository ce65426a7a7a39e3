// The fast bit input: a 64-bit window over the current chunk, held by value in
// the row loops, and the table-driven code read on top of it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "viewer/ccitt/code_trees.h"
#include "viewer/ccitt/peek_tables.h"

// `bits` bits of `window` (most significant first) are the next bits of the
// stream; the bytes from `in` to `end` of the chunk follow them. Bits below the
// counted ones are either 0 or the stream's own next bits.
struct BitReader {
  uint64_t window;
  uint32_t bits;
  const uint8_t* in;
  const uint8_t* end;
};

// A code's value together with the reader after it.
struct CodeRead {
  BitReader reader;
  uint32_t value;
};

inline uint64_t load_be64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

inline void store_be64(uint8_t* p, uint64_t w) {
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  std::memcpy(p, &w, 8);
}

// Tops the window up from the chunk, never fetching; `bits` must be below 57.
// Afterwards fewer than 57 bits are counted only when the chunk is used up.
[[gnu::always_inline]] inline void top_up(BitReader& r) {
  if (r.end - r.in >= 8) {
    r.window |= load_be64(r.in) >> r.bits;
    const uint32_t n = (63 - r.bits) >> 3;
    r.in += n;
    r.bits += 8 * n;
    return;
  }
  while (r.bits <= 56 && r.in < r.end) {
    r.window |= uint64_t{*r.in++} << (56 - r.bits);
    r.bits += 8;
  }
}

[[gnu::always_inline]] inline void consume(BitReader& r, uint32_t n) {
  r.window <<= n;
  r.bits -= n;
}

// Drops the bits up to the next byte boundary of the stream.
[[gnu::always_inline]] inline void align_reader(BitReader& r) { consume(r, r.bits % 8); }

// The reader over the decoder's bit input as it stands, and back: read_code
// and next_bit work on the latter.
BitReader reader_from_decoder();
void reader_to_decoder(const BitReader& r);

// The next chunk, once the window and the chunk are both used up.
[[gnu::noinline]] BitReader fetch_chunk(BitReader r);

// Goes on bit by bit from the tree entry index `node`, fetching as needed.
[[gnu::noinline]] CodeRead walk_from(BitReader r, CodeTree tree, std::size_t node);

// A whole code near the end of a chunk: read_code over the decoder's bit
// input, added to the `sum` of the make-up codes read before it.
[[gnu::noinline]] CodeRead read_code_near_end(BitReader r, CodeTree tree, uint32_t sum);

// The same value as read_code(tree) after the same bits, and the same fetches:
// `Width` bits at a time through the table while the chunk has them.
template <unsigned Width>
[[gnu::always_inline]] inline uint32_t read_code_fast(BitReader& r, const PeekTable<Width>& table,
                                                      CodeTree tree) {
  uint32_t sum = 0;
  for (;;) {
    if (r.bits < Width) {
      top_up(r);
      if (r.bits < Width) {
        const CodeRead c = read_code_near_end(r, tree, sum);
        r = c.reader;
        return c.value;
      }
    }
    const PeekEntry e = table.entries[r.window >> (64 - Width)];
    uint32_t value = e.value;
    consume(r, e.length);
    if (e.is_node) [[unlikely]] {
      // On bit by bit from the node, out of line once the window runs dry.
      std::size_t node = e.value;
      for (;;) {
        if (r.bits == 0) {
          const CodeRead c = walk_from(r, tree, node);
          r = c.reader;
          value = c.value;
          break;
        }
        const int16_t entry = tree[node + static_cast<std::size_t>(r.window >> 63)];
        consume(r, 1);
        if (entry <= 0) {
          value = static_cast<uint16_t>(-entry);
          break;
        }
        node = static_cast<std::size_t>(entry) / 2;
      }
    }
    // A flood of make-up codes saturates instead of wrapping to a plausible run.
    sum = value > UINT32_MAX - sum ? UINT32_MAX : sum + value;
    if (value < 64 || value == code_eol) return sum;
  }
}

// The same value as read_code(mode_code_tree) after the same bits: a mode code
// is a single leaf, so there is no sum to keep.
[[gnu::always_inline]] inline uint32_t read_mode_fast(BitReader& r) {
  constexpr unsigned width = mode_peek_width;
  if (r.bits < width) {
    top_up(r);
    if (r.bits < width) {
      const CodeRead c = read_code_near_end(r, mode_code_tree, 0);
      r = c.reader;
      return c.value;
    }
  }
  const PeekEntry e = mode_peek_table.entries[r.window >> (64 - width)];
  consume(r, e.length);
  if (!e.is_node) [[likely]]
    return e.value;
  const CodeRead c = walk_from(r, mode_code_tree, e.value);
  r = c.reader;
  return c.value;
}
