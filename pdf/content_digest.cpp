// The content digest: four lanes of multiply-rotate rounds over 32-byte
// blocks (independent, so that the multiplies overlap), folded and mixed
// with the length at the end.
#include "pdf/content_digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr uint64_t prime1 = 0x9E3779B185EBCA87u;
constexpr uint64_t prime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr uint64_t prime3 = 0x165667B19E3779F9u;
constexpr uint64_t prime4 = 0x85EBCA77C2B2AE63u;

uint64_t load_le64(const uint8_t* p) {
  uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = w << 8 | p[i];
  return w;
}

inline uint64_t round(uint64_t lane, uint64_t word) { return std::rotl(lane + word * prime2, 31) * prime1; }

void take_blocks(uint64_t* lanes, const uint8_t* bytes, size_t blocks) {
  uint64_t a = lanes[0], b = lanes[1], c = lanes[2], d = lanes[3];
  for (; blocks > 0; --blocks, bytes += 32) {
    a = round(a, load_le64(bytes));
    b = round(b, load_le64(bytes + 8));
    c = round(c, load_le64(bytes + 16));
    d = round(d, load_le64(bytes + 24));
  }
  lanes[0] = a, lanes[1] = b, lanes[2] = c, lanes[3] = d;
}

// Every bit of the input moves every bit of the output.
uint64_t avalanche(uint64_t h) {
  h ^= h >> 33;
  h *= prime2;
  h ^= h >> 29;
  h *= prime3;
  h ^= h >> 32;
  return h;
}

}  // namespace

void digest_add(ContentDigest& digest, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const size_t filled = digest.length % 32;
  digest.length += size;
  if (filled > 0) {
    const size_t take = std::min(size, 32 - filled);
    std::memcpy(digest.block + filled, bytes, take);
    bytes += take;
    size -= take;
    if (filled + take < 32) return;
    take_blocks(digest.lanes, digest.block, 1);
  }
  take_blocks(digest.lanes, bytes, size / 32);
  std::memcpy(digest.block, bytes + size / 32 * 32, size % 32);
}

std::array<uint8_t, 16> digest_finish(const ContentDigest& digest) {
  uint64_t lanes[4] = {digest.lanes[0], digest.lanes[1], digest.lanes[2], digest.lanes[3]};
  // The last, partial block, filled with zeros (the length below tells
  // apart inputs that differ only in trailing zeros).
  if (digest.length % 32 != 0) {
    uint8_t last[32] = {};
    std::memcpy(last, digest.block, digest.length % 32);
    take_blocks(lanes, last, 1);
  }
  const uint64_t folded = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) +
                          std::rotl(lanes[3], 18);
  const uint64_t high = avalanche(folded ^ digest.length * prime4);
  const uint64_t low = avalanche(high ^ (lanes[0] * prime3 + std::rotl(lanes[1], 27)) ^
                                 (std::rotl(lanes[2], 43) * prime4 + lanes[3]) ^ digest.length);
  std::array<uint8_t, 16> out{};
  for (int i = 0; i < 8; ++i) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(high >> (56 - 8 * i));
    out[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(low >> (56 - 8 * i));
  }
  return out;
}
