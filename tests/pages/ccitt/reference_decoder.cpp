// The reference decoder: ITU-T T.4 (4.1 one-dimensional, 4.2 two-dimensional
// coding, uncompressed mode) and T.6 read as plainly as possible, one bit at a
// time, each code looked up in the standard's tables, rows one byte per pixel.
#include "reference_decoder.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "pages/ccitt/code_tables.h"

namespace refdec {

namespace {

constexpr uint32_t chunk_size = 32768;
constexpr uint32_t block_limit = 65536;

constexpr uint8_t white = 0;
constexpr uint8_t black = 1;

struct Decoder {
  uint32_t width = 0;
  uint32_t bytes_per_row = 0;
  int compression = 0;
  uint32_t t4_options = 0;
  int negate = 0;
  FaxFetch fetch = nullptr;
  FaxStore store = nullptr;

  std::vector<uint8_t> input;
  uint32_t input_pos = 0;
  uint32_t input_end = 0;
  uint8_t byte = 0;           // the byte being read
  uint32_t bits_in_byte = 0;  // its bits not yet read

  std::vector<uint8_t> block;
  uint32_t block_size = 0;
  uint32_t block_used = 0;

  std::vector<uint8_t> row;        // the row being decoded, one byte per pixel
  std::vector<uint8_t> reference;  // the row above it

  // The reading of coded transitions: the reference row as the positions at
  // which its coding ended runs, zero-length runs and all.
  bool by_transitions = false;
  std::vector<uint32_t> reference_transitions;
  std::vector<uint32_t> row_transitions;
  int64_t p = 1;  // b1 is transition p of the reference row
};

Decoder dec;

struct Abort {
  int32_t status;
};

[[noreturn]] void abort_decoding(int32_t status) { throw Abort{status}; }

int32_t negated(int r) { return static_cast<int32_t>(0u - static_cast<uint32_t>(r)); }

// ---- bit input: chunks fetched when a bit is needed and the last is used up

void fetch_chunk() {
  uint32_t size = chunk_size;
  const int r = dec.fetch(dec.input.data(), size);
  if (r == 1) abort_decoding(fax_end_of_data);
  if (r < 0) abort_decoding(negated(r));
  if (size == 0) abort_decoding(fax_end_of_data);
  dec.input_pos = 0;
  dec.input_end = std::min(size, chunk_size);
}

uint32_t next_bit() {
  if (dec.bits_in_byte == 0) {
    if (dec.input_pos == dec.input_end) fetch_chunk();
    dec.byte = dec.input[dec.input_pos++];
    dec.bits_in_byte = 8;
  }
  --dec.bits_in_byte;
  return (dec.byte >> dec.bits_in_byte) & 1u;
}

void skip_to_byte_boundary() { dec.bits_in_byte = 0; }

// ---- codes

// The run-length code words of one colour (T.4 tables 2 and 3), by length and bits.
using CodeBook = std::map<std::pair<uint32_t, uint32_t>, uint32_t>;

CodeBook make_book(std::span<const T4Code> terminating, std::span<const T4Code> makeup) {
  CodeBook book;
  for (auto table : {terminating, makeup, std::span<const T4Code>(extended_makeup_codes)})
    for (const T4Code& c : table) book[{c.length, c.code}] = c.run;
  return book;
}

const CodeBook& book_of(uint8_t colour) {
  static const CodeBook white_book = make_book(white_terminating_codes, white_makeup_codes);
  static const CodeBook black_book = make_book(black_terminating_codes, black_makeup_codes);
  return colour == black ? black_book : white_book;
}

// The rest of an EOL once eleven 0 bits are read: further 0 bits (fill bits
// before it) and the closing 1.
void finish_eol() {
  while (next_bit() == 0) {
  }
}

struct Word {
  bool eol = false;
  uint32_t run = 0;
};

// One code word of a colour, or an EOL.
Word read_word(uint8_t colour) {
  uint32_t bits = 0;
  for (uint32_t length = 1;; ++length) {
    bits = bits << 1 | next_bit();
    if (bits == 0) {
      if (length == 11) {
        finish_eol();
        return {true, 0};
      }
      continue;
    }
    const auto found = book_of(colour).find({length, bits});
    if (found != book_of(colour).end()) return {false, found->second};
    // Eight to ten 0 bits and a 1 are no T.4 run code; they read as a run of 0.
    if (bits == 1 && length >= 9) return {false, 0};
    if (length == 13) abort_decoding(fax_bad_code);  // no code is longer
  }
}

enum class RunEnd { run, eol, eol_after_makeup };

struct Run {
  RunEnd end = RunEnd::run;
  uint64_t length = 0;
};

// One run: make-up codes and a terminating code, their lengths added. An EOL
// comes back as such, never as a length.
Run read_run(uint8_t colour) {
  Run run;
  bool makeup = false;
  for (;;) {
    const Word w = read_word(colour);
    if (w.eol) {
      run.end = makeup ? RunEnd::eol_after_makeup : RunEnd::eol;
      return run;
    }
    run.length += w.run;
    if (w.run < 64) return run;
    makeup = true;
  }
}

enum class ModeKind { vertical, horizontal, pass, uncompressed, eol, invalid };

struct Mode {
  ModeKind kind = ModeKind::invalid;
  int offset = 0;  // a1 - b1 for vertical modes
};

// One two-dimensional mode code (T.4 table 4), the extension code 0000001xxx,
// or an EOL.
Mode read_mode() {
  uint32_t bits = 0;
  for (uint32_t length = 1;; ++length) {
    bits = bits << 1 | next_bit();
    if (bits == 0) {
      if (length == 11) {
        finish_eol();
        return {ModeKind::eol};
      }
      continue;
    }
    for (uint32_t m = 0; m < 9; ++m) {
      if (mode_codes[m].length != length || mode_codes[m].code != bits) continue;
      if (m == 7) return {ModeKind::horizontal};
      if (m == 8) return {ModeKind::pass};
      return {ModeKind::vertical, static_cast<int>(m) - 3};
    }
    if (length == 7 && bits == 1) {
      // The extension code: three bits say which; 111 is uncompressed mode.
      uint32_t which = 0;
      for (int i = 0; i < 3; ++i) which = which << 1 | next_bit();
      return {which == 0b111 ? ModeKind::uncompressed : ModeKind::invalid};
    }
    if (length >= 8) return {ModeKind::invalid};
  }
}

// ---- rows

enum class RowEnd { complete, bad, end_of_page };

void draw_black(int64_t from, int64_t to) {
  for (int64_t p = std::max<int64_t>(from, 0); p < std::min<int64_t>(to, dec.width); ++p)
    dec.row[static_cast<size_t>(p)] = black;
}

uint8_t reference_pixel(int64_t x) {
  return x < 0 || x >= dec.width ? white : dec.reference[static_cast<size_t>(x)];
}

bool is_change(int64_t x) { return reference_pixel(x) != reference_pixel(x - 1); }

// b1: the first changing element on the reference row right of a0 whose
// colour is opposite to a0's colour; the width when there is none.
int64_t find_b1(int64_t a0, uint8_t colour) {
  for (int64_t p = a0 + 1; p < dec.width; ++p)
    if (is_change(p) && reference_pixel(p) != colour) return p;
  return dec.width;
}

// b2: the next changing element on the reference row after b1.
int64_t find_b2(int64_t b1) {
  for (int64_t p = b1 + 1; p < dec.width; ++p)
    if (is_change(p)) return p;
  return dec.width;
}

// ---- the reading of coded transitions

// Transition 0 is the row's start, transition k the end of its k-th run; past
// the last, the width.
uint32_t transition(int64_t k) {
  if (k < 0) abort_decoding(fax_bad_code);
  if (k == 0) return 0;
  const auto& t = dec.reference_transitions;
  return static_cast<uint64_t>(k) > t.size() ? dec.width : t[static_cast<size_t>(k - 1)];
}

// b1: once the row has coded a change, the transition after a0 of b1's colour,
// stepping two transitions at a time.
int64_t transition_b1(int64_t a0) {
  if (!dec.row_transitions.empty())
    while (transition(dec.p) <= a0 && transition(dec.p) < dec.width) dec.p += 2;
  return transition(dec.p);
}

void note_transition(int64_t position) {
  if (!dec.by_transitions) return;
  if (dec.row_transitions.size() == 2 * size_t{dec.width} + 16) abort_decoding(fax_bad_code);
  dec.row_transitions.push_back(static_cast<uint32_t>(std::clamp<int64_t>(position, 0, dec.width)));
}

// A one-dimensional row: runs white and black by turns, white first, until
// they reach the width. `run` is the row's first white run, already read.
RowEnd decode_runs(Run run) {
  uint64_t position = 0;
  uint8_t colour = white;
  for (;;) {
    if (run.end != RunEnd::run) return RowEnd::bad;  // an EOL where a run belongs
    const uint64_t end = std::min<uint64_t>(position + run.length, dec.width);
    if (colour == black) draw_black(static_cast<int64_t>(position), static_cast<int64_t>(end));
    position += run.length;
    if (position >= dec.width) return position == dec.width ? RowEnd::complete : RowEnd::bad;
    note_transition(static_cast<int64_t>(position));
    colour = colour == white ? black : white;
    run = read_run(colour);
  }
}

// Uncompressed mode (the extension of T.4 and T.6): every pixel coded, up to
// four white pixels and a black one per code, five white pixels, or an exit
// code with up to four white pixels and a tag bit that gives the colour of the
// run which follows. Leaves a0 after the last pixel. False when the pixels run
// past the width.
bool decode_uncompressed(int64_t& a0, uint8_t& colour) {
  int64_t position = std::max<int64_t>(a0, 0);
  for (;;) {
    uint32_t zeros = 0;
    while (next_bit() == 0)
      if (++zeros == 11) abort_decoding(fax_bad_code);
    if (zeros <= 4) {  // 1, 01, 001, 0001, 00001: white pixels and a black one
      position += zeros;
      draw_black(position, position + 1);
      position += 1;
    } else if (zeros == 5) {  // 000001: five white pixels
      position += 5;
    } else {  // 0000001T to 00000000001T: the exit
      position += zeros - 6;
      colour = next_bit() ? black : white;
      a0 = position;
      return position <= dec.width;
    }
    if (position > dec.width) return false;
  }
}

// A two-dimensional row against the reference row (T.4 4.2, T.6 2.2). In a
// Group 3 page an EOL is a row's first code (the page's end) or a fault; in
// Group 4 it ends the page wherever it comes, keeping the pixels drawn.
RowEnd decode_2d_row(bool group3) {
  const int64_t width = dec.width;
  int64_t a0 = -1;  // the imaginary white element before the row
  uint8_t colour = white;
  bool first_code = true;
  do {
    const Mode mode = read_mode();
    switch (mode.kind) {
      case ModeKind::vertical: {
        const int64_t b1 = dec.by_transitions ? transition_b1(a0) : find_b1(a0, colour);
        const int64_t a1 = b1 + mode.offset;
        // a1 left of a0 (or of the row's start) codes no row; at a0 it is a
        // run of length zero.
        if (a1 < std::max<int64_t>(a0, 0)) abort_decoding(fax_bad_code);
        if (dec.by_transitions) {
          dec.p += mode.offset < 0 ? -1 : 1;
          note_transition(a1);
        }
        if (colour == black) draw_black(a0, a1);
        a0 = a1;
        colour = colour == white ? black : white;
        break;
      }
      case ModeKind::horizontal: {
        const Run r1 = read_run(colour);
        if (r1.end != RunEnd::run) return RowEnd::bad;
        const Run r2 = read_run(colour == white ? black : white);
        if (r2.end != RunEnd::run) return RowEnd::bad;
        if (a0 < 0) a0 = 0;
        const auto run1 = static_cast<int64_t>(std::min<uint64_t>(r1.length, 1u << 30));
        const auto run2 = static_cast<int64_t>(std::min<uint64_t>(r2.length, 1u << 30));
        if (colour == white)
          draw_black(a0 + run1, a0 + run1 + run2);
        else
          draw_black(a0, a0 + run1);
        note_transition(a0 + run1);
        note_transition(a0 + run1 + run2);
        a0 += run1 + run2;
        break;
      }
      case ModeKind::pass: {
        int64_t b2;
        if (dec.by_transitions) {
          transition_b1(a0);
          b2 = transition(dec.p + 1);
          dec.p += 2;
        } else {
          b2 = find_b2(find_b1(a0, colour));
        }
        if (colour == black) draw_black(a0, b2);
        a0 = b2;
        break;
      }
      case ModeKind::uncompressed:
        if (dec.by_transitions) abort_decoding(fax_bad_code);  // not read so
        if (!decode_uncompressed(a0, colour)) return RowEnd::bad;
        break;
      case ModeKind::eol:
        if (group3 && !first_code) return RowEnd::bad;
        return RowEnd::end_of_page;
      case ModeKind::invalid:
        abort_decoding(fax_bad_code);
    }
    first_code = false;
  } while (a0 >= 0 && a0 < width);
  return a0 == width ? RowEnd::complete : RowEnd::bad;
}

// Compression 2: one-dimensional rows, each from a byte boundary, no EOLs.
RowEnd decode_mh_row() {
  const RowEnd end = decode_runs(read_run(white));
  skip_to_byte_boundary();
  return end;
}

// Compression 3 read one-dimensionally: an optional EOL before each row; two
// EOLs in a row end the page.
RowEnd decode_g3_1d_row() {
  Run first = read_run(white);
  if (first.end == RunEnd::eol) {
    first = read_run(white);
    if (first.end == RunEnd::eol) return RowEnd::end_of_page;
  }
  return decode_runs(first);
}

// Compression 3 with two-dimensional coding (T.4 4.2): every row follows an
// EOL and a tag bit, 1 for a one-dimensional row, 0 for a row coded against
// the row above. An EOL where the row's first code belongs ends the page
// (the return to control, six EOLs each with its tag).
RowEnd decode_g3_2d_row() {
  uint32_t zeros = 0;
  while (next_bit() == 0) ++zeros;
  if (zeros < 11) return RowEnd::bad;  // no EOL before the row
  if (next_bit() == 1) {
    const Run first = read_run(white);
    if (first.end == RunEnd::eol) return RowEnd::end_of_page;
    return decode_runs(first);
  }
  return decode_2d_row(true);
}

RowEnd decode_row() {
  switch (dec.compression) {
    case 2:
      return decode_mh_row();
    case 3:
      return dec.t4_options & t4_two_dimensional ? decode_g3_2d_row() : decode_g3_1d_row();
    default:
      return decode_2d_row(false);
  }
}

// ---- row block: whole rows handed over when the block is full and at the end

void flush_rows() {
  if (dec.negate)
    for (uint32_t i = 0; i < dec.block_used; ++i) dec.block[i] = static_cast<uint8_t>(~dec.block[i]);
  const int r = dec.store(dec.block.data(), dec.block_used);
  if (r < 0) abort_decoding(negated(r));
  dec.block_used = 0;
  std::fill(dec.block.begin(), dec.block.end(), 0);
}

void deliver_row() {
  uint8_t* out = dec.block.data() + dec.block_used;
  for (uint32_t x = 0; x < dec.width; ++x)
    if (dec.row[x] == black) out[x / 8] = static_cast<uint8_t>(out[x / 8] | (0x80u >> (x % 8)));
  dec.block_used += dec.bytes_per_row;
  if (dec.block_used == dec.block_size) flush_rows();
}

int32_t decode_page_body(uint32_t rows) {
  dec.input.resize(chunk_size);
  fetch_chunk();

  const uint64_t page_bytes = uint64_t{dec.bytes_per_row} * rows;
  const auto limit = static_cast<uint32_t>(std::min<uint64_t>(page_bytes, block_limit));
  dec.block_size = limit - limit % dec.bytes_per_row;
  dec.block.assign(dec.block_size, 0);
  dec.row.assign(dec.width, white);
  dec.reference.assign(dec.width, white);  // the first row is coded against a white row
  dec.reference_transitions.assign(1, dec.width);  // one white run

  for (uint32_t row = 0; row < rows; ++row) {
    std::fill(dec.row.begin(), dec.row.end(), white);
    dec.row_transitions.clear();
    dec.p = 1;
    const RowEnd end = decode_row();
    if (end == RowEnd::bad) return fax_bad_line_width;
    if (end == RowEnd::end_of_page) {
      // This row keeps what was drawn; the rows not yet decoded stay white.
      for (; row < rows; ++row) {
        deliver_row();
        std::fill(dec.row.begin(), dec.row.end(), white);
      }
      break;
    }
    dec.reference = dec.row;
    dec.reference_transitions = dec.row_transitions;
    deliver_row();
  }
  flush_rows();
  return fax_ok;
}

int32_t decode_with(uint32_t width, uint32_t rows, int compression, uint32_t t4_options,
                    int negate, FaxFetch fetch, FaxStore store, bool by_transitions) {
  if (width == 0 || width > fax_max_width) return fax_bad_line_width;
  if (compression < 2 || compression > 4) return fax_bad_code;

  dec = Decoder{};
  dec.width = width;
  dec.bytes_per_row = (width + 7) / 8;
  dec.compression = compression;
  dec.t4_options = t4_options;
  dec.negate = negate;
  dec.fetch = fetch;
  dec.store = store;
  dec.by_transitions = by_transitions;

  int32_t status;
  try {
    status = decode_page_body(rows);
  } catch (const Abort& abort) {
    status = abort.status;
  } catch (const std::bad_alloc&) {
    status = fax_no_memory;
  }
  dec = Decoder{};
  return status;
}

// Both readings of a strip: the coded bytes kept as fetched, so that the
// second reading can start again from them, and the rows collected.
struct TwoReadings {
  FaxFetch fetch = nullptr;
  std::vector<uint8_t> kept;
  bool replaying = false;
  size_t replay_pos = 0;
  std::vector<uint8_t> rows;
};

TwoReadings readings;

int keeping_fetch(uint8_t* buffer, uint32_t& size) {
  if (readings.replaying && readings.replay_pos < readings.kept.size()) {
    size = static_cast<uint32_t>(std::min<size_t>(size, readings.kept.size() - readings.replay_pos));
    std::copy_n(readings.kept.begin() + static_cast<std::ptrdiff_t>(readings.replay_pos), size, buffer);
    readings.replay_pos += size;
    return 0;
  }
  const int r = readings.fetch(buffer, size);
  if (r == 0 && !readings.replaying)
    readings.kept.insert(readings.kept.end(), buffer, buffer + std::min(size, chunk_size));
  return r;
}

int collecting_store(const uint8_t* bytes, uint32_t length) {
  readings.rows.insert(readings.rows.end(), bytes, bytes + length);
  return 0;
}

}  // namespace

int32_t decode_page(uint32_t width, uint32_t rows, int compression, uint32_t t4_options,
                    int negate, FaxFetch fetch, FaxStore store) {
  return decode_with(width, rows, compression, t4_options, negate, fetch, store, false);
}

int32_t decode_page_read_twice(uint32_t width, uint32_t rows, int compression, uint32_t t4_options,
                               int negate, FaxFetch fetch, FaxStore store) {
  readings = TwoReadings{};
  readings.fetch = fetch;
  int32_t status =
      decode_with(width, rows, compression, t4_options, negate, keeping_fetch, collecting_store, false);
  const bool two_dimensional = compression == 4 || (compression == 3 && (t4_options & t4_two_dimensional));
  const bool refused = status == fax_bad_line_width || status == fax_bad_code || status == fax_end_of_data;
  if (two_dimensional && refused) {
    readings.rows.clear();
    readings.replaying = true;
    if (decode_with(width, rows, compression, t4_options, negate, keeping_fetch, collecting_store, true) ==
        fax_ok)
      status = fax_ok;
  }
  if (status == fax_ok) {
    const int r = store(readings.rows.data(), static_cast<uint32_t>(readings.rows.size()));
    if (r < 0) status = negated(r);
  }
  readings = TwoReadings{};
  return status;
}

}  // namespace refdec
