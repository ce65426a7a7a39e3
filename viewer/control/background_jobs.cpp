// The child processes: a print job's child runs fax2pdf into a pipe and the
// print command from it and tells how they ended; a save job's child writes
// the turned file. Each tells its outcome in words through a pipe.
#include "viewer/control/background_jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/safe_text.h"
#include "viewer/control/turned_file.h"

namespace {

struct Job {
  pid_t pid = -1;
  int outcome_fd = -1;   // the read end of the child's outcome pipe
  std::string failure;   // the outcome when the child says nothing
};
Job job;

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// `name` in a folder of PATH; empty when it is in none.
std::string on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = folders.find(':', start);
    std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && executable(candidate)) return candidate;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

// fax2pdf beside the running program (installed together), beside it in the
// build tree, or on PATH.
std::string find_fax2pdf() {
  char self[PATH_MAX + 1] = {};
  const ssize_t n = readlink("/proc/self/exe", self, PATH_MAX);
  if (n > 0) {
    const std::string folder = directory_of(std::string(self, static_cast<size_t>(n)));
    for (const char* relative : {"fax2pdf", "../../export/fax2pdf"})
      if (executable(folder + relative)) return folder + relative;
  }
  return on_path("fax2pdf");
}

void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

// Forks the job's child with its outcome pipe; in the child `body` runs and
// the child ends with _exit, so that nothing of the viewer's (its window,
// its exit handlers) is touched there.
bool start_child(const std::string& failure, std::string& problem, void (*body)(int fd, const void* context),
                 const void* context) {
  if (job.pid > 0) {
    problem = "busy: the last print or save is still running";
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    problem = failure + ": no pipe";
    return false;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    problem = failure + ": cannot start a process";
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    // The programs the child starts do not hold the outcome pipe: its end
    // comes when the child's does, whatever they leave running.
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    body(fds[1], context);
    _exit(0);
  }
  close(fds[1]);
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  // The outcome is read once the child has ended; never waited for.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  job.pid = pid;
  job.outcome_fd = fds[0];
  job.failure = failure;
  return true;
}

struct PrintContext {
  std::string fax2pdf;
  std::string path;
  bool damaged;
  const char* command;  // FAXSHOW_PRINT, or null for lp
};

void print_body(int fd, const void* context) {
  const auto& c = *static_cast<const PrintContext*>(context);
  std::signal(SIGPIPE, SIG_DFL);
  int pdf[2];
  if (pipe(pdf) != 0) {
    write_all(fd, "not printed: no pipe");
    return;
  }
  const pid_t maker = fork();
  if (maker == 0) {
    dup2(pdf[1], 1);
    close(pdf[0]);
    close(pdf[1]);
    std::vector<const char*> argv = {"fax2pdf"};
    if (c.damaged) argv.push_back("-d");
    argv.push_back("--");
    argv.push_back(c.path.c_str());
    argv.push_back(nullptr);
    execv(c.fax2pdf.c_str(), const_cast<char* const*>(argv.data()));
    _exit(126);
  }
  const pid_t printer = maker < 0 ? -1 : fork();
  if (printer == 0) {
    dup2(pdf[0], 0);
    close(pdf[0]);
    close(pdf[1]);
    if (c.command != nullptr)
      execl("/bin/sh", "sh", "-c", c.command, static_cast<char*>(nullptr));
    else
      execlp("lp", "lp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pdf[0]);
  close(pdf[1]);
  if (maker < 0 || printer < 0) {
    write_all(fd, "not printed: cannot start a process");
    return;
  }
  const int made = wait_child(maker);
  const int printed = wait_child(printer);
  if (!WIFEXITED(printed) || WEXITSTATUS(printed) != 0) {
    const std::string how = WIFEXITED(printed) ? "exit code " + std::to_string(WEXITSTATUS(printed))
                                               : "signal " + std::to_string(WTERMSIG(printed));
    write_all(fd, std::string("not printed: the print command failed (") + how + ")");
  } else if (!WIFEXITED(made) || (WEXITSTATUS(made) != 0 && WEXITSTATUS(made) != 3)) {
    write_all(fd, "not printed: fax2pdf could not make the PDF");
  } else {
    write_all(fd, "sent to the printer");
  }
}

struct SaveContext {
  std::string path;
  PageSettings settings;
  int turn;
};

void save_body(int fd, const void* context) {
  const auto& c = *static_cast<const SaveContext*>(context);
  std::string temp = directory_of(c.path) + ".faxshow-turned-XXXXXX";
  const int out_fd = mkstemp(temp.data());
  if (out_fd < 0) {
    write_all(fd, "not saved: cannot write in the file's folder");
    return;
  }
  FILE* out = fdopen(out_fd, "wb");
  std::string problem;
  bool ok = out != nullptr && write_turned_file(c.path.c_str(), c.settings, c.turn, out, problem);
  if (out != nullptr) {
    if (std::fflush(out) != 0 && ok) {
      ok = false;
      problem = "cannot write the file";
    }
    // mkstemp's 0600 is for the unfinished file; the saved one gets the
    // usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(out_fd, 0666 & ~mask);
    if (std::fclose(out) != 0 && ok) {
      ok = false;
      problem = "cannot write the file";
    }
  } else {
    close(out_fd);
  }
  if (!ok) {
    unlink(temp.c_str());
    write_all(fd, "not saved: " + problem);
    return;
  }
  // link() never replaces a file: a name taken meanwhile is passed over.
  for (int attempt = 1; attempt < 10000; ++attempt) {
    const std::string name = turned_file_name(c.path, attempt);
    if (link(temp.c_str(), name.c_str()) == 0) {
      unlink(temp.c_str());
      const size_t slash = name.rfind('/');
      write_all(fd, "saved as " + safe_text(slash == std::string::npos ? name : name.substr(slash + 1)));
      return;
    }
    if (errno != EEXIST) break;
  }
  unlink(temp.c_str());
  write_all(fd, "not saved: no name free beside the file");
}

}  // namespace

bool start_print(const char* path, bool damaged, std::string& problem) {
  PrintContext context;
  context.path = path;
  context.damaged = damaged;
  const char* command = std::getenv(print_variable);
  context.command = command != nullptr && *command != '\0' ? command : nullptr;
  context.fax2pdf = find_fax2pdf();
  if (context.fax2pdf.empty()) {
    problem = "not printed: no fax2pdf";
    return false;
  }
  if (context.command == nullptr && on_path("lp").empty()) {
    problem = "not printed: no lp";
    return false;
  }
  return start_child("not printed", problem, print_body, &context);
}

bool start_save_turned(const char* path, const PageSettings& settings, int quarter_turns, std::string& problem) {
  const SaveContext context{path, settings, quarter_turns};
  return start_child("not saved", problem, save_body, &context);
}

bool job_running() { return job.pid > 0; }

bool poll_job(std::string& outcome) {
  if (job.pid <= 0) return false;
  int status = 0;
  const pid_t done = waitpid(job.pid, &status, WNOHANG);
  if (done == 0) return false;
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = read(job.outcome_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(job.outcome_fd);
  job.outcome_fd = -1;
  job.pid = -1;
  outcome = text.empty() ? job.failure + ": the process ended without a word" : text;
  return true;
}

void wait_for_job() {
  std::string ignored;
  while (job.pid > 0 && !poll_job(ignored)) usleep(10000);
}
