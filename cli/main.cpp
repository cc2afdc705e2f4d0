/*
 * Passes the arguments to runCommandLine and returns its result as the exit status.
 */
#include "cli/CommandLine.h"

int main(int argc, char** argv) { return nimra::cli::runCommandLine(argc, argv); }
