// Objects, offsets, the cross-reference table and the trailer.
#include "pdf/pdf_objects.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <new>

namespace {

// `size` bytes to `out`, taken into the digest.
void put_out(PdfFile& file, const void* data, size_t size) {
  if (file.failed || size == 0) return;
  digest_add(file.digest, data, size);
  // A short count means the write failed. errno is read straight away, before another call can
  // change it.
  if (std::fwrite(data, 1, size, file.out) != size) {
    file.failed = true;
    file.error = errno;
  }
}

}  // namespace

// Empties the buffer even when the write fails, so later calls can go on using it without running
// past its end.
bool pdf_flush(PdfFile& file) {
  put_out(file, file.buffer.get(), file.buffered);
  file.buffered = 0;
  return !file.failed;
}

void pdf_write(PdfFile& file, const void* data, size_t size) {
  if (file.failed || size == 0) return;
  file.offset += size;
  // With 262,000 of the 262,144 bytes in use, a piece of 144 still fits; one of 200 sends the
  // buffer out first and then starts it anew.
  if (size <= pdf_buffer_size - file.buffered) {
    std::memcpy(file.buffer.get() + file.buffered, data, size);
    file.buffered += size;
    return;
  }
  pdf_flush(file);
  // The gathered bytes have just gone out, so bytes that bypass the buffer still land in order.
  if (size >= pdf_buffer_size) {
    put_out(file, data, size);
  } else {
    std::memcpy(file.buffer.get(), data, size);
    file.buffered = size;
  }
}

void pdf_write(PdfFile& file, const std::string& text) { pdf_write(file, text.data(), text.size()); }

uint8_t* pdf_room(PdfFile& file, size_t least, size_t& room) {
  // A flush frees the whole buffer, so `least` is met as long as it is no more than
  // pdf_buffer_size.
  if (least > pdf_buffer_size - file.buffered) pdf_flush(file);
  room = pdf_buffer_size - file.buffered;
  return file.failed ? nullptr : file.buffer.get() + file.buffered;
}

// Call it after filling the room and before any other write: until then the bytes count neither in
// the buffer nor in the offset. `size` must not exceed the room given.
void pdf_keep_room(PdfFile& file, size_t size) {
  file.buffered += size;
  file.offset += size;
}

void pdf_begin_file(PdfFile& file, FILE* out) {
  file = PdfFile{};
  file.out = out;
  file.buffer.reset(new (std::nothrow) uint8_t[pdf_buffer_size]);
  if (!file.buffer) {
    file.failed = true;
    file.error = ENOMEM;
    return;
  }
  // These are 15 bytes, so no object can start at offset 0, which is left to mean "reserved only".
  pdf_write(file, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

uint32_t pdf_reserve_object(PdfFile& file) {
  // Numbers start at 1, because entry 0 of the table heads the list of free objects.
  file.object_offsets.push_back(0);
  return static_cast<uint32_t>(file.object_offsets.size());
}

namespace {

// Past what the cross-reference table can hold.
void fail_too_large(PdfFile& file) {
  if (!file.failed) file.error = EFBIG;
  file.failed = true;
}

}  // namespace

void pdf_begin_object(PdfFile& file, uint32_t number) {
  if (file.offset > pdf_max_offset) fail_too_large(file);
  file.object_offsets[number - 1] = file.offset;
  pdf_write(file, std::to_string(number) + " 0 obj\n");
}

void pdf_end_object(PdfFile& file) { pdf_write(file, "endobj\n"); }

std::string pdf_xref_entry(uint64_t offset) {
  char entry[32];
  // 10 digits, a space, 5 digits, a space, the letter and CR LF make 20 bytes; an eleventh digit
  // would break the fixed width.
  std::snprintf(entry, sizeof entry, "%010" PRIu64 " 00000 n\r\n", offset);
  return entry;
}

bool pdf_finish_file(PdfFile& file, uint32_t root, uint32_t info) {
  // Taken before the table is written, because startxref must give the offset of the word "xref".
  const uint64_t table = file.offset;
  if (table > pdf_max_offset) fail_too_large(file);
  const size_t size = file.object_offsets.size() + 1;
  std::string text = "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f\r\n";
  pdf_write(file, text);
  for (const uint64_t offset : file.object_offsets) {
    if (offset == 0) file.failed = true;  // reserved, never written
    pdf_write(file, pdf_xref_entry(offset));
  }
  // The identifier: the digest of everything before the trailer.
  pdf_flush(file);
  const std::array<uint8_t, 16> id = digest_finish(file.digest);
  std::string hex;
  for (const uint8_t byte : id) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", byte);
    hex += two;
  }
  pdf_write(file, "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) + " 0 R /Info " +
                      std::to_string(info) + " 0 R /ID [<" + hex + "> <" + hex + ">] >>\nstartxref\n" +
                      std::to_string(table) + "\n%%EOF\n");
  return pdf_flush(file);
}
