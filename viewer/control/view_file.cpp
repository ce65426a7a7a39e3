// The file viewer: the pages of one TIFF file, one after another as the user
// steps through them, each loaded, prepared, titled and handed to the command
// loop.
#include "viewer/control/view_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/safe_text.h"
#include "viewer/control/background_jobs.h"
#include "viewer/control/damage_view.h"
#include "viewer/control/page_grid.h"
#include "viewer/control/fatal_check.h"
#include "pages/load/page_loader.h"
#include "pages/load/page_walker.h"
#include "pages/load/prepare_page.h"
#include "viewer/control/viewer_options.h"
#include "viewer/control/window_title.h"
#include "viewer/display/damage_marks.h"
#include "viewer/interaction/commands.h"
#include "viewer/interaction/platform.h"
#include "pages/tiff/tiff_directory.h"

namespace {

// The file on show, so that the fatal path can close it too.
PageWalk viewer_walk;

PageSettings page_settings() {
  PageSettings settings;
  settings.group_override = viewer_options.group_override;
  settings.negate = viewer_options.negate != 0;
  settings.reverse_bits = viewer_options.reverse_bits != 0;
  settings.enlarge = viewer_options.enlarge != 0;
  settings.buffer_limit = buffer_limit_from(std::getenv(buffer_limit_variable));
  settings.forgiving = viewer_options.damaged != 0;
  settings.decode_threads = interactive_decode_threads();
  // Room for the damage margin, so that marking a page takes no second copy.
  if (viewer_options.damaged != 0) settings.spare_per_row = damage_margin_bytes;
  return settings;
}

// "<path> - Page n of m", or without " of m" when the file gives no count.
// The path is the escaped one.
std::string title_text(const std::string& path, const PageLoad& load) {
  std::string text = path + " - Page " + std::to_string(int{load.page_number} + 1);
  if (load.page_count != 0) text += " of " + std::to_string(int{load.page_count});
  return text;
}

// The refused page step: the bell, now.
void ring_bell() {
  std::fputc(7, stdout);
  std::fflush(stdout);
}

}  // namespace

bool begin_run() { return begin_page_walks(); }

void begin_file_loop() {
  viewport.scale = 1;
  scroll_steps.small_step_x = viewer_options.small_step_x;
  scroll_steps.small_step_y = viewer_options.small_step_y;
  scroll_steps.large_step_x = viewer_options.large_step_x;
  scroll_steps.large_step_y = viewer_options.large_step_y;
}

namespace {

void poll_background_job() {
  std::string outcome;
  if (poll_job(outcome)) set_title_note(outcome);
}

// Starts a print or a save of the file; the note says it began, or why not.
void start_job(CommandResult what, const char* path, const PageSettings& settings) {
  std::string problem;
  const bool started = what == print_file ? start_print(path, viewer_options.damaged != 0, problem)
                                          : start_save_turned(path, settings, page_turn, problem);
  if (!started)
    set_title_note(problem);
  else
    set_title_note(what == print_file ? "printing" : "saving");
}

}  // namespace

int view_file(const char* path) {
  const std::string shown = safe_text(path);
  // No page limit: the history grows by a page's IFD offset (and its entry
  // for the loop rule) with each step, so every page that the title counts
  // can be reached.
  switch (open_walk(viewer_walk, path, 0)) {
    case WalkOpen::opened:
      break;
    case WalkOpen::cannot_open:
      fatal_exit("Could not open %s", shown.c_str());
    case WalkOpen::not_tiff:
      fatal_exit("%s is not a proper TIFF file", shown.c_str());
  }
  const uint32_t page_total = count_walk_pages(viewer_walk, max_counted_pages);

  const PageSettings settings = page_settings();
  for (;;) {
    const PageLoad load = load_walk_page(viewer_walk, settings);
    if (load.fault == PageFault::bad_directory && viewer_options.damaged != 0) {
      // Under /D an IFD that cannot be read ends the file's pages; the run
      // goes on with the next file.
      std::printf("%s.\n", page_fault_message(load, shown).c_str());
      std::fflush(stdout);
      close_walk(viewer_walk);
      return 0;
    }
    if (load.fault != PageFault::none) fatal_exit("%s", page_fault_message(load, shown).c_str());
    prepare_loaded_page(load, settings);
    // Under /D: the damage marked on the page, and said in the titles.
    std::string damage;
    if (viewer_options.damaged != 0) {
      mark_damaged_rows(load, viewer_options.enlarge != 0);
      damage = damage_summary(load.damage);
    }

    std::string window_title = window_title_text(shown, viewer_walk.index + 1, page_total);
    if (!damage.empty()) window_title += " - " + damage;
    clear_screen_rows(frame_rows);
    viewport.view_x = 0;
    viewport.view_y = 0;
    viewport.screen_width = frame_pixels_across;
    viewport.screen_rows = frame_rows;
    set_page_titles(window_title, viewer_options.title != 0,
                    title_text(shown, load) + (damage.empty() ? "" : " - " + damage));
    if (viewer_options.title != 0) viewport.screen_rows = frame_rows - text_cell_height;
    set_command_idle(poll_background_job);

    for (;;) {
      const CommandResult result = run_commands(walk_page());
      if (result == leave_file || result == stop_all) {
        set_command_idle(nullptr);
        close_walk(viewer_walk);
        return result == stop_all ? 1 : 0;
      }
      if (result == print_file || result == save_turned) {
        start_job(result, path, settings);
        continue;
      }
      if (result == open_grid) {
        // The grid loads pages into the one page buffer; the page chosen (or
        // the one before) is loaded again afterwards.
        const GridChoice choice = run_page_grid(path, shown, viewer_walk.index, page_total, settings);
        if (choice.stop) {
          set_command_idle(nullptr);
          close_walk(viewer_walk);
          return 1;
        }
        walk_to_page(viewer_walk, choice.page);
        break;
      }
      if (result == go_to_page) {
        const uint32_t wanted = requested_page == 0 ? 0 : requested_page - 1;
        if (walk_to_page(viewer_walk, wanted) != WalkStep::moved || requested_page == 0) ring_bell();
        break;
      }
      const WalkStep step = result == next_page ? step_forward(viewer_walk) : step_back(viewer_walk);
      if (step == WalkStep::moved) break;
      ring_bell();
    }
  }
}

void end_run() {
  close_walk(viewer_walk);
  end_page_walks();
}
