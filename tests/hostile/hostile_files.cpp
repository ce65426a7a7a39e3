// The hostile files: each built from a sound page by the TIFF builder, then
// damaged, or built with sizes and places no sound file has.
#include "hostile_files.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <tuple>

#include <libdeflate.h>

#include "codec_test_coders.h"
#include "fax_test_encoder.h"
#include "support/tiff_builder.h"
#include "pages/codecs/codecs.h"

#if FAXSHOW_JBIG
extern "C" {
#include <jbig.h>
}
#endif

using namespace tiffbuild;

namespace hostile {

std::string status(int32_t n) { return "Status is " + std::to_string(n); }

std::string with_path(const std::string& message, const std::string& path) {
  const size_t at = message.find("%s");
  if (at == std::string::npos) return message;
  return message.substr(0, at) + path + message.substr(at + 2);
}

std::vector<std::string> audit_statuses(const HostileFile& h) {
  if (h.messages.empty()) return {"clean"};
  const std::string failed = h.forgiven ? "damaged" : "unreadable";
  if (h.may_decode) return {failed, "clean"};
  return {failed};
}

namespace {

using Bytes = std::vector<uint8_t>;

// 256 MiB, the loader's default page buffer limit.
constexpr uint64_t buffer_limit = uint64_t{256} << 20;

uint64_t page_bytes(uint64_t width, uint64_t rows) {
  const uint64_t bytes = (width + 7) / 8 * rows;
  return bytes <= buffer_limit ? bytes : 0;
}

// One page with its strips, laid out by the builder. With `data_last` the
// strips come after the IFD, at the end of the file, so that cutting the file
// cuts the strips and leaves their byte counts pointing past its end.
struct Page {
  uint32_t width = 0;
  uint32_t rows = 0;
  uint32_t compression = 1;
  std::vector<Bytes> strips;
  uint32_t rows_per_strip = 0;         // 0: no RowsPerStrip entry
  std::vector<uint64_t> byte_counts;   // empty: each strip's size
  std::vector<Entry> extra;            // further entries (tags not already given)
  bool data_last = false;
  uint32_t photometric = 0;
};

std::vector<Entry> page_entries(const Page& p, const std::vector<uint64_t>& offsets) {
  std::vector<uint64_t> counts = p.byte_counts;
  if (counts.empty())
    for (const Bytes& s : p.strips) counts.push_back(s.size());
  std::vector<Entry> e = {long_entry(256, {p.width}),  long_entry(257, {p.rows}),
                          short_entry(258, {1}),       short_entry(259, {p.compression}),
                          short_entry(262, {p.photometric}), long_entry(273, offsets),
                          short_entry(277, {1}),       long_entry(279, counts)};
  if (p.rows_per_strip != 0) e.push_back(long_entry(278, {p.rows_per_strip}));
  for (const Entry& x : p.extra) e.push_back(x);
  return e;
}

Bytes build(const Page& p) {
  if (!p.data_last) {
    TiffBuilder b;
    std::vector<uint64_t> offsets;
    for (const Bytes& s : p.strips) offsets.push_back(b.add_data(s));
    Ifd ifd;
    ifd.entries = page_entries(p, offsets);
    ifd.sort_entries = true;
    b.add_ifd(ifd);
    return b.build();
  }
  // Laid out once to learn where the trailer starts; the offsets' values do
  // not change the layout.
  Bytes trailer;
  std::vector<uint64_t> at;
  for (const Bytes& s : p.strips) {
    at.push_back(trailer.size());
    trailer.insert(trailer.end(), s.begin(), s.end());
  }
  TiffBuilder b;
  Ifd ifd;
  ifd.entries = page_entries(p, std::vector<uint64_t>(p.strips.size(), 0));
  ifd.sort_entries = true;
  b.add_ifd(ifd);
  b.set_trailer(trailer);
  const auto start = static_cast<uint64_t>(b.build().size() - trailer.size());
  for (uint64_t& a : at) a += start;
  b.ifd(0).entries = page_entries(p, at);
  return b.build();
}

// A small deterministic generator, so that every build damages the same bits.
struct Lcg {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(state >> 33);
  }
};

// A coding of the framed test page, strip by strip.
struct Coding {
  std::string name;
  uint32_t compression;
  std::function<Bytes(const faxenc::Bitmap&)> encode;
  std::vector<Entry> extra;
  std::vector<std::string> messages;  // what damage to its data may end with
};

faxenc::Bitmap strip_of(const faxenc::Bitmap& page, uint32_t first, uint32_t count) {
  faxenc::Bitmap s = faxenc::make_bitmap(page.width, count);
  for (uint32_t y = 0; y < count; ++y)
    for (uint32_t x = 0; x < page.width; ++x)
      if (page.pixel(first + y, x)) s.set(y, x);
  return s;
}

Page coded_page(const Coding& c, uint32_t width, uint32_t rows, uint32_t rows_per_strip) {
  const faxenc::Bitmap bitmap = faxenc::framed_test_page(width, rows);
  Page p;
  p.width = width;
  p.rows = rows;
  p.compression = c.compression;
  p.extra = c.extra;
  const uint32_t per = rows_per_strip == 0 ? rows : rows_per_strip;
  for (uint32_t first = 0; first < rows; first += per)
    p.strips.push_back(c.encode(strip_of(bitmap, first, std::min(per, rows - first))));
  p.rows_per_strip = rows_per_strip;
  return p;
}

// Truncations and bit flips of one coding's page; the forgiving reading
// writes each CCITT one whole.
void damaged_pages(const Coding& c, std::vector<HostileFile>& out) {
  const size_t first = out.size();
  constexpr uint32_t width = 300, rows = 60;
  const uint64_t buffer = page_bytes(width, rows);
  const Page sound = coded_page(c, width, rows, 0);
  const Bytes& data = sound.strips[0];

  // Cut at a quarter, half and nine tenths of the strip: once with the byte
  // count still claiming the whole strip past the end of the file, once with
  // the count telling the truth about what is left.
  for (const uint32_t tenths : {3u, 5u, 9u}) {
    const size_t keep = data.size() * tenths / 10;
    Page past_end = sound;
    past_end.data_last = true;
    Bytes file = build(past_end);
    file.resize(file.size() - (data.size() - keep));
    out.push_back({c.name + "-cut-" + std::to_string(tenths) + "0pc-count-past-end", file, c.messages,
                   false, buffer});
    Page honest = sound;
    honest.strips[0].resize(keep);
    out.push_back({c.name + "-cut-" + std::to_string(tenths) + "0pc", build(honest), c.messages, false,
                   buffer});
  }
  // Single bits flipped at places chosen by a fixed seed, and a burst of
  // random bytes; either may happen to leave a stream that still decodes.
  Lcg lcg{c.compression * 7919u + data.size()};
  for (int i = 0; i < 6; ++i) {
    Page flipped = sound;
    const size_t bit = lcg.next() % (data.size() * 8);
    flipped.strips[0][bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
    out.push_back({c.name + "-flip-bit-" + std::to_string(bit), build(flipped), c.messages, true, buffer});
  }
  {
    Page burst = sound;
    const size_t at = data.size() * 2 / 5;
    for (size_t i = at; i < std::min(data.size(), at + 16); ++i)
      burst.strips[0][i] = static_cast<uint8_t>(lcg.next());
    out.push_back({c.name + "-burst-16-bytes", build(burst), c.messages, true, buffer});
  }
  {  // The same damage in the middle strip of three.
    Page strips = coded_page(c, width, rows, 20);
    Bytes& middle = strips.strips[1];
    for (size_t i = middle.size() / 3; i < std::min(middle.size(), middle.size() / 3 + 4); ++i)
      middle[i] = static_cast<uint8_t>(~middle[i]);
    out.push_back({c.name + "-strips-middle-damaged", build(strips), c.messages, true, buffer});
    strips.strips[2].clear();
    out.push_back({c.name + "-strips-last-empty", build(strips), c.messages, true, buffer});
  }
  if (c.compression >= 2 && c.compression <= 4)
    for (size_t i = first; i < out.size(); ++i) out[i].forgiven = true;
}

std::vector<std::string> with(std::vector<std::string> messages, const std::string& more) {
  messages.push_back(more);
  return messages;
}

std::vector<Coding> ccitt_codings() {
  const std::vector<std::string> ccitt = {bad_code, status(9001)};
  return {
      {"mh", 2, [](const faxenc::Bitmap& b) { return faxenc::encode_mh(b); }, {}, ccitt},
      {"g3", 3, [](const faxenc::Bitmap& b) { return faxenc::encode_g3(b, {true, false, 6}); }, {}, ccitt},
      {"g3-fill", 3, [](const faxenc::Bitmap& b) { return faxenc::encode_g3(b, {true, true, 6}); },
       {long_entry(292, {4})}, ccitt},
      {"g4", 4, [](const faxenc::Bitmap& b) { return faxenc::encode_g4(b, true); }, {}, ccitt},
      {"g3-2d", 3,
       [](const faxenc::Bitmap& b) {
         faxenc::G3TwoDOptions o;
         o.k = 4;
         o.rtc_eols = 6;
         return faxenc::encode_g3_2d(b, o);
       },
       {long_entry(292, {1})}, with(ccitt, status(9008))},
  };
}

// Coded bytes of one row's worth of codes, repeated.
Bytes repeated_bits(const std::string& bits, size_t times, const std::string& prefix = "",
                    const std::string& suffix = "") {
  faxenc::BitWriter w;
  w.put_bits(prefix);
  for (size_t i = 0; i < times; ++i) w.put_bits(bits);
  w.put_bits(suffix);
  return w.bytes;
}

HostileFile refused(std::string name, const Page& p, std::string message, uint64_t buffer) {
  return {std::move(name), build(p), {std::move(message)}, false, buffer};
}

// `h` with every page written by the forgiving reading.
HostileFile forgiving(HostileFile h) {
  h.forgiven = true;
  return h;
}

// CCITT streams no writer makes: giant pages, codes that never end a row.
void ccitt_streams(std::vector<HostileFile>& out) {
  const std::vector<std::string> ccitt = {bad_code, status(9001)};
  auto page = [](uint32_t width, uint32_t rows, uint32_t compression, Bytes strip) {
    Page p;
    p.width = width;
    p.rows = rows;
    p.compression = compression;
    p.strips = {std::move(strip)};
    return p;
  };
  // Pages that declare far more than their few bytes hold.
  out.push_back(refused("g4-giant-page-beyond-limit", page(524288, 0x7FFFFFFF, 4, Bytes{0xFF}), no_room, 0));
  out.push_back(refused("g4-widest-rows-beyond-limit", page(524288, 8192, 4, Bytes{0xFF}), no_room, 0));
  out.push_back(refused("g4-wider-than-decoder", page(524289, 8, 4, Bytes{0xFF}), bad_code,
                        page_bytes(524289, 8)));
  // Every stream from here on fits its buffer and the decoder's width: the
  // forgiving reading writes its page.
  const size_t readable = out.size();
  // 1,728 x 300,000 within the limit: the buffer is taken, the data end after
  // a few all-white rows.
  out.push_back(refused("g4-tall-page-few-bytes", page(1728, 300000, 4, Bytes(8, 0xFF)), status(9001),
                        page_bytes(1728, 300000)));
  out.push_back(refused("g3-tall-page-few-bytes", page(1728, 300000, 3, repeated_bits("000000000001" "010011011" "00110101", 4)),
                        status(9001), page_bytes(1728, 300000)));
  // Make-up codes without end: 2560 white, over and over, in one row, until
  // the data end; and the same flood closed by a terminating code, far past
  // the width.
  for (const bool closed : {false, true}) {
    const std::string end = closed ? "00110101" : "";
    const std::string name = closed ? "make-up-past-width" : "endless-make-up";
    const std::string expected = closed ? std::string(bad_code) : status(9001);
    out.push_back(refused("mh-" + name, page(1728, 4, 2, repeated_bits("000000011111", 4000, "", end)),
                          expected, page_bytes(1728, 4)));
    out.push_back(refused("g3-" + name,
                          page(1728, 4, 3, repeated_bits("000000011111", 4000, "000000000001", end)),
                          expected, page_bytes(1728, 4)));
    out.push_back(refused("g4-horizontal-" + name,
                          page(1728, 4, 4, repeated_bits("000000011111", 4000, "001", closed ? end + "0000110111" : end)), expected,
                          page_bytes(1728, 4)));
  }
  // Horizontal mode with runs of 0, which move nothing: a decoder that
  // waited for progress would never end.
  out.push_back({"g4-horizontal-zero-runs", build(page(1728, 4, 4, repeated_bits("001" "00110101" "0000110111", 20000))),
                 ccitt, true, page_bytes(1728, 4)});
  // EOLs without rows, fill bits for ever, and a megabyte of 1 bits.
  out.push_back({"g3-endless-eols", build(page(1728, 100, 3, repeated_bits("000000000001", 50000))), ccitt,
                 true, page_bytes(1728, 100)});
  out.push_back({"g3-fill-for-ever", build(page(1728, 100, 3, Bytes(1 << 20, 0))), ccitt, true,
                 page_bytes(1728, 100)});
  out.push_back({"g4-ones-for-ever", build(page(1728, 2000, 4, Bytes(1 << 20, 0xFF))), ccitt, true,
                 page_bytes(1728, 2000)});
  // Pass modes on an all-white reference: each one ends a row at once.
  out.push_back({"g4-pass-modes", build(page(1728, 50000, 4, repeated_bits("0001", 1 << 18))), ccitt, true,
                 page_bytes(1728, 50000)});
  // The extension code in a two-dimensional row, then noise.
  out.push_back({"g4-extension-code", build(page(64, 4, 4, repeated_bits("0000001111" "1010", 64))),
                 {bad_code, status(9001), status(9008)}, true, page_bytes(64, 4)});
  out.push_back({"g4-other-extension", build(page(64, 4, 4, repeated_bits("0000001011" "1111", 64))),
                 {bad_code, status(9001)}, false, page_bytes(64, 4)});
  for (size_t i = readable; i < out.size(); ++i) out[i].forgiven = true;
}

// Directories whose strips point where nothing is, or are out of proportion.
void strip_layouts(std::vector<HostileFile>& out) {
  const std::vector<Coding> codings = ccitt_codings();
  const Coding& g4 = codings[3];
  const Page sound = coded_page(g4, 300, 60, 0);
  const uint64_t buffer = page_bytes(300, 60);
  {
    Page p = sound;
    p.byte_counts = {0xFFFFFFF0u};
    // The strip is all there; the read stops at the end of the file.
    out.push_back({"strip-count-beyond-file", build(p), {}, true, buffer});
  }
  {
    Page p = sound;
    p.data_last = true;
    Bytes file = build(p);
    file.resize(file.size() - p.strips[0].size());  // the strip starts at the end of the file
    out.push_back(forgiving({"strip-at-end-of-file", file, {status(9001)}, false, buffer}));
  }
  {  // Three strips of one place: the same bytes decoded three times.
    Page p = coded_page(g4, 300, 60, 20);
    p.strips = {p.strips[0], p.strips[0], p.strips[0]};
    TiffBuilder b;
    const uint32_t at = b.add_data(p.strips[0]);
    Ifd ifd;
    ifd.entries = page_entries(p, {at, at, at});
    ifd.sort_entries = true;
    b.add_ifd(ifd);
    out.push_back({"strips-overlap", b.build(), {}, true, buffer});
  }
  {  // 65,536 strips of no bytes, all at one place, for a page of one row each.
    Page p;
    p.width = 1728;
    p.rows = 65536;
    p.compression = 4;
    p.rows_per_strip = 1;
    p.strips.assign(65536, Bytes{});
    TiffBuilder b;
    const uint32_t at = b.add_data(Bytes{0});
    Ifd ifd;
    ifd.entries = page_entries(p, std::vector<uint64_t>(p.strips.size(), at));
    ifd.sort_entries = true;
    b.add_ifd(ifd);
    // Byte counts of 0 are estimated to the end of the file, as libtiff
    // estimates them: every strip then reads the rest of the file.
    out.push_back(
        forgiving({"many-empty-strips", b.build(), {status(9001), bad_code}, true, page_bytes(1728, 65536)}));
  }
  {  // Uncompressed rows cut short.
    const faxenc::Bitmap b = faxenc::framed_test_page(300, 60);
    Page p;
    p.width = 300;
    p.rows = 60;
    p.compression = 1;
    p.strips = {Bytes(b.bits.begin(), b.bits.begin() + static_cast<long>(b.bits.size() / 2))};
    const std::string cut =
        "TIFF file %s has damaged uncompressed data in strip 1: the data end before the rows are filled";
    out.push_back(forgiving({"uncompressed-half-missing", build(p), {cut, status(9012)}, false, buffer}));
    p.strips[0].clear();
    // A byte count of 0 is estimated to the end of the file: the IFD's bytes may fill the rows.
    out.push_back(forgiving({"uncompressed-no-data", build(p), {cut, status(9012)}, true, buffer}));
  }
}


// The coded bytes of the other codings, made by the codecs' test coders and
// the libraries themselves.
Bytes packbits(const Bytes& data) {
  Bytes out;
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    size_t n = 0;
    while (i + n < data.size() && n < 128 &&
           !(i + n + 2 < data.size() && data[i + n] == data[i + n + 1] && data[i + n] == data[i + n + 2]))
      ++n;
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    i += n;
  }
  return out;
}

Bytes zlib(const Bytes& data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(9);
  Bytes out(libdeflate_zlib_compress_bound(c, data.size()));
  out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

#if FAXSHOW_JBIG
void append_to(unsigned char* start, size_t length, void* out) {
  static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), start, start + length);
}

// One bi-level image entity, stored as HylaFAX stores it (FillOrder 2, the
// entity's bytes as they are).
Bytes jbig(const faxenc::Bitmap& b) {
  Bytes image = b.bits;
  Bytes coded;
  unsigned char* planes[1] = {image.data()};
  jbg_enc_state e;
  jbg_enc_init(&e, b.width, b.rows, 1, planes, append_to, &coded);
  jbg_enc_options(&e, JBG_ILEAVE | JBG_SMID, JBG_TPBON, 128, 8, 0);
  jbg_enc_out(&e);
  jbg_enc_free(&e);
  return coded;
}
#endif

Bytes raw_bits(const faxenc::Bitmap& b) { return b.bits; }

std::vector<std::string> damaged_data(const std::string& coding, const std::vector<std::string>& reasons) {
  std::vector<std::string> m;
  for (const char* unit : {"strip", "tile"})
    for (int n = 1; n <= 8; ++n)
      for (const std::string& r : reasons)
        m.push_back("TIFF file %s has damaged " + coding + " data in " + unit + " " + std::to_string(n) +
                    ": " + r);
  return m;
}

constexpr const char short_data[] = "the data end before the rows are filled";
constexpr const char excess_data[] = "the data expand beyond the rows";
constexpr const char truncated[] = "the data end inside a code or run";

std::vector<Coding> other_codings() {
  std::vector<Coding> c = {
      {"lzw", 5, [](const faxenc::Bitmap& b) { return pack_lzw_codes(lzw_codes(b.bits), false); }, {},
       damaged_data("LZW", {short_data, excess_data, truncated, "LZW code beyond the table"})},
      {"packbits", 32773, [](const faxenc::Bitmap& b) { return packbits(b.bits); }, {},
       damaged_data("PackBits", {short_data, excess_data, truncated, "PackBits run past the end of the rows"})},
      {"deflate", 8, [](const faxenc::Bitmap& b) { return zlib(b.bits); }, {},
       damaged_data("Deflate", {short_data, excess_data, "Deflate data are damaged"})},
      {"old-deflate", 32946, [](const faxenc::Bitmap& b) { return zlib(b.bits); }, {},
       damaged_data("Deflate", {short_data, excess_data, "Deflate data are damaged"})},
  };
#if FAXSHOW_JBIG
  c.push_back({"jbig", 34661, jbig, {short_entry(266, {2})},
               damaged_data("JBIG", {"JBIG data are damaged", truncated, "JBIG image is not one bi-level image",
                                     "JBIG image size differs from the page's"})});
#endif
  return c;
}

// A tiled page: each tile of `tile_width` x `tile_length` coded on its own,
// the edge tiles padded white; `offsets` and `counts` replace the tiles' own
// where given.
Bytes tiled(const Coding& c, uint32_t width, uint32_t rows, uint32_t tile_width, uint32_t tile_length,
            std::function<void(std::vector<uint64_t>&, std::vector<uint64_t>&)> alter = {}) {
  const faxenc::Bitmap page = faxenc::framed_test_page(width, rows);
  TiffBuilder b;
  std::vector<uint64_t> offsets, counts;
  for (uint32_t ty = 0; ty < rows; ty += tile_length)
    for (uint32_t tx = 0; tx < width; tx += tile_width) {
      faxenc::Bitmap tile = faxenc::make_bitmap(tile_width, tile_length);
      for (uint32_t y = 0; y < tile_length && ty + y < rows; ++y)
        for (uint32_t x = 0; x < tile_width && tx + x < width; ++x)
          if (page.pixel(ty + y, tx + x)) tile.set(y, x);
      const Bytes coded = c.encode(tile);
      offsets.push_back(b.add_data(coded));
      counts.push_back(coded.size());
    }
  if (alter) alter(offsets, counts);
  Ifd ifd;
  ifd.entries = {long_entry(256, {width}),       long_entry(257, {rows}),         short_entry(258, {1}),
                 short_entry(259, {c.compression}), short_entry(262, {0}),        short_entry(277, {1}),
                 long_entry(322, {tile_width}),  long_entry(323, {tile_length}),  long_entry(324, offsets),
                 long_entry(325, counts)};
  for (const Entry& x : c.extra) ifd.entries.push_back(x);
  ifd.sort_entries = true;
  b.add_ifd(ifd);
  return b.build();
}

void tiled_pages(std::vector<HostileFile>& out) {
  std::vector<Coding> codings = ccitt_codings();
  const size_t ccitt_count = codings.size();
  for (const Coding& c : other_codings()) codings.push_back(c);
  const uint64_t buffer = page_bytes(300, 60);
  for (size_t k = 0; k < codings.size(); ++k) {
    const Coding& c = codings[k];
    if (c.name == "g3-fill" || c.name == "old-deflate") continue;
    // The forgiving reading reads every CCITT tile as a strip of its own.
    const bool forgiven = k < ccitt_count;
    // Every tile at the first one's place: the same bytes placed everywhere.
    out.push_back({c.name + "-tiles-overlap",
                   tiled(c, 300, 60, 128, 32, [](std::vector<uint64_t>& o, std::vector<uint64_t>& n) {
                     for (size_t i = 1; i < o.size(); ++i) {
                       o[i] = o[0];
                       n[i] = n[0];
                     }
                   }),
                   c.messages, true, buffer, forgiven});
    out.push_back({c.name + "-tile-past-end",
                   tiled(c, 300, 60, 128, 32, [](std::vector<uint64_t>& o, std::vector<uint64_t>&) {
                     o[3] = 0xFFFFFF00u;
                   }),
                   c.messages, false, buffer, forgiven});
    out.push_back({c.name + "-tile-count-past-end",
                   tiled(c, 300, 60, 128, 32, [](std::vector<uint64_t>&, std::vector<uint64_t>& n) {
                     n.back() = 0xFFFFFFF0u;
                   }),
                   c.messages, true, buffer, forgiven});
    out.push_back({c.name + "-tiles-missing",
                   tiled(c, 300, 60, 128, 32, [](std::vector<uint64_t>& o, std::vector<uint64_t>& n) {
                     o.resize(2);
                     n.resize(2);
                   }),
                   with(c.messages, bad_directory), false, buffer});
  }
  const Coding& g4 = codings[3];
  // Tiles far larger than the page, or than any buffer.
  out.push_back({"g4-tile-larger-than-page", tiled(g4, 40, 20, 4096, 4096), {no_room}, true, buffer});
  {  // A page of 40 x 20 pixels in one tile of 65,536 x 8,192 (64 MiB), all
     // white, in Group 4 (a V0 code a row) and Deflate: the tile's rows below
     // the page are no part of it and take no memory.
    const uint32_t tile_width = 65536;
    const uint32_t tile_length = 8192;
    const Bytes g4_tile(tile_length / 8, 0xFF);
    const Bytes deflate_tile = zlib(Bytes(size_t{tile_width / 8} * tile_length, 0));
    for (const auto& [name, compression, data] :
         {std::tuple<const char*, uint32_t, const Bytes&>{"g4-tile-far-larger-than-page", 4, g4_tile},
          {"deflate-tile-far-larger-than-page", 8, deflate_tile}}) {
      TiffBuilder b;
      const uint32_t at = b.add_data(data);
      b.add_ifd({long_entry(256, {40}), long_entry(257, {20}), short_entry(258, {1}), short_entry(259, {compression}),
                 short_entry(262, {0}), short_entry(277, {1}), long_entry(322, {tile_width}),
                 long_entry(323, {tile_length}), long_entry(324, {at}), long_entry(325, {data.size()})});
      out.push_back({name, b.build(), {no_room}, true, page_bytes(40, 20)});
    }
  }
  {  // TileWidth and TileLength that make a tile of 2^40 pixels.
    TiffBuilder b;
    const uint32_t at = b.add_data(Bytes{0xFF});
    b.add_ifd({long_entry(256, {300}), long_entry(257, {60}), short_entry(258, {1}), short_entry(259, {4}),
               short_entry(262, {0}), short_entry(277, {1}), long_entry(322, {1u << 20}),
               long_entry(323, {1u << 20}), long_entry(324, {at}), long_entry(325, {1})});
    // Only its rows inside the page are held: its width, beyond what the
    // decoder takes, is what refuses it.
    out.push_back({"g4-tile-of-2-40-pixels", b.build(), {no_room, bad_directory, bad_code}, false, buffer});
  }
}

// Streams of the other codings that no writer makes.
void other_streams(std::vector<HostileFile>& out) {
  auto page = [](uint32_t width, uint32_t rows, uint32_t compression, Bytes strip,
                 std::vector<Entry> extra = {}) {
    Page p;
    p.width = width;
    p.rows = rows;
    p.compression = compression;
    p.strips = {std::move(strip)};
    p.extra = std::move(extra);
    return p;
  };
  auto data_message = [](const std::string& coding, const std::string& reason) {
    return "TIFF file %s has damaged " + coding + " data in strip 1: " + reason;
  };
  {  // LZW that never clears: after the table is full, 12-bit codes on and
    // on, as TIFF allows; a page of 1-byte rows that they fill exactly.
    std::vector<uint32_t> codes = {256};
    for (int i = 0; i < 20000; ++i) codes.push_back(static_cast<uint32_t>(i % 7 == 0 ? 0xFF : 0));
    codes.push_back(257);
    out.push_back({"lzw-never-clears", build(page(8, 20000, 5, pack_lzw_codes(codes, false))), {}, true,
                   page_bytes(8, 20000)});
    out.push_back(refused("lzw-code-beyond-table", page(64, 8, 5, pack_lzw_codes({256, 0, 300, 257}, false)),
                          data_message("LZW", "LZW code beyond the table"), page_bytes(64, 8)));
    out.push_back(refused("lzw-no-end-code", page(64, 8, 5, pack_lzw_codes({256, 0, 0}, false)),
                          data_message("LZW", truncated), page_bytes(64, 8)));
    out.push_back({"lzw-runs-on-after-end", build(page(8, 1, 5, pack_lzw_codes({256, 0, 257, 1, 2, 3, 300}, false))),
                   {data_message("LZW", excess_data)}, true, page_bytes(8, 1)});
  }
  {  // Deflate bombs: a few kilobytes that inflate to 64 MiB, for small and tall pages.
    const Bytes bomb = zlib(Bytes(64u << 20, 0));
    out.push_back(refused("deflate-bomb", page(300, 60, 8, bomb), data_message("Deflate", excess_data),
                          page_bytes(300, 60)));
    out.push_back({"deflate-bomb-tall-page", build(page(1728, 200000, 8, bomb)),
                   {data_message("Deflate", excess_data)}, false, page_bytes(1728, 200000)});
    Bytes cut = bomb;
    cut.resize(cut.size() / 2);
    out.push_back(refused("deflate-bomb-cut", page(8192, 8192, 8, cut), data_message("Deflate", excess_data),
                          page_bytes(8192, 8192)));
    // The page that the bomb does fill: 64 MiB of white rows, decoded whole.
    out.push_back({"deflate-fills-64-mib-page", build(page(8192, 65536, 8, bomb)), {}, true,
                   page_bytes(8192, 65536)});
  }
  {  // PackBits runs past the end of the rows: a repeat and a literal.
    out.push_back(refused("packbits-repeat-past-rows", page(64, 4, 32773, Bytes{0x81, 0x00}),
                          data_message("PackBits", "PackBits run past the end of the rows"), page_bytes(64, 4)));
    Bytes literal = {127};
    literal.resize(129, 0x55);
    out.push_back(refused("packbits-literal-past-rows", page(64, 4, 32773, literal),
                          data_message("PackBits", "PackBits run past the end of the rows"), page_bytes(64, 4)));
    out.push_back(refused("packbits-literal-cut", page(64, 4, 32773, Bytes{127, 1, 2, 3}),
                          data_message("PackBits", truncated), page_bytes(64, 4)));
    // Only no-op bytes (128) for ever.
    out.push_back(refused("packbits-only-no-ops", page(64, 4, 32773, Bytes(1 << 20, 0x80)),
                          data_message("PackBits", short_data), page_bytes(64, 4)));
  }
#if FAXSHOW_JBIG
  {  // JBIG entities that declare another size than the page's, or a huge one.
    const faxenc::Bitmap b = faxenc::framed_test_page(300, 60);
    const Bytes entity = jbig(b);
    auto with_size = [&](uint32_t w, uint32_t h) {
      Bytes e = entity;
      for (int i = 0; i < 4; ++i) {
        e[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(w >> (24 - 8 * i));
        e[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(h >> (24 - 8 * i));
      }
      return e;
    };
    const std::vector<Entry> lsb = {short_entry(266, {2})};
    const std::string wrong_size = data_message("JBIG", "JBIG image size differs from the page's");
    out.push_back(refused("jbig-wider-than-page", page(300, 60, 34661, with_size(301, 60), lsb), wrong_size,
                          page_bytes(300, 60)));
    out.push_back(refused("jbig-shorter-than-page", page(300, 60, 34661, with_size(300, 59), lsb), wrong_size,
                          page_bytes(300, 60)));
    out.push_back(refused("jbig-huge", page(300, 60, 34661, with_size(0xFFFFFFF0u, 0xFFFFFFF0u), lsb), wrong_size,
                          page_bytes(300, 60)));
    // A page as huge as its entity: the buffer limit refuses it first.
    out.push_back(refused("jbig-huge-page", page(0xFFFFFFF0u, 0xFFFFFFF0u, 34661, with_size(0xFFFFFFF0u, 0xFFFFFFF0u), lsb),
                          no_room, 0));
    // Within the limit: 16,000 x 16,000 declared by both, with the data of a
    // page of 300 x 60.
    out.push_back({"jbig-large-page-small-data", build(page(16000, 16000, 34661, with_size(16000, 16000), lsb)),
                   damaged_data("JBIG", {"JBIG data are damaged", truncated}), false, page_bytes(16000, 16000)});
    Bytes two_planes = entity;
    two_planes[2] = 2;
    out.push_back(refused("jbig-two-planes", page(300, 60, 34661, two_planes, lsb),
                          data_message("JBIG", "JBIG image is not one bi-level image"), page_bytes(300, 60)));
    out.push_back(refused("jbig-header-only", page(300, 60, 34661, Bytes(entity.begin(), entity.begin() + 20), lsb),
                          data_message("JBIG", truncated), page_bytes(300, 60)));
    // NEWLEN marker segments (a new height) of 2^32 - 1 rows after the header,
    // where the header allows a new height (VLENGTH) and where it does not.
    auto with_newlen = [&](bool vlength) {
      Bytes e = entity;
      if (vlength) e[19] = static_cast<uint8_t>(e[19] | 0x20);
      const Bytes newlen = {0xFF, 0x05, 0xFF, 0xFF, 0xFF, 0xFF};
      e.insert(e.begin() + 20, newlen.begin(), newlen.end());
      return e;
    };
    const std::string damaged = data_message("JBIG", "JBIG data are damaged");
    out.push_back(refused("jbig-newlen-huge", page(300, 60, 34661, with_newlen(true), lsb), damaged,
                          page_bytes(300, 60)));
    out.push_back(refused("jbig-newlen-huge-without-vlength", page(300, 60, 34661, with_newlen(false), lsb),
                          damaged, page_bytes(300, 60)));
  }
#endif
  {  // Palettes of fewer than two colours, and none at all.
    const faxenc::Bitmap b = faxenc::framed_test_page(64, 8);
    auto palette = [&](std::vector<Entry> map) {
      Page p = page(64, 8, 1, b.bits, std::move(map));
      p.photometric = 3;
      return p;
    };
    out.push_back(refused("palette-one-entry", palette({short_entry(320, {0, 0, 0})}), invalid_file,
                          page_bytes(64, 8)));
    out.push_back(refused("palette-no-entries", palette({block_entry(320, SHORT, 0, {})}), invalid_file,
                          page_bytes(64, 8)));
    out.push_back(refused("palette-missing", palette({}), invalid_file, page_bytes(64, 8)));
    out.push_back(refused("palette-one-entry-g4", [&] {
      Page p = page(64, 8, 4, faxenc::encode_g4(b, true), {short_entry(320, {65535, 65535, 65535})});
      p.photometric = 3;
      return p;
    }(), invalid_file, page_bytes(64, 8)));
  }
}

}  // namespace

std::vector<HostileFile> sound_files() {
  std::vector<Coding> codings = ccitt_codings();
  for (const Coding& c : other_codings()) codings.push_back(c);
  Coding none{"uncompressed", 1, raw_bits, {}, {}};
  codings.push_back(none);
  std::vector<HostileFile> out;
  for (const Coding& c : codings) {
    out.push_back({"sound-" + c.name, build(coded_page(c, 300, 60, 0)), {}, true, page_bytes(300, 60)});
    out.push_back({"sound-" + c.name + "-strips", build(coded_page(c, 300, 60, 20)), {}, true, page_bytes(300, 60)});
    out.push_back({"sound-" + c.name + "-tiled", tiled(c, 300, 60, 128, 32), {}, true, page_bytes(300, 60)});
  }
  return out;
}

std::vector<HostileFile> large_files() {
  std::vector<HostileFile> out;
#if FAXSHOW_JBIG
  {  // 16,000 x 40,000 (80 MB of rows) from a third of a megabyte.
    faxenc::Bitmap b = faxenc::make_bitmap(16000, 40000);
    for (uint32_t y = 0; y < b.rows; y += 97)
      for (uint32_t i = 0; i < b.bytes_per_row(); i += 3) b.bits[size_t{y} * b.bytes_per_row() + i] = 0xF0;
    Page p;
    p.width = b.width;
    p.rows = b.rows;
    p.compression = 34661;
    p.strips = {jbig(b)};
    p.extra = {short_entry(266, {2})};
    out.push_back({"large-jbig-80-mb-page", build(p), {}, true, page_bytes(b.width, b.rows)});
  }
#endif
  {  // 8,192 x 98,304 white rows (96 MiB) from a tenth of a megabyte of Deflate.
    Page p;
    p.width = 8192;
    p.rows = 98304;
    p.compression = 8;
    p.strips = {zlib(Bytes(size_t{96} << 20, 0))};
    out.push_back({"large-deflate-96-mib-page", build(p), {}, true, page_bytes(p.width, p.rows)});
  }
  {  // One row of 2,147,483,640 white pixels (256 MiB less a byte, inside the
     // default limit) from a quarter of a megabyte of Deflate: the row is
     // written out without a second copy of it.
    Page p;
    p.width = 2147483640u;
    p.rows = 1;
    p.compression = 8;
    p.strips = {zlib(Bytes(size_t{p.width} / 8, 0))};
    out.push_back({"large-deflate-widest-row", build(p), {}, true, page_bytes(p.width, p.rows)});
  }
  {  // The same page in Group 4: one code per row.
    Page p;
    p.width = 8192;
    p.rows = 98304;
    p.compression = 4;
    p.strips = {Bytes(98304 / 8 + 2, 0xFF)};
    out.push_back({"large-g4-96-mib-page", build(p), {}, true, page_bytes(p.width, p.rows)});
    // Damaged near its end: the forgiving reading recovers it within the
    // page's own rows, with no second copy of them.
    Page damaged = p;
    for (size_t i = 0; i < 4; ++i) damaged.strips[0][damaged.strips[0].size() * 9 / 10 + i] = 0x00;
    out.push_back({"large-g4-96-mib-page-damaged", build(damaged), {bad_code, status(9001)}, true,
                   page_bytes(p.width, p.rows)});
  }
  {  // A page one pixel wide and 268 million rows (256 MiB of rows, one byte
     // a row) whose Group 4 data end after 512 white rows: the forgiving
     // reading's account of its rows must not take a byte a row beside them.
    Page p;
    p.width = 1;
    p.rows = 268435456;
    p.compression = 4;
    p.strips = {Bytes(64, 0xFF)};
    out.push_back({"large-g4-one-pixel-wide-page-cut", build(p), {status(9001)}, false,
                   page_bytes(p.width, p.rows), true});
  }
  {  // 80 MiB of noise as the one strip of an 8,192 x 8,192 Group 4 page
     // (8 MiB of rows): the forgiving reading may hold only part of the
     // strip, and searches it within a fixed budget.
    Page p;
    p.width = 8192;
    p.rows = 8192;
    p.compression = 4;
    Bytes noise(size_t{80} << 20);
    Lcg lcg{80};
    for (uint8_t& b : noise) b = static_cast<uint8_t>(lcg.next());
    p.strips = {std::move(noise)};
    out.push_back({"large-g4-80-mib-strip-of-noise", build(p), {bad_code, status(9001)}, false,
                   page_bytes(p.width, p.rows)});
  }
  return out;
}

namespace {

uint32_t get32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The first IFD of the little-endian file `b`, to be placed at `base` in a
// file of many: every offset into `b` (or just past its end) moved by `base`,
// offsets far beyond it left beyond, the next-IFD offset set to `next`. False
// when the IFD lies outside the file.
bool relocate(Bytes& b, uint32_t base, uint32_t next) {
  if (b.size() < 8 || b[0] != 'I' || b[1] != 'I') return false;
  const uint32_t at = get32(b, 4);
  if (at > b.size() || b.size() - at < 2) return false;
  const uint32_t n = uint32_t{b[at]} | uint32_t{b[at + 1]} << 8;
  if (b.size() - at - 2 < size_t{n} * 12 + 4) return false;
  auto moved = [&](uint32_t offset) { return offset <= b.size() ? offset + base : offset; };
  for (uint32_t i = 0; i < n; ++i) {
    const size_t entry = at + 2 + size_t{i} * 12;
    const uint32_t tag = uint32_t{b[entry]} | uint32_t{b[entry + 1]} << 8;
    const uint16_t type = static_cast<uint16_t>(b[entry + 2] | b[entry + 3] << 8);
    const uint32_t count = get32(b, entry + 4);
    const uint64_t size = uint64_t{type_size(type)} * count;
    const uint32_t field = get32(b, entry + 8);
    // Strip and tile offsets, where they are inside the file.
    if ((tag == 273 || tag == 324) && type == LONG) {
      const uint64_t values = size > 4 ? field : entry + 8;
      if (values + size <= b.size())
        for (uint32_t k = 0; k < count; ++k) {
          const size_t v = static_cast<size_t>(values) + size_t{k} * 4;
          put32(b, v, moved(get32(b, v)));
        }
    }
    if (size > 4) put32(b, entry + 8, moved(field));
  }
  put32(b, at + 2 + size_t{n} * 12, next);
  return true;
}

// The files' first IFDs chained as the pages of one file, their bytes one
// after another on word boundaries.
Bytes pages_of(std::vector<Bytes> files) {
  std::vector<uint32_t> bases;
  uint64_t end = 8;
  for (const Bytes& f : files) {
    bases.push_back(static_cast<uint32_t>(end));
    end += (f.size() + 1) & ~size_t{1};
  }
  Bytes out = {'I', 'I', 42, 0, 0, 0, 0, 0};
  std::vector<uint32_t> ifds;
  for (size_t i = 0; i < files.size(); ++i) ifds.push_back(get32(files[i], 4) + bases[i]);
  put32(out, 4, ifds.empty() ? 0 : ifds[0]);
  for (size_t i = 0; i < files.size(); ++i) {
    relocate(files[i], bases[i], i + 1 < files.size() ? ifds[i + 1] : 0);
    out.insert(out.end(), files[i].begin(), files[i].end());
    if (out.size() % 2 != 0) out.push_back(0);
  }
  return out;
}

}  // namespace

std::vector<HostileFile> grid_files() {
  std::vector<HostileFile> out;
  {
    TiffBuilder b;
    const uint32_t at = b.add_data(Bytes{0x80});
    for (int i = 0; i < 1000; ++i)
      b.add_ifd({long_entry(256, {1}), long_entry(257, {1}), short_entry(258, {1}), short_entry(259, {1}),
                 short_entry(262, {0}), long_entry(273, {at}), short_entry(277, {1}), long_entry(279, {1})});
    out.push_back({"grid-thousand-one-pixel-pages", b.build(), {}, true, 1});
  }
  {
    // The pages that decode first, so that the viewer opens on one; those
    // whose own IFD is refused last, since the chain may end there.
    std::vector<Bytes> pages, middle, last;
    uint64_t largest = 0;
    for (HostileFile& h : hostile_files()) {
      largest = std::max(largest, h.page_buffer);
      const bool bad = std::find(h.messages.begin(), h.messages.end(), bad_directory) != h.messages.end();
      (h.messages.empty() ? pages : bad ? last : middle).push_back(std::move(h.bytes));
    }
    for (Bytes& b : middle) pages.push_back(std::move(b));
    for (Bytes& b : last) pages.push_back(std::move(b));
    out.push_back({"grid-every-hostile-page", pages_of(std::move(pages)), {}, true, largest});
  }
  return out;
}

std::vector<HostileFile> hostile_files() {
  std::vector<HostileFile> out;
  for (const Coding& c : ccitt_codings()) damaged_pages(c, out);
  for (const Coding& c : other_codings()) damaged_pages(c, out);
  ccitt_streams(out);
  strip_layouts(out);
  tiled_pages(out);
  other_streams(out);
  return out;
}

}  // namespace hostile
