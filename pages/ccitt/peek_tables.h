// Peek-ahead tables over the code trees: the next few bits looked up at once,
// each entry the leaf reached within them or the node reached after them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pages/ccitt/code_trees.h"

// One entry, for the bits that index it (the first bit most significant).
struct PeekEntry {
  uint16_t value;  // a leaf's value, or the entry index of the node reached
  uint8_t length;  // bits the entry accounts for
  uint8_t is_node; // 1: no leaf within the peeked bits; go on from the node
};

// The entries for every `Width`-bit pattern.
template <unsigned Width>
struct PeekTable {
  std::array<PeekEntry, std::size_t{1} << Width> entries;
};

// Walks `tree` with every `Width`-bit pattern, exactly as read_code would.
template <unsigned Width>
constexpr PeekTable<Width> make_peek_table(CodeTree tree) {
  PeekTable<Width> table{};
  for (std::size_t pattern = 0; pattern < table.entries.size(); ++pattern) {
    std::size_t node = 0;
    PeekEntry e{0, 0, 1};
    for (unsigned k = 0; k < Width; ++k) {
      const std::size_t bit = (pattern >> (Width - 1 - k)) & 1u;
      const int16_t entry = tree[node + bit];
      if (entry <= 0) {
        e = PeekEntry{static_cast<uint16_t>(-entry), static_cast<uint8_t>(k + 1), 0};
        break;
      }
      node = static_cast<std::size_t>(entry) / 2;
    }
    if (e.is_node) e = PeekEntry{static_cast<uint16_t>(node), static_cast<uint8_t>(Width), 1};
    table.entries[pattern] = e;
  }
  return table;
}

inline constexpr unsigned colour_peek_width = 10;
inline constexpr unsigned mode_peek_width = 7;

inline constexpr PeekTable<colour_peek_width> white_peek_table =
    make_peek_table<colour_peek_width>(white_code_tree);
inline constexpr PeekTable<colour_peek_width> black_peek_table =
    make_peek_table<colour_peek_width>(black_code_tree);
inline constexpr PeekTable<mode_peek_width> mode_peek_table =
    make_peek_table<mode_peek_width>(mode_code_tree);
