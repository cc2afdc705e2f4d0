#pragma once

#include "expression/BacktrackingAnalysis.h"
#include "trace/BacktrackAlarm.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

// The analysis's verdict put to the program's own engine: the attack is run for growing
// repetitions of its pump and the growth of the engine's step count is fitted. Only a verdict
// that the run bears out counts as confirmed.
namespace nimra::regex {

struct BacktrackingProof {
    bool confirmed = false;
    std::string suffix; // the one of the analysis's suffixes that showed the growth
    // Per row, steps counts the engine's steps plus the bytes its position moved forward.
    std::vector<GrowthRow> growth;
    // Fitted from the last two rows: the power of n the steps grow with, or exponential.
    bool fittedExponential = false;
    int fittedDegree = 0;
    // The rows hold microseconds of one search, not steps: the engine counts none.
    bool timed = false;
};

struct ProofOptions {
    bool caseSensitive = true;
    bool multiline = false;
    // Counting the steps of one attack stops here; a capped count stands for "at least".
    std::size_t countCap = 2'000'000;
    const std::atomic<bool>* cancel = nullptr;
};

BacktrackingProof proveBacktracking(std::string_view pattern, const BacktrackingAnalysis& analysis,
                                    const ProofOptions& options);

} // namespace nimra::regex
