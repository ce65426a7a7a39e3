// fax2pbm: writes every page of a TIFF fax as binary PBM to standard output.
#include "export/fax2pbm.h"

int main(int argc, char** argv) { return run_fax2pbm(argc, argv, stdout, stderr); }
