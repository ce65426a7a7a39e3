// The start of a viewer run as the program flow makes it, for the tests that
// drive view_file against the scripted platform.
#pragma once

#include <vector>

// Parses `options` as given after a file name on the command line.
void set_viewer_options(const std::vector<const char*>& options);

// Resets the script, parses `options`, begins the run and the file loop in
// graphics mode, with ink colour 0 on paper colour 15 and the half scale
// reducing by 1. Fails the calling test when a step fails.
void start_viewer_run(const std::vector<const char*>& options = {});
