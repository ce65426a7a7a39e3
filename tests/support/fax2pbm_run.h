// fax2pbm run in this process with its output and its messages caught: the
// harness of the exporter's tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct ExportRun {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// run_fax2pbm on `args` (the program's name goes in front of them), standard
// output and standard error caught in temporary files.
ExportRun run_export(std::vector<std::string> args);

// The same with standard output going to `out`, which stays open (a full
// device, say); the result's `out` is empty.
ExportRun run_export_into(FILE* out, std::vector<std::string> args);
