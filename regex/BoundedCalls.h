#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "regex/Pcre2Code.h"

// The engine's calls of one search, each bounded so that it ends soon enough for the deadline
// and a cancel to be looked at between calls.
namespace nimra::regex {

// Where a global search goes on after a match: like JavaScript's exec loop, after an empty
// match it moves on by one character.
inline std::size_t nextStart(std::string_view text, std::size_t matchStart, std::size_t matchEnd)
{
    if (matchEnd > matchStart)
        return matchEnd;
    return matchEnd >= text.size() ? text.size() + 1 : matchEnd + utf8CharLengthAt(text, matchEnd);
}

// Stores a match's 2 * pairs offsets from the engine's ovector at out. The whole match is
// always set; most expressions have nothing else. Groups beyond rc did not take part.
template <typename Entry, Entry unset>
inline void storeMatch(Entry* out, const PCRE2_SIZE* ov, int rc, std::size_t pairs)
{
    out[0] = static_cast<Entry>(ov[0]);
    out[1] = static_cast<Entry>(ov[1]);
    for (std::size_t k = 1; k < pairs; ++k) {
        const bool taken = k < static_cast<std::size_t>(rc) && ov[2 * k] != PCRE2_UNSET;
        out[2 * k] = taken ? static_cast<Entry>(ov[2 * k]) : unset;
        out[2 * k + 1] = taken ? static_cast<Entry>(ov[2 * k + 1]) : unset;
    }
}

// One engine call's fixed arguments, for quickFindAll.
struct EngineCall {
    const pcre2_code* code;
    PCRE2_SPTR subject;
    std::size_t length;
    uint32_t options;
    pcre2_match_data* data;
    pcre2_match_context* context;
};

struct QuickOutcome {
    std::size_t start;  // the next start to try
    std::size_t found;  // matches stored
    int rc;             // the answer of a call from `start` that found nothing, else kNoCall
    bool stopped;       // a cancel came or the deadline passed after the last match stored
};

// The heart of a find-all: JIT calls over starts in [start, end), whose bound the match
// context already holds, storing each match in the free rest of the current offset block. It
// is a function of its own so that everything it reads is a local the compiler may keep
// across the engine calls: read through the find-all's captures, every one was loaded anew
// after each call, which cost more than the engine's work for short matches. It leaves the
// stretch, a full block, maxFound matches and a call that finds nothing to the caller.
template <typename Offsets>
[[gnu::noinline]] QuickOutcome quickFindAll(const EngineCall call, std::size_t start, const std::size_t end,
                                            const std::size_t pairs, const std::size_t maxFound,
                                            Offsets& offsets, const std::atomic<bool>& cancel,
                                            const std::atomic<bool>& expired)
{
    using Entry = typename Offsets::Entry;
    const PCRE2_SIZE* const ov = pcre2_get_ovector_pointer(call.data);
    const std::span<Entry> room = offsets.room();
    const std::size_t stride = 2 * pairs;
    const std::size_t fits = std::min(maxFound, room.size() / stride);
    Entry* out = room.data();
    QuickOutcome outcome{start, 0, kNoCall, false};
    while (outcome.found < fits && start < end) {
        const int rc = pcre2_jit_match(call.code, call.subject, call.length, start, call.options, call.data,
                                       call.context);
        if (rc <= 0) {
            outcome.rc = rc;
            break;
        }
        storeMatch<Entry, Offsets::kUnsetEntry>(out, ov, rc, pairs);
        out += stride;
        ++outcome.found;
        start = nextStart(std::string_view(reinterpret_cast<const char*>(call.subject), call.length), ov[0], ov[1]);
        if (cancel.load(std::memory_order_relaxed) || expired.load(std::memory_order_relaxed)) {
            outcome.stopped = true;
            break;
        }
    }
    offsets.commit(outcome.found * stride);
    outcome.start = start;
    return outcome;
}

// The calls of one search over one subject. The start positions of one call: an aligned block
// of the subject, halved when a start needed more than its share of the call's steps, doubled
// again after a call that tried all of its starts. Aligned, so that the many calls of a
// find-all that meet a match almost at once share their bound and the engine's settings need
// no change between.
class BoundedCalls {
public:
    struct Setup {
        const pcre2_code* code;
        const std::string& text;
        pcre2_match_data* data;
        pcre2_match_context* context;
        const SearchLimits& limits;
        std::size_t startsPerCall; // 0: one call tries every start
        bool jit;
        bool subjectChecked;
        const std::atomic<bool>& cancel;
        const std::atomic<bool>& expired;
        // The same expression with callouts that end a call on a cancel or the deadline.
        GuardedCode& guarded;
    };
    explicit BoundedCalls(const Setup& setup)
        : m_code(setup.code), m_text(setup.text), m_textPtr(reinterpret_cast<PCRE2_SPTR>(setup.text.data())),
          m_data(setup.data), m_context(setup.context), m_limits(setup.limits),
          m_startsPerCall(setup.startsPerCall), m_cancel(setup.cancel), m_expired(setup.expired),
          m_matchOptions(setup.subjectChecked ? PCRE2_NO_UTF_CHECK : 0u), m_useJit(setup.jit),
          m_stretch(std::bit_floor(setup.startsPerCall)), m_limitSet(setup.limits.matchLimit),
          m_guarded(setup.guarded)
    {
        uint32_t options = 0;
        pcre2_pattern_info(m_code, PCRE2_INFO_ALLOPTIONS, &options);
        m_anchored = (options & PCRE2_ANCHORED) != 0;
    }

    bool shouldStop() const
    {
        return m_cancel.load(std::memory_order_relaxed) || m_expired.load(std::memory_order_relaxed);
    }

    // The first match starting between `first` and `last`, in calls that each end soon
    // enough for the deadline and a cancel to be looked at between them (kStopped then).
    // Every start is tried in order, and a start that gives up within a share smaller than
    // the match limit is tried again with a larger one, at last alone with the whole limit,
    // so the outcome is the one call's over all starts. knownRc is the answer of a quick
    // call from `first` already made with the engine's present settings.
    [[gnu::always_inline]] inline int within(std::size_t first, std::size_t last, int knownRc = kNoCall)
    {
        std::size_t from = first;
        for (;;) {
            std::size_t callLast = last;
            uint32_t limit = m_limits.matchLimit;
            if (m_stretch != 0) {
                // The block's last byte may lie within a character: a match can only start
                // where one does, so the engine's bound there means the character's start,
                // and the next call starts after the character. Finding its start would read
                // a byte far ahead, out of the cache, once per block.
                const std::size_t blockEnd = from | (m_stretch - 1);
                if (blockEnd < last)
                    callLast = blockEnd;
                if (callLast > from) {
                    if (m_stretch != m_shareStretch || m_useJit != m_shareJit) {
                        const std::size_t steps = std::size_t{m_limits.stepsPerCall} << (m_useJit ? 3 : 0);
                        m_share = static_cast<uint32_t>(std::clamp<std::size_t>(
                            steps >> std::countr_zero(m_stretch), 1, m_limits.matchLimit));
                        m_shareStretch = m_stretch;
                        m_shareJit = m_useJit;
                    }
                    limit = m_share;
                }
            }
            // A call of one start with the whole match limit, or of every start where the
            // calls cannot be split, may take longer than the time left. One start first gets
            // as many steps as a call of many; a start that needs more is tried again with the
            // whole limit and the callouts that end it at the deadline. Every start in one
            // call gets its own match limit, so an unsplit call of many starts has them always.
            bool guard = false;
            if (m_stretch == 0 || callLast <= from) {
                if (m_escalated || (m_stretch == 0 && !m_anchored))
                    guard = true;
                else
                    limit = std::min(limit, trialSteps());
            }
            if (limit != m_limitSet) {
                pcre2_set_match_limit(m_context, limit);
                m_limitSet = limit;
            }
            const PCRE2_SIZE offsetLimit = callLast >= m_text.size() ? PCRE2_UNSET : callLast;
            if (offsetLimit != m_offsetLimitSet) {
                pcre2_set_offset_limit(m_context, offsetLimit);
                m_offsetLimitSet = offsetLimit;
            }
            const int rc = knownRc != kNoCall ? std::exchange(knownRc, kNoCall) : engineAt(from, guard);
            m_escalated = false;
            // Past the engine's own check, the subject is known to be valid UTF-8: the
            // next calls need not read it all again.
            if (!(m_matchOptions & PCRE2_NO_UTF_CHECK) && (rc >= 0 || rc == PCRE2_ERROR_NOMATCH || isRunaway(rc)))
                m_matchOptions |= PCRE2_NO_UTF_CHECK;
            // Every start from here to the call's last one shares its block, so its bound.
            m_quickFirst = from;
            m_quickEnd = last == m_text.size() && m_useJit && (m_matchOptions & PCRE2_NO_UTF_CHECK) ? callLast : 0;
            if (rc == PCRE2_ERROR_JIT_STACKLIMIT && m_useJit) {
                // Deep but finite recursion: the interpreter keeps its frames on the heap,
                // bounded by the heap limit instead of the JIT stack.
                m_useJit = false;
                continue;
            }
            if (rc == PCRE2_ERROR_MATCHLIMIT && limit < m_limits.matchLimit) {
                if (callLast > from)
                    m_stretch = std::max<std::size_t>(1, m_stretch / 2);
                else
                    m_escalated = true;
                if (shouldStop())
                    return kStopped;
                continue;
            }
            if (rc == PCRE2_ERROR_CALLOUT && shouldStop())
                return kStopped;
            if (rc != PCRE2_ERROR_NOMATCH || callLast >= last)
                return rc;
            from = callLast + utf8CharLengthAt(m_text, callLast);
            if (m_stretch != 0)
                m_stretch = std::min(2 * m_stretch, std::bit_floor(m_startsPerCall));
            if (shouldStop())
                return kStopped;
        }
    }

    // The start positions from which a call needs exactly the settings the engine has now
    // ([quickFirst, quickEnd), empty when none): the find-all calls the engine from there
    // directly, without within()'s bookkeeping, which cost more than the engine's own work
    // for short matches.
    bool quickFrom(std::size_t start) const { return start >= m_quickFirst && start < m_quickEnd; }
    std::size_t quickEnd() const { return m_quickEnd; }
    EngineCall quickCall() const
    {
        return EngineCall{m_code, m_textPtr, m_text.size(), m_matchOptions, m_data, m_context};
    }

private:
    // The JIT fast path reads the subject without checking it is UTF-8 (invalid bytes there
    // would be read past the end), so unless the subject was checked before, the first call
    // goes through pcre2_match, which checks it; later calls take the fast path.
    int engineAt(std::size_t from, bool guard) const
    {
        const pcre2_code* code = m_code;
        bool jit = m_useJit;
        if (guard) {
            if (const pcre2_code* guarded = m_guarded.code()) {
                code = guarded;
                jit = jit && m_guarded.jit();
            }
        }
        const bool utfChecked = (m_matchOptions & PCRE2_NO_UTF_CHECK) != 0;
        return jit && utfChecked
                   ? pcre2_jit_match(code, m_textPtr, m_text.size(), from, m_matchOptions, m_data, m_context)
                   : pcre2_match(code, m_textPtr, m_text.size(), from,
                                 m_matchOptions | (jit ? 0u : static_cast<uint32_t>(PCRE2_NO_JIT)), m_data,
                                 m_context);
    }
    // The steps one start gets before it is tried again with the callouts.
    uint32_t trialSteps() const
    {
        const std::size_t steps = std::size_t{m_limits.stepsPerCall} << (m_useJit ? 3 : 0);
        return static_cast<uint32_t>(std::clamp<std::size_t>(steps, 1, m_limits.matchLimit));
    }

    const pcre2_code* m_code;
    const std::string& m_text;
    PCRE2_SPTR m_textPtr;
    pcre2_match_data* m_data;
    pcre2_match_context* m_context;
    const SearchLimits& m_limits;
    std::size_t m_startsPerCall;
    const std::atomic<bool>& m_cancel;
    const std::atomic<bool>& m_expired;
    uint32_t m_matchOptions;
    bool m_useJit;
    std::size_t m_stretch;
    uint32_t m_limitSet;
    PCRE2_SIZE m_offsetLimitSet = PCRE2_UNSET;
    // A find-all makes many calls within one block, so the share of the match limit for the
    // block's size and engine is worked out once per block.
    std::size_t m_shareStretch = 0;
    bool m_shareJit = false;
    uint32_t m_share = 0;
    std::size_t m_quickFirst = 0;
    std::size_t m_quickEnd = 0;
    GuardedCode& m_guarded;
    bool m_anchored = false;
    // The next call is one start's again, with the whole limit and the callouts.
    bool m_escalated = false;
};

} // namespace nimra::regex
