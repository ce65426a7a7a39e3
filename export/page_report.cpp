// Messages and damage reports, worded alike in every converter.
#include "export/page_report.h"

#include <vector>

void report(FILE* err, const char* program, std::string message) {
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::fprintf(err, "%s: %s\n", program, message.c_str());
}

bool report_damage(FILE* err, const char* program, const std::string& name, uint32_t page,
                   const PageDamage& damage) {
  const std::string prefix = name + ": page " + std::to_string(page) + ": ";
  if (!damage.reading.empty()) report(err, program, prefix + "read as " + damage.reading);
  const std::vector<FaxDamage> runs = damaged_runs(damage);
  for (const FaxDamage& d : runs)
    report(err, program,
           prefix + "rows " + std::to_string(d.first + 1) + "-" + std::to_string(d.last + 1) + " damaged");
  const std::string recorded = recorded_damage_text(damage);
  if (!recorded.empty()) report(err, program, prefix + recorded);
  return !runs.empty();
}
