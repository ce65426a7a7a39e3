// Fuzz target: ifdprint's listing of a file held in memory, its report
// written to /dev/null.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "taglister/ifdprint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The report is formatted in full and thrown away; one sink serves every run.
  static FILE* const sink = [] {
    FILE* f = std::fopen("/dev/null", "w");
    if (f != nullptr) std::setvbuf(f, nullptr, _IOFBF, 1 << 20);  // few writes for long reports
    return f;
  }();
  if (sink == nullptr || size == 0) return 0;  // fmemopen takes no empty buffer
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (in == nullptr) return 0;
  list_tiff_file(in, "fuzz.tif", sink);
  std::fclose(in);
  return 0;
}
