// The hostile files: each built from a sound page by the TIFF builder, then
// damaged, or built with sizes and places no sound file has.
#include "hostile_files.h"

#include <algorithm>
#include <cstddef>
#include <functional>

#include "fax_test_encoder.h"
#include "support/tiff_builder.h"

using namespace tiffbuild;

namespace hostile {

std::string status(int32_t n) { return "Status is " + std::to_string(n); }

std::string with_path(const std::string& message, const std::string& path) {
  const size_t at = message.find("%s");
  if (at == std::string::npos) return message;
  return message.substr(0, at) + path + message.substr(at + 2);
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
};

std::vector<Entry> page_entries(const Page& p, const std::vector<uint64_t>& offsets) {
  std::vector<uint64_t> counts = p.byte_counts;
  if (counts.empty())
    for (const Bytes& s : p.strips) counts.push_back(s.size());
  std::vector<Entry> e = {long_entry(256, {p.width}),  long_entry(257, {p.rows}),
                          short_entry(258, {1}),       short_entry(259, {p.compression}),
                          short_entry(262, {0}),       long_entry(273, offsets),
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

// Truncations and bit flips of one coding's page.
void damaged_pages(const Coding& c, std::vector<HostileFile>& out) {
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
}

std::vector<Coding> ccitt_codings() {
  const std::vector<std::string> ccitt = {bad_code, status(9001)};
  return {
      {"mh", 2, [](const faxenc::Bitmap& b) { return faxenc::encode_mh(b); }, {}, ccitt},
      {"g3", 3, [](const faxenc::Bitmap& b) { return faxenc::encode_g3(b, {true, false, 6}); }, {}, ccitt},
      {"g3-fill", 3, [](const faxenc::Bitmap& b) { return faxenc::encode_g3(b, {true, true, 6}); },
       {long_entry(292, {4})}, ccitt},
      {"g4", 4, [](const faxenc::Bitmap& b) { return faxenc::encode_g4(b, true); }, {}, ccitt},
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
    out.push_back({"strip-at-end-of-file", file, {status(9001)}, false, buffer});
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
    out.push_back({"many-empty-strips", b.build(), {status(9001)}, false, page_bytes(1728, 65536)});
  }
  {  // Uncompressed rows cut short.
    const faxenc::Bitmap b = faxenc::framed_test_page(300, 60);
    Page p;
    p.width = 300;
    p.rows = 60;
    p.compression = 1;
    p.strips = {Bytes(b.bits.begin(), b.bits.begin() + static_cast<long>(b.bits.size() / 2))};
    out.push_back({"uncompressed-half-missing", build(p), {status(9001), status(9012)}, true, buffer});
    p.strips[0].clear();
    out.push_back({"uncompressed-no-data", build(p), {status(9001), status(9012)}, true, buffer});
  }
}

}  // namespace

std::vector<HostileFile> hostile_files() {
  std::vector<HostileFile> out;
  for (const Coding& c : ccitt_codings()) damaged_pages(c, out);
  ccitt_streams(out);
  strip_layouts(out);
  return out;
}

}  // namespace hostile
