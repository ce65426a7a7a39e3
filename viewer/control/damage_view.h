// The viewer's side of the forgiving reading (/D): the damage marks on the
// page on show and the words for its title.
#pragma once

#include <string>

#include "pages/load/page_loader.h"

// Redraws page_bitmap, as load_page left it with `load`, with the damage
// marks of load.damage (rows mapped through the doubling and, when
// `enlarged`, the enlargement): a margin with a bar beside damaged rows, a
// hatch over lost ones. A page without damaged rows is left as it is, and so
// is one for which memory is short. Whether the page was marked.
bool mark_damaged_rows(const PageLoad& load, bool enlarged);

// "read as Group 4, 12 rows damaged, file records 3 bad lines" as far as
// each applies; empty for a page read as labelled with nothing damaged or
// recorded.
std::string damage_summary(const PageDamage& damage);
