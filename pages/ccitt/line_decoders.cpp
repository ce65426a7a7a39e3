// The page loops: modified Huffman and T.4 one-dimensional rows, and the
// two-dimensional rows of T.4 and T.6, with the bit input and the row state
// held in locals.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pages/ccitt/bit_reader.h"
#include "pages/ccitt/code_trees.h"
#include "pages/ccitt/fax_state.h"
#include "pages/ccitt/row_decoder.h"
#include "pages/ccitt/row_words.h"

namespace {

// After an end code: the row in hand keeps what was drawn, and every row not
// yet decoded stays white.
void finish_white(FaxDecoder& d, uint32_t row, uint32_t rows, uint32_t drawn_end) {
  if (d.report != nullptr) d.report->rows_after_end_code += rows - row;
  for (; row < rows; ++row, drawn_end = 0) advance_row(d, drawn_bytes(drawn_end));
}

// Every row decoded: where the reader stands, for the look at what follows.
void rows_done(FaxDecoder& d, const BitReader& r) {
  d.reader = r;
  d.rows_done = true;
}

template <bool Inverted>
int32_t run_mh_page_in(FaxDecoder& d, uint32_t rows) {
  const uint32_t width = d.width;
  BitReader r = d.reader;
  for (uint32_t row = 0; row < rows; ++row) {
    NoChanges none;
    uint32_t drawn_end;
    const uint64_t position = decode_1d_row<Inverted>(r, d.current_row, none, width, read_white(r), drawn_end);
    // Every modified Huffman row starts on a byte boundary.
    align_reader(r);
    if (position != width) return fax_bad_line_width;
    advance_row(d, drawn_bytes(drawn_end));
  }
  rows_done(d, r);
  return fax_ok;
}

template <bool Inverted>
int32_t run_g3_page_in(FaxDecoder& d, uint32_t rows) {
  const uint32_t width = d.width;
  BitReader r = d.reader;
  for (uint32_t row = 0; row < rows; ++row) {
    uint32_t code = read_white(r);
    if (code == run_eol) {
      code = read_white(r);
      // Two EOLs where a row begins: the return-to-control sequence ends the page.
      if (code == run_eol) {
        finish_white(d, row, rows, 0);
        return fax_ok;
      }
    }
    NoChanges none;
    uint32_t drawn_end;
    const uint64_t position = decode_1d_row<Inverted>(r, d.current_row, none, width, code, drawn_end);
    if (position != width) return fax_bad_line_width;
    advance_row(d, drawn_bytes(drawn_end));
  }
  rows_done(d, r);
  return fax_ok;
}

// The two-dimensional page loops: Group 4, and Group 3 with each row after an
// EOL and a tag bit (1: a one-dimensional row, 0: a row against the one above).
template <bool Inverted, bool Group3, typename Reference>
int32_t run_2d_page_in(FaxDecoder& d, uint32_t rows, Reference& reference) {
  // A local copy whose address is never taken, so that the compiler keeps its
  // fields in registers instead of reloading them after every store into the
  // rows; written back on every return (the error exit leaves the caller too).
  Reference ref = reference;
  auto done = [&](int32_t status) {
    reference = ref;
    return status;
  };
  const uint32_t width = d.width;
  BitReader r = d.reader;
  for (uint32_t row = 0; row < rows; ++row) {
    uint8_t* const line = d.current_row;
    bool end_of_page = false;
    ref.start_row();
    int64_t end;
    if constexpr (Group3) {
      // Every row follows an EOL.
      if (skip_zeros_and_one(r) < 11) return done(fax_bad_line_width);
      if (read_bit(r) != 0) {
        const uint32_t code = read_white(r);
        // An EOL where a row's first run belongs: the return to control.
        if (code == run_eol) {
          finish_white(d, row, rows, 0);
          return done(fax_ok);
        }
        uint32_t drawn_end;
        end = static_cast<int64_t>(
            std::min<uint64_t>(decode_1d_row<Inverted>(r, line, ref, width, code, drawn_end), INT64_MAX));
      } else {
        end = decode_2d_row<Inverted, true>(r, line, ref, width, end_of_page);
      }
    } else {
      end = decode_2d_row<Inverted, false>(r, line, ref, width, end_of_page);
    }
    if (end != int64_t{width}) {
      if (end == row_bad_code) abort_decoding(fax_bad_code);
      return done(fax_bad_line_width);
    }
    if (end_of_page) {
      finish_white(d, row, rows, width);
      return done(fax_ok);
    }
    // Marked before the block can be handed over and cleared.
    const uint32_t dirty = ref.template finish_row<Inverted>(line);
    advance_row(d, dirty, ref.irregular);
  }
  rows_done(d, r);
  return done(fax_ok);
}

template <bool Inverted>
int32_t run_2d_page_changes(FaxDecoder& d, uint32_t rows) {
  // The all-white reference row: no changes.
  uint32_t* const lists = d.changes;
  const uint32_t list_size = d.change_capacity + 1 + change_list_tail;
  std::fill_n(lists, 1 + change_list_tail, d.width);
  lists[0] = 0;
  lists[list_size] = 0;
  ChangeList<false> ref{lists, 0, lists + list_size, 0, d.change_capacity, d.width};
  const int32_t status = d.compression == 3 ? run_2d_page_in<Inverted, true>(d, rows, ref)
                                            : run_2d_page_in<Inverted, false>(d, rows, ref);
  d.irregular |= ref.irregular;
  d.uncompressed |= ref.uncompressed;
  return status;
}

template <bool Inverted>
int32_t run_2d_page_transitions(FaxDecoder& d, uint32_t rows) {
  // The all-white reference row: one white run over the width.
  uint32_t* const lists = d.transitions.get();
  const uint32_t list_size = d.transition_capacity + 1 + change_list_tail;
  std::fill_n(lists, 2 + change_list_tail, d.width);
  lists[0] = 0;
  lists[list_size] = 0;
  ChangeList<true> ref{lists, 1, lists + list_size, 0, d.transition_capacity, d.width};
  return d.compression == 3 ? run_2d_page_in<Inverted, true>(d, rows, ref)
                            : run_2d_page_in<Inverted, false>(d, rows, ref);
}

}  // namespace

// Rows to be complemented are decoded complemented, so that the hand-over
// needs no pass of its own.
int32_t run_mh_page(FaxDecoder& d, uint32_t rows) {
  return d.negate ? run_mh_page_in<true>(d, rows) : run_mh_page_in<false>(d, rows);
}

int32_t run_g3_page(FaxDecoder& d, uint32_t rows) {
  return d.negate ? run_g3_page_in<true>(d, rows) : run_g3_page_in<false>(d, rows);
}

int32_t run_2d_page(FaxDecoder& d, uint32_t rows) {
  return d.negate ? run_2d_page_changes<true>(d, rows) : run_2d_page_changes<false>(d, rows);
}

int32_t run_2d_page_by_transitions(FaxDecoder& d, uint32_t rows) {
  return d.negate ? run_2d_page_transitions<true>(d, rows) : run_2d_page_transitions<false>(d, rows);
}
