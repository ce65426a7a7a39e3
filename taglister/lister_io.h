// The tag lister's open file, byte order and positioned reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// The state one listing shares: the input, the report, the byte order.
struct ListerState {
  FILE* file = nullptr;
  FILE* out = nullptr;
  bool intel_order = true;
  uint64_t file_size = 0;
  // The block of the file read last: reads within it need no system call.
  std::vector<uint8_t> cache;
  uint64_t cache_start = 0;
  size_t cache_length = 0;
};

// One IFD entry: tag, type and count converted, the value field as stored.
struct IfdEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::array<uint8_t, 4> value{};
};

uint16_t to_host16(const ListerState& st, const uint8_t* bytes);
uint32_t to_host32(const ListerState& st, const uint8_t* bytes);

// Sets up `st` for `file`: its size, and an empty cache.
void open_lister_state(ListerState& st, FILE* file, FILE* out);

// Reads up to `n` bytes at `offset`; returns how many were read (fewer at
// the end of the file). Reads go through a cache of one aligned block, so
// neighbouring reads cost neither a seek nor a read of the file.
size_t read_at(ListerState& st, uint64_t offset, void* buffer, size_t n);
