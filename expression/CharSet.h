#pragma once

#include "expression/ExpressionModel.h"

#include <string>
#include <utility>
#include <vector>

// Sets of code points as sorted, disjoint, non-adjacent ranges: what one character position of
// an expression can match. Used by the facts and the descriptions; not part of the public model.
namespace nimra::regex::detail {

class CharSet {
public:
    static constexpr char32_t kMax = 0x10FFFF;

    static CharSet all() { return range(0, kMax); }
    static CharSet one(char32_t c) { return range(c, c); }
    static CharSet range(char32_t lo, char32_t hi)
    {
        CharSet s;
        if (lo <= hi)
            s.m_ranges.emplace_back(lo, hi);
        return s;
    }

    bool empty() const { return m_ranges.empty(); }
    bool isAll() const
    {
        return m_ranges.size() == 1 && m_ranges[0].first == 0 && m_ranges[0].second == kMax;
    }
    bool contains(char32_t c) const;
    const std::vector<std::pair<char32_t, char32_t>>& ranges() const { return m_ranges; }

    void add(char32_t lo, char32_t hi);
    void add(const CharSet& other);
    CharSet complement() const;
    CharSet intersect(const CharSet& other) const;
    // The other case of every ASCII letter and the few other characters PCRE2 folds together
    // with them (k with KELVIN SIGN, s with LONG S).
    CharSet withCaseVariants() const;
    // A character of the set good for showing: printable ASCII first when there is one.
    char32_t sample() const;

private:
    std::vector<std::pair<char32_t, char32_t>> m_ranges;
};

// What one class item or class escape (\d, \p{L}, [:alpha:]) matches; unknown property names
// give every character. Ruby reads \h as a hex digit.
CharSet setOfEscape(std::string_view escape, EscapeReading reading = EscapeReading::Pcre2);
CharSet setOfPosix(std::string_view name);
// What a CharClass or AnyChar node matches, options applied.
CharSet setOfNode(const ExpressionTree& tree, const ExpressionNode& node,
                  const DialectOptions& options);

} // namespace nimra::regex::detail
