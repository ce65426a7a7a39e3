// Writes every hostile file into a folder, with a manifest (manifest.tsv) of
// one line per file: name, the page buffer its pages declare in bytes, and
// "decodes" (it must), "may-decode" (a whole page or a clear message) or
// "refused" (a clear message only); and beside them the files of many pages
// for the viewer's grid, with a manifest of their own (grid.tsv: name, the
// largest page buffer).
#include <cstdio>
#include <filesystem>
#include <string>

#include "hostile_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  FILE* manifest = std::fopen((folder / "manifest.tsv").c_str(), "w");
  if (manifest == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", (folder / "manifest.tsv").c_str());
    return 1;
  }
  bool ok = true;
  std::vector<hostile::HostileFile> files = hostile::hostile_files();
  for (hostile::HostileFile& h : hostile::sound_files()) files.push_back(std::move(h));
  for (hostile::HostileFile& h : hostile::large_files()) files.push_back(std::move(h));
  for (const hostile::HostileFile& h : files) {
    const std::filesystem::path path = folder / (h.name + ".tif");
    FILE* f = std::fopen(path.c_str(), "wb");
    ok = f != nullptr && std::fwrite(h.bytes.data(), 1, h.bytes.size(), f) == h.bytes.size() && ok;
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    std::fprintf(manifest, "%s\t%llu\t%s\n", h.name.c_str(), static_cast<unsigned long long>(h.page_buffer),
                 h.messages.empty() ? "decodes" : h.may_decode ? "may-decode" : "refused");
  }
  FILE* grid = std::fopen((folder / "grid.tsv").c_str(), "w");
  ok = grid != nullptr && ok;
  for (const hostile::HostileFile& h : hostile::grid_files()) {
    const std::filesystem::path path = folder / (h.name + ".tif");
    FILE* f = std::fopen(path.c_str(), "wb");
    ok = f != nullptr && std::fwrite(h.bytes.data(), 1, h.bytes.size(), f) == h.bytes.size() && ok;
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (grid != nullptr) std::fprintf(grid, "%s\t%llu\n", h.name.c_str(), static_cast<unsigned long long>(h.page_buffer));
  }
  if (grid != nullptr && std::fclose(grid) != 0) ok = false;
  if (std::fclose(manifest) != 0 || !ok) {
    std::fprintf(stderr, "cannot write the hostile files under %s\n", argv[1]);
    return 1;
  }
  return 0;
}
