// fax2pdf: every page of every TIFF file given, loaded as the viewer loads
// them, as one PDF: single-strip Group 4 pages with their coded bytes as
// they are, every other page coded again in Group 4.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "export/page_size.h"
#include "pages/ccitt/fax_decoder.h"
#include "pages/load/forgiving_load.h"
#include "pages/tiff/tiff_directory.h"

// The usage text, printed for -h and on a bad command line.
extern const char fax2pdf_usage[];

struct PdfOptions {
  bool damaged = false;  // -d: read damaged and mislabelled pages as far as they go
  bool pdfa = false;     // -A: PDF/A-2b
  Resolution x_resolution;  // -r: pixels 0 unless given, then for every page
  Resolution y_resolution;
  std::string output;    // -o: the PDF's path; empty for standard output
  std::vector<std::string> files;
};

enum class PdfParse { run, help, bad_usage };

// Reads the command line: -d, -A, -r DPI or XDPIxYDPI (whole numbers from 10
// to 10,000), -o OUT, -h or --help, "--" to end the options, then one FILE
// or more. On bad_usage `error` says what was wrong.
PdfParse parse_pdf_options(int argc, char** argv, PdfOptions& options, std::string& error);

// The creation time: SOURCE_DATE_EPOCH when `text` (its value, or null) is
// set, else the clock. False when it is set to anything but a whole number
// of seconds from 0 to 9999's end.
bool creation_time(const char* text, int64_t& time);

// Whether the page of `dir`, just loaded, may go into the PDF with its coded
// bytes as they are: one Group 4 strip in WhiteIsZero or BlackIsZero, with
// no uncompressed mode allowed nor used, read as labelled, every row decoded
// with no early end code and no run of length zero: data that every reader
// draws alike. `report`: the decoder's findings over the load.
bool passes_through(const TiffDirectory& dir, const PageDamage& damage, const FaxPageReport& report);

// Converts every file to one PDF on `pdf`; messages go to `err` as
// "fax2pdf: <message>\n". Returns the exit code: 0, 1 on the first failure
// (the PDF is then not finished), 3 under -d when some page had damaged rows.
int convert_files(const PdfOptions& options, int64_t time, FILE* pdf, FILE* err);

// The whole program: the PDF to `out` or to the -o file; returns the exit
// code (0, 1, 2 for a bad command line or a terminal as `out`, 3).
int run_fax2pdf(int argc, char** argv, FILE* out, FILE* err);
