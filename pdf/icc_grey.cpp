// The profile: a 128-byte header, a tag table, and the four tags a grey
// display profile needs (description, copyright, white point, grey curve).
#include "pdf/icc_grey.h"

#include <cstring>
#include <string>

namespace {

// Appends the value most significant byte first, the order ICC profiles use: 0x02100000 goes out
// as 02 10 00 00.
void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Only the low 16 bits of the value are written; the rest is dropped silently.
void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// The parameter type admits only five-element arrays, so a literal must have exactly four
// characters, padded with a space where needed as in "XYZ ". The terminating zero is not written.
void put_signature(std::vector<uint8_t>& out, const char (&four)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(four[i]));
}

// Overwrites bytes already present, for sizes and offsets known only later. It neither grows the
// vector nor checks the range, so at + 4 must not exceed its size.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The D50 illuminant as s15Fixed16Number values.
void put_d50(std::vector<uint8_t>& out) {
  // X, Y and Z in 16.16 fixed point: 0xF6D6 / 65536 is about 0.9642, then 1.0, then 0xD32D /
  // 65536, about 0.8249.
  put32(out, 0x0000F6D6);
  put32(out, 0x00010000);
  put32(out, 0x0000D32D);
}

std::vector<uint8_t> description_tag(const std::string& text) {
  std::vector<uint8_t> tag;
  put_signature(tag, "desc");
  put32(tag, 0);
  // The count includes the terminating zero: 16 for the 15 characters of "Grey, gamma 2.2".
  put32(tag, static_cast<uint32_t>(text.size() + 1));
  tag.insert(tag.end(), text.begin(), text.end());
  tag.push_back(0);
  put32(tag, 0);  // no Unicode description
  put32(tag, 0);
  put16(tag, 0);  // no ScriptCode description
  tag.push_back(0);
  // The Macintosh description has a fixed 67 bytes, which must be present even when its length
  // byte above is 0.
  tag.insert(tag.end(), 67, 0);
  return tag;
}

std::vector<uint8_t> text_tag(const std::string& text) {
  std::vector<uint8_t> tag;
  put_signature(tag, "text");
  put32(tag, 0);
  tag.insert(tag.end(), text.begin(), text.end());
  tag.push_back(0);
  return tag;
}

std::vector<uint8_t> white_point_tag() {
  std::vector<uint8_t> tag;
  put_signature(tag, "XYZ ");
  put32(tag, 0);
  put_d50(tag);
  return tag;
}

std::vector<uint8_t> grey_curve_tag() {
  std::vector<uint8_t> tag;
  put_signature(tag, "curv");
  put32(tag, 0);
  put32(tag, 1);       // one entry: a gamma
  // 0x0233 is 563, and 563 / 256 is about 2.199.
  put16(tag, 0x0233);  // 2.2 as u8Fixed8Number
  return tag;
}

}  // namespace

std::vector<uint8_t> grey_icc_profile() {
  struct Tag {
    char signature[5];
    std::vector<uint8_t> data;
  };
  const Tag tags[] = {
      {"desc", description_tag("Grey, gamma 2.2")},
      {"cprt", text_tag("No copyright, use freely")},
      {"wtpt", white_point_tag()},
      {"kTRC", grey_curve_tag()},
  };
  std::vector<uint8_t> profile;
  put32(profile, 0);           // the size, set at the end
  put32(profile, 0);           // no preferred CMM
  put32(profile, 0x02100000);  // version 2.1
  put_signature(profile, "mntr");
  put_signature(profile, "GRAY");
  put_signature(profile, "XYZ ");
  // A fixed date instead of the clock keeps the profile identical from run to run.
  for (const uint32_t part : {2024u, 1u, 1u, 0u, 0u, 0u}) put16(profile, part);  // creation date
  put_signature(profile, "acsp");
  put32(profile, 0);  // platform
  put32(profile, 0);  // flags
  put32(profile, 0);  // manufacturer
  put32(profile, 0);  // model
  put32(profile, 0);  // attributes
  put32(profile, 0);
  put32(profile, 0);  // perceptual intent
  put_d50(profile);
  put32(profile, 0);  // creator
  // The fields above fill 84 bytes; the rest of the header is reserved and stays zero.
  profile.resize(128, 0);

  const size_t count = sizeof tags / sizeof tags[0];
  put32(profile, static_cast<uint32_t>(count));
  const size_t table = profile.size();
  // Room for the table is made before any data is appended, so with four tags the first data
  // starts at 128 + 4 + 48 = 180.
  profile.resize(table + 12 * count, 0);
  for (size_t i = 0; i < count; ++i) {
    while (profile.size() % 4 != 0) profile.push_back(0);
    const size_t at = table + 12 * i;
    std::memcpy(profile.data() + at, tags[i].signature, 4);
    // Taken after the padding, so the offset is a multiple of 4: the 106-byte description ends at
    // 286 and the next tag starts at 288.
    set32(profile, at + 4, static_cast<uint32_t>(profile.size()));
    // The tag's own size, without the padding that follows it.
    set32(profile, at + 8, static_cast<uint32_t>(tags[i].data.size()));
    profile.insert(profile.end(), tags[i].data.begin(), tags[i].data.end());
  }
  while (profile.size() % 4 != 0) profile.push_back(0);
  // Set after the final padding, so the stored size covers the whole vector.
  set32(profile, 0, static_cast<uint32_t>(profile.size()));
  return profile;
}
