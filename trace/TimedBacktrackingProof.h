#pragma once

#include "engines/Engine.h"
#include "expression/BacktrackingAnalysis.h"
#include "trace/BacktrackingProof.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace nimra::engines {
class FlavorRunner;
}

// The analysis's verdict put to an engine that counts no steps: another language's, run by its
// helper. The time of one search is measured for growing repetitions of the pump, the smallest
// of a few runs (a busy machine only ever adds time), until it is long enough to tell growth
// from noise. The verdict is borne out when the time grows as it says:
// - exponential: four more repetitions take at least six times as long (sixteen expected for a
//   doubling per repetition), or the engine runs out of time where four fewer took under a
//   quarter of it;
// - polynomial of degree d: doubling the repetitions multiplies the time by at least
//   0.6 × 2^d, or the engine runs out of time where half as many took under that share of it.
namespace nimra::regex {

struct TimedProofOptions {
    bool caseSensitive = true;
    bool multiline = false;
    // One attack run is stopped here (the helper is killed), which counts as "at least".
    std::int64_t limitMs = 1000;
    // Times below this are too near the helper's own round trip to fit a growth on.
    std::int64_t measurableMs = 40;
    const std::atomic<bool>* cancel = nullptr;
};

// Rows hold microseconds in place of steps (BacktrackingProof::timed).
BacktrackingProof proveBacktrackingByTime(engines::FlavorRunner& runner, engines::Flavor flavor,
                                          std::string_view pattern, const BacktrackingAnalysis& analysis,
                                          const TimedProofOptions& options);

// What keeps a flavor's engine from the growth the analysis found, in one Chinese sentence, or
// empty: Java (since 9) remembers where a repeated group failed, which stops the exponential
// cases the proof ran and could not bear out.
std::string engineProtection(engines::Flavor flavor, const BacktrackingAnalysis& analysis,
                             const BacktrackingProof& proof);

} // namespace nimra::regex
