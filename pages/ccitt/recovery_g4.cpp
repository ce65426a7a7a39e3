// The forgiving reading of Group 4 strips: rows against the row above; after a
// fault, a search for the bit position from which the rest of the strip
// decodes cleanly (or, between two damaged places, a long sound stretch).
#include <algorithm>
#include <cstring>

#include "pages/ccitt/recovery_strip.h"

namespace {

// In Group 4 a blank row after a blank row is the same against any reference
// row that is itself blank, so a pair of blank rows is where a wrong reading
// in step with the bits comes right (one out of step can read blank rows
// too). The rows that the search's rows may overlap are those after the last
// gap before the fault, at most this many.
constexpr uint32_t g4_most_rows_before_fault = 48;

// Blank rows in a row that count as a gap: a wrong reading of text rows coded
// mostly in vertical mode gives a blank row or two now and then.
constexpr uint32_t g4_gap_rows = 6;

// How many gaps the first rows must show for their lengths to be taken as
// the strip's own.
constexpr uint32_t g4_gaps_to_learn = 3;

// Rows decoded after a pair of blank rows, some of them with black, before a
// stretch that then fails counts as sound: random bits decode as blank rows
// against a blank reference, but not as many rows of text.
constexpr uint32_t g4_rows_after_gap = 16;
constexpr uint32_t g4_black_rows_after_gap = 4;

constexpr uint32_t dead_end = UINT32_MAX;

// Learns the lengths of the gaps between lines of text (runs of blank rows
// between black rows, up to 255) in the rows before the strip's first fault,
// leaving out its last rows, which may already be wrong. Once per strip.
void learn_gap_lengths(Strip& s) {
  if (s.gaps_learnt) return;
  s.gaps_learnt = true;
  if (s.segments.empty() || s.segments.front().fault) return;
  const RowSegment& g = s.segments.front();
  uint32_t count = 0;
  bool black_seen = false;
  uint32_t run = 0;
  for (uint32_t i = 0; i + g4_most_rows_before_fault < g.count; ++i) {
    if (!stored_is_blank(s, g.first + i)) {
      if (black_seen && run >= 2 && run < s.gap_lengths.size()) {
        s.gap_lengths.set(run);
        ++count;
      }
      black_seen = true;
      run = 0;
    } else {
      ++run;
    }
  }
  s.gaps_known = count >= g4_gaps_to_learn;
}

bool known_gap(const std::bitset<256>& seen, uint32_t run) {
  return run >= 2 && run + 1 < seen.size() && (seen[run - 1] || seen[run] || seen[run + 1]);
}

// The rows of `g` after the last gap whose length is one of the strip's own
// (within a row), between black rows.
uint32_t rows_after_last_known_gap(const Strip& s, const RowSegment& g) {
  bool black_after = false;
  uint32_t run = 0;
  for (uint32_t i = g.count; i-- > 0;) {
    if (!stored_is_blank(s, g.first + i)) {
      if (black_after && known_gap(s.gap_lengths, run)) return g.count - (i + run + 1);
      black_after = true;
      run = 0;
    } else {
      ++run;
    }
  }
  return g.count;
}

uint32_t rows_after_last_gap(const Strip& s, const RowSegment& g) {
  uint32_t run = 0;
  for (uint32_t i = g.count; i-- > 0;) {
    run = stored_is_blank(s, g.first + i) ? run + 1 : 0;
    if (run == g4_gap_rows) return g.count - (i + g4_gap_rows);
  }
  return g.count;
}

// What decoding from a candidate position came to.
struct G4Try {
  bool to_end = false;  // ran cleanly to an end code or to nothing but 0 bits
  bool synced = false;  // failed, but only after a long sound stretch through a blank gap
  uint32_t rows = 0;    // rows decoded cleanly
};

// Decodes Group 4 rows from `at` against an all-white reference row, within
// the search's work: how many, and whether they run cleanly to the strip's
// end (an end code, or nothing but 0 bits).
G4Try g4_try(Strip& s, uint64_t at) {
  const StripBits& b = s.bits;
  G4Try result;
  uint64_t t = at;
  white_reference(s.reference);
  uint32_t blank_run = 0;
  int64_t pair_at = -1;
  uint32_t black_after = 0;
  bool black_seen = false;  // random bits read as blank rows: a gap counts after black rows
  bool known = false;       // met a row start met before
  s.path.clear();
  uint64_t reference_hash = s.white_hash;
  for (;;) {
    if (only_zeros_from(b, t)) {
      result.to_end = true;
      break;
    }
    if (s.work + (t - at) > s.work_budget) break;
    const uint64_t state = row_start_key(reference_hash, t);
    if (const uint32_t* met = find_row_start(s.row_starts, state)) {
      known = true;
      if (*met != dead_end) {
        result.to_end = true;
        result.rows += *met;
      }
      break;
    }
    s.path.emplace_back(state, result.rows);
    clear_line(s);
    const Row row = decode_row_at(b, t, RowCoding::group4, s.line.data(), s.reference);
    if (row == Row::end_code) {
      // The strip's own end code: nothing but 0 bits after it.
      uint64_t u = t;
      take_eol(b, u);
      result.to_end = only_zeros_from(b, u);
      break;
    }
    // A failed row's bits count as work too: on a wide page most candidates
    // fail in their first row, after reading most of it.
    if (row != Row::ok) break;
    bool blank;
    reference_hash = line_hash(s, blank);
    if (blank) {
      if (++blank_run >= 2 && pair_at < 0 && black_seen) pair_at = result.rows;
    } else {
      blank_run = 0;
      black_seen = true;
      if (pair_at >= 0) ++black_after;
    }
    ++result.rows;
    if (blank)
      white_reference(s.reference);  // the same, without the pass over the row
    else
      reference_from(s.reference, s.line.data());
  }
  s.work += std::min(t, b.end) - at;
  // What this candidate learnt, unless the work ran out on it.
  // The first row start is left out: candidates are tried in increasing
  // order, so none tried later can meet it, and most candidates fail within
  // their first row.
  if (result.to_end || !out_of_work(s)) {
    for (size_t i = 1; i < s.path.size(); ++i) {
      const auto& [state, rows] = s.path[i];
      if (!add_row_start(s.row_starts, state, result.to_end ? result.rows - rows : dead_end)) break;
    }
  }
  result.synced = !result.to_end && !known && pair_at >= 0 && result.rows - pair_at >= g4_rows_after_gap &&
                  black_after >= g4_black_rows_after_gap;
  return result;
}

}  // namespace

void decode_g4(Strip& s) {
  const StripBits& b = s.bits;
  uint64_t& pos = s.pos;
  for (;;) {
    if (store_full(s)) return;
    if (!has_fault(s) && s.stored == s.rows) {
      uint64_t t = pos;
      s.trailing_ok = only_zeros_from(b, t) || (take_eol(b, t) && take_eol(b, t));
      s.end_anchored = true;
      return;
    }
    if (only_zeros_from(b, pos)) return;  // the strip ended early
    const uint64_t start = pos;
    clear_line(s);
    Row row = decode_row_at(b, pos, RowCoding::group4, s.line.data(), s.reference);
    if (row == Row::end_code) {
      // An end code with more data after it is damage, else the strip ended early.
      uint64_t t = pos;
      if (!s.tolerant || !take_eol(b, t) || only_zeros_from(b, t)) return;
      row = Row::bad;
    }
    if (row == Row::ok) {
      keep_row(s, false);
      reference_from(s.reference, s.line.data());
      continue;
    }
    // A wrong reading may have gone on for any number of rows before this
    // fault: a wrong reading in step with the bits copies a wrong edge down
    // row after row, and one out of step reads blank rows that look like
    // gaps. None of the segment's rows is vouched for; the rows after its
    // last gap are those the rows found may reach back over.
    uint32_t reach_back = 0;
    if (!s.segments.empty() && !s.segments.back().fault) {
      RowSegment& g = s.segments.back();
      learn_gap_lengths(s);
      const uint32_t after_gap =
          s.gaps_known && &g == &s.segments.front() ? rows_after_last_known_gap(s, g) : rows_after_last_gap(s, g);
      g.reach_back = std::min(after_gap, g4_most_rows_before_fault);
      g.suspect_tail = g.count;
      reach_back = std::max(g.reach_back, g4_rows_before_fault);
    }
    keep_row(s, true, false);
    if (row == Row::past_end || !s.tolerant) return;

    const uint64_t room = uint64_t{s.rows} + 1 + reach_back;
    const uint32_t max_rows = room > s.stored ? static_cast<uint32_t>(std::min<uint64_t>(room - s.stored, s.rows)) : 0;
    // Bounded by the strip's work budget: the first position from which the
    // rest decodes cleanly; failing that (another damaged place further on),
    // the first long sound stretch.
    G4Try found, stretch;
    uint64_t at = start + 1, stretch_at = 0;
    for (; at < b.end && !out_of_work(s); ++at) {
      found = g4_try(s, at);
      if (found.to_end && found.rows <= max_rows) break;
      if (found.synced && stretch_at == 0) {
        stretch = found;
        stretch_at = at;
      }
    }
    if (at >= b.end || out_of_work(s)) {
      if (stretch_at == 0) return;
      found = stretch;
      at = stretch_at;
    }
    // Keep the rows found, against the all-white reference they were read with.
    uint64_t t = at;
    white_reference(s.reference);
    for (uint32_t i = 0; i < found.rows; ++i) {
      clear_line(s);
      decode_row_at(b, t, RowCoding::group4, s.line.data(), s.reference);
      keep_row(s, false);
      reference_from(s.reference, s.line.data());
    }
    if (found.rows > 0) {
      // None of them is vouched for: garbage read from a start inside the
      // damage can show blank gaps of any length before it falls into step,
      // a second damaged place can be read through without a fault, and one
      // that drops a row there moves every row above it while the strip's
      // end still fits. They are shown as decoded, reported damaged.
      RowSegment& g = s.segments.back();
      g.suspect_head = g.count;
      // The reference the rows end with, again.
      std::memcpy(s.line.data(), stored_row(s, s.stored - 1), s.bytes_per_row);
      reference_from(s.reference, s.line.data());
    }
    if (found.to_end) {
      // Only the strip's own end code fixes where its last rows lie: data
      // that merely run out may have been cut anywhere.
      s.end_anchored = ends_with_end_code(b);
      return;
    }
    pos = t;  // on to the next damaged place
  }
}
