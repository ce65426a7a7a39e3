// faxcheck: audits bi-level TIFF faxes, a JSON line per file on standard output.
#include <cstdio>

#include "audit/faxcheck.h"

int main(int argc, char** argv) { return run_faxcheck(argc, argv, 1, stdin, 2); }
