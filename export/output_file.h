// Where fax2pdf's PDF goes: a file written whole or not at all. With a path,
// a temporary file beside it, renamed over it once complete; without one, an
// unnamed temporary file copied to standard output once complete, so that a
// failed run leaves no PDF there either.
#pragma once

#include <cstdio>
#include <string>

struct OutputFile {
  std::string path;       // empty: standard output
  std::string temporary;  // the temporary file's path beside `path`
  FILE* file = nullptr;   // the PDF is written here
};

// Opens the temporary file for `path` (empty: for standard output). False
// with the reason in `error` when it cannot be made.
bool open_output(OutputFile& output, const std::string& path, std::string& error);

// Makes the PDF the output: renames the temporary file over `path`, or copies
// it to `out`. False with the reason in `error` (the temporary file removed,
// `path` as it was).
bool commit_output(OutputFile& output, FILE* out, std::string& error);

// Removes the temporary file; `path` stays as it was. Safe after a commit.
void discard_output(OutputFile& output);
