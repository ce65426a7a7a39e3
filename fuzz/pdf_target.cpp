// Fuzz target: fax2pdf's conversion of a file (the input, once or twice over)
// to a PDF held in memory, with -d, -A and -r taken from the input's hash.
// Every input must give a finished PDF (exit code 0, or 3 under -d) or a
// clear fault (exit code 1 with a message); every line on standard error is
// one of fax2pdf's own. A finished PDF must end in its trailer, and each
// entry of its cross-reference table must point at "N 0 obj" of its object.
// The file is a memory file (memfd) read through the programs' own file
// layer by its /proc/self/fd path; the PDF goes to an open_memstream.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "export/fax2pdf.h"
#include "pages/load/page_loader.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "pdf target: %s: %s\n", what, detail.c_str());
  std::abort();
}

// FNV-1a over the input: the options of this run.
uint32_t input_hash(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

// The memory file that holds the input, made once.
int input_file() {
  static const int fd = [] {
    const int f = memfd_create("fuzz.tif", 0);
    if (f < 0) fail("memfd_create", std::strerror(errno));
    return f;
  }();
  return fd;
}

void set_input(const uint8_t* data, size_t size) {
  const int fd = input_file();
  if (ftruncate(fd, 0) != 0) fail("ftruncate", std::strerror(errno));
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) fail("pwrite", std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}

// A whole number of `digits` digits at `at`.
bool read_digits(std::string_view s, size_t at, size_t digits, uint64_t& value) {
  if (at + digits > s.size()) return false;
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = s[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// The finished PDF: header, trailer, and every cross-reference entry at its object.
void check_pdf(std::string_view pdf) {
  if (pdf.substr(0, 9) != "%PDF-1.7\n") fail("a PDF without its header", std::string(pdf.substr(0, 16)));
  const std::string_view end = "\n%%EOF\n";
  if (pdf.size() < end.size() || pdf.substr(pdf.size() - end.size()) != end) fail("a PDF without its end", "");
  const size_t start = pdf.rfind("\nstartxref\n");
  if (start == std::string_view::npos) fail("no startxref", "");
  const size_t number_at = start + 11;
  const size_t number_end = pdf.size() - end.size();
  uint64_t table = 0;
  if (number_end <= number_at || !read_digits(pdf, number_at, number_end - number_at, table) || table >= start)
    fail("startxref's offset", std::string(pdf.substr(number_at, number_end - number_at)));
  if (pdf.substr(table, 7) != "xref\n0 ") fail("no cross-reference table at startxref", std::to_string(table));
  size_t at = table + 7;
  uint64_t count = 0;
  size_t digits = 0;
  while (at + digits < pdf.size() && pdf[at + digits] >= '0' && pdf[at + digits] <= '9') ++digits;
  if (digits == 0 || digits > 9 || !read_digits(pdf, at, digits, count) || count < 1 || pdf[at + digits] != '\n')
    fail("the cross-reference table's count", std::to_string(table));
  at += digits + 1;
  if (pdf.substr(at, 20) != "0000000000 65535 f\r\n") fail("the table's first entry", std::to_string(at));
  at += 20;
  for (uint64_t number = 1; number < count; ++number, at += 20) {
    uint64_t offset = 0;
    if (!read_digits(pdf, at, 10, offset) || pdf.substr(at + 10, 10) != " 00000 n\r\n")
      fail("a cross-reference entry", std::to_string(number));
    const std::string object = std::to_string(number) + " 0 obj\n";
    if (offset >= table || pdf.substr(offset, object.size()) != object)
      fail("an entry that does not point at its object", std::to_string(number) + " at " + std::to_string(offset));
    if (offset > 0 && pdf[offset - 1] != '\n') fail("an object that starts within a line", std::to_string(number));
  }
  const std::string trailer = "trailer\n<< /Size " + std::to_string(count) + " ";
  if (pdf.substr(at, trailer.size()) != trailer) fail("no trailer after the table, or another /Size", std::to_string(at));
}

// Every line on standard error is fax2pdf's own, whole.
void check_messages(std::string_view err, int code) {
  if (code == 1 && err.empty()) fail("a failure without a message", "");
  if (!err.empty() && err.back() != '\n') fail("a message without its line end", std::string(err));
  size_t at = 0;
  while (at < err.size()) {
    const size_t line_end = err.find('\n', at);
    if (err.substr(at, 9) != "fax2pdf: ") fail("a line that is not fax2pdf's", std::string(err.substr(at, line_end - at)));
    at = line_end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pages held to a fuzz-sized buffer of 8 MiB: fax2pdf's time goes with the
  // rows (each decoded, checked and coded again), and a page of width 1 has
  // a row per byte of its buffer, which under the fuzz build's coverage and
  // sanitizers would take longer than a run may.
  static const bool limited = setenv(buffer_limit_variable, "8", 1) == 0;
  (void)limited;
  set_input(data, size);
  const uint32_t h = input_hash(data, size);
  PdfOptions options;
  options.damaged = (h & 1) != 0;
  options.pdfa = ((h >> 1) & 1) != 0;
  if (((h >> 2) & 3) == 0) {
    constexpr uint64_t dpis[4] = {10, 200, 204, 10000};
    options.x_resolution = {dpis[(h >> 4) & 3], 1};
    options.y_resolution = {dpis[(h >> 6) & 3], 1};
  }
  const std::string path = "/proc/self/fd/" + std::to_string(input_file());
  options.files.push_back(path);
  if (((h >> 8) & 7) == 0) options.files.push_back(path);  // two files in one PDF

  char* pdf_bytes = nullptr;
  size_t pdf_size = 0;
  char* err_bytes = nullptr;
  size_t err_size = 0;
  FILE* pdf = open_memstream(&pdf_bytes, &pdf_size);
  FILE* err = open_memstream(&err_bytes, &err_size);
  if (pdf == nullptr || err == nullptr) fail("open_memstream", std::strerror(errno));
  const int code = convert_files(options, 1234567890, pdf, err);
  std::fclose(pdf);
  std::fclose(err);
  const std::string_view out(pdf_bytes, pdf_size);
  const std::string_view messages(err_bytes, err_size);

  if (code != 0 && code != 1 && !(code == 3 && options.damaged)) fail("exit code", std::to_string(code));
  check_messages(messages, code);
  if (code != 1) check_pdf(out);
  std::free(pdf_bytes);
  std::free(err_bytes);
  return 0;
}
