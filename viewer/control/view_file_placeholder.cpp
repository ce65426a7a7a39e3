// Stand-in for the file viewer until page display arrives: it shows the path
// of each matching file in the window and waits for a key (Escape ends the
// run, any other key goes on with the next file).
#include <cstdio>

#include "viewer/control/view_file.h"
#include "viewer/interaction/platform.h"

bool begin_run() { return true; }

void begin_file_loop() {}

int view_file(const char* path) {
  set_window_title(path);
  clear_screen_rows(screen_pixel_rows);
  set_text_position(15, 1);
  set_text_color(15);
  output_text(path);
  int key = read_key();
  if (key == key_extended) key = read_key();
  return key == 27 ? 1 : 0;
}

void end_run() {}
