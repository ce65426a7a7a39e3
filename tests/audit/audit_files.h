// Test files for faxcheck's tests: pages of every coding and state, built
// with the TIFF builder and the CCITT test encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace auditfiles {

using Bytes = std::vector<uint8_t>;


// A clean one-page file of `width` x `rows` in `coding`: "none", "MH",
// "G3-1D", "G3-2D", "G4", "LZW", "PackBits" or "Deflate"; with the
// resolution tags 204 x 196 dpi when `resolution`.
Bytes clean_file(const std::string& coding, uint32_t width, uint32_t rows, bool resolution = true);

// A Group 3 or Group 4 page (`coding` "G3-1D", "G3-2D" or "G4") with a burst
// of zero bytes at `at` (a fraction of its data) over `length` bytes.
Bytes burst_file(const std::string& coding, uint32_t width, uint32_t rows, double at, size_t length);

// A Group 4 page whose data stop at `fraction` of their length.
Bytes cut_short_file(uint32_t width, uint32_t rows, double fraction);

// Group 4 data tagged Group 3.
Bytes mislabelled_file(uint32_t width, uint32_t rows);

// A clean Group 4 page with BadFaxLines 3, CleanFaxData 2 and
// ConsecutiveBadFaxLines 2.
Bytes recorded_file(uint32_t width, uint32_t rows);

// An uncompressed page in tiles of 32 x 16, in centimetres (80 x 77 per cm).
Bytes tiled_file(uint32_t width, uint32_t rows);

// A page of 8 bits per sample (not bi-level).
Bytes eight_bit_file();

// `count` clean Group 4 pages of 64 x 20.
Bytes many_pages_file(size_t count);
// Two pages whose chain comes back to the first.
Bytes looping_file();

// A clean page whose next-IFD offset points past the file's end.
Bytes bad_second_ifd_file();

// An uncompressed page declaring `width` x `rows` with no data to speak of.
Bytes declared_page_file(uint32_t width, uint32_t rows);

}  // namespace auditfiles
