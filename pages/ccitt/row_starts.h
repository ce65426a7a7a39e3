// The row starts that the Group 4 search has met: a table of keys (a row's bit
// position and the row above it, hashed; never 0) and values, with open
// addressing, grown by doubling up to 2^19 slots (8 MiB) and filled to three
// quarters at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct RowStarts {
  std::vector<std::pair<uint64_t, uint32_t>> slots;  // key 0: empty
  size_t used = 0;
};

// The key of a row start: never 0.
uint64_t row_start_key(uint64_t reference_hash, uint64_t bit_position);

// The value kept for `key`, or null.
const uint32_t* find_row_start(const RowStarts& t, uint64_t key);

// Keeps the first value given for a key; false once the table is full.
bool add_row_start(RowStarts& t, uint64_t key, uint32_t value);
