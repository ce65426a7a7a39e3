// decode_page: bit input, the row block and its hand-over, and the page loops.
#include "viewer/ccitt/fax_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "viewer/ccitt/fax_state.h"
#include "viewer/ccitt/row_words.h"

FaxDecoder fax_decoder;

namespace {

// Thrown by abort_decoding, caught only in decode_page.
struct FaxAbort {
  int32_t status;
};

// A callback's -n as the status n, without overflow for the most negative value.
int32_t negated(int r) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(r));
}

// Every row of the block white: 0 bits, or 1 bits when the rows are decoded
// complemented for the hand-over.
void clear_block() {
  FaxDecoder& d = fax_decoder;
  std::memset(d.block, d.negate ? 0xFF : 0, d.block_size);
}

void flush_rows() {
  FaxDecoder& d = fax_decoder;
  const auto length = static_cast<uint32_t>(d.current_row - d.block);
  const int r = d.store(d.block, length);
  if (r < 0) abort_decoding(negated(r));
  d.current_row = d.block;
  clear_block();
}

int32_t run_page_loop(uint32_t rows) {
  switch (fax_decoder.compression) {
    case 2:
      return run_mh_page(rows);
    case 3:
      return run_g3_page(rows);
    default:  // 4; decode_page admits nothing else
      return run_g4_page(rows);
  }
}

int32_t decode_page_body(uint32_t rows) {
  FaxDecoder& d = fax_decoder;
  d.input_buffer.reset(new (std::nothrow) uint8_t[fax_chunk_size]);
  if (!d.input_buffer) return fax_no_memory;
  const uint32_t size = refill_input();
  d.reader = BitReader{0, 0, d.input_buffer.get(), d.input_buffer.get() + size};

  const uint64_t page_bytes = uint64_t{d.bytes_per_row} * rows;
  const auto limit = static_cast<uint32_t>(std::min<uint64_t>(page_bytes, fax_block_limit));
  d.block_size = limit - limit % d.bytes_per_row;

  // The block, followed by room for the whole words read and written at a
  // row's end, and for compression 4 the change masks of the reference row on
  // an 8-byte boundary. The area starts all 0: an all-white reference row.
  uint32_t area_size = d.block_size + row_slack;
  uint32_t reference_offset = 0;
  if (d.compression == 4) {
    reference_offset = (area_size + 7u) & ~7u;
    area_size = reference_offset + change_mask_bytes(d.width);
  }
  d.block_area.reset(new (std::nothrow) uint8_t[area_size]());
  if (!d.block_area) return fax_no_memory;
  d.block = d.block_area.get();
  d.current_row = d.block;
  d.block_end = d.block + d.block_size;
  d.reference_row = d.compression == 4 ? d.block + reference_offset : nullptr;
  if (d.negate) clear_block();

  const int32_t status = run_page_loop(rows);
  if (status != fax_ok) return status;
  flush_rows();
  return fax_ok;
}

}  // namespace

void advance_row() {
  FaxDecoder& d = fax_decoder;
  d.current_row += d.bytes_per_row;
  if (d.current_row >= d.block_end) flush_rows();
}

void set_row_geometry(uint32_t width) {
  FaxDecoder& d = fax_decoder;
  d.width = width;
  d.bytes_per_row = (width + 7) / 8;
}

void abort_decoding(int32_t status) { throw FaxAbort{status}; }

uint32_t refill_input() {
  FaxDecoder& d = fax_decoder;
  uint32_t size = fax_chunk_size;
  const int r = d.fetch(d.input_buffer.get(), size);
  if (r == 1) abort_decoding(fax_end_of_data);
  if (r < 0) abort_decoding(negated(r));
  // A source that claims more than the buffer holds is held to the buffer; one
  // that claims nothing has nothing to give.
  if (size == 0) abort_decoding(fax_end_of_data);
  return std::min(size, fax_chunk_size);
}

int32_t decode_page(uint32_t width, uint32_t rows, int compression, uint32_t t4_options, int negate,
                    FaxFetch fetch, FaxStore store) {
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
  set_row_geometry(width);

  int32_t status;
  try {
    status = decode_page_body(rows);
  } catch (const FaxAbort& abort) {
    status = abort.status;
  }
  // Both buffers go on every exit; nothing of this page survives the call.
  d = FaxDecoder{};
  return status;
}
