// The forgiving reading of one coded strip: every row that can be decoded is
// decoded, the rest are reported, and no row is shown at a position other than
// its own. It works on the strip's bytes in memory with the streaming
// decoder's own bit input and row decoder, started wherever it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Rows first to last (0-based, inclusive) of which we cannot vouch. `lost`:
// none of their pixels was decoded; otherwise they hold what decoded before
// the fault and are white after it.
struct FaxDamage {
  uint32_t first = 0;
  uint32_t last = 0;
  bool lost = false;
};

struct FaxRecovery {
  int32_t status = 0;  // 0, or fax_no_memory / fax_bad_line_width for a width out of range
  // Every row decoded without fault, ending where the coding says a strip
  // ends: an end code, or nothing but 0 bits after the last row.
  bool clean = false;
  std::vector<FaxDamage> damage;  // sorted, not overlapping; empty when clean
  // The work done, in the budget's measure, and whether the budget ran out
  // on a damaged strip, so that its searches stopped short or were not made
  // (the rows they did not reach are damaged).
  uint64_t work = 0;
  bool out_of_work = false;
};

// Decodes a strip of `rows` rows of `width` pixels from `size` bytes at `data`
// (read most significant bit first) in compression 2, 3 (with `t4_options`) or
// 4 into `out`, rows x (width + 7) / 8 bytes, 1 bits black. Unless `tolerant`,
// it stops at the first fault and only says whether the strip is clean (the
// rows are then as far as they decoded). When tolerant, damage is worked round:
// Group 3 resynchronises at the next EOL (two-dimensional rows coded against a
// damaged row are damaged too); modified Huffman searches the following byte
// boundaries for rows that decode to the width; Group 4 first tries to undo
// a flipped bit or a changed byte just before the fault (a repair from which
// the rest decodes cleanly to the end with the strip's count of rows), else
// searches bit positions for the one from which the rest of the strip
// decodes cleanly to its end whose first rows best continue the sound row
// above, and places those rows at the strip's bottom when the strip ends
// with its end code. Rows are
// placed by the strip's ends, so none slips; every row not vouched for is in
// `damage`: every row of a Group 3 or modified Huffman strip with a fault
// (damage there can move rows in ways the counts of rows do not show), the rows of
// a Group 4 strip with a fault (all but those beyond two of its gaps either
// side of one damaged place, when its end code, its count of rows and the
// pitch of its lines of text across the place bear out that no second place
// moved them), and all of a strip whose data end before its rows. A strip
// whose rows all decode but are followed by more than the coding's end has
// rows shifted by damage we cannot place: all its rows are damaged. Damaged rows keep
// what decoded before the fault and are white after it; lost rows are white.
// `page_work`, when given, is what is left of the page's budget for the
// searches, shared by its strips: the strip's own budget is held to it, and
// the work done is taken off it, so that a page of many strips (or of strips
// that overlap) searches no longer than one strip of all its data would.
FaxRecovery decode_strip_recovering(const uint8_t* data, std::size_t size, uint32_t width, uint32_t rows,
                                    int compression, uint32_t t4_options, bool tolerant, uint8_t* out,
                                    uint64_t* page_work = nullptr);

// What decoding `coded_bytes` bytes of data into `rows` rows of `width` pixels
// takes, in the searches' measure of work: the bits read and the words of
// rows touched.
uint64_t fax_decode_work(uint64_t coded_bytes, uint32_t width, uint32_t rows);

// The searches' budget for a page (or a strip) of `coded_bytes` bytes of data
// in all and `rows` rows of `width` pixels: a few damaged places' searches on
// any page, and a small multiple of decoding it on a large one, never more
// than a fixed amount. A page of thousands of small damaged strips spends it
// on the first of them; the others are not searched.
inline constexpr uint64_t fax_recovery_floor = uint64_t{1} << 25;
inline constexpr uint64_t fax_recovery_multiple = 8;
inline constexpr uint64_t fax_recovery_most = uint64_t{1} << 28;
uint64_t fax_recovery_budget(uint64_t coded_bytes, uint32_t width, uint32_t rows);
