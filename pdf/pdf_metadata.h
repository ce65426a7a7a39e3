// What a PDF says about itself: the Info dictionary (title, producer, dates)
// and, for PDF/A-2b, the XMP metadata holding the same values and the output
// intent with its grey ICC profile.
#pragma once

#include <cstdint>
#include <string>

#include "pdf/pdf_objects.h"

struct PdfMetadata {
  std::string title;     // UTF-8; bytes that are not are shown as U+FFFD
  std::string producer;  // UTF-8
  int64_t time = 0;      // creation time, seconds since 1970-01-01 UTC
  bool pdfa = false;     // PDF/A-2b: the XMP metadata and the output intent too
};

// The latest time the dates can show: 9999-12-31 23:59:59 UTC.
inline constexpr int64_t pdf_latest_time = 253402300799;

// `time` (0 to pdf_latest_time) as a PDF date, "D:20240102030405+00'00'",
// and as an XMP date, "2024-01-02T03:04:05+00:00".
std::string pdf_date(int64_t time);
std::string xmp_date(int64_t time);

// UTF-8 text as a PDF text string: a literal string when it is printable
// ASCII, else UTF-16BE with its byte order mark in hex. Control characters
// and bytes that are not UTF-8 become U+FFFD, as in xml_text.
std::string pdf_text_string(const std::string& utf8);

// The same text for XML character data, with &, < and > escaped.
std::string xml_text(const std::string& utf8);

// Writes the Info dictionary; returns its object number.
uint32_t pdf_write_info(PdfFile& file, const PdfMetadata& metadata);

// The catalog's entries for PDF/A: /Metadata and /OutputIntents, with the
// objects they name written.
std::string pdf_write_pdfa_entries(PdfFile& file, const PdfMetadata& metadata);
