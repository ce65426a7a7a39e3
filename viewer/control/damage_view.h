// The viewer's side of the forgiving reading (/D): the damage marks on the
// page on show and the words for its title.
#pragma once

#include <cstdint>
#include <string>

#include "pages/load/page_loader.h"

// Redraws page_bitmap, as load_page left it with `load`, with the damage
// marks of load.damage (rows mapped through the doubling and, when
// `enlarged`, the enlargement): a margin with a bar beside damaged rows, a
// hatch over lost ones. A page without damaged rows is left as it is, and so
// is one for which memory is short, and one whose margin would take more
// than damage_margin_most bytes (a page of millions of narrow rows, whose
// margin would be larger than the page). Whether the page was marked.
bool mark_damaged_rows(const PageLoad& load, bool enlarged);

// The most bytes a page's damage margin takes: 16 MiB, a margin for
// 8,388,608 rows.
inline constexpr uint64_t damage_margin_most = uint64_t{16} << 20;

// "read as Group 4, 12 rows damaged, file records 3 bad lines" as far as
// each applies; empty for a page read as labelled with nothing damaged or
// recorded.
std::string damage_summary(const PageDamage& damage);
