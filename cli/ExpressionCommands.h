#pragma once

#include "cli/Output.h"
#include "engines/ExpressionRunner.h"
#include "expression/ExpressionModel.h"

#include <optional>
#include <string>

// The commands about one expression: check, explain, codegen and replace.
namespace nimra::cli {

// portability: also what other flavors read otherwise, token by token.
int runCheck(const std::string& pattern, const engines::RunSettings& settings, bool json, Output& out, Output& err,
             bool portability = false);
// The options change what some parts mean (^ and $, letters), as the toolbar's do on the page.
int runExplain(const std::string& pattern, const regex::DialectOptions& options, bool json, Output& out, Output& err);
int runCodegen(const std::string& language, const std::string& pattern, Output& out, Output& err);
// The nine targets, one a line: the word --lang takes and the language.
int listCodegenTargets(Output& out);
int runReplace(const std::string& pattern, const std::string& replacement, const std::string& file,
               const engines::RunSettings& settings, Output& out, Output& err);

} // namespace nimra::cli
