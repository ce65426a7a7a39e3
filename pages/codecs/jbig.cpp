// JBIG (compression 34661, ITU-T T.82): one bi-level image entity per strip
// or tile, decoded by jbigkit. jbigkit's decoder has had memory-safety faults,
// so it is fenced: its 20-byte header (BIH, T.82 section 6.2) is checked here
// first, what it may allocate is bounded to the rows' size, it works on a
// private copy (jbg_newlen writes the NEWLEN height into the header), and
// every result and the decoded size are checked.
#include "pages/codecs/codecs.h"

#if FAXSHOW_JBIG

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <jbig.h>
}

namespace {

constexpr size_t header_size = 20;
// A height of all ones: the real one comes later, in a NEWLEN marker.
constexpr uint32_t height_in_newlen = 0xFFFFFFFF;
constexpr unsigned largest_template_offset = 127;


uint32_t big_endian32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

// The header's fields (T.82 section 6.2.2).
struct JbigHeader {
  unsigned lowest_layer;  // DL
  unsigned planes;        // P
  uint32_t width;         // XD
  uint32_t height;        // YD
  unsigned template_offset;  // MX
};

JbigHeader read_header(const uint8_t* bytes) {
  return JbigHeader{bytes[0], bytes[2], big_endian32(bytes + 4), big_endian32(bytes + 8),
                    bytes[16]};
}

// What one bi-level image of width x (height to most_height) cannot be.
CodecStatus check_header(const JbigHeader& header, uint32_t width, uint32_t height, uint32_t most_height,
                         bool newlen_allowed) {
  if (header.planes != 1) return codec_jbig_bad_header;
  if (header.lowest_layer != 0) return codec_jbig_bad_header;
  if (header.template_offset > largest_template_offset) return codec_jbig_bad_header;
  if (header.width != width) return codec_jbig_wrong_size;
  const bool height_fits = header.height >= height && header.height <= most_height;
  if (!height_fits && !(newlen_allowed && header.height == height_in_newlen)) {
    return codec_jbig_wrong_size;
  }
  return codec_ok;
}

// jbigkit's decoder state, freed on every way out.
struct JbigDecoder {
  jbg_dec_state state;
  JbigDecoder() { jbg_dec_init(&state); }
  ~JbigDecoder() { jbg_dec_free(&state); }
  JbigDecoder(const JbigDecoder&) = delete;
  JbigDecoder& operator=(const JbigDecoder&) = delete;
};

// jbigkit decodes into an image of its own, as large as the rows. Copied
// whole, both would be resident at once: twice the page. Copied in slices
// instead, each slice's whole pages of jbigkit's image are handed back to the
// system once copied (jbigkit frees the image unread right after), so that
// only the rows stay resident.
void copy_releasing(uint8_t* rows, uint8_t* image, size_t size) {
  constexpr size_t slice = size_t{1} << 20;
  if (size < 4 * slice) {
    std::memcpy(rows, image, size);
    return;
  }
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(image);
  uintptr_t released = (start + page - 1) / page * page;  // the first whole page
  for (size_t at = 0; at < size; at += slice) {
    const size_t n = std::min(slice, size - at);
    std::memcpy(rows + at, image + at, n);
    const uintptr_t copied_pages_end = (start + at + n) / page * page;
    if (copied_pages_end > released) {
      // Only a hint: where it fails, the pages simply stay resident.
      madvise(reinterpret_cast<void*>(released), copied_pages_end - released, MADV_DONTNEED);
      released = copied_pages_end;
    }
  }
}

}  // namespace

CodecStatus decode_jbig(const uint8_t* coded, size_t coded_size, uint32_t width,
                        uint32_t row_count, uint8_t* rows, const StripExtent& extent) {
  size_t size = 0;
  if (!codec_decoded_size(width, row_count, size)) return codec_bad_size;
  if (coded_size < header_size) return codec_truncated;
  // A last strip may hold rows the page does not need; they are decoded and
  // left out.
  const uint32_t most_rows = std::max(row_count, extent.coded_rows);
  size_t most_size = 0;
  if (!codec_decoded_size(width, most_rows, most_size)) return codec_bad_size;

  // The private copy.
  std::unique_ptr<uint8_t[]> entity(new (std::nothrow) uint8_t[coded_size]);
  if (!entity) return codec_no_memory;
  std::memcpy(entity.get(), coded, coded_size);

  CodecStatus status = check_header(read_header(entity.get()), width, row_count, most_rows, true);
  if (status != codec_ok) return status;
  // A NEWLEN marker, if any, now puts its height into the copy's header; the
  // failure of a search for one is no fault by itself.
  jbg_newlen(entity.get(), coded_size);
  status = check_header(read_header(entity.get()), width, row_count, most_rows, false);
  if (status != codec_ok) return status;

  JbigDecoder decoder;
  jbg_dec_maxsize(&decoder.state, width, most_rows);
  size_t used = 0;
  const int result = jbg_dec_in(&decoder.state, entity.get(), coded_size, &used);
  if (result == JBG_EAGAIN) return codec_truncated;
  if (result == JBG_ENOMEM) return codec_no_memory;
  if (result != JBG_EOK) return codec_jbig_error;

  if (jbg_dec_getplanes(&decoder.state) != 1) return codec_jbig_bad_header;
  if (jbg_dec_getwidth(&decoder.state) != width) return codec_jbig_wrong_size;
  const unsigned long height = jbg_dec_getheight(&decoder.state);
  if (height < row_count || height > most_rows) return codec_jbig_wrong_size;
  if (jbg_dec_getsize(&decoder.state) != (width + 7) / 8 * size_t{height}) return codec_jbig_wrong_size;
  uint8_t* image = jbg_dec_getimage(&decoder.state, 0);
  if (image == nullptr) return codec_jbig_error;
  copy_releasing(rows, image, size);
  return codec_ok;
}

#else

CodecStatus decode_jbig(const uint8_t*, size_t, uint32_t, uint32_t, uint8_t*, const StripExtent&) {
  return codec_not_built;
}

#endif
