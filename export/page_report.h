// The converters' lines on standard error (a message after the program's
// name, and under -d how each page was read and which rows are damaged), and
// their one walk over a file's pages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pages/load/forgiving_load.h"
#include "pages/load/page_walker.h"

// The advice after a bad code in the converters' messages: their own option
// for such pages, where the viewer names its /R.
inline constexpr const char converter_bad_code_hint[] = "Try -d option.";

// "<program>: <message>\n", the message's own line ends dropped.
void report(FILE* err, const char* program, std::string message);

// How page `page` (from 1) of the file shown as `name` was read, the runs of
// its damaged rows (1-based, as the file stores them) and what the file
// records. Whether rows were damaged.
bool report_damage(FILE* err, const char* program, const std::string& name, uint32_t page,
                   const PageDamage& damage);

// What a converter does with each page of a file once it is loaded (the page
// in walk_page(), its directory in current_directory): false ends the run,
// the message given.
using ConvertPage = bool (*)(const PageLoad& load, uint32_t page_number, void* context);

// Every page of the file at `path` through `walk` (which begin_page_walks
// made room for), each loaded with `settings` and handed to `each`: the
// messages of a file that cannot be read as the viewer words them, and under
// the forgiving setting the damage lines. 0 when every page went through, 3
// when under the forgiving setting some had damaged rows or an IFD ended the
// file's pages, 1 on a failure (reported). The walk is closed afterwards.
int convert_pages(const char* program, const std::string& path, PageWalk& walk, const PageSettings& settings,
                  FILE* err, ConvertPage each, void* context);
