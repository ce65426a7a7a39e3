// Placement: rows counted from the strip's top stand where they decoded up to
// the first fault region of unknown count, rows after the last such region are
// counted from the strip's bottom when its end is known, and whatever neither
// end fixes is in doubt.
#include "pages/ccitt/fax_placement.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>

namespace {

enum Kind : uint8_t { sound = 0, damaged = 1, lost = 2, unplaced = 3 };

// A kind for each of `rows` rows, held as runs (a byte a row would be the
// page's size again on a page one pixel wide): the kind of the rows from each
// key up to the next.
struct RowKinds {
  uint32_t rows;
  std::map<uint32_t, uint8_t> runs;

  RowKinds(uint32_t count, uint8_t kind) : rows(count) { runs[0] = kind; }

  uint8_t at(uint32_t row) const { return std::prev(runs.upper_bound(row))->second; }

  bool clamp(int64_t from, int64_t to, uint32_t& f, uint32_t& t) const {
    f = static_cast<uint32_t>(std::clamp<int64_t>(from, 0, rows));
    t = static_cast<uint32_t>(std::clamp<int64_t>(to, 0, rows));
    return f < t;
  }

  // A run starts at `row` (below the rows).
  void split(uint32_t row) {
    if (row < rows && runs.find(row) == runs.end()) runs[row] = at(row);
  }

  // Rows from .. to - 1 (clamped to the rows) become `kind`.
  void assign(int64_t from, int64_t to, uint8_t kind) {
    uint32_t f, t;
    if (!clamp(from, to, f, t)) return;
    split(t);
    runs.erase(runs.lower_bound(f), runs.lower_bound(t));
    runs[f] = kind;
  }

  // Rows from .. to - 1 of kind `was` become `kind`.
  void change(int64_t from, int64_t to, uint8_t was, uint8_t kind) {
    uint32_t f, t;
    if (!clamp(from, to, f, t)) return;
    split(f);
    split(t);
    for (auto i = runs.find(f); i != runs.end() && i->first < t; ++i)
      if (i->second == was) i->second = kind;
  }

  // Calls `f(first, end, kind)` for each run, in order, runs of one kind joined.
  template <typename F>
  void for_each(F f) const {
    for (auto i = runs.begin(); i != runs.end();) {
      auto j = std::next(i);
      while (j != runs.end() && j->second == i->second) ++j;
      f(i->first, j == runs.end() ? rows : j->first, i->second);
      i = j;
    }
  }
};

}  // namespace

Placement place_segments(const std::vector<RowSegment>& segments, const PlacementRules& rules) {
  Placement result;
  const uint32_t rows = rules.rows;
  if (rows == 0) return result;
  if (segments.empty()) {  // nothing decoded: every row lost
    result.damage.push_back(FaxDamage{0, rows - 1, true});
    return result;
  }
  RowKinds state(rows, unplaced);
  // Which rows a segment shows.
  auto put = [&](const RowSegment& g, int64_t at) {
    const int64_t head = g.fault ? g.count : std::min(g.suspect_head, g.count);
    state.assign(at, at + head, damaged);
    state.assign(at + head, at + g.count, sound);
  };
  auto doubt = [&](int64_t from, int64_t to) { state.change(from, to, sound, damaged); };  // rows from .. to - 1

  const std::size_t n = segments.size();
  std::vector<int64_t>& at = result.at;
  at.resize(n);
  int64_t pos = 0;
  int64_t first_fault = -1;
  // The fault regions whose rows were not counted (their count is a guess):
  // the first and last of them.
  std::ptrdiff_t first_unknown = -1, last_unknown = -1;
  for (std::size_t i = 0; i < n; ++i) {
    const RowSegment& g = segments[i];
    at[i] = pos;
    if (g.fault && first_fault < 0) first_fault = pos;
    if (g.fault && !g.known) {
      if (first_unknown < 0) first_unknown = std::ptrdiff_t(i);
      last_unknown = std::ptrdiff_t(i);
    }
    pos += g.count;
  }
  const RowSegment& last = segments.back();
  // The strip's end fixes the last segment's place: the strip's last rows.
  const bool anchored = first_fault >= 0 && rules.end_anchored && (!last.fault || last.known);
  const int64_t shift = anchored ? int64_t{rows} - last.count - at.back() : 0;
  // A row is vouched for by its place counted from the strip's top and from
  // its bottom, which agree only when the counts meet the strip's end. When
  // they do not, rows were taken or given where nothing need show it: whole
  // coded rows can go with no trace but the count (in a run of blank rows
  // whose EOLs end on byte boundaries, any bytes deleted that are as many as
  // one row's are one such row, and so in modified Huffman, whose rows lie on
  // byte boundaries), or a damaged modified Huffman row decode to the width
  // and the rows after it from wrong places, for any number of rows before a
  // code fails. Nothing then puts the difference at a fault rather than
  // anywhere else in the strip: with every fault counted (Group 3, by its
  // EOLs) or taken as one row (modified Huffman), no row is vouched for.
  // Nor where the counts meet but a fault may hold an EOL that damage made
  // (a row given), which a row taken elsewhere would cancel; nor in modified
  // Huffman whenever there is a fault: the rows it gives or takes (a damaged
  // row decoded to the width and rows after it from wrong places, or a burst
  // across rows) are as many as any, and a run of whole rows gone elsewhere
  // makes up for them with the counts meeting.
  const bool all_counted = std::none_of(segments.begin(), segments.end(),
                                        [](const RowSegment& g) { return g.fault && !g.known; });
  const bool may_split =
      std::any_of(segments.begin(), segments.end(), [](const RowSegment& g) { return g.may_split; });
  const bool count_in_doubt =
      ((shift != 0 || may_split) && all_counted) || (rules.one_row_faults && first_fault >= 0);
  if (anchored && shift == 0 && rules.one_row_faults &&
      std::all_of(segments.begin(), segments.end(), [](const RowSegment& g) { return !g.fault || g.one_row; }))
    first_unknown = last_unknown = -1;
  // Rows between two regions of unknown count float: neither end fixes them.
  int64_t doubt_from = -1, doubt_to = -1;
  if (first_fault >= 0 && !anchored) {
    doubt_from = first_unknown >= 0 ? at[std::size_t(first_unknown)] : first_fault;
    doubt_to = rows;
  } else if (first_fault >= 0 && first_unknown >= 0) {
    const std::size_t after = std::size_t(last_unknown) + 1;
    // Rows found after a region may reach back over the rows before it that
    // were not vouched for.
    int64_t reach_back = 0;
    if (first_unknown > 0) {
      const RowSegment& before = segments[std::size_t(first_unknown) - 1];
      if (!before.fault) reach_back = std::max(rules.rows_before_fault, before.reach_back);
    }
    if (after < n && at[after] + shift < at[std::size_t(first_unknown)] - reach_back) {
      // More rows found than the regions leave room for: nothing is fixed.
      doubt_from = std::min<int64_t>(first_fault, at.back() + shift);
    } else {
      for (std::size_t i = after; i < n; ++i) at[i] += shift;
      doubt_from = at[std::size_t(first_unknown)];
    }
    doubt_to = after < n ? std::max(at[after], doubt_from) : rows;
  } else if (shift != 0) {
    // Every region counted, but the counts do not meet the strip's end.
    at.back() += shift;
    doubt_from = std::min<int64_t>(first_fault, at.back());
    doubt_to = at.back();
  }
  // In strip order, so that the rows counted from the bottom win where they overlap.
  for (std::size_t i = 0; i < n; ++i) put(segments[i], at[i]);
  if (first_fault >= 0) {
    if (doubt_from >= 0) doubt(doubt_from, doubt_to);
    // A fault region's count, even counted by EOLs, can be off by the EOLs
    // the damage spoilt or made; between two of them the errors can cancel,
    // leaving the strip's end in place and every row between them slipped.
    std::size_t last_fault = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (segments[i].fault) last_fault = i;
    const auto faults = std::count_if(segments.begin(), segments.end(), [](const RowSegment& g) { return g.fault; });
    if (faults >= 2) doubt(first_fault, at[last_fault] + segments[last_fault].count);
    // The rows just before each fault.
    for (std::size_t i = 1; i < n; ++i)
      if (segments[i].fault && !segments[i - 1].fault)
        doubt(at[i] - std::max(rules.rows_before_fault, segments[i - 1].suspect_tail), at[i]);
  }
  // Rows no segment shows, or left by one that moved.
  state.change(0, rows, unplaced, lost);
  // Data that end before the strip's last row (cut short, or an end code too
  // early) may have lost their bytes anywhere, and every row after the loss
  // slips: none of the rows is vouched for; nor where the counts tell of
  // damage that shows nowhere else.
  if (state.at(rows - 1) == lost || count_in_doubt) state.change(0, rows, sound, damaged);
  state.for_each([&](uint32_t first, uint32_t end, uint8_t kind) {
    if (kind != sound) result.damage.push_back(FaxDamage{first, end - 1, kind == lost});
  });
  return result;
}
