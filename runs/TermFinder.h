#pragma once

#include "regex/RegexObject.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finding the highlight terms in a text: case-insensitive, forward, without overlap between
// the occurrences of one term. All terms are found in one sweep over the UTF-8 text, so the
// matched texts of a large run cost one pass over the source instead of one per term.
namespace nimra::runs {

// The pieces of a terms text: the text before each "|||" (also when empty), and what follows
// the last separator when it is not empty. Views into `terms`.
std::vector<std::string_view> splitHighlightTerms(std::string_view terms);

// The text with its simple Unicode case folding applied to every character; a byte that starts
// no valid UTF-8 character is kept as it is.
std::u32string foldCase(std::string_view utf8);

// The non-empty pieces, each kept once (the same text under case folding colours the same
// characters) at the place of its last appearance, so that the last piece still comes last.
std::vector<std::string_view> distinctTerms(const std::vector<std::string_view>& pieces);

// Appends every matched text of `matches` followed by "|||" to `terms`, as the hand-off after a
// match run does. A text that is already among the terms moves to the end instead of being added
// twice: colouring and the final selection come out the same, and the terms of a run with
// millions of matches cannot pile up run after run.
void appendMatchedTexts(std::string& terms, const regex::MatchSet& matches);

struct Occurrence {
    std::size_t start = 0; // byte offsets into the text
    std::size_t end = 0;
    std::size_t term = 0; // index into the finder's terms
};

class TermFinder {
public:
    // Empty terms are ignored. Terms are compared after case folding.
    explicit TermFinder(const std::vector<std::string_view>& terms);

    std::size_t termCount() const { return m_termStarts.size(); }

    // Goes on through `text` (the same text on every call) for at least `maxBytes` more bytes
    // and appends the occurrences found, in order of their end. True once the text is done.
    // Once `until` has passed it stops sooner, at the end of a character (the clock is read
    // every few dozen characters): how long a stretch of text takes varies a hundredfold with
    // how many terms it nearly matches, so only a time bound keeps a call short.
    bool scan(std::string_view text, std::size_t maxBytes, std::vector<Occurrence>& found,
              std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());
    std::size_t position() const { return m_pos; }

    // The last occurrence of the last term that occurs at all: the selection a pass ends with.
    std::optional<Occurrence> finalSelection() const;

    // Every occurrence in one call.
    static std::vector<Occurrence> findAll(std::string_view text, const std::vector<std::string_view>& terms);

private:
    struct LengthGroup {
        std::size_t length = 0; // in characters
        std::uint64_t power = 1; // kBase^length
        std::vector<std::uint64_t> filter; // bit set over hash values: a quick "surely not"
        // The group's terms by hash in one flat table (open addressing, probed in order), the
        // term number + 1 in `term`, 0 for a free entry. A lookup reads a cache line or two; a
        // node-based map chased pointers through tens of megabytes for a hand-off of a million
        // words, which was most of the colouring's time.
        struct Entry {
            std::uint64_t hash = 0;
            std::size_t term = 0;
        };
        std::vector<Entry> byHash;
        void add(std::uint64_t hash, std::size_t term);
        std::size_t firstEntry(std::uint64_t hash) const;
    };
    struct Slot {
        std::uint64_t prefixHash = 0; // hash of the folded characters before this index
        std::size_t offset = 0;       // byte offset of the character at this index
        char32_t folded = 0;          // folded character at this index
    };

    bool verify(std::size_t term, std::size_t startIndex) const;

    std::vector<char32_t> m_folded;      // the folded characters of all terms, back to back
    std::vector<std::size_t> m_termStarts;
    std::vector<std::size_t> m_termLengths;
    std::vector<std::size_t> m_nextAllowed; // character index where the next occurrence may start
    std::vector<std::optional<Occurrence>> m_last;
    std::vector<LengthGroup> m_groups;
    std::size_t m_maxLength = 0;

    std::vector<Slot> m_ring;
    std::size_t m_index = 0; // characters read so far
    std::size_t m_pos = 0;   // bytes read so far
    std::uint64_t m_hash = 0;
};

} // namespace nimra::runs
