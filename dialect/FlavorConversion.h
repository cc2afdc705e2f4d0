#pragma once

#include "expression/ExpressionModel.h"

#include <string>
#include <string_view>
#include <vector>

// 转为: the expression of the program's dialect written for another flavor, where a faithful
// translation exists: group names in the flavor's syntax, $ and ^ as the dialect means them,
// \d \w \s \b and . made explicit where the flavor reads them otherwise, escapes the flavor
// reads otherwise written as the characters they stand for. What cannot be carried over is
// said, token by token, with the reason. Whether the translation finds the same matches is
// for the engines to show (engines/FlavorComparison.h, checkConversion).
namespace nimra::regex {

struct Conversion {
    std::string flavor;     // the word of the target flavor
    std::string expression; // the translation; the parts that cannot be carried stay as written
    // What cannot be carried over, one line each ("第 N 个字符 …：reason").
    std::vector<std::string> notCarried;
    bool faithful() const { return notCarried.empty(); }
};

// options: the program's options the expression is read with (ignore case, multi-line); the
// translation is meant to run with the same options in the target. flavorWord: php,
// javascript, python, java, go, ruby or re2.
Conversion convertExpression(std::string_view pattern, const DialectOptions& options, std::string_view flavorWord);

} // namespace nimra::regex
