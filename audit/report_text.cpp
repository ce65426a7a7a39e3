// JSON text for the report and a small reader of it.
#include "audit/report_text.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0.
size_t utf8_sequence(std::string_view s, size_t i) {
  // Plain char may be signed, so bytes go through unsigned char; otherwise 0xC3 would be negative
  // and pass as below 0x80.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to 0, as do stray
  // continuation bytes 0x80 to 0xBF.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    // Below 0xA0 the sequence would encode a value under 0x800, which has a two-byte form; the
    // 0x90 limit after 0xF0 does the same for four bytes.
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // This must come before the continuation bytes are read, as a sequence may be cut off by the end
  // of the text.
  if (i + length > s.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

const char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A reader of one JSON text: it checks the whole grammar, keeping only the
// top-level members that --resume needs.
struct JsonReader {
  std::string_view text;
  // Index of the next unread byte. Apart from take(), a method that fails does not put it back, so
  // the caller has to give up the whole text.
  size_t at = 0;

  void skip_space() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  }
  // Skips white space, then consumes `c` if it is next. A mismatch consumes only the white space,
  // so callers can try another character.
  bool take(char c) {
    skip_space();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(uint32_t& value) {
    if (at + 4 > text.size()) return false;
    value = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex(text[at++]);
      if (h < 0) return false;
      value = value * 16 + static_cast<uint32_t>(h);
    }
    return true;
  }
  static void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Reads a quoted string into `out` with its escapes decoded, replacing what was there. Raw
  // control characters, invalid UTF-8, unknown escapes and a missing closing quote all fail,
  // possibly leaving a partial result in `out`.
  bool string(std::string& out) {
    skip_space();
    if (at >= text.size() || text[at] != '"') return false;
    ++at;
    out.clear();
    while (at < text.size()) {
      const char c = text[at];
      if (c == '"') {
        ++at;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        const size_t n = utf8_sequence(text, at);
        if (n == 0) return false;
        out.append(text.substr(at, n));
        at += n;
        continue;
      }
      if (++at >= text.size()) return false;
      const char e = text[at++];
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
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (at + 2 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
            at += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          put_utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  // Checks the JSON number grammar but keeps the text as written, with no conversion, so a large
  // size loses no digits and can be compared as text.
  bool number(std::string& out) {
    skip_space();
    const size_t start = at;
    if (at < text.size() && text[at] == '-') ++at;
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // Refuses a missing integer part and leading zeros: "-" and "012" fail, while "0" and "0.5"
    // pass.
    if (at == digits || (text[digits] == '0' && at - digits > 1)) return false;
    if (at < text.size() && text[at] == '.') {
      const size_t fraction = ++at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      if (at == fraction) return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      const size_t exponent = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      if (at == exponent) return false;
    }
    out.assign(text.substr(start, at - start));
    return true;
  }
  // Doesn't look at what follows the word: in "trueish" the rest is left over, and the caller
  // fails when it finds no comma or closing bracket. substr throws if `at` is past the end, so
  // value() checks that first.
  bool word(std::string_view w) {
    if (text.substr(at, w.size()) != w) return false;
    at += w.size();
    return true;
  }
  // Any value; its text in `scalar` when it is a string, number or null.
  bool value(int depth, std::string* scalar, bool* is_string) {
    // Each nested object or array recurses one level deeper, so this limit bounds the stack a
    // deeply nested line can use.
    if (depth > 64) return false;
    skip_space();
    if (at >= text.size()) return false;
    std::string ignored;
    std::string& out = scalar != nullptr ? *scalar : ignored;
    if (is_string != nullptr) *is_string = false;
    switch (text[at]) {
      case '"':
        if (is_string != nullptr) *is_string = true;
        return string(out);
      case '{': {
        ++at;
        if (take('}')) return true;
        // After a comma the loop demands another key, so a trailing comma as in {"a":1,} is
        // refused. Nested members are checked for grammar and their values dropped.
        do {
          std::string key;
          if (!string(key) || !take(':') || !value(depth + 1, nullptr, nullptr)) return false;
        } while (take(','));
        return take('}');
      }
      case '[': {
        ++at;
        if (take(']')) return true;
        do {
          if (!value(depth + 1, nullptr, nullptr)) return false;
        } while (take(','));
        return take(']');
      }
      // true and false leave `out` untouched, as objects and arrays do, so a caller that passed an
      // empty scalar gets it back empty.
      case 't': return word("true");
      case 'f': return word("false");
      case 'n':
        out = "null";
        return word("null");
      default:
        return number(out);
    }
  }
};

}  // namespace

bool is_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = utf8_sequence(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Returns the bytes as a quoted JSON string that is always valid UTF-8. Line feeds are escaped, so
// a path containing one cannot split a report line in two.
std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  out.reserve(bytes.size() + 2);
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const size_t n = utf8_sequence(bytes, i);
    // Each invalid byte becomes one U+FFFD and the scan resumes at the next byte. This loses the
    // original byte, which is why report_line adds path_b64 for such paths.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  out += '"';
  return out;
}

// Packs three bytes into 24 bits and writes them as four digits of six bits, with '=' where input
// ran out. The single byte "A" (0x41) gives the values 16 and 16, hence "QQ==".
std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += base64_digits[(group >> 18) & 63];
    out += base64_digits[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? base64_digits[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? base64_digits[group & 63] : '=';
  }
  return out;
}

// Takes only whole groups of four, without white space or line breaks; empty text decodes to an
// empty string.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      uint32_t v = 0;
      // Padding is accepted only in the last two places of the final group. It adds six zero bits
      // to keep the others aligned, and `pad` then says how many output bytes to drop.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
      } else {
        if (pad != 0) return std::nullopt;
        if (c >= 'A' && c <= 'Z') v = static_cast<uint32_t>(c - 'A');
        else if (c >= 'a' && c <= 'z') v = static_cast<uint32_t>(c - 'a' + 26);
        else if (c >= '0' && c <= '9') v = static_cast<uint32_t>(c - '0' + 52);
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else return std::nullopt;
      }
      group = group << 6 | v;
    }
    out += static_cast<char>((group >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

std::string utc_time_text(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // gmtime_r fails when the year doesn't fit its int field; the epoch is returned so that the
  // result still has the form of a time.
  if (gmtime_r(&t, &parts) == nullptr) return "1970-01-01T00:00:00Z";
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// JSON has no NaN or infinity, so those become null. Whole numbers below 1e15 are printed in full,
// as %.6g would turn 1200000 into 1.2e+06; others keep six significant digits, 0.1234567 becoming
// 0.123457.
std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  char text[40];
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    std::snprintf(text, sizeof text, "%.0f", value);
  else
    std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Reads one report line back, accepting members in any order and ignoring unknown ones. A line cut
// off partway, or one without a string "path", gives nullopt.
std::optional<ReportedFile> read_report_line(std::string_view line) {
  JsonReader reader{line, 0};
  if (!reader.take('{')) return std::nullopt;
  ReportedFile file;
  bool have_path = false;
  std::optional<std::string> b64;
  file.bytes = "null";
  file.mtime = "null";
  if (!reader.take('}')) {
    do {
      std::string key, scalar;
      bool is_string = false;
      if (!reader.string(key) || !reader.take(':') || !reader.value(1, &scalar, &is_string)) return std::nullopt;
      if (key == "path" && is_string) {
        file.path = scalar;
        have_path = true;
      } else if (key == "path_b64" && is_string) {
        b64 = scalar;
      } else if (key == "bytes") {
        // An empty scalar means a value of another kind, such as true or an object; it counts as
        // null, the same as a missing member.
        file.bytes = scalar.empty() ? "null" : scalar;
      } else if (key == "mtime") {
        file.mtime = scalar.empty() ? "null" : scalar;
      } else if (key == "status" && is_string) {
        file.status = scalar;
      }
    } while (reader.take(','));
    if (!reader.take('}')) return std::nullopt;
  }
  reader.skip_space();
  // Only white space, such as the line's own newline, may follow the closing brace.
  if (reader.at != line.size() || !have_path) return std::nullopt;
  // The exact bytes replace the readable path only after the loop, so they win whichever member
  // came first.
  if (b64) {
    std::optional<std::string> exact = base64_decode(*b64);
    if (!exact) return std::nullopt;
    file.path = *exact;
  }
  return file;
}

// Joins the three texts with NUL bytes so that different files don't run together: "a1" with "2"
// and "a" with "12" would otherwise give the same key. The result contains NULs, so it must be
// handled by length, not as a C string.
std::string report_key(std::string_view path, std::string_view bytes, std::string_view mtime) {
  std::string key(path);
  key += '\0';
  key += bytes;
  key += '\0';
  key += mtime;
  return key;
}

// Builds one newline-terminated JSON object. status, pages and facts.bytes go in unescaped, so
// they must already be valid JSON text; path, error, signal and mtime are escaped here.
std::string report_line(const std::string& path, const FileFacts& facts, double ms, const FileOutcome& o) {
  std::string line = "{\"path\":" + json_string(path);
  // For the path bytes 61 FF, "path" holds "a" and U+FFFD while path_b64 holds "Yf8=", from which
  // read_report_line recovers the exact name.
  if (!is_utf8(path)) line += ",\"path_b64\":\"" + base64_encode(path) + "\"";
  line += ",\"status\":\"" + o.status + "\"";
  if (!o.error.empty()) line += ",\"error\":" + json_string(o.error);
  if (o.status == "crashed") {
    // A crash without a signal name gets a null signal and its exit code instead.
    line += ",\"signal\":" + (o.signal.empty() ? std::string("null") : json_string(o.signal));
    if (o.signal.empty()) line += ",\"exit_code\":" + std::to_string(o.exit_code);
  }
  char milliseconds[32];
  std::snprintf(milliseconds, sizeof milliseconds, "%.1f", ms);
  // A time of null is written bare, not as the string "null". read_report_line returns the text
  // "null" for it, so report_key gives the same key from the facts and from the line read back.
  line += ",\"bytes\":" + facts.bytes + ",\"mtime\":" +
          (facts.mtime == "null" ? facts.mtime : json_string(facts.mtime)) + ",\"ms\":" + milliseconds +
          ",\"pages\":" + o.pages + "}\n";
  return line;
}
