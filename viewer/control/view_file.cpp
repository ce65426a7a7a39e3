// The file viewer: the pages of one TIFF file, one after another as the user
// steps through them, each loaded, prepared, titled and handed to the command
// loop.
#include "viewer/control/view_file.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/safe_text.h"
#include "viewer/control/fatal_check.h"
#include "viewer/control/page_loader.h"
#include "viewer/control/viewer_options.h"
#include "viewer/control/window_title.h"
#include "viewer/interaction/commands.h"
#include "viewer/interaction/platform.h"
#include "viewer/tiff/page_bitmap.h"
#include "viewer/tiff/tiff_directory.h"
#include "viewer/tiff/tiff_file.h"
#include "viewer/tiff/tiff_reader.h"

namespace {

// The IFD offsets of the pages reached so far in this file, by page index:
// the chain links only forward, so stepping back reads them from here.
constexpr uint32_t last_page_index = 100;
struct PageHistory {
  std::array<uint32_t, last_page_index + 1> offsets{};
  uint32_t index = 0;
};
PageHistory page_history;

// The file on show, so that the fatal path can close it too.
TiffFile* open_file = nullptr;

PageSettings page_settings() {
  PageSettings settings;
  settings.group_override = viewer_options.group_override;
  settings.negate = viewer_options.negate;
  settings.reverse_bits = viewer_options.reverse_bits;
  settings.enlarge = viewer_options.enlarge;
  return settings;
}

// "<path> - Page n of m", or without " of m" when the file gives no count.
// The path is the escaped one.
std::string title_text(const std::string& path, const TiffDirectory& dir) {
  std::string text = path + " - Page " + std::to_string(int{dir.page_number} + 1);
  if (dir.page_count != 0) text += " of " + std::to_string(int{dir.page_count});
  return text;
}

// The title line centred on the last text row, drawn with pixel value 1.
void write_title(const std::string& text) {
  const int64_t spare = text_columns - static_cast<int64_t>(text.size());
  const int64_t column = spare >= 0 ? spare / 2 : (spare - 1) / 2;  // rounded down
  set_text_position(text_rows, column < 1 ? 1 : static_cast<int>(column));
  set_text_color(15);
  output_text(text.c_str());
}

// The refused page step: the bell, now.
void ring_bell() {
  std::fputc(7, stdout);
  std::fflush(stdout);
}

void close_open_file() {
  file_close(open_file);
  open_file = nullptr;
  if (current_directory != nullptr) current_directory->file = nullptr;
}

}  // namespace

bool begin_run() {
  if (current_directory != nullptr) return true;
  return new_directory(&current_directory) == 0;
}

void begin_file_loop() {
  viewport.scale = 1;
  scroll_steps.small_step_x = viewer_options.small_step_x;
  scroll_steps.small_step_y = viewer_options.small_step_y;
  scroll_steps.large_step_x = viewer_options.large_step_x;
  scroll_steps.large_step_y = viewer_options.large_step_y;
}

int view_file(const char* path) {
  const std::string shown = safe_text(path);
  open_file = file_open(path);
  fatal_check(open_file != nullptr, "Could not open %s", shown.c_str());
  uint32_t offset = 0;
  fatal_check(read_tiff_header(open_file, offset, current_directory) == 0, "%s is not a proper TIFF file",
              shown.c_str());
  const uint32_t page_total = count_pages(open_file, offset, current_directory->little_endian != 0);

  const PageSettings settings = page_settings();
  page_history.index = 0;
  for (;;) {
    page_history.offsets[page_history.index] = offset;
    const PageLoad load = load_page(offset, settings);
    if (load.fault != PageFault::none) fatal_check(0, "%s", page_fault_message(load, shown).c_str());

    set_window_title(window_title_text(shown, page_history.index + 1, page_total).c_str());
    clear_screen_rows(frame_rows);
    viewport.view_x = 0;
    viewport.view_y = 0;
    viewport.screen_width = frame_pixels_across;
    viewport.screen_rows = frame_rows;
    if (viewer_options.title != 0) {
      write_title(title_text(shown, *current_directory));
      viewport.screen_rows = frame_rows - text_cell_height;
    }

    bool stepped = false;
    while (!stepped) {
      const CommandResult result = run_commands();
      if (result == leave_file || result == stop_all) {
        release_page_buffer(page_bitmap);
        release_directory(current_directory, 1);
        close_open_file();
        return result == stop_all ? 1 : 0;
      }
      if (result == next_page && load.next_offset != 0 && page_history.index < last_page_index) {
        ++page_history.index;
        offset = load.next_offset;
        stepped = true;
      } else if (result == previous_page && page_history.index > 0) {
        --page_history.index;
        offset = page_history.offsets[page_history.index];
        stepped = true;
      } else {
        ring_bell();
      }
    }
    release_directory(current_directory, 1);
    release_page_buffer(page_bitmap);
  }
}

void end_run() {
  release_page_buffer(page_bitmap);
  close_open_file();
  release_directory(current_directory, 0);
  current_directory = nullptr;
}
