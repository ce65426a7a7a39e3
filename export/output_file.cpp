// Temporary files, their renaming and copying.
#include "export/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/safe_text.h"

namespace {

// The permissions a new file gets: 0666 less the umask.
mode_t new_file_mode() {
  // The umask can be read only by setting it, so it is put back at once. With a umask of 022 the
  // result is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string reason(int error) { return std::strerror(error); }

}  // namespace

bool open_output(OutputFile& output, const std::string& path, std::string& error) {
  output = OutputFile{};
  output.path = path;
  if (path.empty()) {
    output.file = std::tmpfile();
    if (output.file == nullptr) error = "cannot make a temporary file: " + reason(errno);
    return output.file != nullptr;
  }
  struct stat status;
  // Renaming onto a folder would fail only after the whole conversion, so it is refused at the
  // start.
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    error = "cannot write " + safe_text(path) + ": " + reason(EISDIR);
    return false;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file lies in the target's own folder, because rename cannot cross file systems:
  // "out/a.pdf" is written as "out/.a.pdf." and six characters chosen by mkstemp.
  const std::string pattern = folder + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = "cannot write " + safe_text(path) + ": " + reason(errno);
    return false;
  }
  output.temporary = name.data();
  // mkstemp makes the file readable by its owner alone, and the rename would keep that mode.
  fchmod(fd, new_file_mode());
  output.file = fdopen(fd, "wb");
  if (output.file == nullptr) {
    error = "cannot write " + safe_text(path) + ": " + reason(errno);
    close(fd);
    unlink(output.temporary.c_str());
    output.temporary.clear();
    return false;
  }
  return true;
}

bool commit_output(OutputFile& output, FILE* out, std::string& error) {
  const std::string where = output.path.empty() ? "standard output" : safe_text(output.path);
  bool good = std::fflush(output.file) == 0 && std::ferror(output.file) == 0;
  int failure = errno;
  // Standard output receives nothing before this point, so a conversion that fails earlier leaves
  // no partial PDF there.
  if (output.path.empty()) {
    // The PDF is whole: copied to standard output now.
    std::rewind(output.file);
    std::vector<char> buffer(1 << 16);
    size_t n;
    while (good && (n = std::fread(buffer.data(), 1, buffer.size(), output.file)) > 0) {
      if (std::fwrite(buffer.data(), 1, n, out) != n) good = false, failure = errno;
    }
    if (good && (std::ferror(output.file) != 0 || std::fflush(out) != 0)) good = false, failure = errno;
    std::fclose(output.file);
    output.file = nullptr;
    if (!good) error = "write error on " + where + ": " + reason(failure);
    return good;
  }
  // Closing can still fail to write data, so the rename waits for its result. An earlier failure
  // keeps its own error number.
  if (std::fclose(output.file) != 0 && good) good = false, failure = errno;
  output.file = nullptr;
  if (good && std::rename(output.temporary.c_str(), output.path.c_str()) != 0) good = false, failure = errno;
  if (!good) {
    error = "write error on " + where + ": " + reason(failure);
    // The file is already closed and its pointer null, so this only removes the temporary file.
    discard_output(output);
    return false;
  }
  output.temporary.clear();
  return true;
}

void discard_output(OutputFile& output) {
  // Can be called again without harm, as both members are emptied. An unnamed temporary file
  // disappears when it is closed.
  if (output.file != nullptr) std::fclose(output.file);
  output.file = nullptr;
  if (!output.temporary.empty()) unlink(output.temporary.c_str());
  output.temporary.clear();
}
