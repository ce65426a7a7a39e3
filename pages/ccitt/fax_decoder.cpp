// decode_page: bit input, the row block and its hand-over, the page loops, and
// the second reading of refused two-dimensional strips.
#include "pages/ccitt/fax_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pages/ccitt/fax_state.h"
#include "pages/ccitt/row_words.h"

thread_local FaxDecoder fax_decoder;
bool fax_transition_reading = true;

namespace {

// A callback's -n as the status n, without overflow for the most negative value.
int32_t negated(int r) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(r));
}

// Every row of the block white: 0 bits, or 1 bits when the rows are decoded
// complemented for the hand-over.
void clear_block() {
  FaxDecoder& d = fax_decoder;
  std::memset(d.block, d.negate ? 0xFF : 0, d.block_size);
  std::fill_n(d.row_dirty, d.block_size / d.bytes_per_row, 0u);
}

// The rows of the block white again after a hand-over: only the bytes they
// may have drawn on.
void clear_drawn_rows() {
  FaxDecoder& d = fax_decoder;
  const int white = d.negate ? 0xFF : 0;
  uint8_t* row = d.block;
  for (uint32_t i = 0; i < d.block_row; ++i, row += d.bytes_per_row) {
    if (d.row_dirty[i] != 0) std::memset(row, white, d.row_dirty[i]);
    d.row_dirty[i] = 0;
  }
  d.block_row = 0;
}

// Hands `length` bytes of whole rows to the sink. In the second reading the
// rows the sink already has from the first are passed over.
void hand_over(const uint8_t* bytes, uint32_t length) {
  FaxDecoder& d = fax_decoder;
  if (d.replaying) {
    const uint32_t rows = length / d.bytes_per_row;
    const uint64_t first = d.rows_passed;
    d.rows_passed += rows;
    if (first < d.skip_rows) {
      const auto skip = static_cast<uint32_t>(std::min<uint64_t>(rows, d.skip_rows - first));
      bytes += uint64_t{skip} * d.bytes_per_row;
      length -= skip * d.bytes_per_row;
      if (length == 0) return;
    }
  }
  const int r = d.store(bytes, length);
  if (r < 0) {
    d.callback_failed = true;
    d.store_failed = true;
    abort_decoding(negated(r));
  }
  d.rows_handed_over += length / d.bytes_per_row;
}

// The rows held back, in blocks of at most the block's size.
void hand_over_held() {
  FaxDecoder& d = fax_decoder;
  for (size_t at = 0; at < d.held.size(); at += d.block_size)
    hand_over(d.held.data() + at, static_cast<uint32_t>(std::min<size_t>(d.block_size, d.held.size() - at)));
  d.held.clear();
}

}  // namespace

void flush_rows() {
  FaxDecoder& d = fax_decoder;
  const auto length = static_cast<uint32_t>(d.current_row - d.block);
  // Once the first reading meets a row that a second reading may decode
  // otherwise, its rows wait until the strip is read to its end; the second
  // reading's rows all wait until it has decoded the strip.
  bool held = false;
  if (d.replaying) {
    try {
      d.held.insert(d.held.end(), d.block, d.block + length);
      held = true;
    } catch (const std::bad_alloc&) {
      abort_decoding(fax_no_memory);  // the second reading given up
    }
  } else if (d.irregular && d.holding && d.keep_input) {
    try {
      d.held.insert(d.held.end(), d.block, d.block + length);
      held = true;
    } catch (const std::bad_alloc&) {
      d.holding = false;
      hand_over_held();
    }
  }
  if (!held) hand_over(d.block, length);
  d.current_row = d.block;
  clear_drawn_rows();
}

namespace {

bool two_dimensional() {
  const FaxDecoder& d = fax_decoder;
  return d.compression == 4 || (d.compression == 3 && (d.t4_options & t4_two_dimensional) != 0);
}

int32_t run_page_loop(uint32_t rows) {
  FaxDecoder& d = fax_decoder;
  if (two_dimensional()) return run_2d_page(d, rows);
  return d.compression == 2 ? run_mh_page(d, rows) : run_g3_page(d, rows);
}

// The chunk in the input buffer added to the bytes kept for a second reading,
// before it is overwritten or replayed; on a shortage of memory there is no
// second reading.
void keep_last_chunk() {
  FaxDecoder& d = fax_decoder;
  if (d.unkept == 0) return;
  if (d.keep_input && !d.replaying) {
    try {
      d.kept.insert(d.kept.end(), d.input_buffer.get(), d.input_buffer.get() + d.unkept);
    } catch (const std::bad_alloc&) {
      d.keep_input = false;
      d.kept = {};
    }
  }
  d.unkept = 0;
}

// The second reading's source: the bytes the first reading fetched, then the
// rest from the page's own source.
int fetch_replay(uint8_t* buffer, uint32_t& size) {
  FaxDecoder& d = fax_decoder;
  if (d.replay_pos < d.kept.size()) {
    size = static_cast<uint32_t>(std::min<size_t>(size, d.kept.size() - d.replay_pos));
    std::memcpy(buffer, d.kept.data() + d.replay_pos, size);
    d.replay_pos += size;
    return 0;
  }
  return d.source_fetch(buffer, size);
}

// Whether what follows the strip's last row is the coding's end: nothing but 0
// bits, or for Group 3 and Group 4 an end code (two EOLs, each with its tag bit
// in two-dimensional Group 3), whatever follows that.
bool strip_ends_cleanly() {
  FaxDecoder& d = fax_decoder;
  BitReader r = d.reader;
  const bool tagged = d.compression == 3 && (d.t4_options & t4_two_dimensional) != 0;
  try {
    for (int eol = 0; eol < 2; ++eol) {
      // Modified Huffman has no end code: any 1 bit is more than its end.
      if (skip_zeros_and_one(r) < 11 || d.compression == 2) return false;
      if (tagged) read_bit(r);
    }
    return true;
  } catch (const FaxAbort& abort) {
    // The data ran out with nothing but 0 bits read.
    return abort.status == fax_end_of_data && !d.callback_failed;
  }
}

// When asked for a report: counts a strip whose rows are all decoded but are
// not followed by the coding's end.
void check_strip_end() {
  FaxDecoder& d = fax_decoder;
  if (d.report != nullptr && d.rows_done && !strip_ends_cleanly()) ++d.report->unended_strips;
}

// A strip that ends refused: the rows the first reading held back go over,
// as they would have without holding them back. Returns `status`, or the
// sink's failure.
int32_t hand_over_refused(int32_t status) {
  FaxDecoder& d = fax_decoder;
  if (d.store_failed) return status;
  d.replaying = false;
  try {
    hand_over_held();
  } catch (const FaxAbort& abort) {
    return abort.status;
  }
  return status;
}

// Reads a strip that the first reading refused with `status` once more, its
// reference rows kept as the transitions their coding gave; keeps that reading
// only when it decodes the strip cleanly. Otherwise the sink gets the rows
// the first reading held back, and so has what it would have had without a
// second reading.
int32_t read_by_transitions(uint32_t rows, int32_t status) {
  FaxDecoder& d = fax_decoder;
  std::vector<uint8_t> first_held = std::move(d.held);
  auto refused = [&] {
    d.held = std::move(first_held);
    return hand_over_refused(status);
  };
  keep_last_chunk();
  if (!d.keep_input) return refused();
  d.transition_capacity = 2 * d.width + 16;
  d.transitions.reset(new (std::nothrow) uint32_t[2 * (size_t{d.transition_capacity} + 1 + change_list_tail)]);
  if (!d.transitions) return refused();
  d.replaying = true;
  d.rows_done = false;
  d.held.clear();
  d.skip_rows = d.rows_handed_over;
  d.rows_passed = 0;
  d.source_fetch = d.fetch;
  d.fetch = fetch_replay;
  d.replay_pos = 0;
  d.current_row = d.block;
  d.block_row = 0;
  clear_block();
  int32_t second;
  bool decoded = false;
  try {
    const uint32_t size = refill_input();
    d.reader = BitReader{0, 0, d.input_buffer.get(), d.input_buffer.get() + size};
    second = run_2d_page_by_transitions(d, rows);
    if (second == fax_ok) {
      decoded = true;
      flush_rows();
      hand_over_held();
    }
  } catch (const FaxAbort& abort) {
    second = abort.status;
  }
  if (second == fax_ok) check_strip_end();
  // A sink that fails the rows of a decoded strip ends the call with its
  // status; anything that ends the second reading before (its codes, the
  // data's end, a failed fetch of the bytes the first reading never needed)
  // leaves the first reading's verdict.
  if (second == fax_ok || decoded) return second;
  return refused();
}

int32_t decode_page_body(uint32_t rows) {
  FaxDecoder& d = fax_decoder;
  d.input_buffer.reset(new (std::nothrow) uint8_t[fax_chunk_size]);
  if (!d.input_buffer) return fax_no_memory;
  d.keep_input = two_dimensional() && fax_transition_reading;
  const uint32_t size = refill_input();
  d.reader = BitReader{0, 0, d.input_buffer.get(), d.input_buffer.get() + size};

  const uint64_t page_bytes = uint64_t{d.bytes_per_row} * rows;
  const auto limit = static_cast<uint32_t>(std::min<uint64_t>(page_bytes, fax_block_limit));
  d.block_size = limit - limit % d.bytes_per_row;

  // The block, followed by room for the whole words read and written at a
  // row's end, then on a 4-byte boundary the drawn extents of its rows, and
  // for two-dimensional rows the two lists of changing elements. The area
  // starts all 0, but for the block of rows decoded complemented, which
  // starts all 1 (so that a small page pays for one pass over it, not two).
  const uint64_t dirty_offset = (uint64_t{d.block_size} + row_slack + 3u) & ~uint64_t{3};
  const uint64_t changes_offset = dirty_offset + 4 * uint64_t{d.block_size / d.bytes_per_row};
  d.change_capacity = two_dimensional() ? d.width + 2 : 0;
  const uint64_t area_size = changes_offset + 8 * (uint64_t{d.change_capacity} + 1 + change_list_tail);
  if (d.negate) {
    d.block_area.reset(new (std::nothrow) uint8_t[area_size]);
    if (!d.block_area) return fax_no_memory;
    std::memset(d.block_area.get() + d.block_size, 0, area_size - d.block_size);
  } else {
    d.block_area.reset(new (std::nothrow) uint8_t[area_size]());
    if (!d.block_area) return fax_no_memory;
  }
  d.block = d.block_area.get();
  d.current_row = d.block;
  d.block_end = d.block + d.block_size;
  d.row_dirty = reinterpret_cast<uint32_t*>(d.block + dirty_offset);
  d.changes = d.change_capacity != 0 ? reinterpret_cast<uint32_t*>(d.block + changes_offset) : nullptr;
  if (d.negate) clear_block();

  int32_t status;
  try {
    status = run_page_loop(rows);
    if (status == fax_ok) {
      hand_over_held();
      d.holding = false;
      flush_rows();
    }
  } catch (const FaxAbort& abort) {
    status = abort.status;
  }
  if (status == fax_ok) check_strip_end();
  // Only a strip refused for its codes, after a row from which the readings
  // may part, is read again.
  const bool refused = status == fax_bad_line_width || status == fax_bad_code || status == fax_end_of_data;
  if (status == fax_ok) return status;
  // A strip refused otherwise than by its codes or data (a failed fetch, say)
  // is not read again.
  if (!refused || !d.irregular || !d.keep_input || d.callback_failed) return hand_over_refused(status);
  return read_by_transitions(rows, status);
}

}  // namespace

void set_row_geometry(uint32_t width) {
  FaxDecoder& d = fax_decoder;
  d.width = width;
  d.bytes_per_row = (width + 7) / 8;
}

void abort_decoding(int32_t status) { throw FaxAbort{status}; }

uint32_t refill_input() {
  FaxDecoder& d = fax_decoder;
  keep_last_chunk();
  uint32_t size = fax_chunk_size;
  const int r = d.fetch(d.input_buffer.get(), size);
  if (r == 1) abort_decoding(fax_end_of_data);
  if (r < 0) {
    d.callback_failed = true;
    abort_decoding(negated(r));
  }
  // A source that claims more than the buffer holds is held to the buffer; one
  // that claims nothing has nothing to give.
  if (size == 0) abort_decoding(fax_end_of_data);
  size = std::min(size, fax_chunk_size);
  if (d.keep_input && !d.replaying) d.unkept = size;
  return size;
}

int32_t decode_page(uint32_t width, uint32_t rows, int compression, uint32_t t4_options, int negate,
                    FaxFetch fetch, FaxStore store) {
  return decode_page_reporting(width, rows, compression, t4_options, negate, fetch, store, nullptr);
}

int32_t decode_page_reporting(uint32_t width, uint32_t rows, int compression, uint32_t t4_options, int negate,
                              FaxFetch fetch, FaxStore store, FaxPageReport* report) {
  if (width == 0 || width > fax_max_width) return fax_bad_line_width;
  // Only the three codings are known; anything else has no valid code at all.
  if (compression < 2 || compression > 4) return fax_bad_code;

  FaxDecoder& d = fax_decoder;
  d = FaxDecoder{};
  d.compression = compression;
  d.t4_options = compression == 3 ? t4_options : 0;
  d.negate = negate;
  d.fetch = fetch;
  d.store = store;
  d.report = report;
  set_row_geometry(width);

  int32_t status;
  try {
    status = decode_page_body(rows);
  } catch (const FaxAbort& abort) {
    status = abort.status;
  }
  if (d.irregular && report != nullptr) ++report->zero_run_strips;
  if (d.uncompressed && report != nullptr) ++report->uncompressed_strips;
  // Both buffers go on every exit; nothing of this page survives the call.
  d = FaxDecoder{};
  return status;
}
