// Where the corpus tests find the shared corpus, and how strict they are about it.
#include "support/corpus.h"

#include <cstdlib>
#include <string_view>

std::filesystem::path corpus_dir() {
  const char* chosen = std::getenv("FAXSHOW_CORPUS_DIR");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return FAXSHOW_CORPUS_DIR;
}

bool corpus_required() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  const std::string_view value = ci;
  return !value.empty() && value != "0" && value != "false";
}

std::string missing_corpus_message() {
  return "no corpus at " + corpus_dir().string() +
         " (FAXSHOW_CORPUS_DIR names another)" +
         (corpus_required() ? "; under CI a missing corpus is a failure" : "");
}
