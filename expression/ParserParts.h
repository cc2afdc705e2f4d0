#pragma once

// The parser's own pieces, shared by the files that read one part of the grammar each:
// escapes, character classes, groups and their options, quantifiers. Not for use outside
// expression/.

#include "expression/ExpressionModel.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimra::regex::parsing {

using F = unsigned;
constexpr std::size_t npos = std::string_view::npos;
constexpr int kMaxRepeat = 65535; // PCRE2's bound on the numbers of a {} quantifier

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
inline bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}
inline bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}
inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One character at i: its code point and byte length. A byte that does not start a valid
// sequence counts as a character of its own (PCRE2 refuses such an expression anyway).
inline char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& len)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    len = 1;
    if (b0 < 0x80)
        return b0;
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        return b0;
    }
    if (i + static_cast<std::size_t>(extra) >= s.size())
        return b0;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return b0;
        cp = (cp << 6) | (b & 0x3F);
    }
    len = static_cast<std::size_t>(extra) + 1;
    return cp;
}

// What a backslash sequence stands for.
struct Escape {
    enum class Kind {
        Char,         // cp
        ClassEscape,  // \d \D \w \W \s \S \h \H \v \V \p.. \P..
        AnyChar,      // \N
        Anchor,       // anchor
        Boundary,     // \b \B (negated)
        Backref,      // number (0 when by name) / name
        Quantifiable, // \R \X \C \g<..> \g'..': unexplained, may be repeated
        Fixed,        // \K: unexplained, may not be repeated
        QuoteStart,   // \Q
        QuoteEnd,     // \E
        Bad,          // refused by PCRE2
    };
    Kind kind = Kind::Char;
    char32_t cp = 0;
    bool negated = false;
    AnchorKind anchor = AnchorKind::TextStart;
    int number = 0;
    std::string name;
    std::size_t end = 0; // just past the sequence
};

// The bounds of a {n}, {n,} or {n,m} quantifier starting at the "{" at i (10.42 takes no other
// form: "{,m}" and spaces make the brace a literal).
bool readBraces(std::string_view p, std::size_t i, int& min, int& max, std::size_t& end,
                bool& tooBig);
// PCRE2's test for "[:name:]" (also "[.x.]", "[=x=]") starting at the "[" at i.
bool posixSyntax(std::string_view p, std::size_t i, std::size_t& terminatorAt);
bool isNameChar(std::string_view p, std::size_t i);

class Parser {
public:
    Parser(std::string_view pattern, ExpressionTree& tree) : m_p(pattern), m_tree(tree)
    {
        if (tree.reading == EscapeReading::JavaScript)
            countGroups();
    }
    void run();

private:
    struct Frame {
        int node = -1; // the group (or conditional) node; -1 for the whole expression
        std::size_t begin = 0;
        std::vector<int> branches;
        std::vector<int> items;
        std::size_t branchBegin = 0;
        int quantifiable = -1; // index into items of what a quantifier would repeat
        F savedOn = 0, savedOff = 0;
        bool branchReset = false;
        int resetBase = 0;
        int resetMax = 0;
        bool conditional = false;
        bool conditionPending = false; // an assertion condition is still to come
        int condition = -1;
    };
    struct LiteralTail {
        std::size_t lastBegin = 0, lastEnd = 0, lastText = 0, prevEnd = 0;
        F on = 0, off = 0;
    };

    int add(NodeKind kind, std::size_t begin, std::size_t end)
    {
        ExpressionNode n;
        n.kind = kind;
        n.begin = begin;
        n.end = end;
        n.flagsOn = m_on;
        n.flagsOff = m_off;
        m_tree.nodes.push_back(std::move(n));
        return static_cast<int>(m_tree.nodes.size()) - 1;
    }
    ExpressionNode& node(int i) { return m_tree.nodes[static_cast<std::size_t>(i)]; }
    Frame& top() { return m_frames.back(); }
    bool extended() const { return (m_on & inline_flag::Extended) != 0; }
    bool extendedMore() const { return (m_on & inline_flag::ExtendedMore) != 0; }

    void invalid(int n)
    {
        node(n).valid = false;
        m_tree.readCleanly = false;
    }
    // Items: quantifiable ones become the target of a following quantifier; fixed ones end it.
    void pushItem(int n, bool quantifiable)
    {
        top().conditionPending = false;
        top().items.push_back(n);
        top().quantifiable = quantifiable ? static_cast<int>(top().items.size()) - 1 : -1;
    }
    // Comments sit between an item and its quantifier without separating them.
    void pushTransparent(int n)
    {
        top().conditionPending = false;
        top().items.push_back(n);
    }

    void addLiteral(std::size_t begin, std::size_t end, char32_t cp);
    void startItems();
    bool newlineAt(std::size_t i, std::size_t& len) const;
    bool skipGap();
    Escape readEscape(std::size_t at, bool inClass);
    Escape readPcre2Escape(std::size_t at, bool inClass);
    // JavaScript's reading (without the u flag) of the escape at at.
    Escape readJavaScriptEscape(std::size_t at, bool inClass);
    // Python's re: PCRE2's forms for the escapes both have, an error for the ones it lacks.
    Escape readPythonEscape(std::size_t at, bool inClass);
    // RE2's, Java's and JavaScript's with the u flag: PCRE2's forms for the escapes they share,
    // an error for the letters (and, in JavaScript, the other characters) they lack.
    Escape readStrictEscape(std::size_t at, bool inClass);
    // Ruby's (Onigmo): \h is a hex digit, \v a character, and a letter it does not know is
    // that letter.
    Escape readRubyEscape(std::size_t at, bool inClass);
    bool javascript() const { return m_tree.reading == EscapeReading::JavaScript; }
    // The groups of the whole expression, which JavaScript's \1 and \k look at before reading.
    void countGroups();
    void parseEscape();
    void parseClass();
    void parseOpen();
    void parseClose();
    void parseBar();
    void parseQuantifier(std::size_t begin, std::size_t end, int min, int max, bool tooBig);
    void openGroup(int n, std::size_t begin, std::size_t bodyBegin);
    int finishBranch(Frame& f, std::size_t end);
    void closeFrame(std::size_t end, bool missingParen);
    void setOptions(std::string_view letters, F& on, F& off, bool& bad) const;
    void finish();

    std::string_view m_p;
    ExpressionTree& m_tree;
    std::size_t m_i = 0;
    std::vector<Frame> m_frames;
    F m_on = 0, m_off = 0;
    int m_captures = 0;
    int m_allCaptures = 0; // JavaScript: every capturing group of the expression
    bool m_anyNamed = false;
    bool m_inQuote = false;
    int m_newline = 0;  // 0 ANYCRLF, 1 CR, 2 LF, 3 CRLF, 4 ANY, 5 NUL
    int m_literal = -1; // the Literal node that may take the next character
    LiteralTail m_tail;
    std::vector<std::pair<int, std::string>>
        m_nameRefs; // backreferences by name, resolved at the end
    std::vector<int> m_numberRefs;
};

} // namespace nimra::regex::parsing
