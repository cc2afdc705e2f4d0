#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "expression/ExpressionModel.h"
#include "regex/RegexObject.h"
#include "trace/StepTrace.h"

// Catastrophic backtracking, found and shown: the parts of the expression that divide the same
// text between them in ever more ways, a short input that makes the program's engine give up,
// and how the count of steps grows with that input.
namespace nimra::regex {

// The node of the expression a step stands at: the smallest node that holds the whole item the
// engine reported (the end of the expression gives the root); -1 for an empty tree.
int nodeForItem(const ExpressionTree& tree, std::size_t patternPos, std::size_t itemLength);

struct GrowthRow {
    std::size_t repetitions = 0;
    std::size_t inputChars = 0;
    std::size_t steps = 0;
    bool capped = false; // steps is a lower bound: counting stopped there
};

struct AlarmPart {
    std::size_t begin = 0; // byte span in the expression
    std::size_t end = 0;
    int node = -1;
};

struct BacktrackAlarm {
    bool raised = false;
    std::string headline; // "可能出现灾难性回溯" when raised
    std::string reason;   // why, in plain words
    std::vector<AlarmPart> parts;

    // The input that blows up: prefix, pump repeated, suffix.
    std::string prefix, pump, suffix;
    std::size_t repetitions = 0;
    std::string input;
    // The input ran through the program's own engine and limits and it gave up (Runaway), or
    // the interpreter took more than kStepsPerCharacter steps per character.
    bool verified = false;
    std::string verification;

    // Steps for growing repetitions of the pump: 10, 20 and 40, or, when fewer than three of
    // those stay below the cap, sizes spread below the first that reaches it, and that one.
    std::vector<GrowthRow> growth;
    std::size_t growthCap = 0;     // where counting stopped
    std::string growthKind;        // "指数增长（…）", "多项式增长（约 n^k）" ... fitted on the counts
};

struct AlarmOptions {
    bool caseSensitive = false;
    bool multiline = false;
    SearchLimits limits;
    // Counting the steps of one growth input stops here.
    std::size_t countCap = 1'000'000;
    // Repetitions of the pump tried while looking for an input the engine gives up on.
    std::size_t maxRepetitions = 5120;
    const std::atomic<bool>* cancel = nullptr;
};

inline constexpr std::size_t kStepsPerCharacter = 10'000;

// Looks for catastrophic backtracking in pattern. trace, when given, is the trace of the user's
// own text: a trace that ran far more steps than its text has characters, or hit a cap or the
// engine's limits, raises the alarm by itself; otherwise it is raised only when an input is
// found that makes the step count grow faster than any sane expression's.
BacktrackAlarm examineBacktracking(std::string_view pattern, const AlarmOptions& options,
                                   const Trace* trace = nullptr);

} // namespace nimra::regex
