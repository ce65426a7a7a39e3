// faxcheck with workers that misbehave on cue, for the tests: in a file
// whose name holds "hang" the worker never ends, "segv" dies by SIGSEGV,
// "abort" by SIGABRT, "hog" takes address space until none is left, and
// "slow" takes 10 ms more. Everything else is faxcheck itself.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audit/faxcheck.h"

namespace {

void misbehave(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  if (std::strstr(name, "hang") != nullptr)
    for (;;) pause();
  if (std::strstr(name, "segv") != nullptr) {
    // The default action, whatever a sanitizer's handler would do.
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
  }
  if (std::strstr(name, "abort") != nullptr) std::abort();
  if (std::strstr(name, "hog") != nullptr) {
    std::vector<std::unique_ptr<char[]>> held;
    for (;;) held.emplace_back(new char[size_t{16} << 20]);
  }
  if (std::strstr(name, "slow") != nullptr) usleep(10000);
}

}  // namespace

int main(int argc, char** argv) {
  faxcheck_worker_hook = misbehave;
  return run_faxcheck(argc, argv, 1, stdin, 2);
}
