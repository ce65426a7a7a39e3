// A PDF document of image pages, written as it goes: each page (its
// dictionary, content stream and image) as soon as its data are there, the
// page tree, catalog and metadata at the end. What it holds in memory is a
// few numbers per page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pdf/pdf_metadata.h"
#include "pdf/pdf_objects.h"

// One page: a bi-level image that fills it.
struct PdfImagePage {
  uint32_t columns = 0;
  uint32_t rows = 0;
  // The page's size in billionths of a point.
  uint64_t width = 0;
  uint64_t height = 0;
  // The data are Group 4 (T.6) coded; with black_is_1 the coding's black
  // runs are white on the page (/BlackIs1).
  bool black_is_1 = false;
};

struct PdfDocument {
  PdfFile file;
  PdfMetadata metadata;
  uint32_t page_tree = 0;
  std::vector<uint32_t> pages;  // every page's object number, in order
  uint32_t length_object = 0;   // while an image is written: the object of its /Length
  uint64_t stream_start = 0;    // and the offset of its first byte
};

// A number of points given in billionths, as the shortest decimal text.
std::string pdf_points(uint64_t billionths);

// Starts the document on `out`.
void pdf_begin_document(PdfDocument& document, FILE* out, const PdfMetadata& metadata);

// Writes the page's dictionary and content and opens its image: the image's
// data follow through pdf_image_data, in as many pieces as they come.
void pdf_begin_image_page(PdfDocument& document, const PdfImagePage& page);
void pdf_image_data(PdfDocument& document, const void* data, size_t size);
void pdf_end_image_page(PdfDocument& document);

// Writes the page tree, the metadata, the catalog and the cross-reference
// table. False when any write failed (the file is then no whole PDF).
bool pdf_finish_document(PdfDocument& document);
