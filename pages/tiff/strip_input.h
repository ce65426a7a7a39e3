// Strip input: delivers a page's strip data from the file to the decoder, and
// loads uncompressed pages into the page image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pages/tiff/page_bitmap.h"

// The most bytes of a strip or tile of `rows` rows of `bytes_per_row` bytes
// that are read: an uncompressed one holds just its rows; no coding takes more
// than two bytes a pixel and a few a row (CCITT's worst, one-pixel runs of
// horizontal mode with fill, comes closest; LZW with a Clear code after every
// byte takes 18 bits a byte), and a few hundred bytes a strip hold any
// coding's header and end (JBIG's header of 20, Group 3's end of page of 9),
// so what lies beyond cannot change a sound page, and a strip that claims
// gigabytes takes no more memory than this. Since thousands of strips may
// all lie at one place, what a strip adds beyond its rows is kept small.
size_t strip_byte_cap(uint32_t compression, uint32_t rows, uint32_t bytes_per_row);

// Results of the strip sources.
constexpr int strip_data = 0;          // `size` bytes delivered
constexpr int strip_end = 1;           // no more data
constexpr int strip_read_error = -9012;

// The decoder's source over current_directory: on entry `size` is the room in
// `buffer` (more than 0); on a 0 result it is the number of bytes delivered,
// at most the rest of the current strip. The strips follow in table order, one
// seek each; a strip is never mixed with the next in one call. Returns 0, 1
// when every strip is consumed or the file yields nothing more, -9012 on a
// read error. A strip that the byte-count table does not reach runs to the
// end of the file; a read cut short by the end of the file delivers what it
// got, and the next call for that strip returns 1.
int fetch_strip_data(uint8_t* buffer, uint32_t& size);

// Whether fetch_strip_data and fetch_selected_strip reverse the bit order of
// every byte they deliver, for a decoder that reads the most significant bit
// first: set for a page whose bytes start at their least significant bit. It
// holds until set again; load_uncompressed_page takes its own flags instead.
void reverse_strip_bits(int reverse);

// Chooses the one strip that fetch_selected_strip delivers, from its start,
// and at most `most` of its bytes.
void select_strip(uint32_t index, size_t most = SIZE_MAX);

// A source like fetch_strip_data that delivers only the strip chosen with
// select_strip, in the same chunks, and then returns 1. A strip beyond
// `strip_count` gives 1 at once. It leaves the page's strip state alone, but
// moves the same file position: a page is read through one source or the other.
int fetch_selected_strip(uint8_t* buffer, uint32_t& size);

// How many strips of current_directory from `first` on lie back to back in
// the file (each starting where the one before ends, each in the byte-count
// table), none longer than `most_each` bytes and all together no longer than
// `most_total` nor than what the file holds from the first one's offset;
// `total` receives their bytes. 0 when strip `first` itself is not such a
// strip. The bytes of such a run can be read at once with
// read_strip_run instead of strip by strip.
uint32_t strips_back_to_back(uint32_t first, uint64_t most_each, uint64_t most_total, uint64_t& total);

// Reads `total` bytes from strip `first`'s offset into `buffer`, in the bit
// order the sources deliver (see reverse_strip_bits). True only when every
// byte was read; otherwise `buffer` holds nothing of use. Moves the file
// position like the sources.
bool read_strip_run(uint32_t first, uint8_t* buffer, uint32_t total);

// Reads the next bytes of the strip chosen with select_strip into `out`, up
// to `most`, in the bit order the sources deliver: the number read (fewer
// only at the strip's end, as its byte count and the file go), 0 at its end,
// -1 on a read error.
int64_t read_selected_strip(uint8_t* out, size_t most);

// Reads the bytes of strip `index` of current_directory from its byte `from`
// on, up to `most` of them, into `out`, in the bit order the sources deliver:
// the bytes fetch_selected_strip delivers there, as far as the strip's byte
// count and the file go. It leaves the file position alone, so that the
// threads of one page may read their strips at once (while nothing else
// reads or changes the directory). The number read (fewer than `most` only
// at the strip's end, 0 past it), -1 on a read error.
int64_t read_strip_bytes(uint32_t index, size_t from, uint8_t* out, size_t most);

// A strip (or tile) of an uncompressed page that holds fewer bytes than its
// rows need.
struct StripShortfall {
  uint32_t strip = 0;
  uint32_t first_row = 0;  // the strip's first row in the page
  uint32_t rows = 0;       // the rows it should hold inside the page
  uint64_t held = 0;       // the bytes it holds of them
  bool tile = false;       // a tile, narrower than the page's rows may be
};

// Fills `bitmap` (rows x bytes_per_row bytes, which must fit its capacity)
// from the strips of current_directory: strip i holds rows i x RowsPerStrip
// on, each padded to whole bytes, and any bytes beyond its rows are no part
// of the page. A strip short of its rows leaves their missing bytes 0 raw
// samples and is listed in `short_strips`. Then reverses and complements
// every byte as the flags say (the bit order set by reverse_strip_bits is not
// used). Status 0, 9012 on a read error, 9010 when the page does not fit the
// buffer.
int load_uncompressed_page(PageBitmap& bitmap, int negate, int reverse, std::vector<StripShortfall>& short_strips);
