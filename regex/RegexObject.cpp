#include "regex/RegexObject.h"

#include "regex/DeadlineWatch.h"
#include "dialect/Dialect.h"
#include "dialect/JsTranslation.h"
#include "regex/LiteralPrefilter.h"
#include "regex/Substitution.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <ctime>
#include <type_traits>

namespace nimra::regex {
namespace {

// RAII owners for the PCRE2 objects one Search needs.
template <typename T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    explicit Owned(T* ptr) : p(ptr) {}
    ~Owned()
    {
        if (p)
            Free(p);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};
using Code = Owned<pcre2_code, pcre2_code_free>;
using MatchData = Owned<pcre2_match_data, pcre2_match_data_free>;
using MatchContext = Owned<pcre2_match_context, pcre2_match_context_free>;
using CompileContext = Owned<pcre2_compile_context, pcre2_compile_context_free>;
using JitStack = Owned<pcre2_jit_stack, pcre2_jit_stack_free>;

RunawayCause runawayCauseOf(int rc)
{
    switch (rc) {
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT: return RunawayCause::StepLimit;
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY: return RunawayCause::Memory;
    default: return RunawayCause::None;
    }
}

// The name table of a compiled expression: entries of a two-byte group number and the name.
std::vector<std::pair<std::string, std::size_t>> groupNames(const pcre2_code* code)
{
    uint32_t count = 0, entrySize = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &count);
    pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
    pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
    std::vector<std::pair<std::string, std::size_t>> names;
    for (uint32_t k = 0; k < count && table; ++k) {
        const PCRE2_SPTR entry = table + static_cast<std::size_t>(k) * entrySize;
        const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
        names.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
    }
    return names;
}

bool isRunaway(int rc) { return runawayCauseOf(rc) != RunawayCause::None; }

// Whether the engine's calls may be split by start position without changing what they find.
// Not where the expression itself steers the walk over the starts ((*COMMIT) ends the whole
// search, (*SKIP) jumps ahead, maybe past the end of a call's starts, and a start after a
// (*PRUNE) or (*THEN) can fare otherwise in the same call than in a new one), where an empty
// match is refused only at a call's first start ((*NOTEMPTY_ATSTART)), where a CR LF pair is
// one newline that the engine steps over as a whole ((*CR...), (*ANY...)), nor where the
// expression is anchored (one call tries one start anyway).
bool splittable(const pcre2_code* code, std::string_view translated)
{
    uint32_t options = 0;
    pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &options);
    if (options & PCRE2_ANCHORED)
        return false;
    for (const std::string_view item : {"(*COMMIT", "(*SKIP", "(*PRUNE", "(*THEN", "(*NOTEMPTY", "(*CR", "(*ANY"})
        if (translated.find(item) != std::string_view::npos)
            return false;
    return true;
}

// Whether the JIT really made code: an expression starting with (*NO_JIT) "compiles" with no
// code, and the JIT's own matcher then refuses it.
bool jitCompiled(pcre2_code* code)
{
    std::size_t size = 0;
    return pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0 &&
           pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &size) == 0 && size > 0;
}

// Returned by prefilteredMatch when the deadline passed or a cancel came between two lines.
constexpr int kStopped = -100000;
// No engine call made yet (a value no call returns).
constexpr int kNoCall = -100001;

// Where a global search goes on after a match: like JavaScript's exec loop, after an empty
// match it moves on by one character.
std::size_t nextStart(std::string_view text, std::size_t matchStart, std::size_t matchEnd)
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
    MethodChoice(bool literalPossible, const std::string& text) : m_text(text)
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

    // Whether the search from `start` is literal-first.
    bool literalAt(std::size_t start)
    {
        if (m_phase == Phase::TimingPlain && start > m_phaseEnd) {
            m_plainNsPerByte = nanosecondsSincePhaseStart() / static_cast<double>(start - m_phaseBegin);
            startPhase(Phase::TimingLiteral, start);
        }
        if (m_phase == Phase::TimingLiteral && start > m_phaseEnd) {
            const double literalNsPerByte = nanosecondsSincePhaseStart() / static_cast<double>(start - m_phaseBegin);
            const bool literalWon = literalNsPerByte < kLiteralShare * m_plainNsPerByte;
            ++m_trials;
            if (literalWon && m_trials < kTrialsForLiteral && m_phaseEnd < m_text.size()) {
                startPhase(Phase::TimingPlain, start);
            } else {
                m_literal = literalWon;
                m_phase = Phase::Decided;
                m_phaseEnd = m_text.size();
            }
        }
        return m_phase == Phase::TimingLiteral || (m_phase == Phase::Decided && m_literal);
    }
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

    void startPhase(Phase phase, std::size_t begin)
    {
        m_phase = phase;
        m_phaseBegin = begin;
        m_phaseEnd = lineEndAfter(begin + kTrialBytes);
        m_phaseStarted = threadNanoseconds();
    }

    std::size_t lineEndAfter(std::size_t offset) const
    {
        if (offset >= m_text.size())
            return m_text.size();
        const void* lf = std::memchr(m_text.data() + offset, '\n', m_text.size() - offset);
        return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - m_text.data()) : m_text.size();
    }
    // The thread's own CPU time: on a busy machine the wall clock also counts the time other
    // programs held the core, which would make the choice a matter of luck.
    static double threadNanoseconds()
    {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
    }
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

} // namespace

MatchSet::MatchSet(std::shared_ptr<const std::string> subject, std::size_t groupCount)
    : m_subject(subject ? std::move(subject) : std::make_shared<const std::string>()),
      m_groupCount(groupCount),
      m_wide(m_subject->size() >= OffsetBlocks<std::uint32_t>::kUnsetEntry)
{
}

std::shared_ptr<const MatchSet> MatchSet::fromOffsets(std::shared_ptr<const std::string> subject,
                                                      std::size_t groupCount,
                                                      const std::vector<std::string>& groupNames,
                                                      const std::vector<std::uint32_t>& offsets, std::uint32_t unset)
{
    auto set = std::make_shared<MatchSet>(std::move(subject), groupCount);
    const std::size_t stride = set->stride();
    if (offsets.size() % stride != 0)
        return nullptr;
    const std::size_t size = set->m_subject->size();
    for (std::size_t k = 0; k < offsets.size(); k += 2) {
        const std::uint32_t s = offsets[k], e = offsets[k + 1];
        const bool taken = s != unset && e != unset;
        if (taken ? (s > e || e > size) : (s != e))
            return nullptr;
        // Group 0 always takes part in its match.
        if (!taken && k % stride == 0)
            return nullptr;
        if (set->m_wide) {
            set->m_wideOffsets.push(taken ? s : OffsetBlocks<std::uint64_t>::kUnsetEntry);
            set->m_wideOffsets.push(taken ? e : OffsetBlocks<std::uint64_t>::kUnsetEntry);
        } else {
            set->m_offsets.push(taken ? s : OffsetBlocks<std::uint32_t>::kUnsetEntry);
            set->m_offsets.push(taken ? e : OffsetBlocks<std::uint32_t>::kUnsetEntry);
        }
    }
    for (std::size_t j = 1; j <= groupCount && j < groupNames.size(); ++j)
        if (!groupNames[j].empty())
            set->m_names.emplace_back(groupNames[j], j);
    return set;
}

std::size_t MatchSet::groupNumber(std::string_view name) const
{
    for (const auto& [n, number] : m_names)
        if (n == name)
            return number;
    return 0;
}

struct RegexObject::Scratch {
    MatchContext context{pcre2_match_context_create(nullptr)};
    JitStack jitStack{pcre2_jit_stack_create(64 * 1024, 16 * 1024 * 1024, nullptr)};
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
    // Only a subject known to be valid is searched literal-first: the engine must still see an
    // invalid one to report it, even where no literal occurs. The literals are read from what
    // PCRE2 compiles, not from the user's text: the translation gives some escapes another meaning.
    std::unique_ptr<LiteralFinder> finder =
        m_literalPrefilter && subjectChecked ? prefilterFor(translated.text, !caseSensitive, multiline) : nullptr;

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // One compiled form for every search: each engine call is bounded to the start positions
    // it may try (a stretch of the subject, or a candidate line of the literal-first search).
    Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.text.data()), translated.text.size(),
                            dialectOptions(caseSensitive, multiline) | PCRE2_USE_OFFSET_LIMIT, &errorCode,
                            &errorOffset, cctx.p));
    if (!code.p) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(errorCode, message, sizeof message);
        m_errorMessage = reinterpret_cast<const char*>(message);
        // The user sees the expression as written, not its translation.
        m_errorOffset = std::min(translated.userOffset(errorOffset), pattern.size());
        m_lastError = SearchError::BadExpression;
        return false;
    }
    // PCRE2 10.42's JIT fails a quantified backreference to an unset group (no match where the
    // interpreter matches empty), so such expressions run in the interpreter.
    const bool jit = m_jitAllowed && !translated.quantifiedBackreference && jitCompiled(code.p);
    const std::size_t startsPerCall = splittable(code.p, translated.text) ? m_limits.startsPerCall : 0;

    uint32_t captureCount = 0;
    pcre2_pattern_info(code.p, PCRE2_INFO_CAPTURECOUNT, &captureCount);

    MatchData data(pcre2_match_data_create_from_pattern(code.p, nullptr));
    if (!m_scratch)
        m_scratch = std::make_unique<Scratch>();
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

    auto set = std::make_shared<MatchSet>(std::move(subject), captureCount);
    set->m_names = groupNames(code.p);
    const std::string& text = *set->m_subject;
    const auto* textPtr = reinterpret_cast<PCRE2_SPTR>(text.data());
    std::atomic<bool> expired{false};
    const DeadlineWatch watch(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limits.deadlineMs),
                              expired);
    auto shouldStop = [&] {
        return m_cancel.load(std::memory_order_relaxed) || expired.load(std::memory_order_relaxed);
    };

    // After a match: whether a cancel came or the deadline passed, with the error to report set.
    auto endedBetweenMatches = [&] {
        if (m_cancel.load(std::memory_order_relaxed)) {
            m_lastError = SearchError::Cancelled;
            return true;
        }
        if (expired.load(std::memory_order_relaxed)) {
            m_lastError = SearchError::Runaway;
            m_runawayCause = RunawayCause::TimeLimit;
            return true;
        }
        return false;
    };

    // The subject is checked for valid UTF-8 once; checking it again at each match would make a
    // find-all quadratic. The loop is written once for either width of stored offsets, so the
    // choice is made once per Search rather than once per offset.
    const std::size_t pairs = captureCount + 1;
    auto findAll = [&](auto& offsets) -> bool {
        using Entry = typename std::remove_reference_t<decltype(offsets)>::Entry;
        constexpr Entry unset = std::remove_reference_t<decltype(offsets)>::kUnsetEntry;
        uint32_t matchOptions = subjectChecked ? PCRE2_NO_UTF_CHECK : 0u;
        MethodChoice method(finder != nullptr, text);
        PrefilterYield yield;
        bool useJit = jit;
        // The start positions of one call: an aligned block of the subject, halved when a start
        // needed more than its share of the call's steps, doubled again after a call that tried
        // all of its starts. Aligned, so that the many calls of a find-all that meet a match
        // almost at once share their bound and the engine's settings need no change between.
        std::size_t stretch = std::bit_floor(startsPerCall);
        uint32_t limitSet = m_limits.matchLimit;
        PCRE2_SIZE offsetLimitSet = PCRE2_UNSET;
        // A find-all makes many calls within one block, so the share of the match limit for
        // the block's size and engine is worked out once per block.
        std::size_t shareStretch = 0;
        bool shareJit = false;
        uint32_t share = 0;
        // The JIT fast path reads the subject without checking it is UTF-8 (invalid bytes there
        // would be read past the end), so unless the subject was checked before, the first call
        // goes through pcre2_match, which checks it; later calls take the fast path.
        auto engineAt = [&](std::size_t from) {
            const bool utfChecked = (matchOptions & PCRE2_NO_UTF_CHECK) != 0;
            return useJit && utfChecked
                       ? pcre2_jit_match(code.p, textPtr, text.size(), from, matchOptions, data.p, mctx.p)
                       : pcre2_match(code.p, textPtr, text.size(), from,
                                     matchOptions | (useJit ? 0u : static_cast<uint32_t>(PCRE2_NO_JIT)), data.p,
                                     mctx.p);
        };
        // The start positions from which a call needs exactly the settings the engine has now
        // ([quickFirst, quickEnd), empty when none): the find-all calls the engine from there
        // directly, without matchWithin's bookkeeping, which cost more than the engine's own
        // work for short matches.
        std::size_t quickFirst = 0;
        std::size_t quickEnd = 0;
        // The first match starting between `first` and `last`, in calls that each end soon
        // enough for the deadline and a cancel to be looked at between them (kStopped then).
        // Every start is tried in order, and a start that gives up within a share smaller than
        // the match limit is tried again with a larger one, at last alone with the whole limit,
        // so the outcome is the one call's over all starts. knownRc is the answer of a quick
        // call from `first` already made with the engine's present settings.
        auto matchWithin = [&](std::size_t first, std::size_t last, int knownRc = kNoCall)
                               __attribute__((always_inline)) -> int {
            std::size_t from = first;
            for (;;) {
                std::size_t callLast = last;
                uint32_t limit = m_limits.matchLimit;
                if (stretch != 0) {
                    // The block's last byte may lie within a character: a match can only start
                    // where one does, so the engine's bound there means the character's start,
                    // and the next call starts after the character. Finding its start would read
                    // a byte far ahead, out of the cache, once per block.
                    const std::size_t blockEnd = from | (stretch - 1);
                    if (blockEnd < last)
                        callLast = blockEnd;
                    if (callLast > from) {
                        if (stretch != shareStretch || useJit != shareJit) {
                            const std::size_t steps = std::size_t{m_limits.stepsPerCall} << (useJit ? 3 : 0);
                            share = static_cast<uint32_t>(std::clamp<std::size_t>(
                                steps >> std::countr_zero(stretch), 1, m_limits.matchLimit));
                            shareStretch = stretch;
                            shareJit = useJit;
                        }
                        limit = share;
                    }
                }
                if (limit != limitSet) {
                    pcre2_set_match_limit(mctx.p, limit);
                    limitSet = limit;
                }
                const PCRE2_SIZE offsetLimit = callLast >= text.size() ? PCRE2_UNSET : callLast;
                if (offsetLimit != offsetLimitSet) {
                    pcre2_set_offset_limit(mctx.p, offsetLimit);
                    offsetLimitSet = offsetLimit;
                }
                const int rc = knownRc != kNoCall ? std::exchange(knownRc, kNoCall) : engineAt(from);
                // Past the engine's own check, the subject is known to be valid UTF-8: the
                // next calls need not read it all again.
                if (!(matchOptions & PCRE2_NO_UTF_CHECK) && (rc >= 0 || rc == PCRE2_ERROR_NOMATCH || isRunaway(rc)))
                    matchOptions |= PCRE2_NO_UTF_CHECK;
                // Every start from here to the call's last one shares its block, so its bound.
                quickFirst = from;
                quickEnd = last == text.size() && useJit && (matchOptions & PCRE2_NO_UTF_CHECK) ? callLast : 0;
                if (rc == PCRE2_ERROR_JIT_STACKLIMIT && useJit) {
                    // Deep but finite recursion: the interpreter keeps its frames on the heap,
                    // bounded by the heap limit instead of the JIT stack.
                    useJit = false;
                    continue;
                }
                if (rc == PCRE2_ERROR_MATCHLIMIT && limit < m_limits.matchLimit) {
                    stretch = std::max<std::size_t>(1, stretch / 2);
                    if (shouldStop())
                        return kStopped;
                    continue;
                }
                if (rc != PCRE2_ERROR_NOMATCH || callLast >= last)
                    return rc;
                from = callLast + utf8CharLengthAt(text, callLast);
                if (stretch != 0)
                    stretch = std::min(2 * stretch, std::bit_floor(startsPerCall));
                if (shouldStop())
                    return kStopped;
            }
        };
        std::size_t start = 0;
        std::size_t found = 0;
        const std::size_t maxMatches = m_limits.resultBytes / (2 * pairs * sizeof(Entry));
        while (start <= text.size()) {
            if (found >= maxMatches) {
                m_lastError = SearchError::TooLarge;
                return false;
            }
            int rc = kNoCall;
            if (global && method.plainChosen() && start >= quickFirst && start < quickEnd) {
                const QuickOutcome quick =
                    quickFindAll(EngineCall{code.p, textPtr, text.size(), matchOptions, data.p, mctx.p}, start,
                                 quickEnd, pairs, maxMatches - found, offsets, m_cancel, expired);
                start = quick.start;
                found += quick.found;
                if (quick.stopped && endedBetweenMatches())
                    return false;
                if (quick.found > 0 && quick.rc == kNoCall)
                    continue;
                rc = quick.rc;
            }
            if (rc != kNoCall) {
                rc = matchWithin(start, text.size(), rc);
            } else {
                const bool literalFirst = finder && method.literalAt(start) && yield.worthIt();
                const std::size_t last = method.lastStartOfPhase();
                rc = literalFirst ? prefilteredMatch(*finder, text, start, last, matchWithin, shouldStop, yield)
                                  : matchWithin(start, last);
                if (rc == PCRE2_ERROR_NOMATCH && last < text.size()) {
                    // None starts before the trial's end, a line break: the next way starts after it.
                    start = last + 1;
                    continue;
                }
            }
            if (rc == kStopped) {
                const bool cancelled = m_cancel.load();
                m_lastError = cancelled ? SearchError::Cancelled : SearchError::Runaway;
                m_runawayCause = cancelled ? RunawayCause::None : RunawayCause::TimeLimit;
                return false;
            }
            if (rc == PCRE2_ERROR_NOMATCH)
                return true;
            if (rc < 0) {
                m_lastError = isRunaway(rc) ? SearchError::Runaway : SearchError::BadExpression;
                m_runawayCause = runawayCauseOf(rc);
                if (!isRunaway(rc)) {
                    PCRE2_UCHAR message[256];
                    pcre2_get_error_message(rc, message, sizeof message);
                    m_errorMessage = reinterpret_cast<const char*>(message);
                }
                return false;
            }
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.p);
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
                return true;
            start = nextStart(text, ov[0], ov[1]);
            ++found;
            // Checked after every match: one match can take most of a second below the match
            // limit, so a global search over many such matches must look each time.
            if (endedBetweenMatches())
                return false;
        }
        return true;
    };
    if (!(set->m_wide ? findAll(set->m_wideOffsets) : findAll(set->m_offsets)))
        return false;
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
