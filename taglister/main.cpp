// ifdprint: lists every tag of every IFD of one TIFF file on standard output.
#include "taglister/ifdprint.h"

int main(int argc, char** argv) { return run_ifdprint(argc, argv, stdout, stderr); }
