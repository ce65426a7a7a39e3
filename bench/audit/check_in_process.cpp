// The work of faxcheck's workers without the workers or the report: every
// file of the given paths read by check_file in this one process, for
// faxcheck's benchmark. Prints the files and pages read and the time.
// Usage: check_in_process PATH...
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audit/check_file.h"
#include "audit/path_source.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  PathSource source = make_path_source(arguments, stdin);
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  PathItem item;
  unsigned long files = 0, pages = 0, clean = 0;
  while (next_path(source, item)) {
    const FileCheck check = check_file(item.path);
    ++files;
    pages += check.page_count;
    clean += check.status == "clean" ? 1 : 0;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double seconds =
      static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
  std::printf("%lu files, %lu pages, %lu clean, %.3f s\n", files, pages, clean, seconds);
  return 0;
}
