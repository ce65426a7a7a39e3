// Page and image dictionaries, the page tree and the catalog.
#include "pdf/pdf_pages.h"

#include <cinttypes>

namespace {

std::string ref(uint32_t number) { return std::to_string(number) + " 0 R"; }

}  // namespace

// The nine padded digits keep the fraction's leading zeros: 1,050,000,000 gives "1.050000000",
// then "1.05". For 612,000,000,000 the zeros go as far as the point, then the point itself,
// leaving "612"; zeros before the point are never reached.
std::string pdf_points(uint64_t billionths) {
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 ".%09" PRIu64, billionths / 1000000000, billionths % 1000000000);
  std::string number = text;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number;
}

void pdf_begin_document(PdfDocument& document, FILE* out, const PdfMetadata& metadata) {
  document = PdfDocument{};
  document.metadata = metadata;
  pdf_begin_file(document.file, out);
  // Reserved first because each page names it as /Parent, while its list of kids is known only in
  // pdf_finish_document.
  document.page_tree = pdf_reserve_object(document.file);
}

void pdf_begin_image_page(PdfDocument& document, const PdfImagePage& page) {
  PdfFile& file = document.file;
  // All four numbers are needed before anything is written, since the objects refer to each other.
  // With the page tree as object 1, the first page takes 2 to 5 and the second 6 to 9.
  const uint32_t page_object = pdf_reserve_object(file);
  const uint32_t content = pdf_reserve_object(file);
  const uint32_t image = pdf_reserve_object(file);
  document.length_object = pdf_reserve_object(file);
  document.pages.push_back(page_object);

  const std::string width = pdf_points(page.width);
  const std::string height = pdf_points(page.height);
  pdf_begin_object(file, page_object);
  pdf_write(file, "<< /Type /Page /Parent " + ref(document.page_tree) + " /MediaBox [0 0 " + width + " " + height +
                      "] /Resources << /XObject << /Im1 " + ref(image) + " >> >> /Contents " + ref(content) +
                      " >>\n");
  pdf_end_object(file);

  // An image is drawn in a unit square, so the matrix scales it to the page's width and height.
  const std::string drawing = "q\n" + width + " 0 0 " + height + " 0 0 cm\n/Im1 Do\nQ\n";
  pdf_begin_object(file, content);
  pdf_write(file, "<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing + "endstream\n");
  pdf_end_object(file);

  const std::string columns = std::to_string(page.columns);
  const std::string rows = std::to_string(page.rows);
  std::string dictionary = "<< /Type /XObject /Subtype /Image /Width " + columns + " /Height " + rows +
                           " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << "
                           "/K -1 /Columns " + columns + " /Rows " + rows +
                           (page.black_is_1 ? " /BlackIs1 true" : "") + " >>";
  pdf_begin_object(file, image);
  // The image's length is not known until its data have passed, so the dictionary points to an
  // object written afterwards.
  pdf_write(file, dictionary + " /Length " + ref(document.length_object) + " >>\nstream\n");
  // Noted after the line "stream" has been written, so that the dictionary is not counted as data.
  document.stream_start = file.offset;
}

void pdf_image_data(PdfDocument& document, const void* data, size_t size) { pdf_write(document.file, data, size); }

void pdf_end_image_page(PdfDocument& document) {
  PdfFile& file = document.file;
  // Measured before the newline ahead of "endstream", which is not part of the data. As the
  // difference of two offsets it covers any number of pieces, and also bytes filled in place and
  // kept with pdf_keep_room.
  const uint64_t length = file.offset - document.stream_start;
  pdf_write(file, "\nendstream\n");
  pdf_end_object(file);
  pdf_begin_object(file, document.length_object);
  pdf_write(file, std::to_string(length) + "\n");
  pdf_end_object(file);
  document.length_object = 0;
}

bool pdf_finish_document(PdfDocument& document) {
  PdfFile& file = document.file;
  pdf_begin_object(file, document.page_tree);
  std::string kids;
  for (const uint32_t page : document.pages) {
    if (!kids.empty()) kids += ' ';
    kids += ref(page);
  }
  pdf_write(file, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(document.pages.size()) + " >>\n");
  pdf_end_object(file);

  const uint32_t info = pdf_write_info(file, document.metadata);
  std::string catalog_entries = "/Type /Catalog /Pages " + ref(document.page_tree);
  if (document.metadata.pdfa) {
    catalog_entries += ' ';
    // This writes objects of its own, so it has to run before the catalog's object is opened; one
    // object cannot begin inside another.
    catalog_entries += pdf_write_pdfa_entries(file, document.metadata);
  }
  const uint32_t catalog = pdf_reserve_object(file);
  pdf_begin_object(file, catalog);
  pdf_write(file, "<< " + catalog_entries + " >>\n");
  pdf_end_object(file);
  return pdf_finish_file(file, catalog, info);
}
