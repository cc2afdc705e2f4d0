#pragma once

#include "expression/ExpressionModel.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// Catastrophic backtracking read off the expression itself, before any text triggers it.
//
// The expression becomes an automaton with one state per character position (assertions are
// read as always true, large counted repetitions as unbounded: both only add ways to match, so
// ambiguity is never missed). A backtracking engine that fails tries every way the automaton can
// read the text: two different ways from a state back to itself on the same word make that
// number grow exponentially with the repetitions of the word; a chain of d states each looping
// on the same word and leading to the next makes it grow as n^d, the engine's steps as n^(d+1).
// The search for a match at every start counts as one more state in front that loops on any
// character, unless the expression is anchored at the start of the text.
namespace nimra::regex {

enum class BacktrackingVerdict { Safe, Polynomial, Exponential, Unknown };

struct BacktrackingHotspot {
    std::size_t begin = 0; // byte span in the expression
    std::size_t end = 0;
    int node = -1;
};

struct BacktrackingAnalysis {
    BacktrackingVerdict verdict = BacktrackingVerdict::Unknown;
    // Polynomial: the steps grow as n^degree (2 quadratic, 3 cubic...).
    int degree = 0;
    // One sentence in Chinese: why (vulnerable), or why it cannot be told (unknown).
    std::string reason;
    std::vector<BacktrackingHotspot> hotspots;

    // The attack: prefix + pump repeated + one of the suffixes, tried in order, should make the
    // engine's work grow as the verdict says. Empty when safe or unknown.
    std::string prefix;
    std::string pump;
    std::vector<std::string> suffixes;
    // Repeating the pump alone already reaches a state that accepts without any further
    // condition, so a greedy engine may find a match before it tries the other ways: the
    // verdict holds only where the engine's run confirms it.
    bool pumpReachesAcceptance = false;
    // Texts the expression matches, built along the attack (prefix, the pump once and twice,
    // then a shortest way to the end): a rewrite must keep their results.
    std::vector<std::string> examples;
};

struct BacktrackingLimits {
    // Past these the answer is Unknown, never Safe.
    std::size_t maxStates = 2000;
    std::chrono::milliseconds budget{150};
};

// The verdict in a few words: "安全", "多项式回溯（n^2）", "指数回溯", "无法判断".
std::string verdictWords(const BacktrackingAnalysis& analysis);
// The word scripts read: "safe", "polynomial", "exponential", "unknown".
const char* verdictKey(BacktrackingVerdict verdict);

// Reads the checked tree (an expression the engine refuses is Unknown).
BacktrackingAnalysis analyseBacktracking(const ExpressionTree& tree, const DialectOptions& options,
                                         const BacktrackingLimits& limits = {});

} // namespace nimra::regex
