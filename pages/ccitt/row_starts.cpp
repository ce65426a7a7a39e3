// The Group 4 search's table of row starts.
#include "pages/ccitt/row_starts.h"

#include <algorithm>

namespace {

constexpr size_t most_row_start_slots = size_t{1} << 19;
constexpr size_t most_row_starts = most_row_start_slots / 4 * 3;

// The slot that holds `key`, or the empty one where it would go; the table
// has slots, and an empty one among them.
size_t row_start_slot(const RowStarts& t, uint64_t key) {
  const size_t mask = t.slots.size() - 1;
  size_t i = static_cast<size_t>(key >> 32) & mask;
  while (t.slots[i].first != key && t.slots[i].first != 0) i = (i + 1) & mask;
  return i;
}

}  // namespace

uint64_t row_start_key(uint64_t reference_hash, uint64_t bit_position) {
  const uint64_t h = (reference_hash ^ (bit_position * 0x9E3779B97F4A7C15u)) * 0xBF58476D1CE4E5B9u;
  return h != 0 ? h : 1;
}

const uint32_t* find_row_start(const RowStarts& t, uint64_t key) {
  if (t.slots.empty()) return nullptr;
  const auto& slot = t.slots[row_start_slot(t, key)];
  return slot.first == key ? &slot.second : nullptr;
}

bool add_row_start(RowStarts& t, uint64_t key, uint32_t value) {
  if (t.used >= most_row_starts) return false;
  if (4 * (t.used + 1) > 3 * t.slots.size()) {
    std::vector<std::pair<uint64_t, uint32_t>> old(std::max<size_t>(1024, 2 * t.slots.size()));
    old.swap(t.slots);
    t.used = 0;
    for (const auto& [k, v] : old)
      if (k != 0) add_row_start(t, k, v);
  }
  auto& slot = t.slots[row_start_slot(t, key)];
  if (slot.first == 0) {
    slot = {key, value};
    ++t.used;
  }
  return true;
}
