#pragma once

#include "engines/Engine.h"
#include "expression/ExpressionModel.h"

#include <optional>

namespace nimra::engines {

// How a flavor's engine reads escapes, for the explanation, the marks and the backtracking
// analysis; the program's own dialect (no flavor) reads them as JavaScript does.
regex::EscapeReading escapeReadingOf(std::optional<Flavor> flavor);

} // namespace nimra::engines
