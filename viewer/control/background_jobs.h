// Printing (Ctrl+P) and saving turned (Ctrl+S) in a child process, so that
// the window goes on answering while they run: one job at a time, its
// outcome in words when it has ended.
#pragma once

#include <string>

#include "pages/load/page_loader.h"

// The environment variable with the print command line, run by /bin/sh -c
// with the PDF on its standard input; without it, `lp`.
inline constexpr const char print_variable[] = "FAXSHOW_PRINT";

// Starts printing the file at `path`: fax2pdf (beside the program, or on
// PATH) makes the PDF, with -d when `damaged`, into the standard input of
// the print command. False with `problem` ("not printed: ...") when it
// cannot begin.
bool start_print(const char* path, bool damaged, std::string& problem);

// Starts saving the file at `path` turned by `quarter_turns`, its pages read
// with `settings`, under the first of NAME-turned.tif, NAME-turned-2.tif,
// ... that does not exist. False with `problem` when it cannot begin.
bool start_save_turned(const char* path, const PageSettings& settings, int quarter_turns, std::string& problem);

// True once, when the job has ended, with its outcome: "sent to the
// printer", "saved as NAME", or "not printed: ..." / "not saved: ...".
bool poll_job(std::string& outcome);

// True while a job runs.
bool job_running();

// Waits for a job still running to end.
void wait_for_job();
