// The text of faxcheck's report: JSON strings from bytes that may not be
// UTF-8, base64, times, and the reading of a report's lines back (for
// --resume).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Whether `bytes` are valid UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).
bool is_utf8(std::string_view bytes);

// `bytes` as a JSON string, quotes included: every byte that is not part of
// a valid UTF-8 sequence becomes U+FFFD, control characters are escaped.
std::string json_string(std::string_view bytes);

// Standard base64 with padding, and back (nullopt on anything else).
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

// Seconds since 1970 as "2009-04-12T10:31:07Z".
std::string utc_time_text(int64_t seconds);

// A number with at most six significant digits, whole numbers as integers:
// "204", "195.58".
std::string json_number(double value);

// What --resume needs of one line of a report. A line that is not one whole
// JSON object with a string "path" gives nullopt.
struct ReportedFile {
  std::string path;          // the exact bytes: from path_b64 when given
  std::string bytes;         // the "bytes" value as written, "null" when null
  std::string mtime;         // the "mtime" string, "null" when null
  std::string status;
};
std::optional<ReportedFile> read_report_line(std::string_view line);

// The key by which a file is found again in a report: its path bytes, size
// and modification time.
std::string report_key(std::string_view path, std::string_view bytes, std::string_view mtime);

// The size and modification time of the file a path leads to, as the report
// writes them and --resume reads them back: "null" when it leads to none.
struct FileFacts {
  std::string bytes = "null";
  std::string mtime = "null";  // the time's text, unquoted
};

// How one file came out.
struct FileOutcome {
  std::string status;
  std::string error;
  std::string signal;  // crashed: the signal's name, empty for an exit
  int exit_code = 0;   // crashed by an exit without a result
  std::string pages = "[]";
  uint32_t page_count = 0;
  uint64_t damaged_rows = 0;
  bool worker_goes_on = false;  // the worker that sent it takes another file
  double ms = -1;               // the time the worker took, when it said
};

// The report's line for one file, its newline included: the path as a JSON
// string, and its exact bytes in base64 as well when they are not UTF-8.
std::string report_line(const std::string& path, const FileFacts& facts, double ms, const FileOutcome& o);
