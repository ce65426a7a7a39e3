// Placement of the forgiving reading: segments in, where each stands and every
// row sound, damaged or lost out, for the shapes each coding's reading gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/ccitt/fax_placement.h"

namespace {

RowSegment sound(uint32_t count, uint32_t suspect_head = 0, uint32_t suspect_tail = 0, uint32_t reach_back = 0) {
  RowSegment g;
  g.count = count;
  g.suspect_head = suspect_head;
  g.suspect_tail = suspect_tail;
  g.reach_back = reach_back;
  return g;
}

RowSegment fault(uint32_t count, bool known, bool one_row = false) {
  RowSegment g;
  g.count = count;
  g.fault = true;
  g.known = known;
  g.one_row = one_row;
  return g;
}

// A Group 3 fault whose rows may be one row split by an EOL made amid it.
RowSegment split_fault(uint32_t count) {
  RowSegment g = fault(count, true);
  g.may_split = true;
  return g;
}

// "a-b" damaged, "a-b lost".
std::string text(const std::vector<FaxDamage>& damage) {
  std::string t;
  for (const FaxDamage& d : damage)
    t += (t.empty() ? "" : ", ") + std::to_string(d.first) + "-" + std::to_string(d.last) + (d.lost ? " lost" : "");
  return t;
}

struct Case {
  const char* what;
  std::vector<RowSegment> segments;
  PlacementRules rules;
  std::vector<int64_t> at;
  std::string damage;
};

TEST(PlaceSegments, PutsEveryRowInPlaceAndReportsWhatIsNotVouchedFor) {
  auto rules = [](uint32_t rows, bool anchored, uint32_t before = 0, bool one_row = false) {
    PlacementRules r;
    r.rows = rows;
    r.end_anchored = anchored;
    r.rows_before_fault = before;
    r.one_row_faults = one_row;
    return r;
  };
  const Case cases[] = {
      {"nothing decoded", {}, rules(20, false), {}, "0-19 lost"},
      {"every row sound", {sound(20)}, rules(20, true), {0}, ""},
      // Data that end early may have lost bytes anywhere: every row slips.
      {"data ending early", {sound(12)}, rules(20, false), {0}, "0-11, 12-19 lost"},
      // Group 3: the fault counted by its EOLs, the row before it in doubt.
      {"a counted fault", {sound(10, 0, 1), fault(1, true), sound(9)}, rules(20, true), {0, 10, 11}, "9-10"},
      // Counts that fall short of the strip's end by one: the fault's spoilt
      // EOL may account for it, or a coded row deleted whole anywhere else,
      // which shows nowhere: the last rows counted from the bottom, those
      // between the fault and them lost, and no row vouched for.
      {"counted rows a row short of the end", {sound(10, 0, 1), fault(1, true), sound(8)}, rules(20, true),
       {0, 10, 12}, "0-10, 11-11 lost, 12-19"},
      // One row over: a made EOL, or rows given anywhere.
      {"counted rows a row over the end", {sound(10, 0, 1), fault(2, true), sound(9)}, rules(20, true),
       {0, 10, 11}, "0-19"},
      // Counts that meet the strip's end, but the fault holds a row cut short
      // by an EOL and the rest of it after: damage may have made that EOL,
      // giving a row, and a row taken anywhere else would leave the counts
      // meeting: no row is vouched for.
      {"counted rows meeting the end, a row maybe split", {sound(10, 0, 1), split_fault(2), sound(8)},
       rules(20, true), {0, 10, 12}, "0-19"},
      // Short by more than the fault's EOL accounts for: likewise.
      {"counted rows short of the end", {sound(10, 0, 1), fault(1, true), sound(7)}, rules(20, true),
       {0, 10, 13}, "0-10, 11-12 lost, 13-19"},
      // Two faults: their counts' errors can cancel, so the rows between
      // them are in doubt.
      {"two counted faults", {sound(5, 0, 1), fault(1, true), sound(8), fault(1, true), sound(5)},
       rules(20, true), {0, 5, 6, 14, 15}, "4-14"},
      // Modified Huffman: a fault of one row borne out by the strip's end,
      // the rows after it counted from the bottom; but the rows the fault
      // gave or took may have been made up for by rows gone whole anywhere
      // else, which shows nowhere: no row is vouched for.
      {"a one-row fault borne out", {sound(10), fault(1, false, true), sound(9, 2)}, rules(20, true, 2, true),
       {0, 10, 11}, "0-19"},
      // Modified Huffman data short of the rows: a fault of several rows, or
      // data cut short; nothing tells which, so no row is vouched for.
      {"modified Huffman short of the rows", {sound(10), fault(1, false, true), sound(7, 2)},
       rules(20, true, 2, true), {0, 10, 13}, "0-10, 11-12 lost, 13-19"},
      // Modified Huffman rows past the strip's room: rows decoded from wrong
      // places before the fault, as far back as the damage, which nothing
      // marks, or rows given anywhere: no row is vouched for.
      {"modified Huffman rows past the room", {sound(10), fault(1, false, true), sound(10, 2)},
       rules(20, true, 2, true), {0, 10, 10}, "0-19"},
      // Group 4: the rows found placed at the strip's bottom by its end code,
      // the gap between lost, none of the rows vouched for.
      {"rows found, placed by the end code", {sound(50, 0, 50, 6), fault(1, false), sound(30, 30)},
       rules(100, true, 2), {0, 50, 70}, "0-50, 51-69 lost, 70-99"},
      // The same with data that run out instead of an end code: nothing
      // fixes the rows found, which stay where they decoded.
      {"rows found, data cut", {sound(50, 0, 50, 6), fault(1, false), sound(30, 30)}, rules(100, false, 2),
       {0, 50, 51}, "0-80, 81-99 lost"},
      // More rows found than the fault leaves room for, beyond what they may
      // overlap: nothing is fixed.
      {"rows found overlapping too far", {sound(80, 0, 80, 2), fault(1, false), sound(30, 30)},
       rules(100, true, 2), {0, 80, 81}, "0-99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Placement p = place_segments(c.segments, c.rules);
    EXPECT_EQ(p.at, c.at);
    EXPECT_EQ(text(p.damage), c.damage);
  }
}

// A page one pixel wide and 268 million rows: the account of its rows is
// kept in runs, as few as the segments make.
TEST(PlaceSegments, RowsAreAccountedInRunsNotOneByOne) {
  PlacementRules r;
  r.rows = 268435456;
  r.end_anchored = true;
  r.rows_before_fault = 2;
  const Placement p = place_segments({sound(1000, 0, 1000, 6), fault(1, false), sound(268000000, 268000000)}, r);
  EXPECT_EQ(text(p.damage), "0-1000, 1001-435455 lost, 435456-268435455");
}

}  // namespace
