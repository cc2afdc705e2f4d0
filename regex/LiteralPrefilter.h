#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Finding where a match can be before the engine looks: every match of some expressions must
// contain one of a few literal texts, and a vector search for those is many times faster than
// the engine's own walk over a long text with few matches.
namespace nimra::regex {

// Texts of which every match contains at least one (compared ignoring ASCII case when caseless).
struct LiteralChoice {
    std::vector<std::string> alternatives;
    bool caseless = false;
};

// Finds the first place where any of a set of literal texts occurs, with a vector filter and a
// full comparison at each position the filter lets through. The filter compares two well-chosen
// bytes of each literal 16 or 32 positions at a time; for two to eight literals of three bytes
// or more it looks up the first three bytes of all of them at once (a "Teddy" filter, after
// Hyperscan's), whose work does not grow with the number of literals.
class LiteralFinder {
public:
    // A finder for one choice, or null when it cannot be searched for soundly or cheaply
    // enough (an empty alternative, too many alternatives, or a caseless literal whose letters
    // all have case partners outside ASCII, like k and the Kelvin sign).
    static std::unique_ptr<LiteralFinder> create(const LiteralChoice& choice);
    // The choice among several, all required, that promises the fewest false candidates.
    static std::unique_ptr<LiteralFinder> best(const std::vector<LiteralChoice>& choices);

    // Offset of the first occurrence at or after `from`, or npos.
    std::size_t find(std::string_view text, std::size_t from) const;
    // Estimated share of text positions the finder stops at, for comparing choices.
    double expectedHitRate() const { return m_hitRate; }

    struct Needle {
        std::string bytes; // lowercase ASCII letters where caseless
        bool caseless = false;
        std::size_t first = 0, second = 0; // offsets of the two filter bytes
    };

private:
    LiteralFinder() = default;
    bool matchesAt(const char* p, const Needle& needle) const;
    std::size_t findScalar(std::string_view text, std::size_t from) const;
    std::size_t findSse2(std::string_view text, std::size_t from) const;
    std::size_t findAvx2(std::string_view text, std::size_t from) const;
    std::size_t findTeddyAvx2(std::string_view text, std::size_t from) const;
    void buildTeddyTables();
    std::size_t firstConfirmed(const std::uint32_t* masks, std::uint32_t any, std::string_view text,
                               std::size_t p) const;

    std::vector<Needle> m_needles;
    std::size_t m_reach = 0; // the furthest filter byte from a needle's start
    double m_hitRate = 1.0;
    // Teddy's tables: for each of the first three bytes, the needles (one bit each) that
    // accept a byte's low nibble, and those that accept its high nibble; 16 entries, twice,
    // for the two halves of a 32-byte register.
    bool m_teddy = false;
    std::uint8_t m_lowNibble[3][32] = {};
    std::uint8_t m_highNibble[3][32] = {};
};

} // namespace nimra::regex

namespace nimra::regex {

// The finder for the literals every match of the expression must contain, or null when the
// expression may match a line break (its candidates could not be told by line) or needs no
// literal the finder can search for.
std::unique_ptr<LiteralFinder> prefilterFor(std::string_view pattern, bool caseless, bool multiline);

} // namespace nimra::regex
