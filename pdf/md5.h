// MD5 (RFC 1321), for the trailer's /ID: a digest of the file's own bytes, so
// that the same inputs give the same identifier and different ones differ.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct Md5 {
  uint32_t state[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  uint64_t length = 0;   // bytes taken so far
  uint8_t block[64] = {};  // the block being filled: length % 64 bytes of it
};

// Takes `size` more bytes.
void md5_add(Md5& md5, const void* data, size_t size);

// The digest of every byte taken; `md5` is spent afterwards.
std::array<uint8_t, 16> md5_finish(Md5& md5);
