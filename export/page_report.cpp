// Messages and damage reports, worded alike in every converter.
#include "export/page_report.h"

#include <sys/stat.h>

#include <vector>

#include "common/safe_text.h"
#include "pages/load/damage_report.h"

void report(FILE* err, const char* program, std::string message) {
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::fprintf(err, "%s: %s\n", program, message.c_str());
}

bool report_damage(FILE* err, const char* program, const std::string& name, uint32_t page,
                   const PageDamage& damage) {
  const std::string prefix = name + ": page " + std::to_string(page) + ": ";
  for (const std::string& line : damage_report_lines(damage)) report(err, program, prefix + line);
  return !damaged_row_runs(damage).empty();
}

int convert_pages(const char* program, const std::string& path, PageWalk& walk, const PageSettings& settings,
                  FILE* err, ConvertPage each, void* context) {
  const std::string name = safe_text(path);
  // A folder opens as a file on this system, but holds no pages.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    report(err, program, name + " is a folder, not a TIFF file");
    return 1;
  }
  // Every distinct IFD is converted, however many there are (each takes room
  // in the file, so the file's size bounds them); an IFD reached a second time
  // means the chain loops, which ends the run as an error.
  switch (open_walk(walk, path.c_str(), 0)) {
    case WalkOpen::opened:
      break;
    case WalkOpen::cannot_open:
      report(err, program, "Could not open " + name);
      return 1;
    case WalkOpen::not_tiff:
      report(err, program, name + " is not a proper TIFF file");
      return 1;
  }
  struct CloseWalk {
    PageWalk& walk;
    ~CloseWalk() { close_walk(walk); }
  } close{walk};
  uint32_t page_number = 0;
  bool any_damaged = false;
  for (;;) {
    const PageLoad load = load_walk_page(walk, settings);
    if (load.fault != PageFault::none) {
      report(err, program, page_fault_message(load, name, converter_bad_code_hint));
      // Under -d an IFD that cannot be read ends the file's pages: those
      // converted stand, and the file counts as damaged.
      if (settings.forgiving && load.fault == PageFault::bad_directory && page_number > 0) return 3;
      return 1;
    }
    ++page_number;
    if (settings.forgiving && report_damage(err, program, name, page_number, load.damage)) any_damaged = true;
    if (!each(load, page_number, context)) return 1;
    switch (step_forward(walk)) {
      case WalkStep::moved:
        break;
      case WalkStep::at_end:
      case WalkStep::at_limit:
        return any_damaged ? 3 : 0;
      case WalkStep::loops:
        report(err, program,
               "IFD chain of " + name + " loops back to page " + std::to_string(loop_target_page(walk)));
        return 1;
    }
  }
}
