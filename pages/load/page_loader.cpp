// One page from its IFD to the bitmap of its rows as stored.
#include "pages/load/page_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "pages/ccitt/fax_decoder.h"
#include "pages/codecs/codecs.h"
#include "pages/load/prepare_page.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/strip_input.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_reader.h"

namespace {

PageLoad fail(PageLoad load, PageFault fault, int32_t status = 0) {
  load.fault = fault;
  load.status = status;
  return load;
}

// Compressions that take a Predictor (TIFF 6.0 section 14): LZW and Deflate.
bool takes_predictor(uint32_t compression) {
  return compression == 5 || compression == 8 || compression == 32946;
}

bool is_ccitt(uint32_t compression) { return compression >= 2 && compression <= 4; }

// How the page's samples become the bitmap's bits, where 1 is white.
struct BitSense {
  int negate = 0;     // complement the raw samples
  int uniform = -1;   // 0 or 1: every pixel that colour (a map of two equal colours)
};

// PhotometricInterpretation 3 (palette) with one bit per pixel: each of the
// two ColorMap entries is black when its luminance, 0.299 R + 0.587 G +
// 0.114 B, is below half. Maps of values below 256 only are taken as 8-bit
// maps, as libtiff takes them. False when the map does not hold two colours.
bool palette_sense(const TiffDirectory& dir, BitSense& sense) {
  const size_t n = dir.color_map_values.size() / 3;
  if (dir.has_color_map == 0 || n < 2) return false;
  const std::vector<uint16_t>& v = dir.color_map_values;
  uint32_t largest = 0;
  for (size_t i = 0; i < 2; ++i)
    for (size_t c = 0; c < 3; ++c) largest = std::max<uint32_t>(largest, v[c * n + i]);
  const uint64_t full = largest < 256 ? 255 : 65535;
  int white[2];
  for (size_t i = 0; i < 2; ++i) {
    const uint64_t luminance = 299u * v[i] + 587u * v[n + i] + 114u * v[2 * n + i];  // x 1000
    white[i] = 2 * luminance >= 1000 * full ? 1 : 0;
  }
  if (white[0] == white[1])
    sense.uniform = white[0];
  else
    sense.negate = white[0];  // sample 0 white: complement, as for WhiteIsZero
  return true;
}

// Writers code each strip of a coded page on its own (the first row against a
// white reference row, Group 4 strips each with their own end code), so a page
// of several strips is decoded strip by strip into the same bitmap.
int32_t decode_strips(const TiffDirectory& dir, int compression, uint32_t t4_options, int negate,
                      FaxPageReport* report) {
  const uint32_t width = dir.image_width;
  const uint32_t rows = dir.image_length;
  if (dir.strip_count <= 1)
    return decode_page_reporting(width, rows, compression, t4_options, negate, fetch_strip_data, store_rows, report);
  const uint32_t rows_per_strip = dir.tile_length;
  uint32_t done = 0;
  for (uint32_t strip = 0; strip < dir.strip_count && done < rows; ++strip) {
    uint32_t strip_rows = rows - done < rows_per_strip ? rows - done : rows_per_strip;
    select_strip(strip);
    int32_t status =
        decode_page_reporting(width, strip_rows, compression, t4_options, negate, fetch_selected_strip, store_rows,
                              report);
    if (status != fax_ok) return status;
    done += strip_rows;
  }
  return fax_ok;
}

// The coded bytes of strips or tiles, read a run at a time: those that lie
// back to back in the file (as writers put them) come in one read, the others
// one by one. The buffer only grows (its new bytes are the only ones ever
// cleared), so a page of many tiles costs no more than the bound of one.
struct CodedStrips {
  std::vector<uint8_t> buffer;
  uint32_t first = 0;               // the run's first strip
  uint32_t count = 0;               // strips held
  std::vector<uint32_t> starts;     // where each begins in `buffer`
  std::vector<uint32_t> lengths;    // and its bytes
};

// The bytes of one strip or tile as a decoder takes them: `slack` more bytes
// after them may be read (the next one's, or cleared ones), see codecs.h.
struct CodedBytes {
  const uint8_t* data = nullptr;
  size_t length = 0;
  size_t slack = 0;
};

// Makes room for `size` bytes and the slack after them.
void reserve_coded(CodedStrips& coded, size_t size) {
  if (coded.buffer.size() < size + codec_wanted_slack) coded.buffer.resize(size + codec_wanted_slack);
}

// Reads strip or tile `index` alone into `coded`, up to `most` bytes: no
// coding here codes rows in more than three times their size (LZW with a
// Clear code after every byte, 18 bits a byte, comes closest), so what lies
// beyond that bound cannot change a sound page, and a strip that claims
// gigabytes takes no more memory than its rows. False on a read error.
bool read_one_strip(uint32_t index, size_t most, CodedStrips& coded) {
  size_t length = 0;
  select_strip(index);
  constexpr size_t chunk = 32768;
  bool ok = true;
  while (length < most) {
    reserve_coded(coded, length + chunk);
    uint32_t size = static_cast<uint32_t>(std::min(chunk, most - length));
    const int r = fetch_selected_strip(coded.buffer.data() + length, size);
    if (r != strip_data) {
      ok = r >= 0;
      break;
    }
    length += size;
  }
  reserve_coded(coded, length);
  coded.first = index;
  coded.count = 1;
  coded.starts.assign(1, 0);
  coded.lengths.assign(1, static_cast<uint32_t>(length));
  return ok;
}

// Whether strip or tile `index` is in `coded`'s run: one already read, or
// one read now of those from `index` on that lie back to back, each of at
// most `most` bytes and up to `most` bytes in all. A strip delivers the same
// bytes from a run as alone; a run whose read falls short is not taken, so
// that the end of the file and read errors show strip by strip as ever.
bool in_run(uint32_t index, size_t most, CodedStrips& coded) {
  if (index - coded.first < coded.count) return true;
  uint64_t total = 0;
  const uint32_t count = strips_back_to_back(index, most, most, total);
  if (count < 2) return false;
  reserve_coded(coded, static_cast<size_t>(total));
  if (!read_strip_run(index, coded.buffer.data(), static_cast<uint32_t>(total))) {
    coded.count = 0;
    return false;
  }
  const TiffDirectory& dir = *current_directory;
  coded.first = index;
  coded.count = count;
  coded.starts.resize(count);
  coded.lengths.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    coded.starts[i] = dir.strip_offsets[index + i] - dir.strip_offsets[index];
    coded.lengths[i] = dir.strip_byte_counts[index + i];
  }
  // The slack after the last one: cleared bytes, not an earlier page's.
  std::memset(coded.buffer.data() + total, 0, codec_wanted_slack);
  return true;
}

// Strip or tile `index` as a decoder takes it.
void coded_bytes(uint32_t index, size_t most, const CodedStrips& coded, CodedBytes& bytes) {
  const uint32_t i = index - coded.first;
  bytes.data = coded.buffer.data() + coded.starts[i];
  bytes.length = std::min<size_t>(coded.lengths[i], most);
  bytes.slack = coded.buffer.size() - coded.starts[i] - bytes.length;
}

// The coded bytes of strip or tile `index`, up to `most` bytes, from a run
// (in_run) or alone (read_one_strip). False on a read error.
bool read_strip(uint32_t index, size_t most, CodedStrips& coded, CodedBytes& bytes) {
  if (!in_run(index, most, coded) && !read_one_strip(index, most, coded)) {
    coded.count = 0;
    return false;
  }
  coded_bytes(index, most, coded, bytes);
  return true;
}

// The bound on the coded bytes of rows of `decoded` bytes that read_strip
// takes.
size_t coded_bound(uint64_t decoded) { return static_cast<size_t>(3 * decoded + (1u << 20)); }

// Every bit of `bytes` complemented; a plain loop, which the compiler
// turns into wide words.
void complement(uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

// Where decoding failed: the fault and, for the other codings, which strip
// or tile.
struct DecodeResult {
  PageFault fault = PageFault::none;
  int32_t status = 0;
  uint32_t index = 0;
};

DecodeResult decode_fault(PageFault fault, int32_t status, uint32_t index = 0) {
  DecodeResult r;
  r.fault = fault;
  r.status = status;
  r.index = index;
  return r;
}

// A CCITT status as the viewer words it.
DecodeResult ccitt_fault(int32_t status) {
  if (status == fax_bad_line_width || status == fax_bad_code) return decode_fault(PageFault::bad_code, status);
  return decode_fault(PageFault::bad_status, status);
}

DecodeResult codec_fault(CodecStatus status, uint32_t index) {
  if (status == codec_no_memory) return decode_fault(PageFault::no_room, 0);
  return decode_fault(PageFault::bad_data, status, index);
}

// Strips of the other codings (raw samples into the page's rows).
DecodeResult decode_codec_strips(const TiffDirectory& dir, PageBitmap& page) {
  const uint32_t rows = dir.image_length;
  const uint32_t rows_per_strip = dir.tile_length;
  CodedStrips coded;
  CodedBytes bytes;
  uint32_t done = 0;
  for (uint32_t strip = 0; done < rows; ++strip) {
    if (strip >= dir.strip_count) return codec_fault(codec_short_data, strip);
    const uint32_t strip_rows = std::min(rows - done, rows_per_strip);
    const uint64_t decoded = uint64_t{strip_rows} * page.bytes_per_row;
    if (!read_strip(strip, coded_bound(decoded), coded, bytes))
      return decode_fault(PageFault::bad_status, fax_read_error);
    const CodecStatus status = decode_strip(dir.compression, bytes.data, bytes.length, dir.image_width, strip_rows,
                                            page.data.get() + size_t{done} * page.bytes_per_row, bytes.slack);
    if (status != codec_ok) return codec_fault(status, strip);
    done += strip_rows;
  }
  return {};
}

// The CCITT decoder's source for a tile already read with its run: the same
// bytes in the same chunks as fetch_selected_strip gives from the file.
struct TileSource {
  const uint8_t* next = nullptr;
  size_t left = 0;
};
TileSource tile_source;

int fetch_tile_bytes(uint8_t* buffer, uint32_t& size) {
  if (tile_source.left == 0) return strip_end;
  if (size > tile_source.left) size = static_cast<uint32_t>(tile_source.left);
  std::memcpy(buffer, tile_source.next, size);
  tile_source.next += size;
  tile_source.left -= size;
  return strip_data;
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
  if (length > t.size - t.written) return store_rows_overflow;
  if (t.page_rows == 0) {
    std::memcpy(t.data + t.written, bytes, length);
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

// Tiled pages (TIFF 6.0 section 15): each tile a small image of its own, in
// every coding (a CCITT tile starts from an all-white reference row), placed
// row-major and cut at the page's right and bottom edges. The samples are
// complemented where `negate` is set: by the CCITT decoder, or as the tile
// is placed.
DecodeResult decode_tiles(const TiffDirectory& dir, PageBitmap& page, uint32_t t4_options, int negate,
                          uint32_t buffer_limit, FaxPageReport* report) {
  const uint32_t tile_width = dir.tile_width;
  const uint32_t tile_rows = dir.tile_length;
  const uint64_t tile_row_bytes = (uint64_t{tile_width} + 7) / 8;
  const uint64_t tile_bytes = tile_row_bytes * tile_rows;
  if (tile_bytes == 0 || tile_bytes > buffer_limit) return decode_fault(PageFault::no_room, 0);
  std::vector<uint8_t> tile;
  CodedStrips coded;
  CodedBytes bytes;
  try {
    tile.resize(static_cast<size_t>(tile_bytes));
  } catch (const std::bad_alloc&) {
    return decode_fault(PageFault::no_room, 0);
  }
  // Tiles that start on a byte fill every byte of the rows they reach, the
  // padding bits of each row's last byte from the tile's own; tiles that do
  // not leave those bits alone, so they are cleared first: a page loads the
  // same whatever its buffer held before.
  const bool bytewise = tile_width % 8 == 0;
  if (!bytewise) std::memset(page.data.get(), 0, size_t{page.rows} * page.bytes_per_row);
  const uint32_t compression = dir.compression;
  const bool ccitt = is_ccitt(compression);
  // The CCITT decoder complements its own rows; the others' are complemented
  // as they are placed, or (tiles that do not start on a byte) afterwards.
  const uint8_t flip = !ccitt && negate && bytewise ? 0xFF : 0x00;
  // No coding codes a tile in more than this (see read_one_strip); CCITT
  // tiles beyond it, or apart from the others, are read from the file as the
  // decoder asks.
  const size_t most = compression == 1 ? tile.size() : coded_bound(tile.size());
  for (uint32_t index = 0; index < dir.strip_count; ++index) {
    const uint32_t across = index % dir.tiles_across;
    const uint32_t down = index / dir.tiles_across;
    const uint64_t x0 = uint64_t{across} * tile_width;
    const uint64_t y0 = uint64_t{down} * tile_rows;
    if (y0 >= page.rows) break;
    if (ccitt) {
      FaxFetch fetch = fetch_selected_strip;
      if (in_run(index, most, coded)) {
        coded_bytes(index, most, coded, bytes);
        tile_source = TileSource{bytes.data, bytes.length};
        fetch = fetch_tile_bytes;
      } else {
        select_strip(index);
      }
      tile_sink = TileSink{tile.data(), tile.size(), 0, tile_row_bytes, 0, 0, 0};
      if (bytewise) {
        tile_sink.data = page.data.get() + y0 * page.bytes_per_row + x0 / 8;
        tile_sink.page_row_bytes = page.bytes_per_row;
        tile_sink.bytes = std::min<uint64_t>(tile_row_bytes, page.bytes_per_row - x0 / 8);
        tile_sink.page_rows = static_cast<uint32_t>(std::min<uint64_t>(tile_rows, page.rows - y0));
      }
      const int32_t status = decode_page_reporting(tile_width, tile_rows, static_cast<int>(compression),
                                                   t4_options, negate, fetch, store_tile_rows, report);
      if (status != fax_ok) return ccitt_fault(status);
      if (bytewise) continue;  // placed already
    } else {
      if (!read_strip(index, most, coded, bytes)) return decode_fault(PageFault::bad_status, fax_read_error);
      if (compression == 1) {
        // Raw samples: what the data do not reach is 0, as in uncompressed strips.
        const size_t n = std::min(bytes.length, tile.size());
        std::memcpy(tile.data(), bytes.data, n);
        std::memset(tile.data() + n, 0, tile.size() - n);
      } else {
        const CodecStatus status =
            decode_strip(compression, bytes.data, bytes.length, tile_width, tile_rows, tile.data(), bytes.slack);
        if (status != codec_ok) return codec_fault(status, index);
      }
    }
    const auto rows = static_cast<uint32_t>(std::min<uint64_t>(tile_rows, page.rows - y0));
    if (bytewise) {
      const size_t n = std::min<uint64_t>(tile_row_bytes, page.bytes_per_row - x0 / 8);
      place_tile_rows(tile.data(), tile_row_bytes, page.data.get() + y0 * page.bytes_per_row + x0 / 8,
                      page.bytes_per_row, n, rows, flip);
    } else {
      const auto width = static_cast<uint32_t>(std::min<uint64_t>(tile_width, page.width - x0));
      for (uint32_t y = 0; y < rows; ++y)
        copy_bits(tile.data() + y * tile_row_bytes, 0, page.data.get() + (y0 + y) * page.bytes_per_row, x0, width);
    }
  }
  if (!ccitt && negate && !bytewise) complement(page.data.get(), size_t{page.rows} * page.bytes_per_row);
  return {};
}

// Fills the page's rows as its coding says; the bits are the raw samples
// afterwards, complemented where `negate` is set. Every source reverses the
// bit order where `reverse` says, before any decoder sees the bytes.
// With `report`, the CCITT decoder's findings are added to it.
DecodeResult load_page_data(const TiffDirectory& dir, PageBitmap& page, uint32_t t4_options, int negate,
                            int reverse, uint32_t buffer_limit, FaxPageReport* report) {
  const uint32_t compression = dir.compression;
  if (dir.tiled == 0 && compression == 1) {
    const int status = load_uncompressed_page(page, negate, reverse);
    return status == 0 ? DecodeResult{} : decode_fault(PageFault::bad_status, status);
  }
  reverse_strip_bits(reverse);
  if (dir.tiled == 0 && is_ccitt(compression)) {
    const int32_t status = decode_strips(dir, static_cast<int>(compression), t4_options, negate, report);
    return status == fax_ok ? DecodeResult{} : ccitt_fault(status);
  }
  if (dir.tiled != 0) return decode_tiles(dir, page, t4_options, negate, buffer_limit, report);
  // The other codings' strips are complemented here, the whole page in one pass.
  const DecodeResult result = decode_codec_strips(dir, page);
  if (result.fault == PageFault::none && negate) complement(page.data.get(), size_t{page.rows} * page.bytes_per_row);
  return result;
}

// The name of a coding in messages.
const char* coding_name(uint32_t compression) {
  switch (compression) {
    case 1: return "uncompressed";
    case 2: return "modified Huffman";
    case 3: return "Group 3";
    case 4: return "Group 4";
    case 5: return "LZW";
    case 8:
    case 32946: return "Deflate";
    case 32773: return "PackBits";
    case 34661: return "JBIG";
    default: return "coded";
  }
}

}  // namespace

uint32_t buffer_limit_from(const char* text) {
  if (text == nullptr || *text == '\0') return default_buffer_limit;
  uint64_t mib = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return default_buffer_limit;
    mib = mib * 10 + static_cast<uint64_t>(*c - '0');
    if (mib >= 4096) mib = 4096;  // the whole 32-bit range already
  }
  if (mib == 0) return default_buffer_limit;
  if (mib >= 4096) return UINT32_MAX;
  return static_cast<uint32_t>(mib << 20);
}

PageLoad load_page(uint32_t offset, const PageSettings& settings) {
  PageLoad load;
  TiffDirectory* dir = current_directory;
  if (read_directory(offset, dir, load.next_offset) != 0) return fail(load, PageFault::bad_directory);
  load.page_number = dir->page_number;
  load.page_count = dir->page_count;
  if (dir->bits_per_pixel != 1) return fail(load, PageFault::not_bilevel);
  const bool ccitt_or_none = dir->compression >= 1 && dir->compression <= 4;
  if (!ccitt_or_none && !codec_handles(dir->compression)) return fail(load, PageFault::not_ccitt);
  // T4Options belong to the page's own Group 3 coding, not to an override.
  const uint32_t t4_options = settings.group_override == 0 && dir->compression == 3 ? dir->t4_options : 0;
  // The override names a CCITT group: it exchanges 2, 3 and 4 and can send
  // an uncompressed page through the CCITT decoder, but leaves the other
  // codings to their own decoders.
  if (settings.group_override != 0 && ccitt_or_none)
    dir->compression = static_cast<uint32_t>(settings.group_override);
  load.compression = dir->compression;
  load.tiled = dir->tiled != 0;
  if (takes_predictor(dir->compression) && dir->predictor != 1)
    return fail(load, PageFault::bad_predictor, static_cast<int32_t>(std::min<uint32_t>(dir->predictor, INT32_MAX)));
  BitSense sense;
  sense.negate = dir->photometric == 0 ? 1 : 0;
  if (dir->photometric == 3 && !palette_sense(*dir, sense)) return fail(load, PageFault::not_bilevel);

  load.row_factor = settings.aspect ? row_factor(dir->x_resolution.numerator, dir->x_resolution.denominator,
                                                 dir->y_resolution.numerator, dir->y_resolution.denominator)
                                    : 1;

  PageBitmap& page = page_bitmap;
  page.width = dir->image_width;
  page.rows = dir->image_length;
  page.bytes_per_row = (page.width + 7u) / 8u;
  const uint64_t enlarge = settings.enlarge ? 4 : 1;
  const uint64_t bytes = enlarge * static_cast<uint64_t>(load.row_factor) * page.rows * page.bytes_per_row;
  if (bytes == 0 || bytes > settings.buffer_limit) return fail(load, PageFault::no_room);
  // The command loop and the display take the prepared page's width and rows
  // as signed 32-bit numbers.
  const uint64_t final_width = uint64_t{page.width} * (settings.enlarge ? 2u : 1u);
  const uint64_t final_rows =
      uint64_t{page.rows} * static_cast<uint64_t>(load.row_factor) * (settings.enlarge ? 2u : 1u);
  if (final_width > INT32_MAX || final_rows > INT32_MAX) return fail(load, PageFault::no_room);
  const uint64_t spare = final_rows * settings.spare_per_row;
  const bool spare_fits = spare <= UINT32_MAX - bytes;
  if (allocate_page_buffer(page, static_cast<uint32_t>(bytes), spare_fits ? static_cast<uint32_t>(spare) : 0) != 0)
    return fail(load, PageFault::no_room);
  page.write_pos = 0;

  const int negate = sense.negate ^ (settings.negate != 0);
  const int reverse = (dir->fill_order == 2) ^ (settings.reverse_bits != 0);

  FaxPageReport report;
  DecodeResult result =
      load_page_data(*dir, page, t4_options, negate, reverse, settings.buffer_limit, settings.forgiving ? &report : nullptr);
  if (settings.forgiving) {
    // A page whose end code comes early, or whose rows are followed by more
    // than the coding's end, is read again too.
    const bool only_unended =
        result.fault == PageFault::none && report.rows_after_end_code == 0 && report.unended_strips > 0;
    // Reading a page again takes a second page's room; a large page whose
    // only fault is what follows its rows keeps its rows as they decoded,
    // none of them vouched for.
    const bool keep_rows =
        only_unended && uint64_t{page.rows} * page.bytes_per_row > forgiving_reread_limit;
    const bool failed = result.fault != PageFault::none || report.rows_after_end_code > 0 || (only_unended && !keep_rows);
    const int32_t status = forgive_page(*dir, page, t4_options, negate, reverse, failed, load.damage);
    if (status >= 0) result = status == 0 ? DecodeResult{} : ccitt_fault(status);
    if (keep_rows) load.damage.rows = {FaxDamage{0, page.rows - 1, false}};
  }
  if (result.fault != PageFault::none) {
    load.strip = result.index;
    return fail(load, result.fault, result.status);
  }
  if (sense.uniform >= 0) {
    const int white = sense.uniform ^ (settings.negate != 0);
    std::memset(page.data.get(), white ? 0xFF : 0x00, size_t{page.rows} * page.bytes_per_row);
  }
  return load;
}

std::string page_fault_message(const PageLoad& load, const std::string& path) {
  char number[16];
  switch (load.fault) {
    case PageFault::none:
      return "";
    case PageFault::bad_directory:
      return "Error reading IFD in " + path;
    case PageFault::not_bilevel:
      return "Invalid TIFF file " + path;
    case PageFault::not_ccitt:
      return "TIFF file " + path + " is not compressed using G3 or G4";
    case PageFault::no_room:
      return "Not enough room for image buffer";
    case PageFault::bad_code:
      return "Invalid line width or code.  Try /R option.\n";
    case PageFault::bad_status:
      std::snprintf(number, sizeof number, "%d", static_cast<int>(load.status));
      return std::string("Status is ") + number + "\n";
    case PageFault::bad_predictor:
      std::snprintf(number, sizeof number, "%d", static_cast<int>(load.status));
      return "TIFF file " + path + " uses Predictor " + number + ", which the viewer does not read";
    case PageFault::bad_data:
      std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(load.strip) + 1);
      return "TIFF file " + path + " has damaged " + coding_name(load.compression) + " data in " +
             (load.tiled ? "tile " : "strip ") + number + ": " +
             codec_status_text(static_cast<CodecStatus>(load.status));
  }
  return "";
}
