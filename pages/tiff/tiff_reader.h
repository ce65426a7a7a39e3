// The reader of the TIFF structure: the header, one IFD into the directory
// record, and the conversions of values from the file's byte order.
#pragma once

#include <cstdint>
#include <vector>

#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_file.h"

// Checks the 8-byte header of `file`: 0 with the handle and byte order stored
// in `directory` and the first IFD's offset in `first_offset`; -1 when the
// file is not TIFF or the header cannot be read in full.
int read_tiff_header(TiffFile* file, uint32_t& first_offset, TiffDirectory* directory);

// Reads the IFD at `offset` into `directory` (which must have been cleared
// with release_directory(keep = 1) unless fresh): 0, or -1 when the IFD cannot
// be read or is not acceptable, with the reason in `directory->fault`.
// `next_offset` receives the following IFD's offset as soon as the entries
// have been read.
int read_directory(uint32_t offset, TiffDirectory* directory, uint32_t& next_offset);

// The next-IFD offset of the IFD at `offset`, read without its entries: 0,
// or -1 when the entry count or the next offset lies beyond the file.
int read_next_offset(TiffFile* file, uint32_t little_endian, uint32_t offset, uint32_t& next_offset);

// Stores one 12-byte entry, as it stands in the file: 0 stored or accepted,
// 1 ignored, -1 failure with the reason in `directory->fault`. A block that
// cannot be allocated throws std::bad_alloc, which read_directory catches.
int store_tag(const uint8_t* entry, TiffDirectory* directory);

// Value routines; a block that cannot be allocated throws std::bad_alloc.
// An owned copy of `length` bytes.
void copy_bytes_value(std::vector<uint8_t>& block, const uint8_t* bytes, uint32_t length);
// A table of `count` 32-bit numbers from a converted block of 2- or 4-byte
// elements (2-byte ones widened): 0, or -1 for any other element size, with
// the zeroed table left in `table`.
int copy_longs_value(std::vector<uint32_t>& table, const uint8_t* values, uint32_t element_size,
                     uint32_t count);
// `count` bytes, the low 8 bits of each 16-bit value of the converted block
// of `length` bytes; values that the block does not hold give 0.
void copy_color_map(std::vector<uint8_t>& block, const uint8_t* values, uint32_t length,
                    uint32_t count);

// Byte-order conversion for an "MM" file.
uint16_t swap16(uint16_t number);
uint32_t swap32(uint32_t number);
void swap64(uint8_t* block);
// Converts a value block of `count` elements of field `type` in place, so that
// every number in it is least significant byte first.
void swap_values(uint16_t type, uint32_t count, uint8_t* block);
