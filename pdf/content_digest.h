// A fast 128-bit digest of the PDF's own bytes, for the trailer's /ID: the
// same bytes always give the same digest (on every machine: words are read
// little-endian), and any change to them gives another with near certainty.
// It identifies a file; it is no defence against one made to collide.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct ContentDigest {
  // Four lanes, each over every fourth 8-byte word of the bytes taken.
  uint64_t lanes[4] = {0x9E3779B185EBCA87u + 0xC2B2AE3D27D4EB4Fu, 0xC2B2AE3D27D4EB4Fu, 0,
                       0u - 0x9E3779B185EBCA87u};
  uint64_t length = 0;     // bytes taken so far
  uint8_t block[32] = {};  // the block being filled: length % 32 bytes of it
};

// Takes `size` more bytes.
void digest_add(ContentDigest& digest, const void* data, size_t size);

// The digest of every byte taken (the state is left as it was).
std::array<uint8_t, 16> digest_finish(const ContentDigest& digest);
