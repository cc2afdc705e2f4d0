/*
 * Implements the range-list operations of CharSet and maps class escapes, POSIX names, dots and
 * class nodes to such sets. The operations that build or change a set keep its ranges sorted,
 * disjoint and non-adjacent: add merges on insertion, while complement and intersect emit their
 * ranges in order directly. setOfNode is the main entry: it unions single items, ranges,
 * setOfEscape and setOfPosix results, then applies case folding, bracket negation and the widening
 * beyond ASCII, in that order. sample picks a readable member of a finished set.
 */
#include "expression/CharSet.h"

#include <algorithm>

namespace nimra::regex::detail {

bool CharSet::contains(char32_t c) const
{
    // Finds the first range starting above c; only the range just before it can hold c. Example:
    // ranges [a-c],[x-z] and c='b' gives the second range, and the one before it ends at 'c' >=
    // 'b'.
    const auto it = std::upper_bound(
        m_ranges.begin(), m_ranges.end(), c,
        [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
    return it != m_ranges.begin() && std::prev(it)->second >= c;
}

void CharSet::add(char32_t lo, char32_t hi)
{
    // An empty or reversed range adds nothing.
    if (lo > hi)
        return;
    // Insert, then merge what now overlaps or touches.
    auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), std::make_pair(lo, hi));
    it = m_ranges.insert(it, {lo, hi});
    // The new range joins its predecessor when that one overlaps it or ends just before it, so
    // merging starts there.
    if (it != m_ranges.begin() && std::prev(it)->second + 1 >= it->first)
        --it;
    auto next = it + 1;
    // Swallows every following range that overlaps or touches. Example: [a-c],[x-z] plus
    // add('d','w') joins c with d, then w with x, leaving [a-z].
    while (next != m_ranges.end() && it->second + 1 >= next->first) {
        it->second = std::max(it->second, next->second);
        ++next;
    }
    // The swallowed ranges are erased in one step, after their ends were folded into it.
    m_ranges.erase(it + 1, next);
}

void CharSet::add(const CharSet& other)
{
    for (const auto& [lo, hi] : other.m_ranges)
        add(lo, hi);
}

CharSet CharSet::complement() const
{
    CharSet out;
    // Walks the gaps between sorted ranges; next is the first code point not yet covered.
    char32_t next = 0;
    for (const auto& [lo, hi] : m_ranges) {
        if (lo > next)
            out.m_ranges.emplace_back(next, lo - 1);
        next = hi + 1;
    }
    // When the last range ends at kMax, next is kMax + 1 and no tail gap is added.
    if (next <= kMax)
        out.m_ranges.emplace_back(next, kMax);
    return out;
}

CharSet CharSet::intersect(const CharSet& other) const
{
    CharSet out;
    std::size_t i = 0, j = 0;
    // Two-pointer walk over both sorted lists; the overlap of the current pair is kept when
    // non-empty.
    while (i < m_ranges.size() && j < other.m_ranges.size()) {
        const char32_t lo = std::max(m_ranges[i].first, other.m_ranges[j].first);
        const char32_t hi = std::min(m_ranges[i].second, other.m_ranges[j].second);
        if (lo <= hi)
            out.m_ranges.emplace_back(lo, hi);
        // Advances whichever range ends first, since it can overlap nothing further in the other
        // list.
        if (m_ranges[i].second < other.m_ranges[j].second)
            ++i;
        else
            ++j;
    }
    return out;
}

CharSet CharSet::withCaseVariants() const
{
    CharSet out = *this;
    // Folding works on ASCII letters only, by the fixed distance of 32 between the two cases.
    const CharSet upper = intersect(range('A', 'Z'));
    const CharSet lower = intersect(range('a', 'z'));
    for (const auto& [lo, hi] : upper.m_ranges)
        out.add(lo + 32, hi + 32);
    for (const auto& [lo, hi] : lower.m_ranges)
        out.add(lo - 32, hi - 32);
    // Checked after the ASCII step so that 'K' in the input already brought in 'k' and, through
    // it, the KELVIN SIGN.
    if (out.contains('k') || out.contains(0x212A)) {
        out.add('k', 'k');
        out.add('K', 'K');
        out.add(0x212A, 0x212A);
    }
    if (out.contains('s') || out.contains(0x17F)) {
        out.add('s', 's');
        out.add('S', 'S');
        out.add(0x17F, 0x17F);
    }
    return out;
}

char32_t CharSet::sample() const
{
    // An empty set gives 0.
    if (m_ranges.empty())
        return 0;
    const CharSet printable = intersect(range(0x21, 0x7E));
    if (!printable.empty()) {
        // Prefer a letter or digit: "a" reads better than "!".
        for (const CharSet& nice : {range('a', 'z'), range('0', '9'), range('A', 'Z')}) {
            const CharSet s = printable.intersect(nice);
            if (!s.empty())
                return s.m_ranges.front().first;
        }
        return printable.m_ranges.front().first;
    }
    // A space or control character before anything beyond ASCII, whose classes are not all
    // tabled (see setOfNode).
    const CharSet ascii = intersect(range(0, 0x7F));
    if (!ascii.empty())
        return ascii.m_ranges.front().first;
    // Code points 0x80 to 0xA0 are skipped here and reached only by the last fallback.
    const CharSet visible = intersect(range(0xA1, kMax));
    if (!visible.empty())
        return visible.m_ranges.front().first;
    return m_ranges.front().first;
}

namespace {

CharSet digits()
{
    return CharSet::range('0', '9');
}
CharSet word()
{
    CharSet s = CharSet::range('0', '9');
    s.add('A', 'Z');
    s.add('a', 'z');
    s.add('_', '_');
    return s;
}
CharSet space()
{
    CharSet s = CharSet::range('\t', '\r');
    s.add(' ', ' ');
    return s;
}
CharSet horizontal()
{
    CharSet s = CharSet::one('\t');
    for (const char32_t c : {0x20u, 0xA0u, 0x1680u, 0x180Eu, 0x202Fu, 0x205Fu, 0x3000u})
        s.add(c, c);
    s.add(0x2000, 0x200A);
    return s;
}
CharSet vertical()
{
    CharSet s = CharSet::range('\n', '\r');
    s.add(0x85, 0x85);
    s.add(0x2028, 0x2029);
    return s;
}

} // namespace

CharSet setOfEscape(std::string_view escape, EscapeReading reading)
{
    // Anything shorter than a backslash and a letter is read as matching every character.
    if (escape.size() < 2)
        return CharSet::all();
    // The letter after the backslash decides the set; any text after it is not read.
    const char c = escape[1];
    if (reading == EscapeReading::Ruby && (c == 'h' || c == 'H')) {
        CharSet hex = CharSet::range('0', '9');
        hex.add('a', 'f');
        hex.add('A', 'F');
        return c == 'h' ? hex : hex.complement();
    }
    switch (c) {
    case 'd':
        return digits();
    case 'D':
        return digits().complement();
    case 'w':
        return word();
    case 'W':
        return word().complement();
    case 's':
        return space();
    case 'S':
        return space().complement();
    case 'h':
        return horizontal();
    case 'H':
        return horizontal().complement();
    case 'v':
        return vertical();
    case 'V':
        return vertical().complement();
    default:
        return CharSet::all(); // \p and \P: Unicode properties are not tabled here
    }
}

CharSet setOfPosix(std::string_view name)
{
    // Each name maps to its ASCII meaning; unknown names give every character.
    auto r = CharSet::range;
    if (name == "alpha") {
        CharSet s = r('a', 'z');
        s.add('A', 'Z');
        return s;
    }
    if (name == "lower")
        return r('a', 'z');
    if (name == "upper")
        return r('A', 'Z');
    if (name == "digit")
        return digits();
    if (name == "alnum") {
        CharSet s = r('a', 'z');
        s.add('A', 'Z');
        s.add('0', '9');
        return s;
    }
    if (name == "word")
        return word();
    if (name == "xdigit") {
        CharSet s = r('0', '9');
        s.add('a', 'f');
        s.add('A', 'F');
        return s;
    }
    if (name == "space")
        return space();
    if (name == "blank") {
        CharSet s = CharSet::one('\t');
        s.add(' ', ' ');
        return s;
    }
    if (name == "cntrl") {
        CharSet s = r(0, 0x1F);
        s.add(0x7F, 0x7F);
        return s;
    }
    if (name == "ascii")
        return r(0, 0x7F);
    if (name == "graph")
        return r(0x21, 0x7E);
    if (name == "print")
        return r(0x20, 0x7E);
    if (name == "punct") {
        CharSet s = r('!', '/');
        s.add(':', '@');
        s.add('[', '`');
        s.add('{', '~');
        return s;
    }
    return CharSet::all();
}

CharSet setOfNode(const ExpressionTree& tree, const ExpressionNode& node,
                  const DialectOptions& options)
{
    const unsigned flags = effectiveFlags(node, options);
    if (node.kind == NodeKind::AnyChar) {
        // Under DotAll only a node spelled "." takes every character; other AnyChar spellings keep
        // the line-end exclusion below.
        if ((flags & inline_flag::DotAll) && node.text == ".")
            return CharSet::all();
        if (tree.newlineChanged)
            return CharSet::all(); // the line ends are not the usual ones: do not guess
        CharSet s = CharSet::one('\n');
        s.add('\r', '\r');
        // Everything except \n and \r.
        return s.complement();
    }
    if (node.kind == NodeKind::Literal) {
        return CharSet::all(); // not used for literals
    }
    CharSet s;
    // Where \d, \w, [:alpha:]... take every script (PHP's and Python's engines), their
    // members beyond ASCII are not tabled here: the class is read as exact on ASCII and as
    // holding every other character. That only adds matches, so no ambiguity is missed, and an
    // attack built on it stays in ASCII, which such a class matches as tabled.
    bool beyondAsciiUnknown = false;
    for (const ClassItem& item : node.items) {
        // Negated POSIX items are complemented on their own before joining the union, unlike the
        // bracket's negation below.
        switch (item.kind) {
        case ClassItem::Kind::Char:
            s.add(item.first, item.first);
            break;
        case ClassItem::Kind::Range:
            s.add(item.first, item.last);
            break;
        case ClassItem::Kind::Escape:
            beyondAsciiUnknown = beyondAsciiUnknown || tree.ucp;
            s.add(setOfEscape(item.text, tree.reading));
            break;
        case ClassItem::Kind::Posix: {
            beyondAsciiUnknown = beyondAsciiUnknown || tree.ucp;
            const CharSet p = setOfPosix(item.text);
            s.add(item.negated ? p.complement() : p);
            break;
        }
        }
    }
    // Folding comes before negation, so caseless [^a] excludes both 'a' and 'A'.
    if (flags & inline_flag::Caseless)
        s = s.withCaseVariants();
    // A bracketed class's negation applies to its members; a lone escape such as \D is
    // already its own complement.
    if (node.bracketed && node.negated)
        s = s.complement();
    // Added after the complement, so a negated class still holds every non-ASCII character when
    // its items take every script.
    if (beyondAsciiUnknown)
        s.add(0x80, 0x10FFFF);
    return s;
}

} // namespace nimra::regex::detail
