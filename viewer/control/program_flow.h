// faxshow's main line: options, banner, file argument, mouse, graphics, the
// file loop and the normal end.
#pragma once

// The whole program; returns the exit code (fatal_check exits on its own).
int faxshow_main(int argc, char** argv);

// Prints the banner and waits for the key C (under /W it does not wait).
// False when the input ends first.
bool show_banner();
