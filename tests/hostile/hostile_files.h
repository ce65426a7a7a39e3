// Hostile TIFF files built in memory: pages of every coding cut short and
// with bits flipped, sizes out of all proportion to the data, streams that
// never end a row or never clear a table, strips and tiles pointing where
// nothing is. Each comes with what the programs must answer: one of the
// viewer's own messages, or (where damage can decode into some page) a whole
// page written. The table test, the memory measurement and the fuzz seeds all
// take their files from here.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace hostile {

// The messages a hostile file may end with in fax2pbm: the viewer's, with
// fax2pbm's own option in the advice after a bad code; "%s" stands for the
// file's path as fax2pbm prints it.
inline constexpr const char bad_code[] = "Invalid line width or code.  Try -d option.";
inline constexpr const char no_room[] = "Not enough room for image buffer";
inline constexpr const char bad_directory[] = "Error reading IFD in %s";
inline constexpr const char invalid_file[] = "Invalid TIFF file %s";
inline constexpr const char not_ccitt[] = "TIFF file %s is not compressed using G3 or G4";
inline constexpr const char not_tiff[] = "%s is not a proper TIFF file";
// "Status is N"
std::string status(int32_t n);

struct HostileFile {
  std::string name;
  std::vector<uint8_t> bytes;
  // The messages fax2pbm may end with (exit 1), one line on standard error
  // after "fax2pbm: ".
  std::vector<std::string> messages;
  // True where the damage may leave a stream that still decodes: exit 0 with
  // every page written whole is then right as well.
  bool may_decode = false;
  // The largest page buffer the file's pages declare (bytes of rows, within
  // the default buffer limit; 0 when every page is refused before its buffer
  // is allocated): what the memory bound allows beyond its fixed share.
  uint64_t page_buffer = 0;
  // True where the forgiving reading (fax2pbm -d) must write every page:
  // damaged CCITT pages (in strips, or tiles read as strips) and uncompressed
  // rows cut short, whose buffer is within the limit and rows within the
  // decoder's width. Elsewhere it may also end with one of `messages`.
  bool forgiven = false;
};

// The file's status in faxcheck's report, which reads files as fax2pbm -d
// does: "clean" for a file that decodes; where the forgiving reading writes
// every page, "damaged" (or "clean" where the damage may decode); elsewhere
// "unreadable" (or "clean" where it may decode). The first is the one the
// damage is built to give.
std::vector<std::string> audit_statuses(const HostileFile& h);

// Test failures name the file, not its bytes.
inline void PrintTo(const HostileFile& h, std::ostream* os) { *os << h.name; }

// Every hostile file of the codings the viewer reads.
std::vector<HostileFile> hostile_files();

// The sound pages the damaged ones are made from: one of each coding in one
// strip, in strips and in tiles. Each must decode whole.
std::vector<HostileFile> sound_files();

// Pages of up to a hundred megabytes, from small files or from a large strip
// of noise: too costly to build for every test, they are for the memory
// measurement only. The sound ones must decode whole.
std::vector<HostileFile> large_files();

// Two files of many pages for the viewer's page grid, for the memory
// measurement only: a thousand pages of one pixel, and every hostile file's
// page as a page of one file. `page_buffer` is the largest page's.
std::vector<HostileFile> grid_files();

// `message` with its "%s" replaced by `path`.
std::string with_path(const std::string& message, const std::string& path);

}  // namespace hostile
