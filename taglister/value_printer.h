// The type, count and value columns of an entry's report line, and the
// continuation lines of its values.
#pragma once

#include <cstdint>

#include "taglister/lister_io.h"

enum class ValueResult { printed, out_of_memory };

// Prints the type text (10 characters) and the count column.
void print_type_and_count(const ListerState& st, const IfdEntry& entry);

// Prints the value column and any continuation lines; may read from
// anywhere in the file. Returns out_of_memory when a colour map's block
// could not be had ("Out of memory" is then printed).
ValueResult print_value(ListerState& st, const IfdEntry& entry);

// A SHORT entry's first half or a LONG entry's low 16 bits; for other types
// prints "Bad index" and yields 0.
uint16_t entry_value(const ListerState& st, const IfdEntry& entry);
