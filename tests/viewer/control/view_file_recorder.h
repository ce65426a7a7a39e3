// A file viewer for tests of the program flow: it records every call and
// answers as the test asks.
#pragma once

#include <string>
#include <vector>

namespace recorder {

struct Viewed {
  std::string path;
  int mode;  // the display mode while the file was viewed
};

void reset();
void fail_begin_run();          // begin_run reports no memory
void stop_at(size_t call);      // view_file returns 1 on this call (counted from 1)
void fail_at(size_t call);      // view_file ends the run through fatal_check on this call
const std::vector<Viewed>& viewed();
int begin_runs();
int file_loop_starts();
int end_runs();

}  // namespace recorder
