#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "regex/LiteralPrefilter.h"
#include "regex/Pcre2Code.h"

// The literal-first search, and the choice between it and running the engine over the text.
namespace nimra::regex {

// How much of the text the literal search let the engine skip so far.
struct PrefilterYield {
    std::size_t passed = 0;  // bytes the search went over
    std::size_t handed = 0;  // bytes of candidate lines given to the engine
    std::size_t lines = 0;   // candidate lines
    // Where nearly every line holds the literal the search only adds work: the plain loop
    // takes over (after enough lines to judge).
    bool worthIt() const { return lines < 64 || handed * 4 < passed * 3; }
};

// The next match starting between `start` and `last` (a line's end or the text's) for an
// expression whose matches never hold a line break and always hold one of the finder's
// literals: only lines with a literal go to the engine, each with the whole subject around it
// (so lookbehind, ^, $ and \\b see what they would), for matches that start within the line.
// matchWithin(first, last) is the engine's search for a match starting between two offsets.
template <typename Within, typename Stop>
int prefilteredMatch(const LiteralFinder& finder, const std::string& text, std::size_t start, std::size_t last,
                     Within& matchWithin, Stop& shouldStop, PrefilterYield& yield)
{
    // The literals hold no line break, so one that starts by `last` ends by it.
    const std::string_view within = std::string_view(text).substr(0, last + 1);
    std::size_t from = start;
    for (;;) {
        const std::size_t hit = finder.find(within, from);
        if (hit == std::string::npos) {
            yield.passed += std::min(last, text.size()) - start;
            return PCRE2_ERROR_NOMATCH;
        }
        std::size_t lineStart = from;
        if (hit > from) {
            if (const void* lf = ::memrchr(text.data() + from, '\n', hit - from))
                lineStart = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
        }
        const void* lf = std::memchr(text.data() + hit, '\n', text.size() - hit);
        const std::size_t lineEnd =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
        const int rc = matchWithin(lineStart, lineEnd);
        ++yield.lines;
        yield.handed += lineEnd - lineStart;
        if (rc != PCRE2_ERROR_NOMATCH || lineEnd >= text.size()) {
            yield.passed += lineEnd - start;
            return rc;
        }
        from = lineEnd + 1;
        // A line without a match can take the engine as long as a match does.
        if (shouldStop())
            return kStopped;
    }
}


// Which of the two ways finds the matches faster over a given text is found by trying: the
// JIT has fast scans of its own for some expressions (a first character, a character at a
// fixed distance) that no reading of the expression predicts well. The plain engine is timed
// over a first stretch of lines, the literal search over the next, and the faster one does
// the rest. Both find the same matches, so the choice changes only the time taken.
class MethodChoice {
public:
    MethodChoice(bool literalPossible, const std::string& text);

    // Whether the search from `start` is literal-first.
    bool literalAt(std::size_t start);
    // Whether every search from here on runs the engine over the text itself.
    bool plainChosen() const { return m_phase == Phase::Decided && !m_literal; }
    // The last offset at which the present way of searching may find a match start: a trial
    // ends at its stretch's end even where no match starts near it, so that a rare match
    // does not let the slower way run on far past its stretch.
    std::size_t lastStartOfPhase() const { return m_phaseEnd; }

private:
    static constexpr std::size_t kTrialBytes = 64 * 1024;
    // The literal-first search is chosen only when its trial takes clearly less time than the
    // plain one's. The trials are short and the first also pays for the engine's first calls,
    // so near-equal timings are noise: a few-match search such as a date went literal-first
    // one time in five, and took half as long again as the plain loop would have. Where the
    // two are close, the plain loop is the better bet, having no work per line.
    static constexpr double kLiteralShare = 0.75;
    // The literal-first search must win this many trials in a row. A trial lasts some
    // microseconds, so an interrupt can make either way look slow; choosing the literal search
    // wrongly costs much more (two to three times the plain loop) than missing it where it
    // wins, and a second trial costs little.
    static constexpr int kTrialsForLiteral = 2;
    enum class Phase { TimingPlain, TimingLiteral, Decided };

    void startPhase(Phase phase, std::size_t begin);
    std::size_t lineEndAfter(std::size_t offset) const;
    static double threadNanoseconds();
    double nanosecondsSincePhaseStart() const { return threadNanoseconds() - m_phaseStarted; }

    const std::string& m_text;
    Phase m_phase = Phase::Decided;
    bool m_literal = false;
    int m_trials = 0;
    std::size_t m_phaseBegin = 0;
    std::size_t m_phaseEnd = m_text.size();
    double m_phaseStarted = 0;
    double m_plainNsPerByte = 0;
};

} // namespace nimra::regex
