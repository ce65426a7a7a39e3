// Runs a program of the build as a user would, for faxcheck's tests:
// standard input from a string, standard output and error caught whole.
#pragma once

#include <string>
#include <vector>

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

// The whole of a file.
std::string file_text(const std::string& path);
