// fax2pbm in this process, with temporary files for its output and messages.
#include "support/fax2pbm_run.h"

#include "export/fax2pbm.h"

namespace {

// Everything written to `f`, which is closed.
std::string read_all(FILE* f) {
  std::string text;
  if (f == nullptr) return text;
  // The run leaves the position at the end of what it wrote, so without going back to the start
  // the loop would read nothing.
  std::rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

int run_with(FILE* out, FILE* err, std::vector<std::string>& args) {
  std::string name = "fax2pbm";
  // The arguments are passed as writable pointers into `name` and the strings of `args`, so both
  // must stay alive and unresized until the call returns.
  std::vector<char*> argv{name.data()};
  for (std::string& a : args) argv.push_back(a.data());
  // Counted before the closing null pointer is added: two arguments give argc 3 and a vector of
  // four pointers.
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  return run_fax2pbm(argc, argv.data(), out, err);
}

}  // namespace

ExportRun run_export(std::vector<std::string> args) {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  ExportRun r;
  // If only one of the two files could be opened it is closed here, and the exit code keeps its
  // initial -1.
  if (out == nullptr || err == nullptr) {
    if (out != nullptr) std::fclose(out);
    if (err != nullptr) std::fclose(err);
    r.err = "no temporary file for the run";
    return r;
  }
  r.exit_code = run_with(out, err, args);
  r.out = read_all(out);
  r.err = read_all(err);
  return r;
}

ExportRun run_export_into(FILE* out, std::vector<std::string> args) {
  FILE* err = std::tmpfile();
  ExportRun r;
  if (err == nullptr) {
    r.err = "no temporary file for the run";
    return r;
  }
  // `out` belongs to the caller, so it is neither rewound nor closed here.
  r.exit_code = run_with(out, err, args);
  r.err = read_all(err);
  return r;
}
