// Fuzz target: ifdprint's listing of a file held in memory. The report goes
// to a stream that keeps only what the checks need: it must be the same, and
// end the same way, when the file is listed twice, start with the file line,
// and hold nothing a terminal could take for a command: printable ASCII and
// line ends only, besides the ruler's U+2500 under the heading. The stream
// takes 1 MiB at most (a file of a few kilobytes may list the same long
// arrays from hundreds of IFDs); past that its writes fail, and a listing
// that meets the failure must end with exit code 1, as when its reader goes
// away.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/types.h>

#include "taglister/ifdprint.h"

namespace {

[[noreturn]] void fail(const char* what, unsigned long long a) {
  std::fprintf(stderr, "ifdprint target: %s (%llu)\n", what, a);
  std::abort();
}

// What the report stream keeps of the report: its length, a hash of its
// bytes, and where it went astray.
struct ReportDigest {
  uint64_t length = 0;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  unsigned ruler_bytes = 0;                 // bytes of a U+2500 still to come
  uint64_t bad_at = UINT64_MAX;
  unsigned char last = 0;
  char start[40] = {};
  bool refused = false;      // a write came past the limit
  bool listing_saw = false;  // ... while the listing went on
};

constexpr uint64_t report_limit = 1u << 20;

// U+2500 in UTF-8.
constexpr unsigned char ruler[3] = {0xE2, 0x94, 0x80};

ssize_t digest_write(void* cookie, const char* bytes, size_t n) {
  auto& d = *static_cast<ReportDigest*>(cookie);
  if (d.length + n > report_limit) {
    d.refused = true;
    return -1;
  }
  for (size_t i = 0; i < n; ++i, ++d.length) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    d.hash = (d.hash ^ b) * 1099511628211ull;
    bool fits = false;
    if (d.ruler_bytes > 0) {
      fits = b == ruler[3 - d.ruler_bytes];
      --d.ruler_bytes;
    } else if (b == ruler[0]) {
      fits = true;
      d.ruler_bytes = 2;
    } else {
      fits = b == '\n' || (b >= 0x20 && b <= 0x7E);
    }
    if (!fits && d.bad_at == UINT64_MAX) d.bad_at = d.length;
    d.last = b;
    if (d.length < sizeof d.start - 1) d.start[d.length] = static_cast<char>(b);
  }
  return static_cast<ssize_t>(n);
}

// One listing of `data` into a digest; its exit code.
int list(const uint8_t* data, size_t size, ReportDigest& digest) {
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (in == nullptr) fail("fmemopen", size);
  FILE* out = fopencookie(&digest, "w", cookie_io_functions_t{nullptr, digest_write, nullptr, nullptr});
  if (out == nullptr) fail("fopencookie", size);
  std::setvbuf(out, nullptr, _IOFBF, 1 << 16);  // few writes for long reports
  const int code = list_tiff_file(in, "fuzz.tif", out);
  digest.listing_saw = std::ferror(out) != 0;
  if (std::fclose(out) != 0 && !digest.refused) fail("the report could not be written", digest.length);
  std::fclose(in);
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen takes no empty buffer
  ReportDigest first, second;
  const int code = list(data, size, first);
  if (code != 0 && code != 1) fail("an exit code other than 0 and 1", static_cast<unsigned long long>(code));
  if (first.listing_saw && code != 1) fail("a report cut short, yet exit code", static_cast<unsigned long long>(code));
  if (!first.refused && first.last != '\n') fail("the report's last line has no line end", first.length);
  if (std::strncmp(first.start, "Tags for 'FUZZ.TIF', bytes in ", 30) != 0 &&
      std::strcmp(first.start, "fuzz.tif is not a valid TIFF file.\n") != 0)
    fail("a report without its file line", first.length);
  if (first.bad_at != UINT64_MAX) fail("a byte that is not printable, at", first.bad_at);
  if (first.ruler_bytes != 0) fail("the report ends inside a ruler character", first.length);
  if (list(data, size, second) != code) fail("another exit code for the same file", 0);
  if (second.refused != first.refused || second.length != first.length || second.hash != first.hash)
    fail("another report for the same file", second.length);
  return 0;
}
