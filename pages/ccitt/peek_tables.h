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

// Mode codes with what follows them, for the codes that follow each other
// most: for every `mode_pair_width`-bit pattern, the first code's leaf as
// mode_peek_table has it (or `is_node` where that table goes on from a node);
// when it is a vertical code followed within the pattern by a second vertical
// code, that code in `second` (its length times 8 plus its mode; 0 for none);
// and when it is the horizontal mode followed within the pattern by a white
// or a black terminating code, the code in `white` or `black` (its length
// times 256 plus its run; 0 for none).
struct ModePairEntry {
  uint8_t value;
  uint8_t length;
  uint8_t is_node;
  uint8_t second;
  uint16_t white;
  uint16_t black;
};

inline constexpr unsigned mode_pair_width = 9;

// The code that the bits of `pattern` after its first `used` bits start
// with, when it ends within the pattern and its value is at most `most`: its
// length times `scale` plus its value, or 0.
template <unsigned Width>
constexpr uint32_t code_after(const PeekTable<Width>& table, std::size_t pattern, unsigned used, uint32_t most,
                              uint32_t scale) {
  const PeekEntry f = table.entries[(pattern << used) & ((std::size_t{1} << Width) - 1)];
  if (f.is_node != 0 || used + f.length > Width || f.value > most) return 0;
  return f.length * scale + f.value;
}

constexpr std::array<ModePairEntry, std::size_t{1} << mode_pair_width> make_mode_pair_table() {
  constexpr unsigned w = mode_pair_width;
  const PeekTable<w> modes = make_peek_table<w>(mode_code_tree);
  const PeekTable<w> whites = make_peek_table<w>(white_code_tree);
  const PeekTable<w> blacks = make_peek_table<w>(black_code_tree);
  std::array<ModePairEntry, std::size_t{1} << w> table{};
  for (std::size_t pattern = 0; pattern < table.size(); ++pattern) {
    const PeekEntry e = modes.entries[pattern];
    ModePairEntry m{0, 0, 1, 0, 0, 0};
    if (e.is_node == 0 && e.value < 256) {
      m = ModePairEntry{static_cast<uint8_t>(e.value), e.length, 0, 0, 0, 0};
      if (e.value <= mode_vr3) {
        m.second = static_cast<uint8_t>(code_after(modes, pattern, e.length, mode_vr3, 8));
      } else if (e.value == mode_horizontal) {
        // Terminating codes only: make-up codes go on to another code.
        m.white = static_cast<uint16_t>(code_after(whites, pattern, e.length, 63, 256));
        m.black = static_cast<uint16_t>(code_after(blacks, pattern, e.length, 63, 256));
      }
    }
    table[pattern] = m;
  }
  return table;
}

inline constexpr std::array<ModePairEntry, std::size_t{1} << mode_pair_width> mode_pair_table =
    make_mode_pair_table();

// The runs of one-dimensional rows two at a time: for every pattern of a
// colour's peek table whose entry is a terminating code, the other colour's
// terminating code that follows it within the pattern (its length times 256
// plus its run; 0 for none).
constexpr std::array<uint16_t, std::size_t{1} << colour_peek_width> make_next_run_table(
    const PeekTable<colour_peek_width>& table, const PeekTable<colour_peek_width>& other) {
  std::array<uint16_t, std::size_t{1} << colour_peek_width> next{};
  for (std::size_t pattern = 0; pattern < next.size(); ++pattern) {
    const PeekEntry e = table.entries[pattern];
    if (e.is_node == 0 && e.value < 64)
      next[pattern] = static_cast<uint16_t>(code_after(other, pattern, e.length, 63, 256));
  }
  return next;
}

inline constexpr std::array<uint16_t, std::size_t{1} << colour_peek_width> black_after_white =
    make_next_run_table(white_peek_table, black_peek_table);
inline constexpr std::array<uint16_t, std::size_t{1} << colour_peek_width> white_after_black =
    make_next_run_table(black_peek_table, white_peek_table);

