#pragma once

#include "regex/RegexObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Replacing every match of a set, JavaScript's way: $$ $& $` $' $1..$99 (two digits only when
// that group exists), $<name> when the expression names groups; anything else stands for itself.
namespace nimra::regex {

// A replacement text read once, for all the matches it is written for: literal pieces and the
// parts of a match it names.
class ReplacementTemplate {
public:
    ReplacementTemplate(std::string_view replacement, const MatchSet& set);

    // The bytes of match i's replacement; start and end are the match's own, read once by the
    // caller, which walks the matches in order.
    std::size_t sizeFor(const MatchSet& set, std::size_t i, std::size_t start, std::size_t end) const;
    // Writes match i's replacement at out and returns the end of what it wrote.
    char* write(char* out, const MatchSet& set, std::size_t i, std::size_t start, std::size_t end) const;

private:
    enum class Kind : std::uint8_t { Text, Group, Before, After };
    struct Part {
        Kind kind;
        std::size_t a; // Text: offset into m_text; Group: its number (0, the whole match)
        std::size_t b; // Text: end offset
    };
    void addText(std::string_view text);
    void addPart(Kind kind, std::size_t number = 0) { m_parts.push_back({kind, number, 0}); }

    std::string m_text;
    std::vector<Part> m_parts;
};

// The whole result, measured before it is written: a result past the limit is refused before
// any of it is written, and the result is written into memory of its exact size. It is written
// in slices of matches, so that a caller can take one slice while the next is written.
class Substitution {
public:
    static constexpr std::size_t kMatchesPerSlice = 1 << 14;

    // Nothing when the result would pass maxBytes.
    static std::optional<Substitution> plan(std::shared_ptr<const MatchSet> set, std::string_view replacement,
                                            std::size_t maxBytes);

    std::size_t size() const { return m_size; }
    // At least one: the text after the last match goes with the last slice.
    std::size_t sliceCount() const { return m_sliceSizes.size(); }
    std::size_t sliceSize(std::size_t slice) const { return m_sliceSizes[slice]; }
    // Writes slice's sliceSize(slice) bytes at out.
    void writeSlice(char* out, std::size_t slice) const;
    std::string whole() const;

private:
    Substitution(std::shared_ptr<const MatchSet> set, std::string_view replacement);

    std::shared_ptr<const MatchSet> m_set;
    ReplacementTemplate m_template;
    std::vector<std::size_t> m_sliceSizes;
    std::size_t m_size = 0;
};

} // namespace nimra::regex
