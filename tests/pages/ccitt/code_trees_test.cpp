// The code trees hold exactly the T.4 codes, and the decoder's code reads give
// whole codes, with an EOL out of band, across chunks of any size.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "fax_test_encoder.h"
#include "fax_test_io.h"
#include "pages/ccitt/bit_reader.h"
#include "pages/ccitt/code_trees.h"
#include "pages/ccitt/fax_state.h"

namespace {

// Checks the T.4 code trees in two ways. The structural tests walk each tree from its root, gather
// every leaf under its bit string and compare the result with a map built from the code tables.
// The reading tests turn bit strings into bytes, serve them through the global test source and
// decoder state in chunks of chosen sizes, and check both the value read and the bits used. That
// state is shared, so each read starts from a fresh start_bits call, and the bit count holds only
// for the latest reader.
std::string bits_of(const T4Code& c) {
  std::string s;
  // Runs over the length, not the value, so leading 0 bits survive: code 7 of length 4 gives
  // "0111". Without them, codes that differ only in leading zeros would share a map key.
  for (uint32_t i = 0; i < c.length; ++i) s += ((c.code >> (c.length - 1 - i)) & 1u) ? '1' : '0';
  return s;
}

struct TreeWalk {
  std::map<std::string, uint32_t> leaves;  // code bits -> value
  std::set<size_t> nodes;                  // node offsets reached
  std::vector<std::string> self_loops;     // prefixes whose entry points at its own node
};

// Recurses depth first. A node is two int16_t entries, one per bit, and a link holds the child's
// byte offset, so offset / 2 is the index of its first entry. The gtest ASSERT macros need a void
// function, hence the out parameter; a failed one leaves only the current call.
void walk(CodeTree tree, size_t offset, const std::string& prefix, TreeWalk& out) {
  out.nodes.insert(offset);
  for (int bit = 0; bit < 2; ++bit) {
    const int16_t entry = tree[offset / 2 + static_cast<size_t>(bit)];
    const std::string code = prefix + (bit ? '1' : '0');
    // A positive entry is a link; zero or less is a leaf holding its negated value. Run 0 is
    // therefore the entry 0, which is free for this because no branch leads back to the root at
    // offset 0.
    if (entry > 0) {
      ASSERT_EQ(entry % 4, 0) << code;
      ASSERT_LT(static_cast<size_t>(entry) / 2, tree.size()) << code;
      // A self-loop is recorded and not followed, as the recursion would never end.
      if (static_cast<size_t>(entry) == offset)
        out.self_loops.push_back(prefix);
      else
        walk(tree, static_cast<size_t>(entry), code, out);
    } else {
      out.leaves[code] = static_cast<uint16_t>(-entry);
    }
  }
}

std::map<std::string, uint32_t> expected_colour_codes(bool black) {
  std::map<std::string, uint32_t> m;
  for (const T4Code& c : black ? black_terminating_codes : white_terminating_codes) m[bits_of(c)] = c.run;
  for (const T4Code& c : black ? black_makeup_codes : white_makeup_codes) m[bits_of(c)] = c.run;
  for (const T4Code& c : extended_makeup_codes) m[bits_of(c)] = c.run;
  m["000000000001"] = code_eol;
  // Eight to ten 0 bits and then a 1 are no T.4 run code, yet the colour trees end there with a
  // leaf of value 0, the same value as a real run of 0.
  m["000000001"] = 0;
  m["0000000001"] = 0;
  m["00000000001"] = 0;
  return m;
}

std::map<std::string, uint32_t> expected_mode_codes() {
  std::map<std::string, uint32_t> m;
  for (const T4Code& c : mode_codes) m[bits_of(c)] = c.run;
  m["0000001"] = mode_extension;
  for (const char* invalid : {"00000001", "000000001", "0000000001", "00000000001"})
    m[invalid] = mode_invalid;
  m["000000000001"] = code_eol;
  return m;
}

struct TreeCase {
  const char* name;
  CodeTree tree;
  size_t nodes;
  std::map<std::string, uint32_t> codes;
};

TEST(CodeTrees, HoldExactlyTheirCodesWithTheEolSelfLoop) {
  const TreeCase cases[] = {
      {"white", white_code_tree, 108, expected_colour_codes(false)},
      {"black", black_code_tree, 108, expected_colour_codes(true)},
      {"mode", mode_code_tree, 15, expected_mode_codes()},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TreeWalk w;
    walk(c.tree, 0, "", w);
    // With N nodes there are 2N entries: N - 1 link to a child, one is the self-loop, and N are
    // left as leaves. White has 64 terminating, 27 make-up and 13 extended codes, the EOL and
    // three zero-value leaves: 108.
    EXPECT_EQ(w.nodes.size(), c.nodes);
    // Together with the count of nodes reached, this shows that the array holds no node the walk
    // can't get to.
    EXPECT_EQ(c.tree.size(), 2 * c.nodes);
    // The node after eleven 0 bits absorbs further 0 bits; its 1 bit is EOL.
    EXPECT_EQ(w.self_loops, std::vector<std::string>{"00000000000"});
    EXPECT_EQ(w.leaves.size(), c.nodes);
    EXPECT_EQ(w.leaves, c.codes);
  }
}

TEST(CodeTrees, ColourTreesAreNumberedDepthFirst) {
  // Depth first, bit 0 before bit 1: every branch leads to a later node, and
  // a node's bit-0 child is the node right after it.
  for (CodeTree tree : {white_code_tree, black_code_tree}) {
    for (size_t node = 0; node < tree.size() / 2; ++node) {
      const int16_t zero = tree[2 * node];
      // Node n lies at byte offset 4 * n, so this leaves out the self-loop, the one bit-0 link
      // that doesn't lead to the next node.
      if (zero > 0 && static_cast<size_t>(zero) != 4 * node) {
        EXPECT_EQ(zero, 4 * (node + 1));
      }
      const int16_t one = tree[2 * node + 1];
      if (one > 0) {
        EXPECT_GT(one, 4 * node);
      }
    }
  }
}

// Bits fed to the decoder's own bit input, `chunk` bytes per fetch.
BitReader start_bits(const std::string& bits, uint32_t chunk) {
  faxenc::BitWriter w;
  w.put_bits(bits);
  faxio::reset(w.bytes, chunk);
  fax_decoder = FaxDecoder{};
  fax_decoder.fetch = faxio::test_fetch;
  fax_decoder.input_buffer.reset(new uint8_t[fax_chunk_size]);
  // The fetch function and the buffer must be in place before this first refill. The reader then
  // starts with no bits held and the whole first chunk ahead of it.
  const uint32_t size = refill_input();
  return BitReader{0, 0, fax_decoder.input_buffer.get(), fax_decoder.input_buffer.get() + size};
}

uint64_t bits_consumed(const BitReader& r) {
  // Bytes served, less those still in the buffer, less the bits the reader holds but hasn't used.
  // With 2 bytes served, none left in the buffer and 8 bits held, 16 - 8 = 8 bits are consumed.
  return (faxio::source.bytes_served - static_cast<uint64_t>(r.end - r.in)) * 8 - r.bits;
}

uint32_t read_one(BitReader& r, CodeTree tree) {
  // Trees are told apart by the address of their data; whatever is neither white nor black is read
  // as a mode.
  if (tree.data() == white_code_tree.data()) return read_code_fast(r, white_peek_table, white_code_tree);
  if (tree.data() == black_code_tree.data()) return read_code_fast(r, black_peek_table, black_code_tree);
  return read_mode_fast(r);
}

// Chunks of 1 to 3 bytes make codes straddle fetches, while the last size serves a short case in
// one go.
constexpr uint32_t chunk_sizes[] = {1, 2, 3, 32768};

struct ReadCase {
  const char* what;
  CodeTree tree;
  std::string bits;  // the code(s), followed by padding that must stay unread
  uint32_t value;
  uint32_t consumed;
};

// A colour read goes on through make-up codes until a terminating code or an EOL: 010111 gives
// 192, 0111 adds 2, so 194 after 6 + 4 bits. Colour reads report an EOL as run_eol or
// run_eol_after_makeup, the mode read as code_eol. Spaces in the strings only part the codes.
TEST(ReadCode, ReadsWholeCodesAndNothingMore) {
  const ReadCase cases[] = {
      {"white 0", white_code_tree, "00110101 1111", 0, 8},
      {"black 0", black_code_tree, "0000110111 1111", 0, 10},
      {"white 192 + 2", white_code_tree, "010111 0111 1111", 194, 10},
      {"nine bits", white_code_tree, "000000001 1111", 0, 9},
      {"ten bits", black_code_tree, "0000000001 1111", 0, 10},
      {"eleven bits", white_code_tree, "00000000001 1111", 0, 11},
      {"EOL", white_code_tree, "000000000001 1111", run_eol, 12},
      {"EOL after fill bits", black_code_tree, "00000000000000001 1111", run_eol, 17},
      {"2560 + 2560 + white 0", white_code_tree, "000000011111 000000011111 00110101 1", 5120, 32},
      {"2560 + 2560 + black 384 + black 5", black_code_tree,
       "000000011111 000000011111 000000110100 0011 1", 5509, 40},
      // An EOL where the terminating code belongs: no run a row holds, and
      // never the sum of the make-up code and the EOL's leaf.
      {"white 64 then EOL", white_code_tree, "11011 000000000001 1", run_eol_after_makeup, 17},
      {"black 1728 then EOL", black_code_tree, "0000001100101 000000000001 1", run_eol_after_makeup, 25},
      {"mode extension", mode_code_tree, "0000001 111 1", mode_extension, 7},
      {"mode 00000000001", mode_code_tree, "00000000001 1", mode_invalid, 11},
      {"pass", mode_code_tree, "0001 1", mode_pass, 4},
      {"V0", mode_code_tree, "1 1", mode_v0, 1},
      {"mode EOL after fill", mode_code_tree, "0000000000000001 1", code_eol, 16},
  };
  for (const ReadCase& c : cases) {
    for (uint32_t chunk : chunk_sizes) {
      SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
      BitReader r = start_bits(c.bits, chunk);
      EXPECT_EQ(read_one(r, c.tree), c.value);
      EXPECT_EQ(bits_consumed(r), c.consumed);
    }
  }
}

TEST(ReadCode, AFloodOfMakeUpCodesSaturatesAboveEveryRow) {
  // 2560 x 900,000 would wrap a 32-bit sum round to a run of 1,196,032,000.
  std::string bits;
  for (int i = 0; i < 900000; ++i) bits += "000000011111";
  BitReader r = start_bits(bits + "00110101 1", 32768);
  // The closing white 0 adds nothing, so the result is exactly the limit.
  EXPECT_EQ(read_one(r, white_code_tree), run_limit);
  EXPECT_GT(run_limit, fax_max_width);
}

TEST(ReadCode, EveryTableRowReadsItsRun) {
  struct Table {
    const char* name;
    CodeTree tree;
    std::span<const T4Code> rows;
    const T4Code* terminator;  // appended after make-up codes
  };
  const Table tables[] = {
      {"white terminating", white_code_tree, white_terminating_codes, nullptr},
      {"black terminating", black_code_tree, black_terminating_codes, nullptr},
      {"white make-up", white_code_tree, white_makeup_codes, &white_terminating_codes[3]},
      {"black make-up", black_code_tree, black_makeup_codes, &black_terminating_codes[3]},
      {"extended (white)", white_code_tree, extended_makeup_codes, &white_terminating_codes[3]},
      {"extended (black)", black_code_tree, extended_makeup_codes, &black_terminating_codes[3]},
  };
  for (const Table& t : tables) {
    for (const T4Code& row : t.rows) {
      std::string bits = bits_of(row);
      uint32_t length = row.length;
      // A make-up code alone doesn't finish a read, so a run of 3 follows it: white 64 is 11011,
      // then 1000, which reads as 67 after 9 bits.
      if (t.terminator) {
        bits += bits_of(*t.terminator);
        length += t.terminator->length;
      }
      for (uint32_t chunk : chunk_sizes) {
        SCOPED_TRACE(std::string(t.name) + " " + std::to_string(row.run) + ", chunk " + std::to_string(chunk));
        BitReader r = start_bits(bits + "1", chunk);
        EXPECT_EQ(read_one(r, t.tree), row.run + (t.terminator ? 3u : 0u));
        EXPECT_EQ(bits_consumed(r), length);
      }
    }
  }
}

TEST(ReadCode, DataEndingInsideACodeLeavesThroughTheErrorExit) {
  for (CodeTree tree : {white_code_tree, black_code_tree, mode_code_tree}) {
    for (uint32_t chunk : chunk_sizes) {
      BitReader r = start_bits("0000000", chunk);  // seven 0 bits, padded to one byte of 0 bits
      // Every code in these trees contains a 1 bit, so eight 0 bits always leave the read in the
      // middle of a code.
      EXPECT_ANY_THROW(read_one(r, tree));
      // The first call was the refill in start_bits, which took the only byte whatever the chunk
      // size.
      EXPECT_EQ(faxio::source.calls, 2);  // the second fetch found nothing more
    }
  }
}

}  // namespace
