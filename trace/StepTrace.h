#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "regex/RegexObject.h"

// The engine's every step over one subject, as PCRE2's interpreter takes them: the expression is
// compiled exactly as a run compiles it (its translation from the JavaScript dialect, the same
// options) with automatic callouts, so the engine reports itself before each item of the
// expression; nothing here guesses what the engine would do. Every position in the expression
// is one in the user's text, as typed.
namespace nimra::regex {

struct TraceOptions;
class Trace;
Trace traceExpression(std::string_view pattern, std::string_view subject,
                      const TraceOptions& options, const std::atomic<bool>* cancel);

struct TraceOptions {
    bool caseSensitive = false; // false ignores case, as the main window's 忽略大小 box when off
    bool multiline = false;
    bool global = false;
    // Recording stops at whichever comes first; what was recorded is kept.
    std::size_t maxSteps = 1'000'000;
    std::size_t maxBytes = std::size_t{150} << 20;
    // A longer subject is traced over its first part only (cut at a character boundary).
    std::size_t maxSubjectBytes = std::size_t{1} << 20;
    // The engine's own bounds for each match attempt, the program's own by default.
    SearchLimits limits;
};

// One step: the engine is about to try the item at [patternPos, patternPos + itemLength) of the
// expression with the subject at subjectOffset. itemLength 0 is the end of the expression.
struct TraceStep {
    // Reached by going back within the attempt: the engine says (PCRE2_CALLOUT_BACKTRACK) it
    // returned to an earlier alternative or a shorter repetition since the previous step. Never
    // set on an attempt's first step, where the engine's flag tells of the previous attempt.
    static constexpr std::uint8_t kBacktrack = 1;
    static constexpr std::uint8_t kAttemptStart = 2; // first step of a match attempt

    std::uint32_t patternPos;
    std::uint32_t subjectOffset;
    std::uint16_t itemLength;
    std::uint8_t flags;

    bool backtrack() const { return (flags & kBacktrack) != 0; }
    bool attemptStart() const { return (flags & kAttemptStart) != 0; }
};

// A match attempt: the engine starting at one subject offset until it matched or gave up there.
struct TraceAttempt {
    std::size_t start = 0;
    std::size_t furthest = 0; // the furthest subject offset any of its steps stood at
    std::size_t firstStep = 0;
    std::size_t stepCount = 0;
    bool matched = false;
    // Where a failed attempt got stuck: the item it was at the last time it stood at the
    // furthest offset (the part of the expression the text could not get past).
    std::uint32_t failPatternPos = 0;
    std::uint16_t failItemLength = 0;
    // Steps of this attempt reached by backtracking.
    std::size_t backtracks = 0;
};

struct TraceMatch {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t attempt = 0; // index into attempts()
};

struct CaptureSpan {
    static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
    std::size_t start = kUnset;
    std::size_t end = kUnset;
    bool set() const { return start != kUnset; }
};

enum class TraceEnd {
    Complete,    // the search ran to its end
    StepCap,     // maxSteps recorded
    MemoryCap,   // maxBytes recorded
    EngineLimit, // the engine's match, depth or heap limit ended an attempt
    Cancelled,
    TimeLimit,       // the run's time limit (limits.deadlineMs) passed while recording
    BadExpression,   // the expression does not compile
    TooLargeToTrace, // it compiles, but not with a callout before every item (too large)
    BadSubject,      // the subject is not valid UTF-8
};

class Trace {
public:
    const std::string& pattern() const { return m_pattern; }
    // The subject as traced (possibly the first maxSubjectBytes of the text only).
    const std::string& subject() const { return m_subject; }
    bool subjectCut() const { return m_fullSubjectSize > m_subject.size(); }
    std::size_t fullSubjectSize() const { return m_fullSubjectSize; }

    const std::vector<TraceStep>& steps() const { return m_steps; }
    const std::vector<TraceAttempt>& attempts() const { return m_attempts; }
    const std::vector<TraceMatch>& matches() const { return m_matches; }
    std::size_t backtrackCount() const { return m_backtracks; }

    TraceEnd end() const { return m_end; }
    // The reason the trace stopped early, in the program's words; empty after a complete trace.
    std::string endMessage() const;
    // Said when the subject was cut; empty otherwise.
    std::string cutMessage() const;
    std::size_t errorOffset() const { return m_errorOffset; }
    const std::string& engineMessage() const { return m_engineMessage; }

    std::size_t captureCount() const { return m_captureCount; }
    // Name of group 1..captureCount, empty when it has none.
    std::string groupName(std::size_t group) const;

    // The attempt a step belongs to (steps() must not be empty).
    std::size_t attemptOf(std::size_t step) const;
    // Group 0 is the attempt's part matched so far; unset groups give an unset span.
    CaptureSpan capture(std::size_t step, std::size_t group) const;
    std::vector<CaptureSpan> captures(std::size_t step) const;

    // Bytes the recording holds (steps, attempts, capture changes).
    std::size_t memoryBytes() const;

private:
    friend class Tracer;
    friend Trace traceExpression(std::string_view, std::string_view, const TraceOptions&,
                                 const std::atomic<bool>*);
    struct CaptureChange {
        std::uint32_t step;
        std::uint32_t start; // kUnsetOffset when the group is unset from this step on
        std::uint32_t end;
    };
    static constexpr std::uint32_t kUnsetOffset = static_cast<std::uint32_t>(-1);

    std::string m_pattern;
    std::string m_subject;
    std::size_t m_fullSubjectSize = 0;
    std::vector<TraceStep> m_steps;
    std::vector<TraceAttempt> m_attempts;
    std::vector<TraceMatch> m_matches;
    // Per group (index 0 is group 1), the steps at which its span changed: a step's captures
    // are found by one binary search per group instead of a copy of every group at every step.
    std::vector<std::vector<CaptureChange>> m_captureChanges;
    std::size_t m_captureChangeCount = 0;
    std::size_t m_captureCount = 0;
    std::vector<std::string> m_groupNames;
    std::size_t m_backtracks = 0;
    TraceEnd m_end = TraceEnd::Complete;
    std::size_t m_errorOffset = 0;
    int m_errorCode = 0;
    std::string m_engineMessage;
};

// Traces pattern over subject. cancel, when given, may be set from any thread; the trace then
// stops within a few thousand steps and ends as Cancelled, keeping what it recorded.
Trace traceExpression(std::string_view pattern, std::string_view subject,
                      const TraceOptions& options, const std::atomic<bool>* cancel = nullptr);

// The number of steps the same search takes, recording nothing: for measuring how the work
// grows with the text. Stops counting at maxSteps (end() StepCap).
struct StepCount {
    std::size_t steps = 0;
    std::size_t backtracks = 0;
    // Bytes the subject position moved forward from one step to the next: a repetition of one
    // character reads its whole run within a single step, and this is the work the steps miss.
    std::size_t bytesPassed = 0;
    TraceEnd end = TraceEnd::Complete;
    bool matched = false;
};
StepCount countSteps(std::string_view pattern, std::string_view subject,
                     const TraceOptions& options, const std::atomic<bool>* cancel = nullptr);

} // namespace nimra::regex
