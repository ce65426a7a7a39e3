// The one reader of a page's coded strips and tiles: every reading of a
// strip's bytes (the decoders of every coding, the forgiving reading) takes
// them from here, under one cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pages/tiff/strip_input.h"

// The cap on what is read of each is strip_byte_cap (strip_input.h).

// The coded bytes of strips or tiles of current_directory, read a run at a
// time: those that lie back to back in the file (as writers put them) come in
// one read, the others one by one, chunk by chunk, as far as the file holds
// them. The buffer only grows (its new bytes are the only ones ever cleared),
// so a page of many tiles costs no more than the bound of one. The bytes come
// in the bit order the strip sources deliver (reverse_strip_bits).
struct StripReader {
  std::vector<uint8_t> buffer;
  uint32_t first = 0;               // the run's first strip
  uint32_t count = 0;               // strips held
  std::vector<uint32_t> starts;     // where each begins in `buffer`
  std::vector<uint32_t> lengths;    // and its bytes
};

// The bytes of one strip or tile as a decoder takes them: `slack` more bytes
// after them may be read (the next one's, or cleared ones), see codecs.h.
struct StripBytes {
  const uint8_t* data = nullptr;
  size_t length = 0;
  size_t slack = 0;
};

// The bytes of strip or tile `index`, up to `most` (strip_byte_cap, or less):
// from the run held, or a run read now, or the strip alone. A strip delivers
// the same bytes from a run as alone; a run whose read falls short is not
// taken, so that the end of the file and read errors show strip by strip.
// False on a read error.
bool read_strip(StripReader& reader, uint32_t index, size_t most, StripBytes& bytes);

// The bytes of strip or tile `index` read alone, up to `most`, whatever lies
// beside it: for readers that each take strips far apart (the threads of one
// page, each with its own reader, at once), so that no bytes are read twice.
// False on a read error.
bool read_strip_alone(StripReader& reader, uint32_t index, size_t most, StripBytes& bytes);

// Whether strip or tile `index` is held in a run of at least two (read now if
// need be) under the same rule, and its bytes then; the streaming CCITT
// decoder reads the others from the file as it goes.
bool read_strip_in_run(StripReader& reader, uint32_t index, size_t most, StripBytes& bytes);
