// The codecs on hand-made streams: round trips through test encoders and
// the library's own, and tables of damaged streams with the status each gives.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec_test_coders.h"
#include "pages/codecs/codecs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Rows of a bi-level page in three characters: mostly white with short
// black strokes (text), a dither that repeats every few bytes (halftone), and
// noise (what no coder shrinks).
Bytes sample_rows(const std::string& kind, uint32_t width, uint32_t rows) {
  const uint32_t per_row = (width + 7) / 8;
  Bytes bytes(size_t{per_row} * rows, 0);
  std::mt19937 random(7);
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < per_row; ++x) {
      uint8_t& byte = bytes[size_t{y} * per_row + x];
      if (kind == "text") {
        byte = (y % 12 < 8 && random() % 5 == 0) ? static_cast<uint8_t>(random()) : 0;
      } else if (kind == "halftone") {
        static const uint8_t dither[4] = {0x88, 0x22, 0x55, 0xAA};
        byte = dither[(y + x / 7) % 4];
      } else {
        byte = static_cast<uint8_t>(random());
      }
    }
  }
  return bytes;
}

struct Page {
  uint32_t width;
  uint32_t rows;
};

using Decoder = CodecStatus (*)(const uint8_t*, size_t, uint32_t, uint32_t, uint8_t*, const StripExtent&);

CodecStatus decode_into(Decoder decoder, const Bytes& coded, Page page, Bytes& out) {
  out.assign(size_t{(page.width + 7) / 8} * page.rows, 0xEE);
  return decoder(coded.data(), coded.size(), page.width, page.rows, out.data(), {});
}

TEST(LzwDecoder, RoundTripsBothStyles) {
  const Page pages[] = {{1, 1}, {13, 3}, {300, 64}, {1728, 200}, {2000, 600}};
  for (bool old_style : {false, true}) {
    for (const char* kind : {"text", "halftone", "noise"}) {
      for (Page page : pages) {
        const Bytes rows = sample_rows(kind, page.width, page.rows);
        const Bytes coded = pack_lzw_codes(lzw_codes(rows), old_style);
        Bytes out;
        ASSERT_EQ(decode_into(decode_lzw, coded, page, out), codec_ok)
            << kind << " " << page.width << "x" << page.rows << " old " << old_style;
        EXPECT_EQ(out, rows) << kind << " " << page.width << "x" << page.rows;
      }
    }
  }
}

// Strings are copied in blocks of 16 bytes while the rows have room for a
// whole block: nothing may land past the rows, whether the stream ends with
// them or goes on with rows the page does not ask for.
TEST(LzwDecoder, NothingIsWrittenPastTheRows) {
  const uint32_t width = 300, coded_rows = 40;
  const size_t per_row = (width + 7) / 8;
  for (const char* kind : {"text", "halftone"}) {
    const Bytes rows = sample_rows(kind, width, coded_rows);
    for (uint32_t asked = 1; asked <= coded_rows; ++asked) {
      const Bytes own = pack_lzw_codes(lzw_codes(Bytes(rows.begin(), rows.begin() + asked * per_row)), false);
      const Bytes whole = pack_lzw_codes(lzw_codes(rows), false);
      for (const bool follow : {false, true}) {
        const Bytes& coded = follow ? whole : own;
        Bytes out(asked * per_row + 64, 0xEE);
        const StripExtent extent{follow ? coded_rows : 0, 0};
        ASSERT_EQ(decode_lzw(coded.data(), coded.size(), width, asked, out.data(), extent), codec_ok)
            << kind << " " << asked << " rows";
        EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + asked * per_row, out.begin())) << kind << " " << asked;
        EXPECT_TRUE(std::all_of(out.begin() + asked * per_row, out.end(), [](uint8_t b) { return b == 0xEE; }))
            << kind << " " << asked << " rows, rows following " << follow;
      }
    }
  }
}

// Codes of a damaged or unusual stream and what they must give.
struct LzwCase {
  const char* name;
  std::vector<uint32_t> codes;
  CodecStatus status;
};

TEST(LzwDecoder, DamagedStreams) {
  // Each case states its page: literal codes give a byte each, table codes
  // their strings' lengths.
  struct Sized {
    LzwCase c;
    Page page;
  };
  const Sized sized[] = {
      {{"two literals", {256, 0x41, 0x42, 257}, codec_ok}, {16, 1}},
      {{"a string of the table", {256, 0x41, 0x42, 258, 257}, codec_ok}, {32, 1}},
      {{"the code being made (KwKwK)", {256, 0x41, 258, 257}, codec_ok}, {24, 1}},
      {{"a code beyond the table", {256, 0x41, 259, 257}, codec_bad_lzw_code}, {24, 1}},
      {{"a table code right after Clear", {256, 258, 257}, codec_bad_lzw_code}, {16, 1}},
      {{"a code far beyond the table", {256, 0x41, 511, 257}, codec_bad_lzw_code}, {24, 1}},
      {{"end code before the rows are full", {256, 0x41, 257}, codec_short_data}, {16, 1}},
      {{"no end code, bytes run out", {256, 0x41}, codec_truncated}, {16, 1}},
      {{"nothing at all", {}, codec_truncated}, {16, 1}},
      {{"no end code at the rows' end", {256, 0x41, 0x42}, codec_ok}, {16, 1}},
      {{"Clear before the end code", {256, 0x41, 0x42, 256, 257}, codec_ok}, {16, 1}},
      {{"bytes after the end code", {256, 0x41, 0x42, 257, 0x43, 0x44}, codec_ok}, {16, 1}},
      {{"codes running on past the rows", {256, 0x41, 0x42, 0x43, 257}, codec_excess_data}, {16, 1}},
      {{"a string crossing the rows' end", {256, 0x41, 0x42, 258, 257}, codec_excess_data}, {24, 1}},
  };
  for (const Sized& s : sized) {
    for (bool old_style : {false, true}) {
      // An old-style stream is told from its first two bytes: 256 least
      // significant bit first starts 0x00 0x01 and is recognised; other
      // first codes are new-style whatever the packing, so those cases only
      // run new-style.
      if (old_style && (s.c.codes.empty() || s.c.codes[0] != 256)) continue;
      const Bytes coded = pack_lzw_codes(s.c.codes, old_style);
      Bytes out;
      EXPECT_EQ(decode_into(decode_lzw, coded, s.page, out), s.c.status)
          << s.c.name << (old_style ? " (old style)" : "");
    }
  }
}

TEST(LzwDecoder, WidthsGrowAsWritersGrowThem) {
  // Enough distinct pairs to pass 511, 1023 and 2047 entries and a Clear.
  const Page page{8 * 1000, 10};
  const Bytes rows = sample_rows("noise", page.width, page.rows);
  const std::vector<uint32_t> codes = lzw_codes(rows);
  ASSERT_GT(codes.size(), 4096u);
  for (bool old_style : {false, true}) {
    Bytes out;
    ASSERT_EQ(decode_into(decode_lzw, pack_lzw_codes(codes, old_style), page, out), codec_ok);
    EXPECT_EQ(out, rows);
  }
}

struct PackBitsCase {
  const char* name;
  Bytes coded;
  Bytes rows;  // empty: the status is a fault
  CodecStatus status;
};

TEST(PackBitsDecoder, Streams) {
  // Pages of 4 bytes: one row of 32 pixels.
  const PackBitsCase cases[] = {
      {"a literal run", {0x03, 1, 2, 3, 4}, {1, 2, 3, 4}, codec_ok},
      {"a repeat run", {0xFD, 9}, {9, 9, 9, 9}, codec_ok},
      {"no-operation headers", {0x80, 0x01, 5, 6, 0x80, 0xFF, 7}, {5, 6, 7, 7}, codec_ok},
      {"no-operation after the rows", {0xFD, 9, 0x80, 0x80}, {9, 9, 9, 9}, codec_ok},
      {"the data end early", {0x01, 5, 6}, {}, codec_short_data},
      {"nothing at all", {}, {}, codec_short_data},
      {"a literal run cut short", {0x03, 1, 2}, {}, codec_truncated},
      {"a repeat run without its byte", {0x01, 1, 2, 0xFF}, {}, codec_truncated},
      {"a literal run past the rows", {0x04, 1, 2, 3, 4, 5}, {}, codec_run_past_end},
      {"a repeat run past the rows", {0x01, 1, 2, 0xFD, 3}, {}, codec_run_past_end},
      {"runs on after the rows", {0xFD, 9, 0x00, 1}, {}, codec_excess_data},
  };
  for (const PackBitsCase& c : cases) {
    Bytes out;
    EXPECT_EQ(decode_into(decode_packbits, c.coded, {32, 1}, out), c.status) << c.name;
    if (c.status == codec_ok) {
      EXPECT_EQ(out, c.rows) << c.name;
    }
  }
}

// The same faults on a row of 256 bytes, where the decoder's fast loop meets
// them (its fixed-size copies near the end of the coded bytes), and runs that
// end exactly at the end of the data.
TEST(PackBitsDecoder, StreamsOnAWideRow) {
  Bytes literal(100);
  for (size_t i = 0; i < literal.size(); ++i) literal[i] = static_cast<uint8_t>(i * 7 + 1);
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  Bytes rows = join({Bytes(128, 5), literal, Bytes(28, 9)});
  const Bytes coded = join({{0x81, 5, 99}, literal, {0xE5, 9}});
  Bytes two_literals = join({rows, rows});
  two_literals.resize(256);
  const Bytes coded_literals = join({{0x7F}, Bytes(two_literals.begin(), two_literals.begin() + 128), {0x7F},
                                     Bytes(two_literals.begin() + 128, two_literals.end())});
  const PackBitsCase cases[] = {
      {"a literal copied exactly at the data's end", coded, rows, codec_ok},
      {"two literals of 128", coded_literals, two_literals, codec_ok},
      {"a long literal run cut short", join({{0x7F}, literal}), {}, codec_truncated},
      {"a short literal run cut short", {0x03, 1, 2}, {}, codec_truncated},
      {"a literal cut short after a repeat", join({{0x81, 5, 99}, Bytes(literal.begin(), literal.end() - 1)}), {},
       codec_truncated},
      {"a repeat run without its byte", {0x81, 5, 0xFF}, {}, codec_truncated},
      {"the data end early", {0x81, 5}, {}, codec_short_data},
      {"runs on after the rows", join({coded, {0x00, 1}}), {}, codec_excess_data},
  };
  for (const PackBitsCase& c : cases) {
    Bytes out;
    EXPECT_EQ(decode_into(decode_packbits, c.coded, {2048, 1}, out), c.status) << c.name;
    if (c.status == codec_ok) {
      EXPECT_EQ(out, c.rows) << c.name;
    }
  }
}

// A PackBits coder as simple as it gets: repeats of 2 or more, literals of
// up to 128, a run never crossing a row's end.
Bytes packbits(const Bytes& rows, uint32_t per_row) {
  Bytes coded;
  for (size_t start = 0; start < rows.size(); start += per_row) {
    size_t i = start;
    const size_t end = start + per_row;
    while (i < end) {
      size_t run = 1;
      while (i + run < end && run < 128 && rows[i + run] == rows[i]) ++run;
      if (run >= 2) {
        coded.push_back(static_cast<uint8_t>(257 - run));
        coded.push_back(rows[i]);
        i += run;
        continue;
      }
      size_t literal = 1;
      while (i + literal < end && literal < 128 &&
             !(i + literal + 1 < end && rows[i + literal] == rows[i + literal + 1])) {
        ++literal;
      }
      coded.push_back(static_cast<uint8_t>(literal - 1));
      coded.insert(coded.end(), rows.begin() + static_cast<long>(i),
                   rows.begin() + static_cast<long>(i + literal));
      i += literal;
    }
  }
  return coded;
}

TEST(PackBitsDecoder, RoundTrips) {
  const Page pages[] = {{1, 1}, {13, 3}, {300, 64}, {1728, 200}, {4096, 30}};
  for (const char* kind : {"text", "halftone", "noise"}) {
    for (Page page : pages) {
      const Bytes rows = sample_rows(kind, page.width, page.rows);
      Bytes out;
      ASSERT_EQ(decode_into(decode_packbits, packbits(rows, (page.width + 7) / 8), page, out),
                codec_ok)
          << kind << " " << page.width << "x" << page.rows;
      EXPECT_EQ(out, rows) << kind << " " << page.width << "x" << page.rows;
    }
  }
}

Bytes zlib(const Bytes& data) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  Bytes coded(libdeflate_zlib_compress_bound(compressor, data.size()));
  coded.resize(libdeflate_zlib_compress(compressor, data.data(), data.size(), coded.data(),
                                        coded.size()));
  libdeflate_free_compressor(compressor);
  return coded;
}

TEST(DeflateDecoder, StreamsAndFaults) {
  const Page page{300, 64};
  const Bytes rows = sample_rows("text", page.width, page.rows);
  const Bytes coded = zlib(rows);
  Bytes out;
  ASSERT_EQ(decode_into(decode_deflate, coded, page, out), codec_ok);
  EXPECT_EQ(out, rows);

  Bytes padded = coded;
  padded.insert(padded.end(), {0, 0, 0, 0});
  EXPECT_EQ(decode_into(decode_deflate, padded, page, out), codec_ok) << "bytes after the stream";

  EXPECT_EQ(decode_into(decode_deflate, coded, {page.width, page.rows + 1}, out), codec_short_data);
  EXPECT_EQ(decode_into(decode_deflate, coded, {page.width, page.rows - 1}, out), codec_excess_data);
  Bytes cut(coded.begin(), coded.end() - 10);
  EXPECT_EQ(decode_into(decode_deflate, cut, page, out), codec_deflate_error) << "cut short";
  Bytes damaged = coded;
  damaged[damaged.size() - 1] ^= 1;
  EXPECT_EQ(decode_into(decode_deflate, damaged, page, out), codec_deflate_error) << "Adler-32";
  EXPECT_EQ(decode_into(decode_deflate, Bytes{}, page, out), codec_deflate_error) << "empty";
}

// With slack after the stream, every stream gives what it gives without:
// the same status, and on codec_ok the same rows, whatever the slack holds
// (cleared bytes, the next stream, or a continuation of a cut stream).
TEST(DeflateDecoder, SlackChangesNothing) {
  const Page page{256, 256};
  const Bytes text = sample_rows("text", page.width, page.rows);
  const Bytes white(text.size(), 0);
  const Bytes coded = zlib(text);
  const Bytes tiny = zlib(white);  // a few dozen bytes: all in the fast loop's margin
  ASSERT_LT(tiny.size(), codec_wanted_slack);
  struct Case {
    const char* name;
    Bytes stream;
    Page page;
  };
  Bytes damaged = coded;
  damaged[damaged.size() - 1] ^= 1;
  const Case cases[] = {
      {"text", coded, page},
      {"white", tiny, page},
      {"rows short", tiny, {page.width, page.rows + 1}},
      {"rows beyond", tiny, {page.width, page.rows - 1}},
      {"cut in the Adler-32", Bytes(tiny.begin(), tiny.end() - 2), page},
      {"cut in the stream", Bytes(coded.begin(), coded.end() - 10), page},
      {"Adler-32", damaged, page},
      {"empty", Bytes{}, page},
  };
  for (const Case& c : cases) {
    Bytes alone;
    const CodecStatus expected = decode_into(decode_deflate, c.stream, c.page, alone);
    // What follows: cleared bytes, another stream, and the bytes the cut
    // stream lost (so that the stream itself would end inside the slack).
    const Bytes followers[] = {Bytes(codec_wanted_slack, 0), tiny, Bytes(coded.end() - 10, coded.end()),
                               Bytes(tiny.end() - 2, tiny.end())};
    for (const Bytes& after : followers) {
      Bytes joined = c.stream;
      joined.insert(joined.end(), after.begin(), after.end());
      joined.resize(std::max(joined.size(), c.stream.size() + codec_wanted_slack), 0);
      Bytes out(alone.size(), 0xEE);
      const CodecStatus status = decode_deflate_slack(joined.data(), c.stream.size(), c.page.width, c.page.rows,
                                                      out.data(), joined.size() - c.stream.size());
      EXPECT_EQ(status, expected) << c.name << " followed by " << after.size() << " bytes";
      if (expected == codec_ok) {
        EXPECT_EQ(out, alone) << c.name;
      }
    }
  }
}

TEST(DeflateDecoder, ABombStopsAtTheRows) {
  // A few hundred bytes inflating to 64 MB: the decoder may write the rows'
  // 38 bytes and no more (the buffer's guard bytes stay), then fail.
  const Bytes bomb = zlib(Bytes(size_t{64} << 20, 0));
  ASSERT_LT(bomb.size(), 100000u);
  Bytes out(38 + 16, 0xEE);
  EXPECT_EQ(decode_deflate(bomb.data(), bomb.size(), 300, 1, out.data()), codec_excess_data);
  for (size_t i = 38; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
}

TEST(Codecs, Dispatch) {
  for (uint32_t compression : {5u, 8u, 32946u, 32773u}) EXPECT_TRUE(codec_handles(compression));
  EXPECT_EQ(codec_handles(34661), FAXSHOW_JBIG != 0);
  for (uint32_t compression : {1u, 2u, 3u, 4u, 7u, 32771u, 32809u}) {
    EXPECT_FALSE(codec_handles(compression));
    uint8_t row = 0;
    EXPECT_EQ(decode_strip(compression, &row, 1, 8, 1, &row), codec_unknown_compression);
  }
  const Bytes coded = {0xFD, 9};
  Bytes out(4);
  EXPECT_EQ(decode_strip(32773, coded.data(), coded.size(), 32, 1, out.data()), codec_ok);
  EXPECT_EQ(out, Bytes(4, 9));
}

TEST(Codecs, SizesOutOfRange) {
  uint8_t byte = 0;
  for (Decoder decoder : {decode_lzw, decode_packbits, decode_deflate, decode_jbig}) {
    if (decoder == decode_jbig && !FAXSHOW_JBIG) continue;
    EXPECT_EQ(decoder(&byte, 1, 0, 1, &byte, {}), codec_bad_size);
    EXPECT_EQ(decoder(&byte, 1, 8, 0, &byte, {}), codec_bad_size);
    EXPECT_EQ(decoder(&byte, 1, 0xFFFFFFFF, 0xFFFFFFFF, &byte, {}), codec_bad_size);
  }
}

// The words end a one-line message ("... data in strip 1: <words>"): each
// status has its own, on one line, without the full stop that the message
// adds; a value that is no status has words too.
TEST(Codecs, EveryStatusHasWordsOfItsOwnForAOneLineMessage) {
  std::set<std::string> seen;
  for (int32_t status = codec_ok; status <= codec_unknown_compression; ++status) {
    SCOPED_TRACE(status);
    const std::string words = codec_status_text(static_cast<CodecStatus>(status));
    EXPECT_FALSE(words.empty());
    EXPECT_NE(words, "unknown status");
    EXPECT_EQ(words.find_first_of("\n\r"), std::string::npos);
    EXPECT_NE(words.back(), '.');
    EXPECT_TRUE(seen.insert(words).second) << "the words of another status: " << words;
  }
  EXPECT_EQ(std::string(codec_status_text(static_cast<CodecStatus>(codec_unknown_compression + 1))),
            "unknown status");
}

}  // namespace
