// File names for the viewer on POSIX: DOS-like patterns matched without
// regard to case, over std::filesystem.
#include "viewer/control/file_services.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Orders names as a listing would, regardless of case; names equal but for
// case keep a fixed order.
bool name_before(const std::string& a, const std::string& b) {
  const auto less = [](char x, char y) { return lower_ascii(x) < lower_ascii(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less)) return true;
  // Neither name sorting first means they differ at most in case. The plain comparison then
  // decides, so "A.TIF" comes before "a.tif" whatever order the directory gives.
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), less)) return false;
  return a < b;
}

}  // namespace

std::string with_default_extension(std::string_view argument) {
  std::string pattern(argument);
  if (pattern.find('.') == std::string::npos) pattern += ".TIF";
  return pattern;
}

std::string full_path(std::string_view path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) return {};
  // Normalising works on the text alone, so the path need not exist and may hold wildcards.
  return absolute.lexically_normal().string();
}

std::string directory_prefix(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// A mismatch after a "*" gives that star one more character and retries from there. With "*ab" and
// "aab", the star first takes nothing, "b" fails against the second "a", and the retry with one
// character taken matches.
bool name_matches(std::string_view pattern, std::string_view name) {
  // Greedy matching with one backtrack point: the last "*" seen.
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t star_n = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, so a "*" in the pattern stays a wildcard even where
    // the name itself holds a "*".
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || lower_ascii(pattern[p]) == lower_ascii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over after trailing stars means the name was too short, as with "a?" and "a".
  return p == pattern.size();
}

std::vector<std::string> find_matching_files(std::string_view full_pattern) {
  std::vector<std::string> names;
  const std::string directory = directory_prefix(full_pattern);
  const std::string_view name_pattern = full_pattern.substr(directory.size());
  // Without a "/" there is no directory to search; full_path supplies one.
  if (directory.empty() || name_pattern.empty()) return names;
  std::error_code error;
  fs::directory_iterator it(directory, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // A separate error code, because the loop ends on `error`: an entry whose status can't be read
    // is skipped and the search goes on.
    std::error_code status_error;
    if (!it->is_regular_file(status_error)) continue;
    if (name_matches(name_pattern, name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), name_before);
  return names;
}
