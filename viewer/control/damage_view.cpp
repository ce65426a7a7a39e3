// Damage marks and words for the viewer.
#include "viewer/control/damage_view.h"

#include <memory>
#include <vector>

#include "viewer/display/damage_marks.h"
#include "pages/tiff/page_bitmap.h"

bool mark_damaged_rows(const PageLoad& load, bool enlarged) {
  if (load.damage.rows.empty()) return false;
  PageBitmap& page = page_bitmap;
  if (!page.data) return false;
  const uint32_t factor = static_cast<uint32_t>(load.row_factor) * (enlarged ? 2u : 1u);
  std::vector<RowMark> marks;
  // A damaged run includes both its ends and keeps them when enlarged: with factor 2, rows 3 to 4
  // become 6 to 9, both copies of row 4 included.
  for (const FaxDamage& d : load.damage.rows)
    marks.push_back(RowMark{d.first * factor, (d.last + 1) * factor - 1, d.lost});

  if (uint64_t{page.rows} * damage_margin_bytes > damage_margin_most) return false;
  const uint64_t bytes = uint64_t{page.rows} * (page.bytes_per_row + damage_margin_bytes);
  // Taken in 64 bits, so a size that would wrap in 32 is turned down before the cast to uint32_t
  // below.
  if (bytes > UINT32_MAX || uint64_t{page.width} + damage_margin_pixels > INT32_MAX) return false;
  // The display shows 1 bits as paper.
  if (bytes <= uint64_t{page.capacity} + page.spare) {
    // The rows widen in place, into the room the loader kept spare.
    draw_damage_marks(page.data.get(), page.bytes_per_row, page.rows, marks, 1, page.data.get());
    // The spare room now belongs to the rows; at zero it cannot be counted twice.
    page.capacity += page.spare;
    page.spare = 0;
  } else {
    // The old buffer stays alive as the source of the drawing, and goes back into the page with
    // its capacity when no new one can be had.
    std::unique_ptr<uint8_t[]> old = std::move(page.data);
    const uint32_t old_capacity = page.capacity;
    if (allocate_page_buffer(page, static_cast<uint32_t>(bytes)) != 0) {
      page.data = std::move(old);
      page.capacity = old_capacity;
      return false;
    }
    draw_damage_marks(old.get(), page.bytes_per_row, page.rows, marks, 1, page.data.get());
  }
  // Changed last, since the drawing above still reads the rows at their old spacing.
  page.bytes_per_row += damage_margin_bytes;
  page.width += damage_margin_pixels;
  return true;
}

std::string damage_summary(const PageDamage& damage) {
  std::string text;
  // Empty parts add no comma, so each call below may pass one.
  auto add = [&](const std::string& part) {
    if (!part.empty()) text += (text.empty() ? "" : ", ") + part;
  };
  if (!damage.reading.empty()) add("read as " + damage.reading);
  const uint32_t rows = damaged_row_count(damage);
  if (rows > 0) add(std::to_string(rows) + (rows == 1 ? " row damaged" : " rows damaged"));
  add(recorded_damage_text(damage));
  return text;
}
