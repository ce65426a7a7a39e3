// A program of the build run as a user would run it, for the hostile tables:
// standard output and error caught whole, killed past a deadline that only a
// hang reaches, with the processor time it took.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct ChildRun {
  int exit_code = -1;  // -1: killed or ended by a signal
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
  double cpu_seconds = 0;
  double wall_seconds = 0;
};

// Runs `argv` (argv[0] a path) with standard input empty, its output caught
// in files of `scratch` (a folder), FAXSHOW_BUFFER_LIMIT removed from its
// environment; killed with its children's group once `deadline` has passed.
ChildRun run_child(const std::vector<std::string>& argv, const std::string& scratch,
                   std::chrono::milliseconds deadline);
