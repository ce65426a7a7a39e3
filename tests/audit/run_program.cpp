// Programs run for faxcheck's tests.
#include "run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "support/temp_folder.h"

std::string file_text(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

ProgramRun run_program(const std::vector<std::string>& argv_text, const std::string& input) {
  const TempFolder folder("faxtest-run");
  const std::string in_path = folder.write("stdin", std::vector<uint8_t>(input.begin(), input.end()));
  const std::string out_path = folder.file("stdout"), err_path = folder.file("stderr");
  std::vector<std::string> args = argv_text;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    unsetenv("FAXSHOW_BUFFER_LIMIT");
    execv(argv[0], argv.data());
    _exit(121);
  }
  ProgramRun run;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = file_text(out_path);
  run.err = file_text(err_path);
  return run;
}

ProgramRun run_shell(const std::string& command, const std::string& input) {
  return run_program({"/bin/sh", "-c", command}, input);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string without_ms(const std::string& line) {
  static const std::regex ms(R"(,"ms":[0-9]+\.[0-9])");
  return std::regex_replace(line, ms, "");
}

bool on_path(const std::string& program) {
  return run_shell("command -v " + program + " >/dev/null 2>&1").exit_code == 0;
}
