// fax2pbm: the command line, the walk over the IFD chain and the PBM writer.
#include "export/fax2pbm.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "common/safe_text.h"
#include "viewer/control/page_loader.h"
#include "viewer/tiff/tiff_directory.h"
#include "viewer/tiff/tiff_file.h"
#include "viewer/tiff/tiff_reader.h"

const char fax2pbm_usage[] =
    "usage: fax2pbm [-a] FILE\n"
    "Writes every page of the TIFF file FILE to standard output as binary PBM\n"
    "images, one after another.\n"
    "  -a          double the rows of low-resolution pages, as the viewer shows them\n"
    "  -h, --help  print this text and exit\n";

ParseResult parse_export_options(int argc, char** argv, ExportOptions& options, std::string& error) {
  bool options_ended = false;
  bool have_path = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!options_ended && argument[0] == '-' && argument[1] != '\0') {
      if (std::strcmp(argument, "--") == 0) {
        options_ended = true;
      } else if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
        return ParseResult::help;
      } else if (std::strcmp(argument, "-a") == 0) {
        options.aspect = true;
      } else {
        error = "unknown option " + safe_text(argument);
        return ParseResult::bad_usage;
      }
      continue;
    }
    if (have_path) {
      error = "only one FILE may be given";
      return ParseResult::bad_usage;
    }
    options.path = argument;
    have_path = true;
  }
  if (!have_path) {
    error = "no FILE given";
    return ParseResult::bad_usage;
  }
  return ParseResult::run;
}

bool write_pbm(FILE* out, const PageBitmap& page) {
  if (std::fprintf(out, "P4\n%u %u\n", static_cast<unsigned>(page.width), static_cast<unsigned>(page.rows)) < 0)
    return false;
  const uint32_t row_bytes = (page.width + 7u) / 8u;
  const unsigned tail = page.width % 8u;
  const auto last_mask = static_cast<uint8_t>(tail == 0 ? 0xFFu : 0xFFu << (8u - tail));
  std::vector<uint8_t> row(row_bytes);
  const uint8_t* source = page.data.get();
  for (uint32_t y = 0; y < page.rows; ++y, source += page.bytes_per_row) {
    for (uint32_t i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(~source[i]);
    if (row_bytes != 0) row[row_bytes - 1] &= last_mask;
    if (std::fwrite(row.data(), 1, row_bytes, out) != row_bytes) return false;
  }
  return true;
}

namespace {

// The message as the viewer words it, on one line after the program's name.
void report(FILE* err, std::string message) {
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::fprintf(err, "fax2pbm: %s\n", message.c_str());
}

// What one run holds: the open file, the directory record and the page buffer.
struct ExportRun {
  TiffFile* file = nullptr;
  ~ExportRun() {
    release_page_buffer(page_bitmap);
    release_directory(current_directory, 0);
    current_directory = nullptr;
    file_close(file);
  }
};

}  // namespace

int export_file(const ExportOptions& options, FILE* out, FILE* err) {
  const std::string name = safe_text(options.path);
  ExportRun run;
  if (new_directory(&current_directory) != 0) {
    report(err, "Out of space");
    return 1;
  }
  run.file = file_open(options.path.c_str());
  if (run.file == nullptr) {
    report(err, "Could not open " + name);
    return 1;
  }
  uint32_t offset = 0;
  if (read_tiff_header(run.file, offset, current_directory) != 0) {
    report(err, name + " is not a proper TIFF file");
    return 1;
  }

  PageSettings settings;
  settings.aspect = options.aspect ? 1 : 0;
  // Every distinct IFD is converted, however many there are (each takes room
  // in the file, so the file's size bounds them); an IFD reached a second time
  // means the chain loops, which ends the run as an error.
  std::map<uint32_t, uint32_t> page_of_offset;
  for (uint32_t page = 1;; ++page) {
    const auto seen = page_of_offset.find(offset);
    if (seen != page_of_offset.end()) {
      report(err, "IFD chain of " + name + " loops back to page " + std::to_string(seen->second));
      return 1;
    }
    page_of_offset.emplace(offset, page);
    if (page > 1) {
      release_directory(current_directory, 1);
      release_page_buffer(page_bitmap);
    }
    const PageLoad load = load_page(offset, settings);
    if (load.fault != PageFault::none) {
      report(err, page_fault_message(load, name));
      return 1;
    }
    if (!write_pbm(out, page_bitmap) || std::fflush(out) != 0) {
      report(err, "write error on standard output");
      return 1;
    }
    if (load.next_offset == 0) return 0;
    offset = load.next_offset;
  }
}

int run_fax2pbm(int argc, char** argv, FILE* out, FILE* err) {
  ExportOptions options;
  std::string error;
  switch (parse_export_options(argc, argv, options, error)) {
    case ParseResult::help:
      std::fputs(fax2pbm_usage, out);
      return std::fflush(out) == 0 ? 0 : 1;
    case ParseResult::bad_usage:
      std::fprintf(err, "fax2pbm: %s\n%s", error.c_str(), fax2pbm_usage);
      return 2;
    case ParseResult::run:
      break;
  }
  return export_file(options, out, err);
}
