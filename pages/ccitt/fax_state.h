// The decoder's program-wide state and the routines the row decoders share.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pages/ccitt/bit_reader.h"
#include "pages/ccitt/fax_decoder.h"

inline constexpr uint32_t fax_chunk_size = 32768;
// Entries of the width after each list of changing elements.
inline constexpr uint32_t change_list_tail = 4;
inline constexpr uint32_t fax_block_limit = 65536;

// One page's decoding state; decode_page sets every field on entry.
struct FaxDecoder {
  uint32_t width = 0;
  uint32_t bytes_per_row = 0;
  int32_t compression = 0;
  uint32_t t4_options = 0;
  int negate = 0;
  FaxFetch fetch = nullptr;
  FaxStore store = nullptr;
  FaxPageReport* report = nullptr;  // where the call's findings go, if anywhere

  // Bit input: the chunk last fetched, and the reader over it as the page
  // loops left it (they hold it in a local while they run).
  std::unique_ptr<uint8_t[]> input_buffer;
  BitReader reader;
  // The page loops decoded every row and left `reader` just after the last.
  bool rows_done = false;

  // Rows: the block of whole rows awaiting hand-over, with row_slack bytes
  // after it, and for two-dimensional rows two lists of changing elements
  // (`changes`, each room for `change_capacity` of them, an entry before and
  // change_list_tail after them): the reference row's and the decoded row's.
  std::unique_ptr<uint8_t[]> block_area;
  uint8_t* block = nullptr;
  uint32_t block_size = 0;
  uint8_t* current_row = nullptr;
  uint8_t* block_end = nullptr;
  uint32_t* changes = nullptr;
  uint32_t change_capacity = 0;
  // For each row of the block, how many of its first bytes may hold black
  // pixels: what has to be made white again once the block is handed over.
  uint32_t* row_dirty = nullptr;
  uint32_t block_row = 0;

  // The second reading of a two-dimensional strip that the first reading
  // refuses: the strip's coded bytes as fetched, the rows held back once the
  // two readings may differ, and the transitions of the second reading's
  // reference and current rows.
  bool keep_input = false;
  std::vector<uint8_t> kept;
  // Bytes of the chunk in the input buffer, not yet in `kept`: a strip read
  // within its first chunk is never copied.
  uint32_t unkept = 0;
  bool irregular = false;  // a row coded a change at or before its previous one
  bool uncompressed = false;  // a row used uncompressed mode
  bool holding = true;     // rows are held back once irregular
  std::vector<uint8_t> held;
  bool callback_failed = false;
  bool store_failed = false;  // the sink refused rows: it is not called again
  uint64_t rows_handed_over = 0;  // rows the sink has taken
  uint64_t rows_passed = 0;       // rows of blocks done with, handed over or held
  uint64_t skip_rows = 0;         // in the second reading, rows the sink already has
  bool replaying = false;
  size_t replay_pos = 0;
  FaxFetch source_fetch = nullptr;
  std::unique_ptr<uint32_t[]> transitions;
  uint32_t transition_capacity = 0;
};

// Whether a refused two-dimensional strip is read a second time with its
// reference rows kept as coded transitions; the tests that compare the
// decoder with one that has no such reading turn it off.
extern bool fax_transition_reading;

// Each thread's own: a page's strips may be decoded on several threads at once.
extern thread_local FaxDecoder fax_decoder;

// Sets width and bytes_per_row for rows of `width` pixels.
void set_row_geometry(uint32_t width);

// Thrown by abort_decoding: caught in decode_page, and by the forgiving
// reading around each row it decodes.
struct FaxAbort {
  int32_t status;
};

// The error exit: leaves the decoder at once; decode_page returns `status`.
[[noreturn]] void abort_decoding(int32_t status);

// Fetches the next chunk into the input buffer and returns its size (at least
// 1); leaves through the error exit when the source has none.
uint32_t refill_input();

// Hands the block's rows over (or holds them back) and makes them white again.
void flush_rows();

// Moves current_row to the next row, handing the block over when it is full.
// `dirty_bytes`: the row's first bytes that may hold black pixels (at most the
// row's bytes); `irregular`: the row coded a change at or before its previous
// one, from where a second reading may decode the following rows otherwise.
// Inline, as the page loops pay it for every row (most of a blank row's cost);
// on the state they were given, which reached as each thread's own would cost
// a call of its access function per row.
[[gnu::always_inline]] inline void advance_row(FaxDecoder& d, uint32_t dirty_bytes, bool irregular = false) {
  d.irregular |= irregular;
  d.row_dirty[d.block_row++] = dirty_bytes;
  d.current_row += d.bytes_per_row;
  if (d.current_row >= d.block_end) [[unlikely]]
    flush_rows();
}

// The page loops: each decodes `rows` rows from current_row on and returns a
// status; the rows still in the block are handed over by the caller. They are
// given the state (the calling thread's `fax_decoder`) rather than reaching it
// themselves.
int32_t run_mh_page(FaxDecoder& d, uint32_t rows);
int32_t run_g3_page(FaxDecoder& d, uint32_t rows);
int32_t run_2d_page(FaxDecoder& d, uint32_t rows);
int32_t run_2d_page_by_transitions(FaxDecoder& d, uint32_t rows);
