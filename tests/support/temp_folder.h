// A fresh folder under the system's temporary folder that removes itself,
// with everything in it, when the object that made it goes away.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The whole contents of the file at `path`; empty when it cannot be read.
std::string file_contents(const std::filesystem::path& path);

class TempFolder {
 public:
  // Makes <temporary folder>/<prefix>-XXXXXX; throws std::runtime_error when
  // it cannot be made.
  explicit TempFolder(const std::string& prefix = "faxtest");
  // Removes the folder, but only in the process that made it: a forked child
  // that exits leaves its parent's folder alone.
  ~TempFolder();

  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&& other) noexcept;

  const std::filesystem::path& path() const { return path_; }

  // The path of `name` inside the folder (nothing is created).
  std::string file(const std::string& name) const;

  // Writes `bytes` as the file `name` inside the folder; returns its path.
  // Throws std::runtime_error on an I/O error.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  void remove();

  std::filesystem::path path_;
  pid_t owner_ = 0;
};
