// arcball-fit: fits cylinders to point clouds from the command line.
#include "fit_cli/fit_cli.h"

int main(int argc, char** argv) { return fit_cli_main(argc, argv); }
