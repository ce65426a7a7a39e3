// Makes untrusted bytes (file contents, file names) safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

// Appends `bytes` to `out`: bytes 0x20 to 0x7E as they are, every other byte
// as \xNN with two upper-case hexadecimal digits. A backslash stays as it is.
inline void append_safe_text(std::string& out, std::string_view bytes) {
  constexpr char hex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b <= 0x7E) {
      out.push_back(c);
    } else {
      out.push_back('\\');
      out.push_back('x');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0x0F]);
    }
  }
}

// `bytes` made printable as by append_safe_text.
inline std::string safe_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_safe_text(out, bytes);
  return out;
}
