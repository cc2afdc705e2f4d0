#pragma once

#include "engines/Engine.h"

// PCRE2 in its own Perl-compatible mode, the way PHP's preg functions run it with the /u
// modifier: UTF and Unicode properties on, a line feed ends a line, JIT when it compiles, and
// PHP's own backtrack and recursion limits, so that an expression that gives up in PHP gives
// up here. Linked in-process; the deadline and the cancel flag are looked at between matches.
namespace nimra::engines {

class Pcre2NativeEngine : public Engine {
public:
    Outcome<Matches> search(std::string_view expression, std::string_view subject,
                            const SearchOptions& options, const SearchLimits& limits) override;
    // The replacement is preg_replace's: \0..\99, $0..$99, ${0}..${99}; a backslash before a
    // backslash or a dollar sign writes that character.
    Outcome<std::string> replace(std::string_view expression, std::string_view subject,
                                 std::string_view replacement, const SearchOptions& options,
                                 const SearchLimits& limits) override;
};

} // namespace nimra::engines
