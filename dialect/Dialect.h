#pragma once

#include <cstdint>
#include <string_view>

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include "dialect/JsTranslation.h"

// How the program's dialect is handed to PCRE2: the translation of the user's expression and
// the compile options. A Search, a compile check and the step tracer all take them from here,
// so what the tracer shows is what a run does.
namespace nimra::regex {

// The translation a run over subject compiles: PCRE2's own ., ^ and $ when the subject holds no
// line terminator but LF, the rewritten ones otherwise.
JsTranslation translateForSubject(std::string_view pattern, bool multiline, std::string_view subject);

// A new compile context of the dialect (the caller frees it), or null without memory.
pcre2_compile_context* dialectContext();

uint32_t dialectOptions(bool caseSensitive, bool multiline);

} // namespace nimra::regex
