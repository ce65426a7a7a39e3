// One file read as fax2pbm -d reads it (the page walker, the loader with the
// forgiving reading, the page library's damage report), summed up as the
// report's file status and its pages in JSON. This is what each worker does;
// it runs in the calling process.
#pragma once

#include <cstdint>
#include <string>

struct FileCheck {
  // clean, mislabelled, damaged, unreadable or not-tiff.
  std::string status;
  std::string error;          // unreadable: the viewer's message, one line
  std::string pages = "[]";   // the JSON array of the pages read
  uint32_t page_count = 0;    // pages in `pages`
  uint64_t damaged_rows = 0;  // rows in their damaged runs
};

// Reads every page of the file at `path` (opened as it is given).
FileCheck check_file(const std::string& path);
