// Program flow of ifdprint: banner, command line, header checks, IFD walk.
#include "taglister/ifdprint.h"

#include <sys/stat.h>

#include <set>

#include "common/safe_text.h"
#include "taglister/tag_catalogue.h"
#include "taglister/value_printer.h"

namespace {

constexpr char heading[] = "Tag    Description                Type       Count  Value\n";

// Runs of U+2500 over the columns, separated by spaces.
void print_ruler(FILE* out) {
  // The widths follow the heading above: the columns start at 0, 7, 34, 45 and 52, for example 5 +
  // 2 = 7 and 7 + 25 + 2 = 34. A change to the heading text needs the same change here and in the
  // entry line of print_entry.
  constexpr int runs[5] = {5, 25, 10, 5, 14};
  constexpr int gaps[4] = {2, 2, 1, 2};
  for (int r = 0; r < 5; ++r) {
    for (int i = 0; i < runs[r]; ++i) std::fputs("\u2500", out);
    if (r < 4) std::fprintf(out, "%*s", gaps[r], "");
  }
  std::fputs("\n", out);
}

void report_cannot_read(const ListerState& st, const char* what, uint64_t offset) {
  std::fprintf(st.out, "Cannot read %s at offset 0x%08llX: the file ends at %llu bytes.\n", what,
               static_cast<unsigned long long>(offset),
               static_cast<unsigned long long>(st.file_size));
}

// Changes only the ASCII letters a to z, whatever the locale; other bytes, such as those of UTF-8
// characters, pass through as they are.
std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

// A "." anywhere counts, in a folder name too: "scan" becomes "scan.TIF", while "./scan" stays as
// typed.
std::string file_name_for(const std::string& argument) {
  if (argument.find('.') == std::string::npos) return argument + ".TIF";
  return argument;
}

// Only running out of memory stops the listing here; after any other result of print_value the
// walk goes on to the next entry.
IfdResult print_entry(ListerState& st, const IfdEntry& entry) {
  std::fprintf(st.out, "%4Xh  %-26s ", entry.tag, tag_label(entry.tag));
  print_type_and_count(st, entry);
  return print_value(st, entry) == ValueResult::out_of_memory ? IfdResult::stop_out_of_memory
                                                              : IfdResult::listed;
}

// Walks the IFD's layout: a 2-byte count, 12 bytes per entry, then the 4-byte offset of the next
// IFD. On every early return `next` is still 0, so the caller must look at `result` first.
IfdListing list_ifd(ListerState& st, uint32_t offset, uint32_t sequence) {
  IfdListing listing;
  uint8_t count_bytes[2];
  if (read_at(st, offset, count_bytes, 2) != 2) {
    report_cannot_read(st, "the entry count", offset);
    listing.result = IfdResult::stop_error;
    return listing;
  }
  const uint16_t entries = to_host16(st, count_bytes);
  std::fprintf(st.out, "\n[IFD:%u @ 0x%08X, %u entries]\n", sequence, offset, entries);
  std::fputs(heading, st.out);
  print_ruler(st.out);

  // Held in 64 bits because an offset near 4 GiB would wrap in 32: 0xFFFFFFFF + 2 must give
  // 0x100000001, not 1.
  uint64_t position = uint64_t{offset} + 2;
  for (uint16_t index = 0; index < entries; ++index, position += 12) {
    uint8_t raw[12];
    if (read_at(st, position, raw, 12) != 12) {
      report_cannot_read(st, "the entry", position);
      listing.result = IfdResult::stop_error;
      return listing;
    }
    IfdEntry entry;
    entry.tag = to_host16(st, raw);
    entry.type = to_host16(st, raw + 2);
    entry.count = to_host32(st, raw + 4);
    // The four value bytes stay in file order, since whether they hold a value or an offset
    // depends on the entry's type and count.
    std::copy(raw + 8, raw + 12, entry.value.begin());
    if (entry.count == 0) {
      std::fputs("Improper entry count of 0\n", st.out);
      listing.result = IfdResult::stop_error;
      return listing;
    }
    const IfdResult printed = print_entry(st, entry);
    if (printed != IfdResult::listed) {
      listing.result = printed;
      return listing;
    }
    // A report that no longer reaches its reader is not worth finishing.
    if (std::ferror(st.out)) {
      listing.result = IfdResult::stop_error;
      return listing;
    }
  }

  // The loop leaves `position` just past the last entry: an IFD at 8 with 3 entries has its next
  // offset at 8 + 2 + 36 = 46.
  uint8_t next_bytes[4];
  if (read_at(st, position, next_bytes, 4) != 4) {
    report_cannot_read(st, "the next IFD offset", position);
    listing.result = IfdResult::stop_error;
    return listing;
  }
  listing.next = to_host32(st, next_bytes);
  return listing;
}

int list_tiff_file(FILE* file, const std::string& name, FILE* out) {
  ListerState st;
  open_lister_state(st, file, out);

  uint8_t header[8];
  // The length test comes first, so that the header bytes are looked at only when all 8 were read.
  if (read_at(st, 0, header, 8) != 8 ||
      !((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M'))) {
    std::fprintf(out, "%s is not a valid TIFF file.\n", safe_text(name).c_str());
    return 1;
  }
  // Must be set before the first to_host call: 42 is stored as 2A 00 in Intel order and as 00 2A
  // in Motorola order.
  st.intel_order = header[0] == 'I';
  if (to_host16(st, header + 2) != 42) {
    std::fprintf(out, "%s is not a valid TIFF file.\n", safe_text(name).c_str());
    return 1;
  }
  std::fprintf(out, "Tags for '%s', bytes in %s order\n", safe_text(upper_case(name)).c_str(),
               st.intel_order ? "Intel" : "Motorola");

  // Every IFD listed so far, so that a chain that loops back ends.
  std::set<uint32_t> listed;
  uint32_t sequence = 0;
  // An offset of 0 ends the chain; if the header itself holds 0, no IFD is listed and the exit
  // code is 0.
  for (uint32_t next = to_host32(st, header + 4); next != 0;) {
    // insert reports false for an offset already in the set: a chain 8, 200, 8 prints two IFDs and
    // then stops with exit code 1.
    if (!listed.insert(next).second) {
      std::fprintf(out, "The IFD at offset 0x%08X was listed before: the IFD chain loops.\n", next);
      return 1;
    }
    const IfdListing listing = list_ifd(st, next, ++sequence);
    if (listing.result == IfdResult::stop_error || std::ferror(out)) return 1;
    if (listing.result == IfdResult::stop_out_of_memory) return 0;
    next = listing.next;
  }
  return 0;
}

namespace {

// Banner, command line and the listing; the exit code as the report sees it.
int list_argument(int argc, char** argv, FILE* out) {
  std::fputs("\nIFDPRINE - display TIFF tags\n\n", out);
  if (argc != 2) {
    std::fputs("usage:  IFDPRINT  filename\n", out);
    return 1;
  }
  const std::string name = file_name_for(argv[1]);
  FILE* file = std::fopen(name.c_str(), "rb");
  struct stat info {};
  // On POSIX systems fopen can open a folder for reading, so the type is checked on the open file;
  // a folder then gets the same message as a file that cannot be opened.
  if (file && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
    std::fclose(file);
    file = nullptr;
  }
  if (!file) {
    std::fprintf(out, "Unable to open %s\n", safe_text(name).c_str());
    return 1;
  }
  const int code = list_tiff_file(file, name, out);
  std::fclose(file);
  return code;
}

}  // namespace

// The flush comes before the verdict because a short report may sit in the buffer until then;
// ferror also catches a write that failed earlier.
int run_ifdprint(int argc, char** argv, FILE* out, FILE* err) {
  const int code = list_argument(argc, argv, out);
  // A report lost on its way (a full disk, say) is a failure,
  // whatever the listing found; it is said where the report cannot go.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fputs("ifdprint: write error on standard output\n", err);
    return 1;
  }
  return code;
}
