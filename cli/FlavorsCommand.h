#pragma once

#include "cli/Output.h"
#include "engines/ExpressionRunner.h"

#include <string>

// `nimra-re flavors`: the expression run over one input in every flavor, each held against the
// flavor given with --flavor, so a script or a person sees where a language reads it otherwise.
namespace nimra::cli {

struct FlavorsRequest {
    std::string pattern;
    std::string file; // "-" or empty: standard input
    engines::RunSettings settings; // its flavor is the one every row is held against
    bool json = false;
};

// Exit status: 0 every flavor that ran agrees (a flavor whose runtime is missing does not
// count), 1 some flavor differs, refuses the expression or fails, 2 an error: the input cannot
// be read or the chosen flavor itself fails.
int runFlavors(const FlavorsRequest& request, Output& out, Output& err);

// `nimra-re convert --to F`: the expression of the program's dialect written for flavor F, what
// cannot be carried over, and, given a text, whether the translation finds what the original
// finds there. Exit status: 0 a faithful translation (and the same results), 1 something
// cannot be carried over or the results differ, 2 an error.
int runConvert(const FlavorsRequest& request, const std::string& target, Output& out, Output& err);

} // namespace nimra::cli
