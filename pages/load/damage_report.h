// The words of the forgiving reading's report on one page: how it was read,
// its damaged rows and what the file records. fax2pbm -d writes them and
// faxcheck records them from here, so that the two never disagree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pages/load/forgiving_load.h"

// A run of damaged rows, 1-based and inclusive, as the file stores them
// (before any doubling).
struct DamagedRows {
  uint32_t first = 0;
  uint32_t last = 0;
  bool operator==(const DamagedRows&) const = default;
};

// The page's runs of damaged rows (adjacent damaged and lost ranges joined),
// 1-based.
std::vector<DamagedRows> damaged_row_runs(const PageDamage& damage);

// The report's lines for one page, in order, each without its prefix:
// "read as <reading>", "rows A-B damaged" for every run, and "file records
// ..." when the file records any of it. None for a page read as labelled,
// whole, with no fax tags.
std::vector<std::string> damage_report_lines(const PageDamage& damage);
