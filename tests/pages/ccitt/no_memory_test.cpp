// decode_page when its buffers cannot be allocated: status 9002, nothing delivered.
// This program replaces the array allocation functions to make chosen requests fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "fax_test_io.h"
#include "pages/ccitt/fax_decoder.h"

namespace {
int fail_countdown = 0;  // the n-th nothrow array allocation from now fails; 0: none
}

void* operator new[](std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (fail_countdown > 0 && --fail_countdown == 0) return nullptr;
  return std::malloc(size ? size : 1);
}

void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(DecodePage, FailedAllocationsGiveNoMemory) {
  struct Case {
    const char* what;
    int fail_at;
    int fetches;  // the first chunk is fetched between the two allocations
  };
  const Case cases[] = {{"input buffer", 1, 0}, {"block area", 2, 1}};
  for (int compression : {2, 3, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      faxio::reset({0x80, 0x00});
      fail_countdown = c.fail_at;
      EXPECT_EQ(faxio::decode(100, 1, compression), fax_no_memory);
      fail_countdown = 0;
      EXPECT_EQ(faxio::source.calls, c.fetches);
      EXPECT_TRUE(faxio::sink.calls.empty());
    }
  }
}

}  // namespace
