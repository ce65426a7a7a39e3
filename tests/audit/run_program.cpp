// Programs run for faxcheck's tests.
#include "run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "support/temp_folder.h"

// Runs programs in child processes and turns what they print into values that tests can compare.
// Each run goes through run_program, which gives the child plain files for its three standard
// streams and reads the two outputs only after waitpid, so a long output cannot block on an unread
// pipe. What fax2pbm writes on standard error and what a report line says are both brought to the
// same DamageSaid text, page by page, so that the two can be compared with ==.
ProgramRun run_program(const std::vector<std::string>& argv_text, const std::string& input) {
  const TempFolder folder("faxtest-run");
  const std::string in_path = folder.write("stdin", std::vector<uint8_t>(input.begin(), input.end()));
  const std::string out_path = folder.file("stdout"), err_path = folder.file("stderr");
  std::vector<std::string> args = argv_text;
  // These pointers lead into the strings of `args`, which must stay unchanged until execv; execv
  // also needs the closing null.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 120 means the stream files could not be opened, 121 below that execv failed. _exit leaves
    // the parent's exit handlers and stdio buffers alone.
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
  // A failed fork is tested first, since waitpid(-1) would wait for any child. The result then
  // keeps its defaults, exit_code -1 and signal 0.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = file_contents(out_path);
  run.err = file_contents(err_path);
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
    // "a\n\nb" gives "a", "" and "b"; "a\n" gives "a" alone, and empty text gives no lines.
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

namespace {

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

namespace {

// Pages count from 1, and those beyond readable_pages are passed over. Rows 812-815 and then
// 900-901 of page 2 make runs[1] "[812,815],[900,901]"; a page without a reading gets null.
DamageSaid damage_from(const std::string& err, int exit_code, size_t readable_pages) {
  static const std::regex rows(R"(: page ([0-9]+): rows ([0-9]+)-([0-9]+) damaged$)");
  static const std::regex read_as(R"(: page ([0-9]+): read as (.*)$)");
  std::vector<std::string> runs(readable_pages), readings(readable_pages);
  std::smatch m;
  for (const std::string& line : lines_of(err)) {
    if (std::regex_search(line, m, rows)) {
      const auto page = std::stoul(m[1]);
      if (page == 0 || page > readable_pages) continue;
      std::string& text = runs[page - 1];
      text += (text.empty() ? "[" : ",[") + m[2].str() + "," + m[3].str() + "]";
    } else if (std::regex_search(line, m, read_as)) {
      const auto page = std::stoul(m[1]);
      if (page != 0 && page <= readable_pages) readings[page - 1] = m[2];
    }
  }
  DamageSaid said;
  said.exit_code = exit_code;
  for (size_t i = 0; i < readable_pages; ++i)
    said.pages.push_back("\"damaged_rows\":[" + runs[i] + "],\"read_as\":" +
                         (readings[i].empty() ? "null" : json_text(readings[i])));
  return said;
}

}  // namespace

DamageSaid fax2pbm_damage(const std::string& fax2pbm, const std::string& path, size_t readable_pages) {
  const ProgramRun r = run_program({fax2pbm, "-d", path});
  return damage_from(r.err, r.exit_code, readable_pages);
}

// xargs takes index and path in pairs, NUL-separated so that any file name survives. Runs may end
// in any order, so each writes to files named by its index, and the results follow `paths`.
// `readable_pages` needs an entry for each path.
std::vector<DamageSaid> fax2pbm_damages(const std::string& fax2pbm, const std::vector<std::string>& paths,
                                        const std::vector<size_t>& readable_pages) {
  const TempFolder out("faxtest-fax2pbm");
  std::string list;
  for (size_t i = 0; i < paths.size(); ++i) {
    list += std::to_string(i);
    list += '\0';
    list += paths[i];
    list += '\0';
  }
  const std::string o = out.path().string();
  run_program({"/bin/sh", "-c",
               "xargs -0 -n 2 -P 3 sh -c '\"$0\" -d \"$2\" > /dev/null 2> \"" + o + "/$1.err\"; echo $? > \"" + o +
                   "/$1.rc\"' \"$0\"",
               fax2pbm},
              list);
  std::vector<DamageSaid> said;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string rc = file_contents(o + "/" + std::to_string(i) + ".rc");
    // An empty .rc text gives -1; stoi stops at the line end that echo adds.
    said.push_back(damage_from(file_contents(o + "/" + std::to_string(i) + ".err"), rc.empty() ? -1 : std::stoi(rc),
                               readable_pages[i]));
  }
  return said;
}

DamageSaid report_damage(const std::string& line) {
  DamageSaid said;
  // Escaped pairs are matched whole, so a \" inside the path does not end it. A line that does not
  // match yields exit_code -1 and no pages.
  static const std::regex status(R"re(^\{"path":"(?:[^"\\]|\\.)*",(?:"path_b64":"[^"]*",)?"status":"([a-z-]+)")re");
  std::smatch m;
  if (!std::regex_search(line, m, status)) return said;
  const std::string s = m[1];
  said.exit_code = s == "clean" || s == "mislabelled" ? 0 : s == "damaged" ? 3 : 1;
  // Each readable page's damaged_rows and read_as, which come together
  // just before its file_records.
  size_t at = 0;
  while ((at = line.find(",\"damaged_rows\":", at)) != std::string::npos) {
    const size_t end = line.find(",\"file_records\":", at);
    if (end == std::string::npos) break;
    // Both commas are left out, giving "damaged_rows":[[812,815]],"read_as":null, the form
    // damage_from builds.
    said.pages.push_back(line.substr(at + 1, end - at - 1));
    at = end;
  }
  return said;
}
