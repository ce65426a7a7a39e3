// The recording file viewer behind view_file.h for the program flow tests.
#include "view_file_recorder.h"

#include "viewer/control/fatal_check.h"
#include "viewer/control/view_file.h"
#include "viewer/interaction/platform_script.h"

namespace {

// Zero in stop_call or fail_call matches no call, since view_file numbers its calls from 1.
// Answers and counts share this one struct, so reset() puts them all back with a single
// assignment.
struct RecorderState {
  bool begin_ok = true;
  size_t stop_call = 0;
  size_t fail_call = 0;
  std::vector<recorder::Viewed> viewed;
  int begin_runs = 0;
  int file_loop_starts = 0;
  int end_runs = 0;
};

RecorderState recorded;

}  // namespace

namespace recorder {

void reset() { recorded = RecorderState{}; }
void fail_begin_run() { recorded.begin_ok = false; }
void stop_at(size_t call) { recorded.stop_call = call; }
void fail_at(size_t call) { recorded.fail_call = call; }
const std::vector<Viewed>& viewed() { return recorded.viewed; }
int begin_runs() { return recorded.begin_runs; }
int file_loop_starts() { return recorded.file_loop_starts; }
int end_runs() { return recorded.end_runs; }

}  // namespace recorder

bool begin_run() {
  ++recorded.begin_runs;
  return recorded.begin_ok;
}

void begin_file_loop() { ++recorded.file_loop_starts; }

int view_file(const char* path) {
  // Noted before the check, so a file whose call fails is still in the list, and the list's new
  // size is the call's number: with fail_at(2) the second path is stored, then fatal_check ends
  // the run.
  recorded.viewed.push_back({path, script::current_mode()});
  const size_t call = recorded.viewed.size();
  fatal_check(call != recorded.fail_call, "Could not open %s", path);
  return call == recorded.stop_call ? 1 : 0;
}

void end_run() { ++recorded.end_runs; }
