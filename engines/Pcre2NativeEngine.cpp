/*
 * Runs PCRE2 in process for search and replace. compile() builds a Compiled holding the code, its
 * match data, and a match context with backtrack and depth limits, plus a JIT stack when JIT
 * compiles. eachMatch() walks the matches over the subject and checks a cancel flag and a deadline
 * flag between calls and, through a callout, inside them. search() records each match's group
 * offsets in bytes, and replace() copies the text between matches and expands the replacement's
 * group references. Every call compiles the expression afresh, so no compiled state outlives one
 * search or replace.
 */
#include "engines/Pcre2NativeEngine.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "regex/DeadlineWatch.h"
#include "regex/Pcre2Code.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace nimra::engines {

namespace {
using Clock = std::chrono::steady_clock;

// PHP's defaults: pcre.backtrack_limit, pcre.recursion_limit and the bounds of its JIT stack.
constexpr std::uint32_t kBacktrackLimit = 1000000;
constexpr std::uint32_t kRecursionLimit = 100000;
constexpr std::size_t kJitStackMin = 32 * 1024;
constexpr std::size_t kJitStackMax = 192 * 1024;

// Deleters for the unique_ptrs in Compiled, each handing its object to the matching PCRE2 free
// function.
struct CodeFree {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct DataFree {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct ContextFree {
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct StackFree {
    void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};

// pcre2_get_error_message returns the message length or a negative code; a negative result falls
// back to a message that names the number.
std::string errorText(int code)
{
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    return n > 0 ? std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n))
                 : "PCRE2 error " + std::to_string(code);
}

// What PHP says through preg_last_error_msg() when a match gives up.
EngineError matchError(int rc)
{
    // Only the three limit errors become Runaway. Anything else becomes HelperFailed with PCRE2's
    // own text, including a UTF-8 error from the first call's check.
    switch (rc) {
    case PCRE2_ERROR_MATCHLIMIT:
        return {EngineErrorKind::Runaway, "Backtrack limit exhausted"};
    case PCRE2_ERROR_DEPTHLIMIT:
        return {EngineErrorKind::Runaway, "Recursion limit exhausted"};
    case PCRE2_ERROR_JIT_STACKLIMIT:
        return {EngineErrorKind::Runaway, "JIT stack limit exhausted"};
    default:
        return {EngineErrorKind::HelperFailed, errorText(rc)};
    }
}

// Maps a lead byte to its UTF-8 sequence length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0
// gives 4. The first match call has already rejected invalid UTF-8 before this is used.
std::size_t utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// One compiled expression and what a walk over its matches needs.
struct Compiled {
    std::unique_ptr<pcre2_code, CodeFree> code;
    std::unique_ptr<pcre2_match_data, DataFree> data;
    std::unique_ptr<pcre2_match_context, ContextFree> context;
    std::unique_ptr<pcre2_jit_stack, StackFree> stack;
    // Capture count without group 0; match data created from the pattern has room for groups + 1
    // start/end pairs.
    std::uint32_t groups = 0;
};

// Only the plain compile decides whether the expression is bad, and its error code and offset are
// the ones reported. Each call makes its own context, so the limits and callout set on it belong
// to this compile alone.
Outcome<std::shared_ptr<Compiled>> compile(std::string_view expression,
                                           const SearchOptions& options)
{
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP;
    if (!options.caseSensitive)
        flags |= PCRE2_CASELESS;
    if (options.multiline)
        flags |= PCRE2_MULTILINE;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    auto c = std::make_shared<Compiled>();
    c->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                                flags, &errorCode, &errorOffset, nullptr));
    // A syntax error returns here, before the guarded compile can overwrite errorCode and
    // errorOffset.
    if (!c->code)
        return EngineError{EngineErrorKind::BadExpression,
                           errorText(errorCode) + " at offset " + std::to_string(errorOffset)};
    // The same expression with a callout before every item, which ends a call on a cancel or
    // the deadline: one call tries every start, each with the whole backtrack limit, and would
    // otherwise hold the thread for minutes over a long text. Where the callouts make it too
    // large, the plain form runs.
    if (pcre2_code* guarded = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                                            flags | PCRE2_AUTO_CALLOUT, &errorCode, &errorOffset, nullptr))
        c->code.reset(guarded);
    // Read from whichever form will run; the callouts add no groups, so group numbers match the
    // expression as written.
    pcre2_pattern_info(c->code.get(), PCRE2_INFO_CAPTURECOUNT, &c->groups);
    c->data.reset(pcre2_match_data_create_from_pattern(c->code.get(), nullptr));
    c->context.reset(pcre2_match_context_create(nullptr));
    if (!c->data || !c->context)
        return EngineError{EngineErrorKind::HelperFailed, errorText(PCRE2_ERROR_NOMEMORY)};
    // The limits sit on the context that every pcre2_match call in eachMatch passes.
    pcre2_set_match_limit(c->context.get(), kBacktrackLimit);
    pcre2_set_depth_limit(c->context.get(), kRecursionLimit);
    // A JIT failure is not an error, and matching then runs in the interpreter. A JIT stack that
    // cannot be created is simply not assigned.
    if (pcre2_jit_compile(c->code.get(), PCRE2_JIT_COMPLETE) == 0) {
        c->stack.reset(pcre2_jit_stack_create(kJitStackMin, kJitStackMax, nullptr));
        if (c->stack)
            pcre2_jit_stack_assign(c->context.get(), nullptr, c->stack.get());
    }
    return c;
}

// Walks the matches the way preg_match_all and preg_replace do: after an empty match the same
// position is tried again, anchored and refusing an empty match; when that fails the search
// moves on by one character. found() gets the ovector and the match's return count.
template <typename Found>
std::optional<EngineError> eachMatch(Compiled& c, std::string_view subject,
                                     const SearchOptions& options, const SearchLimits& limits,
                                     Found found)
{
    // The watch lives as long as this walk and is given the expired flag; both stopped() and the
    // callout read it alongside the caller's cancel flag. The callout is installed with a pointer
    // to the local stop, so this context must not match again after the walk returns.
    std::atomic<bool> expired{false};
    std::optional<regex::DeadlineWatch> watch;
    if (limits.deadlineMs > 0)
        watch.emplace(Clock::now() + std::chrono::milliseconds(limits.deadlineMs), expired);
    regex::StopFlags stop{limits.cancel, &expired};
    pcre2_set_callout(c.context.get(), &regex::stopCallout, &stop);
    auto stopped = [&]() -> std::optional<EngineError> {
        if (limits.cancel && limits.cancel->load(std::memory_order_relaxed))
            return EngineError{EngineErrorKind::Cancelled, "cancelled"};
        if (expired.load(std::memory_order_relaxed))
            return EngineError{EngineErrorKind::Runaway, "the deadline passed"};
        return std::nullopt;
    };
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c.data.get());
    std::size_t pos = 0;
    std::uint32_t checkUtf = 0; // the first call checks the text once, as PHP does
    std::uint32_t retry = 0;    // set after an empty match
    for (;;) {
        // Checked before each call, so a cancel or expiry between matches ends the walk without
        // starting another call.
        if (auto error = stopped())
            return error;
        const int rc = pcre2_match(c.code.get(), text, subject.size(), pos, checkUtf | retry,
                                   c.data.get(), c.context.get());
        // From here on pos lands only on character boundaries: match ends or steps of one whole
        // character. NO_UTF_CHECK depends on that.
        checkUtf = PCRE2_NO_UTF_CHECK;
        // A callout error with neither flag set is not treated as a stop; it falls through to the
        // rc < 0 branch and is reported through matchError.
        if (rc == PCRE2_ERROR_CALLOUT)
            if (auto error = stopped())
                return error;
        // Example with a* over "ba". The empty [0,0] sets retry, and the anchored non-empty try at
        // 0 fails, so pos steps past "b" to 1. There [1,2] matches. At 2 the empty [2,2] matches,
        // its retry fails, and pos equals the length, so the walk ends with three matches.
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (!retry)
                return std::nullopt;
            retry = 0;
            if (pos >= subject.size())
                return std::nullopt;
            pos += utf8Length(static_cast<unsigned char>(subject[pos]));
            continue;
        }
        if (rc < 0)
            return matchError(rc);
        // rc is one more than the highest group that took part; groups at or past it count as
        // unset.
        found(ov, rc);
        if (!options.global)
            return std::nullopt;
        // \K can end a match before its start; the walk never goes backwards.
        pos = std::max<std::size_t>(ov[1], pos);
        // An empty match leaves pos where it was, so without these flags the next call would
        // return the same empty match forever.
        retry = ov[0] == ov[1] ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    }
}

// Each name-table entry is entrySize bytes: the group number in two big-endian bytes, then the
// zero-terminated name. For example, bytes 0x00 0x03 name group 3. Where several entries share a
// number, the first wins; group 0 and unnamed groups stay empty.
std::vector<std::string> groupNames(const pcre2_code* code, std::uint32_t groups)
{
    std::vector<std::string> names(groups + 1);
    std::uint32_t count = 0, entrySize = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &count);
    pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
    pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
    for (std::uint32_t k = 0; k < count && table; ++k) {
        const PCRE2_SPTR entry = table + static_cast<std::size_t>(k) * entrySize;
        const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
        if (number <= groups && names[number].empty())
            names[number] = reinterpret_cast<const char*>(entry + 2);
    }
    return names;
}

// preg_replace's reading of "\12", "$1" or "${1}" at walk; the group number and the length read.
std::optional<std::pair<std::size_t, std::size_t>> backReference(std::string_view r,
                                                                 std::size_t walk)
{
    if (walk + 1 >= r.size())
        return std::nullopt;
    std::size_t k = walk;
    const bool brace = r[k] == '$' && r[k + 1] == '{';
    k += brace ? 2 : 1;
    auto digit = [&](std::size_t i) { return i < r.size() && r[i] >= '0' && r[i] <= '9'; };
    if (!digit(k))
        return std::nullopt;
    // At most two digits are read: "\123" is group 12 followed by a literal 3, with length 3.
    std::size_t number = static_cast<std::size_t>(r[k++] - '0');
    if (digit(k))
        number = number * 10 + static_cast<std::size_t>(r[k++] - '0');
    // "${1" without its closing brace is not a reference, and the caller writes the $ as text.
    if (brace) {
        if (k >= r.size() || r[k] != '}')
            return std::nullopt;
        ++k;
    }
    // The length covers sign, braces and digits, e.g. "${12}" gives (12, 5).
    return std::make_pair(number, k - walk);
}
} // namespace

// Offsets are byte positions in the subject, stored as (groups + 1) start/end pairs per match,
// with Matches::kUnset for a group that did not take part. A cancel, deadline or limit error
// discards the matches found so far.
Outcome<Matches> Pcre2NativeEngine::search(std::string_view expression, std::string_view subject,
                                           const SearchOptions& options, const SearchLimits& limits)
{
    auto compiled = compile(expression, options);
    if (!compiled)
        return compiled.error();
    Compiled& c = *compiled.value();
    Matches m;
    m.groupCount = c.groups;
    m.groupNames = groupNames(c.code.get(), c.groups);
    auto error = eachMatch(c, subject, options, limits, [&](const PCRE2_SIZE* ov, int rc) {
        for (std::size_t g = 0; g <= c.groups; ++g) {
            const bool set = g < static_cast<std::size_t>(rc) && ov[2 * g] != PCRE2_UNSET;
            m.offsets.push_back(set ? static_cast<std::uint32_t>(ov[2 * g]) : Matches::kUnset);
            m.offsets.push_back(set ? static_cast<std::uint32_t>(ov[2 * g + 1]) : Matches::kUnset);
        }
    });
    if (error)
        return *error;
    return m;
}

// Builds the result in one pass. Text between matches is copied as is, and each match is replaced
// by the expanded replacement. The rest of the subject is appended only when the walk ends without
// error.
Outcome<std::string> Pcre2NativeEngine::replace(std::string_view expression,
                                                std::string_view subject,
                                                std::string_view replacement,
                                                const SearchOptions& options,
                                                const SearchLimits& limits)
{
    auto compiled = compile(expression, options);
    if (!compiled)
        return compiled.error();
    Compiled& c = *compiled.value();
    std::string out;
    std::size_t copied = 0;
    auto error = eachMatch(c, subject, options, limits, [&](const PCRE2_SIZE* ov, int rc) {
        if (ov[0] < copied)
            return; // a \K match reaching back over text already written
        out.append(subject.substr(copied, ov[0] - copied));
        // PHP's own walk: a backslash or dollar sign after a copied backslash replaces it.
        char last = 0;
        for (std::size_t walk = 0; walk < replacement.size();) {
            const char ch = replacement[walk];
            if (ch == '\\' || ch == '$') {
                // Example: the replacement \$1 writes \, then on the $ overwrites it with $; the 1
                // is then ordinary text, giving "$1" literally.
                if (last == '\\') {
                    out.back() = ch;
                    ++walk;
                    last = 0;
                    continue;
                }
                // A group at or past rc, or one that did not take part, writes nothing; so does a
                // number beyond the expression's groups.
                if (const auto ref = backReference(replacement, walk)) {
                    const std::size_t g = ref->first;
                    if (g < static_cast<std::size_t>(rc) && ov[2 * g] != PCRE2_UNSET)
                        out.append(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
                    walk += ref->second;
                    continue;
                }
            }
            out.push_back(ch);
            last = ch;
            ++walk;
        }
        // The next match's preceding text starts here. An empty match leaves copied at its own
        // position, so no subject text is skipped.
        copied = ov[1];
    });
    if (error)
        return *error;
    // Reached only when the walk succeeded; on any error the partial result is dropped.
    out.append(subject.substr(copied));
    return out;
}

} // namespace nimra::engines
