// Temporary folders for tests, made with mkdtemp and removed by their owner.
#include "support/temp_folder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>

TempFolder::TempFolder(const std::string& prefix) {
  // mkdtemp writes the chosen name over the six X's in place, so the string must be writable and
  // afterwards holds the real path.
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("TempFolder: cannot make " + templ);
  path_ = templ;
  owner_ = ::getpid();
}

TempFolder::~TempFolder() { remove(); }

// The source is left with an empty path and owner 0, so its destructor removes nothing and the
// folder has one owner.
TempFolder::TempFolder(TempFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), owner_(std::exchange(other.owner_, 0)) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    // The folder held until now goes first, since its path is about to be overwritten and nothing
    // else would remove it.
    remove();
    path_ = std::exchange(other.path_, {});
    owner_ = std::exchange(other.owner_, 0);
  }
  return *this;
}

void TempFolder::remove() {
  // An empty path marks an object with nothing to remove: one moved from, or one whose folder has
  // already gone.
  if (path_.empty() || owner_ != ::getpid()) return;
  std::error_code ignored;  // a test's folder that cannot go is no reason to fail it
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

std::string TempFolder::file(const std::string& name) const { return (path_ / name).string(); }

std::string TempFolder::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const std::string target = file(name);
  FILE* f = std::fopen(target.c_str(), "wb");
  if (!f) throw std::runtime_error("TempFolder: cannot create " + target);
  // Empty input skips fwrite, as an empty vector's data() may be null; the file is still created.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // also reports errors that show only when buffered bytes are flushed.
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("TempFolder: cannot write " + target);
  return target;
}

std::string file_contents(const std::filesystem::path& path) {
  std::string data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
  std::fclose(f);
  return data;
}
