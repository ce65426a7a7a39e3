// fax2pbm: the command line, the walk over the IFD chain and the PBM writer.
#include "export/fax2pbm.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/safe_text.h"
#include "export/page_report.h"
#include "pages/load/page_loader.h"
#include "pages/load/page_walker.h"
#include "pages/load/prepare_page.h"

// Writes the pages of one TIFF file to a stream as P4 images, one after another. run_fax2pbm reads
// the arguments into ExportOptions and hands them to export_file, which starts the page walks and
// gives convert_pages a callback. For a loaded page the callback first runs prepare_loaded_page,
// then passes the bitmap from walk_page() to write_pbm. That bitmap is shared state, not an
// argument of the callback, so begin_page_walks must have succeeded before the conversion starts.
// The result of convert_pages becomes the exit code unchanged.
const char fax2pbm_usage[] =
    "usage: fax2pbm [-a] [-d] FILE\n"
    "Writes every page of the TIFF file FILE to standard output as binary PBM\n"
    "images, one after another.\n"
    "  -a          double the rows of low-resolution pages, as the viewer shows them\n"
    "  -d          read damaged and mislabelled pages as far as they go, and say\n"
    "              on standard error how each was read and which rows are damaged\n"
    "              (exit code 3 when some are)\n"
    "  -h, --help  print this text and exit\n"
    "A page whose buffer would take more than 256 MiB is refused; the\n"
    "environment variable FAXSHOW_BUFFER_LIMIT (in MiB) sets another limit.\n";

ParseResult parse_export_options(int argc, char** argv, ExportOptions& options, std::string& error) {
  bool options_ended = false;
  bool have_path = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // A lone "-" fails the last test and is taken as a file name. After "--" nothing is an option,
    // so "-- -x.tif" reads the file "-x.tif".
    if (!options_ended && argument[0] == '-' && argument[1] != '\0') {
      if (std::strcmp(argument, "--") == 0) {
        options_ended = true;
      } else if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
        return ParseResult::help;
      } else if (std::strcmp(argument, "-a") == 0) {
        options.aspect = true;
      } else if (std::strcmp(argument, "-d") == 0) {
        options.damaged = true;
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
  // At a width of 1730, row_bytes is 217 and tail is 2: 0xFF << 6, cut to eight bits, is 0xC0,
  // which keeps the two real pixels of the last byte.
  const auto last_mask = static_cast<uint8_t>(tail == 0 ? 0xFFu : 0xFFu << (8u - tail));
  // Each row goes out from the page buffer through a piece of fixed size, so
  // that a page of very wide rows needs no second copy of a row.
  constexpr uint32_t piece_bytes = 64u << 10;
  uint8_t piece[piece_bytes];
  const uint8_t* source = page.data.get();
  for (uint32_t y = 0; y < page.rows; ++y, source += page.bytes_per_row) {
    for (uint32_t at = 0; at < row_bytes;) {
      const uint32_t n = std::min(piece_bytes, row_bytes - at);
      for (uint32_t i = 0; i < n; ++i) piece[i] = static_cast<uint8_t>(~source[at + i]);
      at += n;
      // The inversion flips the padding bits too, so they are cleared after it, and only in the
      // piece that ends the row.
      if (at == row_bytes) piece[n - 1] &= last_mask;
      if (std::fwrite(piece, 1, n, out) != n) return false;
    }
  }
  return true;
}

namespace {

// The message as the viewer words it, on one line after the program's name.
void report(FILE* err, const std::string& message) { ::report(err, "fax2pbm", message); }

// What one run holds: the open file, the directory record and the page buffer.
struct ExportRun {
  PageWalk walk;
  // Runs on every return from export_file, also when begin_page_walks fails, since the run is made
  // before that call. The walk is closed before the walks are ended.
  ~ExportRun() {
    close_walk(walk);
    end_page_walks();
  }
};

}  // namespace

int export_file(const ExportOptions& options, FILE* out, FILE* err) {
  ExportRun run;
  if (!begin_page_walks()) {
    report(err, "Out of space");
    return 1;
  }
  PageSettings settings;
  settings.aspect = options.aspect;
  settings.buffer_limit = buffer_limit_from(std::getenv(buffer_limit_variable));
  settings.forgiving = options.damaged;
  settings.decode_threads = interactive_decode_threads();
  // The callback captures nothing and gets its state through the void pointer, so this object must
  // live until convert_pages returns.
  struct Writing {
    const PageSettings& settings;
    FILE* out;
    FILE* err;
  } writing{settings, out, err};
  const ConvertPage write_page = [](const PageLoad& load, uint32_t, void* context) {
    const Writing& w = *static_cast<const Writing*>(context);
    prepare_loaded_page(load, w.settings);
    // Flushing after each page makes a full disk or closed pipe show up at the page it hits, not
    // after the loop, where nothing would report it.
    if (!write_pbm(w.out, walk_page()) || std::fflush(w.out) != 0) {
      report(w.err, "write error on standard output");
      return false;
    }
    return true;
  };
  return convert_pages("fax2pbm", options.path, run.walk, settings, err, write_page, &writing);
}

int run_fax2pbm(int argc, char** argv, FILE* out, FILE* err) {
  ExportOptions options;
  std::string error;
  switch (parse_export_options(argc, argv, options, error)) {
    case ParseResult::help:
      if (std::fputs(fax2pbm_usage, out) < 0 || std::fflush(out) != 0) {
        report(err, "write error on standard output");
        return 1;
      }
      return 0;
    case ParseResult::bad_usage:
      std::fprintf(err, "fax2pbm: %s\n%s", error.c_str(), fax2pbm_usage);
      return 2;
    case ParseResult::run:
      break;
  }
  return export_file(options, out, err);
}
