// read_code: one code read bit by bit through a code tree.
#include "viewer/ccitt/code_trees.h"

#include "viewer/ccitt/fax_state.h"

uint32_t read_code(CodeTree tree) {
  uint32_t sum = 0;
  for (;;) {
    std::size_t node = 0;
    int16_t entry;
    while ((entry = tree[node + next_bit()]) > 0) node = static_cast<std::size_t>(entry) / 2;
    const uint32_t value = static_cast<uint16_t>(-entry);
    // A flood of make-up codes saturates instead of wrapping to a plausible run.
    sum = value > UINT32_MAX - sum ? UINT32_MAX : sum + value;
    if (value < 64 || value == code_eol) return sum;
  }
}
