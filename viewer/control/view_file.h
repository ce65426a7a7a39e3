// The file viewer as the program flow calls it: the run's resources around
// the file loop, and one call per matching file.
#pragma once

// Creates what the run holds for all files (the page directory record).
// False when there is no memory for it.
bool begin_run();

// Called once before the first file: the viewport starts at full scale.
void begin_file_loop();

// Shows the pages of the file at `path` (a full path). Returns 0 to go on with
// the next matching file, 1 to end the run. Errors end the run in fatal_check.
int view_file(const char* path);

// Releases the directory record and the page buffer if they are held. Safe at
// any time, also twice and before begin_run; fatal_check calls it too.
void end_run();
