// The converters' lines on standard error: a message after the program's
// name, and under -d how each page was read and which rows are damaged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pages/load/forgiving_load.h"

// "<program>: <message>\n", the message's own line ends dropped.
void report(FILE* err, const char* program, std::string message);

// How page `page` (from 1) of the file shown as `name` was read, the runs of
// its damaged rows (1-based, as the file stores them) and what the file
// records. Whether rows were damaged.
bool report_damage(FILE* err, const char* program, const std::string& name, uint32_t page,
                   const PageDamage& damage);
