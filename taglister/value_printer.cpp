// Prints entry values by field type, and the interpretations of the tags
// whose values have a meaning in words.
#include "taglister/value_printer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "common/safe_text.h"

namespace {

// Continuation lines start with this many spaces; the 40-space indent
// follows the hexadecimal form of three tags.
constexpr int value_column = 52;
constexpr int words_indent = 40;
// The most that print_ascii reads of a string stored outside its entry; a longer one is cut here.
constexpr size_t text_buffer_size = 80;

// Padding an empty string to `width` writes exactly that many spaces, so the width need not be
// known when the format is written.
void indent(FILE* out, int width) { std::fprintf(out, "%*s", width, ""); }

void report_beyond_end(const ListerState& st, uint64_t offset) {
  std::fprintf(st.out, "%*sCannot read the rest at offset 0x%08llX: the file ends at %llu bytes.\n",
               value_column, "", static_cast<unsigned long long>(offset),
               static_cast<unsigned long long>(st.file_size));
}

// Takes the four value bytes as a file offset in the file's byte order. The printers of bytes,
// text, shorts and longs rule out values stored in the entry itself, by their count, before they
// call this.
uint32_t field_offset(const ListerState& st, const IfdEntry& e) { return to_host32(st, e.value.data()); }

void print_offset_line(const ListerState& st, uint32_t offset) {
  std::fprintf(st.out, "@ 0x%08X\n", offset);
}

// Reads `count` values of `size` bytes one after another from `offset` and
// prints each on a continuation line; stops at the end of the file.
template <typename PrintOne>
void print_array(ListerState& st, uint32_t offset, uint32_t count, size_t size, PrintOne print_one) {
  // Eight bytes fit the largest element printed, the two longs of a rational; a larger `size`
  // would overrun the buffer.
  uint8_t buffer[8];
  // A long array stops as soon as the report fails to be written.
  for (uint64_t i = 0; i < count && !std::ferror(st.out); ++i) {
    // The sum is made in 64 bits, so it cannot wrap round to the start of the file: offset
    // 0xFFFFFFF0 with element 4 of 8 bytes gives 0x100000010.
    const uint64_t at = offset + i * size;
    // An element that is only partly in the file is not printed; the report names the offset where
    // that element starts.
    if (read_at(st, at, buffer, size) != size) {
      report_beyond_end(st, at);
      return;
    }
    indent(st.out, value_column);
    print_one(buffer);
  }
}

// Up to four bytes fit in the entry, in file order and with no conversion. The first goes on the
// entry's own line, the others on continuation lines; a longer array leaves only its offset on the
// entry's line.
void print_bytes(ListerState& st, const IfdEntry& e) {
  if (e.count <= 4) {
    std::fprintf(st.out, "%-10u  0x%02X\n", e.value[0], e.value[0]);
    for (uint32_t i = 1; i < e.count; ++i) {
      std::fprintf(st.out, "%*s%-10u  0x%02X\n", value_column, "", e.value[i], e.value[i]);
    }
    return;
  }
  const uint32_t offset = field_offset(st, e);
  print_offset_line(st, offset);
  print_array(st, offset, e.count, 1, [&](const uint8_t* b) {
    std::fprintf(st.out, "%-10u  0x%02X\n", b[0], b[0]);
  });
}

// Text up to the first NUL among `n` bytes, made safe to print.
std::string printable_string(const uint8_t* bytes, size_t n) {
  // Text that fills its bytes has no NUL to find, such as four letters in the value field, so the
  // length then falls back to `n` and nothing past the bytes is read.
  const void* nul = std::memchr(bytes, 0, n);
  const size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : n;
  return safe_text(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

void print_ascii(ListerState& st, const IfdEntry& e) {
  if (e.count <= 4) {
    std::fprintf(st.out, "'%s'\n", printable_string(e.value.data(), e.value.size()).c_str());
    return;
  }
  const uint32_t offset = field_offset(st, e);
  print_offset_line(st, offset);
  uint8_t text[text_buffer_size];
  // A count of 200 reads 80 bytes, a count of 20 reads 20, so the stack buffer is never overrun
  // whatever count the entry claims.
  const size_t wanted = std::min<size_t>(e.count, text_buffer_size);
  const size_t got = read_at(st, offset, text, wanted);
  if (got > 0) std::fprintf(st.out, "     '%s'\n", printable_string(text, got).c_str());
  // Compared with the capped length, not with the count, so a long string that was merely cut is
  // not reported as running past the end. The sum is the first offset that could not be read.
  if (got < wanted) report_beyond_end(st, uint64_t{offset} + got);
}

// Two shorts fit in the entry, and three or more are stored at an offset.
void print_shorts(ListerState& st, const IfdEntry& e) {
  if (e.count <= 2) {
    const uint16_t first = to_host16(st, e.value.data());
    std::fprintf(st.out, "%-10u  0x%04X\n", first, first);
    if (e.count == 2) {
      // The second short sits at byte 2 in either byte order, because each half of the field is
      // converted on its own.
      const uint16_t second = to_host16(st, e.value.data() + 2);
      std::fprintf(st.out, "%*s%-10u  0x%04X\n", value_column, "", second, second);
    }
    return;
  }
  const uint32_t offset = field_offset(st, e);
  print_offset_line(st, offset);
  print_array(st, offset, e.count, 2, [&](const uint8_t* b) {
    const uint16_t v = to_host16(st, b);
    std::fprintf(st.out, "%-10u  0x%04X\n", v, v);
  });
}

void print_longs(ListerState& st, const IfdEntry& e) {
  // One long fills the value field, so a count of 2 already means that the field holds an offset.
  if (e.count == 1) {
    const uint32_t v = to_host32(st, e.value.data());
    std::fprintf(st.out, "%-10u  0x%08X\n", v, v);
    return;
  }
  const uint32_t offset = field_offset(st, e);
  print_offset_line(st, offset);
  print_array(st, offset, e.count, 4, [&](const uint8_t* b) {
    const uint32_t v = to_host32(st, b);
    std::fprintf(st.out, "%-10u  0x%08X\n", v, v);
  });
}

// A rational takes 8 bytes and can never fit in the 4-byte field, so there is no inline case even
// for a count of 1.
void print_rationals(ListerState& st, const IfdEntry& e) {
  const uint32_t offset = field_offset(st, e);
  print_offset_line(st, offset);
  // Offset 0 is where the file's header lies, so no values are looked for there and the offset
  // line stands alone.
  if (offset == 0) return;
  print_array(st, offset, e.count, 8, [&](const uint8_t* b) {
    // The two halves are printed as a fraction and never divided, so a zero denominator needs no
    // special case.
    std::fprintf(st.out, "%u / %u\n", to_host32(st, b), to_host32(st, b + 4));
  });
}

// Prints "0x%04X", a line end and the 40-space indent for the words.
void print_hex_then_indent(const ListerState& st, uint16_t value) {
  // The line is left open after the indent, so whoever calls this has to write text that ends with
  // a line end.
  std::fprintf(st.out, "0x%04X\n%*s", value, words_indent, "");
}

// The bits are independent, and one text is printed for each of the low three that is set: 5 gives
// the texts of bits 0 and 2.
void print_new_subfile_type(const ListerState& st, uint16_t v) {
  if (v == 0) {
    std::fprintf(st.out, "0x0000\n");
    return;
  }
  print_hex_then_indent(st, v);
  static const char* const bit_texts[3] = {
      "reduced-resolution version image\n",
      "single page of a multi-page image\n",
      "transparency mask for another image\n",
  };
  bool any = false;
  for (int bit = 0; bit < 3; ++bit) {
    if (v & (1u << bit)) {
      std::fputs(bit_texts[bit], st.out);
      any = true;
    }
  }
  // A value such as 8 sets none of the three bits, yet the line opened above still has to be
  // ended.
  if (!any) std::fputs("\n", st.out);
}

// Here the value is a plain number and not a set of bits, so 3 selects a single text and not those
// of 1 and 2 together.
void print_subfile_type(const ListerState& st, uint16_t v) {
  if (v == 0) {
    std::fprintf(st.out, "0x0000\n");
    return;
  }
  print_hex_then_indent(st, v);
  switch (v) {
    case 1: std::fputs("full-resolution image data\n", st.out); break;
    case 2: std::fputs("reduced resolution image data\n", st.out); break;
    case 3: std::fputs("single page of a multi-page image\n", st.out); break;
    default: std::fputs("\n", st.out); break;
  }
}

// Each text carries its own line end. A null result is how this and the other lookup functions
// tell print_text_or_unknown to print the number instead.
const char* compression_text(uint16_t v) {
  switch (v) {
    case 1: return "Uncompressed\n";
    case 2: return "Modified Group 3\n";
    case 3: return "Group 3 Fax\n";
    case 4: return "Group 4 Fax\n";
    case 5: return "LZW\n";
    case 6: return "JPEG\n";
    case 100: return "QZ1 - (private)\n";
    case 101: return "QZ4 - (private)\n";
    case 102: return "QZ8 - (private)\n";
    case 103: return "QZJ - (private)\n";
    case 32773: return "PackBits\n";
    default: return nullptr;
  }
}

// The numbers have a gap: 7 has no text and comes out as "7 - Unknown Type".
const char* photometric_text(uint16_t v) {
  switch (v) {
    case 0: return "WhiteIsZero\n";
    case 1: return "BlackIsZero\n";
    case 2: return "RGB\n";
    case 3: return "RGB Palette\n";
    case 4: return "Transparency mask\n";
    case 5: return "CMYK\n";
    case 6: return "YCbCr\n";
    case 8: return "CIELab\n";
    default: return nullptr;
  }
}

const char* threshholding_text(uint16_t v) {
  switch (v) {
    case 1: return "Line art (no dither)\n";
    case 2: return "Dithered\n";
    case 3: return "Error diffusion\n";
    default: return nullptr;
  }
}

const char* fill_order_text(uint16_t v) {
  switch (v) {
    case 1: return "Most significant bits are filled first\n";
    case 2: return "Least significant bits are filled first\n";
    default: return nullptr;
  }
}

const char* orientation_text(uint16_t v) {
  static const char* const texts[8] = {
      "(0,0) is top left\n",    "(0,0) is top right\n", "(0,0) is bottom right\n",
      "(0,0) is bottom left\n", "(0,0) is left top\n",  "(0,0) is right top\n",
      "(0,0) is right bottom\n", "(0,0) is left bottom\n",
  };
  // The range is checked before the index is formed, since the table starts at value 1: value 1
  // reads texts[0], and 0 would read in front of the table.
  return v >= 1 && v <= 8 ? texts[v - 1] : nullptr;
}

const char* planar_text(uint16_t v) {
  switch (v) {
    case 1: return "Single image plane\n";
    case 2: return "Separate sample planes\n";
    default: return nullptr;
  }
}

const char* resolution_unit_text(uint16_t v) {
  switch (v) {
    case 1: return "No absolute unit\n";
    case 2: return "Inch\n";
    case 3: return "Centimeter\n";
    default: return nullptr;
  }
}

const char* original_file_type_text(uint16_t v) {
  static const char* const texts[6] = {"TIFF\n", "GIF \n", "PCX \n", "BMP \n", "TGA \n", "RAW \n"};
  // This table starts at value 0, so the value is the index itself and 5 is the last one with a
  // text.
  return v <= 5 ? texts[v] : nullptr;
}

// Prints the text for `v`, or "%u" and `unknown` when the table has none.
void print_text_or_unknown(const ListerState& st, const char* text, uint16_t v, const char* unknown) {
  if (text) {
    std::fputs(text, st.out);
  } else {
    // `unknown` goes in as an argument and supplies the line end, as the known texts do.
    std::fprintf(st.out, "%u%s", v, unknown);
  }
}

// Each of the low three bits is read separately. A value of 5 prints "2 Dimensional encoding",
// "Compressed" and "Fill bits added"; the last line appears only when its bit is set.
void print_group3_options(const ListerState& st, uint32_t v) {
  std::fprintf(st.out, "0x%08x\n", v);
  std::fprintf(st.out, "%*s%s", value_column, "",
               (v & 1u) ? "2 Dimensional encoding\n" : "1 Dimensional encoding\n");
  std::fprintf(st.out, "%*s%s", value_column, "", (v & 2u) ? "Uncompressed\n" : "Compressed\n");
  if (v & 4u) std::fprintf(st.out, "%*sFill bits added\n", value_column, "");
}

// Bit 0 is not looked at, because Group 4 coding is two-dimensional by definition.
void print_group4_options(const ListerState& st, uint32_t v) {
  std::fprintf(st.out, "0x%08x\n", v);
  std::fprintf(st.out, "%*s%s", value_column, "", (v & 2u) ? "Uncompressed\n" : "Compressed\n");
}

// The bytes of a colour map that the file holds: at most `wanted` bytes from
// `offset`, never more than lie before the end of the file.
struct ColorBlock {
  std::unique_ptr<uint8_t[]> bytes;
  // How many of `bytes` were really read, which can be fewer than were allocated when a read
  // fails; loops have to go by this length.
  size_t length = 0;
};

bool read_color_block(ListerState& st, uint32_t offset, uint64_t wanted, ColorBlock& block) {
  // Compared before subtracting, because an unsigned difference would wrap to a huge number for an
  // offset past the end.
  const uint64_t available = st.file_size > offset ? st.file_size - offset : 0;
  // Bounding by the file keeps a damaged count from asking for gigabytes: a count of 0xFFFFFFFF at
  // offset 200 of a 1000-byte file takes 800 bytes.
  const size_t take = static_cast<size_t>(std::min(wanted, available));
  // The nothrow form gives null instead of throwing, which the colour map printers turn into their
  // message and an out_of_memory result.
  block.bytes.reset(new (std::nothrow) uint8_t[take == 0 ? 1 : take]);
  if (!block.bytes) return false;
  block.length = read_at(st, offset, block.bytes.get(), take);
  return true;
}

// Groups of up to three elements from `first` on; the last may be short.
// Returns how many lead groups stay after the trailing all-zero ones.
template <typename IsZero>
uint64_t kept_groups(uint64_t groups, uint64_t elements, IsZero is_zero) {
  uint64_t kept = groups;
  // Works from the back and stops at the first group with a value that is not zero, so black
  // groups in between stay. Seven elements make three groups, the last holding element 6 alone;
  // when elements 3 to 6 are zero and element 0 is not, one group is kept.
  while (kept > 0) {
    const uint64_t begin = (kept - 1) * 3;
    const uint64_t end = std::min(begin + 3, elements);
    bool zero = true;
    for (uint64_t i = begin; i < end; ++i) zero = zero && is_zero(i);
    if (!zero) break;
    --kept;
  }
  return kept;
}

// `trimmed` counts groups and not single values, so a short last group counts as one colour.
void print_more_black(const ListerState& st, uint64_t trimmed) {
  if (trimmed != 0) {
    std::fprintf(st.out, "%*s(%llu more black colors)\n", value_column, "",
                 static_cast<unsigned long long>(trimmed));
  }
}

ValueResult print_color_map(ListerState& st, const IfdEntry& e) {
  const uint32_t offset = field_offset(st, e);
  print_offset_line(st, offset);
  ColorBlock block;
  // The count is widened before doubling; in 32 bits a count of 0x80000000 would become 0 bytes.
  if (!read_color_block(st, offset, uint64_t{e.count} * 2, block)) {
    std::fputs("Out of memory\n", st.out);
    return ValueResult::out_of_memory;
  }
  // An odd last byte is half a value and is dropped here.
  const uint64_t values = block.length / 2;
  auto value = [&](uint64_t i) { return to_host16(st, block.bytes.get() + 2 * i); };
  // Rounds up so that leftover values still get a line: 7 values make 3 groups.
  const uint64_t groups = (values + 2) / 3;
  const uint64_t kept = kept_groups(groups, values, [&](uint64_t i) { return value(i) == 0; });
  for (uint64_t g = 0; g < kept; ++g) {
    indent(st.out, value_column);
    const uint64_t end = std::min(g * 3 + 3, values);
    for (uint64_t i = g * 3; i < end; ++i) {
      std::fprintf(st.out, i == g * 3 ? "%04X" : "  %04X", value(i));
    }
    std::fputs("\n", st.out);
  }
  print_more_black(st, groups - kept);
  // Reached also when nothing could be read. With offset 100 and 5 bytes held, 2 values are
  // complete and the report names offset 104.
  if (values < e.count) report_beyond_end(st, uint64_t{offset} + 2 * values);
  return ValueResult::printed;
}

// Works like print_color_map, but the count is in bytes, the elements are single bytes, and a
// 4-byte head comes before them.
ValueResult print_secondary_color_map(ListerState& st, const IfdEntry& e) {
  const uint32_t offset = field_offset(st, e);
  print_offset_line(st, offset);
  ColorBlock block;
  if (!read_color_block(st, offset, e.count, block)) {
    std::fputs("Out of memory\n", st.out);
    return ValueResult::out_of_memory;
  }
  const uint8_t* b = block.bytes.get();
  const size_t n = block.length;
  if (n >= 4) {
    // The head is always least significant byte first.
    std::fprintf(st.out, "%*sOrigin %u, Length %u\n", value_column, "", b[0] | (b[1] << 8),
                 b[2] | (b[3] << 8));
    // The head is left out of the grouping, so element 0 is byte 4: a block of 10 bytes has 6
    // elements in 2 groups.
    const uint64_t elements = n - 4;
    const uint64_t groups = (elements + 2) / 3;
    const uint64_t kept = kept_groups(groups, elements, [&](uint64_t i) { return b[4 + i] == 0; });
    for (uint64_t g = 0; g < kept; ++g) {
      indent(st.out, value_column);
      const uint64_t end = std::min(g * 3 + 3, elements);
      for (uint64_t i = g * 3; i < end; ++i) {
        std::fprintf(st.out, i == g * 3 ? "%02X" : "    %02X", b[4 + i]);
      }
      std::fputs("\n", st.out);
    }
    print_more_black(st, groups - kept);
  } else if (n > 0) {
    // Too short for its head: the bytes it has, as one short group.
    indent(st.out, value_column);
    for (size_t i = 0; i < n; ++i) std::fprintf(st.out, i == 0 ? "%02X" : "    %02X", b[i]);
    std::fputs("\n", st.out);
  }
  // With no bytes at all neither branch above prints, and this report is the only line after the
  // offset.
  if (n < e.count) report_beyond_end(st, uint64_t{offset} + n);
  return ValueResult::printed;
}

}  // namespace

void print_type_and_count(const ListerState& st, const IfdEntry& entry) {
  static const char* const type_texts[6] = {"Type?     ", "BYTE      ", "ASCIIZ    ",
                                            "SHORT     ", "LONG      ", "RATIONAL  "};
  // Types above 5 share the text of type 0, which keeps the index inside the table for any 16-bit
  // type.
  std::fputs(type_texts[entry.type <= 5 ? entry.type : 0], st.out);
  std::fprintf(st.out, "%6u  ", entry.count);
}

uint16_t entry_value(const ListerState& st, const IfdEntry& entry) {
  // A short lies in the first two bytes of the field in either byte order, so no shift depends on
  // intel_order here.
  if (entry.type == 3) return to_host16(st, entry.value.data());
  // The long is converted whole before it is cut, so 0x00010002 gives 2 in both byte orders.
  if (entry.type == 4) return static_cast<uint16_t>(to_host32(st, entry.value.data()) & 0xFFFFu);
  // The message ends the entry's line, and the caller then goes on with 0: a Compression entry of
  // type BYTE prints "Bad index" and then "0 - Unknown Type".
  std::fputs("Bad index\n", st.out);
  return 0;
}

// Chooses by tag first and by field type second. A tag handled in the first switch returns there,
// so its field type matters only as far as entry_value looks at it. The line opened by
// print_type_and_count is still open on entry, so every path has to end it.
ValueResult print_value(ListerState& st, const IfdEntry& e) {
  switch (e.tag) {
    case 254: print_new_subfile_type(st, entry_value(st, e)); return ValueResult::printed;
    case 255: print_subfile_type(st, entry_value(st, e)); return ValueResult::printed;
    case 259: {
      // The value is fetched once and kept, because entry_value prints a message for types it
      // cannot read and a second call would print it again.
      const uint16_t v = entry_value(st, e);
      print_text_or_unknown(st, compression_text(v), v, " - Unknown Type\n");
      return ValueResult::printed;
    }
    case 262: {
      const uint16_t v = entry_value(st, e);
      print_text_or_unknown(st, photometric_text(v), v, " - Unknown Type\n");
      return ValueResult::printed;
    }
    case 263: {
      const uint16_t v = entry_value(st, e);
      print_text_or_unknown(st, threshholding_text(v), v, " - Unknown Type\n");
      return ValueResult::printed;
    }
    case 266: {
      const uint16_t v = entry_value(st, e);
      print_hex_then_indent(st, v);
      print_text_or_unknown(st, fill_order_text(v), v, " - Unknown fill order\n");
      return ValueResult::printed;
    }
    case 274: {
      const uint16_t v = entry_value(st, e);
      print_text_or_unknown(st, orientation_text(v), v, " - Unknown Orientation\n");
      return ValueResult::printed;
    }
    case 284: {
      const uint16_t v = entry_value(st, e);
      print_text_or_unknown(st, planar_text(v), v, " - Unknown planar config.\n");
      return ValueResult::printed;
    }
    case 292: print_group3_options(st, to_host32(st, e.value.data())); return ValueResult::printed;
    case 293: print_group4_options(st, to_host32(st, e.value.data())); return ValueResult::printed;
    case 296: {
      const uint16_t v = entry_value(st, e);
      print_text_or_unknown(st, resolution_unit_text(v), v, " - Unknown unit\n");
      return ValueResult::printed;
    }
    case 297:
      // The field holds two shorts side by side, each converted on its own.
      std::fprintf(st.out, "Page %u of %u\n", to_host16(st, e.value.data()),
                   to_host16(st, e.value.data() + 2));
      return ValueResult::printed;
    // The two colour map printers are the only ones that can return out_of_memory, so their result
    // is passed on.
    case 320: return print_color_map(st, e);
    case 1000:
      // These two shorts follow the byte order of the file, unlike the head that
      // print_secondary_color_map reads.
      std::fprintf(st.out, "Origin %u, Length %u\n", to_host16(st, e.value.data()),
                   to_host16(st, e.value.data() + 2));
      return ValueResult::printed;
    case 1001: return print_secondary_color_map(st, e);
    case 1006: {
      const uint16_t v = entry_value(st, e);
      print_text_or_unknown(st, original_file_type_text(v), v, " - Unknown OFT\n");
      return ValueResult::printed;
    }
    default: break;
  }
  switch (e.type) {
    case 1: print_bytes(st, e); break;
    case 2: print_ascii(st, e); break;
    case 3: print_shorts(st, e); break;
    case 4: print_longs(st, e); break;
    case 5: print_rationals(st, e); break;
    // A type with no printer still needs its line ended, or the next entry would continue on it.
    default: std::fputs("\n", st.out); break;
  }
  return ValueResult::printed;
}
