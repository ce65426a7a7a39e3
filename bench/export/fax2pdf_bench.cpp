// fax2pdf as a whole process on 50-page files: single-strip Group 4 (every
// page decoded to be checked, then its bytes passed through) beside our
// decoding of the same pages alone (the goal: at most 1.2 x), and Group 4
// in many strips and two-dimensional Group 3 (decoded and coded again)
// beside libtiff's tiff2pdf (the goal: at most 0.25 x, the PDF within 1 %
// of its size). Pairs alternate which goes first; the ratio is the median.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "pages/load/page_loader.h"
#include "pages/load/page_walker.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int page_count = 50;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Starts a program, its output thrown away: posix_spawn, which does not copy
// this process's page tables as fork does (that copy grows with the page
// set this process holds, and would be counted as the program's time).
pid_t spawn(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? pid : -1;
}

// Runs a program to its end; false unless it exits 0.
bool run(const std::vector<std::string>& args) {
  const pid_t pid = spawn(args);
  if (pid < 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The largest resident size of `args` run to its end, in kB; 0 when it
// fails. GNU time reports it (getrusage of its child): the process that
// execs the program is time's own, a small one, where a child spawned from
// this process would count this process's pages as its own until it execs.
long peak_kb(const std::vector<std::string>& args, const std::string& report) {
  std::vector<std::string> timed = {"time", "-f", "%M", "-o", report};
  timed.insert(timed.end(), args.begin(), args.end());
  if (!run(timed)) return 0;
  FILE* f = std::fopen(report.c_str(), "r");
  long kb = 0;
  if (f == nullptr || std::fscanf(f, "%ld", &kb) != 1) kb = 0;
  if (f != nullptr) std::fclose(f);
  std::remove(report.c_str());
  return kb;
}

uint64_t file_size(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 ? static_cast<uint64_t>(s.st_size) : 0;
}

// Every page of the file loaded through the page walker, as fax2pdf loads
// them: our decoding alone.
bool decode_all(const std::string& path) {
  PageWalk walk;
  if (open_walk(walk, path.c_str(), 0) != WalkOpen::opened) return false;
  PageSettings settings;
  settings.aspect = 0;
  bool good = true;
  for (;;) {
    if (load_walk_page(walk, settings).fault != PageFault::none) {
      good = false;
      break;
    }
    if (step_forward(walk) != WalkStep::moved) break;
  }
  close_walk(walk);
  return good;
}

struct Workload {
  std::string name;
  std::string tiff;
  std::string pdf, libtiff_pdf;  // where the two programs write
  bool against_decoding = false;  // else against tiff2pdf
  // OUT removed before each run of fax2pdf: no existing file replaced (ext4
  // starts writing a file renamed over another at once, a wait of its own).
  bool fresh_output = false;
  double ours_ms = 0, other_ms = 0, ratio = 0;
};

std::vector<Workload> workloads;

void pair(benchmark::State& state, size_t index) {
  Workload& w = workloads[index];
  std::vector<double> ours, other, ratios;
  bool ours_first = true;
  for (auto _ : state) {
    double a = 0, b = 0;
    for (int k = 0; k < 2; ++k) {
      const bool mine = (k == 0) == ours_first;
      if (mine && w.fresh_output) std::remove(w.pdf.c_str());
      const auto start = Clock::now();
      const bool ok = mine ? run({FAX2PDF_PATH, "-o", w.pdf, w.tiff})
                           : w.against_decoding ? decode_all(w.tiff)
                                                : run({"tiff2pdf", "-o", w.libtiff_pdf, w.tiff});
      const double s = std::chrono::duration<double>(Clock::now() - start).count();
      if (!ok) state.SkipWithError("a run failed");
      (mine ? a : b) = s;
    }
    ours_first = !ours_first;
    state.SetIterationTime(a);
    ours.push_back(a);
    other.push_back(b);
    ratios.push_back(a / b);
  }
  w.ours_ms = median(ours) * 1e3;
  w.other_ms = median(other) * 1e3;
  w.ratio = median(ratios);
  state.counters["ratio"] = w.ratio;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string folder = FAXSHOW_BENCH_PAGES;
  if (!begin_page_walks()) return 1;
  for (const bench_pages::PageFile& f : bench_pages::make_page_set(folder)) {
    if (f.kind != "letter" || f.size != "fine") continue;
    const bool single_g4 = f.coding == "G4" && !f.strips;
    const bool strips_g4 = f.coding == "G4" && f.strips;
    const bool g3_2d = f.coding == "G3 2-D" && !f.strips;
    if (!single_g4 && !strips_g4 && !g3_2d) continue;
    // 50 copies of the page, each IFD with the same coding and strips.
    const std::string many = f.path + ".50.tif";
    std::vector<std::string> args = {"tiffcp"};
    for (int i = 0; i < page_count; ++i) args.push_back(f.path);
    args.push_back(many);
    std::remove(many.c_str());
    if (!run(args)) throw std::runtime_error("tiffcp failed on " + f.path);
    Workload w;
    w.name = "50 x " + f.name;
    w.tiff = many;
    w.pdf = many + ".fax2pdf.pdf";
    w.libtiff_pdf = many + ".tiff2pdf.pdf";
    w.against_decoding = single_g4;
    if (single_g4) {
      // The other side of this pair is our decoding; tiff2pdf's time alone, for the note.
      Workload beside = w;
      beside.name = w.name + " (tiff2pdf)";
      beside.against_decoding = false;
      Workload fresh = w;
      fresh.name = w.name + " (new OUT)";
      fresh.pdf = many + ".fax2pdf-new.pdf";
      fresh.fresh_output = true;
      workloads.push_back(w);
      workloads.push_back(fresh);
      workloads.push_back(beside);
    } else {
      workloads.push_back(w);
    }
  }
  for (size_t i = 0; i < workloads.size(); ++i)
    benchmark::RegisterBenchmark(("fax2pdf/" + workloads[i].name).c_str(),
                                 [i](benchmark::State& s) { pair(s, i); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(3.0);
  // Memory whatever the page count: the single-strip file, and 1,000 pages of it.
  std::string memory_file;
  for (const Workload& w : workloads)
    if (w.against_decoding) memory_file = w.tiff;
  const std::string thousand = memory_file + ".1000.tif";
  {
    std::vector<std::string> args = {"tiffcp"};
    for (int i = 0; i < 1000 / page_count; ++i) args.push_back(memory_file);
    args.push_back(thousand);
    std::remove(thousand.c_str());
    if (!run(args)) throw std::runtime_error("tiffcp failed on " + memory_file);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  end_page_walks();

  std::printf("\nfax2pdf, whole process, on 50 pages\n");
  std::printf("%-44s %10s %10s %8s %12s %12s\n", "file, beside", "fax2pdf ms", "other ms", "ratio", "PDF bytes",
              "tiff2pdf's");
  for (const Workload& w : workloads) {
    const char* goal = w.against_decoding ? (w.ratio <= 1.2 ? "  (goal <= 1.2)" : "  ** above the goal 1.2")
                       : w.name.find("(tiff2pdf)") != std::string::npos ? ""
                       : w.ratio <= 0.25                                 ? "  (goal <= 0.25)"
                                                                         : "  ** above the goal 0.25";
    std::printf("%-44s %10.2f %10.2f %8.3f %12llu %12llu%s\n",
                (w.name + (w.against_decoding ? ", our decoding" : ", tiff2pdf")).c_str(), w.ours_ms, w.other_ms,
                w.ratio, static_cast<unsigned long long>(file_size(w.pdf)),
                static_cast<unsigned long long>(w.against_decoding ? 0 : file_size(w.libtiff_pdf)), goal);
  }
  // What starting the process alone takes, for the figures above.
  std::vector<double> starts;
  for (int i = 0; i < 101; ++i) {
    const auto start = Clock::now();
    if (!run({FAX2PDF_PATH, "-h"})) break;
    starts.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::printf("%-44s %10.2f\n", "fax2pdf -h (the process alone)", median(starts) * 1e3);
  std::printf("\nfax2pdf's largest resident size (the page buffer is 475 kB)\n");
  for (const std::string& path : {memory_file, thousand}) {
    const std::string pages = path == thousand ? "1000" : std::to_string(page_count);
    std::printf("%-44s %8ld kB, to a file\n", (pages + " pages, one Group 4 strip each").c_str(),
                peak_kb({FAX2PDF_PATH, "-o", path + ".pdf", path}, path + ".rss"));
  }
  std::remove((thousand + ".pdf").c_str());
  return 0;
}
