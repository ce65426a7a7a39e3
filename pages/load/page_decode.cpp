// Decoding a page's rows by its coding: CCITT strips through the streaming
// decoder, the other codings' strips through their decoders, uncompressed
// strips each into their own rows, and tiles of every coding.
#include "pages/load/page_decode.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "pages/ccitt/fax_recovery.h"
#include "pages/load/strip_reader.h"
#include "pages/tiff/adjust_bits.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/tiff_directory.h"

namespace {

// The sink for a last strip decoded with all the rows it is coded with: the
// page's rows as store_rows takes them, and nothing past the page's end.
uint32_t page_rows_end = 0;
int store_page_rows_only(const uint8_t* bytes, uint32_t length) {
  PageBitmap& b = page_bitmap;
  const uint32_t keep = b.write_pos < page_rows_end ? std::min(length, page_rows_end - b.write_pos) : 0;
  if (keep > 0 && store_rows(bytes, keep) != 0) return store_rows_overflow;
  return 0;
}

// Under the forgiving setting, whether the last strip, which looked not to
// end after the rows the page takes from it, is coded with `coded_rows` rows
// that end as its coding says: such a strip is sound. The rows the page takes
// decode the same either way.
bool last_strip_ends_after(uint32_t strip, uint32_t first_row, uint32_t coded_rows, const PageReading& reading) {
  FaxPageReport again;
  PageBitmap& page = page_bitmap;
  page.write_pos = first_row * page.bytes_per_row;
  page_rows_end = page.rows * page.bytes_per_row;
  select_strip(strip, strip_byte_cap(reading.compression, coded_rows, page.bytes_per_row));
  const int32_t status = decode_page_reporting(page.width, coded_rows, static_cast<int>(reading.compression),
                                               reading.t4_options, reading.negate ? 1 : 0, fetch_selected_strip,
                                               store_page_rows_only, &again);
  const bool ends = status == fax_ok && again.unended_strips == 0 && again.rows_after_end_code == 0;
  if (ends) --reading.report->unended_strips;
  return ends;
}

// The strips a page's rows come from: strip i holds the rows from
// i x RowsPerStrip on.
struct StripLayout {
  uint32_t width = 0;           // the page's pixels per row
  uint32_t rows = 0;            // the page's
  uint32_t rows_per_strip = 0;
  uint32_t count = 0;           // strips that hold rows of the page
  uint32_t first_row(uint32_t strip) const { return strip * rows_per_strip; }
  uint32_t rows_of(uint32_t strip) const { return std::min(rows - first_row(strip), rows_per_strip); }
};

StripLayout strip_layout(uint32_t width, uint32_t rows, uint32_t rows_per_strip) {
  StripLayout l;
  l.width = width;
  l.rows = rows;
  l.rows_per_strip = std::max<uint32_t>(rows_per_strip, 1);
  l.count = static_cast<uint32_t>((uint64_t{rows} + l.rows_per_strip - 1) / l.rows_per_strip);
  return l;
}

// The strips decoded across threads at a time, the outcomes of which are
// held (a few dozen bytes each): a page of millions of one-row strips takes
// no more than these.
constexpr uint32_t strips_at_a_time = 4096;

// What became of one strip decoded on a thread of the page's.
struct StripOutcome {
  int32_t status = 0;        // the CCITT decoder's FaxStatus, or a CodecStatus
  FaxPageReport report;      // the CCITT decoder's findings on the strip
  bool again = false;        // not decoded there (its bytes could not be read or held): decoded in its turn
};

// How many times the least page size for threads a page of the other codings
// takes: LZW and Deflate decode a strip in about a quarter of CCITT's time,
// PackBits in a tenth of it, so that starting threads (some 80 us for three)
// pays only on larger pages of them (measured in bench/README.md).
uint64_t parallel_size_factor(uint32_t compression) {
  switch (compression) {
    case 5:
    case 8:
    case 32946: return 2;
    case 32773: return 12;
    default: return 1;
  }
}

// How many threads decode a page of `strips` strips: more than one only for
// a page of several strips, at least the size the reading says for its coding.
uint32_t threads_for(const PageBitmap& page, uint32_t strips, const PageReading& reading) {
  const uint64_t bytes = uint64_t{page.rows} * page.bytes_per_row;
  const uint64_t least = reading.parallel_page_bytes;
  if (reading.threads <= 1 || strips < 2 || bytes / parallel_size_factor(reading.compression) < least) return 1;
  return std::min({reading.threads, most_decode_threads, strips});
}

// Decodes strips `first` to end - 1 on `threads` threads, the calling one
// among them, each strip's outcome in `outcomes` from its start. Each thread
// takes the next strip not taken and reads its bytes alone (up to `most`:
// what a thread holds is one strip's), without the file position that the
// program's other readings share; then `decode(strip, bytes, outcome)`
// decodes them into the strip's own rows, which no other strip writes, and
// says its status (0 when sound). Once a strip has failed, no strip after it
// is started: what the page reports is decided by the strips up to its first
// fault, taken in order by the caller. A strip whose bytes could not be read
// or held is left for the caller to read in its turn, as the reading on one
// thread does. Every thread has ended on return.
template <typename Decode>
void decode_across_threads(uint32_t first, uint32_t end, uint32_t threads, size_t most,
                           std::vector<StripOutcome>& outcomes, const Decode& decode) {
  outcomes.assign(end - first, StripOutcome{});
  threads = std::min(threads, end - first);
  std::atomic<uint32_t> next{first};
  std::atomic<uint32_t> first_fault{UINT32_MAX};
  const auto work = [&] {
    StripReader reader;
    StripBytes bytes;
    for (;;) {
      const uint32_t strip = next.fetch_add(1, std::memory_order_relaxed);
      if (strip >= end || strip > first_fault.load(std::memory_order_relaxed)) return;
      bool held = false;
      try {
        held = read_strip_alone(reader, strip, most, bytes);
      } catch (const std::bad_alloc&) {
        reader = StripReader{};
      }
      StripOutcome& outcome = outcomes[strip - first];
      try {
        if (held) outcome.status = decode(strip, bytes, outcome);
      } catch (const std::exception&) {
        held = false;
      }
      if (!held) {
        outcome = StripOutcome{};
        outcome.again = true;
      } else if (outcome.status != 0) {
        uint32_t seen = first_fault.load(std::memory_order_relaxed);
        while (strip < seen && !first_fault.compare_exchange_weak(seen, strip, std::memory_order_relaxed)) {
        }
      }
    }
  };
  std::vector<std::jthread> helpers;
  try {
    helpers.reserve(threads - 1);
    for (uint32_t i = 1; i < threads; ++i) helpers.emplace_back(work);
  } catch (const std::exception&) {
    // Fewer threads than asked (none could be started): those there are do the page.
  }
  work();
}

// The CCITT decoder's sink for one strip's rows: straight into the page.
struct RowSink {
  uint8_t* next = nullptr;
  size_t left = 0;
};
thread_local RowSink row_sink;

int store_strip_rows(const uint8_t* bytes, uint32_t length) {
  RowSink& s = row_sink;
  if (length > s.left) return store_rows_overflow;
  if (length != 0) std::memcpy(s.next, bytes, length);
  s.next += length;
  s.left -= length;
  return 0;
}

// The CCITT decoder's source for a strip or tile already read: the same
// bytes in the same chunks as fetch_selected_strip gives from the file.
struct HeldSource {
  const uint8_t* next = nullptr;
  size_t left = 0;
};
thread_local HeldSource held_source;

int fetch_held_bytes(uint8_t* buffer, uint32_t& size) {
  HeldSource& h = held_source;
  if (h.left == 0) return strip_end;
  if (size > h.left) size = static_cast<uint32_t>(h.left);
  std::memcpy(buffer, h.next, size);
  h.next += size;
  h.left -= size;
  return strip_data;
}

// One CCITT strip read from the file as the decoder asks, its rows stored
// from `first_row` on, its findings added to the reading's record; under the
// forgiving setting a last strip that looks not to end after the rows the
// page takes from it is tried with all the rows it is coded with.
int32_t decode_strip_from_file(const StripLayout& layout, uint32_t strip, const PageReading& reading) {
  const uint32_t bytes_per_row = page_bitmap.bytes_per_row;
  const uint32_t strip_rows = layout.rows_of(strip);
  page_bitmap.write_pos = layout.first_row(strip) * bytes_per_row;
  select_strip(strip, strip_byte_cap(reading.compression, layout.rows_per_strip, bytes_per_row));
  FaxPageReport* report = reading.report;
  const uint32_t unended = report != nullptr ? report->unended_strips : 0;
  const int32_t status =
      decode_page_reporting(layout.width, strip_rows, static_cast<int>(reading.compression), reading.t4_options,
                            reading.negate ? 1 : 0, fetch_selected_strip, store_rows, report);
  if (status == fax_ok && reading.check_strip_ends && report != nullptr && report->unended_strips > unended &&
      strip_rows < layout.rows_per_strip)
    last_strip_ends_after(strip, layout.first_row(strip), layout.rows_per_strip, reading);
  return status;
}

void add_report(FaxPageReport& to, const FaxPageReport& from) {
  to.rows_after_end_code += from.rows_after_end_code;
  to.unended_strips += from.unended_strips;
  to.zero_run_strips += from.zero_run_strips;
}

// The strips decoded on several threads, then taken in order as the reading
// on one thread takes them: their findings added up to the first fault,
// whose status is the page's; the strips not decoded there read in their turn.
int32_t decode_strips_across(const StripLayout& layout, uint32_t threads, const PageReading& reading) {
  PageBitmap& page = page_bitmap;
  const size_t bytes_per_row = page.bytes_per_row;
  std::vector<StripOutcome> outcomes;
  const bool reporting = reading.report != nullptr;
  const auto decode = [&](uint32_t strip, const StripBytes& bytes, StripOutcome& outcome) {
    held_source = HeldSource{bytes.data, bytes.length};
    row_sink = RowSink{page.data.get() + layout.first_row(strip) * bytes_per_row,
                       layout.rows_of(strip) * bytes_per_row};
    return decode_page_reporting(layout.width, layout.rows_of(strip), static_cast<int>(reading.compression),
                                 reading.t4_options, reading.negate ? 1 : 0, fetch_held_bytes, store_strip_rows,
                                 reporting ? &outcome.report : nullptr);
  };
  const size_t most = strip_byte_cap(reading.compression, layout.rows_per_strip, page.bytes_per_row);
  for (uint32_t first = 0; first < layout.count; first += strips_at_a_time) {
    const uint32_t end = layout.count - first < strips_at_a_time ? layout.count : first + strips_at_a_time;
    decode_across_threads(first, end, threads, most, outcomes, decode);
    for (uint32_t strip = first; strip < end; ++strip) {
      const StripOutcome& outcome = outcomes[strip - first];
      if (outcome.again) {
        const int32_t status = decode_strip_from_file(layout, strip, reading);
        if (status != fax_ok) return status;
        continue;
      }
      if (reporting) add_report(*reading.report, outcome.report);
      if (outcome.status != fax_ok) return outcome.status;
      const uint32_t strip_rows = layout.rows_of(strip);
      if (reading.check_strip_ends && reporting && outcome.report.unended_strips > 0 &&
          strip_rows < layout.rows_per_strip)
        last_strip_ends_after(strip, layout.first_row(strip), layout.rows_per_strip, reading);
    }
  }
  page.write_pos = static_cast<uint32_t>(size_t{layout.rows} * bytes_per_row);
  return fax_ok;
}

// Writers code each strip of a coded page on its own (the first row against a
// white reference row, Group 4 strips each with their own end code), so a page
// of several strips is decoded strip by strip into the same bitmap, a large
// one on several threads.
int32_t decode_strips(const TiffDirectory& dir, const PageReading& reading) {
  StripLayout layout =
      strip_layout(dir.image_width, dir.image_length, dir.strip_count <= 1 ? dir.image_length : dir.tile_length);
  // Rows beyond the strips the directory has stay undecoded.
  layout.count = std::min(layout.count, std::max<uint32_t>(dir.strip_count, 1));
  const uint32_t threads = threads_for(page_bitmap, layout.count, reading);
  if (threads > 1) return decode_strips_across(layout, threads, reading);
  for (uint32_t strip = 0; strip < layout.count; ++strip) {
    const int32_t status = decode_strip_from_file(layout, strip, reading);
    if (status != fax_ok) return status;
  }
  return fax_ok;
}

DecodeOutcome fault_of(PageFault fault) {
  DecodeOutcome r;
  r.fault = fault;
  return r;
}

// A read error of the strip input, worded as the CCITT decoder words it.
DecodeOutcome read_error() {
  DecodeOutcome r = fault_of(PageFault::bad_status);
  r.ccitt_status = fax_read_error;
  return r;
}

DecodeOutcome codec_fault(CodecStatus status, uint32_t index) {
  if (status == codec_no_memory) return fault_of(PageFault::no_room);
  DecodeOutcome r = fault_of(PageFault::bad_data);
  r.codec_status = status;
  r.index = index;
  return r;
}

// One strip of the other codings decoded into its rows of `page`, which are
// complemented where `negate` says. The last strip may be coded with
// RowsPerStrip rows; the page takes those it needs, the room after its rows
// in the buffer helping.
CodecStatus decode_codec_strip(const TiffDirectory& dir, PageBitmap& page, const StripLayout& layout, uint32_t strip,
                               const StripBytes& bytes, bool negate) {
  const uint32_t done = layout.first_row(strip);
  const uint32_t strip_rows = layout.rows_of(strip);
  StripExtent extent;
  if (strip_rows < layout.rows_per_strip) {
    extent.coded_rows = layout.rows_per_strip;
    extent.room = size_t{page.capacity} + page.spare - (size_t{done} + strip_rows) * page.bytes_per_row;
  }
  uint8_t* rows = page.data.get() + size_t{done} * page.bytes_per_row;
  const CodecStatus status =
      decode_strip(dir.compression, bytes.data, bytes.length, dir.image_width, strip_rows, rows, bytes.slack, extent);
  if (status == codec_ok && negate) complement_bits(rows, size_t{strip_rows} * page.bytes_per_row);
  return status;
}

// Strips of the other codings (raw samples into the page's rows, each strip's
// complemented as it is decoded where the reading says), a large page's on
// several threads, their faults taken in strip order.
DecodeOutcome decode_codec_strips(const TiffDirectory& dir, PageBitmap& page, const PageReading& reading) {
  const StripLayout layout = strip_layout(dir.image_width, dir.image_length, dir.tile_length);
  // A page whose strips run out before its rows fails at the first strip missing.
  const uint32_t count = std::min(layout.count, dir.strip_count);
  const size_t cap = strip_byte_cap(dir.compression, std::min(layout.rows, layout.rows_per_strip), page.bytes_per_row);
  std::vector<StripOutcome> outcomes;
  const uint32_t threads = threads_for(page, count, reading);
  const auto decode = [&](uint32_t strip, const StripBytes& bytes, StripOutcome&) {
    return decode_codec_strip(dir, page, layout, strip, bytes, reading.negate);
  };
  StripReader reader;
  StripBytes bytes;
  uint32_t window = 0;  // the strips from here on have their outcomes held
  for (uint32_t strip = 0; strip < count; ++strip) {
    if (threads > 1 && strip % strips_at_a_time == 0) {
      window = strip;
      decode_across_threads(strip, count - strip < strips_at_a_time ? count : strip + strips_at_a_time, threads, cap,
                            outcomes, decode);
    }
    CodecStatus status = codec_ok;
    if (threads > 1 && !outcomes[strip - window].again) {
      status = static_cast<CodecStatus>(outcomes[strip - window].status);
    } else {
      if (!read_strip(reader, strip, cap, bytes)) return read_error();
      status = decode_codec_strip(dir, page, layout, strip, bytes, reading.negate);
    }
    if (status != codec_ok) return codec_fault(status, strip);
  }
  if (count < layout.count) return codec_fault(codec_short_data, count);
  return {};
}

// Copies `count` pixels of a row from bit `from` of `source` to bit `to` of
// `target`, most significant bit first.
void copy_bits(const uint8_t* source, uint64_t from, uint8_t* target, uint64_t to, uint32_t count) {
  if (from % 8 == 0 && to % 8 == 0) {
    const uint32_t whole = count / 8;
    std::memcpy(target + to / 8, source + from / 8, whole);
    from += uint64_t{whole} * 8;
    to += uint64_t{whole} * 8;
    count -= whole * 8;
  }
  for (uint32_t i = 0; i < count; ++i, ++from, ++to) {
    const int bit = (source[from / 8] >> (7 - from % 8)) & 1;
    const auto mask = static_cast<uint8_t>(0x80u >> (to % 8));
    target[to / 8] = static_cast<uint8_t>(bit ? target[to / 8] | mask : target[to / 8] & ~mask);
  }
}

// Places `rows` rows of `bytes` bytes each, `from` one tile row apart, into
// the page's rows at `to`, complemented where `flip` is 0xFF: a plain loop
// of known shape, which the compiler turns into wide words, where a call of
// memcpy per row of a narrow tile would cost more than its bytes.
void place_tile_rows(const uint8_t* from, size_t tile_row_bytes, uint8_t* to, size_t page_row_bytes, size_t bytes,
                     uint32_t rows, uint8_t flip) {
  for (uint32_t y = 0; y < rows; ++y, from += tile_row_bytes, to += page_row_bytes)
    for (size_t i = 0; i < bytes; ++i) to[i] = static_cast<uint8_t>(from[i] ^ flip);
}

// place_tile, complementing where `flip` is 0xFF (only tiles that start on a
// byte are complemented here).
void place_tile_flipped(const uint8_t* tile, uint32_t tile_width, uint32_t rows, uint64_t x0, uint64_t y0,
                        PageBitmap& page, uint8_t flip) {
  const uint64_t tile_row_bytes = (uint64_t{tile_width} + 7) / 8;
  if (tile_width % 8 == 0) {
    const size_t n = std::min<uint64_t>(tile_row_bytes, page.bytes_per_row - x0 / 8);
    place_tile_rows(tile, tile_row_bytes, page.data.get() + y0 * page.bytes_per_row + x0 / 8, page.bytes_per_row, n,
                    rows, flip);
  } else {
    const auto width = static_cast<uint32_t>(std::min<uint64_t>(tile_width, page.width - x0));
    for (uint32_t y = 0; y < rows; ++y)
      copy_bits(tile + y * tile_row_bytes, 0, page.data.get() + (y0 + y) * page.bytes_per_row, x0, width);
  }
}

// The CCITT decoder's sink for one tile: its rows straight into the page
// where the tile starts on a byte (cut at the page's edges), into the tile
// buffer otherwise (`page_rows` 0).
struct TileSink {
  uint8_t* data = nullptr;      // the tile buffer, or the tile's first byte in the page
  size_t size = 0;              // the tile's bytes
  size_t written = 0;
  size_t tile_row_bytes = 0;
  size_t page_row_bytes = 0;    // the page's row length
  size_t bytes = 0;             // bytes of each row inside the page
  uint32_t page_rows = 0;       // the tile's rows inside the page
};
TileSink tile_sink;

int store_tile_rows(const uint8_t* bytes, uint32_t length) {
  TileSink& t = tile_sink;
  if (t.page_rows == 0) {
    // The tile buffer holds the rows that can lie inside the page; the
    // tile's rows below them are no part of it.
    const size_t keep = t.written < t.size ? std::min<size_t>(length, t.size - t.written) : 0;
    std::memcpy(t.data + t.written, bytes, keep);
  } else {
    // Whole rows, as the decoder hands them over.
    const auto first = static_cast<uint32_t>(t.written / t.tile_row_bytes);
    const auto rows = static_cast<uint32_t>(length / t.tile_row_bytes);
    if (first < t.page_rows)
      place_tile_rows(bytes, t.tile_row_bytes, t.data + first * t.page_row_bytes, t.page_row_bytes, t.bytes,
                      std::min(rows, t.page_rows - first), 0);
  }
  t.written += length;
  return 0;
}

// What a tile's buffer may take beyond the page's own size.
constexpr uint64_t most_tile_share = uint64_t{16} << 20;

// Tiled pages (TIFF 6.0 section 15): each tile a small image of its own, in
// every coding (a CCITT tile starts from an all-white reference row), placed
// row-major and cut at the page's right and bottom edges. The samples are
// complemented where `negate` is set: by the CCITT decoder, or as the tile
// is placed.
DecodeOutcome decode_tiles(const TiffDirectory& dir, PageBitmap& page, const PageReading& reading) {
  const uint32_t t4_options = reading.t4_options;
  const int negate = reading.negate ? 1 : 0;
  const uint32_t buffer_limit = reading.buffer_limit;
  const uint32_t tile_width = dir.tile_width;
  const uint32_t tile_rows = dir.tile_length;
  const uint32_t compression = dir.compression;
  const uint64_t tile_row_bytes = (uint64_t{tile_width} + 7) / 8;
  // The tile buffer holds the rows of a tile that can lie inside the page;
  // the rows below the page are decoded past (CCITT) or ignored as those of
  // a last strip coded in full are. It counts against the page buffer: with
  // the page it fits the buffer limit, and beyond the page's own size it
  // takes no more than a share of the room the memory bound keeps. jbigkit
  // decodes the whole tile into an image of its own, which counts instead.
  const uint32_t held_rows = std::min(tile_rows, page.rows);
  const uint64_t tile_bytes = tile_row_bytes * held_rows;
  const uint64_t counted = compression == 34661 ? tile_row_bytes * tile_rows : tile_bytes;
  const uint64_t page_bytes = uint64_t{page.rows} * page.bytes_per_row;
  if (tile_bytes == 0 || counted > buffer_limit - std::min<uint64_t>(page_bytes, buffer_limit) ||
      counted > page_bytes + most_tile_share)
    return fault_of(PageFault::no_room);
  std::vector<uint8_t> tile;
  std::vector<StripShortfall> short_tiles;
  StripReader reader;
  StripBytes bytes;
  try {
    // Room after the rows for a decoder of the rows below them (codecs.h).
    tile.resize(static_cast<size_t>(tile_bytes) + codec_wanted_room);
  } catch (const std::bad_alloc&) {
    return fault_of(PageFault::no_room);
  }
  // Tiles that start on a byte fill every byte of the rows they reach, the
  // padding bits of each row's last byte from the tile's own; tiles that do
  // not leave those bits alone, so they are cleared first: a page loads the
  // same whatever its buffer held before.
  const bool bytewise = tile_width % 8 == 0;
  if (!bytewise) std::memset(page.data.get(), 0, size_t{page.rows} * page.bytes_per_row);
  const bool ccitt = is_ccitt(compression);
  // The CCITT decoder complements its own rows; the others' are complemented
  // as they are placed, or (tiles that do not start on a byte) afterwards.
  const uint8_t flip = !ccitt && negate && bytewise ? 0xFF : 0x00;
  // CCITT tiles apart from the others are read from the file as the decoder
  // asks.
  const size_t most =
      strip_byte_cap(compression, compression == 1 ? held_rows : tile_rows, static_cast<uint32_t>(tile_row_bytes));
  for (uint32_t index = 0; index < dir.strip_count; ++index) {
    const uint32_t across = index % dir.tiles_across;
    const uint32_t down = index / dir.tiles_across;
    const uint64_t x0 = uint64_t{across} * tile_width;
    const uint64_t y0 = uint64_t{down} * tile_rows;
    if (y0 >= page.rows) break;
    if (ccitt) {
      FaxFetch fetch = fetch_selected_strip;
      if (read_strip_in_run(reader, index, most, bytes)) {
        held_source = HeldSource{bytes.data, bytes.length};
        fetch = fetch_held_bytes;
      } else {
        select_strip(index, most);
      }
      tile_sink = TileSink{tile.data(), static_cast<size_t>(tile_bytes), 0, tile_row_bytes, 0, 0, 0};
      if (bytewise) {
        tile_sink.data = page.data.get() + y0 * page.bytes_per_row + x0 / 8;
        tile_sink.page_row_bytes = page.bytes_per_row;
        tile_sink.bytes = std::min<uint64_t>(tile_row_bytes, page.bytes_per_row - x0 / 8);
        tile_sink.page_rows = static_cast<uint32_t>(std::min<uint64_t>(tile_rows, page.rows - y0));
      }
      const int32_t status = decode_page_reporting(tile_width, tile_rows, static_cast<int>(compression),
                                                   t4_options, negate, fetch, store_tile_rows, reading.report);
      if (status != fax_ok) return ccitt_outcome(status);
      if (bytewise) continue;  // placed already
    } else {
      if (!read_strip(reader, index, most, bytes)) return read_error();
      const auto rows = static_cast<uint32_t>(std::min<uint64_t>(tile_rows, page.rows - y0));
      const size_t size = size_t{rows} * tile_row_bytes;
      if (compression == 1) {
        // Raw samples: what the data do not reach is 0, as in uncompressed
        // strips, and a tile short of its rows is named as a strip is.
        const size_t n = std::min(bytes.length, size);
        std::memcpy(tile.data(), bytes.data, n);
        std::memset(tile.data() + n, 0, size - n);
        if (n < size) short_tiles.push_back(StripShortfall{index, static_cast<uint32_t>(y0), rows, n, true});
      } else {
        StripExtent extent;
        if (rows < tile_rows) extent = StripExtent{tile_rows, tile.size() - size};
        const CodecStatus status = decode_strip(compression, bytes.data, bytes.length, tile_width, rows, tile.data(),
                                                bytes.slack, extent);
        if (status != codec_ok) return codec_fault(status, index);
      }
    }
    const auto rows = static_cast<uint32_t>(std::min<uint64_t>(tile_rows, page.rows - y0));
    place_tile_flipped(tile.data(), tile_width, rows, x0, y0, page, flip);
  }
  if (!ccitt && negate && !bytewise) complement_bits(page.data.get(), size_t{page.rows} * page.bytes_per_row);
  if (short_tiles.empty()) return {};
  DecodeOutcome result = codec_fault(codec_short_data, short_tiles.front().strip);
  result.short_strips = std::move(short_tiles);
  return result;
}

}  // namespace

void place_tile(const uint8_t* tile, uint32_t tile_width, uint32_t rows, uint64_t x0, uint64_t y0,
                PageBitmap& page) {
  place_tile_flipped(tile, tile_width, rows, x0, y0, page, 0);
}

DecodeOutcome ccitt_outcome(int32_t status) {
  if (status == fax_ok) return {};
  DecodeOutcome r = fault_of(status == fax_bad_line_width || status == fax_bad_code ? PageFault::bad_code
                                                                                    : PageFault::bad_status);
  r.ccitt_status = static_cast<FaxStatus>(status);
  return r;
}

// Every source reverses the bit order where the reading says, before any
// decoder sees the bytes.
DecodeOutcome decode_page_data(const TiffDirectory& dir, PageBitmap& page, const PageReading& reading) {
  const uint32_t compression = reading.compression;
  if (dir.tiled == 0 && compression == 1) {
    std::vector<StripShortfall> short_strips;
    const int status = load_uncompressed_page(page, reading.negate, reading.reverse, short_strips);
    if (status != 0) return ccitt_outcome(status);
    if (short_strips.empty()) return {};
    DecodeOutcome result = codec_fault(codec_short_data, short_strips.front().strip);
    result.short_strips = std::move(short_strips);
    return result;
  }
  // libtiff hands jbigkit the bytes of a JBIG strip in the other bit order
  // (codecs.h).
  reverse_strip_bits(compression == 34661 ? !reading.reverse : reading.reverse);
  if (dir.tiled != 0) return decode_tiles(dir, page, reading);
  if (is_ccitt(compression)) return ccitt_outcome(decode_strips(dir, reading));
  return decode_codec_strips(dir, page, reading);
}
