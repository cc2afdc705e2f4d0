#pragma once

#include <cstddef>
#include <string_view>

#include "expression/ExpressionModel.h"

// The model reads an expression without an engine; whether PCRE2 accepts it, with the program's
// options, is the dialect's to say. Every view that shows the model takes it from here, so the
// verdict beside the tree is the one a run would get.
namespace nimra::regex {

// Whether an expression compiles in the program's dialect (the options of a Search: the JavaScript translation), and when
// not, PCRE2's error code and the byte offset at which it failed. Nothing is kept; safe to call
// from any thread.
struct CompileCheck {
    bool ok = true;
    int errorCode = 0;
    std::size_t errorOffset = 0;
};
CompileCheck checkCompile(std::string_view pattern, bool caseSensitive, bool multiline);

// Fills tree.ok, and errorCode, errorOffset and errorMessage when PCRE2 refuses the expression.
void checkWithPcre2(ExpressionTree& tree, const DialectOptions& options);

// The expression read into the model as options.reading says and checked by PCRE2: as written
// for PCRE2's reading, in its translation for JavaScript's (the program's own dialect).
ExpressionTree readExpression(std::string_view pattern, const DialectOptions& options = {});

} // namespace nimra::regex
