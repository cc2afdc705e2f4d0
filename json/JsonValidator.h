#pragma once

#include <cstddef>
#include <string_view>

namespace nimra::json {

// Deepest nesting of arrays and objects a document may have. Well inside what the engine's
// decoder and encoder accept, so whatever passes here can also be read back out.
inline constexpr std::size_t kMaxJsonDepth = 512;

// True when the UTF-8 text is exactly one standard JSON value (RFC 8259) with optional
// whitespace around it: no comments, single quotes, unquoted keys, trailing commas, leading
// zeros, NaN or Infinity, raw control characters in strings, or anything after the value.
// Runs in one pass with no recursion, so no input can exhaust the stack.
bool isStrictJson(std::string_view utf8, std::size_t maxDepth = kMaxJsonDepth);

} // namespace nimra::json
