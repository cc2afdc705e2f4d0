#pragma once

#include "codegen/CodeTemplates.h"

#include <optional>
#include <string>
#include <string_view>

namespace nimra::codegen {

// Writes text for every occurrence of placeholder that starts on a character boundary of the
// template, scanning from left to right. The inserted text is never scanned again, and an empty
// text just removes the placeholder. An empty placeholder leaves the template as it is.
std::string substitutePlaceholder(std::string_view templ, std::string_view placeholder,
                                  std::string_view text);

// The expression as a 易语言 text literal. That language has no escape for a double quote inside
// a literal, so the expression is cut at its double quotes, each piece is quoted, and the pieces
// are joined with the quote constant: a"b becomes "a"+#引号+"b".
std::string quoteForEyuyan(std::string_view expression);

// The snippet of a target for the expression (UTF-8). Nothing for 易语言 with an empty
// expression: that button only works on an expression.
std::optional<std::string> buildSnippet(Target target, std::string_view expression);

// What the status bar shows before the snippet: "Java代码生成完毕！   代码：  " and so on.
std::string messagePrefix(Target target);

} // namespace nimra::codegen
