// Programs run by the hostile tables.
#include "child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/temp_folder.h"

ChildRun run_child(const std::vector<std::string>& argv_text, const std::string& scratch,
                   std::chrono::milliseconds deadline) {
  const std::string out_path = scratch + "/stdout", err_path = scratch + "/stderr";
  std::vector<std::string> args = argv_text;
  std::vector<char*> argv;
  // These pointers borrow the strings in `args`, a writable copy because execv takes non-const
  // `char*`. Building them before the fork leaves the child nothing to allocate.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A group of its own, so that a program's workers go with it at the deadline.
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit code 120 means a redirection failed and 121 that execv did.
    if (in < 0 || out < 0 || err < 0) ::_exit(120);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::unsetenv("FAXSHOW_BUFFER_LIMIT");
    ::execv(argv[0], argv.data());
    ::_exit(121);
  }
  ChildRun run;
  // A failed fork leaves exit_code at -1 with signal 0 and timed_out false.
  if (pid < 0) return run;
  ::setpgid(pid, pid);
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    // Checked only after the poll, so a child already finished is not counted as timed out.
    if (std::chrono::steady_clock::now() - start > deadline) {
      run.timed_out = true;
      ::kill(-pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Includes up to one polling sleep after the child's end.
  run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // At most one of these two tests holds; the other field keeps its default.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  // User 1.6 s and system 0.7 s give 1 + 1,300,000 / 1e6 = 2.3.
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.out = file_contents(out_path);
  run.err = file_contents(err_path);
  return run;
}
