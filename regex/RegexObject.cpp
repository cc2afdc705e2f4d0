#include "regex/RegexObject.h"

#include "regex/BoundedCalls.h"
#include "regex/DeadlineWatch.h"
#include "dialect/Dialect.h"
#include "dialect/JsTranslation.h"
#include "regex/LiteralPrefilter.h"
#include "regex/Pcre2Code.h"
#include "regex/SearchMethod.h"
#include "regex/Substitution.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

namespace nimra::regex {
namespace {

// How a find-all ended: the error to report (None when it ran to its end) and the engine's
// answer that ended it.
struct FindOutcome {
    SearchError error = SearchError::None;
    RunawayCause cause = RunawayCause::None;
    int rc = 0;
};

// Every match (or the first, unless global) in calls bounded by `calls`, stored in offsets.
// How far a find-all got, and the hand-off of its first matches.
struct SearchProgress {
    std::atomic<std::size_t>& searched;
    std::size_t handOffAt; // 0 once handed off, or when nobody asked
    std::chrono::steady_clock::time_point handOffBy;
    std::function<void(std::size_t)> handOff;
    unsigned turns = 0;

    void note(std::size_t start, std::size_t found)
    {
        searched.store(start, std::memory_order_relaxed);
        if (handOffAt == 0 || found == 0)
            return;
        // The clock is read every few turns only: a turn can be a single short match.
        const bool due = found >= handOffAt || ((++turns & 63) == 0 && std::chrono::steady_clock::now() >= handOffBy);
        if (due) {
            handOffAt = 0;
            handOff(found);
        }
    }
};

// Written once for either width of stored offsets, so the choice is made once per Search
// rather than once per offset.

template <typename Offsets>
FindOutcome findAll(BoundedCalls& calls, Offsets& offsets, const std::string& text, const LiteralFinder* finder,
                    std::size_t pairs, std::size_t resultBytes, bool global, const std::atomic<bool>& cancel,
                    const std::atomic<bool>& expired, pcre2_match_data* data, SearchProgress& progress)
{
    using Entry = typename Offsets::Entry;
    constexpr Entry unset = Offsets::kUnsetEntry;
    MethodChoice method(finder != nullptr, text);
    PrefilterYield yield;
    auto shouldStop = [&] { return calls.shouldStop(); };
    auto matchWithin = [&](std::size_t first, std::size_t last) { return calls.within(first, last); };
    // After a match: whether a cancel came or the deadline passed, with the error to report.
    auto endedBetweenMatches = [&](FindOutcome& outcome) {
        if (cancel.load(std::memory_order_relaxed)) {
            outcome.error = SearchError::Cancelled;
            return true;
        }
        if (expired.load(std::memory_order_relaxed)) {
            outcome.error = SearchError::Runaway;
            outcome.cause = RunawayCause::TimeLimit;
            return true;
        }
        return false;
    };
    FindOutcome outcome;
    std::size_t start = 0;
    std::size_t found = 0;
    const std::size_t maxMatches = resultBytes / (2 * pairs * sizeof(Entry));
    while (start <= text.size()) {
        progress.note(start, found);
        if (found >= maxMatches) {
            outcome.error = SearchError::TooLarge;
            return outcome;
        }
        int rc = kNoCall;
        if (global && method.plainChosen() && calls.quickFrom(start)) {
            const QuickOutcome quick =
                quickFindAll(calls.quickCall(), start, calls.quickEnd(), pairs, maxMatches - found, offsets, cancel,
                             expired);
            start = quick.start;
            found += quick.found;
            if (quick.stopped && endedBetweenMatches(outcome))
                return outcome;
            if (quick.found > 0 && quick.rc == kNoCall)
                continue;
            rc = quick.rc;
        }
        if (rc != kNoCall) {
            rc = calls.within(start, text.size(), rc);
        } else {
            const bool literalFirst = finder && method.literalAt(start) && yield.worthIt();
            const std::size_t last = method.lastStartOfPhase();
            rc = literalFirst ? prefilteredMatch(*finder, text, start, last, matchWithin, shouldStop, yield)
                              : calls.within(start, last);
            if (rc == PCRE2_ERROR_NOMATCH && last < text.size()) {
                // None starts before the trial's end, a line break: the next way starts after it.
                start = last + 1;
                continue;
            }
        }
        if (rc == kStopped) {
            const bool cancelled = cancel.load();
            outcome.error = cancelled ? SearchError::Cancelled : SearchError::Runaway;
            outcome.cause = cancelled ? RunawayCause::None : RunawayCause::TimeLimit;
            return outcome;
        }
        if (rc == PCRE2_ERROR_NOMATCH)
            return outcome;
        if (rc < 0) {
            outcome.error = isRunaway(rc) ? SearchError::Runaway : SearchError::BadExpression;
            outcome.cause = runawayCauseOf(rc);
            outcome.rc = rc;
            return outcome;
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        if (Entry* out = offsets.claim(2 * pairs)) {
            storeMatch<Entry, unset>(out, ov, rc, pairs);
        } else {
            for (std::size_t k = 0; k < pairs; ++k) {
                const bool taken = k < static_cast<std::size_t>(rc) && ov[2 * k] != PCRE2_UNSET;
                offsets.push(taken ? static_cast<Entry>(ov[2 * k]) : unset);
                offsets.push(taken ? static_cast<Entry>(ov[2 * k + 1]) : unset);
            }
        }
        if (!global)
            return outcome;
        start = nextStart(text, ov[0], ov[1]);
        ++found;
        // Checked after every match: one match can take most of a second below the match
        // limit, so a global search over many such matches must look each time.
        if (endedBetweenMatches(outcome))
            return outcome;
    }
    return outcome;
}

} // namespace

// The last expression compiled, kept for the next Search: a file searched in pieces, or a
// text searched again as it is typed, would otherwise pay for compiling (and JIT compiling)
// the same expression at every call.
struct CompiledExpression {
    std::string text; // what PCRE2 compiled
    uint32_t options = 0;
    bool jitAllowed = false;
    std::unique_ptr<Code> code;
    bool jit = false;
    bool splittable = false;
    uint32_t captureCount = 0;
    std::vector<std::pair<std::string, std::size_t>> names;
    bool finderMade = false;
    std::unique_ptr<LiteralFinder> finder;
};

struct RegexObject::Scratch {
    MatchContext context{pcre2_match_context_create(nullptr)};
    JitStack jitStack{pcre2_jit_stack_create(64 * 1024, 16 * 1024 * 1024, nullptr)};
    CompiledExpression compiled;
};

RegexObject::RegexObject() = default;
RegexObject::~RegexObject() = default;

bool RegexObject::Search(std::string_view pattern, std::string subject, bool caseSensitive,
                         bool multiline, bool global)
{
    return Search(pattern, std::make_shared<const std::string>(std::move(subject)), caseSensitive, multiline,
                  global);
}

bool RegexObject::Search(std::string_view pattern, std::shared_ptr<const std::string> subject, bool caseSensitive,
                         bool multiline, bool global)
{
    if (!subject)
        subject = std::make_shared<const std::string>();
    // An invalid subject goes to the engine unchecked-for, which reports the fault in its words.
    const bool valid = isValidUtf8(*subject);
    return run(pattern, std::move(subject), valid, caseSensitive, multiline, global);
}

bool RegexObject::Search(std::string_view pattern, CheckedUtf8 subject, bool caseSensitive, bool multiline,
                         bool global)
{
    return run(pattern, std::move(subject).release(), true, caseSensitive, multiline, global);
}

bool RegexObject::run(std::string_view pattern, std::shared_ptr<const std::string> subject, bool subjectChecked,
                      bool caseSensitive, bool multiline, bool global)
{
    // Each Search starts from nothing: the previous results go before anything else.
    m_matches.reset();
    m_lastError = SearchError::None;
    m_runawayCause = RunawayCause::None;
    m_errorOffset = 0;
    m_errorMessage.clear();

    CompileContext cctx(dialectContext());
    if (!cctx.p) {
        m_lastError = SearchError::BadExpression;
        return false;
    }
    const JsTranslation translated = translateForSubject(pattern, multiline, *subject);
    const uint32_t options = dialectOptions(caseSensitive, multiline) | PCRE2_USE_OFFSET_LIMIT;
    if (!m_scratch)
        m_scratch = std::make_unique<Scratch>();
    CompiledExpression& compiled = m_scratch->compiled;
    if (!compiled.code || compiled.text != translated.text || compiled.options != options ||
        compiled.jitAllowed != m_jitAllowed) {
        compiled = CompiledExpression{};
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        // One compiled form for every search: each engine call is bounded to the start
        // positions it may try (a stretch of the subject, or a candidate line of the
        // literal-first search).
        auto code = std::make_unique<Code>(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.text.data()),
                                                         translated.text.size(), options, &errorCode, &errorOffset,
                                                         cctx.p));
        if (!code->p) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(errorCode, message, sizeof message);
            m_errorMessage = reinterpret_cast<const char*>(message);
            // The user sees the expression as written, not its translation.
            m_errorOffset = std::min(translated.userOffset(errorOffset), pattern.size());
            m_lastError = SearchError::BadExpression;
            return false;
        }
        compiled.text = translated.text;
        compiled.options = options;
        compiled.jitAllowed = m_jitAllowed;
        // PCRE2 10.42's JIT fails a quantified backreference to an unset group (no match where
        // the interpreter matches empty), so such expressions run in the interpreter.
        compiled.jit = m_jitAllowed && !translated.quantifiedBackreference && jitCompiled(code->p);
        compiled.splittable = splittable(code->p, translated.text);
        pcre2_pattern_info(code->p, PCRE2_INFO_CAPTURECOUNT, &compiled.captureCount);
        compiled.names = groupNames(code->p);
        compiled.code = std::move(code);
    }
    // Only a subject known to be valid is searched literal-first: the engine must still see an
    // invalid one to report it, even where no literal occurs. The literals are read from what
    // PCRE2 compiles, not from the user's text: the translation gives some escapes another meaning.
    if (m_literalPrefilter && subjectChecked && !compiled.finderMade) {
        compiled.finder = prefilterFor(translated.text, !caseSensitive, multiline);
        compiled.finderMade = true;
    }
    const LiteralFinder* finder = m_literalPrefilter && subjectChecked ? compiled.finder.get() : nullptr;
    const Code& code = *compiled.code;
    const bool jit = compiled.jit;
    const std::size_t startsPerCall = compiled.splittable ? m_limits.startsPerCall : 0;
    const uint32_t captureCount = compiled.captureCount;

    MatchData data(pcre2_match_data_create_from_pattern(code.p, nullptr));
    MatchContext& mctx = m_scratch->context;
    if (!data.p || !mctx.p) {
        m_lastError = SearchError::Runaway;
        m_runawayCause = RunawayCause::Memory;
        return false;
    }
    pcre2_set_match_limit(mctx.p, m_limits.matchLimit);
    pcre2_set_heap_limit(mctx.p, m_limits.heapLimitKiB);
    // Without a stack of its own the JIT falls back to 32 KiB on the machine stack.
    pcre2_jit_stack_assign(mctx.p, nullptr, m_scratch->jitStack.p);
    pcre2_set_offset_limit(mctx.p, PCRE2_UNSET);

    m_searched.store(0, std::memory_order_relaxed);
    auto set = std::make_shared<MatchSet>(std::move(subject), captureCount);
    set->m_names = compiled.names;
    const std::string& text = *set->m_subject;
    std::atomic<bool> expired{false};
    const DeadlineWatch watch(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limits.deadlineMs),
                              expired);
    StopFlags stopFlags{&m_cancel, &expired};
    pcre2_set_callout(mctx.p, &stopCallout, &stopFlags);
    GuardedCode guarded(translated.text, options, cctx.p, jit);
    BoundedCalls calls({code.p, text, data.p, mctx.p, m_limits, startsPerCall, jit, subjectChecked, m_cancel,
                        expired, guarded});
    // The subject is checked for valid UTF-8 once; checking it again at each match would make a
    // find-all quadratic.
    const std::size_t pairs = captureCount + 1;
    SearchProgress progress{m_searched, global && m_firstMatches ? m_firstMatchesAt : 0,
                            std::chrono::steady_clock::now() + std::chrono::milliseconds(m_firstMatchesAfterMs),
                            [&](std::size_t found) { m_firstMatches(set->firstMatches(found)); }};
    const FindOutcome outcome =
        set->m_wide ? findAll(calls, set->m_wideOffsets, text, finder, pairs, m_limits.resultBytes, global,
                              m_cancel, expired, data.p, progress)
                    : findAll(calls, set->m_offsets, text, finder, pairs, m_limits.resultBytes, global,
                              m_cancel, expired, data.p, progress);
    if (outcome.error != SearchError::None) {
        m_lastError = outcome.error;
        m_runawayCause = outcome.cause;
        if (outcome.error == SearchError::BadExpression) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(outcome.rc, message, sizeof message);
            m_errorMessage = reinterpret_cast<const char*>(message);
        }
        return false;
    }
    if (m_cancel.load()) {
        m_lastError = SearchError::Cancelled;
        return false;
    }
    m_matches = std::move(set);
    return true;
}

int RegexObject::MatchCount() const
{
    return m_matches ? static_cast<int>(m_matches->count()) : 0;
}

std::string RegexObject::MatchText(int i) const
{
    if (!m_matches || i < 1 || static_cast<std::size_t>(i) > m_matches->count())
        return {};
    return std::string(m_matches->match(static_cast<std::size_t>(i - 1)));
}

int RegexObject::SubMatchCount() const
{
    if (!m_matches || m_matches->count() == 0)
        return 0;
    return static_cast<int>(m_matches->groupCount());
}

std::string RegexObject::SubMatchText(int i, int j) const
{
    if (!m_matches || i < 1 || j < 1 || static_cast<std::size_t>(i) > m_matches->count() ||
        static_cast<std::size_t>(j) > m_matches->groupCount())
        return {};
    return std::string(m_matches->group(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(j)));
}

std::optional<std::string> RegexObject::trySubstitute(std::string_view replacement) const
{
    if (!m_matches)
        return std::string();
    const std::optional<Substitution> substitution = Substitution::plan(m_matches, replacement, m_limits.resultBytes);
    if (!substitution)
        return std::nullopt;
    return substitution->whole();
}

std::string RegexObject::Substitute(std::string_view replacement) const
{
    return trySubstitute(replacement).value_or(std::string());
}

} // namespace nimra::regex
