// fax2pbm: every page of a TIFF file, loaded as the viewer loads it, written
// as a stream of binary PBM (P4) images.
#pragma once

#include <cstdio>
#include <string>

#include "export/page_report.h"
#include "pages/load/page_walker.h"

// The usage text, printed for -h and on a bad command line.
extern const char fax2pbm_usage[];

// The advice after a bad code: the converters' own option for such pages.
inline constexpr const char* fax2pbm_bad_code_hint = converter_bad_code_hint;

struct ExportOptions {
  bool aspect = false;  // -a: double the rows of low-resolution pages
  bool damaged = false; // -d: read damaged and mislabelled pages as far as they go
  std::string path;     // the TIFF file, taken as it is typed
};

enum class ParseResult { run, help, bad_usage };

// Reads the command line: -a, -d, -h or --help, "--" to end the options, then
// exactly one file name. On bad_usage `error` says what was wrong.
ParseResult parse_export_options(int argc, char** argv, ExportOptions& options, std::string& error);

// Writes `page` (1 bits white, as the viewer holds a usual page) as one PBM
// image: 1 bits black, the padding bits of every row 0. False on a write error.
bool write_pbm(FILE* out, const PageBitmap& page);

// Converts every page of the file along its IFD chain to `out`; messages go to
// `err` as "fax2pbm: <message>\n". Returns the exit code: 0 when every page
// was written, 1 on the first failure (pages before it stay written); with
// -d, 3 when every page was written but some had damaged rows.
int export_file(const ExportOptions& options, FILE* out, FILE* err);

// The whole program; returns the exit code (0, 1, or 2 for a bad command line).
int run_fax2pbm(int argc, char** argv, FILE* out, FILE* err);
