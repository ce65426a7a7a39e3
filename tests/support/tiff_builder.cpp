// Lays out and serialises the TIFF files that tests describe with tiff_builder.h.
#include "support/tiff_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/temp_folder.h"

namespace tiffbuild {

// Bytes per value of a type; 0 stands for an unknown type, which the callers below then treat as
// one byte per value.
uint32_t type_size(uint16_t type) {
  static const uint32_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type <= 12 ? sizes[type] : 0;
}

Entry byte_entry(uint16_t tag, std::vector<uint64_t> values) {
  Entry e;
  e.tag = tag;
  e.type = BYTE;
  e.numbers = std::move(values);
  return e;
}

Entry short_entry(uint16_t tag, std::vector<uint64_t> values) {
  Entry e;
  e.tag = tag;
  e.type = SHORT;
  e.numbers = std::move(values);
  return e;
}

Entry long_entry(uint16_t tag, std::vector<uint64_t> values) {
  Entry e;
  e.tag = tag;
  e.type = LONG;
  e.numbers = std::move(values);
  return e;
}

Entry rational_entry(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> values) {
  Entry e;
  e.tag = tag;
  e.type = RATIONAL;
  // Each fraction becomes two numbers in a row, so {1, 2} is stored as 1, 2 and entry_count()
  // halves the length again.
  for (auto [n, d] : values) {
    e.numbers.push_back(n);
    e.numbers.push_back(d);
  }
  return e;
}

Entry ascii_entry(uint16_t tag, const std::string& text) {
  Entry e;
  e.tag = tag;
  e.type = ASCII;
  e.bytes.assign(text.begin(), text.end());
  // The closing zero byte is part of the value: "abc" gives four bytes and a count of 4.
  e.bytes.push_back(0);
  return e;
}

// The count is written as given and need not match the block's length, which lets a test describe
// an entry that contradicts its own data.
Entry block_entry(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> block) {
  Entry e;
  e.tag = tag;
  e.type = type;
  e.count = count;
  e.bytes = std::move(block);
  return e;
}

// The four value bytes are set directly and no block is laid out, so an offset given here may
// point anywhere, even past the end of the file.
Entry field_entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value_field) {
  Entry e;
  e.tag = tag;
  e.type = type;
  e.count = count;
  e.value_field = value_field;
  return e;
}

namespace {

// Appends the low `size` bytes of the value; higher ones are dropped. 0x1234 in two bytes becomes
// 12 34 in big-endian order and 34 12 in little-endian order.
void put(std::vector<uint8_t>& out, uint64_t value, uint32_t size, bool big_endian) {
  for (uint32_t i = 0; i < size; ++i) {
    uint32_t shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

// Overwrites bytes in place and never grows the vector, so the range from `at` must already have
// been reserved by a resize.
void poke(std::vector<uint8_t>& out, size_t at, uint64_t value, uint32_t size, bool big_endian) {
  for (uint32_t i = 0; i < size; ++i) {
    uint32_t shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
    out[at + i] = static_cast<uint8_t>(value >> shift);
  }
}

uint32_t align2(uint32_t n) { return (n + 1u) & ~1u; }

}  // namespace

std::vector<uint8_t> TiffBuilder::value_block(const Entry& e) const {
  // Ready-made bytes win over numbers and are used unchanged, whatever the file's byte order.
  if (!e.bytes.empty() || e.numbers.empty()) return e.bytes;
  std::vector<uint8_t> block;
  uint32_t size = type_size(e.type);
  if (e.type == RATIONAL || e.type == SRATIONAL) size = 4;  // numerator and denominator apart
  if (size == 0) size = 1;
  for (uint64_t v : e.numbers) put(block, v, size, big_endian_);
  return block;
}

// An explicit count wins even when it is wrong for the data. Otherwise it follows from the numbers
// or the bytes, rounding down: five bytes of SHORT count as 2.
uint32_t TiffBuilder::entry_count(const Entry& e) const {
  if (e.count) return *e.count;
  if (!e.numbers.empty()) {
    if (e.type == RATIONAL || e.type == SRATIONAL) return static_cast<uint32_t>(e.numbers.size() / 2);
    return static_cast<uint32_t>(e.numbers.size());
  }
  uint32_t size = type_size(e.type);
  return size ? static_cast<uint32_t>(e.bytes.size() / size) : static_cast<uint32_t>(e.bytes.size());
}

uint32_t TiffBuilder::add_data(const std::vector<uint8_t>& data) {
  data_.push_back(data);
  // The layout is recomputed from scratch, but data lies before all IFDs and in order of adding,
  // so the offset returned here stays valid whatever is added later.
  return layout().data_offsets.back();
}

size_t TiffBuilder::add_ifd(Ifd ifd) {
  ifds_.push_back(std::move(ifd));
  return ifds_.size() - 1;
}

size_t TiffBuilder::add_ifd(std::vector<Entry> entries) {
  Ifd ifd;
  ifd.entries = std::move(entries);
  return add_ifd(std::move(ifd));
}

// Unlike a data offset, this one shifts when more data is added or an earlier IFD grows, so ask
// for it once everything ahead of it is in place.
uint32_t TiffBuilder::ifd_offset(size_t index) const { return layout().ifd_offsets.at(index); }

// Walks the file without writing it: header, data blocks, then each IFD followed by its larger
// values. With 3 bytes of data at 8, the first IFD starts at 12; one entry takes 2 + 12 + 4 bytes,
// so an 8-byte value lands at 30 and the end is 38. The steps must match those of build(), as
// offsets are given out from here beforehand.
TiffBuilder::Layout TiffBuilder::layout() const {
  Layout l;
  uint32_t pos = 8;
  for (const auto& d : data_) {
    pos = align2(pos);
    l.data_offsets.push_back(pos);
    pos += static_cast<uint32_t>(d.size());
  }
  for (const auto& ifd : ifds_) {
    pos = align2(pos);
    l.ifd_offsets.push_back(pos);
    pos += 2 + 12 * static_cast<uint32_t>(ifd.entries.size()) + 4;
    for (const auto& e : ifd.entries) {
      if (e.raw || e.value_field) continue;
      auto block = value_block(e);
      if (block.size() > 4) pos = align2(pos) + static_cast<uint32_t>(block.size());
    }
  }
  l.end = pos;
  return l;
}

std::vector<uint8_t> TiffBuilder::build() const {
  const Layout l = layout();
  std::vector<uint8_t> out;
  out.reserve(l.end + trailer_.size());
  if (mark_) {
    out.push_back(static_cast<uint8_t>((*mark_)[0]));
    out.push_back(static_cast<uint8_t>((*mark_)[1]));
  } else {
    out.push_back(big_endian_ ? 'M' : 'I');
    out.push_back(big_endian_ ? 'M' : 'I');
  }
  put(out, magic_.value_or(42), 2, big_endian_);
  uint32_t first = first_offset_.value_or(ifds_.empty() ? 0 : l.ifd_offsets[0]);
  put(out, first, 4, big_endian_);

  for (size_t i = 0; i < data_.size(); ++i) {
    // Growing to the planned offset fills the alignment gap with zeros.
    out.resize(l.data_offsets[i], 0);
    out.insert(out.end(), data_[i].begin(), data_[i].end());
  }

  for (size_t i = 0; i < ifds_.size(); ++i) {
    const Ifd& ifd = ifds_[i];
    out.resize(l.ifd_offsets[i], 0);
    std::vector<const Entry*> order;
    for (const auto& e : ifd.entries) order.push_back(&e);
    // Only pointers are sorted, leaving the IFD as described; entries with equal tags keep the
    // order in which they were added.
    if (ifd.sort_entries) {
      std::stable_sort(order.begin(), order.end(),
                       [](const Entry* a, const Entry* b) { return a->tag < b->tag; });
    }
    // An overriding count changes just this number; the space below still follows the real number
    // of entries.
    put(out, ifd.entry_count.value_or(static_cast<uint16_t>(order.size())), 2, big_endian_);
    const size_t entries_at = out.size();
    // Room for all entries and the link is made first, so that value blocks can be appended behind
    // them while the entries are filled in by position.
    out.resize(entries_at + 12 * order.size() + 4, 0);
    uint32_t next = ifd.next.value_or(i + 1 < ifds_.size() ? l.ifd_offsets[i + 1] : 0);
    poke(out, entries_at + 12 * order.size(), next, 4, big_endian_);

    for (size_t k = 0; k < order.size(); ++k) {
      const Entry& e = *order[k];
      const size_t at = entries_at + 12 * k;
      if (e.raw) {
        std::copy(e.raw->begin(), e.raw->end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        continue;
      }
      poke(out, at, e.tag, 2, big_endian_);
      poke(out, at + 2, e.type, 2, big_endian_);
      poke(out, at + 4, entry_count(e), 4, big_endian_);
      if (e.value_field) {
        poke(out, at + 8, *e.value_field, 4, big_endian_);
        continue;
      }
      auto block = value_block(e);
      // Short values sit at the start of the field in either byte order, and the rest stays zero:
      // a big-endian SHORT of 1 gives 00 01 00 00.
      if (block.size() <= 4) {
        std::copy(block.begin(), block.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 8));
      } else {
        out.resize(align2(static_cast<uint32_t>(out.size())), 0);
        // After the padding, the current size is exactly where the block will begin.
        poke(out, at + 8, out.size(), 4, big_endian_);
        out.insert(out.end(), block.begin(), block.end());
      }
    }
  }
  // Offsets taken from layout() are already inside entries and links, so a different length means
  // they can no longer be relied on. The trailer is not part of the plan and follows after this
  // check.
  if (out.size() != l.end) throw std::logic_error("tiff_builder: layout mismatch");
  out.insert(out.end(), trailer_.begin(), trailer_.end());
  return out;
}

bool TiffBuilder::write(const std::string& path) const {
  auto bytes = build();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even when the write fell short.
  return std::fclose(f) == 0 && ok;
}

// The shared folder is made on the first call and belongs to the process making that call; a child
// forked later can write into it but does not remove it.
std::string write_temp_file(const std::vector<uint8_t>& bytes, const std::string& name) {
  // One folder for the whole test program, removed as it ends; each file in a
  // folder of its own inside it, so that names never clash.
  static const TempFolder files("faxtest");
  std::string folder = (files.path() / "file-XXXXXX").string();
  if (!mkdtemp(folder.data())) throw std::runtime_error("write_temp_file: mkdtemp failed");
  std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("write_temp_file: cannot create " + path);
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("write_temp_file: cannot write " + path);
  return path;
}

}  // namespace tiffbuild
