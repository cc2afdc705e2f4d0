#pragma once

#include "regex/RegexObject.h"

#include <cstddef>
#include <string>
#include <string_view>

// What a run says when it ends without a result, in the program's voice (UTF-8): the window's
// status bar and the command line say the same words.
namespace nimra::engines::messages {

std::string badExpression();
// A search stopped by one of its limits; the text names the limit and the kind of run.
std::string runaway(regex::RunawayCause cause, bool replaceRun);
std::string resultTooLarge(std::size_t limitBytes);
// A flavor whose engine is not installed (or has no engine in this build).
std::string engineMissing(std::string_view flavor, std::string_view package);
// The helper of a flavor's engine crashed, ran out of memory or answered nonsense.
std::string engineFailed(std::string_view flavor, bool replaceRun);

} // namespace nimra::engines::messages
