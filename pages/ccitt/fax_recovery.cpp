// The forgiving strip decoder's entry: the strip set up, decoded in its own
// coding's way round damage (recovery_g3, recovery_mh, recovery_g4, each
// driving the decoder's own row decoder), and its segments put in place
// (fax_placement) with the rows moved where the placement says.
#include "pages/ccitt/fax_recovery.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pages/ccitt/fax_decoder.h"
#include "pages/ccitt/fax_placement.h"
#include "pages/ccitt/fax_state.h"
#include "pages/ccitt/recovery_strip.h"
#include "pages/ccitt/row_words.h"

namespace {

// The decoder's source while the forgiving reading runs: the strip in memory
// is all there is, so a code that needs bits past it ends the row.
int no_more_data(uint8_t*, uint32_t&) { return 1; }

// Moves the rows where the placement puts them: every segment stands where
// it was decoded but those counted from the bottom, which all move by one
// shift: row by row, in the order that reads each row before anything is
// written over it. Rows no segment shows become white.
void move_rows(Strip& s, const Placement& placement) {
  const std::size_t n = s.segments.size();
  const uint32_t bpr = s.bytes_per_row;
  std::size_t moved = n;
  while (moved > 0 && placement.at[moved - 1] != int64_t{s.segments[moved - 1].first}) --moved;
  if (moved < n) {
    const int64_t by = placement.at[moved] - int64_t{s.segments[moved].first};
    const uint32_t from = s.segments[moved].first;
    auto move_row = [&](uint32_t k) {
      const int64_t to = int64_t{k} + by;
      if (to >= 0 && to < int64_t{s.rows}) std::memmove(s.out + std::size_t(to) * bpr, stored_row(s, k), bpr);
    };
    if (by < 0) {
      for (uint32_t k = from; k < s.stored; ++k) move_row(k);
    } else {
      for (uint32_t k = s.stored; k-- > from;) move_row(k);
    }
  }
  for (const FaxDamage& d : placement.damage)
    if (d.lost) std::memset(s.out + std::size_t{d.first} * bpr, 0, std::size_t{d.last - d.first + 1} * bpr);
}

}  // namespace

uint64_t fax_decode_work(uint64_t coded_bytes, uint32_t width, uint32_t rows) {
  const uint64_t bytes_per_row = (uint64_t{width} + 7) / 8;
  return 8 * coded_bytes + uint64_t{rows} * (bytes_per_row / 8 + 2);
}

uint64_t fax_recovery_budget(uint64_t coded_bytes, uint32_t width, uint32_t rows) {
  const uint64_t decode = std::min(fax_decode_work(coded_bytes, width, rows), fax_recovery_most);
  return std::min(fax_recovery_floor + fax_recovery_multiple * decode, fax_recovery_most);
}

FaxRecovery decode_strip_recovering(const uint8_t* data, std::size_t size, uint32_t width, uint32_t rows,
                                    int compression, uint32_t t4_options, bool tolerant, uint8_t* out,
                                    uint64_t* page_work) {
  FaxRecovery result;
  if (width == 0 || width > fax_max_width) {
    result.status = fax_bad_line_width;
    return result;
  }
  if (compression < 2 || compression > 4) {
    result.status = fax_bad_code;
    return result;
  }
  if (rows == 0) {
    result.clean = true;
    return result;
  }
  Strip s;
  s.out = out;
  s.bits = StripBits{data, size, uint64_t{size} * 8};
  s.width = width;
  s.rows = rows;
  s.bytes_per_row = (width + 7) / 8;
  s.tolerant = tolerant;
  s.work_budget = fax_recovery_budget(size, width, rows);
  if (page_work != nullptr) s.work_budget = std::min(s.work_budget, *page_work);
  // Room for rows past a false EOL, which the placement sorts out.
  s.capacity = rows + std::min<uint32_t>(rows, 64);
  try {
    s.overflow.reserve(std::size_t{s.capacity - rows} * s.bytes_per_row);
    s.line.assign(s.bytes_per_row + row_slack + 8, 0);
    make_reference(s.reference, width);
    bool blank;
    s.white_hash = line_hash(s, blank);
    if (compression == 3) {
      s.spare.assign(s.line.size(), 0);
      make_reference(s.spare_reference, width);
    }
  } catch (const std::bad_alloc&) {
    result.status = fax_no_memory;
    return result;
  }
  fax_decoder.fetch = no_more_data;
  switch (compression) {
    case 2:
      s.rows_before_fault = mh_rows_before_fault;
      s.one_row_faults = true;
      decode_mh(s);
      break;
    case 3:
      decode_g3(s, (t4_options & t4_two_dimensional) != 0);
      break;
    default:
      s.rows_before_fault = g4_rows_before_fault;
      decode_g4(s);
      break;
  }
  fax_decoder.fetch = nullptr;
  if (page_work != nullptr) *page_work -= std::min(*page_work, s.work);
  result.work = s.work;
  result.out_of_work = tolerant && has_fault(s) && out_of_work(s);
  result.clean = !has_fault(s) && s.stored == rows && s.end_anchored && s.trailing_ok;
  if (!tolerant) {
    // As far as the rows decoded, top down.
    const uint32_t decoded = std::min(s.stored, rows);
    std::memset(out + std::size_t{decoded} * s.bytes_per_row, 0, std::size_t{rows - decoded} * s.bytes_per_row);
    return result;
  }
  if (!has_fault(s) && s.stored >= rows) {
    // More than the coding's end after the rows: damage shifted rows without
    // a fault we could see, so none of them is vouched for.
    if (!result.clean) result.damage.push_back(FaxDamage{0, rows - 1, false});
    return result;
  }
  PlacementRules rules;
  rules.rows = rows;
  rules.end_anchored = s.end_anchored;
  rules.one_row_faults = s.one_row_faults;
  rules.rows_before_fault = s.rows_before_fault;
  const Placement placement = place_segments(s.segments, rules);
  move_rows(s, placement);
  result.damage = placement.damage;
  return result;
}
