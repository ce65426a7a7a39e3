// faxcheck: every file of a fax archive read as fax2pbm -d reads it, each in
// a worker process of its own (forked, no new program started), with a JSON
// Lines report in the order of the input, resumable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The usage text, printed for -h and on a bad command line.
extern const char faxcheck_usage[];

struct AuditOptions {
  unsigned jobs = 0;             // -j: workers at once; 0 for the cores
  double timeout = 30;           // -t: seconds a worker may take
  uint64_t memory_mib = 1024;    // -m: a worker's address space, MiB
  std::string report;            // -o: the report appended to; empty for standard output
  bool resume = false;           // --resume: skip the files the report holds
  bool quiet = false;            // -q: no progress line and no summary
  std::vector<std::string> paths;  // files, folders, "-" and "-0", in order
};

enum class AuditParse { run, help, bad_usage };

// Reads the command line; on bad_usage `error` says what was wrong.
AuditParse parse_audit_options(int argc, char** argv, AuditOptions& options, std::string& error);

// Called in each worker with the file's path before it is read: null in
// faxcheck itself; a test program sets it to make workers hang or crash.
extern void (*faxcheck_worker_hook)(const char* path);

// The files a worker takes at most, one after another, each only after the
// one before came out clean and left the worker as it was: 256 in faxcheck;
// a test program sets 1 to have every file read in a fresh worker.
extern unsigned faxcheck_files_per_worker;

// The whole program: the report on `out` (or the -o file), paths from
// `input` for "-" and "-0", progress and summary on `err`. Returns the exit
// code: 0 every TIFF file clean, 3 some damaged or mislabelled, 1 some
// unreadable, timed out, too large or crashed (or the report could not be
// written), 2 a bad command line.
int run_faxcheck(int argc, char** argv, int out, FILE* input, int err);
