// The forgiving reading of Group 4 strips: rows against the row above; after a
// fault, a search for the bit position from which the rest of the strip
// decodes cleanly (or, between two damaged places, a long sound stretch).
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_set>
#include <vector>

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

// The rows before the first fault that the gaps are not learnt from: a
// wrong reading may have gone on that long (on forms, longer) before it.
constexpr uint32_t g4_rows_not_learnt_from = 128;

// How many gaps the first rows must show for their lengths to be taken as
// the strip's own.
constexpr uint32_t g4_gaps_to_learn = 3;

// Rows decoded after a pair of blank rows, some of them with black, before a
// stretch that then fails counts as sound: random bits decode as blank rows
// against a blank reference, but not as many rows of text.
constexpr uint32_t g4_rows_after_gap = 16;
constexpr uint32_t g4_black_rows_after_gap = 4;

constexpr uint32_t dead_end = UINT32_MAX;

// The search goes on past the first position from which the rest of the
// strip decodes cleanly, so as to choose among such positions: this many
// bits past it (a few rows of text), or this many of them.
constexpr uint64_t g4_candidate_window = 2048;
constexpr uint32_t g4_most_candidates = 256;
// The rows before a fault among which the search starts: a wrong reading
// has most often gone on for a few rows before a code fails.
constexpr uint32_t g4_rows_searched_back = 4;
constexpr uint64_t g4_near_fault_bits = 1024;
// On pictures without blank rows (halftones), where no reading falls into
// step at a gap, the row after the damaged one may start more than that
// further on: the rows above are tried over this many of the longest rows
// just before the fault, up to a bound, when none of the rows before it
// that the repair looks in is blank. (On text the further tries choose
// worse readings than the one that falls into step.)
constexpr uint64_t g4_near_fault_rows = 2;
constexpr uint64_t g4_most_near_fault_bits = 16384;
constexpr uint32_t g4_rows_further_above = 1;
// A single bit flipped in the coded data (the commonest damage on a line or
// a disc) is undone exactly by flipping it back: each bit of the rows before
// the fault, up to where it was found and at most this many bits before it,
// is flipped in a copy of those bytes, and the row it lies in read again
// against the sound row above.
constexpr uint64_t g4_repair_bits = 4096;
// A flip can read as valid codes for many rows before one fails: the rows
// before the fault that the repair looks in.
constexpr uint32_t g4_repair_rows = 32;
// A byte changed whole is tried too, every value of each of the bytes just
// before the fault (a changed byte is most often seen within a few).
constexpr uint64_t g4_repair_bytes = 16;

// Which rows of a damaged Group 4 strip are vouched for. Damage can leave a
// reading that decodes for any number of rows before a code fails: in step
// with the bits (the right codes against a wrong row above: a wrong edge
// copied down), or out of step (the codes of real rows read as other rows: a
// row of vertical strokes, all V0 codes, as as many blank rows); and one that
// comes back into step at blank rows with rows lost or gained, every row
// after it slipped. With one damaged place, the rows above it stand counted
// from the strip's top and those found after it from its bottom: only the
// rows beside it, which the wrong readings reach, are in doubt. Their reach
// ends at blank rows: a pair of blank rows is coded the same against any
// blank row, so a reading in step comes right there (or fails), and one out
// of step either fails within a few rows or falls into step at such a gap.
// So the rows beyond two of the strip's own gaps and a margin either side of
// the fault are vouched for, up to the top of a line.
//
// What can make the rows on one side slip is a second damaged place read
// through without a fault (garbage that falls into step at a gap with a row
// more or fewer, blank rows gained or lost inside a gap), which only the
// count of rows shows; but the search's own count for the damaged place is
// often off by a few rows, and it chooses among candidates by the count, so
// the two can cancel. So the rows are vouched for only where the count is
// borne out on its own: on text whose lines stand at the pitches the strip's
// first rows show, the lines either side of the damaged place stand a whole
// number of those pitches apart (the rows shown for it are as many as were
// coded), and then the count of every row to the strip's own end code rules
// out a second place that gained or lost rows. Every gap, line and pitch of
// the rows vouched for is of the strip's own lengths too (a second place
// read through leaves garbage or a gap of another length where it is), and
// there is one damaged place. Forms and halftones, without such lines, and
// text without a steady pitch keep every row reported.
constexpr uint32_t g4_vouch_gaps = 2;
constexpr uint32_t g4_vouch_margin = 64;
// The lines just above the fault whose pitches the lines either side of it
// are measured by, and the most rows either way that a count can be told
// off by (never a whole pitch).
constexpr uint32_t g4_pitches_near = 8;
constexpr uint32_t g4_most_displacement = 32;

// What a run of rows is: a gap (two or more blank rows), or the pitch from
// the top of one line (the rows between two gaps) to the top of the next.
enum class RunKind : uint8_t { gap, pitch };

// Calls `f(kind, length)` for each gap and pitch of the rows `first` ..
// `first + count - 1` with black rows before and after it.
template <typename F>
void for_each_run(const Strip& s, uint32_t first, uint32_t count, F f) {
  bool black_seen = false;
  uint32_t blank = 0;      // blank rows just before the row
  int64_t line_from = -1;  // the first row of the line after a gap, once one is seen
  for (uint32_t i = 0; i < count; ++i) {
    if (stored_is_blank(s, first + i)) {
      ++blank;
      continue;
    }
    if (blank >= 2 && black_seen) {
      if (line_from >= 0) f(RunKind::pitch, i - static_cast<uint32_t>(line_from));
      f(RunKind::gap, blank);
      line_from = i;
    } else if (blank >= 2) {
      line_from = i;  // a line after blank rows at the start: its top is seen
    }
    black_seen = true;
    blank = 0;
  }
}

// Learns the lengths of the gaps between lines of text (runs of blank rows
// between black rows, up to 255) and the pitches of the lines in the rows
// before the strip's first fault, leaving out its last rows, which may
// already be wrong. Once per strip.
void learn_gap_lengths(Strip& s) {
  if (s.gaps_learnt) return;
  s.gaps_learnt = true;
  if (s.segments.empty() || s.segments.front().fault) return;
  const RowSegment& g = s.segments.front();
  uint32_t count = 0;
  const uint32_t learnt = g.count > g4_rows_not_learnt_from ? g.count - g4_rows_not_learnt_from : 0;
  for_each_run(s, g.first, learnt, [&](RunKind kind, uint32_t length) {
    if (length >= s.gap_lengths.size()) return;
    if (kind == RunKind::pitch) {
      s.pitches[s.pitch_count++ % s.pitches.size()] = static_cast<uint8_t>(length);
      return;
    }
    s.gap_lengths.set(length);
    ++count;
  });
  s.gaps_known = count >= g4_gaps_to_learn;
}

// The pitches that the lines just above the strip's first fault show at
// least twice (none when too few lines were seen), smallest first.
std::vector<uint32_t> own_pitches(const Strip& s) {
  std::vector<uint32_t> own;
  if (s.pitch_count < g4_pitches_near) return own;
  std::array<uint32_t, 256> times{};
  for (uint32_t i = s.pitch_count - g4_pitches_near; i < s.pitch_count; ++i) ++times[s.pitches[i % s.pitches.size()]];
  for (uint32_t p = 2; p < times.size(); ++p)
    if (times[p] >= 2) own.push_back(p);
  return own;
}

// The first row of a line among the rows `first` .. `first + count - 1` (a
// black row after two or more blank rows, with black rows before them) that
// stands one of the `own` pitches from the top of the line before it (`last`:
// the last such before `bound`) or after it (the first such at or after
// `bound`): a line whose letters leave blank rows inside it shows tops off
// the pitch.
uint32_t line_top(const Strip& s, const std::vector<uint32_t>& own, uint32_t first, uint32_t count, bool last,
                  uint32_t bound) {
  auto on_pitch = [&](uint32_t a, uint32_t b) { return std::find(own.begin(), own.end(), b - a) != own.end(); };
  uint32_t found = UINT32_MAX, previous = UINT32_MAX, blank = 0;
  bool black_seen = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (stored_is_blank(s, first + i)) {
      ++blank;
      continue;
    }
    if (blank >= 2 && black_seen) {
      const uint32_t top = first + i;
      if (previous != UINT32_MAX && on_pitch(previous, top)) {
        if (last && top < bound) found = top;
        if (!last && previous >= bound) return previous;
      }
      previous = top;
    }
    black_seen = true;
    blank = 0;
  }
  return found;
}

// Whether `rows`, from the top of a line above a damaged place to the top of
// one below it, is a whole number of the `own` pitches, and no count of rows
// a little more or less is: a count of rows shown for the place that is off
// moves the lines below it by as many rows. Text whose pitch varies from
// line to line tells nothing so.
bool whole_pitches(const std::vector<uint32_t>& own, uint32_t rows) {
  if (own.empty()) return false;
  const uint32_t spread = std::min(own.front() - 1, g4_most_displacement);
  std::vector<bool> reached(size_t{rows} + spread + 1, false);
  reached[0] = true;
  for (size_t d = 1; d < reached.size(); ++d)
    for (uint32_t p : own)
      if (p <= d && reached[d - p]) reached[d] = true;
  if (!reached[rows]) return false;
  for (uint32_t d = 1; d <= spread; ++d)
    if (reached[rows + d] || (rows >= d && reached[rows - d])) return false;
  return true;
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

// The rows of `g` nearer a fault than its `g4_vouch_gaps`-th gap of one of
// the strip's own lengths (a reading out of step shows blank rows in runs of
// any length), counted from its end (`from_end`, a fault after it) or from
// its start (a fault before it): those up to the gap's far end, and never
// fewer than the margin; all of them when it has no such gaps.
uint32_t rows_near_fault(const Strip& s, const RowSegment& g, bool from_end) {
  uint32_t run = 0, gaps = 0;
  bool black_seen = false;
  for (uint32_t k = 0; k < g.count; ++k) {
    const uint32_t i = from_end ? g.count - 1 - k : k;
    if (!stored_is_blank(s, g.first + i)) {
      if (black_seen && known_gap(s.gap_lengths, run) && ++gaps == g4_vouch_gaps)
        return std::min(g.count, std::max(k, g4_vouch_margin));
      black_seen = true;
      run = 0;
    } else {
      ++run;
    }
  }
  return g.count;
}

// Once the search's rows reach the strip's own end code: with one damaged
// place, every row accounted for and the rows' gaps and lines of the strip's
// own lengths, the rows beyond the gaps either side of the fault.
void vouch_one_place(Strip& s) {
  if (!s.gaps_known || s.stored != s.rows || !s.end_anchored || s.segments.size() != 3) return;
  RowSegment& above = s.segments[0];
  RowSegment& below = s.segments[2];
  if (above.fault || !s.segments[1].fault || below.fault) return;
  // The rows vouched for end above the fault, and start below it, at the
  // top of a line on the strip's pitch.
  const std::vector<uint32_t> own = own_pitches(s);
  if (own.empty()) return;
  const uint32_t top = line_top(s, own, above.first, above.count, true,
                                above.first + above.count - rows_near_fault(s, above, true) + 1);
  const uint32_t bottom =
      line_top(s, own, below.first, below.count, false, below.first + rows_near_fault(s, below, false));
  if (top == UINT32_MAX || bottom == UINT32_MAX) return;
  // The rows the search gave for the damaged place are as many as were
  // coded there (else a second place may have made up the count).
  if (!whole_pitches(own, bottom - top)) return;
  above.suspect_tail = above.first + above.count - top;
  below.suspect_head = bottom - below.first;
}

// What decoding from a candidate position came to.
struct G4Try {
  bool to_end = false;  // ran cleanly to an end code or to nothing but 0 bits
  bool synced = false;  // failed, but only after a long sound stretch through a blank gap
  uint32_t rows = 0;    // rows decoded cleanly
};

// The row a candidate is read against: all white, or the last sound row
// above the fault (the true row above is most often much like it), as a
// line with its slack, its hash and its changes.
struct StartRow {
  std::vector<uint8_t> line;  // empty: all white
  uint64_t hash = 0;
  RowReference changes;  // the line's, listed once for every candidate read against it
};

// The start row's line (with its slack) taken as it stands in `line`: its hash and changes.
void set_start(Strip& s, StartRow& row) {
  std::memcpy(s.line.data(), row.line.data(), s.line.size());
  bool blank;
  row.hash = line_hash(s, blank);
  if (row.changes.lists.empty()) make_reference(row.changes, s.width);
  reference_from(row.changes, row.line.data());
}

void start_reference(Strip& s, const StartRow& from) {
  if (from.line.empty())
    white_reference(s.reference);
  else
    reference_copy(s.reference, from.changes);
}

// Decodes Group 4 rows from `at` against the start row, within the search's
// work: how many, and whether they run cleanly to the strip's end (an end
// code, or nothing but 0 bits).
G4Try g4_try(Strip& s, uint64_t at, const StartRow& from) {
  const StripBits& b = s.bits;
  G4Try result;
  uint64_t t = at;
  start_reference(s, from);
  uint32_t blank_run = 0;
  int64_t pair_at = -1;
  uint32_t black_after = 0;
  bool black_seen = false;  // random bits read as blank rows: a gap counts after black rows
  bool known = false;       // met a row start met before
  s.path.clear();
  uint64_t reference_hash = from.line.empty() ? s.white_hash : from.hash;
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
      reference_from_decoded(s.reference, s.line.data());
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

// Changing elements of `a` with none of `b` within a few pixels, and of `b`
// with none of `a`: how badly one row fails to continue the other (text,
// rules and dots move their edges by a pixel or two from row to row).
uint32_t discontinuity(const RowReference& a, const RowReference& b) {
  constexpr uint32_t near = 3;
  auto unmatched = [](const RowReference& x, const RowReference& y) {
    uint32_t n = 0, j = 1;
    for (uint32_t i = 1; i <= x.count; ++i) {
      const uint32_t c = x.ref[i];
      while (j <= y.count && y.ref[j] + near < c) ++j;
      if (j > y.count || y.ref[j] > c + near) ++n;
    }
    return n;
  };
  return unmatched(a, b) + unmatched(b, a);
}

// How a candidate that runs to the strip's end continues the last sound row
// (lower is better): its first rows' discontinuity, each against the row
// above it, the first against the sound row; then the rows it leaves lost or
// gives beyond those the strip has left.
constexpr uint32_t g4_rows_scored = 4;

uint64_t candidate_score(Strip& s, uint64_t at, const StartRow& from, const RowReference& sound, uint32_t rows,
                         uint32_t rows_left, RowReference& previous) {
  const StripBits& b = s.bits;
  uint64_t t = at;
  start_reference(s, from);
  previous.count = sound.count;
  std::copy_n(sound.ref, sound.count + 1, previous.ref);
  uint64_t score = 0;
  for (uint32_t i = 0; i < std::min(rows, g4_rows_scored); ++i) {
    clear_line(s);
    if (decode_row_at(b, t, RowCoding::group4, s.line.data(), s.reference) != Row::ok) break;
    reference_from_decoded(s.reference, s.line.data());
    score += discontinuity(s.reference, previous);
    previous.count = s.reference.count;
    std::copy_n(s.reference.ref, s.reference.count + 1, previous.ref);
  }
  // The rows count only between candidates that continue the row above
  // equally well: a count that meets is what vouches for the rows, and a
  // choice made for it would make a count off elsewhere meet.
  return (score << 32) + (rows > rows_left ? rows - rows_left : rows_left - rows);
}

}  // namespace

void decode_g4(Strip& s) {
  const StripBits& b = s.bits;
  uint64_t& pos = s.pos;
  // Where the last rows decoded in step began, by row index modulo its size.
  std::array<uint64_t, g4_repair_rows + 2> row_start{};
  uint32_t in_step_from = 0;  // the first row whose start and row above are known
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
      row_start[s.stored % row_start.size()] = start;
      keep_row(s, false);
      reference_from_decoded(s.reference, s.line.data());
      continue;
    }
    // A wrong reading may have gone on for any number of rows before this
    // fault: a wrong reading in step with the bits copies a wrong edge down
    // row after row, and one out of step reads blank rows that look like
    // gaps. None of the segment's rows is vouched for unless the strip's
    // count meets in the end; the rows after its last gap are those the rows
    // found may reach back over.
    uint32_t reach_back = 0;
    // The rows before the fault that the search starts among: the damage
    // may lie in any of them.
    uint32_t back = 0, repair_back = 0;
    if (!s.segments.empty() && !s.segments.back().fault) {
      RowSegment& g = s.segments.back();
      learn_gap_lengths(s);
      const uint32_t after_gap =
          s.gaps_known && &g == &s.segments.front() ? rows_after_last_known_gap(s, g) : rows_after_last_gap(s, g);
      g.reach_back = std::min(after_gap, g4_most_rows_before_fault);
      g.suspect_tail = g.count;
      reach_back = std::max(g.reach_back, g4_rows_before_fault);
      const uint32_t from = std::max(in_step_from, g.first + 1);
      back = std::min(s.stored > from ? s.stored - from : 0, g4_rows_searched_back);
      repair_back = std::min(s.stored > from ? s.stored - from : 0, g4_repair_rows);
    }
    const uint32_t fault_row = s.stored;
    const uint64_t fault_at = pos;  // where the failing row's reading stopped
    row_start[fault_row % row_start.size()] = start;
    // How far after the fault's row start the rows above are tried: over
    // the next row or two, as long as the rows just before it.
    uint64_t near_bits = g4_near_fault_bits;
    if (!s.segments.empty() && !s.segments.back().fault && repair_back == g4_repair_rows) {
      const RowSegment& g = s.segments.back();
      const uint32_t from = std::max(in_step_from, g.first);
      bool blank_seen = false;
      for (uint32_t r = fault_row - repair_back; r < fault_row; ++r) blank_seen = blank_seen || stored_is_blank(s, r);
      for (uint32_t r = fault_row; !blank_seen && r > from && fault_row - r < g4_rows_searched_back + 1; --r) {
        const uint64_t length = row_start[r % row_start.size()] - row_start[(r - 1) % row_start.size()];
        near_bits = std::max(near_bits, std::min(g4_near_fault_rows * length, g4_most_near_fault_bits));
      }
    }
    keep_row(s, true, false);
    if (row == Row::past_end || !s.tolerant) return;
    // The reading's own row starts before the fault lead to it: the search
    // need not follow them.
    const RowSegment* before = s.segments.size() >= 2 ? &s.segments[s.segments.size() - 2] : nullptr;
    for (uint32_t r = fault_row - back; r <= fault_row; ++r) {
      if (r == 0 || r - 1 < in_step_from || before == nullptr || before->fault || r - 1 < before->first) continue;
      std::memcpy(s.line.data(), stored_row(s, r - 1), s.bytes_per_row);
      bool blank;
      add_row_start(s.row_starts, row_start_key(line_hash(s, blank), row_start[r % row_start.size()]), dead_end);
    }

    // Each position is tried against an all-white row and against the
    // sound row above the row it lies in (the true row above a row after
    // the damage is most often much like it), from the rows before the fault
    // on. Of the positions from which the rest decodes cleanly, within a
    // window after the first, the one whose rows best continue that row and
    // best fill the strip's rows is taken; failing any (another damaged
    // place further on), the first long sound stretch. Bounded by the
    // strip's work budget.
    StartRow starts[3 + g4_rows_further_above];
    uint32_t start_rows = 1;  // of them in use
    RowReference sound, previous;
    make_reference(sound, s.width);
    make_reference(previous, s.width);
    G4Try found, stretch;
    uint64_t found_at = 0, stretch_at = 0, window_end = 0, best_score = UINT64_MAX;
    uint32_t found_from = 0, stretch_from = 0;
    uint32_t found_row = fault_row, stretch_row = fault_row;
    uint32_t candidates = 0;
    uint32_t k = fault_row - back;  // the row the position lies in
    bool have_sound = false;
    uint32_t same_as[3 + g4_rows_further_above];
    auto blank_start = [&](const StartRow& start_row) {
      return std::all_of(start_row.line.begin(), start_row.line.end(), [](uint8_t v) { return v == 0; });
    };
    // Which start row before it each reads the same as (itself if none).
    auto find_same = [&] {
      for (uint32_t f = 0; f < start_rows; ++f) {
        same_as[f] = f;
        for (uint32_t g = 0; g < f && same_as[f] == f; ++g) {
          const bool both_blank = blank_start(starts[g]) && blank_start(starts[f]);
          if (both_blank || (!starts[g].line.empty() && starts[g].line == starts[f].line)) same_as[f] = g;
        }
      }
    };
    auto set_row_lines = [&](uint32_t r) {
      k = r;
      const RowSegment* above = s.segments.size() >= 2 ? &s.segments[s.segments.size() - 2] : nullptr;
      have_sound = k > 0 && k - 1 >= in_step_from && above != nullptr && !above->fault && k - 1 >= above->first;
      start_rows = 1;
      if (!have_sound) return;
      starts[1].line.assign(s.line.size(), 0);
      std::memcpy(starts[1].line.data(), stored_row(s, k - 1), s.bytes_per_row);
      set_start(s, starts[1]);
      reference_copy(sound, starts[1].changes);
      // The row it lies in as read up to its last black pixel (up to where
      // the damage is, most often), the row above it after that.
      starts[2].line = starts[1].line;
      const uint8_t* own = stored_row(s, k);
      uint32_t end = s.bytes_per_row;
      while (end > 0 && own[end - 1] == 0) --end;
      std::memcpy(starts[2].line.data(), own, end);
      set_start(s, starts[2]);
      // Rows further above: a halftone's dots repeat every few rows, and
      // the row a period above is nearer the true row above than the last.
      start_rows = 3;
      for (uint32_t j = 2; j < 2 + g4_rows_further_above && k >= j && k - j >= in_step_from && k - j >= above->first;
           ++j) {
        StartRow& up = starts[start_rows++];
        up.line.assign(s.line.size(), 0);
        std::memcpy(up.line.data(), stored_row(s, k - j), s.bytes_per_row);
        set_start(s, up);
      }
    };
    auto set_row = [&](uint32_t r) {
      set_row_lines(r);
      find_same();
    };
    set_row(k);
    // What each start row's try came to at the position; a start row the
    // same as one before it (a blank one is the white one) reads the same.
    // The repair of a flipped bit or a changed byte: the best, as a
    // candidate like the others (its row the one the change lies in, read
    // as the change gives it).
    StartRow repaired, trial;
    G4Try repair;
    uint64_t repair_at = 0, repair_score = UINT64_MAX, repair_key = UINT64_MAX;
    uint32_t repair_row = fault_row;
    {
      // The rows the change may lie in, those starting near enough the fault
      // that the copy stays small whatever the rows are like.
      uint32_t k0 = fault_row - repair_back;
      while (k0 < fault_row && row_start[k0 % row_start.size()] + 2 * g4_repair_bits < fault_at) ++k0;
      const uint64_t first_bit = row_start[k0 % row_start.size()];
      const uint64_t first_byte = first_bit / 8;
      const uint64_t last_byte = std::min(b.size, fault_at / 8 + 2 * uint64_t{s.bytes_per_row} + 16);
      std::vector<uint8_t> patch(b.data + first_byte, b.data + last_byte);
      const StripBits pb{patch.data(), patch.size(), patch.size() * 8};
      RowReference above_ref;
      make_reference(above_ref, s.width);
      // The row above, copied from the rows kept (which have no slack after
      // the strip's last row) to be listed in whole words.
      std::vector<uint8_t> above_line(s.line.size(), 0);
      uint32_t j = UINT32_MAX;
      bool above_ok = false;
      const RowSegment* above = s.segments.size() >= 2 ? &s.segments[s.segments.size() - 2] : nullptr;
      std::unordered_set<uint64_t> seen;  // the rows and positions considered
      // The row bit `q` lies in, and whether the row above it is sound.
      auto select_row = [&](uint64_t q) {
        uint32_t r = k0;
        while (r < fault_row && row_start[(r + 1) % row_start.size()] <= q) ++r;
        if (r == j) return above_ok;
        j = r;
        if (j == 0) {
          white_reference(above_ref);
          above_ok = fault_row == 0;
        } else {
          above_ok = j - 1 >= in_step_from && above != nullptr && !above->fault && j - 1 >= above->first;
          if (above_ok) {
            std::memcpy(above_line.data(), stored_row(s, j - 1), s.bytes_per_row);
            reference_from(above_ref, above_line.data());
          }
        }
        return above_ok;
      };
      // Row j read from the patch as it stands: where it ends, or 0 when it
      // fails or ends before the change's last bit.
      auto read_patched = [&](uint64_t last_changed) -> uint64_t {
        const uint64_t row_bit = row_start[j % row_start.size()];
        uint64_t p = row_bit - first_byte * 8;
        reference_copy(s.reference, above_ref);
        clear_line(s);
        const Row got = decode_row_at(pb, p, RowCoding::group4, s.line.data(), s.reference);
        s.work += p - (row_bit - first_byte * 8);
        const uint64_t at = p + first_byte * 8;
        return got == Row::ok && at > last_changed ? at : 0;
      };
      // The row just read from the patch as a candidate, from `at` on.
      auto consider = [&](uint64_t at) {
        trial.line.assign(s.line.begin(), s.line.end());
        set_start(s, trial);
        // Many changes read as the same row ending at the same place.
        const uint64_t state = row_start_key(trial.hash, at);
        if (!seen.insert(state).second) return;
        const G4Try tried = g4_try(s, at, trial);
        const uint64_t room = uint64_t{s.rows} + reach_back;
        const uint32_t max_rows = room > j + 1 ? static_cast<uint32_t>(std::min<uint64_t>(room - j - 1, s.rows)) : 0;
        const uint32_t rows_left = s.rows > j + 1 ? s.rows - j - 1 : 0;
        if (!tried.to_end || tried.rows > max_rows) return;
        // Scored as the others: the repaired row against the one above, then
        // the rows after it.
        const uint64_t score = candidate_score(s, at, trial, trial.changes, tried.rows, rows_left, previous) +
                               (uint64_t{discontinuity(trial.changes, above_ref)} << 32);
        // A repair whose rows meet the strip's count exactly is taken before
        // any other: a wrong change seldom reads cleanly to the end at all.
        const uint64_t key = (tried.rows == rows_left ? 0 : uint64_t{1} << 62) | (score >> 2);
        if (key < repair_key) {
          repair_key = key;
          repair_score = score;
          repair = tried;
          repair_at = at;
          repair_row = j;
          std::swap(repaired, trial);
        }
      };
      // Within a share of the work left, so that the search for a position
      // still has the most of it.
      const uint64_t repair_budget = s.work + (s.work_budget > s.work ? (s.work_budget - s.work) / 2 : 0);
      const uint64_t q_end = std::min(fault_at + 1, last_byte * 8);
      for (uint64_t q = std::max(first_bit, fault_at > g4_repair_bits ? fault_at - g4_repair_bits : 0);
           q < q_end && s.work <= repair_budget; ++q) {
        if (!select_row(q)) continue;
        uint8_t& byte = patch[q / 8 - first_byte];
        byte ^= static_cast<uint8_t>(0x80u >> (q % 8));
        const uint64_t at = read_patched(q);
        byte ^= static_cast<uint8_t>(0x80u >> (q % 8));
        if (at != 0) consider(at);
      }
      // A changed byte, nearest the fault first, while no flip has met the
      // count: every other value of each of the bytes just before it.
      for (uint64_t y = q_end / 8; repair_key >= uint64_t{1} << 62 && y-- > first_byte &&
                                   y + g4_repair_bytes > fault_at / 8 && s.work <= repair_budget;) {
        if (!select_row(y * 8) || row_start[j % row_start.size()] > y * 8) continue;
        uint8_t& byte = patch[y - first_byte];
        const uint8_t was = byte;
        for (uint32_t change = 1; change < 256 && s.work <= repair_budget; ++change) {
          if (std::has_single_bit(change)) continue;  // a flip, tried above
          byte = static_cast<uint8_t>(was ^ change);
          const uint64_t at = read_patched(y * 8 + 7);
          byte = was;
          if (at != 0) consider(at);
        }
      }
      set_row(k);  // the sound row again
    }
    G4Try tries[3 + g4_rows_further_above];
    uint64_t scores[3 + g4_rows_further_above];
    // A repair that meets the count is taken before any of the positions.
    const bool repair_meets = repair_key < uint64_t{1} << 62;
    for (uint64_t at = row_start[k % row_start.size()] + (back > 0 ? 0 : 1);
         !repair_meets && at < b.end && !out_of_work(s); ++at) {
      if (window_end != 0 && (at >= window_end || candidates >= g4_most_candidates)) break;
      while (k < fault_row && at >= row_start[(k + 1) % row_start.size()]) set_row(k + 1);
      const uint64_t room = uint64_t{s.rows} + reach_back;
      const uint32_t max_rows = room > k ? static_cast<uint32_t>(std::min<uint64_t>(room - k, s.rows)) : 0;
      const uint32_t rows_left = s.rows > k + 1 ? s.rows - k - 1 : 0;
      for (uint32_t f = 0; f < start_rows; ++f) {
        // The rows above are worth trying only near where the damaged row
        // ends; further on, a search falls into step at blank rows.
        // Before the fault's row, the row above only.
        if (f > 0 && (at > start + near_bits || (f > 1 && at < start))) continue;
        G4Try& tried = tries[f];
        uint64_t& score = scores[f];
        if (same_as[f] != f) {
          tried = tries[same_as[f]];
          score = scores[same_as[f]];
        } else {
          tried = g4_try(s, at, starts[f]);
          if (tried.to_end && tried.rows <= max_rows)
            score = candidate_score(s, at, starts[f], sound, tried.rows, rows_left, previous);
        }
        if (tried.to_end && tried.rows <= max_rows) {
          if (window_end == 0) window_end = at + g4_candidate_window;
          ++candidates;
          if (score < best_score) {
            best_score = score;
            found = tried;
            found_at = at;
            found_from = f;
            found_row = k;
          }
        } else if (tried.synced && stretch_at == 0) {
          stretch = tried;
          stretch_at = at;
          stretch_from = f;
          stretch_row = k;
        }
      }
    }
    const bool from_repair = repair_at != 0 && (repair_meets || repair_score < best_score);
    if (from_repair) {
      found = repair;
      found_at = repair_at;
      found_row = repair_row;
    }
    uint64_t at = found_at;
    if (found_at == 0) {
      if (stretch_at == 0) return;
      found = stretch;
      at = stretch_at;
      found_from = stretch_from;
      found_row = stretch_row;
    }
    // The rows from the one the position lies in to the fault were read out
    // of step: that row is the damaged one, the rest go.
    set_row(found_row);
    if (found_row < fault_row) {
      RowSegment& g = s.segments[s.segments.size() - 2];
      g.count = found_row - g.first;
      g.suspect_tail = g.count;
      g.reach_back = std::min(rows_after_last_gap(s, g), g4_most_rows_before_fault);
      s.segments.back().first = found_row;
      s.stored = found_row + 1;
    }
    // Keep the rows found, against the row they were read with; a repaired
    // row is shown as the flip reads it (still reported damaged).
    uint64_t t = at;
    if (from_repair) {
      std::memcpy(const_cast<uint8_t*>(stored_row(s, found_row)), repaired.line.data(), s.bytes_per_row);
      start_reference(s, repaired);
    } else {
      start_reference(s, starts[found_from]);
    }
    in_step_from = s.stored + 1;
    for (uint32_t i = 0; i < found.rows; ++i) {
      row_start[s.stored % row_start.size()] = t;
      clear_line(s);
      decode_row_at(b, t, RowCoding::group4, s.line.data(), s.reference);
      keep_row(s, false);
      reference_from_decoded(s.reference, s.line.data());
    }
    if (found.rows > 0) {
      // None of them is vouched for unless the count meets: garbage read
      // from a start inside the damage can show blank gaps of any length
      // before it falls into step, and a second damaged place can be read
      // through without a fault, one that drops a row there moving every
      // row above it while the strip's end still fits.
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
      if (found_at != 0) vouch_one_place(s);
      return;
    }
    pos = t;  // on to the next damaged place
  }
}
