#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialect/ExpressionCheck.h"
#include "text/Utf8Check.h"

// The program's one access to regular expressions: compile an expression with three options,
// run it over a subject, then read matches and groups by number or rewrite the subject.
// Texts are UTF-8. Matches are kept as offsets into the subject; texts are made only when asked.
namespace nimra::regex {

enum class SearchError {
    None,
    BadExpression, // the expression does not compile (or the subject is not valid UTF-8)
    Runaway,       // a match limit, the heap limit or the deadline ended the search
    Cancelled,     // requestCancel() was called while searching
    TooLarge,      // the results would pass SearchLimits::resultBytes
};

// What ended a Runaway search.
enum class RunawayCause {
    None,
    TimeLimit, // the deadline of the whole search
    StepLimit, // the match (or depth) limit of one match attempt
    Memory,    // the heap limit, the JIT stack or no memory at all
};

// Match offsets in the order they were found, kept in fixed-size blocks: storing a new match
// never moves the ones before it (a find-all with millions of matches would otherwise copy its
// offsets again and again while the array grows), and entries take 32 bits while the subject
// is below 4 GiB.
template <typename T>
class OffsetBlocks {
public:
    using Entry = T;
    static constexpr T kUnsetEntry = static_cast<T>(-1);

    std::size_t size() const { return m_blocks.empty() ? 0 : (m_blocks.size() - 1) * kEntries + m_fill; }
    T operator[](std::size_t k) const { return m_blocks[k / kEntries][k % kEntries]; }
    void push(T value)
    {
        if (m_fill == kEntries)
            addBlock();
        m_current[m_fill++] = value;
    }
    // Room for n more entries in one piece, or null when they would cross into a new block
    // (then push them one by one).
    T* claim(std::size_t n)
    {
        if (kEntries - m_fill < n)
            return nullptr;
        T* out = m_current + m_fill;
        m_fill += n;
        return out;
    }
    // The free rest of the current block, for a loop that fills it in place and then keeps
    // what it wrote with commit().
    std::span<T> room() { return m_current ? std::span<T>(m_current + m_fill, kEntries - m_fill) : std::span<T>(); }
    void commit(std::size_t n) { m_fill += n; }

private:
    static constexpr std::size_t kEntries = 64 * 1024;
    void addBlock()
    {
        m_blocks.push_back(std::make_unique_for_overwrite<T[]>(kEntries));
        m_current = m_blocks.back().get();
        m_fill = 0;
    }

    std::vector<std::unique_ptr<T[]>> m_blocks;
    T* m_current = nullptr;
    std::size_t m_fill = kEntries;
};

// The outcome of one Search: immutable, so views of the results may keep it alive while the
// next Search builds a new one.
class MatchSet {
public:
    MatchSet(std::shared_ptr<const std::string> subject, std::size_t groupCount);

    const std::string& subject() const { return *m_subject; }
    std::size_t count() const { return entries() / stride(); }
    std::size_t groupCount() const { return m_groupCount; }

    // 0-based match i; group 0 is the whole match. An unset group gives an empty view.
    std::string_view group(std::size_t i, std::size_t j) const
    {
        const std::size_t base = i * stride() + 2 * j;
        const std::size_t s = offset(base), e = offset(base + 1);
        if (s == kUnset || e < s)
            return {};
        return std::string_view(*m_subject).substr(s, e - s);
    }
    std::string_view match(std::size_t i) const { return group(i, 0); }
    std::size_t start(std::size_t i) const { return offset(i * stride()); }
    std::size_t end(std::size_t i) const { return offset(i * stride() + 1); }

    // A set found by another engine over the same subject: offsets holds groupCount + 1 start
    // and end byte pairs per match, `unset` for a group that took no part; groupNames has an
    // entry per group number, empty for an unnamed group. Null when an offset lies outside the
    // subject or a pair runs backwards, so a faulty engine cannot make the views read past it.
    static std::shared_ptr<const MatchSet> fromOffsets(std::shared_ptr<const std::string> subject,
                                                       std::size_t groupCount,
                                                       const std::vector<std::string>& groupNames,
                                                       const std::vector<std::uint32_t>& offsets,
                                                       std::uint32_t unset);

    // Named groups of the expression, for "$<name>" in a replacement.
    bool hasGroupNames() const { return !m_names.empty(); }
    // The group carrying name, or 0 when the expression has no such name.
    std::size_t groupNumber(std::string_view name) const;
    // The name of group j, empty for an unnamed group.
    std::string_view groupName(std::size_t j) const;
    // A set of the first n matches (all when there are fewer), sharing the subject.
    std::shared_ptr<const MatchSet> firstMatches(std::size_t n) const;

private:
    friend class RegexObject;
    static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
    std::size_t stride() const { return 2 * (m_groupCount + 1); }
    std::size_t entries() const { return m_wide ? m_wideOffsets.size() : m_offsets.size(); }
    std::size_t offset(std::size_t k) const
    {
        if (m_wide)
            return static_cast<std::size_t>(m_wideOffsets[k]);
        const std::uint32_t v = m_offsets[k];
        return v == OffsetBlocks<std::uint32_t>::kUnsetEntry ? kUnset : v;
    }

    std::shared_ptr<const std::string> m_subject; // shared with the caller's snapshot, never copied
    std::size_t m_groupCount;
    // Start/end pairs for group 0..groupCount of each match; 32-bit unless the subject is too
    // long for them (every offset up to the subject's length must differ from the unset mark).
    bool m_wide;
    OffsetBlocks<std::uint32_t> m_offsets;
    OffsetBlocks<std::uint64_t> m_wideOffsets;
    std::vector<std::pair<std::string, std::size_t>> m_names;
};

struct SearchLimits {
    // Bounds one match attempt: enough for any sane expression, small enough that a
    // catastrophic backtracker gives up within about a second.
    std::uint32_t matchLimit = 50'000'000;
    std::uint32_t heapLimitKiB = 512 * 1024;
    // Wall-clock bound for a whole Search, checked between matches and between engine calls.
    std::uint32_t deadlineMs = 2000;
    // How much one call of the engine may do before the deadline and a cancel are looked at
    // again. PCRE2 tries every start position of a search within one call, and its match limit
    // bounds each start alone: an expression that fails slowly at every start of a long text
    // would hold one call for minutes. So a call tries at most startsPerCall start positions
    // (bytes of the subject; rounded down to a power of two), each with a share of
    // stepsPerCall (the interpreter's; the JIT, about ten times faster per step, gets eight
    // times as many); a start that needs more than its share is then tried alone, with the
    // whole match limit. The results are the same as one call's. 0 for startsPerCall: one call tries every start (the loop the bounded one is
    // compared with).
    std::size_t startsPerCall = 64 * 1024;
    std::uint32_t stepsPerCall = 2'000'000;
    // Bound on what one run may build: the match table of a Search and the text of a
    // Substitute. Many groups over a long text, or "$'" over many matches, grow quadratically
    // and would otherwise take memory until the program dies.
    std::size_t resultBytes = std::size_t{512} << 20;
};

class RegexObject {
public:
    RegexObject();
    ~RegexObject();
    RegexObject(const RegexObject&) = delete;
    RegexObject& operator=(const RegexObject&) = delete;

    // Compiles pattern (JavaScript-like dialect; caseSensitive false means ignore case) and runs
    // it over subject: the first match only, or every match when global. True when the
    // expression was accepted and the search ran to its end; MatchCount may still be 0.
    bool Search(std::string_view pattern, std::string subject, bool caseSensitive, bool multiline,
                bool global);
    // The same over a shared text, which the results then share instead of copying it.
    bool Search(std::string_view pattern, std::shared_ptr<const std::string> subject, bool caseSensitive,
                bool multiline, bool global);
    // The same for a subject already known to be valid UTF-8: it is not checked again.
    bool Search(std::string_view pattern, CheckedUtf8 subject, bool caseSensitive, bool multiline,
                bool global);

    int MatchCount() const;
    std::string MatchText(int i) const;         // 1-based
    int SubMatchCount() const;                  // groups of the expression; 0 without a match
    std::string SubMatchText(int i, int j) const; // 1-based; empty for an unset group
    // The subject with the first match (or every match after a global Search) replaced.
    // Replacement follows JavaScript: $$ $& $` $' $1..$99 (two digits only when that group
    // exists), $<name> when the expression names groups; anything else stands for itself.
    // Empty when there is no match set or the result would pass SearchLimits::resultBytes.
    std::string Substitute(std::string_view replacement) const;
    // Like Substitute, but tells a result that would be too large (nothing) apart from an
    // empty one.
    std::optional<std::string> trySubstitute(std::string_view replacement) const;

    SearchError lastError() const { return m_lastError; }
    // Set when lastError() is Runaway.
    RunawayCause runawayCause() const { return m_runawayCause; }
    // Offset (in bytes) at which the expression failed to compile, and the engine's words.
    std::size_t errorOffset() const { return m_errorOffset; }
    const std::string& errorMessage() const { return m_errorMessage; }

    // The matches of the last successful Search, or null.
    std::shared_ptr<const MatchSet> matches() const { return m_matches; }

    void setLimits(const SearchLimits& limits) { m_limits = limits; }
    // Off: every match runs in PCRE2's interpreter. Results must not depend on it; tests compare.
    void setJitAllowed(bool allowed) { m_jitAllowed = allowed; }
    const SearchLimits& limits() const { return m_limits; }
    // Safe from any thread: a running or the next Search stops at its next match (or its next
    // engine call) and fails as Cancelled, until resetCancel() is called.
    void requestCancel() { m_cancel.store(true); }
    void resetCancel() { m_cancel.store(false); }
    // Once a find-all has found `count` matches, or some after searching `afterMs`, handOff is
    // called with them, on the searching thread, while the search goes on: they are final (a
    // later match never changes an earlier one), so a long search can show its first results
    // early. Every Search calls it at most once, and not at all when it ends first; 0 or an
    // empty function: never.
    void setFirstMatchesHandOff(std::size_t count, int afterMs,
                                std::function<void(std::shared_ptr<const MatchSet>)> handOff)
    {
        m_firstMatchesAt = count;
        m_firstMatchesAfterMs = afterMs;
        m_firstMatches = std::move(handOff);
    }
    // Safe from any thread: how far into its subject the running (or last) Search got, in
    // bytes; a figure for a progress report, not an offset to rely on.
    std::size_t searchedBytes() const { return m_searched.load(std::memory_order_relaxed); }

    // Whether a search may look for the literal texts every match must contain before it runs
    // the engine (on by default). The results are the same either way; off is the plain loop
    // the prefiltered one is compared with.
    void setLiteralPrefilter(bool enabled) { m_literalPrefilter = enabled; }

private:
    struct Scratch;
    bool run(std::string_view pattern, std::shared_ptr<const std::string> subject, bool subjectChecked,
             bool caseSensitive, bool multiline, bool global);

    SearchLimits m_limits;
    // The JIT stack and match context, made once and kept for every later Search.
    std::unique_ptr<Scratch> m_scratch;
    std::shared_ptr<const MatchSet> m_matches;
    SearchError m_lastError = SearchError::None;
    RunawayCause m_runawayCause = RunawayCause::None;
    std::size_t m_errorOffset = 0;
    std::string m_errorMessage;
    std::atomic<bool> m_cancel{false};
    std::atomic<std::size_t> m_searched{0};
    std::size_t m_firstMatchesAt = 0;
    int m_firstMatchesAfterMs = 0;
    std::function<void(std::shared_ptr<const MatchSet>)> m_firstMatches;
    bool m_jitAllowed = true;
    bool m_literalPrefilter = true;
};


} // namespace nimra::regex
