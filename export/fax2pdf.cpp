// fax2pdf: the command line, the walk over the files' pages, and each page
// into the PDF, its coded bytes passed through or coded again.
#include "export/fax2pdf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/safe_text.h"
#include "export/fax2pbm.h"
#include "export/output_file.h"
#include "export/page_report.h"
#include "pages/ccitt/fax_decoder.h"
#include "pages/ccitt/fax_encoder.h"
#include "pages/ccitt/fax_recovery.h"
#include "pages/load/page_loader.h"
#include "pages/load/page_walker.h"
#include "pages/tiff/strip_input.h"
#include "pdf/pdf_pages.h"

#ifndef FAXSHOW_VERSION
// Turns the pages of one or more TIFF files into a single PDF. run_fax2pdf checks the command
// line, the output and the date, opens an OutputFile, and lets convert_files build the document in
// it; the result is then committed or discarded. One PdfRun and one PdfDocument serve all the
// files, and convert_pages calls add_page for their pages, which copies the coded strip or codes
// the decoded rows anew. Write errors are kept in document.file and reported once by
// convert_files, while other failures are reported where they happen.
#define FAXSHOW_VERSION "unknown"
#endif

const char fax2pdf_usage[] =
    "usage: fax2pdf [-d] [-A] [-r DPI | -r XDPIxYDPI] [-o OUT.pdf] FILE...\n"
    "Writes every page of every TIFF file FILE, in order, as one PDF: to OUT.pdf,\n"
    "or to standard output (not a terminal).\n"
    "  -d          read damaged and mislabelled pages as far as they go, and say\n"
    "              on standard error how each was read and which rows are damaged\n"
    "              (exit code 3 when some are)\n"
    "  -A          PDF/A-2b: XMP metadata and a grey output intent\n"
    "  -r DPI      the resolution of every page, or XDPIxYDPI across and down\n"
    "              (10 to 10000), in place of the files' own\n"
    "  -o OUT.pdf  the PDF's file, replaced only once the PDF is complete\n"
    "  -h, --help  print this text and exit\n"
    "Dates come from SOURCE_DATE_EPOCH when it is set. A page whose buffer would\n"
    "take more than 256 MiB is refused; FAXSHOW_BUFFER_LIMIT (in MiB) sets another limit.\n";

namespace {

constexpr const char program[] = "fax2pdf";

void report(FILE* err, const std::string& message) { ::report(err, program, message); }

// A whole number from 10 to 10,000 at the start of `text`; `end` after it.
bool read_dpi(const char* text, const char*& end, uint64_t& dpi) {
  // The loop stops once the value passes 10,000, so a long run of digits cannot overflow:
  // "99999999" stops at 99,999 and is refused. The caller must look at `end`, as text after the
  // digits is not an error here.
  dpi = 0;
  end = text;
  while (*end >= '0' && *end <= '9' && dpi <= 10'000) dpi = dpi * 10 + static_cast<uint64_t>(*end++ - '0');
  return end != text && dpi >= 10 && dpi <= 10'000;
}

// "300" sets both directions; "204x196" sets 204 across and 196 down. Anything left over, as in
// "12.5" or "204x196x", is refused. The options change only once the whole text has been accepted.
bool parse_resolution(const char* text, PdfOptions& options) {
  const char* end = nullptr;
  uint64_t x = 0, y = 0;
  if (!read_dpi(text, end, x)) return false;
  if (*end == '\0') {
    y = x;
  } else if ((*end == 'x' || *end == 'X') && read_dpi(end + 1, end, y)) {
    if (*end != '\0') return false;
  } else {
    return false;
  }
  options.x_resolution = {x, 1};
  options.y_resolution = {y, 1};
  return true;
}

// The file's last name, for the PDF's title.
std::string title_of(const std::string& path) {
  // "in/fax.tif" gives "fax.tif" and "in/" gives "in"; a path of slashes alone ends as "/", which
  // is kept whole.
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.rfind('/');
  return slash == std::string::npos || name.size() == 1 ? name : name.substr(slash + 1);
}

// A page size for messages, "609.88 x 808.16 points".
std::string points_text(uint64_t width, uint64_t height) {
  // The sizes come in billionths of a point, hence the division by 1e9.
  char text[80];
  std::snprintf(text, sizeof text, "%.2f x %.2f points", static_cast<double>(width) / 1e9,
                static_cast<double>(height) / 1e9);
  return text;
}

// What one run holds: the open file, the directory record and the page buffer.
struct PdfRun {
  PageWalk walk;
  ~PdfRun() {
    close_walk(walk);
    end_page_walks();
  }
};

// The page's coded strip into the open image, its bit order made most
// significant first: read straight into the writer's buffer, so that its
// bytes are copied once on their way. False on a read error (a write error
// is the file's).
bool copy_strip(PdfDocument& document, bool reverse) {
  // Strip 0 is the whole image, because passes_through accepts only pages of one strip.
  select_strip(0);
  reverse_strip_bits(reverse ? 1 : 0);
  for (;;) {
    size_t room = 0;
    uint8_t* at = pdf_room(document.file, size_t{64} << 10, room);
    // No room means that the PDF could not be written. That is not a read error, so the result is
    // still true, and add_page finds the failure in document.file.failed.
    if (at == nullptr) return true;
    const int64_t got = read_selected_strip(at, room);
    if (got < 0) return false;
    if (got == 0) return true;
    // Only the bytes that were read count as written; the rest of the room is offered again in the
    // next round.
    pdf_keep_room(document.file, static_cast<size_t>(got));
  }
}

// The page's rows (0 bits black, as the loader holds them) coded in Group 4
// into the open image, a block of rows at a time. False when memory is short.
bool encode_rows(PdfDocument& document, const PageBitmap& page) {
  FaxEncoder encoder;
  if (!start_g4_encoding(encoder, page.width, FaxInk::zeros_black)) return false;
  // About 64 KiB of rows at a time: at 216 bytes a row, 65536 / 216 gives 303 rows. The inner
  // maximum avoids a division by zero, the outer one keeps the loop moving when a single row is
  // longer than 64 KiB.
  const uint32_t block = std::max<uint32_t>(1, (uint32_t{1} << 16) / std::max<uint32_t>(1, page.bytes_per_row));
  std::vector<uint8_t> coded;
  for (uint32_t row = 0; row < page.rows; row += block) {
    const uint32_t count = std::min(block, page.rows - row);
    // The same encoder goes through all the blocks, in order, because Group 4 codes each row
    // against the one above it. Starting anew for a block would break the image.
    encode_g4_rows(encoder, page.data.get() + size_t{row} * page.bytes_per_row, count, coded);
    pdf_image_data(document, coded.data(), coded.size());
    coded.clear();
  }
  // Ending the coding can add bytes to `coded`, so they are sent on in a last call; without them
  // the image data would be cut short.
  finish_g4_encoding(encoder, coded);
  pdf_image_data(document, coded.data(), coded.size());
  return true;
}

// One page into the PDF: its size from the resolution, its image passed
// through or coded again. False on a failure (reported).
struct PdfPages {
  const PdfOptions& options;
  const std::string& name;
  PdfDocument& document;
  FILE* err;
};

bool add_page(const PageLoad& load, uint32_t page_number, void* context) {
  PdfPages& run = *static_cast<PdfPages*>(context);
  const PdfOptions& options = run.options;
  const std::string& name = run.name;
  PdfDocument& document = run.document;
  FILE* err = run.err;
  const TiffDirectory& dir = *current_directory;
  const PageBitmap& bitmap = walk_page();
  // The page has been decoded by now even if its coded bytes are copied, since the decision needs
  // the damage and the decoder's findings. The width limit below applies only to pages that are
  // coded again.
  const bool through = passes_through(dir, load.damage, load.ccitt_report);
  if (!through && bitmap.width > fax_encoder_max_width) {
    report(err, name + ": page " + std::to_string(page_number) + ": " + std::to_string(bitmap.width) +
                    " pixels wide, wider than Group 4 is coded (" + std::to_string(fax_encoder_max_width) +
                    " at most)");
    return false;
  }

  Resolution x = options.x_resolution;
  Resolution y = options.y_resolution;
  // Zero pixels means that -r was not given. Testing x is enough, because parse_resolution sets
  // both directions together and accepts nothing below 10.
  if (x.pixels == 0) {
    x = file_resolution(dir.x_resolution.numerator, dir.x_resolution.denominator, dir.resolution_unit);
    y = file_resolution(dir.y_resolution.numerator, dir.y_resolution.denominator, dir.resolution_unit);
    settle_resolutions(bitmap.width, bitmap.rows, x, y);
  }
  const PageSize size = page_size(bitmap.width, bitmap.rows, x, y);
  if (size.clamped) {
    report(err, name + ": page " + std::to_string(page_number) + ": " +
                    points_text(side_length(bitmap.width, x), side_length(bitmap.rows, y)) +
                    " lies outside 3 to 14400 points a side; set to " + points_text(size.width, size.height));
  }

  PdfImagePage page;
  page.columns = bitmap.width;
  page.rows = bitmap.rows;
  page.width = size.width;
  page.height = size.height;
  if (through) {
    // Photometric 1 is BlackIsZero, where a 1 bit is white. The PDF filter normally turns black
    // runs into 0 bits, which show as black; with this flag they become 1 bits and show as white,
    // as the file means them. Pages coded again leave the flag alone, as encode_rows already names
    // the ink.
    page.black_is_1 = dir.photometric == 1;
    pdf_begin_image_page(document, page);
    if (!copy_strip(document, dir.fill_order == 2)) {
      report(err, "Could not read " + name);
      return false;
    }
  } else {
    pdf_begin_image_page(document, page);
    if (!encode_rows(document, bitmap)) {
      report(err, "Out of space");
      return false;
    }
  }
  pdf_end_image_page(document);
  // pdf_end_image_page may have been the call that failed, so the flag is read after it.
  return !document.file.failed;  // a write error is reported by the caller
}

// Converts the pages of one file; 0 when every page went in, 3 when under -d
// some were damaged or an IFD ended the file, 1 on a failure (reported).
int convert_file(const PdfOptions& options, const std::string& path, PdfRun& run, PdfDocument& document,
                 FILE* err) {
  PageSettings settings;
  // Doubled rows would no longer match the row count of a strip that is copied as it is.
  // Low-resolution pages need no doubling here, because the page size is worked out from separate
  // resolutions across and down.
  settings.aspect = false;
  settings.buffer_limit = buffer_limit_from(std::getenv(buffer_limit_variable));
  settings.forgiving = options.damaged;
  settings.decode_threads = 1;  // one process per page stream already
  const std::string name = safe_text(path);
  PdfPages pages{options, name, document, err};
  return convert_pages(program, path, run.walk, settings, err, add_page, &pages);
}

}  // namespace

PdfParse parse_pdf_options(int argc, char** argv, PdfOptions& options, std::string& error) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // Files and options may be mixed: "a.tif -d b.tif" gives two files and sets -d. A lone "-"
    // counts as a file name.
    if (options_ended || argument[0] != '-' || argument[1] == '\0') {
      options.files.push_back(argument);
      continue;
    }
    if (std::strcmp(argument, "--") == 0) {
      options_ended = true;
    } else if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
      return PdfParse::help;
    } else if (std::strcmp(argument, "-d") == 0) {
      options.damaged = true;
    } else if (std::strcmp(argument, "-A") == 0) {
      options.pdfa = true;
    } else if (argument[1] == 'r' || argument[1] == 'o') {
      // The value in the same argument (-r204) or in the next.
      const char* value = argument[2] != '\0' ? argument + 2 : (i + 1 < argc ? argv[++i] : nullptr);
      if (value == nullptr) {
        error = std::string("option -") + argument[1] + " needs a value";
        return PdfParse::bad_usage;
      }
      if (argument[1] == 'o') {
        if (*value == '\0') {
          error = "option -o needs a file name";
          return PdfParse::bad_usage;
        }
        options.output = value;
      } else if (!parse_resolution(value, options)) {
        error = "bad resolution " + safe_text(value) + " (DPI or XDPIxYDPI, whole numbers from 10 to 10000)";
        return PdfParse::bad_usage;
      }
    } else {
      error = "unknown option " + safe_text(argument);
      return PdfParse::bad_usage;
    }
  }
  if (options.files.empty()) {
    error = "no FILE given";
    return PdfParse::bad_usage;
  }
  return PdfParse::run;
}

bool creation_time(const char* text, int64_t& time) {
  if (text == nullptr) {
    time = static_cast<int64_t>(std::time(nullptr));
    return true;
  }
  int64_t value = 0;
  if (*text == '\0') return false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    // Checked after every digit, so the value is never more than one digit past the limit and
    // cannot overflow. An unset variable means the clock, but an empty one is refused above.
    if (value > pdf_latest_time) return false;
  }
  time = value;
  return true;
}

// Strips are coded independently, each starting from an imaginary white row, so several cannot
// simply be joined into one Group 4 image. Bit 2 of t6_options permits uncompressed mode. Either
// fill order will do, since copy_strip turns the bits round for order 2. A page that fails any
// test is coded again from its decoded rows.
bool passes_through(const TiffDirectory& dir, const PageDamage& damage, const FaxPageReport& report) {
  return dir.compression == 4 && dir.tiled == 0 && dir.strip_count == 1 && dir.bits_per_sample == 1 &&
         (dir.photometric == 0 || dir.photometric == 1) && (dir.fill_order == 1 || dir.fill_order == 2) &&
         (dir.t6_options & 2) == 0 && damage.reading.empty() && damage.rows.empty() && report.zero_run_strips == 0 &&
         report.uncompressed_strips == 0 && report.rows_after_end_code == 0;
}

int convert_files(const PdfOptions& options, int64_t time, FILE* pdf, FILE* err) {
  PdfRun run;
  if (!begin_page_walks()) {
    report(err, "Out of space");
    return 1;
  }
  PdfMetadata metadata;
  metadata.title = title_of(options.files.front());
  metadata.producer = std::string("fax2pdf ") + FAXSHOW_VERSION;
  metadata.time = time;
  metadata.pdfa = options.pdfa;
  PdfDocument document;
  pdf_begin_document(document, pdf, metadata);
  bool any_damaged = false;
  const std::string where = options.output.empty() ? "standard output" : safe_text(options.output);
  for (const std::string& path : options.files) {
    const int code = convert_file(options, path, run, document, err);
    // Tested before the code, because add_page stays silent on a write error and the message comes
    // after the loop. With code 1 and no write error the cause has already been reported.
    if (document.file.failed) break;
    if (code == 1) return 1;
    any_damaged |= code == 3;
  }
  if (document.file.failed || !pdf_finish_document(document)) {
    report(err, "write error on " + where + ": " + std::strerror(document.file.error));
    return 1;
  }
  return any_damaged ? 3 : 0;
}

int run_fax2pdf(int argc, char** argv, FILE* out, FILE* err) {
  PdfOptions options;
  std::string error;
  switch (parse_pdf_options(argc, argv, options, error)) {
    case PdfParse::help:
      std::fputs(fax2pdf_usage, out);
      return std::fflush(out) == 0 ? 0 : 1;
    case PdfParse::bad_usage:
      std::fprintf(err, "fax2pdf: %s\n%s", error.c_str(), fax2pdf_usage);
      return 2;
    case PdfParse::run:
      break;
  }
  if (options.output.empty() && isatty(fileno(out))) {
    report(err, "standard output is a terminal: give -o OUT.pdf, or send it to a file or a program");
    return 2;
  }
  // A PDF renamed over one of the files would lose it.
  struct stat target;
  if (!options.output.empty() && stat(options.output.c_str(), &target) == 0) {
    for (const std::string& path : options.files) {
      struct stat input;
      // Device and inode are compared instead of names, so "a.tif", "./a.tif" and a hard link to
      // it all count as the same file. A FILE that cannot be examined is passed over here.
      if (stat(path.c_str(), &input) == 0 && input.st_dev == target.st_dev && input.st_ino == target.st_ino) {
        report(err, safe_text(options.output) + " is also given as FILE; it would be replaced by the PDF");
        return 2;
      }
    }
  }
  int64_t time = 0;
  if (!creation_time(std::getenv("SOURCE_DATE_EPOCH"), time)) {
    report(err, "SOURCE_DATE_EPOCH is not a whole number of seconds from 0 to 253402300799");
    return 2;
  }
  // Opened only after the checks above, so that a refused command line leaves no temporary file
  // behind.
  OutputFile output;
  if (!open_output(output, options.output, error)) {
    report(err, error);
    return 1;
  }
  const int code = convert_files(options, time, output.file, err);
  // Only code 1 throws the PDF away, and an existing OUT.pdf then stays as it was. With code 3 the
  // PDF is complete, though some pages were damaged, and is committed like any other.
  if (code == 1) {
    discard_output(output);
    return 1;
  }
  if (!commit_output(output, out, error)) {
    report(err, error);
    return 1;
  }
  return code;
}
