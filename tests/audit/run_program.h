// Runs a program of the build as a user would, for faxcheck's tests:
// standard input from a string, standard output and error caught whole.
#pragma once

#include <string>
#include <vector>

#include "support/temp_folder.h"  // file_contents

struct ProgramRun {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a path) with `input` on standard input, in the
// current folder, with the environment's `unset` variables removed;
// FAXSHOW_BUFFER_LIMIT is always removed.
ProgramRun run_program(const std::vector<std::string>& argv, const std::string& input = "");

// Runs `command` with /bin/sh -c.
ProgramRun run_shell(const std::string& command, const std::string& input = "");

// The lines of `text`, each without its line end; a last line without one
// is kept as it is.
std::vector<std::string> lines_of(const std::string& text);

// A report line with its "ms" value taken out, for comparing runs.
std::string without_ms(const std::string& line);

// Whether `program` is found on PATH.
bool on_path(const std::string& program);

// What fax2pbm -d and a report line say of one file, in the report's
// words, for comparing them: per readable page its damaged runs and
// reading ("\"damaged_rows\":[[a,b]],\"read_as\":null"), and the file's
// state as fax2pbm's exit code gives it (0 clean or mislabelled, 3 damaged,
// 1 unreadable or not TIFF).
struct DamageSaid {
  std::vector<std::string> pages;
  int exit_code = -1;
  bool operator==(const DamageSaid&) const = default;
};

// Runs fax2pbm -d on `path`; `readable_pages` of them are taken (fax2pbm
// names only the pages with something to say).
DamageSaid fax2pbm_damage(const std::string& fax2pbm, const std::string& path, size_t readable_pages);

// The same for many files, three fax2pbm runs at a time.
std::vector<DamageSaid> fax2pbm_damages(const std::string& fax2pbm, const std::vector<std::string>& paths,
                                        const std::vector<size_t>& readable_pages);

// The same read from a report line.
DamageSaid report_damage(const std::string& line);
