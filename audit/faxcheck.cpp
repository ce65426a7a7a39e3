// faxcheck: the command line, the workers, the report and the summary.
#include "audit/faxcheck.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "audit/check_file.h"
#include "audit/path_source.h"
#include "audit/report_text.h"

const char faxcheck_usage[] =
    "usage: faxcheck [-j N] [-t SECONDS] [-m MIB] [-o REPORT] [--resume] [-q] PATH...\n"
    "Reads every page of every TIFF file as fax2pbm -d reads it, each file in a\n"
    "worker process of its own, and writes one JSON line per file.\n"
    "  PATH          a file, or a folder walked recursively in sorted order;\n"
    "                - reads paths from standard input one per line, -0 NUL-separated\n"
    "  -j N          at most N workers at once (default: the cores)\n"
    "  -t SECONDS    a worker that takes longer is killed: timeout (default 30)\n"
    "  -m MIB        a worker's address space: too-large past it (default 1024)\n"
    "  -o REPORT     append the report to REPORT instead of standard output\n"
    "  --resume      with -o: skip the files REPORT holds (same path, size and time)\n"
    "  -q            no progress line and no summary on standard error\n"
    "  -h, --help    print this text and exit\n"
    "Exit code 0 every TIFF file clean, 3 some damaged or mislabelled, 1 some\n"
    "unreadable, timed out, too large or crashed, 2 a bad command line.\n";

void (*faxcheck_worker_hook)(const char* path) = nullptr;
unsigned faxcheck_files_per_worker = 256;

namespace {

// A positive number, whole when `whole`.
bool parse_number(const char* text, bool whole, double& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  if (*end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0) return false;
  if (whole && (value != std::floor(value) || value > 1e9)) return false;
  return value <= 1e9;
}

}  // namespace

AuditParse parse_audit_options(int argc, char** argv, AuditOptions& options, std::string& error) {
  bool options_ended = false;
  bool input_taken = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool is_option = !options_ended && argument.size() > 1 && argument[0] == '-';
    if (!is_option || argument == "-0") {
      if (argument == "-" || argument == "-0") {
        if (input_taken) {
          error = "standard input can be read only once (- or -0)";
          return AuditParse::bad_usage;
        }
        input_taken = true;
      }
      options.paths.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
    } else if (argument == "-h" || argument == "--help") {
      return AuditParse::help;
    } else if (argument == "--resume") {
      options.resume = true;
    } else if (argument == "-q") {
      options.quiet = true;
    } else if (argument.size() >= 2 && std::strchr("jtmo", argument[1]) != nullptr) {
      const char letter = argument[1];
      const char* value = argument.size() > 2 ? argv[i] + 2 : (i + 1 < argc ? argv[++i] : nullptr);
      if (value == nullptr) {
        error = std::string("-") + letter + " needs a value";
        return AuditParse::bad_usage;
      }
      double number = 0;
      if (letter == 'o') {
        if (*value == '\0') {
          error = "-o needs a file name";
          return AuditParse::bad_usage;
        }
        options.report = value;
      } else if (!parse_number(value, letter != 't', number)) {
        error = std::string("-") + letter + " needs a positive " + (letter == 't' ? "number" : "whole number") +
                ", not " + json_string(value);
        return AuditParse::bad_usage;
      } else if (letter == 'j') {
        options.jobs = static_cast<unsigned>(std::min(number, 4096.0));
      } else if (letter == 't') {
        options.timeout = number;
      } else {
        options.memory_mib = static_cast<uint64_t>(number);
      }
    } else {
      error = "unknown option " + json_string(argument);
      return AuditParse::bad_usage;
    }
  }
  if (options.paths.empty()) {
    error = "no PATH given";
    return AuditParse::bad_usage;
  }
  if (options.resume && options.report.empty()) {
    error = "--resume needs -o REPORT";
    return AuditParse::bad_usage;
  }
  return AuditParse::run;
}

namespace {

// The exit code with which a worker reports that its address space ran out.
constexpr int too_large_exit = 86;

double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Writes all of `text` to `fd`; false on an error.
bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

FileFacts facts_of(const std::string& path) {
  FileFacts facts;
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return facts;
  facts.bytes = std::to_string(st.st_size);
  facts.mtime = utc_time_text(st.st_mtim.tv_sec);
  return facts;
}


// The worker's result on its pipe: its length, whether the worker takes
// another file, status, page count, damaged rows, the microseconds the file
// took and error, each ended by a NUL, then the pages' JSON. With the
// length the parent knows the result whole without waiting for the
// worker's exit (or its next file).
void worker_message(const FileCheck& check, bool goes_on, uint64_t microseconds, std::string& out) {
  out.clear();
  char head[96];
  const int head_length = std::snprintf(head, sizeof head, "%c%c%s%c%u%c%llu%c%llu%c", goes_on ? '1' : '0', '\0',
                                        check.status.c_str(), '\0', check.page_count, '\0',
                                        static_cast<unsigned long long>(check.damaged_rows), '\0',
                                        static_cast<unsigned long long>(microseconds), '\0');
  const size_t body = static_cast<size_t>(head_length) + check.error.size() + 1 + check.pages.size();
  char length[24];
  const int length_length = std::snprintf(length, sizeof length, "%zu", body);
  out.append(length, static_cast<size_t>(length_length));
  out += '\0';
  out.append(head, static_cast<size_t>(head_length));
  out += check.error;
  out += '\0';
  out += check.pages;
}

// The length of the whole result at the start of `m`, as long as its
// length says; 0 while it is not all there.
size_t whole_message_length(const std::string& m) {
  const size_t end = m.find('\0');
  if (end == std::string::npos || end == 0 || end > 20) return 0;
  char* stop = nullptr;
  const unsigned long long length = std::strtoull(m.c_str(), &stop, 10);
  if (stop != m.c_str() + end || m.size() - end - 1 < length) return 0;
  return end + 1 + static_cast<size_t>(length);
}

// Whether `m` is one whole result.
bool message_whole(const std::string& m) { return !m.empty() && whole_message_length(m) == m.size(); }

bool read_worker_message(const std::string& m, FileOutcome& out) {
  if (!message_whole(m)) return false;
  size_t at = m.find('\0') + 1;
  std::string part[6];
  for (std::string& p : part) {
    const size_t end = m.find('\0', at);
    if (end == std::string::npos) return false;
    p = m.substr(at, end - at);
    at = end + 1;
  }
  out.worker_goes_on = part[0] == "1";
  out.status = part[1];
  out.page_count = static_cast<uint32_t>(std::strtoul(part[2].c_str(), nullptr, 10));
  out.damaged_rows = std::strtoull(part[3].c_str(), nullptr, 10);
  out.ms = static_cast<double>(std::strtoull(part[4].c_str(), nullptr, 10)) / 1000.0;
  out.error = part[5];
  out.pages = m.substr(at);
  return !out.status.empty() && !out.pages.empty() && out.pages.front() == '[' && out.pages.back() == ']';
}

std::string signal_name(int number) {
  const char* abbreviation = sigabbrev_np(number);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation : "SIG" + std::to_string(number);
}

// What the exit code makes of a file status: 0, 3 or 1.
int status_severity(const std::string& status) {
  if (status == "clean" || status == "not-tiff") return 0;
  if (status == "mislabelled" || status == "damaged") return 3;
  return 1;
}

int worse(int a, int b) {
  if (a == 1 || b == 1) return 1;
  return a == 3 || b == 3 ? 3 : 0;
}

struct Tally {
  uint64_t files = 0, skipped = 0, pages = 0, clean = 0, mislabelled = 0, damaged = 0, damaged_rows = 0,
           unreadable = 0, not_tiff = 0, timeouts = 0, too_large = 0, crashed = 0;
  int exit_code = 0;
};

void count(Tally& t, const FileOutcome& o) {
  ++t.files;
  t.pages += o.page_count;
  t.damaged_rows += o.damaged_rows;
  const std::string& s = o.status;
  if (s == "clean") ++t.clean;
  else if (s == "mislabelled") ++t.mislabelled;
  else if (s == "damaged") ++t.damaged;
  else if (s == "unreadable") ++t.unreadable;
  else if (s == "not-tiff") ++t.not_tiff;
  else if (s == "timeout") ++t.timeouts;
  else if (s == "too-large") ++t.too_large;
  else ++t.crashed;
  t.exit_code = worse(t.exit_code, status_severity(s));
}

// A file given to a worker before the worker has finished the one it
// reads: its path waits in the path pipe.
struct QueuedFile {
  std::string path;
  FileFacts facts;
  size_t index = 0;
};

struct Worker {
  pid_t pid = -1;    // -1 until known (a fork server's answer not yet read)
  int server = -1;   // the fork server that forks it; -1: the parent forks it
  uint64_t ticket = 0;  // its request to the server
  int fork_error = 0;   // the server could not fork it: why
  int fd = -1;       // the result pipe
  int path_fd = -1;  // the path pipe
  // The file it reads: its place in the input, path, size and time, and
  // when the parent gave it (or learnt that the worker took it up).
  size_t index = 0;
  std::string path;
  FileFacts facts;
  double start = 0;
  std::string message;  // what has come of the result pipe, not yet taken
  // It went on after a file before: it may be given the next file ahead.
  bool went_on = false;
  std::optional<QueuedFile> next;
};

// Closes the parent's ends of a worker's pipes: a worker waiting for a
// path ends when its path pipe closes.
void close_pipes(Worker& w) {
  close(w.fd);
  close(w.path_fd);
  w.fd = w.path_fd = -1;
}

// Heap made ready in a worker while it waits for its first file: room for
// an A4 page at 300 dpi (2,480 x 3,508 pixels, 1,087,480 bytes), its strips
// and the decoder's buffers, so that the files a worker reads one after
// another leave its address space as it was; of it, about a fine page's
// buffer (1,728 x 2,200 pixels, 475,200 bytes) and its strip made present,
// which is what a worker that reads one file uses (more would cost every
// fork more than it saves).
constexpr size_t ready_heap_bytes = 2 << 20;
constexpr size_t present_heap_bytes = 512 << 10;

// Grows the worker's heap by ready_heap_bytes, the first present_heap_bytes
// of it with their pages present, taken in one call rather than a page
// fault apiece (each fault dear, on a virtual machine above all), and keeps
// it for the files' buffers: big blocks from the heap rather than mappings
// of their own, and no heap given back on a free. Done before the file is
// known, so that its reading takes few faults.
void ready_heap() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  void* block = std::malloc(ready_heap_bytes);
  if (block == nullptr) return;
  const uintptr_t page = 4096;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + present_heap_bytes) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)start;
  (void)end;
#endif
  std::free(block);
}

// What a worker is like when it is ready for its first file. After a file
// it read cleanly it takes another only if it is still so: no more address
// space (what -m limits), no more heap in use, the same descriptors open, so
// that the next file finds the worker as a fresh one would be, and is
// reported too-large, crashed or timeout for its own doing only.
struct WorkerBaseline {
  int statm = -1;              // /proc/self/statm, held open
  long address_pages = -1;     // the address space, in pages
  size_t heap_in_use = 0;      // malloc's bytes not free (its small caches counted in use)
  int lowest_free_fd = -1;
};

long address_pages(int statm) {
  char text[128];
  const ssize_t n = pread(statm, text, sizeof text - 1, 0);
  if (n <= 0) return -1;
  text[n] = '\0';
  return std::strtol(text, nullptr, 10);
}

size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

int lowest_free_fd(int any_fd) {
  const int fd = fcntl(any_fd, F_DUPFD, 0);
  if (fd >= 0) close(fd);
  return fd;
}

WorkerBaseline take_baseline() {
  WorkerBaseline b;
  b.statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (b.statm < 0) return b;
  b.address_pages = address_pages(b.statm);
  b.heap_in_use = heap_in_use();
  b.lowest_free_fd = lowest_free_fd(b.statm);
  return b;
}

// What malloc's per-thread cache of small freed blocks may hold after a
// file: mallinfo counts them in use, though the next file gets them back.
constexpr size_t cached_heap_slack = 64 << 10;

bool as_at_baseline(const WorkerBaseline& b) {
  if (b.statm < 0 || b.address_pages < 0 || b.lowest_free_fd < 0) return false;
  const long pages = address_pages(b.statm);
  return pages >= 0 && pages <= b.address_pages && heap_in_use() <= b.heap_in_use + cached_heap_slack &&
         lowest_free_fd(b.statm) == b.lowest_free_fd;
}

// Room kept in a worker for a path and for its result, so that neither
// counts as heap in use that the file left behind.
constexpr size_t path_room = 4096;
constexpr size_t message_room = 64 << 10;

// Reads the next path from the parent (its length, then its bytes) into
// `path`; false when the parent sent none (it closed the pipe).
bool read_path(int fd, std::string& path) {
  auto read_exactly = [fd](char* into, size_t size) {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = read(fd, into + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  uint32_t length = 0;
  if (!read_exactly(reinterpret_cast<char*>(&length), sizeof length)) return false;
  path.resize(length);
  return read_exactly(path.data(), length) && length > 0;
}

// The worker's side: set up under the memory limit, made ready before its
// first file is known (while the others work); then for each path the
// parent sends on `path_fd`, the file read and the result sent on
// `result_fd`, for as long as the worker's files come out clean and leave
// it as it was; it ends when the parent closes the path pipe.
[[noreturn]] void run_worker(int path_fd, int result_fd, uint64_t memory_mib) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) _exit(0);
  signal(SIGPIPE, SIG_DFL);
#ifndef FAXCHECK_NO_MEMORY_LIMIT
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0) {
    const uint64_t bytes = memory_mib << 20;
    if (limit.rlim_max == RLIM_INFINITY || bytes < limit.rlim_max) limit.rlim_cur = bytes;
    setrlimit(RLIMIT_AS, &limit);
  }
#else
  (void)memory_mib;
#endif
  std::set_new_handler([] { _exit(too_large_exit); });
  ready_heap();
  std::string path;
  path.reserve(path_room);
  std::string message;
  message.reserve(message_room);
  const size_t path_capacity = path.capacity();
  const size_t message_capacity = message.capacity();
  const WorkerBaseline baseline = take_baseline();
  for (unsigned files = 1;; ++files) {
    if (!read_path(path_fd, path)) _exit(0);
    const double start = now_seconds();
    if (faxcheck_worker_hook != nullptr) faxcheck_worker_hook(path.c_str());
    bool clean = false;
    {
      const FileCheck check = check_file(path);
      clean = check.status == "clean";
      const double microseconds = std::max(0.0, (now_seconds() - start) * 1e6);
      worker_message(check, false, static_cast<uint64_t>(microseconds), message);
    }
    const bool goes_on = clean && files < faxcheck_files_per_worker && path.capacity() == path_capacity &&
                         message.capacity() == message_capacity && as_at_baseline(baseline);
    if (goes_on) message[message.find('\0') + 1] = '1';
    if (!write_all(result_fd, message)) _exit(1);
    if (!goes_on) _exit(0);
  }
}

// A fork server: a small process forked at the start, before the parent
// holds the run's paths, lines and report keys, that forks workers for the
// parent. Its workers are the parent's children all the same (CLONE_PARENT),
// waited for and killed as any other; the parent pays neither the fork nor
// the copy-on-write faults that every fork of its own memory would bring it,
// and several servers spread the forking when there are many workers.
struct ForkServer {
  pid_t pid = -1;
  int socket = -1;                // -1: gone; the parent forks for itself
  std::deque<uint64_t> awaiting;  // the requests whose answers are not yet read
};

// A server's answer to one request: the worker's pid, or -1 and the errno.
struct ForkAnswer {
  int32_t pid;
  int32_t error;
};

// The server's side: for each request (a byte, with the worker's ends of
// its path and result pipes), a worker as a sibling of the server, and the
// answer; until the parent closes its end.
[[noreturn]] void run_fork_server(int socket, uint64_t memory_mib) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) _exit(0);
  for (;;) {
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(socket, &m, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);
    int fds[2] = {-1, -1};
    const cmsghdr* c = CMSG_FIRSTHDR(&m);
    if (c != nullptr && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
        c->cmsg_len == CMSG_LEN(2 * sizeof(int)))
      std::memcpy(fds, CMSG_DATA(c), sizeof fds);
    ForkAnswer answer{-1, EBADF};
    if (fds[0] >= 0 && fds[1] >= 0) {
      // A fork whose child's parent is this server's parent. The server has
      // one thread, and the C library reads the thread's id afresh where it
      // needs it (raise, abort), so the child may use it as after fork().
      const long pid = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0);
      if (pid == 0) {
        close(socket);
        run_worker(fds[0], fds[1], memory_mib);
      }
      answer = pid > 0 ? ForkAnswer{static_cast<int32_t>(pid), 0} : ForkAnswer{-1, errno};
    }
    for (const int fd : fds)
      if (fd >= 0) close(fd);
    if (send(socket, &answer, sizeof answer, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof answer)) _exit(0);
  }
}

// How a worker ended, from its wait status and what it sent.
FileOutcome worker_outcome(int wait_status, const std::string& message) {
  FileOutcome o;
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0 && read_worker_message(message, o)) return o;
  o = FileOutcome{};
  if (WIFSIGNALED(wait_status)) {
    o.status = "crashed";
    o.signal = signal_name(WTERMSIG(wait_status));
  } else if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == too_large_exit) {
    o.status = "too-large";
  } else {
    o.status = "crashed";
    o.exit_code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  }
  return o;
}

// One run's state.
struct Audit {
  AuditOptions options;
  int out = -1;
  int err = 2;
  std::string out_name = "standard output";
  bool progress = false;
  PathSource source;
  // Paths taken from the source ahead of their workers, so that the total is
  // known early (once the source has ended); at most look_ahead_limit.
  std::deque<std::string> ahead;
  bool source_ended = false;
  std::unordered_set<std::string> reported;  // --resume: keys of the files the report holds
  std::vector<Worker> workers;
  std::vector<pid_t> exiting;  // workers that sent their whole result, not yet waited for
  std::vector<ForkServer> servers;
  size_t next_server = 0;
  uint64_t next_ticket = 1;
  std::unordered_map<uint64_t, ForkAnswer> answers;  // read ahead of their workers' turn
  // A worker forked and made ready ahead of its file (pid -1: none).
  Worker spare;
  // Workers that read their last file cleanly and wait for another.
  std::vector<Worker> idle;
  // Files given ahead to a worker that then ended before it took them up:
  // given again, before those ahead.
  std::deque<QueuedFile> retry;
  std::map<size_t, std::string> ready;  // lines waiting for those before them
  size_t next_index = 0;                // the next file's place in the input
  size_t next_written = 0;
  bool write_failed = false;
  Tally tally;
  double started = 0;
  double last_progress = 0;
};

void message(Audit& a, const std::string& text) { write_all(a.err, "faxcheck: " + text + "\n"); }

void flush_ready(Audit& a) {
  while (!a.write_failed && !a.ready.empty() && a.ready.begin()->first == a.next_written) {
    if (!write_all(a.out, a.ready.begin()->second)) {
      a.write_failed = true;
      return;
    }
    a.ready.erase(a.ready.begin());
    ++a.next_written;
  }
}

// The file's line; its time the worker's own when it sent one, else the
// parent's from when it gave the file.
void finish(Audit& a, Worker& w, const FileOutcome& o) {
  const double ms = o.ms >= 0 ? o.ms : (now_seconds() - w.start) * 1000.0;
  count(a.tally, o);
  a.ready.emplace(w.index, report_line(w.path, w.facts, ms, o));
}

void show_progress(Audit& a, bool force) {
  if (!a.progress) return;
  const double now = now_seconds();
  if (!force && now - a.last_progress < 0.25) return;
  a.last_progress = now;
  const double elapsed = std::max(now - a.started, 1e-6);
  const uint64_t done = a.tally.files;
  const double rate = static_cast<double>(done) / elapsed;
  char text[160];
  if (a.source_ended) {
    const uint64_t total = a.next_index + a.ahead.size();
    const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0;
    std::snprintf(text, sizeof text, "\rfaxcheck: %llu of %llu files, %.1f files/s, %.0f s left\033[K",
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), rate, left);
  } else {
    std::snprintf(text, sizeof text, "\rfaxcheck: %llu files, %.1f files/s\033[K",
                  static_cast<unsigned long long>(done), rate);
  }
  write_all(a.err, text);
}

constexpr size_t look_ahead_limit = 100000;

// Takes up to a few hundred paths from the source, leaving out those the
// report holds (--resume).
void look_ahead(Audit& a) {
  PathItem item;
  for (int n = 0; n < 256 && !a.source_ended && a.ahead.size() < look_ahead_limit; ++n) {
    if (!next_path(a.source, item)) {
      a.source_ended = true;
      break;
    }
    if (a.options.resume) {
      const FileFacts facts = facts_of(item.path);
      if (a.reported.contains(report_key(item.path, facts.bytes, facts.mtime))) {
        ++a.tally.skipped;
        continue;
      }
    }
    a.ahead.push_back(std::move(item.path));
  }
}

// A worker could not be had: the file is reported crashed, with why.
void no_worker(Audit& a, Worker& w, int error) {
  FileOutcome o;
  o.status = "crashed";
  o.exit_code = -1;
  o.error = std::string("no worker: ") + std::strerror(error);
  finish(a, w, o);
}

// The fork servers, one for every four workers, forked while the parent is
// small; none when they cannot be had (the parent then forks for itself).
void start_servers(Audit& a) {
  const unsigned count = (a.options.jobs + 3) / 4;
  for (unsigned i = 0; i < count; ++i) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      close(pair[0]);
      for (const ForkServer& server : a.servers) close(server.socket);
      run_fork_server(pair[1], a.options.memory_mib);
    }
    close(pair[1]);
    if (pid < 0) {
      close(pair[0]);
      return;
    }
    a.servers.push_back(ForkServer{pid, pair[0], {}});
  }
}

// A server that no longer answers: its requests fail, the parent forks
// the next workers itself (or asks another server).
void lose_server(Audit& a, ForkServer& server) {
  for (const uint64_t ticket : server.awaiting) a.answers[ticket] = ForkAnswer{-1, EPIPE};
  server.awaiting.clear();
  close(server.socket);
  server.socket = -1;
}

// Asks a fork server for a worker on the given pipe ends; false when no
// server takes the request.
bool ask_server(Audit& a, Worker& w, int path_end, int result_end) {
  for (size_t tries = 0; tries < a.servers.size(); ++tries) {
    const size_t k = a.next_server++ % a.servers.size();
    ForkServer& server = a.servers[k];
    if (server.socket < 0) continue;
    char byte = 'w';
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(2 * sizeof(int));
    const int fds[2] = {path_end, result_end};
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    ssize_t n;
    while ((n = sendmsg(server.socket, &m, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (n != 1) {
      lose_server(a, server);
      continue;
    }
    w.server = static_cast<int>(k);
    w.ticket = a.next_ticket++;
    server.awaiting.push_back(w.ticket);
    return true;
  }
  return false;
}

// The pid of a worker a server forks, once the server has answered (it
// waits for the answer); -1 with fork_error set when it could not fork.
void learn_pid(Audit& a, Worker& w) {
  if (w.pid >= 0 || w.server < 0 || w.ticket == 0) return;
  ForkServer& server = a.servers[static_cast<size_t>(w.server)];
  while (!a.answers.contains(w.ticket)) {
    ForkAnswer answer{};
    const ssize_t n = server.socket < 0 ? -1 : recv(server.socket, &answer, sizeof answer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof answer) || server.awaiting.empty()) {
      lose_server(a, server);
      continue;
    }
    a.answers[server.awaiting.front()] = answer;
    server.awaiting.pop_front();
  }
  const ForkAnswer answer = a.answers[w.ticket];
  a.answers.erase(w.ticket);
  w.ticket = 0;
  w.pid = answer.pid;
  w.fork_error = answer.pid < 0 ? answer.error : 0;
}

// Lets the fork servers go.
void stop_servers(Audit& a) {
  for (ForkServer& server : a.servers) {
    if (server.socket >= 0) close(server.socket);
    server.socket = -1;
    while (waitpid(server.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  a.servers.clear();
}

// Makes the spare worker ready, its path and result pipes held by the
// parent: forked by a fork server, or by the parent when none takes it;
// false (errno set) when there are no pipes or no process to be had.
bool fork_spare(Audit& a) {
  int path_pipe[2], result_pipe[2];
  if (pipe2(path_pipe, O_CLOEXEC) != 0) return false;
  if (pipe2(result_pipe, O_CLOEXEC) != 0) {
    const int error = errno;
    close(path_pipe[0]);
    close(path_pipe[1]);
    errno = error;
    return false;
  }
  Worker spare;
  pid_t pid = -1;
  if (!ask_server(a, spare, path_pipe[0], result_pipe[1])) {
    pid = fork();
    if (pid == 0) {
      // The running workers' result pipes and the servers' sockets are not
      // this one's to hold.
      for (const Worker& w : a.workers) {
        close(w.fd);
        close(w.path_fd);
      }
      for (const Worker& w : a.idle) {
        close(w.fd);
        close(w.path_fd);
      }
      for (const ForkServer& server : a.servers)
        if (server.socket >= 0) close(server.socket);
      close(path_pipe[1]);
      close(result_pipe[0]);
      run_worker(path_pipe[0], result_pipe[1], a.options.memory_mib);
    }
  }
  const int error = errno;
  close(path_pipe[0]);
  close(result_pipe[1]);
  if (spare.server < 0 && pid < 0) {
    close(path_pipe[1]);
    close(result_pipe[0]);
    errno = error;
    return false;
  }
  spare.pid = pid;
  spare.fd = result_pipe[0];
  spare.path_fd = path_pipe[1];
  a.spare = std::move(spare);
  return true;
}

// Lets the spare go without a file.
void release_spare(Audit& a) {
  if (a.spare.fd < 0) return;
  close(a.spare.path_fd);
  close(a.spare.fd);
  learn_pid(a, a.spare);
  if (a.spare.pid > 0) waitpid(a.spare.pid, nullptr, 0);
  a.spare = Worker{};
}

// Sends a worker its next path: the length, then the bytes, in one write.
void send_path(int fd, const std::string& path) {
  const auto length = static_cast<uint32_t>(path.size());
  std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
  frame += path;
  write_all(fd, frame);
}

// Lets the waiting workers go: each ends when its path pipe closes.
void release_idle(Audit& a) {
  for (Worker& w : a.idle) {
    close_pipes(w);
    if (w.pid > 0) a.exiting.push_back(w.pid);
  }
  a.idle.clear();
}

// The next file of the input (or given again), its place and its size
// and time as the worker will find it; false when none is left.
bool take_next(Audit& a, QueuedFile& file) {
  if (!a.retry.empty()) {
    file = std::move(a.retry.front());
    a.retry.pop_front();
    return true;
  }
  while (a.ahead.empty() && !a.source_ended) look_ahead(a);
  if (a.ahead.empty()) return false;
  file.path = std::move(a.ahead.front());
  a.ahead.pop_front();
  file.facts = facts_of(file.path);
  file.index = a.next_index++;
  return true;
}

bool files_left(const Audit& a) { return !a.retry.empty() || !a.ahead.empty() || !a.source_ended; }

// Starts a worker on the next file; false when none is left.
bool start_next(Audit& a) {
  QueuedFile file;
  if (!take_next(a, file)) return false;
  Worker w;
  if (a.idle.empty() && a.spare.fd < 0 && !fork_spare(a)) {
    w.path = std::move(file.path);
    w.facts = file.facts;
    w.index = file.index;
    w.start = now_seconds();
    no_worker(a, w, errno);
    return true;
  }
  if (!a.idle.empty()) {
    w = std::move(a.idle.back());
    a.idle.pop_back();
  } else {
    w = std::move(a.spare);
    a.spare = Worker{};
  }
  w.path = std::move(file.path);
  w.facts = file.facts;
  w.index = file.index;
  w.start = now_seconds();
  // A worker that died getting ready (its memory limit, say) or while it
  // waited is reported from how it ended, as any other.
  send_path(w.path_fd, w.path);
  a.workers.push_back(std::move(w));
  // The next one made ready while this one works, unless no file is left.
  if (a.spare.fd < 0 && files_left(a)) fork_spare(a);
  return true;
}

// Gives a running worker that went on after a file before its next file
// ahead, so that it finds it waiting the moment it has sent its result;
// false when no worker or no file is left for it. A worker whose file
// ends it never reads the one given ahead, which is given again.
bool queue_next(Audit& a) {
  for (Worker& w : a.workers) {
    if (!w.went_on || w.next || w.pid <= 0) continue;
    QueuedFile file;
    if (!take_next(a, file)) return false;
    // Only a path that the empty pipe takes at once (the worker has read
    // the one before whole): a longer one could wait on a worker that
    // waits on the parent to read its result.
    if (sizeof(uint32_t) + file.path.size() > PIPE_BUF) {
      a.retry.push_front(std::move(file));
      return false;
    }
    send_path(w.path_fd, file.path);
    w.next = std::move(file);
    return true;
  }
  return false;
}

// The file given ahead to a worker that ended is given again.
void give_back(Audit& a, Worker& w) {
  if (!w.next) return;
  a.retry.push_back(std::move(*w.next));
  w.next.reset();
}

// Waits for output, ends or deadlines of the running workers.
void tend_workers(Audit& a) {
  std::vector<pollfd> fds;
  double deadline = 1e300;
  for (const Worker& w : a.workers) {
    fds.push_back(pollfd{w.fd, POLLIN, 0});
    deadline = std::min(deadline, w.start + a.options.timeout);
  }
  double wait = deadline - now_seconds();
  if (a.progress) wait = std::min(wait, 0.25);
  const int wait_ms = wait <= 0 ? 0 : static_cast<int>(std::min(std::ceil(wait * 1000.0), 3.6e6));
  const int ready = poll(fds.data(), fds.size(), wait_ms);
  if (ready < 0 && errno != EINTR) return;
  std::vector<Worker> running;
  for (size_t i = 0; i < a.workers.size(); ++i) {
    Worker& w = a.workers[i];
    bool ended = false;
    if (ready > 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[65536];
      const ssize_t n = read(w.fd, buffer, sizeof buffer);
      if (n > 0) w.message.append(buffer, static_cast<size_t>(n));
      ended = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
    }
    // A whole result ends the file; the worker's exit is waited for later.
    // A worker that goes on takes up the file given it ahead (whose result
    // may have come too) or waits for one.
    bool left = false;
    for (size_t whole; !ended && (whole = whole_message_length(w.message)) != 0;) {
      FileOutcome delivered;
      if (!read_worker_message(w.message.substr(0, whole), delivered)) break;
      w.message.erase(0, whole);
      learn_pid(a, w);
      finish(a, w, delivered);
      if (!delivered.worker_goes_on || w.pid <= 0) {
        give_back(a, w);
        close_pipes(w);
        if (w.pid > 0) a.exiting.push_back(w.pid);
        left = true;
        break;
      }
      w.went_on = true;
      if (!w.next) {
        a.idle.push_back(std::move(w));
        left = true;
        break;
      }
      w.path = std::move(w.next->path);
      w.facts = w.next->facts;
      w.index = w.next->index;
      w.start = now_seconds();
      w.next.reset();
    }
    if (left) continue;
    if (ended || now_seconds() >= w.start + a.options.timeout) learn_pid(a, w);
    if (ended && w.pid < 0) {
      give_back(a, w);
      close_pipes(w);
      no_worker(a, w, w.fork_error);
      continue;
    }
    if (ended) {
      int status = 0;
      while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      give_back(a, w);
      close_pipes(w);
      finish(a, w, worker_outcome(status, w.message));
      continue;
    }
    if (now_seconds() >= w.start + a.options.timeout) {
      if (w.pid > 0) {
        kill(w.pid, SIGKILL);
        while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
      give_back(a, w);
      close_pipes(w);
      FileOutcome o;
      o.status = "timeout";
      finish(a, w, o);
      continue;
    }
    running.push_back(std::move(w));
  }
  a.workers = std::move(running);
}

// Waits for the workers that sent their results (all of them when `block`,
// else those that have ended).
void reap_exiting(Audit& a, bool block) {
  std::vector<pid_t> left;
  for (const pid_t pid : a.exiting) {
    pid_t r;
    while ((r = waitpid(pid, nullptr, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) left.push_back(pid);
  }
  a.exiting = std::move(left);
}

// --resume: the keys and statuses of the whole lines the report holds; a
// line cut short at its end is cut off, so that the next line starts whole.
bool read_report(Audit& a) {
  const int fd = open(a.options.report.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  FILE* in = fdopen(fd, "r");
  if (in == nullptr) {
    close(fd);
    return false;
  }
  char* text = nullptr;
  size_t capacity = 0;
  ssize_t length;
  off_t whole = 0;
  bool cut = false;
  while ((length = getline(&text, &capacity, in)) > 0) {
    if (text[length - 1] != '\n') {
      cut = true;
      break;
    }
    whole += length;
    const std::optional<ReportedFile> file = read_report_line(std::string_view(text, static_cast<size_t>(length - 1)));
    if (!file) continue;
    a.reported.insert(report_key(file->path, file->bytes, file->mtime));
    a.tally.exit_code = worse(a.tally.exit_code, status_severity(file->status));
  }
  std::free(text);
  const bool ok = !std::ferror(in) && (!cut || ftruncate(fd, whole) == 0);
  std::fclose(in);
  return ok;
}

std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void summary(Audit& a) {
  const Tally& t = a.tally;
  const double elapsed = now_seconds() - a.started;
  char timing[96];
  std::snprintf(timing, sizeof timing, "; %.2f s, %.1f files/s", elapsed,
                elapsed > 0 ? static_cast<double>(t.files) / elapsed : 0.0);
  std::string text = plural(t.files, "file", "files");
  if (t.skipped != 0) text += " (" + std::to_string(t.skipped) + " more already in the report)";
  text += ", " + plural(t.pages, "page", "pages") + ": " + std::to_string(t.clean) + " clean, " +
          std::to_string(t.mislabelled) + " mislabelled, " + std::to_string(t.damaged) + " damaged (" +
          plural(t.damaged_rows, "row", "rows") + "), " + std::to_string(t.unreadable) + " unreadable, " +
          std::to_string(t.not_tiff) + " not TIFF, " + plural(t.timeouts, "timeout", "timeouts") + ", " +
          std::to_string(t.too_large) + " too large, " + std::to_string(t.crashed) + " crashed" + timing;
  message(a, text);
}

}  // namespace

int run_faxcheck(int argc, char** argv, int out, FILE* input, int err) {
  Audit a;
  a.err = err;
  std::string error;
  switch (parse_audit_options(argc, argv, a.options, error)) {
    case AuditParse::help:
      return write_all(out, faxcheck_usage) ? 0 : 1;
    case AuditParse::bad_usage:
      write_all(err, "faxcheck: " + error + "\n" + faxcheck_usage);
      return 2;
    case AuditParse::run:
      break;
  }
  if (a.options.jobs == 0) a.options.jobs = static_cast<unsigned>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  a.out = out;
  start_servers(a);
  struct ServersStop {
    Audit& a;
    ~ServersStop() { stop_servers(a); }
  } servers_stop{a};
  int report_fd = -1;
  if (!a.options.report.empty()) {
    a.out_name = a.options.report;
    if (a.options.resume && !read_report(a)) {
      message(a, "cannot read the report " + json_string(a.options.report) + ": " + std::strerror(errno));
      return 1;
    }
    report_fd = open(a.options.report.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (report_fd < 0) {
      message(a, "cannot open the report " + json_string(a.options.report) + ": " + std::strerror(errno));
      return 1;
    }
    a.out = report_fd;
  }
  // A report that can no longer be written ends the run with a message,
  // not with the signal.
  signal(SIGPIPE, SIG_IGN);
  a.progress = !a.options.quiet && isatty(err) == 1;
  a.source = make_path_source(a.options.paths, input);
  a.started = now_seconds();
  while (!a.write_failed) {
    while (a.workers.size() < a.options.jobs && start_next(a)) {
    }
    while (queue_next(a)) {
    }
    look_ahead(a);
    flush_ready(a);
    if (a.workers.empty() && !files_left(a)) break;
    if (!a.workers.empty()) tend_workers(a);
    flush_ready(a);
    if (!a.exiting.empty()) reap_exiting(a, false);
    show_progress(a, false);
  }
  release_spare(a);
  for (Worker& w : a.workers) {
    learn_pid(a, w);
    if (w.pid > 0) {
      kill(w.pid, SIGKILL);
      waitpid(w.pid, nullptr, 0);
    }
    close_pipes(w);
  }
  release_idle(a);
  reap_exiting(a, true);
  if (a.progress) write_all(err, "\r\033[K");
  if (report_fd >= 0 && close(report_fd) != 0) a.write_failed = true;
  if (a.write_failed) {
    message(a, "write error on " + a.out_name);
    return 1;
  }
  if (!a.options.quiet) summary(a);
  return a.tally.exit_code;
}
