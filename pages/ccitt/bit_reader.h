// The bit input: a 64-bit window over the coded stream, held by value in the
// row loops, that fetches the next chunk itself when a code needs more bits
// than the chunk in hand has left, and the table-driven code reads on top of it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pages/ccitt/code_trees.h"
#include "pages/ccitt/peek_tables.h"

// `bits` bits of `window` (most significant first) are the next bits of the
// stream; the bytes from `in` to `end` of the chunk in hand follow them. Bits
// below the counted ones are either 0 or the stream's own next bits from the
// chunk; once the chunk is used up (`in` == `end`) they are all 0.
struct BitReader {
  uint64_t window = 0;
  uint32_t bits = 0;
  const uint8_t* in = nullptr;
  const uint8_t* end = nullptr;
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

// Fetches the next chunk behind the bits still in the window: only when the
// chunk in hand is used up and the code being read needs more bits. Leaves
// through the error exit when the source has nothing more.
[[gnu::noinline]] void fetch_more(BitReader& r);

// The entry for the next bits near the end of what is in hand: from the bits
// there are when they settle it, else after fetching.
[[gnu::noinline]] PeekEntry peek_near_end(BitReader& r, const PeekEntry* entries, unsigned width);

// Goes on bit by bit from the tree entry index `node`, fetching as needed, and
// returns the leaf's value.
[[gnu::noinline]] uint32_t walk_from(BitReader& r, CodeTree tree, std::size_t node);

// The slow paths called from the row loops on a copy of the reader, so that
// the loops' own reader never has its address taken: the compiler keeps its
// window and count in registers across the stores into the rows, which as
// bytes could otherwise alias it.
[[gnu::always_inline]] inline void fetch_more_copy(BitReader& r) {
  BitReader t = r;
  fetch_more(t);
  r = t;
}

[[gnu::always_inline]] inline PeekEntry peek_near_end_copy(BitReader& r, const PeekEntry* entries,
                                                           unsigned width) {
  BitReader t = r;
  const PeekEntry e = peek_near_end(t, entries, width);
  r = t;
  return e;
}

[[gnu::always_inline]] inline uint32_t walk_from_copy(BitReader& r, CodeTree tree, std::size_t node) {
  BitReader t = r;
  const uint32_t value = walk_from(t, tree, node);
  r = t;
  return value;
}

// The entry that `Width` bits ahead name; fewer bits are looked at only where
// the stream (fetched as far as needed) has no more.
template <unsigned Width>
[[gnu::always_inline]] inline PeekEntry peek_code(BitReader& r, const PeekTable<Width>& table) {
  if (r.bits < Width) [[unlikely]] {
    top_up(r);
    if (r.bits < Width) return peek_near_end_copy(r, table.entries.data(), Width);
  }
  return table.entries[r.window >> (64 - Width)];
}

// The leaf reached from a table's node entry, bit by bit: in line while the
// window has bits, out of line once it runs dry.
[[gnu::always_inline]] inline uint32_t finish_walk(BitReader& r, CodeTree tree, std::size_t node) {
  for (;;) {
    if (r.bits == 0) return walk_from_copy(r, tree, node);
    const int16_t entry = tree[node + static_cast<std::size_t>(r.window >> 63)];
    consume(r, 1);
    if (entry <= 0) return static_cast<uint16_t>(-entry);
    node = static_cast<std::size_t>(entry) / 2;
  }
}

// One bit of the stream.
[[gnu::always_inline]] inline uint32_t read_bit(BitReader& r) {
  if (r.bits == 0) [[unlikely]] {
    top_up(r);
    if (r.bits == 0) fetch_more_copy(r);
  }
  const auto bit = static_cast<uint32_t>(r.window >> 63);
  consume(r, 1);
  return bit;
}

// Reads 0 bits up to and with the next 1 bit, but no more than `limit` (at
// most 63) 0 bits: how many 0 bits there were, or `limit` when that many came
// without a 1, which is then left unread. Nothing past the limit is fetched.
[[gnu::always_inline]] inline uint32_t skip_zeros_and_one_up_to(BitReader& r, uint32_t limit) {
  uint32_t zeros = 0;
  for (;;) {
    if (r.bits == 0) {
      top_up(r);
      if (r.bits == 0) fetch_more_copy(r);
    }
    const uint32_t z = std::min<uint32_t>(static_cast<uint32_t>(std::countl_zero(r.window)), r.bits);
    if (zeros + z >= limit) {
      consume(r, limit - zeros);
      return limit;
    }
    if (z < r.bits) {
      consume(r, z + 1);
      return zeros + z;
    }
    zeros += z;
    consume(r, z);
  }
}

// Reads 0 bits up to and with the next 1 bit and returns how many 0 bits there
// were (saturating).
[[gnu::always_inline]] inline uint32_t skip_zeros_and_one(BitReader& r) {
  uint32_t zeros = 0;
  for (;;) {
    if (r.bits == 0) {
      top_up(r);
      if (r.bits == 0) fetch_more_copy(r);
    }
    const auto z = static_cast<uint32_t>(std::countl_zero(r.window));
    if (z < r.bits) {
      consume(r, z + 1);
      return zeros + z < zeros ? UINT32_MAX : zeros + z;
    }
    zeros = zeros + r.bits < zeros ? UINT32_MAX : zeros + r.bits;
    consume(r, r.bits);
  }
}

// One run through a colour tree: the make-up codes and the terminating code
// summed, saturating at run_limit; run_eol when the first code is an EOL, and
// run_eol_after_makeup for an EOL after make-up codes (neither a run a row holds).
template <unsigned Width>
[[gnu::always_inline]] inline uint32_t read_code_fast(BitReader& r, const PeekTable<Width>& table,
                                                      CodeTree tree) {
  uint32_t sum = 0;
  for (;;) {
    const PeekEntry e = peek_code(r, table);
    consume(r, e.length);
    uint32_t value = e.value;
    if (e.is_node) [[unlikely]]
      value = finish_walk(r, tree, e.value);
    if (value < 64) return sum + value;
    if (value == code_eol) return sum == 0 ? run_eol : run_eol_after_makeup;
    // A flood of make-up codes saturates instead of wrapping to a plausible run.
    sum = sum + value > run_limit ? run_limit : sum + value;
  }
}

// One mode code: a mode value, or code_eol for an EOL.
[[gnu::always_inline]] inline uint32_t read_mode_fast(BitReader& r) {
  const PeekEntry e = peek_code(r, mode_peek_table);
  consume(r, e.length);
  if (!e.is_node) [[likely]]
    return e.value;
  return walk_from_copy(r, mode_code_tree, e.value);
}

// One mode code, and when the next bits in hand are a vertical code after a
// vertical one, that code too, not yet consumed.
struct ModeCodes {
  uint32_t mode;    // a mode value, or code_eol for an EOL
  uint32_t second;  // 0, or the second code's length times 8 plus its mode
  // After the horizontal mode: the white run's code (length times 256 plus
  // the run) in the low half, the black run's in the high half, 0 for none.
  uint32_t runs;
};

[[gnu::always_inline]] inline ModeCodes read_modes_fast(BitReader& r) {
  if (r.bits < mode_pair_width) [[unlikely]]
    top_up(r);
  if (r.bits >= mode_pair_width) [[likely]] {
    const ModePairEntry e = mode_pair_table[r.window >> (64 - mode_pair_width)];
    if (e.is_node == 0) [[likely]] {
      consume(r, e.length);
      return ModeCodes{e.value, e.second, uint32_t{e.white} | uint32_t{e.black} << 16};
    }
  }
  return ModeCodes{read_mode_fast(r), 0, 0};
}

// One run, as read_code_fast reads it; when it is a terminating code read
// from the table and the other colour's terminating code follows it within
// the peek, that code in `next` (its length times 256 plus its run, not yet
// consumed), else 0.
[[gnu::always_inline]] inline uint32_t read_run_and_next(BitReader& r, const PeekTable<colour_peek_width>& table,
                                                         const std::array<uint16_t, 1u << colour_peek_width>& after,
                                                         CodeTree tree, uint32_t& next) {
  next = 0;
  if (r.bits >= colour_peek_width) [[likely]] {
    const auto index = static_cast<std::size_t>(r.window >> (64 - colour_peek_width));
    const PeekEntry e = table.entries[index];
    if (e.is_node == 0 && e.value < 64) [[likely]] {
      consume(r, e.length);
      next = after[index];
      return e.value;
    }
  }
  return read_code_fast(r, table, tree);
}

