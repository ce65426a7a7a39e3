// faxshow's entry point.
#include "viewer/control/program_flow.h"

int main(int argc, char** argv) { return faxshow_main(argc, argv); }
