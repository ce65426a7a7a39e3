// The bit-by-bit walk through a code tree over bytes in memory: the oracle the
// decoder's table-driven reads are checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pages/ccitt/code_trees.h"

namespace codewalk {

struct Walk {
  bool ran_out = false;  // the bytes ended inside the code
  uint32_t value = 0;
  uint64_t consumed = 0;  // bits
  bool operator==(const Walk&) const = default;
};

// One read from bit `start` of `bytes` (most significant bit first). A colour
// tree gives a run: the make-up codes summed, saturating at run_limit, and the
// terminating code added; run_eol for an EOL as the first code, run_eol_after_makeup
// for one after make-up codes. The mode tree gives the leaf's value (code_eol for an EOL).
inline Walk walk_code(CodeTree tree, bool colour, const std::vector<uint8_t>& bytes, uint64_t start = 0) {
  Walk w;
  uint64_t at = start;
  uint32_t sum = 0;
  for (;;) {
    std::size_t node = 0;
    int16_t entry;
    do {
      if (at >= 8 * uint64_t{bytes.size()}) {
        w.ran_out = true;
        return w;
      }
      const std::size_t bit = (bytes[at / 8] >> (7 - at % 8)) & 1u;
      ++at;
      entry = tree[node + bit];
      node = entry > 0 ? static_cast<std::size_t>(entry) / 2 : node;
    } while (entry > 0);
    const uint32_t value = static_cast<uint16_t>(-entry);
    w.consumed = at - start;
    if (!colour) {
      w.value = value;
      return w;
    }
    if (value == code_eol) {
      w.value = sum == 0 ? run_eol : run_eol_after_makeup;
      return w;
    }
    if (value < 64) {
      w.value = sum + value;
      return w;
    }
    sum = sum + value > run_limit ? run_limit : sum + value;
  }
}

}  // namespace codewalk
