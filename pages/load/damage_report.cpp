// The forgiving reading's report on one page, in words.
#include "pages/load/damage_report.h"

std::vector<DamagedRows> damaged_row_runs(const PageDamage& damage) {
  std::vector<DamagedRows> runs;
  // The damage map counts rows from 0, both ends included, so each end moves up by one: ranges 4-6
  // and 7-9 join as 4-9 and come out as 5-10.
  for (const FaxDamage& d : damaged_runs(damage)) runs.push_back(DamagedRows{d.first + 1, d.last + 1});
  return runs;
}

std::vector<std::string> damage_report_lines(const PageDamage& damage) {
  std::vector<std::string> lines;
  if (!damage.reading.empty()) lines.push_back("read as " + damage.reading);
  for (const DamagedRows& run : damaged_row_runs(damage))
    lines.push_back("rows " + std::to_string(run.first) + "-" + std::to_string(run.last) + " damaged");
  // A recorded count of 0 still gives a line, since only negative values mean not given.
  std::string recorded = recorded_damage_text(damage);
  if (!recorded.empty()) lines.push_back(std::move(recorded));
  return lines;
}
