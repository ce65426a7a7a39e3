// The pages of one file as the report gives them.
#include "audit/check_file.h"

#include <cstdlib>

#include "audit/report_text.h"
#include "pages/load/damage_report.h"
#include "pages/load/page_loader.h"
#include "pages/load/page_walker.h"
#include "pages/tiff/tiff_directory.h"

namespace {

// The walk and the program's page state, released however the check ends.
struct CheckRun {
  PageWalk walk;
  // Runs on every return from check_file, the early ones included, so both calls are made even
  // when begin_page_walks failed or open_walk opened nothing.
  ~CheckRun() {
    close_walk(walk);
    end_page_walks();
  }
};

// The message as one line: the viewer ends some of its own with a line end.
std::string one_line(std::string message) {
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

std::string coding_name(const TiffDirectory& dir) {
  switch (dir.compression) {
    case 1: return "none";
    case 2: return "MH";
    // Bit 0 of the T4 options chooses between the two Group 3 names; the other bits don't affect
    // the name.
    case 3: return (dir.t4_options & 1u) != 0 ? "G3-2D" : "G3-1D";
    case 4: return "G4";
    case 5: return "LZW";
    case 8:
    case 32946: return "Deflate";
    case 32773: return "PackBits";
    case 34661: return "JBIG";
    // A scheme without a name here is given by its number as text, so 7 becomes "7".
    default: return std::to_string(dir.compression);
  }
}

std::string resolution(const TiffRational& r) {
  // A zero denominator has no quotient. The caller appends this result without quotes, so it reads
  // as JSON null rather than a string.
  if (r.denominator == 0) return "null";
  return json_number(static_cast<double>(r.numerator) / static_cast<double>(r.denominator));
}

// ResolutionUnit: none when the file gives one it calls none or one outside
// TIFF's three; inch (the TIFF default) when it gives none.
const char* unit_name(uint32_t unit) {
  switch (unit) {
    case 0:
    case 2: return "inch";
    case 3: return "cm";
    default: return "none";
  }
}

// Negative means the file gives no such count; 0 is a real count and is printed as 0.
std::string count_or_null(int64_t value) { return value < 0 ? "null" : std::to_string(value); }

std::string file_records(const PageDamage& damage) {
  // The whole object is null only when all three records are absent. With 5 bad lines and the
  // other two at -1, the object is still written, with null for those two.
  if (damage.bad_fax_lines < 0 && damage.consecutive_bad_fax_lines < 0 && damage.clean_fax_data < 0) return "null";
  const char* clean = damage.clean_fax_data < 0 ? "null" : damage.clean_fax_data == 0 ? "true" : "false";
  return "{\"bad_lines\":" + count_or_null(damage.bad_fax_lines) +
         ",\"consecutive_bad_lines\":" + count_or_null(damage.consecutive_bad_fax_lines) + ",\"clean\":" + clean +
         "}";
}

// One readable page; `damaged` says whether it has damaged rows, `rows` adds them.
std::string page_entry(uint32_t number, const PageLoad& load, const TiffDirectory& dir, bool& damaged,
                       uint64_t& rows) {
  const std::vector<DamagedRows> runs = damaged_row_runs(load.damage);
  damaged = !runs.empty();
  std::string damaged_rows = "[";
  for (const DamagedRows& run : runs) {
    // A size above 1 means a run already follows the opening bracket, so a comma is due.
    if (damaged_rows.size() > 1) damaged_rows += ',';
    damaged_rows += '[';
    damaged_rows += std::to_string(run.first);
    damaged_rows += ',';
    damaged_rows += std::to_string(run.last);
    damaged_rows += ']';
    // Both ends of a run are damaged rows: 10 to 12 adds 12 - 10 + 1 = 3. The sum is added to the
    // caller's total, which runs over all pages of the file.
    rows += uint64_t{run.last} - run.first + 1;
  }
  damaged_rows += "]";
  const bool read_as = !load.damage.reading.empty();
  // Damage outranks a changed reading, but read_as below still gives the reading of a damaged
  // page.
  const char* status = damaged ? "damaged" : read_as ? "read-as" : "clean";
  std::string entry = "{\"page\":" + std::to_string(number) + ",\"width\":" + std::to_string(dir.image_width) +
                      ",\"height\":" + std::to_string(dir.image_length) + ",\"xres\":" +
                      resolution(dir.x_resolution) + ",\"yres\":" + resolution(dir.y_resolution) +
                      ",\"unit\":\"" + unit_name(dir.resolution_unit) + "\",\"coding\":" +
                      json_string(coding_name(dir));
  if (dir.tiled != 0) entry += ",\"tiled\":true";
  // A fill order of 0 is reported as 1, TIFF's default.
  entry += ",\"fill_order\":" + std::to_string(dir.fill_order == 0 ? 1 : dir.fill_order) +
           ",\"strips\":" + std::to_string(dir.strip_count) + ",\"status\":\"" + status +
           "\",\"damaged_rows\":" + damaged_rows +
           ",\"read_as\":" + (read_as ? json_string(load.damage.reading) : std::string("null")) +
           ",\"file_records\":" + file_records(load.damage) + "}";
  return entry;
}

}  // namespace

FileCheck check_file(const std::string& path) {
  FileCheck check;
  CheckRun run;
  // Sets status and error only. Pages gathered so far stay in the result, and the status set here
  // is kept at the end.
  auto unreadable = [&](const std::string& message) {
    check.status = "unreadable";
    check.error = one_line(message);
  };
  if (!begin_page_walks()) {
    // The early returns leave pages at its default "[]" and page_count at 0, so the result still
    // holds a valid JSON array.
    unreadable("Out of space");
    return check;
  }
  switch (open_walk(run.walk, path.c_str(), 0)) {
    case WalkOpen::opened:
      break;
    case WalkOpen::cannot_open:
      unreadable("Could not open " + path);
      return check;
    case WalkOpen::not_tiff:
      check.status = "not-tiff";
      return check;
  }

  PageSettings settings;
  settings.aspect = false;
  settings.forgiving = true;
  settings.decode_threads = 1;  // one worker process per file already
  settings.buffer_limit = buffer_limit_from(std::getenv(buffer_limit_variable));
  bool any_damaged = false;
  bool any_read_as = false;
  std::string pages = "[";
  // Ends only by a break: at a page that fails to load, or when the walk can't move on.
  for (uint32_t number = 1;; ++number) {
    const PageLoad load = load_walk_page(run.walk, settings);
    if (pages.size() > 1) pages += ',';
    if (load.fault != PageFault::none) {
      const std::string message = one_line(page_fault_message(load, path));
      pages += "{\"page\":" + std::to_string(number) + ",\"status\":\"unreadable\",\"error\":" +
               json_string(message) + "}";
      // The failed page counts too, as it has its own entry in pages.
      ++check.page_count;
      // As under fax2pbm -d: an IFD after the first that cannot be read ends
      // the file's pages, and the file counts as damaged.
      if (load.fault == PageFault::bad_directory && number > 1)
        any_damaged = true;
      else
        unreadable(message);
      break;
    }
    bool damaged = false;
    // The directory is read here, before step_forward moves the walk on, so that the entry
    // describes the page just loaded.
    pages += page_entry(number, load, *current_directory, damaged, check.damaged_rows);
    ++check.page_count;
    any_damaged |= damaged;
    any_read_as |= !load.damage.reading.empty();
    const WalkStep step = step_forward(run.walk);
    // Anything but a move ends the file. A loop also makes it unreadable, though the pages read
    // before it keep their entries.
    if (step == WalkStep::moved) continue;
    if (step == WalkStep::loops)
      unreadable("IFD chain of " + path + " loops back to page " + std::to_string(loop_target_page(run.walk)));
    break;
  }
  check.pages = pages + "]";
  // A status already set wins, then damage, then a changed reading: a file with page 1 read-as and
  // page 2 damaged is "damaged".
  if (check.status.empty()) check.status = any_damaged ? "damaged" : any_read_as ? "mislabelled" : "clean";
  return check;
}
