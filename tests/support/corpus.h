// The shared corpus of real TIFF files, read in place by the corpus tests:
// where it is, and what a test does when it is missing.
#pragma once

#include <filesystem>
#include <string>

// The corpus folder: the environment variable FAXSHOW_CORPUS_DIR when it is
// set, else the CMake variable of that name the build was configured with
// (by default shared/corpus beside the checkout).
std::filesystem::path corpus_dir();

// True when the tests run under continuous integration (the CI variable set,
// as CI services do, to anything but "", "0" or "false"): there a missing
// corpus fails the corpus tests instead of skipping them.
bool corpus_required();

// The words for a missing corpus.
std::string missing_corpus_message();

// Ends the current test (or its SetUp) when there is no corpus: a skip on a
// developer's machine, a failure under CI.
#define FAXSHOW_NEED_CORPUS()                                       \
  do {                                                              \
    if (!std::filesystem::is_directory(corpus_dir())) {             \
      if (corpus_required()) FAIL() << missing_corpus_message();    \
      GTEST_SKIP() << missing_corpus_message();                     \
    }                                                               \
  } while (0)
