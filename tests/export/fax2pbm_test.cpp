// fax2pbm: the command line, the PBM stream, the bit sense, aspect correction,
// and the viewer's message and exit code for every way a file can fail.
#include "export/fax2pbm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fax_test_encoder.h"
#include "pages/codecs/codecs.h"
#include "support/fax2pbm_run.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"
#include "support/tiff_builder.h"

using namespace tiffbuild;

namespace {

// A page of the exporter's tests: 8 x 1 WhiteIsZero pixels unless the test
// says otherwise, RowsPerStrip the whole page.
struct PageLayout : testpages::PageLayout {
  // Set in the constructor body because a derived class cannot name members of its base in its
  // initializer list.
  PageLayout() { width = 8; rows = 1; }
  // Tests fill this rather than `strips`, which build() overwrites with it.
  std::vector<uint8_t> data;  // the one strip
};

// The IFDs follow one another; `last_links_to` makes the last one link back.
std::vector<uint8_t> build(const std::vector<PageLayout>& pages, std::optional<size_t> last_links_to = {}) {
  // Turns the short form used by these tests into full layouts, with one strip per page that
  // covers all of its rows.
  std::vector<testpages::PageLayout> layouts;
  for (const PageLayout& p : pages) {
    // Copies only the base part of the page; `data` is left behind and is handed over as the strip
    // on the next line.
    testpages::PageLayout layout = p;
    layout.strips = {p.data};
    layout.rows_per_strip = p.rows;
    layouts.push_back(layout);
  }
  // The link is an index from 0, while the messages count from 1: a link to 0 is reported as a
  // loop back to page 1.
  return testpages::build_pages(layouts, last_links_to);
}

// Gives the expected output for one page. The raster bytes are taken as they are, so the caller
// has to supply rows with zero padding.
std::string pbm(uint32_t width, uint32_t rows, const std::vector<uint8_t>& bits) {
  return "P4\n" + std::to_string(width) + " " + std::to_string(rows) + "\n" +
         std::string(bits.begin(), bits.end());
}

// Checks the parser directly, one row per command line, then runs the exporter to see where the
// usage text goes and which exit code comes with it.
TEST(Fax2pbmCommandLine, OptionsAndUsage) {
  struct Case {
    std::vector<std::string> args;
    ParseResult result;
    // This and the path are checked only for ParseResult::run; in the other rows they are fillers.
    bool aspect;
    std::string path;
  };
  // The rows settle the less obvious rules: options may follow the file name, "--" turns what
  // follows into a file name, a lone "-" is a file name too, and a request for help after a file
  // name still counts.
  const Case cases[] = {
      {{"f.tif"}, ParseResult::run, false, "f.tif"},
      {{"-a", "f.tif"}, ParseResult::run, true, "f.tif"},
      {{"f.tif", "-a"}, ParseResult::run, true, "f.tif"},
      {{"--", "-a"}, ParseResult::run, false, "-a"},
      {{"-"}, ParseResult::run, false, "-"},
      {{"-h"}, ParseResult::help, false, ""},
      {{"f.tif", "--help"}, ParseResult::help, false, ""},
      {{}, ParseResult::bad_usage, false, ""},
      {{"-a"}, ParseResult::bad_usage, false, ""},
      {{"a.tif", "b.tif"}, ParseResult::bad_usage, false, ""},
      {{"-x", "f.tif"}, ParseResult::bad_usage, false, ""},
      {{"/N", "f.tif"}, ParseResult::bad_usage, false, ""},  // a second file name, not a viewer option
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "fax2pbm");
    std::vector<char*> argv;
    // The pointers refer to the strings in `args`, program name included, so that vector must not
    // change or go away before the parser has run.
    for (auto& a : args) argv.push_back(a.data());
    ExportOptions options;
    std::string error;
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(parse_export_options(static_cast<int>(argv.size()), argv.data(), options, error), c.result);
    if (c.result == ParseResult::run) {
      EXPECT_EQ(options.aspect, c.aspect);
      EXPECT_EQ(options.path, c.path);
    } else if (c.result == ParseResult::bad_usage) {
      // Only the presence of a text is checked here; the wording of two such errors is checked
      // through run_export below.
      EXPECT_FALSE(error.empty());
    }
  }

  ExportRun help = run_export({"--help"});
  // Requested help is a success and goes to standard output; after a usage error the same text
  // goes to standard error behind the message.
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out, fax2pbm_usage);
  EXPECT_EQ(help.err, "");

  ExportRun bad = run_export({"-x", "f.tif"});
  // Usage errors have exit code 2, which sets them apart from a file that fails, with exit code 1.
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, std::string("fax2pbm: unknown option -x\n") + fax2pbm_usage);

  ExportRun none = run_export({});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.err, std::string("fax2pbm: no FILE given\n") + fax2pbm_usage);
}

TEST(Fax2pbm, EveryPageBecomesOnePbmImageWithInkAsOneAndZeroPadding) {
  // Page 1: WhiteIsZero, 13 pixels wide, its padding bits set in the file.
  // Page 2: BlackIsZero, so its samples are the complement of its ink.
  PageLayout white_is_zero;
  white_is_zero.width = 13;
  white_is_zero.rows = 3;
  // Each row is 13 pixels in two bytes, so only the top five bits of the second byte are pixels:
  // 0x0F must come out as 0x08, 0xFF as 0xF8 and 0x37 as 0x30.
  white_is_zero.data = {0x80, 0x0F, 0xFF, 0xFF, 0x12, 0x37};
  PageLayout black_is_zero;
  black_is_zero.width = 8;
  black_is_zero.rows = 2;
  black_is_zero.photometric = 1;
  // Inverted on output because 0 means black here: 0xF0 becomes 0x0F, and 0x00 becomes 0xFF.
  black_is_zero.data = {0xF0, 0x00};
  const std::string path = write_temp_file(build({white_is_zero, black_is_zero}));
  ExportRun r = run_export({path});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, pbm(13, 3, {0x80, 0x08, 0xFF, 0xF8, 0x12, 0x30}) + pbm(8, 2, {0x0F, 0xFF}));
}

TEST(Fax2pbm, CodedPageComesOutAsItsBitmap) {
  faxenc::Bitmap page = faxenc::make_bitmap(21, 4);
  // Puts ink on every third pixel and starts one pixel further right in each row, so neighbouring
  // rows differ and a row that is lost or repeated shows.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = y; x < 21; x += 3) page.set(y, x);
  PageLayout g4;
  g4.width = 21;
  g4.rows = 4;
  g4.compression = 4;
  g4.data = faxenc::encode_g4(page);
  ExportRun r = run_export({write_temp_file(build({g4}))});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, pbm(21, 4, page.bits));
}

TEST(Fax2pbm, AspectOptionDoublesTheRowsOfLowResolutionPages) {
  PageLayout low;
  low.width = 8;
  low.rows = 2;
  low.data = {0xAA, 0x0F};
  // Tags 282 and 283 are the horizontal and vertical resolution. At 204 by 98 the rows are about
  // twice as tall as the pixels are wide, which is what -a makes up for.
  low.extra = {rational_entry(282, {{204, 1}}), rational_entry(283, {{98, 1}})};
  PageLayout fine = low;
  // Replaces the entries copied from the low page. At 196 the pixels are nearly square, so -a must
  // leave this page alone.
  fine.extra = {rational_entry(282, {{204, 1}}), rational_entry(283, {{196, 1}})};
  const std::string path = write_temp_file(build({low, fine}));
  ExportRun plain = run_export({path});
  EXPECT_EQ(plain.out, pbm(8, 2, {0xAA, 0x0F}) + pbm(8, 2, {0xAA, 0x0F}));
  ExportRun aspect = run_export({"-a", path});
  EXPECT_EQ(aspect.exit_code, 0);
  // Each row of the first page appears twice in succession and its header says 4 rows; the second
  // page keeps its 2. The decision is thus made for each page and not once for the file.
  EXPECT_EQ(aspect.out, pbm(8, 4, {0xAA, 0xAA, 0x0F, 0x0F}) + pbm(8, 2, {0xAA, 0x0F}));
}

TEST(Fax2pbm, FailuresGiveTheViewersMessageAndKeepThePagesBefore) {
  PageLayout good;
  good.data = {0x81};
  const std::string good_pbm = pbm(8, 1, {0x81});
  PageLayout jpeg = good;
  // Compression 7 is JPEG. The page is refused for its label, so its data need not be real JPEG.
  jpeg.compression = 7;
  PageLayout truncated;
  truncated.width = 32;
  truncated.rows = 4;
  truncated.compression = 4;
  truncated.data = {0x00};
  PageLayout packbits_run_past_rows = good;
  packbits_run_past_rows.compression = 32773;
  packbits_run_past_rows.data = {0xFE, 0x00};  // 3 bytes of 0 for a page of 1
  PageLayout extension_code = good;
  extension_code.width = 32;
  extension_code.rows = 4;
  extension_code.compression = 4;
  extension_code.data = {0x02, 0x00};  // a Group 4 extension code, which the decoder does not read
  PageLayout deep = good;
  deep.extra = {short_entry(277, {3})};  // three samples of one bit: 3 bits per pixel
  TiffBuilder not_tiff_builder;
  // 43 is the version number of BigTIFF; a classic TIFF file has 42.
  not_tiff_builder.set_magic(43);

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    // The exact output expected before the failure, which is empty when the first page already
    // fails.
    std::string written;
    std::string message;  // "%s" stands for the path
  };
  // Most rows put good pages before the bad one, to show that these are written before the error
  // ends the run. In the looped chains each page comes out once, and the error follows in place of
  // a repeat.
  const Case cases[] = {
      {"not TIFF", not_tiff_builder.build(), "", "%s is not a proper TIFF file"},
      {"unsupported first page", build({jpeg}), "", "TIFF file %s is not compressed using G3 or G4"},
      {"unsupported later page", build({good, good, jpeg}), good_pbm + good_pbm,
       "TIFF file %s is not compressed using G3 or G4"},
      {"not bi-level", build({good, deep}), good_pbm, "Invalid TIFF file %s"},
      {"data end early", build({good, truncated}), good_pbm, "Status is 9001"},
      // The advice names fax2pbm's own option, not the viewer's.
      {"bad code", build({good, extension_code}), good_pbm, "Invalid line width or code.  Try -d option."},
      {"damaged PackBits", build({good, packbits_run_past_rows}), good_pbm,
       std::string("TIFF file %s has damaged PackBits data in strip 1: ") + codec_status_text(codec_run_past_end)},
      {"IFD names itself", build({good}, 0), good_pbm, "IFD chain of %s loops back to page 1"},
      {"chain loops back", build({good, good, good}, 1), good_pbm + good_pbm + good_pbm,
       "IFD chain of %s loops back to page 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_temp_file(c.file);
    ExportRun r = run_export({path});
    EXPECT_EQ(r.exit_code, 1);
    // Compared in full, so a partial image of the failing page would be noticed.
    EXPECT_EQ(r.out, c.written);
    std::string message = c.message;
    const auto at = message.find("%s");
    if (at != std::string::npos) message.replace(at, 2, path);
    EXPECT_EQ(r.err, "fax2pbm: " + message + "\n");
  }
}

TEST(Fax2pbm, ChainsLongerThanTheViewersPageHistoryAreConvertedWhole) {
  // 150 still fits in a byte, so each page can carry its own index as its pixels; a page that is
  // skipped, repeated or out of order changes the output.
  std::vector<PageLayout> pages(150);
  std::string expected;
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].data = {static_cast<uint8_t>(i)};
    expected += pbm(8, 1, {static_cast<uint8_t>(i)});
  }
  ExportRun r = run_export({write_temp_file(build(pages))});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, expected);
}

// A Group 4 page of `width` x `rows` white pixels: each row one V0 code.
PageLayout white_g4_page(uint32_t width, uint32_t rows) {
  PageLayout page;
  page.width = width;
  page.rows = rows;
  page.compression = 4;
  // A V0 code is the single bit 1, so one byte of 0xFF codes eight rows: 8192 rows take 1024
  // bytes. 1025 rows take 129 bytes, whose last seven bits are left over.
  page.data = std::vector<uint8_t>((rows + 7) / 8, 0xFF);
  return page;
}

// A 1 KB file declaring a 512 MiB page is refused at the default limit of
// 256 MiB; FAXSHOW_BUFFER_LIMIT (MiB) moves the limit either way.
TEST(Fax2pbm, PageBufferLimit) {
  struct Case {
    const char* name;
    const char* limit;  // the variable's value; null: unset
    uint32_t width, rows;
    bool written;
  };
  // The sizes sit on the limits: 524288 pixels are 65536 bytes, times 8192 rows is 512 MiB, and
  // 1024 bytes times 1024 rows is exactly 1 MiB. The limit itself is still allowed; one row more
  // is not.
  const Case cases[] = {
      {"512 MiB page at the default", nullptr, 524288, 8192, false},
      {"1 MiB page at a limit of 1", "1", 8192, 1024, true},
      {"a row more at a limit of 1", "1", 8192, 1025, false},
      {"a limit that is no number keeps the default", "lots", 524288, 8192, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets or clears the variable itself, so a value from the surrounding environment
    // cannot decide the result.
    if (c.limit != nullptr)
      setenv("FAXSHOW_BUFFER_LIMIT", c.limit, 1);
    else
      unsetenv("FAXSHOW_BUFFER_LIMIT");
    ExportRun r = run_export({write_temp_file(build({white_g4_page(c.width, c.rows)}))});
    // Cleared right after the run, so the limit does not leak into later tests in the same
    // process.
    unsetenv("FAXSHOW_BUFFER_LIMIT");
    EXPECT_EQ(r.exit_code, c.written ? 0 : 1);
    EXPECT_EQ(r.err, c.written ? "" : "fax2pbm: Not enough room for image buffer\n");
    if (c.written) {
      EXPECT_EQ(r.out.size(), std::string("P4\n8192 1024\n").size() + 1024u * 1024u);
    }
  }
}

TEST(Fax2pbm, FileNamesAreEscapedInMessages) {
  // The name holds an escape character and a newline. Printed raw, the first could start a
  // terminal control sequence and the second would split the message, so they must appear as \x1B
  // and \x0A.
  ExportRun missing = run_export({"/nonexistent/fax\x1b]0;x\n.tif"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "fax2pbm: Could not open /nonexistent/fax\\x1B]0;x\\x0A.tif\n");

  // The message proves that -a was opened as a file and not taken as the aspect option.
  ExportRun bad = run_export({"--", "-a"});  // a file called -a that does not exist
  EXPECT_EQ(bad.err, "fax2pbm: Could not open -a\n");
}

TEST(Fax2pbm, AFolderIsSaidToBeOne) {
  const TempFolder folder;
  // Tried with and without a trailing slash; the message repeats the path as it was given.
  for (const std::string& path : {folder.path().string(), folder.path().string() + "/"}) {
    SCOPED_TRACE(path);
    const ExportRun r = run_export({path});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "fax2pbm: " + path + " is a folder, not a TIFF file\n");
  }
}

// Output that cannot be written, for the help text and for a page: the
// message on standard error and exit code 1.
TEST(Fax2pbm, AFullOutputIsSaidAndFails) {
  PageLayout good;
  good.data = {0x81};
  const std::string page = write_temp_file(build({good}));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, std::vector<std::string>{page}}) {
    SCOPED_TRACE(args.front());
    // On Linux each write to this device fails as if the disk were full. Systems without it skip
    // the test.
    FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    const ExportRun r = run_export_into(full, args);
    std::fclose(full);
    EXPECT_EQ(r.exit_code, 1);
    // Output this short fits in a stdio buffer, so the error may appear only when the stream is
    // flushed; it must be reported all the same.
    EXPECT_EQ(r.err, "fax2pbm: write error on standard output\n");
  }
}

TEST(Fax2pbm, WritePbmReportsAFullOutput) {
  FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  // Without a buffer the failed write is seen inside write_pbm itself and not at a later flush.
  // setvbuf has to come before any other use of the stream.
  std::setvbuf(full, nullptr, _IONBF, 0);
  PageBitmap page;
  page.width = 8;
  page.rows = 1;
  page.bytes_per_row = 1;
  // One byte is enough for 8 x 1 pixels; the page takes ownership of it.
  page.data.reset(new uint8_t[1]{0});
  EXPECT_FALSE(write_pbm(full, page));
  std::fclose(full);
}

}  // namespace
