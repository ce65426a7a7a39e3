// LZW (compression 5, TIFF 6.0 section 13): codes of 9 to 12 bits, most
// significant bit first, Clear 256, EndOfInformation 257, the first free code
// 258, and the code width growing one code early (at 511, 1023 and 2047), as
// every writer since TIFF 5.0 does it.
//
// Old-style LZW (the TIFF 4.0 era): codes least significant bit first and the
// width growing at 512, 1024 and 2048, recognised as libtiff recognises it (a
// first byte of 0 and the low bit of the second set). libtiff still reads it,
// so do we; the two styles share one loop.
//
// Every table entry is a string that already stands in the output: the
// entry added after code c is c's string and the next byte, and c's string is
// followed in the output by the first byte of the next string. So an entry is
// an offset and a length in the output, decoding a code is one copy from
// earlier in the output, and nothing is walked byte by byte.
#include <bit>
#include <cstring>

#include "pages/codecs/codecs.h"

namespace {

constexpr uint32_t code_clear = 256;
constexpr uint32_t code_end = 257;
constexpr uint32_t first_free = 258;
constexpr uint32_t table_size = 4096;
constexpr unsigned widest_code = 12;

struct LzwEntry {
  uint32_t offset;  // where the string starts in the output
  uint32_t length;
};

// Bits of the coded bytes in order of the style, `bit` the count of bits
// read so far. A code is taken from the eight bytes at its first bit with one
// load while eight bytes lie ahead; nearer the end, from the bytes left.
inline uint64_t load_bytes(const uint8_t* p) {
  uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

template <bool old_style>
inline bool read_code(const uint8_t* coded, size_t coded_size, size_t& bit, unsigned width, uint32_t& code) {
  const size_t byte = bit >> 3;
  const unsigned skip = static_cast<unsigned>(bit & 7);
  uint64_t w = 0;
  if (coded_size - byte >= 8) {
    w = load_bytes(coded + byte);
  } else {
    if (coded_size * 8 - bit < width) return false;
    for (size_t i = 0; byte + i < coded_size; ++i) w |= uint64_t{coded[byte + i]} << (8 * i);
  }
  if constexpr (old_style) {
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    code = static_cast<uint32_t>(w >> skip) & ((1u << width) - 1);
  } else {
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    code = static_cast<uint32_t>((w << skip) >> (64 - width));
  }
  bit += width;
  return true;
}

// Copies `length` bytes from `offset` to `position`. The source ends at or
// one byte after `position`: in the second case (a code that is the entry
// being made) its last byte is its first. While the rows have room, the copy
// goes in blocks of 16 bytes: each block is loaded whole before it is
// stored, and the bytes it takes from at or past `position` (only past the
// string's own source) land past the string, where the strings that follow
// overwrite them.
inline void copy_blocks(uint8_t* out, size_t position, size_t offset, size_t length) {
  for (size_t done = 0; done < length; done += 16) std::memmove(out + position + done, out + offset + done, 16);
}

inline void copy_string(uint8_t* out, size_t position, size_t offset, size_t length, size_t size) {
  const bool room = size - position >= length + 15;
  if (offset + length <= position) {
    if (room) {
      copy_blocks(out, position, offset, length);
    } else {
      std::memcpy(out + position, out + offset, length);
    }
  } else {
    if (room) {
      copy_blocks(out, position, offset, length - 1);
    } else {
      std::memcpy(out + position, out + offset, length - 1);
    }
    out[position + length - 1] = out[offset];
  }
}

// The first `n` bytes of the string at `offset`, which ends at or one byte
// after `position`: the rows' last bytes, when rows may follow them.
inline void copy_prefix(uint8_t* out, size_t position, size_t offset, size_t n) {
  std::memmove(out + position, out + offset, n);
}

template <bool old_style>
CodecStatus decode(const uint8_t* coded, size_t coded_size, uint8_t* out, size_t size, bool rows_follow) {
  LzwEntry table[table_size];
  size_t bit = 0;
  // The width grows when the next free code reaches this point.
  constexpr uint32_t early = old_style ? 0 : 1;
  unsigned width = 9;
  uint32_t next_free = first_free;
  bool have_previous = false;
  LzwEntry previous{0, 0};
  size_t position = 0;

  while (position < size) {
    uint32_t code = 0;
    if (!read_code<old_style>(coded, coded_size, bit, width, code)) return codec_truncated;
    if (code == code_clear) {
      width = 9;
      next_free = first_free;
      have_previous = false;
      continue;
    }
    if (code == code_end) return codec_short_data;

    LzwEntry string{static_cast<uint32_t>(position), 1};
    if (code < 256) {
      out[position] = static_cast<uint8_t>(code);
    } else {
      if (code < next_free) {
        string.length = table[code].length;
        if (size - position < string.length) {
          if (!rows_follow) return codec_excess_data;
          copy_prefix(out, position, table[code].offset, size - position);
          return codec_ok;
        }
        copy_string(out, position, table[code].offset, string.length, size);
      } else if (code == next_free && have_previous && next_free < table_size) {
        string.length = previous.length + 1;
        if (size - position < string.length) {
          if (!rows_follow) return codec_excess_data;
          copy_prefix(out, position, previous.offset, size - position);  // within the previous string
          return codec_ok;
        }
        copy_string(out, position, previous.offset, string.length, size);
      } else {
        return codec_bad_lzw_code;
      }
    }

    if (have_previous && next_free < table_size) {
      table[next_free] = LzwEntry{previous.offset, previous.length + 1};
      ++next_free;
      if (next_free + early == (1u << width) && width < widest_code) ++width;
    }
    previous = string;
    have_previous = true;
    position += string.length;
  }

  // The rows are full. Rows of the strip that the page does not need may
  // follow; otherwise what may follow: Clear codes, EndOfInformation and
  // anything after it, or too few bits for a code (a writer that left the
  // end code out). Any other code would expand beyond the rows.
  if (rows_follow) return codec_ok;
  for (;;) {
    uint32_t code = 0;
    if (!read_code<old_style>(coded, coded_size, bit, width, code)) return codec_ok;
    if (code == code_end) return codec_ok;
    if (code != code_clear) return codec_excess_data;
    width = 9;
  }
}

}  // namespace

CodecStatus decode_lzw(const uint8_t* coded, size_t coded_size, uint32_t width,
                       uint32_t row_count, uint8_t* rows, const StripExtent& extent) {
  size_t size = 0;
  if (!codec_decoded_size(width, row_count, size)) return codec_bad_size;
  const bool rows_follow = extent.coded_rows > row_count;
  const bool old_style = coded_size >= 2 && coded[0] == 0 && (coded[1] & 1) != 0;
  if (old_style) return decode<true>(coded, coded_size, rows, size, rows_follow);
  return decode<false>(coded, coded_size, rows, size, rows_follow);
}
