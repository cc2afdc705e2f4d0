#include "trace/BacktrackingProof.h"

#include "text/Utf8Check.h"
#include "trace/StepTrace.h"

#include <cmath>

namespace nimra::regex {

namespace {

std::string attackInput(const BacktrackingAnalysis& a, std::size_t repetitions, const std::string& suffix)
{
    std::string input = a.prefix;
    for (std::size_t k = 0; k < repetitions; ++k)
        input += a.pump;
    return input + suffix;
}

GrowthRow countRow(std::string_view pattern, const BacktrackingAnalysis& a, std::size_t repetitions,
                   const std::string& suffix, const TraceOptions& o, const std::atomic<bool>* cancel)
{
    const std::string input = attackInput(a, repetitions, suffix);
    const StepCount count = countSteps(pattern, input, o, cancel);
    GrowthRow row;
    row.repetitions = repetitions;
    row.inputChars = codePointCount(input);
    // Steps alone miss the characters a repetition reads within one step: a possessive \d+
    // scanning to the end on every start is quadratic work in a linear count of steps.
    row.capped = count.end == TraceEnd::StepCap || count.end == TraceEnd::EngineLimit;
    row.steps = row.capped ? o.maxSteps : count.steps + count.bytesPassed;
    return row;
}

// How the steps grew from one row to the next, the repetitions doubled.
double doublingRatio(const GrowthRow& a, const GrowthRow& b)
{
    return a.steps == 0 ? 1.0 : static_cast<double>(b.steps) / static_cast<double>(a.steps);
}

} // namespace

BacktrackingProof proveBacktracking(std::string_view pattern, const BacktrackingAnalysis& analysis,
                                    const ProofOptions& options)
{
    BacktrackingProof proof;
    if (analysis.pump.empty() || (analysis.verdict != BacktrackingVerdict::Exponential &&
                                  analysis.verdict != BacktrackingVerdict::Polynomial))
        return proof;
    TraceOptions o;
    o.caseSensitive = options.caseSensitive;
    o.multiline = options.multiline;
    // The count is ours to bound; the engine's own limit would only cut it short sooner.
    o.limits.matchLimit = 0xFFFFFFFFu;
    o.maxSteps = options.countCap;
    const bool exponential = analysis.verdict == BacktrackingVerdict::Exponential;
    // An exponential count reaches any cap within a few dozen repetitions.
    const std::vector<std::size_t> sizes = exponential ? std::vector<std::size_t>{5, 10, 20}
                                                       : std::vector<std::size_t>{10, 20, 40};
    // The suffix that makes the steps grow fastest between the first two sizes.
    double best = -1;
    for (const std::string& suffix : analysis.suffixes) {
        const GrowthRow a = countRow(pattern, analysis, sizes[0], suffix, o, options.cancel);
        const GrowthRow b = countRow(pattern, analysis, sizes[1], suffix, o, options.cancel);
        const double ratio = b.capped ? 1e9 : doublingRatio(a, b);
        if (ratio > best) {
            best = ratio;
            proof.suffix = suffix;
            proof.growth = {a, b};
        }
        if (options.cancel && options.cancel->load())
            return proof;
    }
    if (proof.growth.empty())
        return proof;
    proof.growth.push_back(proof.growth.back().capped
                               ? GrowthRow{sizes[2], codePointCount(attackInput(analysis, sizes[2], proof.suffix)),
                                           options.countCap, true}
                               : countRow(pattern, analysis, sizes[2], proof.suffix, o, options.cancel));
    const GrowthRow& mid = proof.growth[1];
    const GrowthRow& last = proof.growth[2];
    const double ratio = last.capped ? 1e9 : doublingRatio(mid, last);
    // Repetitions doubled: n^k grows by 2^k; anything past n^6 is read as exponential.
    proof.fittedExponential = ratio > 64;
    proof.fittedDegree = proof.fittedExponential ? 0 : static_cast<int>(std::lround(std::log2(std::max(ratio, 1.0))));
    proof.confirmed = exponential ? proof.fittedExponential
                                  : (proof.fittedExponential || proof.fittedDegree >= analysis.degree);
    return proof;
}

} // namespace nimra::regex
