// Test helper: a built TIFF file on disk, opened through the file layer, with
// its directory record installed as the program's current directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tiff_builder.h"
#include "pages/tiff/tiff_directory.h"
#include "pages/tiff/tiff_file.h"
#include "pages/tiff/tiff_reader.h"

struct OpenTiff {
  std::string path;
  TiffFile* file = nullptr;
  TiffDirectory* dir = nullptr;
  uint32_t first_offset = 0;
  int header_result = -1;

  explicit OpenTiff(const std::vector<uint8_t>& bytes) : OpenTiff(temp_file(bytes), true) {}

  // Opens an existing file in place (`owned` false: it is not removed).
  OpenTiff(const std::string& file_path, bool owned) : path(file_path), owned_(owned) {
    file = file_open(path.c_str());
    new_directory(&dir);
    current_directory = dir;
    if (file != nullptr) header_result = read_tiff_header(file, first_offset, dir);
  }

  ~OpenTiff() {
    current_directory = nullptr;
    release_directory(dir, 0);
    file_close(file);
    if (owned_) {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
    }
  }

  OpenTiff(const OpenTiff&) = delete;
  OpenTiff& operator=(const OpenTiff&) = delete;

  // Reads the IFD at `offset` (the first one by default) into a cleared record.
  int read(uint32_t& next, uint32_t offset = 0) {
    release_directory(dir, 1);
    return read_directory(offset ? offset : first_offset, dir, next);
  }
  int read() {
    uint32_t next = 0;
    return read(next);
  }

 private:
  // write_temp_file cannot write an empty file; one byte is written and cut off.
  static std::string temp_file(const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) return tiffbuild::write_temp_file(bytes);
    std::string p = tiffbuild::write_temp_file({0});
    std::filesystem::resize_file(p, 0);
    return p;
  }

  bool owned_ = true;
};
