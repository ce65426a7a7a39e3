// The tag lister's table of tag names and the label of any tag number.
#pragma once

#include <cstdint>
#include <span>

struct KnownTag {
  uint16_t number;
  const char* name;
};

// The named tags, in ascending order of number.
std::span<const KnownTag> known_tags();

// The name of a known tag; "Private" for other numbers from 0x8000 up,
// "Unknown" below.
const char* tag_label(uint16_t number);
