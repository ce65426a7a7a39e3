// Paths from the command line, folders and standard input, in input order.
#include "audit/path_source.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

PathSource make_path_source(std::vector<std::string> arguments, FILE* input) {
  PathSource source;
  source.arguments = std::move(arguments);
  source.input = input;
  return source;
}

namespace {

// The names in the folder at `path`, sorted; false when it cannot be read.
bool folder_names(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

// Enters the folder at `path`; a folder that cannot be read is reported
// as a path that cannot be opened.
bool enter_folder(PathSource& source, const std::string& path, PathItem& item) {
  PathSource::Level level;
  level.prefix = path.back() == '/' ? path : path + "/";
  if (!folder_names(path, level.names)) {
    item = PathItem{path};
    return true;
  }
  source.levels.push_back(std::move(level));
  return false;
}

// A path given (as an argument or on standard input): a folder is walked,
// anything else is checked as it stands. True when `item` is the next file.
bool take_given(PathSource& source, const std::string& path, PathItem& item) {
  struct stat st{};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return enter_folder(source, path, item);
  item = PathItem{path};
  return true;
}

// The next entry of the walk; true when `item` is the next file.
bool take_walked(PathSource& source, PathItem& item) {
  PathSource::Level& level = source.levels.back();
  if (level.next >= level.names.size()) {
    source.levels.pop_back();
    return false;
  }
  const std::string path = level.prefix + level.names[level.next++];
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return false;  // gone since the folder was read
  if (S_ISDIR(st.st_mode)) return enter_folder(source, path, item);
  if (S_ISLNK(st.st_mode)) {
    struct stat target{};
    // A link to a folder is not followed, so no loop of links is walked; a
    // link that leads nowhere is reported as a file that cannot be opened.
    if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) return false;
    item = PathItem{path};
    return true;
  }
  if (!S_ISREG(st.st_mode)) return false;
  item = PathItem{path};
  return true;
}

// The next path of standard input; false at its end.
bool read_input_path(PathSource& source, std::string& path) {
  for (;;) {
    path.clear();
    int c;
    while ((c = std::fgetc(source.input)) != EOF && c != source.delimiter) path += static_cast<char>(c);
    if (!path.empty()) return true;
    if (c == EOF) return false;
  }
}

}  // namespace

bool next_path(PathSource& source, PathItem& item) {
  for (;;) {
    if (!source.levels.empty()) {
      if (take_walked(source, item)) return true;
      continue;
    }
    if (source.reading_input) {
      std::string path;
      if (source.input != nullptr && read_input_path(source, path)) {
        if (take_given(source, path, item)) return true;
        continue;
      }
      source.reading_input = false;
    }
    if (source.next_argument >= source.arguments.size()) return false;
    const std::string& argument = source.arguments[source.next_argument++];
    if (argument == "-" || argument == "-0") {
      source.reading_input = true;
      source.delimiter = argument == "-" ? '\n' : '\0';
      continue;
    }
    if (take_given(source, argument, item)) return true;
  }
}

bool paths_done(const PathSource& source) {
  return source.levels.empty() && !source.reading_input && source.next_argument >= source.arguments.size();
}
