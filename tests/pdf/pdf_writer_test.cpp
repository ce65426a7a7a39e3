// The PDF writer's parts: the content digest of the /ID (pieces, bits, lengths), the
// cross-reference table beyond 4 GB, numbers and strings as PDF writes them,
// dates, the ICC profile's layout, and the structure of a whole document.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pdf/icc_grey.h"
#include "pdf/content_digest.h"
#include "pdf/pdf_metadata.h"
#include "pdf/pdf_objects.h"
#include "pdf/pdf_pages.h"

namespace {

// Turns a digest into 32 lower-case hex digits. The "%02x" keeps a leading zero, so byte 0x0A
// gives "0a", and the third char of the buffer holds the terminating NUL.
std::string hex(const std::array<uint8_t, 16>& digest) {
  std::string text;
  char two[3];
  for (const uint8_t b : digest) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

std::string read_all(FILE* f) {
  std::string text;
  // A stream that was just written must be repositioned before it is read. The rewind does that,
  // and also pushes buffered output into the file.
  std::rewind(f);
  char buffer[4096];
  // Appending by count rather than as a C string keeps NUL bytes, so positions in the text equal
  // offsets in the file.
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

// Bytes that look like a PDF's: text and binary, from a fixed seed.
std::vector<uint8_t> sample_bytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) {
    // The multiplication wraps modulo 2^32 by the rules of uint32_t, so the sequence is the same
    // on any platform. The cast below keeps bits 23 to 30: the first x is 3554416254, and x >> 23
    // is 423, stored as 0xA7. The fixed digests in IsTheSameOnEveryMachine depend on this
    // generator, so changing it breaks them.
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 23);
  }
  return bytes;
}

// The reference way to digest: a fresh state, one single piece, then finish. The tests below
// compare other ways of feeding the same bytes with it.
std::string digest_of(const void* data, size_t size) {
  ContentDigest digest;
  digest_add(digest, data, size);
  return hex(digest_finish(digest));
}

TEST(ContentDigest, TheSameBytesInAnyPiecesGiveTheSameDigest) {
  const std::vector<uint8_t> bytes = sample_bytes(1000);
  // Sizes and pieces lie just below, at and above 32 bytes, so pieces end inside a block, on its
  // edge and across it.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{999}, size_t{1000}}) {
    const std::string whole = digest_of(bytes.data(), size);
    for (const size_t piece : {1, 5, 31, 32, 33, 64, 100}) {
      ContentDigest split;
      // The last piece is cut to what is left: 999 bytes in pieces of 100 end with one of 99. For
      // size 0 the loop never runs, so a state that was given nothing must equal one that was
      // given an empty piece.
      for (size_t at = 0; at < size; at += piece) digest_add(split, bytes.data() + at, std::min(piece, size - at));
      EXPECT_EQ(hex(digest_finish(split)), whole) << size << " bytes in pieces of " << piece;
    }
    // Finishing leaves the state as it was: more bytes may follow.
    ContentDigest twice;
    digest_add(twice, bytes.data(), size);
    EXPECT_EQ(hex(digest_finish(twice)), hex(digest_finish(twice)));
  }
}

TEST(ContentDigest, EveryBitAndEveryLengthCounts) {
  std::vector<uint8_t> bytes = sample_bytes(100);
  // One set collects the digests of the unchanged sample, its 800 one-bit changes and the 101 runs
  // of zeros, so a collision between any two of them fails an insert.
  std::set<std::string> seen = {digest_of(bytes.data(), bytes.size())};
  for (size_t bit = 0; bit < 8 * bytes.size(); ++bit) {
    // Bit 13, for example, is mask 0x20 in byte 1. The same XOR after the check restores the byte,
    // so each input differs from the sample in one bit, and the sample is intact for the swap test
    // below.
    bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_TRUE(seen.insert(digest_of(bytes.data(), bytes.size())).second) << "bit " << bit;
    bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  }
  // Zeros of every length (the last block is filled out with zeros).
  const std::vector<uint8_t> zeros(100, 0);
  for (size_t size = 0; size <= zeros.size(); ++size)
    EXPECT_TRUE(seen.insert(digest_of(zeros.data(), size)).second) << size << " zeros";
  // The same word in another lane, and two blocks swapped.
  std::vector<uint8_t> moved(64, 0);
  moved[0] = 1;
  std::vector<uint8_t> other(64, 0);
  other[8] = 1;
  EXPECT_NE(digest_of(moved.data(), 64), digest_of(other.data(), 64));
  std::vector<uint8_t> swapped = bytes;
  // Exchanges bytes 0 to 31 with bytes 32 to 63. Only those 64 bytes are digested, so the two
  // inputs differ in block order alone.
  std::swap_ranges(swapped.begin(), swapped.begin() + 32, swapped.begin() + 32);
  EXPECT_NE(digest_of(swapped.data(), 64), digest_of(bytes.data(), 64));
}

// The /ID of a given file never changes between builds and machines (the
// words are read little-endian whatever the machine's order).
TEST(ContentDigest, IsTheSameOnEveryMachine) {
  const std::vector<uint8_t> bytes = sample_bytes(1000);
  EXPECT_EQ(digest_of("", 0), "9090306c6e91ed5926a486b404cb972c");
  EXPECT_EQ(digest_of("%PDF-1.7\n", 9), "771a6f5724d68a8963495401e755be6b");
  EXPECT_EQ(digest_of(bytes.data(), bytes.size()), "a60cd954c7fc414a08364bfcab55afb7");
}

// An entry is ten digits of offset, a space, five of generation, a space, the letter and a
// two-byte line end: 10 + 1 + 5 + 1 + 1 + 2 = 20. An offset cut to 32 bits would show in the
// fourth case, as 17 instead of 4294967313. The last case is the largest number ten digits can
// hold.
TEST(PdfObjects, CrossReferenceEntriesAreTwentyBytesWithOffsetsBeyond4GB) {
  const struct {
    uint64_t offset;
    const char* entry;
  } cases[] = {
      {0, "0000000000 00000 n\r\n"},
      {15, "0000000015 00000 n\r\n"},
      {4294967295u, "4294967295 00000 n\r\n"},
      {4294967296u + 17, "4294967313 00000 n\r\n"},
      {pdf_max_offset, "9999999999 00000 n\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pdf_xref_entry(c.offset), c.entry);
    EXPECT_EQ(pdf_xref_entry(c.offset).size(), 20u);
  }
}

// A file whose objects lie past 4 GB: as if that much had been written
// before them (the writer counts offsets; the bytes themselves do not matter).
TEST(PdfObjects, OffsetsPast4GBGoIntoTheTableWhole) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  PdfFile file;
  pdf_begin_file(file, out);
  const uint32_t root = pdf_reserve_object(file);
  const uint32_t info = pdf_reserve_object(file);
  // Only the counter moves, and the temporary file stays small. Recorded offsets therefore no
  // longer match positions in the text, which is why the checks below search for the entries
  // instead of following them.
  file.offset += uint64_t{5} << 30;  // 5 GiB further on
  const uint64_t root_at = file.offset;
  pdf_begin_object(file, root);
  pdf_write(file, "<< /Type /Catalog >>\n");
  pdf_end_object(file);
  const uint64_t info_at = file.offset;
  pdf_begin_object(file, info);
  pdf_write(file, "<< >>\n");
  pdf_end_object(file);
  // Taken before finishing, because the table is expected to start right where the last object
  // ended.
  const uint64_t table_at = file.offset;
  ASSERT_TRUE(pdf_finish_file(file, root, info));
  const std::string text = read_all(out);
  std::fclose(out);
  // Entry 0 is the head of the free list, with generation 65535. The objects follow in number
  // order, which is the order they were reserved in.
  EXPECT_NE(text.find("0000000000 65535 f\r\n" + pdf_xref_entry(root_at) + pdf_xref_entry(info_at)),
            std::string::npos);
  EXPECT_GT(root_at, uint64_t{UINT32_MAX});
  EXPECT_NE(text.find("startxref\n" + std::to_string(table_at) + "\n%%EOF\n"), std::string::npos);
}

TEST(PdfObjects, AFileBeyondWhatTheTableHoldsFails) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  PdfFile file;
  pdf_begin_file(file, out);
  const uint32_t root = pdf_reserve_object(file);
  // Set before the object begins, so the offset recorded for it would need eleven digits. The root
  // also stands in as the info object, which leaves no unwritten object as another cause of
  // failure.
  file.offset = pdf_max_offset + 1;
  pdf_begin_object(file, root);
  pdf_end_object(file);
  EXPECT_FALSE(pdf_finish_file(file, root, root));
  std::fclose(out);
}

TEST(PdfObjects, AnObjectReservedButNeverWrittenFailsTheFile) {
  FILE* out = std::tmpfile();
  PdfFile file;
  pdf_begin_file(file, out);
  const uint32_t root = pdf_reserve_object(file);
  // The number is dropped on purpose: the object takes a place in the table but never gets an
  // offset.
  pdf_reserve_object(file);
  pdf_begin_object(file, root);
  pdf_end_object(file);
  EXPECT_FALSE(pdf_finish_file(file, root, root));
  std::fclose(out);
}

TEST(PdfObjects, AWriteErrorIsKept) {
  FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full on this system";
  // Without buffering, the stream meets the device's error at the write itself and not at some
  // later flush. setvbuf has to come before any other operation on the stream.
  std::setvbuf(full, nullptr, _IONBF, 0);
  PdfFile file;
  pdf_begin_file(file, full);
  EXPECT_FALSE(pdf_flush(file));  // the header meets the full device
  EXPECT_TRUE(file.failed);
  // Writing goes on after the failure: these calls must cope with a failed file, and finishing
  // must still report it.
  const uint32_t root = pdf_reserve_object(file);
  pdf_begin_object(file, root);
  pdf_end_object(file);
  EXPECT_FALSE(pdf_finish_file(file, root, root));
  std::fclose(full);
}

// The input is a whole number of billionths of a point. Zeros at the end of the fraction go, and
// the decimal point with them if nothing is left: 100100000000 gives 100.1 and 612000000000 gives
// 612, while the zeros of 14400 stay.
TEST(PdfPages, PointsAreWrittenInTheShortestDecimals) {
  const struct {
    uint64_t billionths;
    const char* text;
  } cases[] = {
      {0, "0"},          {612000000000, "612"},           {609882352941, "609.882352941"},
      {3000000000, "3"}, {14400000000000, "14400"},       {500000000, "0.5"},
      {1, "0.000000001"}, {808163265306, "808.163265306"}, {100100000000, "100.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_points(c.billionths), c.text);
}

TEST(PdfMetadata, TextStringsAndXmlText) {
  // Plain text goes in parentheses with brackets and backslashes escaped; other text becomes
  // UTF-16BE in hex after the mark FEFF. U+1F4E0 needs a surrogate pair: less 0x10000 it is
  // 0xF4E0, whose upper bits 0x3D give D83D and lower ten bits 0xE0 give DCE0. Bad UTF-8 yields
  // one U+FFFD per byte, so a cut-off sequence of two bytes yields two. Literals such as "a\xFF"
  // "b" are split because the hex escape would otherwise take in the b.
  const struct {
    std::string utf8;
    const char* pdf;
    std::string xml;
  } cases[] = {
      {"letter.tif", "(letter.tif)", "letter.tif"},
      {"a(b)c\\d.tif", "(a\\(b\\)c\\\\d.tif)", "a(b)c\\d.tif"},
      {"<&>", "(<&>)", "&lt;&amp;&gt;"},
      {"caf\xC3\xA9", "<FEFF00630061006600E9>", "caf\xC3\xA9"},
      {"\xF0\x9F\x93\xA0", "<FEFFD83DDCE0>", "\xF0\x9F\x93\xA0"},
      // Not UTF-8, an overlong form, a surrogate, a control character: U+FFFD each.
      {"a\xFF" "b", "<FEFF0061FFFD0062>", "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "<FEFFFFFDFFFD>", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "<FEFFFFFDFFFDFFFD>", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a\tb", "<FEFF0061FFFD0062>", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "<FEFFFFFDFFFD>", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pdf_text_string(c.utf8), c.pdf) << c.utf8;
    EXPECT_EQ(xml_text(c.utf8), c.xml) << c.utf8;
  }
}

TEST(PdfMetadata, DatesInBothForms) {
  // The cases cover the epoch, the leap day of a century year divisible by 400, a time whose
  // month, day, hour, minute and second all differ, so that swapped fields show, and the last
  // second of year 9999, which needs more than 32 bits.
  const struct {
    int64_t time;
    const char* pdf;
    const char* xmp;
  } cases[] = {
      {0, "D:19700101000000+00'00'", "1970-01-01T00:00:00+00:00"},
      {951782400, "D:20000229000000+00'00'", "2000-02-29T00:00:00+00:00"},
      {1704164645, "D:20240102030405+00'00'", "2024-01-02T03:04:05+00:00"},
      {pdf_latest_time, "D:99991231235959+00'00'", "9999-12-31T23:59:59+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pdf_date(c.time), c.pdf);
    EXPECT_EQ(xmp_date(c.time), c.xmp);
  }
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  // ICC numbers are big-endian. Each byte is widened before its shift, since a byte of 0x80 or
  // more shifted by 24 would not fit a signed int. The caller makes sure that four bytes exist at
  // the position.
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(IccProfile, HeaderAndTagTableHoldTogether) {
  const std::vector<uint8_t> p = grey_icc_profile();
  // The header takes 128 bytes and the tag count 4 more; the fixed reads below need them to be
  // there.
  ASSERT_GE(p.size(), 132u);
  EXPECT_EQ(be32(p, 0), p.size());
  EXPECT_EQ(p.size() % 4, 0u);
  EXPECT_EQ(std::string(p.begin() + 12, p.begin() + 24), "mntrGRAYXYZ ");
  EXPECT_EQ(std::string(p.begin() + 36, p.begin() + 40), "acsp");
  const uint32_t count = be32(p, 128);
  std::vector<std::string> tags;
  for (uint32_t i = 0; i < count; ++i) {
    // A table entry is 12 bytes: signature, offset and size. Entry 1 thus starts at 144, and with
    // four tags the data may not begin before 132 + 48 = 180.
    const size_t at = 132 + 12 * size_t{i};
    tags.emplace_back(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at) + 4);
    const uint32_t offset = be32(p, at + 4), size = be32(p, at + 8);
    EXPECT_EQ(offset % 4, 0u) << tags.back();
    EXPECT_GE(offset, 132 + 12 * count) << tags.back();
    // The sum is made in 64 bits so that a huge offset cannot wrap around and pass.
    EXPECT_LE(uint64_t{offset} + size, p.size()) << tags.back();
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"desc", "cprt", "wtpt", "kTRC"}));
  EXPECT_EQ(grey_icc_profile(), p) << "the same bytes every time";
}

// A whole document of two pages: every object the table names starts where
// it says, and the /ID is the digest of everything before the trailer.
TEST(PdfPages, EveryOffsetInTheTableIsItsObjectsStart) {
  for (const bool pdfa : {false, true}) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PdfDocument document;
    PdfMetadata metadata{"t.tif", "test", 0, pdfa};
    pdf_begin_document(document, out, metadata);
    for (int i = 0; i < 2; ++i) {
      PdfImagePage page{8, 2, 2000000000, 1000000000, i == 1};
      pdf_begin_image_page(document, page);
      const uint8_t data[] = {0x00, 0x10, 0x01};
      // The three bytes arrive in two calls, so the stream's length has to be added up across
      // calls. The check for an object holding just 3 relies on this.
      pdf_image_data(document, data, 1);
      pdf_image_data(document, data + 1, 2);
      pdf_end_image_page(document);
    }
    ASSERT_TRUE(pdf_finish_document(document));
    const std::string text = read_all(out);
    std::fclose(out);
    // The newline in front keeps "startxref" from matching. If nothing is found, npos + 1 wraps to
    // 0, which the next line catches.
    const size_t xref = text.rfind("\nxref\n") + 1;
    ASSERT_NE(xref, 0u);
    EXPECT_NE(text.find("startxref\n" + std::to_string(xref) + "\n"), std::string::npos);
    const size_t objects = document.file.object_offsets.size();
    for (size_t number = 1; number <= objects; ++number) {
      // Skips "xref", its newline and "0 ", the entry count with its newline, then 20 bytes for
      // entry 0 and for each object before this one. With 9 objects the count is "10", so entry 1
      // starts 7 + 2 + 1 + 20 = 30 bytes after the table's start.
      const size_t entry = xref + std::strlen("xref\n0 ") + std::to_string(objects + 1).size() + 1 + 20 * number;
      const uint64_t offset = std::stoull(text.substr(entry, 10));
      // The 7 is the length of " 0 obj" with its newline. Comparing from the digits on means the
      // offset must hit the object number's first digit exactly.
      EXPECT_EQ(text.compare(offset, std::to_string(number).size() + 7, std::to_string(number) + " 0 obj\n"), 0)
          << "object " << number;
    }
    const size_t trailer = text.find("trailer\n");
    std::string id = digest_of(text.data(), trailer);
    // The file writes the /ID in upper-case hex, while hex() gives lower case.
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(text.find("/ID [<" + id + "> <" + id + ">]"), std::string::npos);
    EXPECT_NE(text.find("/BlackIs1 true"), std::string::npos);
    EXPECT_NE(text.find(" 0 obj\n3\nendobj\n"), std::string::npos) << "the image's length, in its own object";
    // Comparing with pdfa checks both directions: the output intent and the PDF/A part must appear
    // when asked for and be absent otherwise.
    EXPECT_EQ(text.find("/OutputIntents") != std::string::npos, pdfa);
    EXPECT_EQ(text.find("pdfaid:part>2<") != std::string::npos, pdfa);
  }
}

}  // namespace
