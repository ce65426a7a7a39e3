// Test-only encoders for the codecs' tests.
#include "codec_test_coders.h"

#include <map>
#include <utility>

namespace {

// Byte values 0 to 255 are their own codes, so with these two taken the first table entry is 258.
constexpr uint32_t clear_code = 256;
constexpr uint32_t end_code = 257;

}  // namespace

// Greedy matching: prefix is the code of the longest string matched so far, and a code goes out
// only when the next byte does not extend it. Bytes 41 41 41 (hex) give 256, 0x41, 258, 257; empty
// data gives 256, 257.
std::vector<uint32_t> lzw_codes(const std::vector<uint8_t>& data) {
  std::vector<uint32_t> codes{clear_code};
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  uint32_t next_free = 258;
  bool have_prefix = false;
  uint32_t prefix = 0;
  for (uint8_t byte : data) {
    if (!have_prefix) {
      prefix = byte;
      have_prefix = true;
      continue;
    }
    auto found = table.find({prefix, byte});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    codes.push_back(prefix);
    table[{prefix, byte}] = next_free++;
    prefix = byte;
    // The decoder is one entry behind the encoder, so a writer clears once
    // the entry the decoder will add for this code would be 4094.
    if (next_free == 4094) {
      // prefix is a single byte here, so it stays valid once the table is emptied.
      codes.push_back(clear_code);
      table.clear();
      next_free = 258;
    }
  }
  if (have_prefix) codes.push_back(prefix);
  codes.push_back(end_code);
  return codes;
}

std::vector<uint8_t> pack_lzw_codes(const std::vector<uint32_t>& codes, bool old_style) {
  std::vector<uint8_t> bytes;
  uint64_t word = 0;
  unsigned count = 0;
  unsigned width = 9;
  uint32_t next_free = 258;
  bool after_clear = true;
  const uint32_t early = old_style ? 0 : 1;
  for (uint32_t code : codes) {
    if (old_style) {
      word |= uint64_t{code} << count;
      count += width;
      while (count >= 8) {
        bytes.push_back(static_cast<uint8_t>(word & 0xFF));
        word >>= 8;
        count -= 8;
      }
    } else {
      // Bits already written stay above the low count bits; the cast to a byte below drops them.
      word = (word << width) | code;
      count += width;
      while (count >= 8) {
        bytes.push_back(static_cast<uint8_t>(word >> (count - 8)));
        count -= 8;
      }
    }
    // Follow the decoder's table to know the width of the next code.
    if (code == clear_code) {
      // Set after packing, so the Clear itself still goes out at the old width.
      width = 9;
      next_free = 258;
      after_clear = true;
    } else if (code != end_code) {
      // The first code after a Clear adds no entry, as there is no previous string to extend.
      if (!after_clear && next_free < 4096) {
        ++next_free;
        // Width 9 becomes 10 when next_free reaches 511, or 512 in the old style.
        if (next_free + early == (1u << width) && width < 12) ++width;
      }
      after_clear = false;
    }
  }
  if (count > 0) {
    if (old_style) {
      bytes.push_back(static_cast<uint8_t>(word & 0xFF));
    } else {
      // The leftover bits move to the top of the last byte, with zeros below.
      bytes.push_back(static_cast<uint8_t>(word << (8 - count)));
    }
  }
  return bytes;
}

std::vector<uint8_t> reverse_bits(std::vector<uint8_t> bytes) {
  for (uint8_t& byte : bytes) {
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      // Bit 0 lands on 0x80, so 0x03 becomes 0xC0.
      if ((byte >> bit) & 1) reversed |= 0x80u >> bit;
    }
    byte = static_cast<uint8_t>(reversed);
  }
  return bytes;
}
