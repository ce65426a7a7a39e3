// fax2pdf: writes every page of TIFF faxes as one PDF.
#include "export/fax2pdf.h"

int main(int argc, char** argv) { return run_fax2pdf(argc, argv, stdout, stderr); }
