/*
 * Runs a user's expression through PCRE2's interpreter with an automatic callout before every
 * item, either recording each step for later inspection (traceExpression) or only counting steps
 * (countSteps). Both translate the expression for the subject, compile it with callouts, and hand
 * a sink to runSearch, which drives the global match loop while the sink's callout decides at each
 * step whether to stop and what to keep. The Tracer writes steps, attempts, matches and per-group
 * capture changes into the Trace it was given, and the Trace's query methods rebuild the state at
 * any step from those records by binary search. UserPositions maps every engine pattern offset
 * back to the user's own text, so recorded items point at what the user wrote.
 */
#include "trace/StepTrace.h"

#include "dialect/CompileErrorReasons.h"
#include "dialect/Dialect.h"
#include "regex/DeadlineWatch.h"
#include "text/Utf8Check.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace nimra::regex {
namespace {

// Deleters so that each PCRE2 object is released by its own free function when its unique_ptr
// goes.
struct CodeFree {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct CompileContextFree {
    void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
};

// The first maxBytes of s, never ending inside a character.
std::string_view cutAtCharacter(std::string_view s, std::size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return s;
    return s.substr(0, characterStartAtOrBefore(s, maxBytes));
}

// Groups digits by threes from the right: for 1234567 the digit string has size 7, and a comma
// goes before i = 1 and i = 4, where 6 and 3 digits remain, giving 1,234,567.
std::string thousands(std::size_t v)
{
    const std::string digits = std::to_string(v);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// The engine's resource failures, which a run reports as EngineLimit rather than as a broken
// expression; running out of memory counts as one.
bool isEngineLimit(int rc)
{
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
           rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_NOMEMORY;
}

// PCRE2's UTF-8 error codes are negative and run from ERR1 down to ERR21, so the range test reads
// with <= at the top and >= at the bottom.
bool isUtfError(int rc)
{
    return rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21;
}

// Empty when pcre2_get_error_message fails, which it reports with a negative result, for instance
// for an unknown code or a message too long for the 256-unit buffer.
std::string engineWords(int code)
{
    PCRE2_UCHAR message[256];
    if (pcre2_get_error_message(code, message, sizeof message) < 0)
        return {};
    return reinterpret_cast<const char*>(message);
}

// What a run compiles (the translation of the user's expression for this subject, with the
// program's options), plus automatic callouts; never the JIT, whose steps cannot be watched.
struct Compiled {
    std::unique_ptr<pcre2_code, CodeFree> code;
    int errorCode = 0;
    std::size_t errorOffset = 0; // in the user's expression
};

// With callouts false, the same translation compiles without automatic callouts; traceExpression
// uses that only to tell a too-large traced expression from a broken one. A failed compile context
// is reported as out of memory, with a null code.
Compiled compileTraced(std::string_view pattern, const JsTranslation& translated,
                       const TraceOptions& options, bool callouts = true)
{
    Compiled out;
    std::unique_ptr<pcre2_compile_context, CompileContextFree> cctx(dialectContext());
    if (!cctx) {
        out.errorCode = PCRE2_ERROR_NOMEMORY;
        return out;
    }
    uint32_t flags = dialectOptions(options.caseSensitive, options.multiline);
    if (callouts)
        flags |= PCRE2_AUTO_CALLOUT;
    PCRE2_SIZE errorOffset = 0;
    out.code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.text.data()),
                                 translated.text.size(), flags, &out.errorCode, &errorOffset,
                                 cctx.get()));
    // The engine's offset is in the translated text; it is mapped back and clamped to the user's
    // pattern length, so a caller can point into pattern without overrunning it.
    out.errorOffset = std::min(translated.userOffset(errorOffset), pattern.size());
    return out;
}

// Offsets in the translation, as the engine reports them, put back into the user's expression:
// an item that begins or ends inside a rewritten stretch stands for the whole stretch the user
// wrote. One table lookup per step, as the callout runs millions of times.
class UserPositions {
public:
    // Builds both tables in one pass over every translated offset 0..n, with shift holding the
    // total growth of all spans already passed. Example: a span at translation 4..10 from user
    // 4..6 adds 4 to shift once offset 10 is reached; offset 12 then maps to 8, while offset 7
    // maps to 4 as a begin and to 6 as an end.
    explicit UserPositions(const JsTranslation& t)
    {
        const std::size_t n = t.text.size();
        m_begin.resize(n + 1);
        m_end.resize(n + 1);
        std::size_t next = 0; // the first span not yet passed
        std::ptrdiff_t shift = 0;
        for (std::size_t o = 0; o <= n; ++o) {
            // The spans must be in translation order and must not overlap for this single forward
            // pass; a span counts as passed once o reaches its end.
            while (next < t.spans.size() && o >= t.spans[next].end) {
                const TranslatedSpan& s = t.spans[next];
                shift += static_cast<std::ptrdiff_t>(s.end - s.begin) -
                         static_cast<std::ptrdiff_t>(s.userEnd - s.userBegin);
                ++next;
            }
            const auto shifted =
                static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(o) - shift);
            const bool inside = next < t.spans.size() && o >= t.spans[next].begin;
            m_begin[o] = inside ? static_cast<std::uint32_t>(t.spans[next].userBegin) : shifted;
            // An end at a stretch's end is shifted already; only one strictly inside widens.
            m_end[o] = inside && o > t.spans[next].begin
                           ? static_cast<std::uint32_t>(t.spans[next].userEnd)
                           : shifted;
        }
    }
    // Offsets past the translation's end clamp to its last entry, so an item length that reaches
    // beyond the text cannot read out of range.
    std::uint32_t begin(std::size_t o) const { return m_begin[std::min(o, m_begin.size() - 1)]; }
    std::uint32_t end(std::size_t o) const { return m_end[std::min(o, m_end.size() - 1)]; }

private:
    std::vector<std::uint32_t> m_begin, m_end;
};

// What the callout does with each step; the search loop around it is shared by the recording
// trace and the bare count.
struct StepSink {
    const std::atomic<bool>* cancel = nullptr;
    const std::atomic<bool>* expired = nullptr; // the run's time limit passed
    TraceEnd stop = TraceEnd::Complete; // set when the sink asked the engine to stop
    std::size_t steps = 0;
    std::size_t backtracks = 0;
    std::size_t maxSteps = 0;

    // The step cap is checked on every call, while cancel and the time limit are read only when
    // steps is a multiple of 4096, which keeps the atomic loads off most steps. The check comes
    // before the step is counted, so a run stops with exactly maxSteps steps, and a maxSteps of
    // zero stops at the first callout.
    bool shouldStop()
    {
        if (steps >= maxSteps) {
            stop = TraceEnd::StepCap;
            return true;
        }
        if (cancel && (steps & 0xFFF) == 0 && cancel->load(std::memory_order_relaxed)) {
            stop = TraceEnd::Cancelled;
            return true;
        }
        if (expired && (steps & 0xFFF) == 0 && expired->load(std::memory_order_relaxed)) {
            stop = TraceEnd::TimeLimit;
            return true;
        }
        return false;
    }
};

// Counts without recording anything: steps, backtracks, and how far the subject position moves
// forward, which catches work the engine does inside a single item.
struct CountSink : StepSink {
    static int callout(pcre2_callout_block* block, void* data)
    {
        auto* self = static_cast<CountSink*>(data);
        if (self->shouldStop())
            return PCRE2_ERROR_CALLOUT;
        ++self->steps;
        // As in the Tracer, a step that starts a match attempt is never counted as a backtrack,
        // even when the engine flags one.
        if ((block->callout_flags & (PCRE2_CALLOUT_BACKTRACK | PCRE2_CALLOUT_STARTMATCH)) ==
            PCRE2_CALLOUT_BACKTRACK)
            ++self->backtracks;
        // Forward movement is measured from each attempt's own start, so a jump to a later start
        // adds nothing. Backward moves add nothing either but reset the mark: positions 0, 3, 1, 4
        // add 3, then 3, for 6 bytes.
        if (block->callout_flags & PCRE2_CALLOUT_STARTMATCH)
            self->lastPosition = block->start_match;
        if (block->current_position > self->lastPosition)
            self->charactersPassed += block->current_position - self->lastPosition;
        self->lastPosition = block->current_position;
        return 0;
    }
    std::size_t lastPosition = 0;
    std::size_t charactersPassed = 0;
    bool matched = false;
    // The match bounds from runSearch are ignored; the count only keeps whether any match was
    // found.
    void matchFound(std::size_t, std::size_t) { matched = true; }
};

} // namespace

// Records into a Trace it does not own, through references that traceExpression keeps alive while
// runSearch calls step on every item. The current and lastTop fields hold the capture state of the
// previous step, so that only changes are stored.
class Tracer : public StepSink {
public:
    Trace& trace;
    const UserPositions& positions;
    std::size_t maxBytes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> current; // groups 1..n as they stand
    // Starting at 1 means that no group needs clearing at the first step.
    std::uint32_t lastTop = 1;

    Tracer(Trace& t, const UserPositions& p, std::size_t byteCap)
        : trace(t), positions(p), maxBytes(byteCap)
    {
        // Every group starts unset, which agrees with an empty change list, since capture reads
        // that as unset.
        current.assign(trace.m_captureCount, {Trace::kUnsetOffset, Trace::kUnsetOffset});
        trace.m_captureChanges.resize(trace.m_captureCount);
    }

    static int callout(pcre2_callout_block* block, void* data)
    {
        return static_cast<Tracer*>(data)->step(block);
    }

    int step(pcre2_callout_block* block)
    {
        if (shouldStop())
            return PCRE2_ERROR_CALLOUT;
        // Checked now and then: the capacity of the vectors is what the recording really holds.
        if ((steps & 0x3FFF) == 0 && trace.memoryBytes() >= maxBytes) {
            stop = TraceEnd::MemoryCap;
            return PCRE2_ERROR_CALLOUT;
        }
        // This step's index in m_steps, since steps counts each recorded step and is incremented
        // last.
        const auto index = static_cast<std::uint32_t>(steps);
        const auto offset = static_cast<std::uint32_t>(block->current_position);
        std::uint8_t flags = 0;
        // A new attempt record opens whenever the engine starts a match, and every later step up
        // to the next start is charged to it through back().
        if (block->callout_flags & PCRE2_CALLOUT_STARTMATCH) {
            flags |= TraceStep::kAttemptStart;
            TraceAttempt attempt;
            attempt.start = block->start_match;
            attempt.furthest = offset;
            attempt.firstStep = index;
            trace.m_attempts.push_back(attempt);
        } else if (block->callout_flags & PCRE2_CALLOUT_BACKTRACK) {
            // The engine's own account: it went back to an earlier alternative or a shorter
            // repetition since the previous step. At an attempt's first step the engine also says
            // so when the previous attempt failed by backtracking; that belongs to the old attempt.
            flags |= TraceStep::kBacktrack;
            ++backtracks;
        }
        TraceAttempt& attempt = trace.m_attempts.back();
        ++attempt.stepCount;
        if (flags & TraceStep::kBacktrack)
            ++attempt.backtracks;
        // The item's span in the user's expression: its start is mapped with the begin table and
        // its end with the end table, the end is kept no smaller than the start, and the length is
        // capped to 16 bits.
        const std::uint32_t patternPos = positions.begin(block->pattern_position);
        const std::uint32_t itemEnd =
            std::max(patternPos, positions.end(block->pattern_position + block->next_item_length));
        const auto itemLength =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(itemEnd - patternPos, 0xFFFF));
        // furthest holds the furthest subject offset the attempt reached; ties go to the later
        // step, so the item reported for a failure is the last one tried at that offset.
        if (offset >= attempt.furthest) {
            attempt.furthest = offset;
            attempt.failPatternPos = patternPos;
            attempt.failItemLength = itemLength;
        }
        trace.m_steps.push_back(TraceStep{patternPos, offset, itemLength, flags});

        // Only groups below the engine's top can be set; above both the old and the new top
        // every group is unset already.
        const std::uint32_t top = std::min<std::uint32_t>(
            block->capture_top, static_cast<std::uint32_t>(current.size() + 1));
        // Loops up to the larger of the old and new tops: when top falls from 4 to 2, groups 2 and
        // 3 are visited and, lying at or above top, are stored as unset if they were set.
        const std::uint32_t upto = std::max(top, lastTop);
        for (std::uint32_t g = 1; g < upto; ++g) {
            std::uint32_t s = Trace::kUnsetOffset, e = Trace::kUnsetOffset;
            if (g < top && block->offset_vector[2 * g] != PCRE2_UNSET) {
                s = static_cast<std::uint32_t>(block->offset_vector[2 * g]);
                e = static_cast<std::uint32_t>(block->offset_vector[2 * g + 1]);
            }
            auto& now = current[g - 1];
            if (now.first != s || now.second != e) {
                now = {s, e};
                // Changes are appended per group in step order, which the binary search in
                // Trace::capture depends on.
                trace.m_captureChanges[g - 1].push_back(Trace::CaptureChange{index, s, e});
                ++trace.m_captureChangeCount;
            }
        }
        lastTop = top;
        ++steps;
        return 0;
    }

    // Marks the current attempt as matched and records the match against that attempt's index;
    // with no attempt recorded, it does nothing.
    void matchFound(std::size_t start, std::size_t end)
    {
        if (trace.m_attempts.empty())
            return;
        trace.m_attempts.back().matched = true;
        trace.m_matches.push_back(TraceMatch{start, end, trace.m_attempts.size() - 1});
    }
};

namespace {

// The program's global loop (JavaScript's exec: after an empty match, one character on), with
// the interpreter and a callout on every item. Returns how the search ended.
template <typename Sink>
TraceEnd runSearch(pcre2_code* code, std::string_view subject, const TraceOptions& options,
                   Sink& sink, std::string* engineMessage)
{
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(
        pcre2_match_data_create_from_pattern(code, nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextFree> mctx(
        pcre2_match_context_create(nullptr));
    if (!data || !mctx)
        return TraceEnd::MemoryCap;
    // The caller's match and heap limits apply to every pcre2_match call in the loop; the sink
    // goes in as callout data, and Sink::callout receives it back as data.
    pcre2_set_match_limit(mctx.get(), options.limits.matchLimit);
    pcre2_set_heap_limit(mctx.get(), options.limits.heapLimitKiB);
    pcre2_set_callout(mctx.get(), &Sink::callout, &sink);

    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    uint32_t matchOptions = PCRE2_NO_JIT;
    std::size_t start = 0;
    while (start <= subject.size()) {
        const int rc =
            pcre2_match(code, text, subject.size(), start, matchOptions, data.get(), mctx.get());
        if (rc == PCRE2_ERROR_NOMATCH)
            return TraceEnd::Complete;
        // A callout error the sink did not ask for, with stop still Complete, falls through and
        // ends as BadExpression below.
        if (rc == PCRE2_ERROR_CALLOUT && sink.stop != TraceEnd::Complete)
            return sink.stop;
        if (rc < 0) {
            if (engineMessage)
                *engineMessage = engineWords(rc);
            if (isUtfError(rc))
                return TraceEnd::BadSubject;
            return isEngineLimit(rc) ? TraceEnd::EngineLimit : TraceEnd::BadExpression;
        }
        // The first call has already checked the subject's UTF-8, so later calls in the loop skip
        // the check.
        matchOptions |= PCRE2_NO_UTF_CHECK;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
        const std::size_t matchStart = ov[0], matchEnd = ov[1];
        sink.matchFound(matchStart, matchEnd);
        if (!options.global)
            return TraceEnd::Complete;
        // The next start is the end of a non-empty match. After an empty match it is one character
        // on, or past the subject's end if the match was at the end, which ends the loop. Example:
        // an empty match at byte 2 before a three-byte character restarts at byte 5.
        start = matchEnd > matchStart
                    ? matchEnd
                    : (matchEnd >= subject.size() ? subject.size() + 1
                                                  : matchEnd + utf8CharLengthAt(subject, matchEnd));
    }
    return TraceEnd::Complete;
}

} // namespace

std::string Trace::groupName(std::size_t group) const
{
    return group >= 1 && group <= m_groupNames.size() ? m_groupNames[group - 1] : std::string();
}

// Attempts are stored in firstStep order; the one found is the last that starts at or before step,
// or 0 when step comes before all of them.
std::size_t Trace::attemptOf(std::size_t step) const
{
    auto it =
        std::upper_bound(m_attempts.begin(), m_attempts.end(), step,
                         [](std::size_t s, const TraceAttempt& a) { return s < a.firstStep; });
    return it == m_attempts.begin() ? 0 : static_cast<std::size_t>(it - m_attempts.begin() - 1);
}

CaptureSpan Trace::capture(std::size_t step, std::size_t group) const
{
    if (step >= m_steps.size())
        return {};
    // Group 0 has no recorded changes. Its span runs from the attempt's start to the step's
    // subject offset, ordered so that a step behind the start still gives begin <= end.
    if (group == 0) {
        const TraceAttempt& a = m_attempts[attemptOf(step)];
        const std::size_t at = m_steps[step].subjectOffset;
        return CaptureSpan{std::min(a.start, at), std::max(a.start, at)};
    }
    if (group > m_captureCount)
        return {};
    const auto& changes = m_captureChanges[group - 1];
    // The last change at or before step holds the group's state at that step; no change yet, or an
    // unset one, gives an empty span.
    auto it = std::upper_bound(changes.begin(), changes.end(), step,
                               [](std::size_t s, const CaptureChange& c) { return s < c.step; });
    if (it == changes.begin())
        return {};
    --it;
    if (it->start == kUnsetOffset)
        return {};
    return CaptureSpan{it->start, it->end};
}

std::vector<CaptureSpan> Trace::captures(std::size_t step) const
{
    std::vector<CaptureSpan> out;
    out.reserve(m_captureCount + 1);
    for (std::size_t g = 0; g <= m_captureCount; ++g)
        out.push_back(capture(step, g));
    return out;
}

// Uses capacities rather than sizes, since reserved space is held memory even while unused.
std::size_t Trace::memoryBytes() const
{
    std::size_t bytes =
        m_steps.capacity() * sizeof(TraceStep) + m_attempts.capacity() * sizeof(TraceAttempt) +
        m_matches.capacity() * sizeof(TraceMatch) + m_subject.capacity() + m_pattern.capacity();
    for (const auto& changes : m_captureChanges)
        bytes += changes.capacity() * sizeof(CaptureChange);
    return bytes;
}

std::string Trace::endMessage() const
{
    switch (m_end) {
    case TraceEnd::Complete:
        return {};
    case TraceEnd::StepCap:
        return "已记录 " + thousands(m_steps.size()) +
               " 步，到了跟踪的上限，到此为止；已记录的步骤都可查看。";
    case TraceEnd::MemoryCap:
        return "跟踪记录已达 150 MB，到此为止；已记录的步骤都可查看。";
    case TraceEnd::EngineLimit:
        return "引擎达到了程序的匹配限制，跟踪到此为止；已记录的步骤都可查看。";
    case TraceEnd::Cancelled:
        return "跟踪已取消。";
    case TraceEnd::TimeLimit:
        return "跟踪超过了运行的时间限制，到此为止；已记录的步骤都可查看。";
    case TraceEnd::BadExpression:
        return "表达式无法编译（" + errorPointText(m_pattern, m_errorOffset, m_errorCode) +
               "），没有可跟踪的步骤。";
    case TraceEnd::TooLargeToTrace:
        return "表达式本身可以运行，但加上逐步跟踪的标记后超出了引擎的大小限制，无法跟踪。";
    case TraceEnd::BadSubject:
        return "源文本不是有效的 UTF-8，没有可跟踪的步骤。";
    }
    return {};
}

std::string Trace::cutMessage() const
{
    if (!subjectCut())
        return {};
    return "源文本超过 1 MB，只跟踪了前 1 MB。";
}

// The subject is stored cut to maxSubjectBytes at a character start, while the translation is made
// from the full subject and m_fullSubjectSize keeps the full length.
Trace traceExpression(std::string_view pattern, std::string_view subject,
                      const TraceOptions& options, const std::atomic<bool>* cancel)
{
    Trace trace;
    trace.m_pattern.assign(pattern);
    trace.m_fullSubjectSize = subject.size();
    trace.m_subject.assign(cutAtCharacter(subject, options.maxSubjectBytes));

    const JsTranslation translated = translateForSubject(pattern, options.multiline, subject);
    Compiled compiled = compileTraced(pattern, translated, options);
    if (!compiled.code) {
        // A callout before every item makes the compiled expression much larger: one the
        // program runs can be too large to trace, which is not the user's mistake.
        trace.m_end = compileTraced(pattern, translated, options, false).code
                          ? TraceEnd::TooLargeToTrace
                          : TraceEnd::BadExpression;
        trace.m_errorOffset = compiled.errorOffset;
        trace.m_errorCode = compiled.errorCode;
        trace.m_engineMessage = engineWords(compiled.errorCode);
        return trace;
    }
    uint32_t captureCount = 0;
    // Group names come from PCRE2's name table: each entry holds the group number in its first two
    // bytes, high byte first, followed by the name as a zero-terminated string; numbers outside
    // 1..captureCount are skipped.
    pcre2_pattern_info(compiled.code.get(), PCRE2_INFO_CAPTURECOUNT, &captureCount);
    trace.m_captureCount = captureCount;
    trace.m_groupNames.assign(captureCount, std::string());
    uint32_t nameCount = 0, entrySize = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(compiled.code.get(), PCRE2_INFO_NAMECOUNT, &nameCount);
    pcre2_pattern_info(compiled.code.get(), PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
    pcre2_pattern_info(compiled.code.get(), PCRE2_INFO_NAMETABLE, &table);
    for (uint32_t i = 0; table && i < nameCount; ++i) {
        PCRE2_SPTR entry = table + static_cast<std::size_t>(i) * entrySize;
        const std::size_t group = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
        if (group >= 1 && group <= captureCount)
            trace.m_groupNames[group - 1] = reinterpret_cast<const char*>(entry + 2);
    }

    const UserPositions positions(translated);
    Tracer tracer(trace, positions, options.maxBytes);
    tracer.cancel = cancel;
    // A recording ends in the time a run is given, like the run itself.
    std::atomic<bool> expired{false};
    // Without a deadline no watch is made and expired stays false, so only the step cap, the
    // memory check, cancel and the engine's limits end the run.
    std::optional<DeadlineWatch> watch;
    if (options.limits.deadlineMs > 0)
        watch.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(options.limits.deadlineMs),
                      expired);
    tracer.expired = &expired;
    tracer.maxSteps = options.maxSteps;
    trace.m_end =
        runSearch(compiled.code.get(), trace.m_subject, options, tracer, &trace.m_engineMessage);
    trace.m_backtracks = tracer.backtracks;
    return trace;
}

// Uses the same translation and traced compile as traceExpression, but any compile failure gives
// BadExpression and no time limit is watched. bytesPassed takes the sink's charactersPassed, which
// counts bytes.
StepCount countSteps(std::string_view pattern, std::string_view subject,
                     const TraceOptions& options, const std::atomic<bool>* cancel)
{
    StepCount out;
    const JsTranslation translated = translateForSubject(pattern, options.multiline, subject);
    Compiled compiled = compileTraced(pattern, translated, options);
    if (!compiled.code) {
        out.end = TraceEnd::BadExpression;
        return out;
    }
    CountSink sink;
    sink.cancel = cancel;
    sink.maxSteps = options.maxSteps;
    // The subject is cut to maxSubjectBytes only here, after being translated in full.
    const std::string_view text = cutAtCharacter(subject, options.maxSubjectBytes);
    out.end = runSearch(compiled.code.get(), text, options, sink, nullptr);
    out.steps = sink.steps;
    out.backtracks = sink.backtracks;
    out.bytesPassed = sink.charactersPassed;
    out.matched = sink.matched;
    return out;
}

} // namespace nimra::regex
