// The files of a run in the order of the input: paths as given, folders
// walked recursively in sorted order (bytewise), and paths read from
// standard input, one per line or NUL-separated, at the place of "-" or
// "-0" among the arguments.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// One file to check: a regular file, or a name given that leads to none
// (the check reports that it cannot be opened).
struct PathItem {
  std::string path;
};

struct PathSource {
  std::vector<std::string> arguments;  // paths, "-" and "-0"
  size_t next_argument = 0;
  FILE* input = nullptr;               // standard input, once "-" or "-0" is reached
  char delimiter = '\n';
  bool reading_input = false;
  // The walk through one folder argument: for each level the path's prefix
  // (ending in '/') and its sorted names still to come.
  struct Level {
    std::string prefix;
    std::vector<std::string> names;
    size_t next = 0;
  };
  std::vector<Level> levels;
};

// A source over `arguments`, reading standard input from `input`.
PathSource make_path_source(std::vector<std::string> arguments, FILE* input);

// The next file, or false when there are none left. Symbolic links to
// folders met in a walk are not followed; other links are checked under
// their own path; entries that are neither files, folders nor links (FIFOs,
// sockets, devices) found in a walk are left out.
bool next_path(PathSource& source, PathItem& item);

// Whether every path has been given out (the run's total is then known).
bool paths_done(const PathSource& source);
