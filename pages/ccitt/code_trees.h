// The decoder's constant code trees.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "pages/ccitt/code_tables.h"

// A code tree: signed 16-bit entries in pairs, one pair per node, the first
// followed on a 0 bit and the second on a 1 bit; the root is the first pair.
// An entry above 0 is a branch, the byte offset of the next node's first entry
// (4 x the node's number); an entry of 0 or less is a leaf whose value is the
// entry negated as an unsigned 16-bit number.
using CodeTree = std::span<const int16_t>;

// The EOL leaf's value in every tree, besides runs and modes.
inline constexpr uint32_t code_eol = 32768;

// A colour read's results out of band: runs saturate at run_limit, which no
// row holds; an EOL where a run begins is run_eol, and an EOL after make-up
// codes run_eol_after_makeup, which no sum reaches either.
inline constexpr uint32_t run_limit = uint32_t{1} << 31;
inline constexpr uint32_t run_eol = UINT32_MAX;
inline constexpr uint32_t run_eol_after_makeup = UINT32_MAX - 1;

// Two-dimensional mode values; a vertical value minus 3 is a1 - b1.
enum ModeValue : uint32_t {
  mode_vl3 = 0,
  mode_vl2 = 1,
  mode_vl1 = 2,
  mode_v0 = 3,
  mode_vr1 = 4,
  mode_vr2 = 5,
  mode_vr3 = 6,
  mode_horizontal = 7,
  mode_pass = 8,
  mode_invalid = 9,
  mode_extension = 10,  // 0000001: three bits follow, 111 entering uncompressed mode
};

namespace code_tree_builder {

// Grows a colour tree from the T.4 tables at compile time. Any fault in the
// tables (a code that is a prefix of another, a gap that leaves a node half
// empty, a node count other than expected) stops the build.
template <std::size_t NodeCount>
struct Builder {
  static constexpr int unset = 1 << 20;
  static constexpr int capacity = 256;
  // Per node and bit: a node number (>= 0 and < capacity), a leaf (-value - 1),
  // or unset.
  int child[capacity][2] = {};
  int nodes = 1;

  constexpr Builder() {
    for (auto& c : child) c[0] = c[1] = unset;
  }

  constexpr void add(uint32_t code, uint32_t length, uint32_t value) {
    int node = 0;
    for (uint32_t i = 0; i < length; ++i) {
      const int bit = static_cast<int>((code >> (length - 1 - i)) & 1u);
      int& slot = child[node][bit];
      if (i + 1 == length) {
        if (slot != unset) throw "a code ends where another code already is";
        slot = -static_cast<int>(value) - 1;
        return;
      }
      if (slot == unset) {
        if (nodes == capacity) throw "too many nodes";
        slot = nodes++;
      }
      if (slot < 0) throw "a code runs through the leaf of a shorter code";
      node = slot;
    }
  }

  constexpr void add_table(std::span<const T4Code> table) {
    for (const T4Code& c : table) add(c.code, c.length, c.run);
  }

  constexpr std::array<int16_t, 2 * NodeCount> finish() {
    // The node after eleven 0 bits absorbs any further 0 bits.
    int fill = 0;
    for (int i = 0; i < 11; ++i) fill = child[fill][0];
    if (fill <= 0) throw "no node after eleven 0 bits";
    if (child[fill][0] != unset) throw "the fill node's 0 entry is taken";
    child[fill][0] = fill;

    if (static_cast<std::size_t>(nodes) != NodeCount) throw "unexpected node count";
    for (int n = 0; n < nodes; ++n)
      if (child[n][0] == unset || child[n][1] == unset) throw "incomplete node";

    // Renumber depth first, each bit-0 subtree before its bit-1 subtree.
    int number[capacity] = {};
    for (int& x : number) x = -1;
    int stack[capacity] = {};
    int top = 0;
    int next = 0;
    stack[top++] = 0;
    while (top > 0) {
      const int n = stack[--top];
      if (number[n] >= 0) continue;
      number[n] = next++;
      for (int bit = 1; bit >= 0; --bit)
        if (child[n][bit] >= 0 && number[child[n][bit]] < 0) stack[top++] = child[n][bit];
    }

    std::array<int16_t, 2 * NodeCount> entries{};
    for (int n = 0; n < nodes; ++n) {
      for (int bit = 0; bit < 2; ++bit) {
        const int c = child[n][bit];
        const int entry = c >= 0 ? 4 * number[c] : c + 1;
        entries[static_cast<std::size_t>(2 * number[n] + bit)] = static_cast<int16_t>(entry);
      }
    }
    return entries;
  }
};

template <std::size_t NodeCount>
constexpr std::array<int16_t, 2 * NodeCount> colour_tree(std::span<const T4Code> terminating,
                                                         std::span<const T4Code> makeup) {
  Builder<NodeCount> b;
  b.add_table(terminating);
  b.add_table(makeup);
  b.add_table(extended_makeup_codes);
  b.add(eol_code.code, eol_code.length, code_eol);
  // Eight, nine and ten 0 bits and a 1 bit: no T.4 run code, read as a run of 0
  // so that every bit sequence ends at a leaf.
  b.add(0b000000001, 9, 0);
  b.add(0b0000000001, 10, 0);
  b.add(0b00000000001, 11, 0);
  return b.finish();
}

}  // namespace code_tree_builder

inline constexpr std::array<int16_t, 216> white_code_tree_entries =
    code_tree_builder::colour_tree<108>(white_terminating_codes, white_makeup_codes);
inline constexpr std::array<int16_t, 216> black_code_tree_entries =
    code_tree_builder::colour_tree<108>(black_terminating_codes, black_makeup_codes);

// The two-dimensional mode codes (T.4 table 4), node by node. 0000001 is the
// extension code's start; 00000001 up to 00000000001 are invalid.
inline constexpr std::array<int16_t, 30> mode_code_tree_entries = {
    4 * 1,  -3,     // 0 (root)
    4 * 3,  4 * 2,  // 1: 0
    -2,     -4,     // 2: 01
    4 * 4,  -7,     // 3: 00
    4 * 5,  -8,     // 4: 000
    4 * 7,  4 * 6,  // 5: 0000
    -1,     -5,     // 6: 00001
    4 * 9,  4 * 8,  // 7: 00000
    -0,     -6,     // 8: 000001
    4 * 10, -10,    // 9: 000000
    4 * 11, -9,     // 10: 0000000
    4 * 12, -9,     // 11: 00000000
    4 * 13, -9,     // 12: 000000000
    4 * 14, -9,     // 13: 0000000000
    4 * 14, -32768, // 14: 00000000000, absorbing further 0 bits
};

inline constexpr CodeTree white_code_tree{white_code_tree_entries};
inline constexpr CodeTree black_code_tree{black_code_tree_entries};
inline constexpr CodeTree mode_code_tree{mode_code_tree_entries};
