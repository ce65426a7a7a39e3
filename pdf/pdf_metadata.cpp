// The Info dictionary, the XMP packet and the output intent: one set of
// values, written in each one's own form.
#include "pdf/pdf_metadata.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "pdf/icc_grey.h"

namespace {

// Stands in for input that cannot be kept, so that bad text yields a visible mark and not a
// failure.
constexpr uint32_t replacement = 0xFFFD;

// The code points of `utf8`: each malformed byte, surrogate, overlong form and
// control character as U+FFFD.
std::vector<uint32_t> code_points(const std::string& utf8) {
  std::vector<uint32_t> points;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const unsigned char lead = s[i];
    uint32_t point = replacement;
    size_t length = 1;
    size_t extra = 0;
    // The smallest code point that needs this many bytes; anything below it is an overlong form.
    uint32_t least = 0;
    if (lead < 0x80) {
      point = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // C0 and C1 are left out of the range because they could begin only overlong forms.
      extra = 1, least = 0x80, point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, least = 0x800, point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      // Leads above F4 would give points beyond 0x10FFFF, so they fall to the last branch, as do
      // stray continuation bytes.
      extra = 3, least = 0x10000, point = lead & 0x07u;
    } else {
      point = replacement;
    }
    if (extra != 0) {
      bool good = i + extra < n;  // its continuation bytes all inside
      for (size_t k = 1; good && k <= extra; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) good = false;
        else point = point << 6 | (s[i + k] & 0x3Fu);
      }
      // Catches what the lead byte alone does not show: E0 80 AF decodes to 0x2F, below 0x800, and
      // ED A0 80 to the surrogate 0xD800.
      if (good && (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))) good = false;
      // On failure length stays 1, so decoding resumes at the very next byte: a text ending in the
      // cut-off sequence E2 82 gives two replacements.
      if (good) length = extra + 1;
      else point = replacement;
    }
    // Tabs and line breaks are replaced too. Later code relies on no control character getting
    // through, both for plain PDF strings and for XML, which forbids most of them.
    if (point < 0x20 || (point >= 0x7F && point < 0xA0)) point = replacement;
    points.push_back(point);
    i += length;
  }
  return points;
}

// Expects a point that code_points has passed, at most 0x10FFFF and no surrogate, as it checks
// neither. U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, uint32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | point >> 6);
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | point >> 12);
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | point >> 18);
    out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

struct DateParts {
  int year, month, day, hour, minute, second;
};

DateParts date_parts(int64_t time) {
  // Out-of-range times are clamped, not refused: a negative time gives 1970-01-01 00:00:00.
  if (time < 0) time = 0;
  if (time > pdf_latest_time) time = pdf_latest_time;
  const auto t = static_cast<std::time_t>(time);
  std::tm parts{};
  // Broken down in UTC, which the zero offsets written by pdf_date and xmp_date depend on.
  gmtime_r(&t, &parts);
  // tm_year counts from 1900 and tm_mon from 0.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

// A stream object of `data`, with the dictionary entries `entries`.
void write_stream_object(PdfFile& file, uint32_t number, const std::string& entries, const void* data, size_t size) {
  pdf_begin_object(file, number);
  // The size is known beforehand, so /Length can be written directly. It counts the data alone,
  // not the line break before endstream.
  pdf_write(file, "<< " + entries + " /Length " + std::to_string(size) + " >>\nstream\n");
  pdf_write(file, data, size);
  pdf_write(file, "\nendstream\n");
  pdf_end_object(file);
}

// Builds the packet from the same time, title and producer as the Info dictionary; PDF/A expects
// the two to agree, so a change to one belongs in the other. Part 2 with conformance B declares
// the file as PDF/A-2b.
std::string xmp_packet(const PdfMetadata& metadata) {
  const std::string date = xmp_date(metadata.time);
  // The begin attribute holds U+FEFF in UTF-8, which tells a reader the packet's encoding.
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
         "<pdfaid:part>2</pdfaid:part>\n"
         "<pdfaid:conformance>B</pdfaid:conformance>\n"
         "</rdf:Description>\n"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "<dc:format>application/pdf</dc:format>\n"
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
         xml_text(metadata.title) +
         "</rdf:li></rdf:Alt></dc:title>\n"
         "</rdf:Description>\n"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
         "<xmp:CreateDate>" + date + "</xmp:CreateDate>\n"
         "<xmp:ModifyDate>" + date + "</xmp:ModifyDate>\n"
         "</rdf:Description>\n"
         "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
         "<pdf:Producer>" + xml_text(metadata.producer) + "</pdf:Producer>\n"
         "</rdf:Description>\n"
         "</rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end=\"w\"?>";
}

}  // namespace

// Time 0 gives D:19700101000000+00'00'.
std::string pdf_date(int64_t time) {
  const DateParts p = date_parts(time);
  char text[96];
  std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d+00'00'", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return text;
}

// The same instant as pdf_date gives, in ISO 8601 form: time 0 is 1970-01-01T00:00:00+00:00.
std::string xmp_date(int64_t time) {
  const DateParts p = date_parts(time);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return text;
}

// Returns the string with its delimiters: a literal in parentheses when all points are printable
// ASCII, otherwise UTF-16 in hexadecimal. An empty text gives ().
std::string pdf_text_string(const std::string& utf8) {
  const std::vector<uint32_t> points = code_points(utf8);
  bool ascii = true;
  // No lower bound is needed, since code_points has replaced the controls. A replacement character
  // itself forces the hexadecimal form.
  for (const uint32_t point : points) ascii &= point < 0x7F;
  if (ascii) {
    std::string text = "(";
    for (const uint32_t point : points) {
      // Unescaped, a parenthesis could end the string early or leave it open, and a backslash
      // would start an escape.
      if (point == '(' || point == ')' || point == '\\') text += '\\';
      text += static_cast<char>(point);
    }
    return text + ")";
  }
  // The leading FEFF marks the string as big-endian UTF-16; without it a reader would take the
  // bytes as single-byte text.
  std::string text = "<FEFF";
  auto put_unit = [&text](uint32_t unit) {
    char four[8];
    std::snprintf(four, sizeof four, "%04X", unit);
    text += four;
  };
  for (const uint32_t point : points) {
    if (point < 0x10000) {
      put_unit(point);
    } else {
      // Points beyond 16 bits become a surrogate pair: for U+1F600 the remainder is 0xF600, whose
      // top bits give D83D and whose low ten bits give DE00.
      put_unit(0xD800 + ((point - 0x10000) >> 10));
      put_unit(0xDC00 + ((point - 0x10000) & 0x3FF));
    }
  }
  return text + ">";
}

// Quotation marks are not escaped, so the result suits element content but not attribute values.
// Malformed input arrives here already replaced, so the output is valid UTF-8.
std::string xml_text(const std::string& utf8) {
  std::string text;
  for (const uint32_t point : code_points(utf8)) {
    if (point == '&') text += "&amp;";
    else if (point == '<') text += "&lt;";
    else if (point == '>') text += "&gt;";
    else append_utf8(text, point);
  }
  return text;
}

// Writes the Info dictionary as an object of its own and returns its number, for the caller to
// refer to.
uint32_t pdf_write_info(PdfFile& file, const PdfMetadata& metadata) {
  const uint32_t number = pdf_reserve_object(file);
  const std::string date = pdf_date(metadata.time);
  pdf_begin_object(file, number);
  pdf_write(file, "<< /Title " + pdf_text_string(metadata.title) + " /Producer " +
                      pdf_text_string(metadata.producer) + " /CreationDate (" + date + ") /ModDate (" + date +
                      ") >>\n");
  pdf_end_object(file);
  return number;
}

// Writes three objects, the XMP packet, the ICC profile and the output intent that refers to it,
// and returns the entries pointing to them. These belong in the document catalog, which the caller
// has to write.
std::string pdf_write_pdfa_entries(PdfFile& file, const PdfMetadata& metadata) {
  const uint32_t xmp = pdf_reserve_object(file);
  const std::string packet = xmp_packet(metadata);
  write_stream_object(file, xmp, "/Type /Metadata /Subtype /XML", packet.data(), packet.size());

  const uint32_t profile = pdf_reserve_object(file);
  const std::vector<uint8_t> icc = grey_icc_profile();
  // /N is the number of colour components and must match the profile's GRAY colour space.
  write_stream_object(file, profile, "/N 1", icc.data(), icc.size());

  const uint32_t intent = pdf_reserve_object(file);
  pdf_begin_object(file, intent);
  pdf_write(file, "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (Grey, gamma 2.2) /Info "
                  "(Grey, gamma 2.2) /DestOutputProfile " + std::to_string(profile) + " 0 R >>\n");
  pdf_end_object(file);
  return "/Metadata " + std::to_string(xmp) + " 0 R /OutputIntents [" + std::to_string(intent) + " 0 R]";
}
