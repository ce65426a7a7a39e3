// Placement of the forgiving reading: the runs of rows a strip decoded into
// (segments, sound or faulty, in strip order) put in place by the strip's two
// ends, and every row reported sound, damaged or lost. A pure function of the
// segments and the strip's rules; moving the rows is the caller's.
#pragma once

#include <cstdint>
#include <vector>

#include "pages/ccitt/fax_recovery.h"

// A run of decoded rows in strip order: sound rows, or a fault region (rows
// decoded in part, or coded against such a row).
struct RowSegment {
  uint32_t first = 0;  // first row in the decoder's store
  uint32_t count = 0;
  bool fault = false;
  // A fault region's rows are as many as it holds (`known`: Group 3, where
  // EOLs count them), or taken to be so until the strip's end bears it out.
  bool known = true;
  // A modified Huffman fault region whose bytes are no more than one row's.
  bool one_row = false;
  // A Group 3 fault region that may hold an EOL that damage made amid a row,
  // splitting it in two: one row more than the strip has.
  bool may_split = false;
  uint32_t suspect_head = 0;  // leading rows of a sound segment not vouched for
  uint32_t suspect_tail = 0;  // trailing rows of a sound segment not vouched for
  // The trailing rows that the rows found after a fault may overlap.
  uint32_t reach_back = 0;
};

struct PlacementRules {
  uint32_t rows = 0;          // the strip's rows
  bool end_anchored = false;  // the last segment ends where the strip ends
  // Fault regions taken as one row each (modified Huffman), as they usually
  // are: when the strip's end bears out their total, it bears out each. Such
  // data have no end code: a total short of the rows may be a fault of
  // several rows or data cut short.
  bool one_row_faults = false;
  uint32_t rows_before_fault = 0;  // rows before every fault in doubt, at least
};

struct Placement {
  // The strip row at which each segment's first row stands (rows outside the
  // strip are dropped).
  std::vector<int64_t> at;
  // Rows not vouched for, sorted, not overlapping; lost rows are those no
  // segment shows.
  std::vector<FaxDamage> damage;
};

Placement place_segments(const std::vector<RowSegment>& segments, const PlacementRules& rules);
