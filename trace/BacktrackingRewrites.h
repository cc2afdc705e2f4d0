#pragma once

#include "expression/BacktrackingAnalysis.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

// Rewrites that take the catastrophic backtracking out of an expression: its blamed
// repetitions made possessive, or closed in an atomic group, so that the engine never goes back
// into them. A rewrite is offered only when the engine no longer shows the growth on the
// attack; whether it still finds the same matches is told against the user's own texts.
namespace nimra::regex {

struct BacktrackingRewrite {
    std::string pattern;
    std::string what;         // in Chinese: what was changed
    bool sameResults = true;  // the same matches and groups on every text given
    std::string difference;   // the first difference, in Chinese, when not
};

struct RewriteOptions {
    bool caseSensitive = true;
    bool multiline = false;
    bool global = true;
    // The texts the results are compared on: the source text, the test cases' inputs (and the
    // analysis's own examples, always).
    std::vector<std::string> texts;
    // Judging stops (with no rewrites) once this is raised.
    const std::atomic<bool>* cancel = nullptr;
};

// Rewrites of pattern for a vulnerable analysis, those with the same results first.
std::vector<BacktrackingRewrite> rewriteBacktracking(std::string_view pattern,
                                                     const BacktrackingAnalysis& analysis,
                                                     const RewriteOptions& options);

} // namespace nimra::regex
