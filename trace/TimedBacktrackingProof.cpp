/*
 * Measures how long another flavor's engine takes on the analysis's attack input at growing
 * repetition counts, to bear out a backtracking verdict by time instead of steps. For each suffix,
 * proveBacktrackingByTime asks AttackTimer for one timing per size. AttackTimer builds prefix,
 * pump repeated and suffix, and keeps the fastest of up to three runs. row turns each timing into
 * a GrowthRow whose steps field holds microseconds. The first size that is measurable or times out
 * is compared with the size before it, and that one ratio settles the suffix.
 */
#include "trace/TimedBacktrackingProof.h"

#include "engines/FlavorRunner.h"
#include "text/Utf8Check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace nimra::regex {

namespace {

struct Timing {
    std::int64_t micros = 0;
    bool timedOut = false;
    // Any error other than a runaway; proveBacktrackingByTime then abandons the whole proof at
    // once.
    bool failed = false; // refused, missing, crashed or cancelled: nothing to fit
};

class AttackTimer {
public:
    AttackTimer(engines::FlavorRunner& runner, engines::Flavor flavor, std::string_view pattern,
                const BacktrackingAnalysis& analysis, const TimedProofOptions& options)
        : m_runner(runner), m_flavor(flavor), m_pattern(pattern), m_analysis(analysis), m_options(options)
    {
    }

    std::string input(std::size_t repetitions, const std::string& suffix) const
    {
        std::string text = m_analysis.prefix;
        // Reserving the final size matters at the polynomial end, where up to 2^21 pumps are
        // appended one by one.
        text.reserve(text.size() + repetitions * m_analysis.pump.size() + suffix.size());
        for (std::size_t k = 0; k < repetitions; ++k)
            text += m_analysis.pump;
        return text + suffix;
    }

    // The shortest of up to three runs; one run already past the measurable time is enough.
    Timing time(std::size_t repetitions, const std::string& suffix)
    {
        // Built once for all runs of this size rather than once per run.
        const auto subject = std::make_shared<const std::string>(input(repetitions, suffix));
        Timing best;
        for (int run = 0; run < 3; ++run) {
            const Timing t = once(subject);
            if (t.failed || t.timedOut)
                return t;
            best.micros = run == 0 ? t.micros : std::min(best.micros, t.micros);
            // With the default 40 ms floor, a run of 160 ms or more is far enough from noise that
            // the remaining runs are skipped.
            if (best.micros >= m_options.measurableMs * 1000 * 4)
                break;
        }
        return best;
    }

    bool cancelled() const { return m_options.cancel && m_options.cancel->load(); }

private:
    Timing once(const std::shared_ptr<const std::string>& subject)
    {
        engines::SearchOptions search;
        search.global = false; // the first match is what a service waits for
        search.caseSensitive = m_options.caseSensitive;
        search.multiline = m_options.multiline;
        SearchLimits limits;
        limits.deadlineMs = static_cast<std::uint32_t>(m_options.limitMs);
        const auto start = std::chrono::steady_clock::now();
        const auto found = m_runner.search(m_flavor, m_pattern, subject, search, limits);
        Timing t;
        // Wall time around the whole call, so the helper's round trip is included; measurableMs
        // exists to stay clear of it.
        t.micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        if (!found) {
            // Runaway is the deadline above passing and counts as a capped time; every other error
            // marks the run failed.
            t.timedOut = found.error().kind == engines::EngineErrorKind::Runaway;
            t.failed = !t.timedOut;
        }
        return t;
    }

    engines::FlavorRunner& m_runner;
    engines::Flavor m_flavor;
    std::string m_pattern;
    const BacktrackingAnalysis& m_analysis;
    const TimedProofOptions& m_options;
};

// Turns one timing into a table row; a timed-out run is entered at the full limit (1000 ms gives
// 1,000,000) and marked capped, so its value is only a lower bound.
GrowthRow row(const BacktrackingAnalysis& a, std::size_t repetitions, const std::string& suffix, const Timing& t,
              const TimedProofOptions& o)
{
    GrowthRow r;
    r.repetitions = repetitions;
    // Counted from the parts: the input itself may be megabytes.
    r.inputChars = codePointCount(a.prefix) + repetitions * codePointCount(a.pump) + codePointCount(suffix);
    r.capped = t.timedOut;
    r.steps = static_cast<std::size_t>(t.timedOut ? o.limitMs * 1000 : t.micros);
    return r;
}

} // namespace

BacktrackingProof proveBacktrackingByTime(engines::FlavorRunner& runner, engines::Flavor flavor,
                                          std::string_view pattern, const BacktrackingAnalysis& analysis,
                                          const TimedProofOptions& options)
{
    BacktrackingProof proof;
    proof.timed = true;
    // Only a pumpable exponential or polynomial verdict can be timed; anything else returns an
    // unconfirmed proof that is merely marked timed.
    if (analysis.pump.empty() || (analysis.verdict != BacktrackingVerdict::Exponential &&
                                  analysis.verdict != BacktrackingVerdict::Polynomial))
        return proof;
    const bool exponential = analysis.verdict == BacktrackingVerdict::Exponential;
    // Exponential: a few repetitions more at a time; polynomial: doubled, from a size whose
    // time is already above the helper's round trip for the quadratic case.
    auto next = [exponential](std::size_t n) { return exponential ? n + 4 : n * 2; };
    auto before = [exponential](std::size_t n) { return exponential ? n - 4 : n / 2; };
    // Exponential tries 4, 8, … 64 repetitions; polynomial starts at 32 for degree three or more
    // and 256 otherwise, doubling up to 2^21.
    const std::size_t first = exponential ? 4 : (analysis.degree >= 3 ? 32 : 256);
    const std::size_t last = exponential ? 64 : (std::size_t{1} << 21);
    const double growthWanted = exponential ? 6.0 : 0.6 * std::pow(2.0, analysis.degree);
    const double limitMicros = static_cast<double>(options.limitMs) * 1000;

    AttackTimer timer(runner, flavor, pattern, analysis, options);
    for (const std::string& suffix : analysis.suffixes) {
        std::vector<GrowthRow> rows;
        Timing previous;
        bool havePrevious = false;
        // Quick sizes only add rows; the first measurable or timed-out size decides this suffix,
        // and the loop ends there either way.
        for (std::size_t n = first; n <= last && !timer.cancelled(); n = next(n)) {
            const Timing t = timer.time(n, suffix);
            if (t.failed)
                return proof;
            if (!t.timedOut && t.micros < options.measurableMs * 1000) {
                rows.push_back(row(analysis, n, suffix, t, options));
                previous = t;
                havePrevious = true;
                continue;
            }
            if (!havePrevious && before(n) >= 1) {
                // Already slow at the first size (a busy machine): the size before it is the
                // one to compare with.
                previous = timer.time(before(n), suffix);
                if (previous.failed)
                    return proof;
                havePrevious = !previous.timedOut;
                if (havePrevious)
                    rows.push_back(row(analysis, before(n), suffix, previous, options));
            }
            rows.push_back(row(analysis, n, suffix, t, options));
            double ratio = 0;
            // A timeout counts as at least the limit, and the previous time is floored at 1 µs.
            // Degree 2 example: 256 repetitions at 20 ms, then 512 at 60 ms, gives 3.0 ≥ 2.4.
            if (havePrevious)
                ratio = (t.timedOut ? std::max(limitMicros, static_cast<double>(t.micros))
                                    : static_cast<double>(t.micros)) /
                        std::max<double>(1.0, static_cast<double>(previous.micros));
            const bool grew = havePrevious && ratio >= growthWanted;
            // Keeps the last three rows of the series that grew, or of the longest series so far,
            // so an unconfirmed proof still shows its evidence.
            if (grew || rows.size() > proof.growth.size()) {
                proof.suffix = suffix;
                proof.growth.assign(rows.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(rows.size(), 3)),
                                    rows.end());
            }
            if (grew) {
                proof.confirmed = true;
                // A polynomial verdict whose doubling cost more than 64-fold is fitted as
                // exponential. Otherwise the degree is the larger of the analysis's and the
                // rounded log2 of the ratio; for example, 3.0 gives 2.
                proof.fittedExponential = exponential || ratio > 64;
                proof.fittedDegree = proof.fittedExponential
                                         ? 0
                                         : std::max(analysis.degree, static_cast<int>(std::lround(std::log2(ratio))));
                return proof;
            }
            break; // measurable, but not growing as said: the next suffix may do better
        }
        // Quick at every size: the rows say so.
        if (proof.growth.empty() && !rows.empty()) {
            proof.suffix = suffix;
            proof.growth.assign(rows.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(rows.size(), 3)),
                                rows.end());
        }
        if (timer.cancelled())
            return proof;
    }
    return proof;
}

std::string engineProtection(engines::Flavor flavor, const BacktrackingAnalysis& analysis,
                             const BacktrackingProof& proof)
{
    // Only an attack the engine ran (not a helper that failed) shows the guard at work.
    if (flavor == engines::Flavor::Java && analysis.verdict == BacktrackingVerdict::Exponential && !proof.confirmed &&
        !proof.growth.empty())
        return "Java 9 起，重复的组会记下在哪些位置失败过，这类指数回溯在 Java 的引擎里被挡住了";
    return {};
}

} // namespace nimra::regex
