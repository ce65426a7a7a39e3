// Runs a piece of the viewer in a child process, so that its exits, its
// output and its program-wide state stay out of the test process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

struct ChildRun {
  std::string output;  // everything written to standard output
  int exit_code = -1;  // -1 when the child did not exit normally
};

// `body` runs in a child whose standard output goes to the parent; what it
// returns becomes the exit code (through exit, so atexit handlers run).
inline ChildRun run_in_child(const std::function<int()>& body) {
  std::fflush(stdout);
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    std::exit(body());
  }
  ::close(fds[1]);
  ChildRun run;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}
