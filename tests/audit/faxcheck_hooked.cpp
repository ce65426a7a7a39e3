// faxcheck with workers that misbehave on cue, for the tests: in a file
// whose name holds "hang" the worker never ends, "segv" dies by SIGSEGV,
// "abort" by SIGABRT, "hog" takes address space until none is left,
// "slow" takes 10 ms more; "keepfd" leaves a descriptor open, "keepheap"
// keeps 256 KiB of heap, "growheap" grows the heap by 8 MiB and frees it
// (each then reads its file as usual). With FAXCHECK_HOOK_LOG set, each
// worker appends its pid and the path to that file before the file is read;
// FAXCHECK_FILES_PER_WORKER sets the files a worker takes at most.
// Everything else is faxcheck itself.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audit/faxcheck.h"

namespace {

void misbehave(const char* path) {
  if (const char* log = std::getenv("FAXCHECK_HOOK_LOG")) {
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const std::string line = std::to_string(getpid()) + "\t" + path + "\n";
    if (fd >= 0 && write(fd, line.data(), line.size()) < 0) _exit(120);
    if (fd >= 0) close(fd);
  }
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
  if (std::strstr(name, "keepfd") != nullptr) (void)open("/dev/null", O_RDONLY);
  if (std::strstr(name, "keepheap") != nullptr) {
    // Held through a volatile, so that the compiler keeps the allocation.
    static void* volatile kept = nullptr;
    kept = std::malloc(256 << 10);
    std::memset(kept, 1, 256 << 10);
  }
  if (std::strstr(name, "growheap") != nullptr) {
    void* volatile block = std::malloc(8 << 20);
    std::memset(block, 1, 8 << 20);
    std::free(block);
  }
}

}  // namespace

int main(int argc, char** argv) {
  faxcheck_worker_hook = misbehave;
  if (const char* files = std::getenv("FAXCHECK_FILES_PER_WORKER"))
    faxcheck_files_per_worker = static_cast<unsigned>(std::strtoul(files, nullptr, 10));
  return run_faxcheck(argc, argv, 1, stdin, 2);
}
