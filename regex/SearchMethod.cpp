/*
 * Decides, by timing, whether the searches over one text go literal-first or run the engine over
 * the text itself. The constructor either decides at once or starts a plain-engine trial. Each
 * search start passed to literalAt moves the state on once it lies past the present stretch's end:
 * a plain trial, then a literal trial, then either another pair or a fixed choice. Times come from
 * the thread's CPU clock.
 */
#include "regex/SearchMethod.h"

#include <ctime>

namespace nimra::regex {

MethodChoice::MethodChoice(bool literalPossible, const std::string& text) : m_text(text)
{
    if (!literalPossible) {
        m_phase = Phase::Decided;
    } else if (text.size() < 4 * kTrialBytes) {
        m_phase = Phase::Decided;
        m_literal = true; // a short text takes little time either way
    } else {
        startPhase(Phase::TimingPlain, 0);
    }
}

bool MethodChoice::literalAt(std::size_t start)
{
    if (m_phase == Phase::TimingPlain && start > m_phaseEnd) {
        // The time per byte is measured over the whole distance from the phase's begin to this
        // start, which may run past the stretch's end.
        m_plainNsPerByte = nanosecondsSincePhaseStart() / static_cast<double>(start - m_phaseBegin);
        startPhase(Phase::TimingLiteral, start);
    }
    if (m_phase == Phase::TimingLiteral && start > m_phaseEnd) {
        const double literalNsPerByte = nanosecondsSincePhaseStart() / static_cast<double>(start - m_phaseBegin);
        // For example, if the plain loop measured 2.0 ns per byte, the literal search wins only
        // below 1.5.
        const bool literalWon = literalNsPerByte < kLiteralShare * m_plainNsPerByte;
        ++m_trials;
        // Another plain trial follows only after a win, while fewer than two trials have run and
        // the stretch ended before the text did. Otherwise there is no text left to time, or the
        // result stands.
        if (literalWon && m_trials < kTrialsForLiteral && m_phaseEnd < m_text.size()) {
            startPhase(Phase::TimingPlain, start);
        } else {
            m_literal = literalWon;
            m_phase = Phase::Decided;
            // Once decided, lastStartOfPhase reports the text's end, so searches are no longer cut
            // at a stretch's end.
            m_phaseEnd = m_text.size();
        }
    }
    return m_phase == Phase::TimingLiteral || (m_phase == Phase::Decided && m_literal);
}

void MethodChoice::startPhase(Phase phase, std::size_t begin)
{
    m_phase = phase;
    m_phaseBegin = begin;
    // The stretch runs to the first line break at or after 64 KiB past begin, so a trial covers
    // whole lines.
    m_phaseEnd = lineEndAfter(begin + kTrialBytes);
    m_phaseStarted = threadNanoseconds();
}

std::size_t MethodChoice::lineEndAfter(std::size_t offset) const
{
    if (offset >= m_text.size())
        return m_text.size();
    const void* lf = std::memchr(m_text.data() + offset, '\n', m_text.size() - offset);
    return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - m_text.data()) : m_text.size();
}

// The thread's own CPU time: on a busy machine the wall clock also counts the time other
// programs held the core, which would make the choice a matter of luck.
double MethodChoice::threadNanoseconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

} // namespace nimra::regex
