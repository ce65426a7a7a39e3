// The decoder's count of strips with a run of length zero inside a row: runs
// of zero at a row's start (a row that starts black) and at its end (as
// libtiff's encoder writes a row's last horizontal code) are not counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fax_test_encoder.h"
#include "fax_test_io.h"
#include "pages/ccitt/fax_decoder.h"

namespace {

std::vector<uint8_t> coded(const std::string& bits, bool group3 = false) {
  faxenc::BitWriter w;
  if (group3) {
    faxenc::put_eol(w);
    w.put(1, 1);  // a one-dimensional row first: white 16
    w.put_bits("101010");
    faxenc::put_eol(w);
    w.put(0, 1);
  }
  w.put_bits(bits);
  w.align();
  return w.bytes;
}

TEST(ZeroRunCount, CountsStripsWithAZeroRunInsideARow) {
  const struct {
    const char* what;
    std::string bits;  // one row of 16 pixels coded against a white row
    uint32_t counted;
  } cases[] = {
      // Horizontal white 4 black 0, horizontal white 12 black 0.
      {"a black run of 0 inside the row", "001 1011 0000110111  001 001000 0000110111", 1},
      // Horizontal white 4 black 4, horizontal white 8 black 0: the zero at the end.
      {"a black run of 0 at the row's end", "001 1011 011  001 10011 0000110111", 0},
      // Horizontal white 0 black 4, then V0 to the end.
      {"a white run of 0 at the row's start", "001 00110101 011  1", 0},
      {"no zero run", "001 1011 011  1", 0},
  };
  for (const auto& c : cases) {
    for (const bool group3 : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (group3 ? ", Group 3 two-dimensional" : ", Group 4"));
      fax_zero_run_strips = 0;
      faxio::reset(coded(c.bits, group3));
      ASSERT_EQ(faxio::decode(16, group3 ? 2 : 1, group3 ? 3 : 4, 0, t4_two_dimensional), fax_ok);
      EXPECT_EQ(fax_zero_run_strips, c.counted);
    }
  }
}

TEST(ZeroRunCount, OneCountPerStripAndNoneForAnEncodedPage) {
  fax_zero_run_strips = 0;
  for (int strip = 0; strip < 3; ++strip) {
    faxio::reset(coded("001 1011 0000110111  001 001000 0000110111  001 1011 0000110111  001 001000 0000110111"));
    ASSERT_EQ(faxio::decode(16, 2, 4), fax_ok);
  }
  EXPECT_EQ(fax_zero_run_strips, 3u);
  fax_zero_run_strips = 0;
  const faxenc::Bitmap page = faxenc::framed_test_page(300, 200);
  faxio::reset(faxenc::encode_g4(page, true));
  ASSERT_EQ(faxio::decode(300, 200, 4), fax_ok);
  EXPECT_EQ(fax_zero_run_strips, 0u);
}

}  // namespace
