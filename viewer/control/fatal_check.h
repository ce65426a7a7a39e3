// The viewer's one route out on an error: text mode again, the message, what
// the run holds released, exit code 1.
#pragma once

// Switches to text mode, prints "Program terminated: ", the message formatted
// like printf and ".\n" to standard output, as one line (the message's line
// ends dropped at its end, a space inside it) (under /W also in a message box of
// the window system, which waits to be closed), releases the run's resources
// (see set_fatal_release) and the mouse, gives the terminal back and ends the
// process with exit code 1. For the places that have already decided to fail.
[[noreturn]] void fatal_exit(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Returns when `condition` is non-zero; otherwise ends the run as fatal_exit
// does, with the same message.
void fatal_check(int condition, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What the fatal exit releases before the mouse: the file viewer's directory
// record and page buffer. The program flow sets it once the directory record
// exists; nullptr (the start-up value) releases nothing. The function must be
// safe when nothing is held.
void set_fatal_release(void (*release)());
