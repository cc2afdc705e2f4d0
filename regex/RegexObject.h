#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The outcome of one Search: immutable, so views of the results may keep it alive while the
// next Search builds a new one.
class MatchSet {
public:
    MatchSet(std::string subject, std::size_t groupCount);

    const std::string& subject() const { return m_subject; }
    std::size_t count() const { return m_offsets.size() / stride(); }
    std::size_t groupCount() const { return m_groupCount; }

    // 0-based match i; group 0 is the whole match. An unset group gives an empty view.
    std::string_view group(std::size_t i, std::size_t j) const;
    std::string_view match(std::size_t i) const { return group(i, 0); }
    std::size_t start(std::size_t i) const { return m_offsets[i * stride()]; }
    std::size_t end(std::size_t i) const { return m_offsets[i * stride() + 1]; }

private:
    friend class RegexObject;
    std::size_t stride() const { return 2 * (m_groupCount + 1); }

    std::string m_subject;
    std::size_t m_groupCount;
    std::vector<std::size_t> m_offsets; // start/end pairs for group 0..groupCount of each match
};

struct SearchLimits {
    // Bounds one match attempt: enough for any sane expression, small enough that a
    // catastrophic backtracker gives up within about a second.
    std::uint32_t matchLimit = 50'000'000;
    std::uint32_t heapLimitKiB = 512 * 1024;
    // Wall-clock bound for a whole Search, checked between matches.
    std::uint32_t deadlineMs = 2000;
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

    int MatchCount() const;
    std::string MatchText(int i) const;         // 1-based
    int SubMatchCount() const;                  // groups of the expression; 0 without a match
    std::string SubMatchText(int i, int j) const; // 1-based; empty for an unset group
    // The subject with the first match (or every match after a global Search) replaced.
    // Replacement follows JavaScript: $$ $& $` $' $1..$99 (two digits only when that group
    // exists); anything else stands for itself.
    // Empty when there is no match set or the result would pass SearchLimits::resultBytes.
    std::string Substitute(std::string_view replacement) const;
    // Like Substitute, but tells a result that would be too large (nothing) apart from an
    // empty one.
    std::optional<std::string> trySubstitute(std::string_view replacement) const;

    SearchError lastError() const { return m_lastError; }
    // Offset (in bytes) at which the expression failed to compile, and the engine's words.
    std::size_t errorOffset() const { return m_errorOffset; }
    const std::string& errorMessage() const { return m_errorMessage; }

    // The matches of the last successful Search, or null.
    std::shared_ptr<const MatchSet> matches() const { return m_matches; }

    void setLimits(const SearchLimits& limits) { m_limits = limits; }
    const SearchLimits& limits() const { return m_limits; }
    // Safe from any thread: a running or the next Search stops at its next match and fails as
    // Cancelled, until resetCancel() is called.
    void requestCancel() { m_cancel.store(true); }
    void resetCancel() { m_cancel.store(false); }

private:
    SearchLimits m_limits;
    std::shared_ptr<const MatchSet> m_matches;
    SearchError m_lastError = SearchError::None;
    std::size_t m_errorOffset = 0;
    std::string m_errorMessage;
    std::atomic<bool> m_cancel{false};
};

// The JavaScript replacement rules over one match; appends to out. False, with out holding a
// part of the replacement, when out would grow past maxBytes.
bool appendReplacement(std::string& out, std::string_view replacement, const MatchSet& set,
                       std::size_t matchIndex, std::size_t maxBytes = static_cast<std::size_t>(-1));

} // namespace nimra::regex
