// The forgiving reading: other readings first, then the tolerant decode.
#include "pages/load/forgiving_load.h"

#include <algorithm>
#include <cstring>

#include "pages/ccitt/fax_decoder.h"
#include "pages/load/strip_reader.h"
#include "pages/tiff/adjust_bits.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/strip_input.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_file.h"

namespace {

// One way of reading a page's coded bytes.
struct Reading {
  int compression = 0;
  uint32_t t4_options = 0;  // only t4_two_dimensional matters to the reading
  int reverse = 0;          // bytes start at their least significant bit
};

bool same_coding(const Reading& a, const Reading& b) {
  if (a.compression != b.compression) return false;
  return a.compression != 3 || ((a.t4_options ^ b.t4_options) & t4_two_dimensional) == 0;
}

std::string reading_name(const Reading& r, int labelled_reverse) {
  std::string name;
  switch (r.compression) {
    case 2: name = "modified Huffman"; break;
    case 3:
      name = (r.t4_options & t4_two_dimensional) ? "Group 3 two-dimensional" : "Group 3 one-dimensional";
      break;
    default: name = "Group 4"; break;
  }
  if (r.reverse != labelled_reverse) name += ", bit order reversed";
  return name;
}

// The bytes of one strip held at most: with the search's own tables, what
// the forgiving reading holds beside the page buffer stays within 64 MiB.
constexpr size_t most_held_strip_bytes = size_t{24} << 20;

// The most a last strip's rows beyond the page may take to be looked at.
constexpr uint64_t most_last_strip_bytes = uint64_t{16} << 20;

// The searches' budget of one reading of a page, shared by its strips, and
// what they did with it.
struct SearchBudget {
  uint64_t given = 0;
  uint64_t left = 0;
  uint64_t work = 0;
  uint32_t cut_short = 0;  // strips whose searches it ran out on
};

// The page's coded bytes as the readings hold them: each strip's (or tile's)
// bytes that the file holds, up to what is read of it, and no more in all
// than the file's length, so that strips that are many or overlap cannot make
// the page larger than its file.
uint64_t page_coded_bytes(const TiffDirectory& dir) {
  const int64_t length = file_length(dir.file);
  const uint64_t file_bytes = length > 0 ? static_cast<uint64_t>(length) : 0;
  const bool tiled = dir.tiled != 0;
  const uint32_t width = tiled ? dir.tile_width : dir.image_width;
  const uint32_t rows = tiled || dir.strip_count > 1 ? std::min(dir.tile_length, dir.image_length) : dir.image_length;
  const auto bytes_per_row = static_cast<uint32_t>((uint64_t{width} + 7) / 8);
  const uint64_t cap = std::min(strip_byte_cap(dir.compression, rows, bytes_per_row), most_held_strip_bytes);
  uint64_t sum = 0;
  for (uint32_t i = 0; i < dir.strip_count && i < dir.strip_offsets.size() && sum < file_bytes; ++i) {
    const uint64_t offset = std::min<uint64_t>(dir.strip_offsets[i], file_bytes);
    uint64_t held = file_bytes - offset;
    if (i < dir.strip_byte_counts.size()) held = std::min<uint64_t>(held, dir.strip_byte_counts[i]);
    sum += std::min(held, cap);
  }
  return std::min(sum, file_bytes);
}

// Whether a last strip that is not clean as holding the `rows` the page takes
// from it is a sound strip coded with `coded_rows` rows, as writers commonly
// code it; if so its first rows, which decode the same either way, are in
// `out` again.
bool last_strip_is_coded_in_full(const StripBytes& bytes, uint32_t width, uint32_t rows, uint32_t coded_rows,
                                 const Reading& reading, uint8_t* out, SearchBudget& budget) {
  const uint64_t bytes_per_row = (uint64_t{width} + 7) / 8;
  if (uint64_t{coded_rows} * bytes_per_row > most_last_strip_bytes) return false;
  std::vector<uint8_t> all(static_cast<size_t>(coded_rows * bytes_per_row));
  const FaxRecovery r = decode_strip_recovering(bytes.data, bytes.length, width, coded_rows, reading.compression,
                                                reading.t4_options, false, all.data(), &budget.left);
  budget.work += r.work;
  if (r.status != 0 || !r.clean) return false;
  std::memcpy(out, all.data(), static_cast<size_t>(rows * bytes_per_row));
  return true;
}

// A strip or tile read as a strip of its own: `rows` of its `coded_rows`
// lie inside the page.
struct Piece {
  uint32_t index = 0;
  uint32_t width = 0;
  uint32_t rows = 0;
  uint32_t coded_rows = 0;
};

// Decodes `piece` into `out` (rows x (width + 7) / 8 bytes) in `reading`:
// 0 or a status, and in `r` what the decode gave.
int32_t decode_piece(StripReader& reader, const Piece& piece, uint32_t compression, const Reading& reading,
                     bool tolerant, uint8_t* out, SearchBudget& budget, FaxRecovery& r) {
  const auto bytes_per_row = static_cast<uint32_t>((uint64_t{piece.width} + 7) / 8);
  // Within the cap of every reading, and no more than a fixed amount held
  // whatever the file holds: rows whose bytes lie past it are lost.
  const size_t cap = std::min(strip_byte_cap(compression, piece.coded_rows, bytes_per_row), most_held_strip_bytes);
  StripBytes bytes;
  if (!read_strip(reader, piece.index, cap, bytes)) return fax_read_error;
  r = decode_strip_recovering(bytes.data, bytes.length, piece.width, piece.rows, reading.compression,
                              reading.t4_options, tolerant, out, &budget.left);
  budget.work += r.work;
  if (r.out_of_work) ++budget.cut_short;
  if (r.status != 0) return r.status;
  if (!r.clean && piece.rows < piece.coded_rows &&
      last_strip_is_coded_in_full(bytes, piece.width, piece.rows, piece.coded_rows, reading, out, budget)) {
    r.clean = true;
    r.damage.clear();
  }
  return 0;
}

// Ranges sorted by their first row, those that overlap joined.
void join_overlapping(std::vector<FaxDamage>& damage) {
  std::sort(damage.begin(), damage.end(), [](const FaxDamage& a, const FaxDamage& b) { return a.first < b.first; });
  std::vector<FaxDamage> joined;
  for (const FaxDamage& d : damage) {
    if (!joined.empty() && joined.back().last >= d.first) {
      joined.back().last = std::max(joined.back().last, d.last);
      joined.back().lost = joined.back().lost && d.lost;
    } else {
      joined.push_back(d);
    }
  }
  damage = std::move(joined);
}

// Decodes every tile of a tiled page in `reading`, each as a strip of its
// own, into the page's rows, as decode_reading does strips. A damaged tile's
// rows are damaged across the page's width (lost only where the tile is as
// wide as the page).
int32_t decode_tiles_reading(const TiffDirectory& dir, PageBitmap& page, const Reading& reading, bool tolerant,
                             bool& clean, std::vector<FaxDamage>& damage, SearchBudget& budget) {
  const uint32_t tile_width = dir.tile_width;
  const uint32_t tile_rows = dir.tile_length;
  const uint64_t tile_row_bytes = (uint64_t{tile_width} + 7) / 8;
  // The first load has held a tile's rows inside the page already.
  std::vector<uint8_t> tile(static_cast<size_t>(tile_row_bytes * std::min(tile_rows, page.rows)));
  std::memset(page.data.get(), 0, size_t{page.rows} * page.bytes_per_row);
  StripReader reader;
  for (uint32_t index = 0; index < dir.strip_count; ++index) {
    const uint64_t x0 = uint64_t{index % dir.tiles_across} * tile_width;
    const uint64_t y0 = uint64_t{index / dir.tiles_across} * tile_rows;
    if (y0 >= page.rows) break;
    const Piece piece{index, tile_width, static_cast<uint32_t>(std::min<uint64_t>(tile_rows, page.rows - y0)),
                      tile_rows};
    FaxRecovery r;
    const int32_t status = decode_piece(reader, piece, dir.compression, reading, tolerant, tile.data(), budget, r);
    if (status != 0) return status;
    place_tile(tile.data(), tile_width, piece.rows, x0, y0, page);
    if (!r.clean) {
      clean = false;
      if (!tolerant) return 0;
    }
    const auto first = static_cast<uint32_t>(y0);
    for (const FaxDamage& d : r.damage)
      damage.push_back(FaxDamage{first + d.first, first + std::min(d.last, piece.rows - 1),
                                 d.lost && dir.tiles_across == 1});
  }
  join_overlapping(damage);
  return 0;
}

// Decodes every strip (or tile) of the page in `reading` into the page's
// rows: 0 or a status. `clean` says whether every strip decoded cleanly;
// unless `tolerant`, decoding stops at the first strip that does not. The
// searches of the strips draw on one budget for the page, as for one strip
// of all its bytes, so that strips that are many or overlap cannot multiply
// it: `budget` says what it was and what they did with it.
int32_t decode_reading(const TiffDirectory& dir, PageBitmap& page, const Reading& reading, bool tolerant,
                       bool& clean, std::vector<FaxDamage>& damage, SearchBudget& budget) {
  clean = true;
  damage.clear();
  const uint32_t rows = dir.image_length;
  const uint32_t bpr = page.bytes_per_row;
  const uint32_t rows_per_strip = dir.strip_count <= 1 ? rows : dir.tile_length;
  // The strips in the reading's bit order; a reader of the reading's own, so
  // that no bytes held from another reading are taken.
  reverse_strip_bits(reading.reverse);
  StripReader reader;
  budget = SearchBudget{};
  budget.given = fax_recovery_budget(page_coded_bytes(dir), dir.image_width, rows);
  budget.left = budget.given;
  if (dir.tiled != 0) return decode_tiles_reading(dir, page, reading, tolerant, clean, damage, budget);
  uint32_t done = 0;
  for (uint32_t strip = 0; done < rows; ++strip) {
    const uint32_t strip_rows = std::min(rows - done, rows_per_strip);
    uint8_t* out = page.data.get() + size_t{done} * bpr;
    if (strip >= std::max<uint32_t>(dir.strip_count, 1)) {
      // No strip holds the rest of the rows.
      std::memset(out, 0, size_t{rows - done} * bpr);
      damage.push_back(FaxDamage{done, rows - 1, true});
      clean = false;
      return 0;
    }
    FaxRecovery r;
    const Piece piece{strip, dir.image_width, strip_rows, std::min(rows, rows_per_strip)};
    const int32_t status = decode_piece(reader, piece, dir.compression, reading, tolerant, out, budget, r);
    if (status != 0) return status;
    if (!r.clean) {
      clean = false;
      if (!tolerant) return 0;
    }
    for (const FaxDamage& d : r.damage) damage.push_back(FaxDamage{d.first + done, d.last + done, d.lost});
    done += strip_rows;
  }
  return 0;
}

// The rows of uncompressed strips short of them: a strip cannot vouch for
// any of its rows (the missing bytes may have gone from anywhere in it), so
// the rows it reaches are damaged and the rest lost.
// A tile's rows are damaged across the page's width, the other tiles' parts
// of them being whole.
void note_short_strips(const std::vector<StripShortfall>& short_strips, uint32_t bytes_per_row,
                       PageDamage& damage) {
  for (const StripShortfall& s : short_strips) {
    const auto reached =
        s.tile ? s.rows : static_cast<uint32_t>((s.held + bytes_per_row - 1) / bytes_per_row);
    if (reached > 0) damage.rows.push_back(FaxDamage{s.first_row, s.first_row + reached - 1, false});
    if (reached < s.rows) damage.rows.push_back(FaxDamage{s.first_row + reached, s.first_row + s.rows - 1, true});
  }
  join_overlapping(damage.rows);
}

// The other readings of a CCITT page in strips that failed as labelled, and
// failing those the tolerant decode in its own coding: 0 or a decoder status.
int32_t read_ccitt_again(const TiffDirectory& dir, PageBitmap& page, const PageReading& page_reading,
                         PageDamage& damage) {
  const int reverse = page_reading.reverse ? 1 : 0;
  const int negate = page_reading.negate ? 1 : 0;
  const Reading labelled{static_cast<int>(dir.compression), page_reading.t4_options, reverse};
  const Reading codings[] = {{2, 0, 0}, {3, 0, 0}, {3, t4_two_dimensional, 0}, {4, 0, 0}};
  std::vector<Reading> readings;
  readings.push_back(Reading{labelled.compression, labelled.t4_options, reverse ? 0 : 1});
  for (int order : {reverse, reverse ? 0 : 1})
    for (Reading r : codings) {
      r.reverse = order;
      if (!same_coding(r, labelled)) readings.push_back(r);
    }

  std::vector<FaxDamage> rows;
  bool clean = false;
  SearchBudget budget;
  for (const Reading& r : readings) {
    const int32_t status = decode_reading(dir, page, r, false, clean, rows, budget);
    if (status == fax_read_error || status == fax_no_memory) return status;
    if (status == 0 && clean) {
      damage.reading = reading_name(r, reverse);
      if (negate) complement_bits(page.data.get(), size_t{dir.image_length} * page.bytes_per_row);
      return 0;
    }
  }
  const int32_t status = decode_reading(dir, page, labelled, true, clean, rows, budget);
  damage.search_budget = budget.given;
  damage.search_work = budget.work;
  damage.strips_cut_short = budget.cut_short;
  if (status != 0) return status;
  damage.rows = rows;
  if (negate) complement_bits(page.data.get(), size_t{dir.image_length} * page.bytes_per_row);
  return 0;
}

}  // namespace

uint32_t damaged_row_count(const PageDamage& damage) {
  uint32_t n = 0;
  for (const FaxDamage& d : damage.rows) n += d.last - d.first + 1;
  return n;
}

std::vector<FaxDamage> damaged_runs(const PageDamage& damage) {
  std::vector<FaxDamage> runs;
  for (const FaxDamage& d : damage.rows) {
    if (!runs.empty() && runs.back().last + 1 >= d.first) {
      runs.back().last = std::max(runs.back().last, d.last);
      runs.back().lost = false;
    } else {
      runs.push_back(d);
    }
  }
  return runs;
}

std::string recorded_damage_text(const PageDamage& damage) {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (damage.bad_fax_lines >= 0) add(std::to_string(damage.bad_fax_lines) + " bad lines");
  if (damage.consecutive_bad_fax_lines >= 0)
    add(std::to_string(damage.consecutive_bad_fax_lines) + " consecutive");
  if (damage.clean_fax_data == 0) add("data clean");
  if (damage.clean_fax_data == 1) add("data regenerated");
  if (damage.clean_fax_data >= 2) add("data unclean");
  return text.empty() ? text : "file records " + text;
}

DecodeOutcome read_forgiving(const TiffDirectory& dir, PageBitmap& page, const PageReading& reading,
                             PageDamage& damage) {
  damage = PageDamage{};
  damage.bad_fax_lines = dir.bad_fax_lines;
  damage.clean_fax_data = dir.clean_fax_data;
  damage.consecutive_bad_fax_lines = dir.consecutive_bad_fax_lines;
  // The streaming decoder counts the end codes that come early and the
  // strips whose rows are followed by more than the coding's end.
  FaxPageReport local;
  PageReading counted = reading;
  if (counted.report == nullptr) counted.report = &local;
  counted.check_strip_ends = true;
  const FaxPageReport& report = *counted.report;
  const DecodeOutcome first = decode_page_data(dir, page, counted);
  if (dir.compression == 1) {
    if (first.fault == PageFault::none || first.short_strips.empty()) return first;
    note_short_strips(first.short_strips, page.bytes_per_row, damage);
    return {};
  }
  // A tile too large for the bound is too large for this reading too.
  if (!is_ccitt(dir.compression) || first.fault == PageFault::no_room) return first;
  // A page whose end code comes early, or whose rows are followed by more
  // than the coding's end, is read again too.
  const bool only_unended =
      first.fault == PageFault::none && report.rows_after_end_code == 0 && report.unended_strips > 0;
  // Reading a page again takes a second page's room; a large page whose
  // only fault is what follows its rows keeps its rows as they decoded,
  // none of them vouched for.
  if (only_unended && uint64_t{page.rows} * page.bytes_per_row > forgiving_reread_limit) {
    damage.rows = {FaxDamage{0, page.rows - 1, false}};
    return first;
  }
  if (first.fault == PageFault::none && report.rows_after_end_code == 0 && !only_unended) return first;
  return ccitt_outcome(read_ccitt_again(dir, page, reading, damage));
}
