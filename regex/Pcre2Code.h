#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialect/Dialect.h"
#include "regex/RegexObject.h"

// What a search needs to know of a compiled expression and of the engine's answers, and
// owners for the PCRE2 objects one Search makes.
namespace nimra::regex {

template <typename T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    explicit Owned(T* ptr) : p(ptr) {}
    ~Owned()
    {
        if (p)
            Free(p);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};
using Code = Owned<pcre2_code, pcre2_code_free>;
using MatchData = Owned<pcre2_match_data, pcre2_match_data_free>;
using MatchContext = Owned<pcre2_match_context, pcre2_match_context_free>;
using CompileContext = Owned<pcre2_compile_context, pcre2_compile_context_free>;
using JitStack = Owned<pcre2_jit_stack, pcre2_jit_stack_free>;

// Returned in place of an engine's answer when the deadline passed or a cancel came between
// two calls.
constexpr int kStopped = -100000;
// No engine call made yet (a value no call returns).
constexpr int kNoCall = -100001;

RunawayCause runawayCauseOf(int rc);
inline bool isRunaway(int rc) { return runawayCauseOf(rc) != RunawayCause::None; }

// The name table of a compiled expression: (name, group number) pairs.
std::vector<std::pair<std::string, std::size_t>> groupNames(const pcre2_code* code);

// Whether the engine's calls may be split by start position without changing what they find.
bool splittable(const pcre2_code* code, std::string_view translated);

// Whether the JIT really made code for code.
bool jitCompiled(pcre2_code* code);

} // namespace nimra::regex
