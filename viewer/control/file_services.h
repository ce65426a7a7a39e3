// What the viewer needs of the file system to turn its file argument into
// files: the default extension, full paths and the wildcard search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// `argument` with ".TIF" appended when it holds no "." anywhere.
std::string with_default_extension(std::string_view argument);

// `path` made absolute against the current directory and normalised: no "."
// or ".." parts, no doubled "/". Wildcards stay as they are. Empty when the
// current directory cannot be found.
std::string full_path(std::string_view path);

// Everything up to and including the last "/" of `path`.
std::string directory_prefix(std::string_view path);

// True when `name` matches `pattern`: "*" any run of characters, "?" any one
// character, other characters equal but for ASCII case.
bool name_matches(std::string_view pattern, std::string_view name);

// The names (without directory) of the regular files in the directory part
// of `full_pattern` whose names match its name part, hidden files (names
// that begin with ".") left out, sorted by name regardless of case. A missing
// or unreadable directory finds nothing.
std::vector<std::string> find_matching_files(std::string_view full_pattern);
