// The tag lister ifdprint: program flow and the walk over a file's IFD chain.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "taglister/lister_io.h"

// Runs ifdprint on its argument vector, writing the whole report to `out`.
// Returns the exit code: 1, with a message on `err`, when the report could
// not be written.
int run_ifdprint(int argc, char** argv, FILE* out, FILE* err);

// Lists the already-open `file` under the name `name` (as typed, with any
// extension added): header checks, the "Tags for" line and every IFD.
// Returns the exit code. Usable on a memory stream (fmemopen).
int list_tiff_file(FILE* file, const std::string& name, FILE* out);

// The name that ifdprint opens for an argument: ".TIF" appended when it
// holds no "." at all.
std::string file_name_for(const std::string& argument);

enum class IfdResult { listed, stop_error, stop_out_of_memory };

struct IfdListing {
  IfdResult result = IfdResult::listed;
  uint32_t next = 0;  // the next IFD's offset when listed
};

// Prints the IFD at `offset` as IFD number `sequence`.
IfdListing list_ifd(ListerState& st, uint32_t offset, uint32_t sequence);

// Prints one entry's report line and continuation lines.
IfdResult print_entry(ListerState& st, const IfdEntry& entry);
