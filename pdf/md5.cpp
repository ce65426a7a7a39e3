// MD5 as RFC 1321 gives it: 64-byte blocks, four rounds of sixteen steps.
#include "pdf/md5.h"

#include <algorithm>
#include <cstring>

namespace {

// The constant added in each step, indexed by the step number, which runs from 0 to 63 across the
// four rounds.
constexpr uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation counts by step number. They lie between 4 and 23, which rotate_left relies on.
constexpr uint32_t shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must be from 1 to 31: with 0, the right shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t rotate_left(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

// One step: a = b + ((a + f + sine + word) <<< shift), the four words turned.
template <typename F>
[[gnu::always_inline]] inline void step(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t i, uint32_t word,
                                        F f) {
  // Computed before the words move, because it needs the old value of all four. The sums wrap
  // modulo 2^32, as MD5 requires.
  const uint32_t mixed = a + f(b, c, d) + sines[i] + word;
  a = d;
  d = c;
  c = b;
  // b changes last, since c has just taken its old value. The values move between the variables,
  // so every call can pass a, b, c, d in the same order.
  b = b + rotate_left(mixed, shifts[i]);
}

// Mixes one block of 64 readable bytes into the state. The words are assembled byte by byte, least
// significant first, so neither the block's alignment nor the machine's byte order matters.
void transform(uint32_t state[4], const uint8_t* block) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 | uint32_t{block[4 * i + 2]} << 16 |
           uint32_t{block[4 * i + 3]} << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // The four rounds, each with its own function of the last three words and
  // its own order of the block's words.
#pragma GCC unroll 16
  for (uint32_t i = 0; i < 16; ++i)
    step(a, b, c, d, i, m[i], [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); });
#pragma GCC unroll 16
  // The words are taken in the order 1, 6, 11, 0 and so on; as 5 and 16 share no factor, the round
  // uses each word once.
  for (uint32_t i = 16; i < 32; ++i)
    step(a, b, c, d, i, m[(5 * i + 1) % 16], [](uint32_t x, uint32_t y, uint32_t z) { return (z & x) | (~z & y); });
#pragma GCC unroll 16
  // The order here starts 5, 8, 11, 14.
  for (uint32_t i = 32; i < 48; ++i)
    step(a, b, c, d, i, m[(3 * i + 5) % 16], [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; });
#pragma GCC unroll 16
  // The order here starts 0, 7, 14, 5.
  for (uint32_t i = 48; i < 64; ++i)
    step(a, b, c, d, i, m[(7 * i) % 16], [](uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); });
  // The result is added to the state from the preceding blocks, not stored over it, so each block
  // depends on those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void md5_add(Md5& md5, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Must be read before length grows, as the fill level of the block is kept nowhere else.
  size_t filled = md5.length % 64;
  md5.length += size;
  if (filled != 0) {
    const size_t take = std::min<size_t>(64 - filled, size);
    std::memcpy(md5.block + filled, bytes, take);
    bytes += take;
    size -= take;
    filled += take;
    // Still short of a full block: the bytes wait for the next call. Otherwise the block is used
    // up and the rest starts afresh: with 60 bytes held and 10 added, 4 complete the block and 6
    // remain.
    if (filled < 64) return;
    transform(md5.state, md5.block);
  }
  // Whole blocks are digested straight from the caller's memory, without a copy.
  for (; size >= 64; bytes += 64, size -= 64) transform(md5.state, bytes);
  std::memcpy(md5.block, bytes, size);
}

std::array<uint8_t, 16> md5_finish(Md5& md5) {
  // Saved first, because the padding below goes through md5_add and so increases length.
  const uint64_t bits = md5.length * 8;
  const uint8_t pad = 0x80;
  // The 0x80 byte is added even when the data ends on a block boundary. Zeros then run up to 56
  // bytes into a block: after 60 bytes of data they reach 120, so the padding spills into a second
  // block.
  md5_add(md5, &pad, 1);
  const uint8_t zero = 0;
  while (md5.length % 64 != 56) md5_add(md5, &zero, 1);
  uint8_t tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<uint8_t>(bits >> (8 * i));
  // These 8 bytes complete the block, so this call runs the last transform and leaves nothing
  // pending.
  md5_add(md5, tail, 8);
  std::array<uint8_t, 16> digest;
  // Each state word goes out least significant byte first: byte 5 is state[1] >> 8.
  for (int i = 0; i < 16; ++i) digest[static_cast<size_t>(i)] = static_cast<uint8_t>(md5.state[i / 4] >> (8 * (i % 4)));
  return digest;
}
