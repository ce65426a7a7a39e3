// The file layer of the PDF writer: bytes out with their offset counted,
// numbered objects, and the cross-reference table and trailer at the end.
// Offsets are 64-bit; the table's ten digits reach 9,999,999,999 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pdf/content_digest.h"

// The largest offset the cross-reference table can hold.
inline constexpr uint64_t pdf_max_offset = 9'999'999'999u;

// The bytes gathered before they go to the file: large writes cost the
// system far less per byte than the small pieces a PDF is made of.
inline constexpr size_t pdf_buffer_size = size_t{256} << 10;

struct PdfFile {
  FILE* out = nullptr;
  uint64_t offset = 0;  // bytes written so far, gathered ones too: the next byte's offset
  std::unique_ptr<uint8_t[]> buffer;  // pdf_buffer_size bytes, `buffered` of them in use
  size_t buffered = 0;
  // Each object's offset by number - 1; 0 while it is only reserved.
  std::vector<uint64_t> object_offsets;
  ContentDigest digest;  // of every byte handed to `out`, for the trailer's /ID
  bool failed = false;  // a write failed, or the file outgrew pdf_max_offset
  int error = 0;        // then the errno value that says why
};

// Starts the file on `out` (written from its start), with the header line
// and a comment of four bytes above 127, which marks the file as binary.
void pdf_begin_file(PdfFile& file, FILE* out);

// Writes `size` bytes, gathered in the buffer and handed to `out` when it is
// full (or at once when they would fill it anyway); a failure is kept in
// `failed`, as soon as the bytes reach `out`, and later writes are dropped.
void pdf_write(PdfFile& file, const void* data, size_t size);
void pdf_write(PdfFile& file, const std::string& text);

// Room for at least `least` bytes (at most pdf_buffer_size) in the buffer, to
// be filled in place and kept with pdf_keep_room: its start, and in `room`
// how many bytes it holds. Null once the file has failed.
uint8_t* pdf_room(PdfFile& file, size_t least, size_t& room);
void pdf_keep_room(PdfFile& file, size_t size);

// Hands the gathered bytes to `out`. False when the file has failed.
bool pdf_flush(PdfFile& file);

// A new object number, to be written later with pdf_begin_object.
uint32_t pdf_reserve_object(PdfFile& file);

// "N 0 obj" for reserved number `number`, its offset noted.
void pdf_begin_object(PdfFile& file, uint32_t number);
void pdf_end_object(PdfFile& file);

// One 20-byte cross-reference entry for an object at `offset`.
std::string pdf_xref_entry(uint64_t offset);

// The cross-reference table, the trailer (with /Root, /Info and /ID, both
// halves the digest of every byte before the trailer) and the end. Every
// reserved object must have been written. False when the file has failed.
bool pdf_finish_file(PdfFile& file, uint32_t root, uint32_t info);
