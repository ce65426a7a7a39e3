// The fast decoder against the literal reference: the peek-ahead reads against
// the bit-by-bit walk (in chunks of every size up to a few bytes), and whole decodes of generated and mutated data compared
// status for status, row for row and callback for callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "code_walk.h"
#include "fax_test_encoder.h"
#include "fax_test_io.h"
#include "reference_decoder.h"
#include "pages/ccitt/bit_reader.h"
#include "pages/ccitt/code_trees.h"
#include "pages/ccitt/fax_decoder.h"
#include "pages/ccitt/fax_state.h"
#include "pages/ccitt/peek_tables.h"

namespace {

// ---- one code: the peek-ahead read against the walk

struct OneRead {
  bool threw = false;
  uint32_t value = 0;
  uint64_t consumed = 0;  // bits
  bool operator==(const OneRead&) const = default;
};

// The decoder's bit input over `bytes`, served `chunk` bytes at a time.
BitReader start_input(const std::vector<uint8_t>& bytes, uint32_t chunk) {
  faxio::reset(bytes, chunk);
  fax_decoder = FaxDecoder{};
  fax_decoder.fetch = faxio::test_fetch;
  fax_decoder.input_buffer.reset(new uint8_t[fax_chunk_size]);
  const uint32_t size = refill_input();
  return BitReader{0, 0, fax_decoder.input_buffer.get(), fax_decoder.input_buffer.get() + size};
}

uint64_t consumed_bits(const BitReader& r) {
  return (faxio::source.bytes_served - static_cast<uint64_t>(r.end - r.in)) * 8 - r.bits;
}

template <unsigned Width>
OneRead fast_read(const std::vector<uint8_t>& bytes, uint32_t chunk, const PeekTable<Width>& table,
                  CodeTree tree) {
  OneRead out;
  try {
    BitReader r = start_input(bytes, chunk);
    out.value = tree.data() == mode_code_tree.data() ? read_mode_fast(r) : read_code_fast(r, table, tree);
    out.consumed = consumed_bits(r);
  } catch (...) {
    out.threw = true;
  }
  return out;
}

OneRead walk_read(const std::vector<uint8_t>& bytes, CodeTree tree) {
  const codewalk::Walk w = codewalk::walk_code(tree, tree.data() != mode_code_tree.data(), bytes);
  OneRead out;
  out.threw = w.ran_out;
  if (!w.ran_out) {
    out.value = w.value;
    out.consumed = w.consumed;
  }
  return out;
}

std::vector<uint8_t> bytes_of(const std::string& bits) {
  faxenc::BitWriter w;
  w.put_bits(bits);
  return w.bytes;
}

std::string pattern_bits(uint32_t pattern, uint32_t length) {
  std::string s;
  for (uint32_t i = 0; i < length; ++i) s += (pattern >> (length - 1 - i)) & 1u ? '1' : '0';
  return s;
}

template <unsigned Width>
void expect_same_reads(const char* name, const PeekTable<Width>& table, CodeTree tree) {
  SCOPED_TRACE(name);
  // Every pattern of the table's width and four bits more, then 1 bits: codes
  // that end within the peek, codes that go on past it, make-up codes followed
  // by another code read from the table or near the data's end; served whole
  // and a byte at a time.
  const uint32_t length = Width + 4;
  for (uint32_t pattern = 0; pattern < (1u << length); ++pattern) {
    for (const char* after : {"", "1", "1111111111111111"}) {
      const std::vector<uint8_t> bytes = bytes_of(pattern_bits(pattern, length) + after);
      const OneRead want = walk_read(bytes, tree);
      for (uint32_t chunk : {1u, 32768u})
        ASSERT_EQ(fast_read(bytes, chunk, table, tree), want)
            << pattern_bits(pattern, length) << " + " << after << ", chunk " << chunk;
    }
  }
  // EOLs after any number of fill bits, alone or after a make-up code, in data
  // of every length around the table's width, in chunks of 1 to 3 bytes.
  for (uint32_t zeros = 11; zeros < 90; ++zeros) {
    for (const char* before : {"", "11011", "0000001111"}) {
      for (const char* after : {"", "1", "11111111"}) {
        const std::vector<uint8_t> bytes = bytes_of(before + std::string(zeros, '0') + "1" + after);
        const OneRead want = walk_read(bytes, tree);
        for (uint32_t chunk : {1u, 2u, 3u, 32768u})
          ASSERT_EQ(fast_read(bytes, chunk, table, tree), want) << zeros << " zeros, chunk " << chunk;
      }
    }
  }
}

TEST(PeekTables, ReadTheSameValuesAfterTheSameBitsAsTheWalk) {
  expect_same_reads("white", white_peek_table, white_code_tree);
  expect_same_reads("black", black_peek_table, black_code_tree);
  expect_same_reads("mode", mode_peek_table, mode_code_tree);
}

// Every pattern of the mode table read with what follows: the mode as the
// walk reads it, and a second code only where the walk, going on from the
// first, reads a vertical code after a vertical one, or a terminating run of
// the colour after the horizontal mode, ending within the pattern.
TEST(PeekTables, ModeCodesWithWhatFollowsThemReadAsTheWalk) {
  const uint32_t w = mode_pair_width;
  uint32_t seconds = 0, runs = 0;
  for (uint32_t pattern = 0; pattern < (1u << w); ++pattern) {
    SCOPED_TRACE(pattern_bits(pattern, w));
    const ModePairEntry& e = mode_pair_table[pattern];
    // 1 bits after the pattern, so that every walk ends.
    const std::vector<uint8_t> bytes = bytes_of(pattern_bits(pattern, w) + "1111111111111111");
    const codewalk::Walk first = codewalk::walk_code(mode_code_tree, false, bytes);
    if (e.is_node != 0) {
      EXPECT_GT(first.consumed, 7u);  // only EOLs and codes that are none go on from a node
      continue;
    }
    EXPECT_EQ(e.value, first.value);
    EXPECT_EQ(e.length, first.consumed);
    const auto followed = [&](CodeTree tree, bool colour, uint32_t most) -> uint32_t {
      const codewalk::Walk next = codewalk::walk_code(tree, colour, bytes, first.consumed);
      if (first.consumed + next.consumed > w || next.value > most) return 0;
      return static_cast<uint32_t>(next.consumed) << 8 | next.value;
    };
    const bool vertical = first.value <= mode_vr3;
    const uint32_t second = vertical ? followed(mode_code_tree, false, mode_vr3) : 0;
    EXPECT_EQ(e.second, second == 0 ? 0 : (second >> 8) * 8 + (second & 0xFF));
    const bool horizontal = first.value == mode_horizontal;
    EXPECT_EQ(e.white, horizontal ? followed(white_code_tree, true, 63) : 0);
    EXPECT_EQ(e.black, horizontal ? followed(black_code_tree, true, 63) : 0);
    seconds += e.second != 0;
    runs += (e.white != 0) + (e.black != 0);
  }
  // V0 V0 at the least, and short runs of both colours after 001.
  EXPECT_GT(seconds, 0u);
  EXPECT_GT(runs, 0u);
}

// A terminating run read from a colour's table, and the other colour's
// terminating run after it where the walk reads one ending within the peek.
TEST(PeekTables, RunsWithTheOtherColoursRunAfterThemReadAsTheWalk) {
  struct Colour {
    const char* name;
    const PeekTable<colour_peek_width>& table;
    CodeTree tree, other;
    const std::array<uint16_t, 1u << colour_peek_width>& after;
  };
  const Colour colours[] = {{"white, then black", white_peek_table, white_code_tree, black_code_tree, black_after_white},
                            {"black, then white", black_peek_table, black_code_tree, white_code_tree, white_after_black}};
  for (const Colour& c : colours) {
    SCOPED_TRACE(c.name);
    uint32_t pairs = 0;
    for (uint32_t pattern = 0; pattern < (1u << colour_peek_width); ++pattern) {
      SCOPED_TRACE(pattern_bits(pattern, colour_peek_width));
      const std::vector<uint8_t> bytes = bytes_of(pattern_bits(pattern, colour_peek_width) + "1111111111111111");
      const codewalk::Walk first = codewalk::walk_code(c.tree, true, bytes);
      uint32_t want = 0;
      if (first.value < 64 && first.consumed <= colour_peek_width) {
        const codewalk::Walk next = codewalk::walk_code(c.other, true, bytes, first.consumed);
        if (next.value < 64 && first.consumed + next.consumed <= colour_peek_width)
          want = static_cast<uint32_t>(next.consumed) * 256 + next.value;
      }
      EXPECT_EQ(c.after[pattern], want);
      pairs += want != 0;
    }
    EXPECT_GT(pairs, 0u);
  }
}

TEST(PeekTables, EntriesAccountForTheirBits) {
  // A node entry takes the whole width and names a node of its tree; a leaf
  // takes at most the width.
  auto check = [](const auto& table, CodeTree tree, unsigned width) {
    for (const PeekEntry& e : table.entries) {
      if (e.is_node) {
        EXPECT_EQ(e.length, width);
        EXPECT_EQ(e.value % 2, 0);
        EXPECT_LT(e.value, tree.size());
      } else {
        EXPECT_GE(e.length, 1);
        EXPECT_LE(e.length, width);
      }
    }
  };
  check(white_peek_table, white_code_tree, colour_peek_width);
  check(black_peek_table, black_code_tree, colour_peek_width);
  check(mode_peek_table, mode_code_tree, mode_peek_width);
}

// ---- whole decodes: the fast decoder against the reference

struct Source {
  std::vector<uint8_t> data;
  uint32_t chunk = 32768;
  size_t pos = 0;
  int calls = 0;
  int fail_at = 0;  // fetch call answered with -9012
  bool oversize = false;  // claim one byte more than the buffer holds
};

struct Log {
  std::vector<uint64_t> events;  // fetches and stores in order, with their sizes
  std::vector<uint8_t> stored;
  int store_calls = 0;
  int store_fail_at = 0;  // store call answered with -77
};

Source src;
Log log_;

int logged_fetch(uint8_t* buffer, uint32_t& size) {
  ++src.calls;
  if (src.calls == src.fail_at) {
    log_.events.push_back(1ull << 40);
    return -9012;
  }
  if (src.pos >= src.data.size()) {
    log_.events.push_back(2ull << 40);
    return 1;
  }
  const size_t n = std::min<size_t>({size_t{size}, size_t{src.chunk}, src.data.size() - src.pos});
  std::memcpy(buffer, src.data.data() + src.pos, n);
  src.pos += n;
  log_.events.push_back(3ull << 40 | n);
  size = static_cast<uint32_t>(n);
  if (src.oversize && n == fax_chunk_size) size = fax_chunk_size + 1;
  return 0;
}

int logged_store(const uint8_t* bytes, uint32_t length) {
  ++log_.store_calls;
  log_.events.push_back(4ull << 40 | length);
  if (log_.store_calls == log_.store_fail_at) return -77;
  log_.stored.insert(log_.stored.end(), bytes, bytes + length);
  return 0;
}

struct DecodeCase {
  uint32_t width = 1;
  uint32_t rows = 1;
  int compression = 4;
  uint32_t t4_options = 0;
  int negate = 0;
  uint32_t chunk = 32768;
  int fetch_fail_at = 0;
  int store_fail_at = 0;
  std::vector<uint8_t> data;
};

struct Outcome {
  int32_t status = 0;
  std::vector<uint64_t> events;
  std::vector<uint8_t> stored;
};

template <typename Decode>
Outcome run_with(const DecodeCase& run, Decode decode) {
  src = Source{};
  src.data = run.data;
  src.chunk = run.chunk;
  src.fail_at = run.fetch_fail_at;
  log_ = Log{};
  log_.store_fail_at = run.store_fail_at;
  Outcome o;
  o.status = decode(run.width, run.rows, run.compression, run.t4_options, run.negate, logged_fetch,
                    logged_store);
  o.events = std::move(log_.events);
  o.stored = std::move(log_.stored);
  return o;
}

std::string describe(const DecodeCase& run) {
  return "width " + std::to_string(run.width) + " rows " + std::to_string(run.rows) +
         " compression " + std::to_string(run.compression) + " T4Options " +
         std::to_string(run.t4_options) + " negate " + std::to_string(run.negate) + " chunk " +
         std::to_string(run.chunk) + " fetch fail " + std::to_string(run.fetch_fail_at) +
         " store fail " + std::to_string(run.store_fail_at) + " bytes " +
         std::to_string(run.data.size());
}

// The fast decoder as the reference reads: without the second reading of
// refused strips, which the reference does not have.
int32_t strict_decode(uint32_t width, uint32_t rows, int compression, uint32_t t4_options, int negate,
                      FaxFetch fetch, FaxStore store) {
  fax_transition_reading = false;
  const int32_t status = decode_page(width, rows, compression, t4_options, negate, fetch, store);
  fax_transition_reading = true;
  return status;
}

// Returns whether both decoders behaved alike, reporting the first difference.
bool expect_same(const DecodeCase& run) {
  const Outcome fast = run_with(run, strict_decode);
  const Outcome ref = run_with(run, refdec::decode_page);
  EXPECT_EQ(fast.status, ref.status) << describe(run);
  EXPECT_EQ(fast.events, ref.events) << describe(run);
  EXPECT_TRUE(fast.stored == ref.stored) << describe(run);
  return fast.status == ref.status && fast.events == ref.events && fast.stored == ref.stored;
}

// Text-like pages: strokes that drift from row to row, now and then a solid
// or an empty row, at times dense noise.
faxenc::Bitmap generated_page(uint32_t width, uint32_t rows, std::mt19937& random) {
  faxenc::Bitmap b = faxenc::make_bitmap(width, rows);
  auto next = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const uint32_t style = next(4);
  std::vector<std::pair<uint32_t, uint32_t>> strokes;
  for (uint32_t r = 0; r < rows; ++r) {
    if (style == 3) {  // noise
      for (uint32_t x = 0; x < width; ++x)
        if (next(2)) b.set(r, x);
      continue;
    }
    if (r % 9 == 0) {
      strokes.clear();
      for (uint32_t x = next(20); x < width; x += 2 + next(style == 0 ? 400 : 40))
        strokes.emplace_back(x, 1 + next(style == 1 ? 300 : 12));
    }
    const uint32_t kind = next(16);
    if (kind == 0) continue;  // an empty row
    if (kind == 1) {
      for (uint32_t x = 0; x < width; ++x) b.set(r, x);  // a solid row
      continue;
    }
    for (auto& [x, len] : strokes) {
      x = std::min<uint32_t>(width - 1, x + next(3) - (x > 0 ? next(3) : 0));
      for (uint32_t p = x; p < std::min(width, x + len); ++p) b.set(r, p);
    }
  }
  return b;
}

// Uncompressed stretches here and there in two-dimensional rows.
std::vector<faxenc::UncompressedSpan> random_spans(const faxenc::Bitmap& b, std::mt19937& random) {
  std::vector<faxenc::UncompressedSpan> spans;
  if (random() % 3 != 0) return spans;
  for (uint32_t row = 0; row < b.rows; ++row) {
    if (random() % 3 != 0) continue;
    const auto start = static_cast<uint32_t>(random() % b.width);
    const auto end = random() % 4 == 0 ? b.width : start + 1 + static_cast<uint32_t>(random() % (b.width - start));
    spans.push_back({row, random() % 4 == 0 ? 0 : start, end});
  }
  return spans;
}

// A page coded by `coding`: 0 modified Huffman, 1 Group 3 one-dimensional,
// 2 Group 3 two-dimensional, 3 Group 4; `t4_options` as the page would say.
std::vector<uint8_t> encode(const faxenc::Bitmap& b, int coding, std::mt19937& random, uint32_t& t4_options) {
  t4_options = 0;
  if (coding == 0) return faxenc::encode_mh(b);
  if (coding == 1) {
    faxenc::G3Options o;
    o.eol_before_rows = random() % 4 != 0;
    o.byte_aligned_eol = random() % 3 == 0;
    o.rtc_eols = random() % 3 == 0 ? 6 : 0;
    if (o.byte_aligned_eol) t4_options |= t4_fill_bits;
    return faxenc::encode_g3(b, o);
  }
  if (coding == 2) {
    faxenc::G3TwoDOptions o;
    const uint32_t ks[] = {0, 1, 2, 4, 3, 1000};
    o.k = ks[random() % std::size(ks)];
    o.byte_aligned_eol = random() % 3 == 0;
    o.rtc_eols = random() % 3 == 0 ? 6 : 0;
    o.uncompressed = random_spans(b, random);
    t4_options = t4_two_dimensional | (o.byte_aligned_eol ? t4_fill_bits : 0) |
                 (o.uncompressed.empty() ? 0 : t4_uncompressed);
    return faxenc::encode_g3_2d(b, o);
  }
  return faxenc::encode_g4(b, random() % 4 != 0, random_spans(b, random));
}

int compression_of(int coding) { return coding == 0 ? 2 : coding == 3 ? 4 : 3; }

constexpr uint32_t widths[] = {1, 2, 7, 8, 9, 31, 32, 33, 63, 64, 65, 203, 1728, 1729, 2480, 5001};

// A random case: a page coded one way, perhaps decoded another way, perhaps
// damaged, served in chunks of a random size.
DecodeCase random_run(std::mt19937& random) {
  auto next = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  DecodeCase run;
  run.width = widths[next(std::size(widths))];
  const uint32_t rows = 1 + next(run.width > 2000 ? 12 : 40);
  const int coding = static_cast<int>(next(4));
  const faxenc::Bitmap page = generated_page(run.width, rows, random);
  run.data = encode(page, coding, random, run.t4_options);
  run.compression = next(8) == 0 ? 2 + static_cast<int>(next(3)) : compression_of(coding);
  if (next(10) == 0) run.t4_options ^= t4_two_dimensional;
  run.rows = next(6) == 0 ? rows + next(5) : next(8) == 0 ? next(rows + 1) : rows;
  switch (next(6)) {
    case 0:  // bit flips
      for (uint32_t k = 1 + next(6); k > 0 && !run.data.empty(); --k)
        run.data[next(static_cast<uint32_t>(run.data.size()))] ^= static_cast<uint8_t>(1u << next(8));
      break;
    case 1:  // truncation
      run.data.resize(next(static_cast<uint32_t>(run.data.size()) + 1));
      break;
    case 2:  // random bytes
      for (uint8_t& byte : run.data) byte = static_cast<uint8_t>(random());
      break;
    default:
      break;
  }
  run.negate = static_cast<int>(next(2));
  const uint32_t chunks[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 64, 100, 1000, 4093, 32768};
  run.chunk = next(3) == 0 ? 1 + next(300) : chunks[next(std::size(chunks))];
  if (next(10) == 0) run.fetch_fail_at = 1 + static_cast<int>(next(4));
  if (next(10) == 0) run.store_fail_at = 1 + static_cast<int>(next(3));
  return run;
}

TEST(FastDecoder, BehavesAsTheReferenceOnGeneratedAndDamagedData) {
  std::mt19937 random(20261220);
  for (int i = 0; i < 3000; ++i) {
    const DecodeCase run = random_run(random);
    if (!expect_same(run)) {
      ADD_FAILURE() << "case " << i;
      return;
    }
  }
}

// The second reading of refused strips changes nothing that the first reading
// decodes: same status, callbacks and rows; a refused strip stays refused as
// it was, or decodes.
// An EOL where a horizontal mode's first run ends (right away, or after its
// make-up codes) ends the row there: neither decoder reads the second run,
// so neither fetches the bytes after the EOL. Row 1 V0; row 2 horizontal,
// then the cases' first run and an EOL; then bytes that are never needed.
TEST(FastDecoder, AnEolInAHorizontalModesFirstRunEndsTheRowAtOnce) {
  const struct {
    const char* what;
    const char* run;
  } cases[] = {{"EOL", ""}, {"white 128 then EOL", "10010"}, {"white 2560 + 64 then EOL", "000000011111 11011"}};
  for (const auto& c : cases) {
    for (uint32_t chunk : {1u, 2u, 3u, 32768u}) {
      SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
      DecodeCase run;
      run.width = 100;
      run.rows = 2;
      run.chunk = chunk;
      run.data = bytes_of(std::string("1 001 ") + c.run + " 000000000001");
      run.data.insert(run.data.end(), {0xFF, 0xFF, 0xFF});
      const Outcome fast = run_with(run, strict_decode);
      EXPECT_EQ(fast.status, fax_bad_line_width);
      // Byte by byte, the last fetch is the one that brought the EOL's closing bit.
      if (chunk == 1) {
        EXPECT_EQ(src.pos, run.data.size() - 3);
      }
      expect_same(run);
    }
  }
}

// Uncompressed mode refuses eleven 0 bits as soon as it has read them, as the
// reference does, without reading on to the next 1 bit. A two-dimensional
// Group 3 page of width 1 (T4Options 7): EOL, a one-dimensional row, EOL, a
// two-dimensional row that enters uncompressed mode, codes a black pixel,
// then 0 bits across four more bytes (found by fuzzing).
TEST(FastDecoder, UncompressedModeRefusesElevenZerosWithoutReadingOn) {
  DecodeCase run;
  run.width = 1;
  run.rows = 2;
  run.compression = 3;
  run.t4_options = 7;
  run.data = {0x00, 0x01, 0x9A, 0xA0, 0x01, 0x01, 0xF0, 0x00, 0x00, 0x00, 0x13, 0x01};
  for (uint32_t chunk : {1u, 2u, 3u, 32768u}) {
    SCOPED_TRACE(chunk);
    run.chunk = chunk;
    EXPECT_EQ(run_with(run, strict_decode).status, fax_bad_code);
    expect_same(run);
  }
}

// Strips (found by fuzzing) that the first reading refuses after a row from
// which the readings may part, and that the second reading reads further
// but refuses too: the sink must end up with what the strict reading gives
// it, whether the second reading had rows of its own ready to hand over, or
// fetched further than the first reading did and the source failed there;
// and so must a strip whose first reading ends in a failed fetch.
TEST(FastDecoder, AStripBothReadingsRefuseIsLeftAsTheStrictReadingLeavesIt) {
  DecodeCase rows_of_its_own;
  rows_of_its_own.width = 524288;
  rows_of_its_own.rows = 8;
  rows_of_its_own.data = {0x4A, 0xE2, 0x99, 0xAA, 0x84, 0x0D, 0x03, 0x35, 0x80, 0x30, 0xB1, 0x09, 0x00,
                          0x03, 0x00, 0x00, 0xFF, 0x51, 0x07, 0x00, 0x01, 0x9A, 0x80, 0xE8, 0x32, 0x80,
                          0x01, 0x4A, 0xE2, 0x99, 0xAA, 0x84, 0x0D, 0x03, 0x35, 0x80, 0x01, 0x80};
  DecodeCase read_further;
  read_further.width = 100;
  read_further.rows = 20;
  read_further.negate = 1;
  read_further.chunk = 7;
  read_further.data = {0x26, 0xA0, 0x78, 0x6A, 0x4A, 0x0C, 0x71, 0xE2, 0x95, 0x90, 0x61, 0x4B,
                       0x89, 0xE5, 0xF8, 0x8E, 0x43, 0xE2, 0x79, 0x78, 0x23, 0x9E, 0x23, 0x9E,
                       0x5E, 0x27, 0xC4, 0xBB, 0xF2, 0x3C, 0x0C, 0x71, 0x11, 0x80};
  DecodeCase failing_fetch = read_further;
  failing_fetch.fetch_fail_at = 3;  // the one fetch the second reading makes beyond the first
  // The first reading's own fetch fails after a row it holds back: no second
  // reading, and the held rows go over as the strict reading stored them.
  DecodeCase fetch_fails_first;
  fetch_fails_first.width = 32829;
  fetch_fails_first.rows = 41;
  fetch_fails_first.negate = 1;
  fetch_fails_first.chunk = 3;
  fetch_fails_first.fetch_fail_at = 2;
  fetch_fails_first.data = {0xA5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0xDF, 0x18, 0x18, 0x02, 0x80, 0x09};
  for (const DecodeCase& run : {rows_of_its_own, read_further, failing_fetch, fetch_fails_first}) {
    SCOPED_TRACE(describe(run));
    const Outcome strict = run_with(run, strict_decode);
    const Outcome full = run_with(run, decode_page);
    ASSERT_NE(strict.status, fax_ok);
    EXPECT_EQ(full.status, strict.status);
    EXPECT_TRUE(full.stored == strict.stored) << full.stored.size() << " bytes, not " << strict.stored.size();
  }
}

TEST(FastDecoder, TheSecondReadingLeavesEveryDecodedStripAsItWas) {
  std::mt19937 random(170);
  int rescued = 0;
  for (int i = 0; i < 3000; ++i) {
    const DecodeCase run = random_run(random);
    const Outcome strict = run_with(run, strict_decode);
    const Outcome full = run_with(run, decode_page);
    if (strict.status == fax_ok || full.status != fax_ok) {
      ASSERT_EQ(full.status, strict.status) << describe(run);
      ASSERT_EQ(full.events, strict.events) << describe(run);
      ASSERT_TRUE(full.stored == strict.stored) << describe(run);
    } else {
      ++rescued;
      ASSERT_EQ(full.stored.size(), size_t{(run.width + 7) / 8} * run.rows) << describe(run);
    }
  }
  EXPECT_LT(rescued, 300);
}

// A page whose writer counts zero-length runs as changes, as some do: row 0
// codes a horizontal pair of zero runs at its start, then white 4 black 4 and
// V0; row 1 a pass code, which under the changes of row 0's pixels ends at 8
// and under its coded transitions (0, 0, 4, 8) at 0, then horizontal white 2
// black 2 and white 6 black 6, which overshoot after 8 and end at the width
// after 0.
const std::string zero_runs_page = "001" "00110101" "0000110111" "001" "1011" "011" "1"
                                   "0001" "001" "0111" "11" "001" "1110" "0010"
                                   "000000000001" "000000000001";

TEST(FastDecoder, SecondReadingsDecodeAsTheReferencesSecondReading) {
  // A stream read by transitions: both decoders rescue it alike, whatever the
  // chunk size.
  DecodeCase page;
  page.width = 16;
  page.rows = 2;
  page.data = bytes_of(zero_runs_page);
  const std::vector<uint8_t> rows = {0x0F, 0x00, 0x30, 0x3F};
  EXPECT_EQ(run_with(page, refdec::decode_page).status, fax_bad_line_width);
  for (uint32_t chunk : {1u, 2u, 32768u}) {
    page.chunk = chunk;
    const Outcome fast = run_with(page, decode_page);
    const Outcome ref = run_with(page, refdec::decode_page_read_twice);
    EXPECT_EQ(fast.status, fax_ok) << chunk;
    EXPECT_EQ(ref.status, fax_ok) << chunk;
    EXPECT_EQ(fast.stored, rows) << chunk;
    EXPECT_EQ(ref.stored, rows) << chunk;
  }
  // The same stream with every single bit flipped, read for one to three
  // rows; then generated and damaged pages. The same status, and when clean
  // the same rows, rescued or not.
  auto expect_alike = [](const DecodeCase& run) {
    const Outcome fast = run_with(run, decode_page);
    const Outcome ref = run_with(run, refdec::decode_page_read_twice);
    EXPECT_EQ(fast.status, ref.status) << describe(run);
    if (fast.status == fax_ok) {
      EXPECT_TRUE(fast.stored == ref.stored) << describe(run);
    }
    return fast.status == ref.status && (fast.status != fax_ok || fast.stored == ref.stored);
  };
  int rescued = 0;
  for (size_t bit = 0; bit < 8 * page.data.size(); ++bit) {
    for (uint32_t row_count : {1u, 2u, 3u}) {
      DecodeCase run = page;
      run.rows = row_count;
      run.data[bit / 8] = static_cast<uint8_t>(run.data[bit / 8] ^ (0x80u >> (bit % 8)));
      if (!expect_alike(run)) return;
      if (run_with(run, decode_page).status == fax_ok && run_with(run, strict_decode).status != fax_ok)
        ++rescued;
    }
  }
  EXPECT_GT(rescued, 10);
  std::mt19937 random(171);
  for (int i = 0; i < 3000; ++i) {
    DecodeCase run = random_run(random);
    run.fetch_fail_at = 0;
    run.store_fail_at = 0;
    if (!expect_alike(run)) return;
  }
}

// Chunk sizes that cut the page everywhere: every size from 1 up to `dense`
// (or one past the page's length), then `spread` sizes strewn over the rest of
// the page's length, then the whole buffer; each coding, plain and negated.
void sweep_chunks(uint32_t width, uint32_t rows, uint32_t seed, uint32_t dense, uint32_t spread) {
  std::mt19937 random(seed);
  const faxenc::Bitmap page = generated_page(width, rows, random);
  for (int coding : {0, 1, 2, 3}) {
    for (int negate : {0, 1}) {
      DecodeCase run;
      run.width = width;
      run.rows = rows;
      run.compression = compression_of(coding);
      run.negate = negate;
      run.data = encode(page, coding, random, run.t4_options);
      const auto last = static_cast<uint32_t>(std::min<size_t>(run.data.size() + 1, fax_chunk_size));
      std::vector<uint32_t> chunks;
      for (uint32_t chunk = 1; chunk <= std::min(last, dense); ++chunk) chunks.push_back(chunk);
      for (uint32_t k = 0; k < spread && last > dense; ++k) chunks.push_back(dense + 1 + static_cast<uint32_t>(random() % (last - dense)));
      chunks.push_back(fax_chunk_size);
      for (uint32_t chunk : chunks) {
        run.chunk = chunk;
        if (!expect_same(run)) return;
      }
    }
  }
}

TEST(FastDecoder, EveryChunkSizeBehavesAsTheReference) { sweep_chunks(203, 30, 7, 32768, 0); }

TEST(FastDecoder, LongRowsAcrossBlocksBehaveAsTheReference) {
  // Rows of 5001 pixels: 13 rows to a block, so the reference row is handed
  // over from a copy many times; a source that claims too much is held to
  // the buffer by both.
  std::mt19937 random(5001);
  const faxenc::Bitmap page = generated_page(5001, 60, random);
  for (int coding : {0, 1, 2, 3}) {
    DecodeCase run;
    run.width = 5001;
    run.rows = 60;
    run.compression = compression_of(coding);
    run.data = encode(page, coding, random, run.t4_options);
    for (uint32_t chunk : {1u, 4u, 777u, 32768u}) {
      run.chunk = chunk;
      EXPECT_TRUE(expect_same(run));
    }
  }
}

// Fax-sized pages, cut densely near the start of every chunk size and then
// here and there, and many more random cases.
TEST(FastDecoder, FullChunkSweep) {
  sweep_chunks(1728, 120, 1728, 200, 100);
  sweep_chunks(2480, 60, 2480, 200, 100);
  std::mt19937 random(99);
  for (int i = 0; i < 20000; ++i) {
    if (!expect_same(random_run(random))) return;
  }
}

}  // namespace
