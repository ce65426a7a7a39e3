// faxcheck's workers: one that hangs is killed at -t and reported timeout,
// one that dies by a signal crashed, one past -m too-large, and the run
// goes on with every line after them, in a worker that read clean files
// before as in a fresh one; a worker takes another file only after a clean
// one that left it as it was; --resume after a run killed at a
// random moment leaves each file in the report exactly once; and over
// seeded random files every file gets exactly one line that parses, saying
// what fax2pbm -d says of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "audit/report_text.h"
#include "audit_files.h"
#include "run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace auditfiles;

namespace {

const std::string faxcheck = FAXCHECK_PATH;
const std::string hooked = FAXCHECK_HOOKED_PATH;

// The status (and signal) of each line, in order.
std::vector<std::string> statuses(const std::string& out) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(out)) {
    const auto file = read_report_line(line);
    EXPECT_TRUE(file) << line;
    if (!file) continue;
    std::string status = file->status;
    const size_t at = line.find("\"signal\":\"");
    if (at != std::string::npos) status += " " + line.substr(at + 10, line.find('"', at + 10) - at - 10);
    found.push_back(status);
  }
  return found;
}

}  // namespace

TEST(FaxcheckWorkers, HangsAndCrashesAreReportedAndTheRunGoesOn) {
  const TempFolder folder("faxtest-workers");
  const Bytes page = clean_file("G4", 64, 20);
  std::vector<std::string> paths;
  for (const char* name : {"a.tif", "hang.tif", "b.tif", "segv.tif", "c.tif", "abort.tif", "d.tif"})
    paths.push_back(folder.write(name, page));
  std::vector<std::string> argv = {hooked, "-j", "2", "-t", "1"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun r = run_program(argv);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(statuses(r.out), (std::vector<std::string>{"clean", "timeout", "clean", "crashed SIGSEGV", "clean",
                                                       "crashed SIGABRT", "clean"}))
      << r.out;
  EXPECT_LT(seconds, 20.0);  // killed at its deadline, not waited for
  EXPECT_NE(r.err.find("1 timeout, 0 too large, 2 crashed"), std::string::npos) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_NE(lines[1].find(R"("status":"timeout","bytes":)"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(R"("pages":[]})"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[3].find("path_b64"), std::string::npos);
  EXPECT_EQ(lines[6].rfind("{\"path\":" + json_string(paths[6]) + ",\"status\":\"clean\"", 0), 0u) << lines[6];
}

// The hooked faxcheck run with a log of which worker read which file:
// the report's statuses and, per file in the order given, its worker's pid
// and how many times a worker began to read it.
struct LoggedRun {
  ProgramRun run;
  std::vector<std::string> statuses;
  std::vector<long> pids;
  std::vector<int> reads;
};

LoggedRun logged_run(const TempFolder& folder, const std::vector<std::string>& options,
                     const std::vector<std::string>& paths, const std::string& files_per_worker = "") {
  const std::string log = folder.file("workers.log");
  std::remove(log.c_str());
  std::vector<std::string> argv = {"/usr/bin/env", "FAXCHECK_HOOK_LOG=" + log};
  if (!files_per_worker.empty()) argv.push_back("FAXCHECK_FILES_PER_WORKER=" + files_per_worker);
  argv.push_back(hooked);
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), paths.begin(), paths.end());
  LoggedRun r;
  r.run = run_program(argv);
  r.statuses = statuses(r.run.out);
  std::map<std::string, long> pid_of;
  std::map<std::string, int> reads;
  for (const std::string& line : lines_of(file_contents(log))) {
    const size_t tab = line.find('\t');
    pid_of[line.substr(tab + 1)] = std::stol(line.substr(0, tab));
    ++reads[line.substr(tab + 1)];
  }
  for (const std::string& path : paths) {
    r.pids.push_back(pid_of.contains(path) ? pid_of[path] : -1);
    r.reads.push_back(reads[path]);
  }
  return r;
}

TEST(FaxcheckWorkers, AFileThatCrashesOrHangsAfterCleanOnesInTheSameWorkerCostsOnlyItself) {
  const TempFolder folder("faxtest-workers");
  const Bytes page = clean_file("G4", 64, 20);
  std::vector<std::string> paths;
  for (const char* name : {"a.tif", "b-segv.tif", "c.tif", "d.tif", "e-abort.tif", "f.tif", "g-hang.tif", "h.tif"})
    paths.push_back(folder.write(name, page));
  const LoggedRun r = logged_run(folder, {"-q", "-j", "1", "-t", "1"}, paths);
  EXPECT_EQ(r.run.exit_code, 1);
  EXPECT_EQ(r.statuses, (std::vector<std::string>{"clean", "crashed SIGSEGV", "clean", "clean", "crashed SIGABRT",
                                                  "clean", "timeout", "clean"}))
      << r.run.out;
  // Each misbehaving file was read by the worker that had read the clean
  // file before it; the file after it (given that worker ahead) by another,
  // and only by it.
  EXPECT_EQ(r.reads, std::vector<int>(8, 1));
  ASSERT_EQ(r.pids.size(), 8u);
  for (const long pid : r.pids) EXPECT_GT(pid, 0);
  EXPECT_EQ(r.pids[1], r.pids[0]);
  EXPECT_NE(r.pids[2], r.pids[1]);
  EXPECT_EQ(r.pids[3], r.pids[2]);
  EXPECT_EQ(r.pids[4], r.pids[3]);
  EXPECT_NE(r.pids[5], r.pids[4]);
  EXPECT_EQ(r.pids[6], r.pids[5]);
  EXPECT_NE(r.pids[7], r.pids[6]);
  // The lines of the clean files read before a crash are there whole.
  const std::vector<std::string> lines = lines_of(r.run.out);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[3].rfind("{\"path\":" + json_string(paths[3]) + ",\"status\":\"clean\"", 0), 0u) << lines[3];
}

TEST(FaxcheckWorkers, TheAddressSpaceLimitHoldsForEachFileOfAReusedWorker) {
#ifdef FAXCHECK_NO_MEMORY_LIMIT
  GTEST_SKIP() << "a sanitizer build sets no address-space limit (its shadow memory takes terabytes of it)";
#else
  const TempFolder folder("faxtest-workers");
  const Bytes page = clean_file("G4", 64, 20);
  // 200 MB of rows, beyond a worker of 100 MiB; and a worker that takes
  // address space until none is left; each after clean files.
  const std::vector<std::string> paths = {folder.write("a.tif", page),
                                          folder.write("b.tif", page),
                                          folder.write("big.tif", declared_page_file(16000, 100000)),
                                          folder.write("c.tif", page),
                                          folder.write("hog.tif", page),
                                          folder.write("d.tif", page)};
  const LoggedRun r = logged_run(folder, {"-q", "-j", "1", "-m", "100"}, paths);
  EXPECT_EQ(r.statuses, (std::vector<std::string>{"clean", "clean", "too-large", "clean", "too-large", "clean"}))
      << r.run.out;
  ASSERT_EQ(r.pids.size(), 6u);
  EXPECT_EQ(r.pids[2], r.pids[0]);
  EXPECT_EQ(r.pids[4], r.pids[3]);
#endif
}

TEST(FaxcheckWorkers, OnlyACleanFileThatLeftTheWorkerAsItWasLetsItTakeAnother) {
  const TempFolder folder("faxtest-workers");
  const Bytes page = clean_file("G4", 64, 20);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* status;
    bool worker_goes_on;
  };
  const Case cases[] = {
      {"clean.tif", page, "clean", true},
      {"damaged.tif", cut_short_file(400, 100, 0.5), "damaged", false},
      {"mislabelled.tif", mislabelled_file(64, 20), "mislabelled", false},
      {"unreadable.tif", eight_bit_file(), "unreadable", false},
      {"not-tiff.tif", Bytes{'n', 'o'}, "not-tiff", false},
      {"keepfd.tif", page, "clean", false},     // a descriptor left open
      {"keepheap.tif", page, "clean", false},   // heap left in use
      {"growheap.tif", page, "clean", false},   // the address space grown
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // Each case between two clean files (named so that the hook leaves them
    // alone), so that it is read by a worker
    // that has read one before.
    const std::vector<std::string> paths = {folder.write("before" + std::to_string(i) + ".tif", page),
                                            folder.write(c.name, c.bytes),
                                            folder.write("after" + std::to_string(i) + ".tif", page)};
    const LoggedRun r = logged_run(folder, {"-q", "-j", "1"}, paths);
    EXPECT_EQ(r.statuses, (std::vector<std::string>{"clean", c.status, "clean"})) << r.run.out;
    EXPECT_EQ(r.reads, std::vector<int>(3, 1));
    ASSERT_EQ(r.pids.size(), 3u);
    EXPECT_EQ(r.pids[1], r.pids[0]);
    EXPECT_EQ(r.pids[2] == r.pids[1], c.worker_goes_on);
  }
}

TEST(FaxcheckWorkers, ALongPathAfterAFileWithALongResultIsNotAStandstill) {
  const TempFolder folder("faxtest-workers");
  // A clean file, then one whose result fills a pipe several times over,
  // then a path as long; each whole before the next in one worker, if the
  // path were given ahead the parent would wait on the worker to read it
  // and the worker on the parent to take its result.
  const std::string a = folder.write("a.tif", clean_file("G4", 64, 20));
  const std::string many = folder.write("many.tif", many_pages_file(800));
  const std::string long_path = folder.path().string() + "/" + std::string(200000, 'x') + ".tif";
  const std::string b = folder.write("b.tif", clean_file("G4", 64, 20));
  const ProgramRun r = run_program({"/usr/bin/timeout", "30", faxcheck, "-q", "-j", "1", "-"},
                                   a + "\n" + many + "\n" + long_path + "\n" + b + "\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;  // the long path cannot be opened
  const std::vector<std::string> found = statuses(r.out);
  EXPECT_EQ(found, (std::vector<std::string>{"clean", "clean", "unreadable", "clean"})) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_GT(lines[1].size(), size_t{2} << 16);  // more than a pipe holds
  EXPECT_NE(lines[2].find(std::string(200000, 'x')), std::string::npos);
}

TEST(FaxcheckWorkers, AWorkerTakesAtMostItsShareOfFiles) {
  const TempFolder folder("faxtest-workers");
  std::vector<std::string> paths;
  for (int i = 0; i < 7; ++i) paths.push_back(folder.write("f" + std::to_string(i) + ".tif", clean_file("G4", 64, 20)));
  const LoggedRun r = logged_run(folder, {"-q", "-j", "1"}, paths, "3");
  EXPECT_EQ(r.statuses, std::vector<std::string>(7, "clean"));
  ASSERT_EQ(r.pids.size(), 7u);
  EXPECT_EQ(std::set<long>(r.pids.begin(), r.pids.begin() + 3).size(), 1u);
  EXPECT_EQ(std::set<long>(r.pids.begin() + 3, r.pids.begin() + 6).size(), 1u);
  EXPECT_EQ(std::set<long>(r.pids.begin(), r.pids.end()).size(), 3u);
}

TEST(FaxcheckWorkers, AReportIsTheSameWhetherWorkersAreReusedOrNot) {
  const TempFolder folder("faxtest-workers");
  // Clean files of every coding, each followed by a hostile one: damaged,
  // cut, overwritten, mislabelled, looping.
  const Bytes sound[] = {clean_file("G4", 300, 60), clean_file("G3-2D", 300, 60), clean_file("MH", 300, 60),
                         clean_file("LZW", 300, 60), clean_file("PackBits", 300, 60), clean_file("Deflate", 300, 60),
                         tiled_file(100, 40)};
  std::mt19937 random(28);
  std::vector<std::string> paths;
  for (int i = 0; i < 42; ++i) {
    const Bytes& base = sound[static_cast<size_t>(i / 2) % std::size(sound)];
    Bytes bytes = base;
    if (i % 2 == 1) {
      switch (i / 2 % 4) {
        case 0: bytes.resize(random() % bytes.size()); break;
        case 1:
          for (auto k = 1 + random() % 12; k > 0; --k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
          break;
        case 2: bytes = burst_file("G3-2D", 300, 60, 0.4, 12); break;
        default: bytes = i % 4 == 1 ? mislabelled_file(300, 60) : looping_file();
      }
    }
    paths.push_back(folder.write("f" + std::to_string(100 + i) + ".tif", bytes));
  }
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const LoggedRun fresh = logged_run(folder, {"-q", "-j", jobs}, paths, "1");
    const LoggedRun reused = logged_run(folder, {"-q", "-j", jobs}, paths);
    EXPECT_EQ(reused.reads, std::vector<int>(paths.size(), 1));
    EXPECT_EQ(std::set<long>(fresh.pids.begin(), fresh.pids.end()).size(), paths.size());
    EXPECT_LT(std::set<long>(reused.pids.begin(), reused.pids.end()).size(), paths.size());
    const std::vector<std::string> a = lines_of(fresh.run.out), b = lines_of(reused.run.out);
    ASSERT_EQ(a.size(), paths.size());
    ASSERT_EQ(b.size(), paths.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(without_ms(b[i]), without_ms(a[i]));
    EXPECT_EQ(reused.run.exit_code, fresh.run.exit_code);
  }
}

TEST(FaxcheckWorkers, APastItsAddressSpaceIsTooLargeAndTheLoadersOwnLimitUnreadable) {
#ifdef FAXCHECK_NO_MEMORY_LIMIT
  GTEST_SKIP() << "a sanitizer build sets no address-space limit (its shadow memory takes terabytes of it)";
#else
  const TempFolder folder("faxtest-workers");
  // 200 MB of rows: within the loader's 256 MiB, beyond a worker of 100 MiB.
  const std::string big = folder.write("big.tif", declared_page_file(16000, 100000));
  // 300 MB: the loader's own limit refuses it before allocating anything.
  const std::string bigger = folder.write("bigger.tif", declared_page_file(30000, 80000));
  const std::string hog = folder.write("hog.tif", clean_file("G4", 64, 20));
  const std::string clean = folder.write("clean.tif", clean_file("G4", 64, 20));
  const ProgramRun r = run_program({hooked, "-q", "-m", "100", big, bigger, hog, clean});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(statuses(r.out), (std::vector<std::string>{"too-large", "unreadable", "too-large", "clean"})) << r.out;
  EXPECT_NE(r.out.find(R"("error":"Not enough room for image buffer")"), std::string::npos) << r.out;
#endif
}

TEST(FaxcheckResume, AfterAKillAtARandomMomentEachFileIsReportedExactlyOnce) {
  const TempFolder folder("faxtest-resume");
  const std::string archive = folder.path().string() + "/archive";
  fs::create_directories(archive);
  std::set<std::string> files;
  for (int i = 0; i < 80; ++i) {
    const std::string name = "slow-" + std::to_string(1000 + i) + (i % 7 == 3 ? " x\n.tif" : ".tif");
    const Bytes bytes = i % 5 == 0 ? cut_short_file(400, 100, 0.5) : i % 11 == 0 ? Bytes{'n', 'o'}
                                                                                   : clean_file("G4", 96, 30);
    files.insert(folder.write("archive/" + name, bytes));
  }
  std::mt19937 random(20261230);
  for (int round = 0; round < 3; ++round) {
    const std::string report = folder.file("report-" + std::to_string(round) + ".jsonl");
    const int delay_ms = std::uniform_int_distribution<int>(0, 400)(random);
    SCOPED_TRACE("killed after " + std::to_string(delay_ms) + " ms");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stderr);
      execl(hooked.c_str(), hooked.c_str(), "-q", "-j", "2", "-o", report.c_str(), archive.c_str(),
            static_cast<char*>(nullptr));
      _exit(121);
    }
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const size_t before = lines_of(file_contents(report)).size();
    const ProgramRun resumed = run_program({hooked, "-j", "3", "-o", report, "--resume", archive});
    EXPECT_EQ(resumed.exit_code, 3) << resumed.err;  // the cut-short files are damaged
    if (before > 0) {
      EXPECT_NE(resumed.err.find("already in the report"), std::string::npos) << resumed.err;
    }
    std::multiset<std::string> reported;
    const std::string text = file_contents(report);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (const std::string& line : lines_of(text)) {
      const auto file = read_report_line(line);
      ASSERT_TRUE(file) << line;
      reported.insert(file->path);
    }
    EXPECT_EQ(reported, std::multiset<std::string>(files.begin(), files.end()));
  }
}

TEST(FaxcheckResume, ALineCutShortIsDroppedAndAChangedFileCheckedAgain) {
  const TempFolder folder("faxtest-resume");
  const std::string a = folder.write("a.tif", clean_file("G4", 64, 20));
  const std::string b = folder.write("b.tif", clean_file("G4", 64, 20));
  const std::string report = folder.file("report.jsonl");
  ASSERT_EQ(run_program({faxcheck, "-q", "-o", report, a, b}).exit_code, 0);
  std::string text = file_contents(report);
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), 2u);
  // The second line cut short, as a stop in the middle of its write leaves it.
  const std::string cut = lines[0] + "\n" + lines[1].substr(0, lines[1].size() / 2);
  folder.write("report.jsonl", std::vector<uint8_t>(cut.begin(), cut.end()));
  ProgramRun r = run_program({faxcheck, "-q", "-o", report, "--resume", a, b});
  EXPECT_EQ(r.exit_code, 0);
  text = file_contents(report);
  ASSERT_EQ(lines_of(text).size(), 2u) << text;
  EXPECT_EQ(without_ms(lines_of(text)[0]), without_ms(lines[0]));
  EXPECT_EQ(without_ms(lines_of(text)[1]), without_ms(lines[1]));
  // Nothing left to do: nothing appended.
  r = run_program({faxcheck, "-o", report, "--resume", a, b});
  EXPECT_EQ(file_contents(report), text);
  EXPECT_NE(r.err.find("0 files (2 more already in the report)"), std::string::npos) << r.err;
  // A file changed since: checked again, its new line appended; the exit
  // code counts the files the report already held too.
  folder.write("b.tif", cut_short_file(400, 100, 0.5));
  r = run_program({faxcheck, "-q", "-o", report, "--resume", a, b});
  EXPECT_EQ(r.exit_code, 3);
  const std::vector<std::string> now = lines_of(file_contents(report));
  ASSERT_EQ(now.size(), 3u);
  EXPECT_NE(now[2].find("\"status\":\"damaged\""), std::string::npos) << now[2];
  r = run_program({faxcheck, "-q", "-o", report, "--resume", a});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(lines_of(file_contents(report)).size(), 3u);
}

TEST(FaxcheckProperty, EveryRandomFileGetsExactlyOneLineThatParses) {
  const TempFolder folder("faxtest-random");
  const Bytes sound[] = {clean_file("G4", 300, 60), clean_file("G3-2D", 300, 60), clean_file("MH", 300, 60),
                         clean_file("LZW", 300, 60), clean_file("PackBits", 300, 60), tiled_file(100, 40)};
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);  // 32-bit results
    const std::string dir = folder.path().string() + "/" + std::to_string(seed);
    fs::create_directories(dir);
    std::set<std::string> files;
    for (int i = 0; i < 60; ++i) {
      Bytes bytes;
      const Bytes& base = sound[random() % std::size(sound)];
      switch (i % 4) {
        case 0: {  // random bytes, sometimes behind a TIFF header
          bytes.resize(random() % 3000);
          for (uint8_t& v : bytes) v = static_cast<uint8_t>(random());
          if (i % 8 == 0 && bytes.size() >= 8) bytes[0] = bytes[1] = 'I', bytes[2] = 42, bytes[3] = 0;
          break;
        }
        case 1:  // cut short anywhere
          bytes.assign(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(random() % base.size()));
          break;
        default:  // bytes overwritten, in the data or the directory
          bytes = base;
          for (auto k = 1 + random() % 12; k > 0; --k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
      }
      files.insert(folder.write(std::to_string(seed) + "/f" + std::to_string(i) + ".tif", bytes));
    }
    const ProgramRun r = run_program({faxcheck, "-q", "-j", "3", "-t", "20", dir});
    EXPECT_NE(r.exit_code, 2);
    std::vector<std::string> seen;
    for (const std::string& line : lines_of(r.out)) {
      const auto file = read_report_line(line);
      ASSERT_TRUE(file) << line;
      seen.push_back(file->path);
      EXPECT_TRUE(file->status == "clean" || file->status == "mislabelled" || file->status == "damaged" ||
                  file->status == "unreadable" || file->status == "not-tiff")
          << line;
      const DamageSaid said = report_damage(line);
      EXPECT_EQ(said, fax2pbm_damage(FAX2PBM_PATH, file->path, said.pages.size())) << line;
    }
    EXPECT_EQ(seen, std::vector<std::string>(files.begin(), files.end()));
  }
}
