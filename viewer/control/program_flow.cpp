// faxshow's program flow and file loop.
#include "viewer/control/program_flow.h"

#include <cstdio>
#include <string>
#include <vector>

#include "viewer/control/fatal_check.h"
#include "viewer/control/file_services.h"
#include "viewer/control/view_file.h"
#include "viewer/control/viewer_options.h"
#include "viewer/interaction/platform.h"

namespace {

// Ends a run that never reached graphics: the terminal as it was.
int leave(int exit_code) {
  std::fflush(stdout);
  restore_platform();
  return exit_code;
}

// Reads one key in text mode, both codes of an extended key, so that no half
// of it is left for later. False when the input has ended.
bool wait_for_any_key() {
  std::fflush(stdout);
  const int code = read_key();
  if (code == key_extended) return read_key() != key_end_of_input;
  return code != key_end_of_input;
}

}  // namespace

bool show_banner() {
  std::fputs(
      "\n"
      "FAXSHOW - View a TIFF bi-level file using standard VGA\n"
      "Linux port: the page is shown in a window of its own.\n"
      "Keys go to that window; the usage text lists them.\n"
      "\n"
      "               Version 2.10\n"
      "\n",
      stdout);
  // Window only: started without a terminal, nobody could press C.
  if (viewer_options.window_only != 0) {
    std::fflush(stdout);
    return true;
  }
  std::fputs("Press 'C' to continue.. ", stdout);
  std::fflush(stdout);
  for (;;) {
    const int code = read_key();
    if (code == key_end_of_input) {
      std::fputs("\n", stdout);
      return false;
    }
    if (code == 'C') break;
  }
  std::fputs("\n", stdout);
  return true;
}

int faxshow_main(int argc, char** argv) {
  parse_options(argc, argv);
  if (!show_banner()) return leave(1);
  if (argc < 2) {
    print_usage();
    return leave(1);
  }
  if (!probe_mouse()) {
    std::fputs("Warning:  Cannot detect mouse - Image panning may not work.\n", stdout);
    if (viewer_options.window_only == 0) {
      std::fputs("Press any key to continue\n", stdout);
      if (!wait_for_any_key()) return leave(1);
    }
  }
  fatal_check(begin_run(), "Out of space");
  set_fatal_release(end_run);

  const std::string pattern = full_path(with_default_extension(argv[1]));
  const std::string prefix = directory_prefix(pattern);

  fatal_check(set_video_mode(graphics_mode), "Must have VGA compatible card");
  begin_file_loop();
  for (const std::string& name : find_matching_files(pattern)) {
    const std::string path = prefix + name;
    if (view_file(path.c_str()) != 0) break;
  }

  set_video_mode(text_mode);
  end_run();
  set_fatal_release(nullptr);
  release_mouse();
  return leave(0);
}
