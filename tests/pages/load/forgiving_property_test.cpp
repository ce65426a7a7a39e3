// The forgiving reading's promise under random damage: every row of a damaged
// page that differs from the clean page lies in a reported range. Seeded
// random damage (bits flipped, bytes overwritten, inserted or deleted, a
// strip cut short, two damages at once) of text, form and halftone pages in
// every CCITT coding, in one strip and in many, and of uncompressed pages in
// many strips, each loaded through the page loader with the forgiving setting.
//
// Damage that leaves the data a valid coding of another picture cannot be
// seen by any reader: a damage whose file loads without fault and without a
// report under the forgiving setting is such a one, and the rows it changes
// on its own are left out of the check (of a case with two damages, too, and
// the case as a whole when the two together leave such a file).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "fax_test_encoder.h"
#include "pages/ccitt/fax_decoder.h"
#include "pages/load/page_loader.h"
#include "pages/tiff/page_bitmap.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_file.h"
#include "pages/tiff/tiff_file_memory.h"
#include "pages/tiff/tiff_reader.h"
#include "support/test_pages.h"
#include "support/tiff_builder.h"

using faxenc::Bitmap;

namespace {

// ---- the pages

// Lines of glyph-like strokes with blank rows between them.
Bitmap text_page(uint32_t width, uint32_t rows, std::mt19937& random) {
  Bitmap b = faxenc::make_bitmap(width, rows);
  auto next = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const uint32_t pitch = 22 + next(20);
  for (uint32_t top = 4 + next(10); top + 24 < rows; top += pitch) {
    for (uint32_t x = 20 + next(10); x + 20 < width - 20; x += 10 + next(8)) {
      if (next(9) == 0) {  // a space
        x += 10;
        continue;
      }
      const uint32_t h = 8 + next(10), w = 2 + next(7), dx = next(4);
      for (uint32_t y = top + 18 - h; y < top + 18; ++y)
        for (uint32_t p = x; p < x + w; ++p) b.set(y, p + (y % 5 == 0 ? dx : 0));
      if (next(3) == 0)  // a bar across the glyph
        for (uint32_t p = x; p < x + 9; ++p) b.set(top + 18 - h / 2, p);
      if (next(8) == 0)  // a descender
        for (uint32_t y = top + 18; y < top + 22; ++y) b.set(y, x);
    }
  }
  return b;
}

// A ruled form: a frame, long rules across the page a few rows apart, columns,
// and marks in the cells, so that few rows are blank.
Bitmap form_page(uint32_t width, uint32_t rows, std::mt19937& random) {
  Bitmap b = faxenc::make_bitmap(width, rows);
  auto next = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  std::vector<uint32_t> columns = {2, width - 4};
  for (uint32_t x = 40 + next(60); x + 40 < width; x += 60 + next(120)) columns.push_back(x);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x : columns)
      for (uint32_t p = x; p < x + 2; ++p) b.set(y, p);
  for (uint32_t y = 1; y < rows;) {
    const uint32_t thick = 1 + next(3);
    for (uint32_t t = 0; t < thick && y + t < rows; ++t)
      for (uint32_t x = 2; x < width - 2; ++x) b.set(y + t, x);
    const uint32_t cell = 8 + next(14);
    // Marks in the cell's rows: short strokes here and there.
    for (uint32_t k = 0; k < width / 40; ++k) {
      const uint32_t x = 4 + next(width - 16), y0 = y + thick + 1 + next(cell > 4 ? cell - 4 : 1);
      const uint32_t len = 2 + next(8);
      for (uint32_t p = x; p < x + len && p < width; ++p)
        if (y0 < rows) b.set(y0, p);
    }
    y += thick + cell;
  }
  return b;
}

// A clustered-dot halftone of a smooth picture with some grain.
Bitmap halftone_page(uint32_t width, uint32_t rows, std::mt19937& random) {
  static const int cluster[4][4] = {{12, 5, 6, 13}, {4, 0, 1, 7}, {11, 3, 2, 8}, {15, 10, 9, 14}};
  Bitmap b = faxenc::make_bitmap(width, rows);
  const double fx = 20.0 + static_cast<double>(random() % 30), fy = 15.0 + static_cast<double>(random() % 30);
  std::uniform_real_distribution<double> grain(-0.08, 0.08);
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const double grey = 0.5 + 0.45 * std::sin(x / fx) * std::cos(y / fy) + grain(random);
      if (grey * 16 > cluster[y % 4][x % 4] + 0.5) b.set(y, x);
    }
  }
  return b;
}

// ---- the codings and the files

struct Coding {
  const char* name;
  uint32_t compression;
  uint32_t t4_options;
};

void PrintTo(const Coding& c, std::ostream* os) { *os << c.name; }

const Coding ccitt_codings[] = {
    {"MH", 2, 0},
    {"G3 1-D", 3, 0},
    {"G3 2-D", 3, t4_two_dimensional},
    {"G4", 4, 0},
};

Bitmap rows_of(const Bitmap& b, uint32_t first, uint32_t count) {
  Bitmap s = faxenc::make_bitmap(b.width, count);
  std::copy_n(b.bits.begin() + std::ptrdiff_t{first} * b.bytes_per_row(), size_t{count} * b.bytes_per_row(),
              s.bits.begin());
  return s;
}

std::vector<uint8_t> encode(const Bitmap& b, const Coding& c, std::mt19937& random) {
  switch (c.compression) {
    case 1:
      return b.bits;
    case 2:
      return faxenc::encode_mh(b);
    case 3:
      if (c.t4_options & t4_two_dimensional) {
        faxenc::G3TwoDOptions o;
        o.k = 2 + static_cast<uint32_t>(random() % 3);
        o.rtc_eols = 6;
        o.byte_aligned_eol = random() % 2 == 0;
        return faxenc::encode_g3_2d(b, o);
      } else {
        faxenc::G3Options o;
        o.byte_aligned_eol = random() % 2 == 0;
        o.rtc_eols = random() % 2 == 0 ? 6 : 0;
        return faxenc::encode_g3(b, o);
      }
    default:
      return faxenc::encode_g4(b, random() % 4 != 0);
  }
}

struct Page {
  uint32_t width = 0;
  uint32_t rows = 0;
  uint32_t rows_per_strip = 0;
  Coding coding;
  std::vector<std::vector<uint8_t>> strips;
};

Page coded_page(const Bitmap& b, const Coding& c, uint32_t rows_per_strip, std::mt19937& random) {
  Page p{b.width, b.rows, rows_per_strip, c, {}};
  for (uint32_t first = 0; first < b.rows; first += rows_per_strip)
    p.strips.push_back(encode(rows_of(b, first, std::min(rows_per_strip, b.rows - first)), c, random));
  return p;
}

std::vector<uint8_t> file_of(const Page& p) {
  testpages::PageLayout layout;
  layout.width = p.width;
  layout.rows = p.rows;
  layout.compression = p.coding.compression;
  layout.photometric = 0;
  layout.strips = p.strips;
  layout.rows_per_strip = p.rows_per_strip;
  if (p.coding.compression == 3) layout.extra.push_back(tiffbuild::long_entry(292, {p.coding.t4_options}));
  return testpages::build_pages({layout});
}

// ---- loading

struct Loaded {
  PageFault fault = PageFault::none;
  std::vector<uint8_t> rows;
  std::vector<FaxDamage> damage;
  uint32_t strips_cut_short = 0;  // strips whose searches the page's budget cut short
};

Loaded load(const std::vector<uint8_t>& file, bool forgiving) {
  Loaded out;
  memory_file_set(file.data(), file.size());
  TiffFile* f = file_open("page.tif");
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(new_directory(&current_directory), 0);
  uint32_t first = 0;
  EXPECT_EQ(read_tiff_header(f, first, current_directory), 0);
  PageSettings settings;
  settings.aspect = 0;
  settings.forgiving = forgiving ? 1 : 0;
  const PageLoad l = load_page(first, settings);
  out.fault = l.fault;
  if (l.fault == PageFault::none) {
    const PageBitmap& page = page_bitmap;
    out.rows.assign(page.data.get(), page.data.get() + size_t{page.rows} * page.bytes_per_row);
    out.damage = l.damage.rows;
    out.strips_cut_short = l.damage.strips_cut_short;
  }
  release_page_buffer(page_bitmap);
  release_directory(current_directory, 0);
  current_directory = nullptr;
  file_close(f);
  return out;
}

// ---- the damages

enum class Kind { flip, overwrite, insert, remove, cut };
const char* const kind_names[] = {"bits flipped", "bytes overwritten", "bytes inserted", "bytes deleted",
                                  "strip cut"};

struct Damage {
  Kind kind = Kind::flip;
  size_t strip = 0;
  size_t at = 0;
  std::vector<uint8_t> bytes;  // flip: the masks; overwrite, insert: the bytes; remove: their count
};

Damage random_damage(const Page& p, std::mt19937& random, bool structural_only, bool allow_cut) {
  Damage d;
  const uint32_t kinds = allow_cut ? 5 : 4;
  do {
    d.kind = static_cast<Kind>(random() % kinds);
  } while (structural_only && (d.kind == Kind::flip || d.kind == Kind::overwrite));
  d.strip = random() % p.strips.size();
  const size_t size = p.strips[d.strip].size();
  d.at = size == 0 ? 0 : random() % size;
  const size_t n = 1 + random() % (d.kind == Kind::flip ? 1 : 8);
  for (size_t i = 0; i < n; ++i) {
    uint8_t v = static_cast<uint8_t>(random());
    if (d.kind == Kind::flip) v = static_cast<uint8_t>(1u << (random() % 8)) | (random() % 4 == 0 ? v : 0);
    d.bytes.push_back(v);
  }
  return d;
}

void apply(Page& p, const Damage& d) {
  std::vector<uint8_t>& s = p.strips[d.strip];
  const size_t at = std::min(d.at, s.size());
  switch (d.kind) {
    case Kind::flip:
    case Kind::overwrite:
      for (size_t i = 0; i < d.bytes.size() && at + i < s.size(); ++i)
        s[at + i] = d.kind == Kind::flip ? static_cast<uint8_t>(s[at + i] ^ d.bytes[i]) : d.bytes[i];
      break;
    case Kind::insert:
      s.insert(s.begin() + std::ptrdiff_t(at), d.bytes.begin(), d.bytes.end());
      break;
    case Kind::remove:
      s.erase(s.begin() + std::ptrdiff_t(at), s.begin() + std::ptrdiff_t(std::min(s.size(), at + d.bytes.size())));
      break;
    case Kind::cut:
      s.resize(at);
      break;
  }
}

// Several damages, each at the bytes it names in the clean strip: those
// further on first, so that the others do not move them (the rows a damage
// changes on its own are then the rows it changes among the others).
void apply_all(Page& p, std::vector<Damage> damages) {
  std::sort(damages.begin(), damages.end(), [](const Damage& a, const Damage& b) {
    return a.strip != b.strip ? a.strip > b.strip : a.at > b.at;
  });
  for (const Damage& d : damages) apply(p, d);
}

std::string describe(const Damage& d) {
  return std::string(kind_names[static_cast<int>(d.kind)]) + " (" + std::to_string(d.bytes.size()) +
         ") in strip " + std::to_string(d.strip) + " at byte " + std::to_string(d.at);
}

bool row_differs(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t row, uint32_t bpr) {
  return !std::equal(a.begin() + std::ptrdiff_t{row} * bpr, a.begin() + std::ptrdiff_t{row + 1} * bpr,
                     b.begin() + std::ptrdiff_t{row} * bpr);
}

// What a run of cases came to, for the message at the end.
struct Tally {
  uint32_t cases = 0;
  uint32_t invisible = 0;  // cases whose every damage decodes validly
  uint32_t failed = 0;     // cases with a differing row outside every range
  uint64_t reported = 0;
  uint64_t differing = 0;
};

// One case: the damages applied to the clean page, loaded under the forgiving
// setting; every differing row that no invisible damage alone explains must
// lie in a reported range.
void check_case(const Page& clean, const Loaded& truth, const std::vector<Damage>& damages, Tally& tally,
                const std::string& name) {
  const uint32_t bpr = (clean.width + 7) / 8;
  ++tally.cases;
  std::vector<bool> excused(clean.rows, false);
  bool all_invisible = true;
  for (const Damage& d : damages) {
    Page alone = clean;
    apply(alone, d);
    const std::vector<uint8_t> file = file_of(alone);
    const Loaded plain = load(file, false);
    const Loaded forgiven = plain.fault == PageFault::none ? load(file, true) : Loaded{};
    if (plain.fault == PageFault::none && forgiven.fault == PageFault::none && forgiven.damage.empty()) {
      for (uint32_t row = 0; row < clean.rows; ++row)
        if (row_differs(forgiven.rows, truth.rows, row, bpr)) excused[row] = true;
    } else {
      all_invisible = false;
    }
  }
  if (all_invisible) {
    ++tally.invisible;
    return;
  }
  Page damaged = clean;
  apply_all(damaged, damages);
  const std::vector<uint8_t> file = file_of(damaged);
  const Loaded got = load(file, true);
  ASSERT_EQ(got.fault, PageFault::none) << name;
  // The search budget is for hostile pages: ordinary damage is searched in full.
  EXPECT_EQ(got.strips_cut_short, 0u) << name << ": the page's search budget ran out";
  // Two damages that each show alone can leave, together, a valid coding of
  // another picture.
  if (got.damage.empty() && load(file, false).fault == PageFault::none) {
    ++tally.invisible;
    return;
  }
  std::vector<bool> reported(clean.rows, false);
  for (const FaxDamage& r : got.damage) {
    ASSERT_LE(r.first, r.last) << name;
    ASSERT_LT(r.last, clean.rows) << name;
    for (uint32_t row = r.first; row <= r.last; ++row) reported[row] = true;
    tally.reported += r.last - r.first + 1;
  }
  std::string unreported;
  for (uint32_t row = 0; row < clean.rows; ++row) {
    if (!row_differs(got.rows, truth.rows, row, bpr)) continue;
    ++tally.differing;
    if (!reported[row] && !excused[row]) unreported += " " + std::to_string(row);
  }
  if (!unreported.empty()) {
    ++tally.failed;
    std::string ranges;
    for (const FaxDamage& r : got.damage)
      ranges += " " + std::to_string(r.first) + "-" + std::to_string(r.last) + (r.lost ? " lost" : "");
    std::string what;
    for (const Damage& d : damages) what += "; " + describe(d);
    ADD_FAILURE() << name << what << "\n  reported:" << ranges << "\n  differing, unreported:" << unreported;
  }
}

using PageMaker = Bitmap (*)(uint32_t, uint32_t, std::mt19937&);
struct PageKind {
  const char* name;
  PageMaker make;
};
const PageKind page_kinds[] = {{"text", text_page}, {"form", form_page}, {"halftone", halftone_page}};

// Cases of one coding: each page kind, in one strip and in strips of a few
// dozen rows, `per_arrangement` damages each (a third of them two at once).
// With `tall_text_rows`, text pages of that many rows or a few more in one
// strip only: Group 4 vouches for rows only far enough from a fault, past
// gaps that the strip's first rows show.
// With `only`, that case alone is checked (the others are drawn all the same,
// so that it is the case a sweep names).
Tally run_coding(const Coding& c, uint32_t seed, uint32_t per_arrangement, bool many_strips_only,
                 uint32_t tall_text_rows = 0, int64_t only = -1) {
  Tally tally;
  std::mt19937 random(seed);
  for (const PageKind& kind : page_kinds) {
    if (tall_text_rows != 0 && kind.make != text_page) continue;
    for (bool many : {false, true}) {
      if ((many_strips_only && !many) || (tall_text_rows != 0 && many)) continue;
      const uint32_t width = 300 + static_cast<uint32_t>(random() % 600);
      const uint32_t rows = (tall_text_rows != 0 ? tall_text_rows : 180) + static_cast<uint32_t>(random() % 80);
      const Bitmap b = kind.make(width, rows, random);
      const uint32_t rows_per_strip = many ? 24 + static_cast<uint32_t>(random() % 40) : rows;
      const Page clean = coded_page(b, c, rows_per_strip, random);
      const Loaded truth = load(file_of(clean), true);
      EXPECT_EQ(truth.fault, PageFault::none);
      EXPECT_TRUE(truth.damage.empty());
      for (uint32_t i = 0; i < per_arrangement; ++i) {
        const bool structural_only = c.compression == 1;  // a flipped pixel is no damage a reader can see
        std::vector<Damage> damages{random_damage(clean, random, structural_only, true)};
        if (i % 3 == 2) damages.push_back(random_damage(clean, random, structural_only, false));
        const std::string name = std::string(c.name) + ", " + kind.name + (many ? ", strips" : ", one strip") +
                                 ", seed " + std::to_string(seed) + ", case " + std::to_string(i);
        if (only < 0 || i == only) check_case(clean, truth, damages, tally, name);
        if (tally.failed >= 25) return tally;  // enough to go by
      }
    }
  }
  return tally;
}

void report(const Coding& c, const Tally& t) {
  std::printf("%-8s %u cases (%u invisible): %llu rows reported, %llu differ, %u cases with unreported rows\n",
              c.name, t.cases, t.invisible, static_cast<unsigned long long>(t.reported),
              static_cast<unsigned long long>(t.differing), t.failed);
}

// Sweeps by hand run more cases: SEED (the first seed), SEEDS (how many, one
// after the other) and ROWS (the tall text page's rows), e.g.
// ROWS=700 SEED=10000 SEEDS=300 forgiving_property_test --gtest_filter='*Tall*'.
uint32_t setting(const char* name, uint32_t otherwise) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : otherwise;
}

void add(Tally& all, const Tally& t) {
  all.cases += t.cases;
  all.invisible += t.invisible;
  all.failed += t.failed;
  all.reported += t.reported;
  all.differing += t.differing;
}

class ForgivingPromise : public ::testing::TestWithParam<Coding> {};

TEST_P(ForgivingPromise, EveryDifferingRowIsReported) {
  const Coding c = GetParam();
  // SEEDS > 1 sweeps seeds from the committed one on (SEED moves the start).
  const uint32_t first = setting("SEED", 1000) + c.compression * 10 + c.t4_options,
                 seeds = setting("SEEDS", 1);
  Tally all;
  for (uint32_t k = 0; k < seeds; ++k) {
    const uint32_t seed = first + k * 100;
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Tally t = run_coding(c, seed, 40, false);
    if (t.failed != 0) std::printf("%s seed %u: %u cases with unreported rows\n", c.name, seed, t.failed);
    add(all, t);
  }
  report(c, all);
  EXPECT_EQ(all.failed, 0u);
  // Most damage is seen: the check is not left with nothing to check.
  EXPECT_GT(all.cases - all.invisible, all.cases / 2);
}

INSTANTIATE_TEST_SUITE_P(Codings, ForgivingPromise, ::testing::ValuesIn(ccitt_codings),
                         [](const ::testing::TestParamInfo<Coding>& param) {
                           std::string n;
                           for (const char* p = param.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                           return n;
                         });

// Holes a wider sweep found, each a case that once passed a wrong row as
// sound. Group 3: a damage that takes whole coded rows leaves nothing but the
// count to show it (in a run of blank rows whose EOLs end on byte
// boundaries, any bytes deleted that are as many as one row's are one such
// row), and beside a fault elsewhere the count's shortfall was put down to
// the fault: the rows between the two were placed a row off. Or, beside an
// EOL made amid a row of strokes (0 bits and a 1: the row split in two, one
// row given), the counts met and the rows between were vouched for.
// Here on a page of lines of strokes in one strip with its end code, the row
// taken before or after the fault.
TEST(ForgivingPromiseFixed, RowsGoneWithoutTraceBesideAFaultAreReported) {
  const Bitmap b = faxenc::stroke_bands_page(200, 120);
  // The first `rows` rows coded, with the end code after them when `ended`;
  // without it, its size is a place in the strip at the end of those rows.
  auto coded = [&](const Coding& c, uint32_t rows, bool ended) {
    if (c.t4_options & t4_two_dimensional) {
      faxenc::G3TwoDOptions o;
      o.k = 4;
      o.byte_aligned_eol = true;
      o.rtc_eols = ended ? 6 : 0;
      return faxenc::encode_g3_2d(rows_of(b, 0, rows), o);
    }
    faxenc::G3Options o;
    o.byte_aligned_eol = true;
    o.rtc_eols = ended ? 6 : 0;
    return faxenc::encode_g3(rows_of(b, 0, rows), o);
  };
  const Coding one_d = ccitt_codings[1], two_d = ccitt_codings[2];
  const std::vector<uint8_t> flip = {0x18}, made_eol = {0x00, 0x01}, spoilt_then_eol = {0xC3, 0x00, 0x10};
  struct Hole {
    const char* what;
    Coding coding;
    uint32_t blank_row;    // a row inside a run of blank rows, whose end the deletion starts at
    size_t deleted;        // bytes of one coded blank row (200 pixels white)
    uint32_t damaged_row;  // a row of strokes, whose end the damage lies past
    size_t past;           // by so many bytes
    Kind kind;
    std::vector<uint8_t> bytes;
  };
  const Hole holes[] = {
      {"one-dimensional, a fault, the row taken after it", one_d, 45, 3, 10, 1, Kind::flip, flip},
      {"one-dimensional, a fault, the row taken before it", one_d, 23, 3, 55, 1, Kind::flip, flip},
      {"two-dimensional, a fault, the row taken after it", two_d, 45, 2, 10, 1, Kind::flip, flip},
      {"two-dimensional, a fault, the row taken before it", two_d, 23, 2, 55, 1, Kind::flip, flip},
      {"one-dimensional, an EOL made, the row taken after it", one_d, 45, 3, 10, 2, Kind::overwrite, made_eol},
      {"one-dimensional, an EOL made, the row taken before it", one_d, 23, 3, 55, 2, Kind::overwrite, made_eol},
      {"one-dimensional, an EOL made next to one, a row taken", one_d, 23, 3, 10, 1, Kind::overwrite, made_eol},
      {"two-dimensional, an EOL made, the row taken before it", two_d, 23, 2, 55, 2, Kind::overwrite, made_eol},
      // The row's codes spoilt before the EOL made: it fails before it.
      {"one-dimensional, codes spoilt and an EOL made, the row taken before it", one_d, 23, 3, 30, 5,
       Kind::overwrite, spoilt_then_eol},
  };
  for (const Hole& h : holes) {
    SCOPED_TRACE(h.what);
    Page clean{b.width, b.rows, b.rows, h.coding, {coded(h.coding, b.rows, true)}};
    const Loaded truth = load(file_of(clean), true);
    ASSERT_EQ(truth.fault, PageFault::none);
    ASSERT_TRUE(truth.damage.empty());
    Damage gone;
    gone.kind = Kind::remove;
    gone.at = coded(h.coding, h.blank_row, false).size();
    gone.bytes.assign(h.deleted, 0);
    Damage fault;
    fault.kind = h.kind;
    fault.at = coded(h.coding, h.damaged_row, false).size() + h.past;
    fault.bytes = h.bytes;
    Tally tally;
    check_case(clean, truth, {gone, fault}, tally, h.what);
    // Both damages show: the case is checked, not passed as invisible.
    EXPECT_EQ(tally.invisible, 0u);
    EXPECT_EQ(tally.failed, 0u);
  }
}

// Modified Huffman: a damaged row that decoded to the width, and the rows
// after it from the wrong places for more rows than the search asks of a
// start, left more rows than the strip holds; the rows before the fault
// were vouched for but for four. The seed blocks that held such a case.
TEST(ForgivingPromiseFixed, RowsDecodedFromWrongPlacesBeforeAModifiedHuffmanFaultAreReported) {
  const Coding mh = ccitt_codings[0];
  for (uint32_t seed : {50021u, 50082u}) {
    const Tally t = run_coding(mh, seed, 40, false);
    EXPECT_EQ(t.failed, 0u) << "seed " << seed;
  }
}

// Cases of sweeps over seeds (SEED=seed less the coding's offset) that
// passed wrong rows as sound. Modified Huffman: a run of identical rows
// deleted whole, which shows nowhere but in the count, made up for by the
// rows a damaged place decoded from wrong places, the counts meeting and the
// rows between slipped. Two-dimensional Group 3: codes spoilt before an EOL
// that the same damage made amid a row (failing before it, or running to
// the width short of it), the row given made up for by rows deleted whole
// elsewhere, or (the last of them) the rest of the row read as a
// one-dimensional row by the bit after that EOL. One-dimensional Group 3:
// the row after a fault decoding to the width all the same, wrong (the
// damage running on past the EOL, or the rest of a row split by an EOL it
// made); bytes put in with an EOL among them, a failed row before a row
// that follows whole, made up for by rows deleted whole; and (the last) an
// EOL made amid a strip's last row, its first part decoded to the width.
TEST(ForgivingPromiseFixed, SweptCasesOfGroup3AndModifiedHuffmanLeaveNoWrongRowVouchedFor) {
  struct Swept {
    const Coding& coding;
    uint32_t seed;
    uint32_t index;
  };
  const Coding &mh = ccitt_codings[0], &one_d = ccitt_codings[1], &two_d = ccitt_codings[2];
  const Swept cases[] = {{mh, 60042, 32},    {two_d, 36531, 29},  {two_d, 42031, 26},
                         {two_d, 70931, 29}, {two_d, 115231, 26}, {two_d, 39731, 11},
                         {one_d, 103430, 6}, {one_d, 158830, 34}, {one_d, 822730, 21},
                         {one_d, 3018730, 20}, {one_d, 3130030, 38}, {one_d, 5090130, 5}};
  for (const Swept& w : cases) {
    SCOPED_TRACE(std::string(w.coding.name) + ", seed " + std::to_string(w.seed) + ", case " +
                 std::to_string(w.index));
    // The case in each of the six arrangements, drawn as the sweep drew it.
    const Tally t = run_coding(w.coding, w.seed, 40, false, 0, w.index);
    EXPECT_EQ(t.cases, 6u);
    EXPECT_LT(t.invisible, t.cases);
    EXPECT_EQ(t.failed, 0u);
  }
}

TEST(ForgivingPromiseGroup4, EveryDifferingRowOfATallTextPageIsReported) {
  const Coding g4 = ccitt_codings[3];
  const uint32_t first = setting("SEED", 4242), seeds = setting("SEEDS", 1), rows = setting("ROWS", 1000);
  Tally all;
  for (uint32_t seed = first; seed < first + seeds; ++seed) {
    SCOPED_TRACE("SEED=" + std::to_string(seed) + " ROWS=" + std::to_string(rows));
    const Tally t = run_coding(g4, seed, 48, false, rows);
    if (t.failed != 0) std::printf("SEED=%u ROWS=%u: %u cases with unreported rows\n", seed, rows, t.failed);
    add(all, t);
  }
  report(g4, all);
  EXPECT_EQ(all.failed, 0u);
  EXPECT_GT(all.cases - all.invisible, all.cases / 2);
}

// Cases of sweeps over seeds (ROWS=700, SEED=seed) in which rules of vouching
// for Group 4 rows again passed wrong rows as sound: two damaged places, one
// read through without a fault gaining or losing rows that the search's count
// at the other made up for, every row between them slipped with the count
// met; and (the last) one read through above the other's fault, its wrong
// rows in a line cut by the edge of the rows vouched for.
TEST(ForgivingPromiseGroup4, TwoDamagedPlacesWhoseCountsCancelLeaveNoSlippedRowVouchedFor) {
  struct Swept {
    uint32_t seed;
    uint32_t index;
  };
  const Swept cases[] = {{10034, 8},  {10081, 17}, {10094, 14}, {10124, 23}, {10134, 14}, {10137, 44},
                         {10140, 5},  {10230, 20}, {10249, 2},  {10284, 2},  {40203, 14}, {50010, 2}};
  const Coding g4 = ccitt_codings[3];
  for (const Swept& w : cases) {
    SCOPED_TRACE("SEED=" + std::to_string(w.seed) + " case " + std::to_string(w.index));
    const Tally t = run_coding(g4, w.seed, w.index + 1, false, 700, w.index);
    EXPECT_EQ(t.cases, 1u);
    EXPECT_EQ(t.invisible, 0u);
    EXPECT_EQ(t.failed, 0u);
  }
}

TEST(ForgivingPromiseUncompressed, EveryDifferingRowOfAPageInStripsIsReported) {
  const Coding none{"none", 1, 0};
  const Tally t = run_coding(none, 77, 60, true);
  report(none, t);
  EXPECT_EQ(t.failed, 0u);
}

}  // namespace
