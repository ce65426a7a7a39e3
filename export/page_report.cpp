// Messages and damage reports, worded alike in every converter.
#include "export/page_report.h"

#include <vector>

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
