// Fuzz target: faxcheck's report line for an arbitrary path (any bytes) and
// message, with the file's status, signal and facts taken from the input's
// first bytes. The line must be exactly one line of strict JSON (checked by
// a small parser of its own here, not the report's reader), one object whose
// "path" gives the path back: decoded, the path itself where it is UTF-8,
// otherwise "path_b64" decodes to its exact bytes. The message comes back in
// "error" the same way, and --resume's reading of the line finds the path's
// exact bytes, the status and the facts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "audit/report_text.h"

// Input layout:
//   byte 0     bits 0-2 the status; bits 3-4 the signal of a crashed worker
//              (none, a name, a name that needs escaping, a number); bit 5 the
//              file's facts known; bit 6 the pages of a read file
//   bytes 1-2  the path's length, little-endian (cut to what follows)
//   bytes 3-10 the modification time, seconds, little-endian two's complement
//   the rest   the path, then the message
namespace {

constexpr size_t header_size = 11;

constexpr const char* statuses[8] = {"clean",   "mislabelled", "damaged",   "unreadable",
                                     "not-tiff", "timeout",    "too-large", "crashed"};
constexpr const char* signals[4] = {"", "SIGSEGV", "SIG\"\\\n", "SIG99"};

[[noreturn]] void fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "report target: %s\nline: %s\n", what, line.c_str());
  std::abort();
}

// ---- a strict JSON reader (RFC 8259), for the check only

enum class Kind { string, number, literal, object, array };

struct Member {
  Kind kind = Kind::literal;
  std::string text;  // a string decoded to UTF-8 bytes; a number or literal as written
};

struct Parser {
  std::string_view s;
  size_t at = 0;
  int depth = 0;

  bool more() const { return at < s.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(s[at]); }
  void space() {
    while (more() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n')) ++at;
  }
  bool take(char c) {
    space();
    if (!more() || s[at] != c) return false;
    ++at;
    return true;
  }

  static void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool hex4(uint32_t& value) {
    if (s.size() - at < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s[at++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // One raw UTF-8 sequence, decoded strictly: no overlong forms, no
  // surrogates, nothing above U+10FFFF.
  bool raw_character(std::string& out) {
    const unsigned char c = peek();
    size_t length = 0;
    uint32_t cp = 0, least = 0;
    if (c < 0x80) length = 1, cp = c;
    else if ((c & 0xE0) == 0xC0) length = 2, cp = c & 0x1Fu, least = 0x80;
    else if ((c & 0xF0) == 0xE0) length = 3, cp = c & 0x0Fu, least = 0x800;
    else if ((c & 0xF8) == 0xF0) length = 4, cp = c & 0x07u, least = 0x10000;
    else return false;
    if (s.size() - at < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(s[at + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = cp << 6 | (b & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.append(s.substr(at, length));
    at += length;
    return true;
  }

  bool string(std::string& out) {
    if (!take('"')) return false;
    for (;;) {
      if (!more()) return false;
      const unsigned char c = peek();
      if (c == '"') {
        ++at;
        return true;
      }
      if (c < 0x20) return false;  // control characters must be escaped
      if (c != '\\') {
        if (!raw_character(out)) return false;
        continue;
      }
      ++at;
      if (!more()) return false;
      const char e = s[at++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone low surrogate
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (s.size() - at < 2 || s[at] != '\\' || s[at + 1] != 'u') return false;
            at += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  bool digits() {
    const size_t start = at;
    while (more() && s[at] >= '0' && s[at] <= '9') ++at;
    return at > start;
  }

  bool number(std::string& out) {
    const size_t start = at;
    if (more() && s[at] == '-') ++at;
    if (!more()) return false;
    if (s[at] == '0') ++at;
    else if (!digits()) return false;
    if (more() && s[at] == '.') {
      ++at;
      if (!digits()) return false;
    }
    if (more() && (s[at] == 'e' || s[at] == 'E')) {
      ++at;
      if (more() && (s[at] == '+' || s[at] == '-')) ++at;
      if (!digits()) return false;
    }
    out = std::string(s.substr(start, at - start));
    return true;
  }

  bool value(Member* m) {
    Member scratch;
    Member& v = m != nullptr ? *m : scratch;
    space();
    if (!more() || ++depth > 64) return false;
    bool ok = false;
    const char c = s[at];
    if (c == '"') {
      v.kind = Kind::string;
      ok = string(v.text);
    } else if (c == '{') {
      v.kind = Kind::object;
      ok = object(nullptr);
    } else if (c == '[') {
      v.kind = Kind::array;
      ++at;
      ok = true;
      if (!take(']')) {
        do ok = value(nullptr);
        while (ok && take(','));
        ok = ok && take(']');
      }
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      v.kind = Kind::number;
      ok = number(v.text);
    } else {
      v.kind = Kind::literal;
      for (const char* word : {"true", "false", "null"}) {
        if (s.substr(at, std::strlen(word)) == word) {
          at += std::strlen(word);
          v.text = word;
          ok = true;
          break;
        }
      }
    }
    --depth;
    return ok;
  }

  // An object; its members by key when `members` is given. A key twice is refused.
  bool object(std::map<std::string, Member>* members) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      std::string key;
      Member m;
      if (!string(key) || !take(':') || !value(&m)) return false;
      if (members != nullptr && !members->emplace(key, m).second) return false;
    } while (take(','));
    return take('}');
  }
};

// Whether `bytes` are valid UTF-8, by the same strict decoding.
bool valid_utf8(std::string_view bytes) {
  Parser p{bytes, 0, 0};
  std::string scratch;
  while (p.more())
    if (!p.raw_character(scratch)) return false;
  return true;
}

// Standard base64 with padding, strictly; nullopt on anything else.
std::optional<std::string> from_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      uint32_t v = 0;
      if (c >= 'A' && c <= 'Z') v = static_cast<uint32_t>(c - 'A');
      else if (c >= 'a' && c <= 'z') v = static_cast<uint32_t>(c - 'a' + 26);
      else if (c >= '0' && c <= '9') v = static_cast<uint32_t>(c - '0' + 52);
      else if (c == '+') v = 62;
      else if (c == '/') v = 63;
      else if (c == '=' && i + 4 == text.size() && k >= 2) ++pad;
      else return std::nullopt;
      if (pad > 0 && c != '=') return std::nullopt;
      group = group << 6 | v;
    }
    out += static_cast<char>(group >> 16);
    if (pad < 2) out += static_cast<char>(group >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

// The member `key` as a string, or a failure.
const std::string& string_member(const std::map<std::string, Member>& members, const char* key,
                                 const std::string& line) {
  const auto found = members.find(key);
  if (found == members.end() || found->second.kind != Kind::string) fail(key, line);
  return found->second.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < header_size) return 0;
  const uint8_t flags = data[0];
  const size_t path_length = std::min<size_t>(data[1] | size_t{data[2]} << 8, size - header_size);
  uint64_t mtime = 0;
  for (size_t i = 0; i < 8; ++i) mtime |= uint64_t{data[3 + i]} << (8 * i);
  const char* text = reinterpret_cast<const char*>(data + header_size);
  const std::string path(text, path_length);
  const std::string message(text + path_length, size - header_size - path_length);

  FileFacts facts;
  if ((flags & 0x20) != 0) {
    facts.bytes = std::to_string(size);
    facts.mtime = utc_time_text(static_cast<int64_t>(mtime));
  }
  FileOutcome outcome;
  outcome.status = statuses[flags & 7];
  outcome.error = message;
  outcome.signal = signals[(flags >> 3) & 3];
  outcome.exit_code = static_cast<int>(static_cast<int32_t>(mtime >> 32));
  if ((flags & 0x40) != 0) {
    outcome.pages = "[{\"page\":1,\"read_as\":\"g4\",\"damaged_rows\":[[0,2]]}]";
    outcome.page_count = 1;
  }
  const double ms = static_cast<double>(mtime & 0xFFFFFF) / 16;
  const std::string line = report_line(path, facts, ms, outcome);

  if (line.empty() || line.back() != '\n') fail("a line without its newline", line);
  if (line.find('\n') != line.size() - 1) fail("more than one line", line);
  const std::string_view json(line.data(), line.size() - 1);
  Parser parser{json, 0, 0};
  std::map<std::string, Member> members;
  if (!parser.object(&members)) fail("not a JSON object", line);
  parser.space();
  if (parser.more()) fail("more after the object", line);

  // The path back: itself where it is UTF-8, else its exact bytes in base64.
  const std::string& reported_path = string_member(members, "path", line);
  if (valid_utf8(path)) {
    if (reported_path != path) fail("the path does not come back", line);
    if (members.count("path_b64") != 0) fail("path_b64 for a UTF-8 path", line);
  } else {
    if (!valid_utf8(reported_path)) fail("the path's string is not UTF-8", line);
    const std::optional<std::string> exact = from_base64(string_member(members, "path_b64", line));
    if (!exact || *exact != path) fail("path_b64 does not give the path's bytes", line);
  }
  if (message.empty()) {
    if (members.count("error") != 0) fail("an error without a message", line);
  } else if (valid_utf8(message) && string_member(members, "error", line) != message) {
    fail("the message does not come back", line);
  }
  if (string_member(members, "status", line) != outcome.status) fail("another status", line);
  for (const char* key : {"bytes", "mtime", "ms", "pages"})
    if (members.count(key) == 0) fail(key, line);
  if (outcome.status == "crashed" && members.count("signal") == 0) fail("a crash without its signal", line);

  // --resume's reading of the line: the same path bytes, status and facts.
  const std::optional<ReportedFile> read = read_report_line(json);
  if (!read) fail("--resume cannot read the line", line);
  if (read->path != path) fail("--resume reads another path", line);
  if (read->status != outcome.status) fail("--resume reads another status", line);
  if (read->bytes != facts.bytes || read->mtime != facts.mtime) fail("--resume reads other facts", line);
  return 0;
}
