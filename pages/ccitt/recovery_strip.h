// The forgiving reading's strip: its coded bytes in memory read from any bit
// position with the decoder's own bit input and row decoder, the rows it has
// decoded so far in segments, and the work its searches have done. The three
// ways of working round damage (Group 3, modified Huffman, Group 4) share it.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pages/ccitt/bit_reader.h"
#include "pages/ccitt/fax_placement.h"
#include "pages/ccitt/row_starts.h"

// The strip's coded bytes; bits past the last read as 0.
struct StripBits {
  const uint8_t* data = nullptr;
  uint64_t size = 0;  // bytes
  uint64_t end = 0;   // bits
};

// The bit input started at bit `pos` of the strip; reading past its end leaves
// through the decoder's error exit with fax_end_of_data (while the forgiving
// reading runs, the decoder's source has nothing more).
BitReader reader_at(const StripBits& b, uint64_t pos);
// The bit position the reader stands at.
uint64_t position_of(const StripBits& b, const BitReader& r);

unsigned bit_at(const StripBits& b, uint64_t p);
// 0 bits from `p` on; `one` says whether a 1 bit follows them in the strip.
uint64_t zeros_from(const StripBits& b, uint64_t p, bool& one);
bool only_zeros_from(const StripBits& b, uint64_t p);
// An EOL (eleven or more 0 bits and a 1) at `p`: moves past it when there.
bool take_eol(const StripBits& b, uint64_t& p);
bool eol_at(const StripBits& b, uint64_t p);
// The start of the first EOL at or after `from`, or the strip's end.
uint64_t find_eol(const StripBits& b, uint64_t from);
// Whether the strip's last 1 bits are an end code: two EOLs, nothing but 0
// bits after them.
bool ends_with_end_code(const StripBits& b);

// The reference row of two-dimensional rows, as the row decoder lists its
// changing elements (entry 0 the row's start, then the changes, then the
// width as a tail), and room for the decoded row's list.
struct RowReference {
  std::vector<uint32_t> lists;
  uint32_t* ref = nullptr;
  uint32_t* cur = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  uint32_t width = 0;
  // After a two-dimensional row decoded whole: how many changes the row
  // decoder listed in `cur` when they are the row's pixel changes (rising),
  // `unchanged` when the row is the reference row again, else `no_list`.
  static constexpr uint32_t no_list = UINT32_MAX;
  static constexpr uint32_t unchanged = UINT32_MAX - 1;
  uint32_t decoded = no_list;
};

void make_reference(RowReference& r, uint32_t width);
void white_reference(RowReference& r);
// The changing elements of `line` (1 bits black) become the reference.
void reference_from(RowReference& r, const uint8_t* line);
// The row just decoded into `line` against `r` becomes the reference: the
// decoder's own list of its changes where it has one, else as reference_from.
void reference_from_decoded(RowReference& r, const uint8_t* line);
// `from`'s changes become the reference (of the same width).
void reference_copy(RowReference& r, const RowReference& from);

enum class Row { ok, bad, past_end, end_code };
enum class RowCoding { one_dimensional, group3_two_dimensional, group4 };

// One row from bit `pos`, which moves past what the row read: runs to the
// width, or two-dimensional codes against `ref` (in Group 3 an EOL as the
// row's first code is an end code, in Group 4 an EOL anywhere). `line` must
// be white, with row_slack bytes after it.
Row decode_row_at(const StripBits& b, uint64_t& pos, RowCoding coding, uint8_t* line, RowReference& ref);

// Sound-looking rows just before a detected fault that may already be wrong.
// Modified Huffman: a damaged row that decodes to the width ends at a wrong
// byte, and rows from there can decode to the width for a few rows before a
// code fails, as many as the search asks of a start it accepts.
inline constexpr uint32_t mh_rows_before_fault = 4;
inline constexpr uint32_t g4_rows_before_fault = 2;  // at least

struct Strip {
  StripBits bits;
  uint64_t pos = 0;  // where decoding stands
  uint32_t width = 0;
  uint32_t rows = 0;
  uint32_t bytes_per_row = 0;
  bool tolerant = false;
  bool end_anchored = false;  // the last segment ends where the strip ends
  bool one_row_faults = false;
  bool trailing_ok = false;   // nothing but an end code or 0 bits after the rows
  uint32_t rows_before_fault = 0;

  // Decoded rows in strip order, bytes_per_row each: the first `rows` of
  // them in the strip's own rows in `out` (so that no second copy of a large
  // page is held), any past them in `overflow`; the placement then moves
  // the rows it places elsewhere.
  uint8_t* out = nullptr;
  std::vector<uint8_t> overflow;
  uint32_t stored = 0;
  uint32_t capacity = 0;  // rows the store may hold
  std::vector<RowSegment> segments;

  std::vector<uint8_t> line;  // the row being decoded, with slack
  RowReference reference;
  // A second row and its reference, for the look at a fault that may hold two rows.
  std::vector<uint8_t> spare;
  RowReference spare_reference;

  // The searches' work, in bits read and words of rows touched, and the most
  // they may do: a multiple of what decoding the whole strip takes.
  uint64_t work = 0;
  uint64_t work_budget = 0;

  // What the Group 4 search learnt of row starts: `rows_to_end` rows from
  // there decode cleanly to the strip's end, or (dead_end) decoding from
  // there fails. Candidates that meet a row start met before go no further.
  RowStarts row_starts;
  uint64_t white_hash = 0;  // line_hash of an all-white row
  // Group 4: the lengths of the gaps between lines of text in the rows
  // before the first fault, learnt there once; `gaps_known` when they showed
  // enough gaps to go by.
  std::bitset<256> gap_lengths;
  bool gaps_learnt = false;
  bool gaps_known = false;
  // The pitches of the last lines there (from the top of one line to the
  // top of the next), in a ring, and how many were seen.
  std::array<uint8_t, 16> pitches{};
  uint32_t pitch_count = 0;
  std::vector<std::pair<uint64_t, uint32_t>> path;
};

bool out_of_work(const Strip& s);
// Clears the line for the next row; every row decoded starts here, so the
// rows' share of the work is counted here.
void clear_line(Strip& s);
bool store_full(const Strip& s);
const uint8_t* stored_row(const Strip& s, uint32_t index);
bool stored_is_blank(const Strip& s, uint32_t index);
// Appends the line to the segment of the kind asked for, opening one if needed.
void keep_row(Strip& s, bool fault, bool known = true);
bool has_fault(const Strip& s);
// A hash of the line's pixels, and whether they are all white.
uint64_t line_hash(const Strip& s, bool& blank);

// The three ways of working round damage; each leaves its rows in segments.
void decode_g3(Strip& s, bool two_dimensional);
void decode_mh(Strip& s);
void decode_g4(Strip& s);
