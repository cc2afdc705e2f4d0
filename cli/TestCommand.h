#pragma once

#include "cli/Output.h"

#include <string>

// `nimra-re test FILE`: runs every test case of a library file, prints each failure with what
// came out and a closing line "N passed, N failed"; with junitFile, also JUnit XML for CI.
namespace nimra::cli {

int runTests(const std::string& libraryFile, const std::string& junitFile, Output& out, Output& err);

} // namespace nimra::cli
