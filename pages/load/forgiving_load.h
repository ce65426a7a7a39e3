// The forgiving reading of a page (faxshow /D, fax2pbm -d): a CCITT page that
// fails as labelled is tried in the other readings, and failing those decoded
// as far as it goes in its own coding, with the rows we cannot vouch for kept
// in a damage map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pages/ccitt/fax_recovery.h"
#include "pages/load/page_decode.h"

struct TiffDirectory;
struct PageBitmap;

struct PageDamage {
  // How the page was read when not as labelled, e.g. "Group 4, bit order
  // reversed"; empty otherwise.
  std::string reading;
  // Rows of the page as the file stores them (before doubling), from 0.
  std::vector<FaxDamage> rows;
  // What the file records of the page's reception; -1 when not given.
  int64_t bad_fax_lines = -1;
  int64_t clean_fax_data = -1;
  int64_t consecutive_bad_fax_lines = -1;
  // The tolerant decode's searches (CCITT pages read as far as they go): the
  // page's budget, the work done in its measure, and the strips whose
  // searches the budget cut short (their rows not searched are damaged).
  uint64_t search_budget = 0;
  uint64_t search_work = 0;
  uint32_t strips_cut_short = 0;
};

// Rows in the damage map.
uint32_t damaged_row_count(const PageDamage& damage);

// Runs of damaged rows, adjacent ranges (damaged and lost) joined.
std::vector<FaxDamage> damaged_runs(const PageDamage& damage);

// What the file records, in words ("file records 3 bad lines, 2 consecutive,
// data unclean"); empty when it records none of it.
std::string recorded_damage_text(const PageDamage& damage);

// Pages up to this size are read again when only what follows their rows is
// wrong; larger ones keep their rows as decoded, all of them damaged.
inline constexpr uint64_t forgiving_reread_limit = uint64_t{32} << 20;

// The forgiving reading of the page in current_directory (faxshow /D,
// fax2pbm -d) into `page`, whose buffer is allocated for its rows: the page
// is decoded as `reading` says, watching how each CCITT strip ends; then
// `damage` takes the fax tags always; the rows of an uncompressed page's
// strips that are short of them (as read, damaged, those the strip does not
// reach lost); and a CCITT page in strips that failed, or whose strips do
// not end as their coding says, is tried in the other readings and then
// decoded as far as it goes in its own, every row not vouched for in the
// damage. The outcome that stands; rows come out as the decoder gives them,
// complemented where the reading says.
DecodeOutcome read_forgiving(const TiffDirectory& dir, PageBitmap& page, const PageReading& reading,
                             PageDamage& damage);
