// Decoders of the codings other than CCITT's: the coded bytes of one strip or
// tile in, rows of bits out. Nothing here knows TIFF; the caller chooses the
// decoder, finds the bytes and says how many rows of how many pixels they hold.
#pragma once

#include <cstddef>
#include <cstdint>

// Built with jbigkit (CMake option FAXSHOW_JBIG, on by default). Without it,
// decode_jbig only answers codec_not_built and codec_handles(34661) is false,
// so a JBIG page keeps the refusal of any other unknown compression.
#ifndef FAXSHOW_JBIG
#define FAXSHOW_JBIG 1
#endif

// Results of the decoders; codec_status_text turns each into words.
enum CodecStatus : int32_t {
  codec_ok = 0,
  codec_short_data,          // the stream ended properly before the rows were filled
  codec_excess_data,         // the stream expands to more bytes than the rows hold
  codec_truncated,           // the coded bytes ran out inside a code or a run, or before the end code
  codec_bad_lzw_code,        // an LZW code beyond the table built so far
  codec_run_past_end,        // a PackBits run crosses the end of the rows
  codec_deflate_error,       // libdeflate refused the zlib stream
  codec_jbig_error,          // jbigkit refused the image entity
  codec_jbig_bad_header,     // the JBIG header is not that of one bi-level image (planes, layers, template offset)
  codec_jbig_wrong_size,     // the JBIG header declares a width or height other than the rows'
  codec_no_memory,           // a working buffer could not be allocated
  codec_bad_size,            // width or rows of 0, or more bytes than the decoders accept
  codec_not_built,           // JBIG asked of a build without jbigkit
  codec_unknown_compression, // decode_strip was given a compression none of these decode
};

// Words for a status, lower case, no full stop: "LZW code beyond the table".
const char* codec_status_text(CodecStatus status);

// Largest decoded strip or tile: rows x ((width + 7) / 8) must not exceed it.
inline constexpr size_t codec_max_decoded_bytes = size_t{1} << 30;

// Every decoder has this shape. `coded` holds `coded_size` bytes of one strip
// or tile, already in the bit order each coding expects (see below); `rows`
// receives `row_count` rows of (width + 7) / 8 bytes each, most significant
// bit the leftmost pixel, exactly as the coding delivers them: 0 and 1 mean
// whatever PhotometricInterpretation says, the caller complements. On
// codec_ok every byte of `rows` has been written; on a fault its contents are
// unspecified (the page must not be shown).
//
// A strip must fill its rows exactly. What may follow the last row's data:
// for LZW, Clear codes, EndOfInformation and anything after it, or too few
// bits for a code; for PackBits, no-operation bytes (128) only; for Deflate
// and JBIG, any bytes after the stream. Anything else is codec_excess_data
// (or codec_run_past_end for a PackBits run that crosses the end).
//
// A tile is decoded like a strip of TileWidth x TileLength pixels (its full
// size, also at the page's right and bottom edges, as TIFF stores it); the
// caller cuts it to the page. Predictor 2 is the caller's to refuse: these
// decoders give the coded bytes as they are.
//
// Bit order. LZW, Deflate and PackBits take the strip's bytes as the strip
// source hands them: bit-reversed byte by byte where FillOrder is 2, as
// stored otherwise; JBIG takes the image entity in its own order, which the
// caller gives it. That is how libtiff 4.5 reads each coding (checked with
// tiffcp -f lsb2msb):
//   - LZW (5), Deflate (8, 32946), PackBits (32773): FillOrder 2 means the
//     coded bytes themselves are stored bit-reversed; libtiff reverses them
//     before decoding, and the decoded rows are not reversed again.
//   - JBIG (34661): libtiff's JBIG codec does the opposite. It hands jbigkit
//     the stored bytes bit-reversed where FillOrder is 1 (or absent) and as
//     stored where FillOrder is 2 (HylaFAX writes FillOrder 2 with a plain
//     image entity). The page loader therefore reads a JBIG strip in the
//     opposite bit order to the other codings'.
// Slack. A caller may say that `slack` more bytes after the coded ones may be
// read (their values are no part of the strip: the next strip's bytes, say).
// Only Deflate reads them, so that libdeflate's fast loop, which wants a
// margin of input ahead, runs to the end of a small stream; the result is
// the same as without slack, every status included (see decode_deflate).
// codec_wanted_slack is what it takes; less is taken as none.
inline constexpr size_t codec_wanted_slack = 64;

// A page's last strip. Writers commonly code it with RowsPerStrip rows though
// the page needs fewer of them; `coded_rows` above the rows asked for says the
// strip may hold that many: the decoder then fills the rows asked for and
// ignores what follows them, as libtiff reads such a strip (JBIG's header may
// declare any height from the rows asked for to `coded_rows`). `room` bytes
// after the rows may be written meanwhile: Deflate needs codec_wanted_room of
// them (a stored block that crosses the rows' end is not written at all),
// and without them reads the strip as holding just its rows.
struct StripExtent {
  uint32_t coded_rows = 0;
  size_t room = 0;
};
inline constexpr size_t codec_wanted_room = 65536;

CodecStatus decode_lzw(const uint8_t* coded, size_t coded_size, uint32_t width,
                       uint32_t row_count, uint8_t* rows, const StripExtent& extent = {});
CodecStatus decode_packbits(const uint8_t* coded, size_t coded_size, uint32_t width,
                            uint32_t row_count, uint8_t* rows, const StripExtent& extent = {});
// Compressions 8 and 32946: one zlib stream (RFC 1950) per strip or tile.
CodecStatus decode_deflate(const uint8_t* coded, size_t coded_size, uint32_t width,
                           uint32_t row_count, uint8_t* rows, const StripExtent& extent = {});
// The same with `slack` readable bytes after the coded ones.
CodecStatus decode_deflate_slack(const uint8_t* coded, size_t coded_size, uint32_t width,
                                 uint32_t row_count, uint8_t* rows, size_t slack,
                                 const StripExtent& extent = {});
// Compression 34661: one bi-level image entity (ITU-T T.82) per strip or
// tile, whose header must declare `width` x `row_count` (or a height of
// 0xFFFFFFFF with a later NEWLEN marker giving `row_count`). Its bytes are
// the entity's, in its own bit order, as said above.
CodecStatus decode_jbig(const uint8_t* coded, size_t coded_size, uint32_t width,
                        uint32_t row_count, uint8_t* rows, const StripExtent& extent = {});

// True for the compressions decode_strip decodes in this build:
// 5, 8, 32946, 32773 and, with jbigkit, 34661.
bool codec_handles(uint32_t compression);

// rows x ((width + 7) / 8) into `size`; false (and codec_bad_size from the
// decoders) for a width or row count of 0 or more than codec_max_decoded_bytes.
bool codec_decoded_size(uint32_t width, uint32_t row_count, size_t& size);

// The decoder of `compression`, given `slack` and `extent` (see above);
// codec_unknown_compression for any other.
CodecStatus decode_strip(uint32_t compression, const uint8_t* coded, size_t coded_size,
                         uint32_t width, uint32_t row_count, uint8_t* rows, size_t slack = 0,
                         const StripExtent& extent = {});
