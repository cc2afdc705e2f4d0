#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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

// What ends a search early: a cancel and the deadline, each raised from another thread.
struct StopFlags {
    const std::atomic<bool>* cancel = nullptr;
    const std::atomic<bool>* expired = nullptr;
    bool raised() const
    {
        return (cancel && cancel->load(std::memory_order_relaxed)) ||
               (expired && expired->load(std::memory_order_relaxed));
    }
};

// A callout for pcre2_set_callout whose data is a StopFlags: it ends the engine's call
// (PCRE2_ERROR_CALLOUT) once a flag is raised and lets it go on otherwise, so it changes no
// result. An expression's own callouts reach it too, and go on as they would without it.
int stopCallout(pcre2_callout_block* block, void* flags);

// The expression compiled again with a callout before every item (PCRE2_AUTO_CALLOUT): with
// stopCallout on the match context, a call of it ends within an item of a cancel or the
// deadline. The match limit alone bounds the steps, not the time: one start of a runaway may
// hold the engine for seconds below it, and the interpreter's steps grow slower as its
// backtracking frames grow. The callouts cost the engine two to five times its speed, so
// this form is made on first use, for the calls that may run long.
class GuardedCode {
public:
    GuardedCode(std::string_view text, uint32_t options, pcre2_compile_context* context, bool jit)
        : m_text(text), m_options(options), m_context(context), m_jitWanted(jit)
    {
    }
    // Null when the expression cannot be compiled with the callouts (it grows past the
    // engine's size limit); the caller then calls the plain form.
    const pcre2_code* code();
    bool jit() const { return m_jit; }

private:
    std::string_view m_text;
    uint32_t m_options;
    pcre2_compile_context* m_context;
    bool m_jitWanted;
    bool m_tried = false;
    bool m_jit = false;
    Code m_code{nullptr};
};

} // namespace nimra::regex
