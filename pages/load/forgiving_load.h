// The forgiving reading of a page (faxshow /D, fax2pbm -d): a CCITT page that
// fails as labelled is tried in the other readings, and failing those decoded
// as far as it goes in its own coding, with the rows we cannot vouch for kept
// in a damage map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pages/ccitt/fax_recovery.h"
#include "pages/tiff/strip_input.h"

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
};

// Rows in the damage map.
uint32_t damaged_row_count(const PageDamage& damage);

// Runs of damaged rows, adjacent ranges (damaged and lost) joined.
std::vector<FaxDamage> damaged_runs(const PageDamage& damage);

// What the file records, in words ("file records 3 bad lines, 2 consecutive,
// data unclean"); empty when it records none of it.
std::string recorded_damage_text(const PageDamage& damage);

// Takes the forgiving reading of the page in current_directory after its
// first load (`failed`: whether that load failed), into `page` (whose buffer
// holds the page's rows): the fax tags always; rows of an uncompressed page
// that the data do not reach; for a CCITT page in strips that failed, the
// other readings and then the tolerant decode. Rows come out as the decoder
// gives them, complemented when `negate` is set. Returns -1 when the first
// load stands, 0 when the page has been read again, or a decoder status.
int32_t forgive_page(const TiffDirectory& dir, PageBitmap& page, uint32_t t4_options, int negate, int reverse,
                     bool failed, const std::vector<StripShortfall>& short_strips, PageDamage& damage);
