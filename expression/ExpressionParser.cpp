#include "expression/ExpressionModel.h"

#include "dialect/Dialect.h"
#include "text/Utf8Check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace nimra::regex {

namespace {

using F = unsigned;
constexpr std::size_t npos = std::string_view::npos;
constexpr int kMaxRepeat = 65535; // PCRE2's bound on the numbers of a {} quantifier

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}
bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}
int hexValue(char c)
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
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& len)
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
                bool& tooBig)
{
    tooBig = false;
    std::size_t k = i + 1;
    auto number = [&](int& out) {
        const std::size_t start = k;
        long long v = 0;
        while (k < p.size() && isDigit(p[k])) {
            if (v <= kMaxRepeat)
                v = v * 10 + (p[k] - '0');
            ++k;
        }
        if (k == start)
            return false;
        if (v > kMaxRepeat)
            tooBig = true;
        out = static_cast<int>(std::min<long long>(v, kMaxRepeat));
        return true;
    };
    if (!number(min))
        return false;
    if (k < p.size() && p[k] == '}') {
        max = min;
        end = k + 1;
        return true;
    }
    if (k >= p.size() || p[k] != ',')
        return false;
    ++k;
    if (k < p.size() && p[k] == '}') {
        max = -1;
        end = k + 1;
        return true;
    }
    if (!number(max))
        return false;
    if (k >= p.size() || p[k] != '}')
        return false;
    end = k + 1;
    return true;
}

// PCRE2's test for "[:name:]" (also "[.x.]", "[=x=]") starting at the "[" at i.
bool posixSyntax(std::string_view p, std::size_t i, std::size_t& terminatorAt)
{
    if (p.size() - i < 4)
        return false;
    const char t = p[i + 1];
    if (t != ':' && t != '.' && t != '=')
        return false;
    for (std::size_t k = i + 2; p.size() - k >= 2; ++k) {
        if (p[k] == '\\' && (p[k + 1] == ']' || p[k + 1] == '\\')) {
            ++k;
        } else if ((p[k] == '[' && p[k + 1] == t) || p[k] == ']') {
            return false;
        } else if (p[k] == t && p[k + 1] == ']') {
            terminatorAt = k;
            return true;
        }
    }
    return false;
}

bool isNameChar(std::string_view p, std::size_t i)
{
    const char c = p[i];
    return isAsciiLetter(c) || isDigit(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

class Parser {
public:
    Parser(std::string_view pattern, ExpressionTree& tree) : m_p(pattern), m_tree(tree) {}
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
    bool m_inQuote = false;
    int m_newline = 0;  // 0 ANYCRLF, 1 CR, 2 LF, 3 CRLF, 4 ANY, 5 NUL
    int m_literal = -1; // the Literal node that may take the next character
    LiteralTail m_tail;
    std::vector<std::pair<int, std::string>>
        m_nameRefs; // backreferences by name, resolved at the end
    std::vector<int> m_numberRefs;
};

bool Parser::newlineAt(std::size_t i, std::size_t& len) const
{
    const char c = m_p[i];
    len = 1;
    switch (m_newline) {
    case 1:
        return c == '\r';
    case 2:
        return c == '\n';
    case 3:
        len = 2;
        return c == '\r' && i + 1 < m_p.size() && m_p[i + 1] == '\n';
    case 5:
        return c == '\0';
    case 4: {
        if (c == '\r' && i + 1 < m_p.size() && m_p[i + 1] == '\n') {
            len = 2;
            return true;
        }
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r')
            return true;
        std::size_t l = 0;
        const char32_t cp = decodeAt(m_p, i, l);
        len = l;
        return cp == 0x85 || cp == 0x2028 || cp == 0x2029;
    }
    default:
        if (c == '\r' && i + 1 < m_p.size() && m_p[i + 1] == '\n') {
            len = 2;
            return true;
        }
        return c == '\n' || c == '\r';
    }
}

// Skips what does not count as an item: (?#...) comments, white space and # comments in
// extended mode, empty \Q\E and stray \E. A comment becomes an Unexplained node. True when
// something was skipped.
bool Parser::skipGap()
{
    if (m_i >= m_p.size())
        return false;
    const char c = m_p[m_i];
    if (c == '(' && m_p.substr(m_i, 3) == "(?#") {
        const std::size_t begin = m_i;
        const std::size_t close = m_p.find(')', m_i + 3);
        m_i = close == npos ? m_p.size() : close + 1;
        const int n = add(NodeKind::Unexplained, begin, m_i);
        node(n).text = std::string(m_p.substr(begin, m_i - begin));
        if (close == npos)
            invalid(n);
        pushTransparent(n);
        return true;
    }
    if (c == '\\' && m_i + 1 < m_p.size()) {
        if (m_p[m_i + 1] == 'E') {
            m_i += 2;
            return true;
        }
        if (m_p[m_i + 1] == 'Q' && m_i + 3 < m_p.size() && m_p[m_i + 2] == '\\' &&
            m_p[m_i + 3] == 'E') {
            m_i += 4;
            return true;
        }
        return false;
    }
    if (!extended())
        return false;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
        ++m_i;
        return true;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
        std::size_t len = 0;
        const char32_t cp = decodeAt(m_p, m_i, len);
        if (cp == 0x85 || (cp | 1) == 0x200F || (cp | 1) == 0x2029) {
            m_i += len;
            return true;
        }
        return false;
    }
    if (c == '#') {
        const std::size_t begin = m_i;
        while (m_i < m_p.size()) {
            std::size_t len = 0;
            if (newlineAt(m_i, len)) {
                m_i += len;
                break;
            }
            ++m_i;
        }
        const int n = add(NodeKind::Unexplained, begin, m_i);
        node(n).text = std::string(m_p.substr(begin, m_i - begin));
        pushTransparent(n);
        return true;
    }
    return false;
}

void Parser::addLiteral(std::size_t begin, std::size_t end, char32_t cp)
{
    Frame& f = top();
    if (m_literal >= 0 && !f.items.empty() && f.items.back() == m_literal && m_tail.on == m_on &&
        m_tail.off == m_off && f.quantifiable == static_cast<int>(f.items.size()) - 1) {
        ExpressionNode& n = node(m_literal);
        m_tail.prevEnd = n.end;
        m_tail.lastBegin = begin;
        m_tail.lastEnd = end;
        m_tail.lastText = n.text.size();
        n.end = end;
        appendUtf8(n.text, cp);
        return;
    }
    const int n = add(NodeKind::Literal, begin, end);
    appendUtf8(node(n).text, cp);
    m_literal = n;
    m_tail = {begin, end, 0, begin, m_on, m_off};
    pushItem(n, true);
}

Escape Parser::readEscape(std::size_t at, bool inClass)
{
    Escape e;
    const std::string_view p = m_p;
    std::size_t i = at + 1;
    if (i >= p.size()) {
        e.kind = Escape::Kind::Bad;
        e.end = i;
        return e;
    }
    const char c = p[i];
    e.end = i + 1;
    auto chr = [&](char32_t cp) {
        e.kind = Escape::Kind::Char;
        e.cp = cp;
        return e;
    };
    auto bad = [&]() {
        e.kind = Escape::Kind::Bad;
        return e;
    };
    auto classEscape = [&](bool negated) {
        e.kind = Escape::Kind::ClassEscape;
        e.negated = negated;
        return e;
    };
    if (static_cast<unsigned char>(c) >= 0x80) {
        std::size_t len = 0;
        const char32_t cp = decodeAt(p, i, len);
        e.end = i + len;
        return chr(cp);
    }
    if (!isAsciiLetter(c) && !isDigit(c))
        return chr(static_cast<unsigned char>(c));

    if (isDigit(c)) {
        if (!inClass && c != '0') {
            // \1..\9, \8x, \9x and numbers of groups already opened are backreferences; other
            // numbers are octal.
            std::size_t k = i;
            long long v = 0;
            while (k < p.size() && isDigit(p[k])) {
                if (v <= 65535)
                    v = v * 10 + (p[k] - '0');
                ++k;
            }
            if (v <= 65535 && (v < 10 || c >= '8' || v <= m_captures)) {
                e.kind = Escape::Kind::Backref;
                e.number = static_cast<int>(v);
                e.end = k;
                return e;
            }
        }
        if (c >= '8')
            return chr(static_cast<unsigned char>(c));
        char32_t v = static_cast<char32_t>(c - '0');
        std::size_t k = i + 1;
        for (int n = 0; n < 2 && k < p.size() && isOctal(p[k]); ++n, ++k)
            v = v * 8 + static_cast<char32_t>(p[k] - '0');
        e.end = k;
        return chr(v);
    }

    switch (c) {
    case 'a':
        return chr(7);
    case 'e':
        return chr(27);
    case 'f':
        return chr(12);
    case 'n':
        return chr(10);
    case 'r':
        return chr(13);
    case 't':
        return chr(9);
    case 'b':
        if (inClass)
            return chr(8);
        e.kind = Escape::Kind::Boundary;
        return e;
    case 'B':
        if (inClass)
            return bad();
        e.kind = Escape::Kind::Boundary;
        e.negated = true;
        return e;
    case 'd':
    case 'w':
    case 's':
    case 'h':
    case 'v':
        return classEscape(false);
    case 'D':
    case 'W':
    case 'S':
    case 'H':
    case 'V':
        return classEscape(true);
    case 'p':
    case 'P': {
        if (i + 1 >= p.size())
            return bad();
        if (p[i + 1] == '{') {
            const std::size_t close = p.find('}', i + 2);
            if (close == npos)
                return bad();
            e.end = close + 1;
            const bool caret = close > i + 2 && p[i + 2] == '^';
            return classEscape((c == 'P') != caret);
        }
        std::size_t len = 0;
        decodeAt(p, i + 1, len);
        e.end = i + 1 + len;
        return classEscape(c == 'P');
    }
    case 'x':
        // Exactly two hex digits, or a literal x.
        if (i + 2 < p.size() && hexValue(p[i + 1]) >= 0 && hexValue(p[i + 2]) >= 0) {
            e.end = i + 3;
            return chr(static_cast<char32_t>(hexValue(p[i + 1]) * 16 + hexValue(p[i + 2])));
        }
        return chr('x');
    case 'u': {
        if (i + 1 < p.size() && p[i + 1] == '{') {
            std::size_t k = i + 2;
            unsigned long long v = 0;
            while (k < p.size() && hexValue(p[k]) >= 0) {
                if (v <= 0x10FFFFFFull)
                    v = v * 16 + static_cast<unsigned>(hexValue(p[k]));
                ++k;
            }
            if (k > i + 2 && k < p.size() && p[k] == '}') {
                e.end = k + 1;
                if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
                    return bad();
                return chr(static_cast<char32_t>(v));
            }
            return chr('u');
        }
        if (p.size() - i > 4) {
            char32_t v = 0;
            for (std::size_t k = i + 1; k <= i + 4; ++k) {
                const int h = hexValue(p[k]);
                if (h < 0)
                    return chr('u');
                v = v * 16 + static_cast<char32_t>(h);
            }
            e.end = i + 5;
            if (v >= 0xD800 && v <= 0xDFFF)
                return bad();
            return chr(v);
        }
        return chr('u');
    }
    case 'U':
        return chr('U');
    case 'c': {
        if (i + 1 >= p.size())
            return bad();
        const auto x = static_cast<unsigned char>(p[i + 1]);
        if (x < 0x20 || x > 0x7E) {
            std::size_t len = 0;
            decodeAt(p, i + 1, len);
            e.end = i + 1 + len;
            return bad();
        }
        e.end = i + 2;
        const unsigned char up = (x >= 'a' && x <= 'z') ? static_cast<unsigned char>(x - 32) : x;
        return chr(up ^ 0x40);
    }
    case 'o': {
        if (i + 1 >= p.size() || p[i + 1] != '{')
            return bad();
        std::size_t k = i + 2;
        unsigned long long v = 0;
        while (k < p.size() && isOctal(p[k])) {
            if (v <= 0x10FFFFFFull)
                v = v * 8 + static_cast<unsigned>(p[k] - '0');
            ++k;
        }
        if (k == i + 2 || k >= p.size() || p[k] != '}') {
            e.end = std::min(k + 1, p.size());
            return bad();
        }
        e.end = k + 1;
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return bad();
        return chr(static_cast<char32_t>(v));
    }
    case 'g':
        if (inClass)
            return chr('g');
        break;
    case 'N':
        if (inClass)
            return bad();
        if (i + 1 < p.size() && p[i + 1] == '{') {
            if (i + 3 < p.size() && p[i + 2] == 'U' && p[i + 3] == '+') {
                std::size_t k = i + 4;
                unsigned long long v = 0;
                while (k < p.size() && hexValue(p[k]) >= 0) {
                    if (v <= 0x10FFFFFFull)
                        v = v * 16 + static_cast<unsigned>(hexValue(p[k]));
                    ++k;
                }
                if (k > i + 4 && k < p.size() && p[k] == '}' && v <= 0x10FFFF &&
                    !(v >= 0xD800 && v <= 0xDFFF)) {
                    e.end = k + 1;
                    return chr(static_cast<char32_t>(v));
                }
                e.end = std::min(k + 1, p.size());
                return bad();
            }
            int mn = 0, mx = 0;
            std::size_t end = 0;
            bool tooBig = false;
            if (!readBraces(p, i + 1, mn, mx, end, tooBig))
                return bad();
        }
        e.kind = Escape::Kind::AnyChar;
        return e;
    case 'A':
    case 'z':
    case 'Z':
    case 'G':
        if (inClass)
            return bad();
        e.kind = Escape::Kind::Anchor;
        e.anchor = c == 'A'   ? AnchorKind::TextStart
                   : c == 'z' ? AnchorKind::TextEnd
                   : c == 'Z' ? AnchorKind::TextEndOrLastNewline
                              : AnchorKind::MatchStart;
        return e;
    case 'K':
        if (inClass)
            return bad();
        e.kind = Escape::Kind::Fixed;
        return e;
    case 'R':
    case 'X':
    case 'C':
        if (inClass)
            return bad();
        e.kind = Escape::Kind::Quantifiable;
        return e;
    case 'Q':
        e.kind = Escape::Kind::QuoteStart;
        return e;
    case 'E':
        e.kind = Escape::Kind::QuoteEnd;
        return e;
    case 'k':
        if (inClass)
            return bad();
        break;
    default:
        return bad();
    }

    // \g and \k: references by number or name.
    if (i + 1 >= p.size())
        return bad();
    const char open = p[i + 1];
    if (c == 'k' || open == '{') {
        const char close = open == '<' ? '>' : open == '\'' ? '\'' : open == '{' ? '}' : 0;
        if (!close)
            return bad();
        const std::size_t end = p.find(close, i + 2);
        if (end == npos)
            return bad();
        e.end = end + 1;
        const std::string_view inner = p.substr(i + 2, end - i - 2);
        e.kind = Escape::Kind::Backref;
        if (c == 'g' && !inner.empty()) {
            std::size_t k = 0;
            const bool sign = inner[0] == '-' || inner[0] == '+';
            if (sign)
                k = 1;
            if (k < inner.size() &&
                std::all_of(inner.begin() + static_cast<long>(k), inner.end(), isDigit)) {
                long long v = 0;
                for (std::size_t d = k; d < inner.size() && v <= 65535; ++d)
                    v = v * 10 + (inner[d] - '0');
                if (inner[0] == '-')
                    v = m_captures - v + 1;
                else if (inner[0] == '+')
                    v = m_captures + v;
                e.number = v > 0 && v <= 65535 ? static_cast<int>(v) : -1;
                return e;
            }
        }
        e.name = std::string(inner);
        return e;
    }
    if (open == '<' || open == '\'') {
        const char close = open == '<' ? '>' : '\'';
        const std::size_t end = p.find(close, i + 2);
        if (end == npos)
            return bad();
        e.end = end + 1;
        e.kind = Escape::Kind::Quantifiable;
        return e;
    }
    std::size_t k = i + 1;
    const char sign = p[k];
    if (sign == '-' || sign == '+')
        ++k;
    const std::size_t digits = k;
    long long v = 0;
    while (k < p.size() && isDigit(p[k])) {
        if (v <= 65535)
            v = v * 10 + (p[k] - '0');
        ++k;
    }
    if (k == digits)
        return bad();
    e.end = k;
    if (sign == '-')
        v = m_captures - v + 1;
    else if (sign == '+')
        v = m_captures + v;
    e.kind = Escape::Kind::Backref;
    e.number = v > 0 && v <= 65535 ? static_cast<int>(v) : -1;
    return e;
}

void Parser::parseEscape()
{
    const std::size_t begin = m_i;
    const Escape e = readEscape(m_i, false);
    m_i = e.end;
    switch (e.kind) {
    case Escape::Kind::Char:
        addLiteral(begin, e.end, e.cp);
        return;
    case Escape::Kind::QuoteStart:
        m_inQuote = true;
        return;
    case Escape::Kind::QuoteEnd:
        return;
    default:
        break;
    }
    m_literal = -1;
    int n = -1;
    bool quantifiable = true;
    switch (e.kind) {
    case Escape::Kind::ClassEscape: {
        n = add(NodeKind::CharClass, begin, e.end);
        node(n).negated = e.negated;
        ClassItem item;
        item.kind = ClassItem::Kind::Escape;
        item.text = std::string(m_p.substr(begin, e.end - begin));
        item.negated = e.negated;
        item.begin = begin;
        item.end = e.end;
        node(n).items.push_back(std::move(item));
        break;
    }
    case Escape::Kind::AnyChar:
        n = add(NodeKind::AnyChar, begin, e.end);
        node(n).text = "\\N";
        break;
    case Escape::Kind::Anchor:
        n = add(NodeKind::Anchor, begin, e.end);
        node(n).anchor = e.anchor;
        quantifiable = false;
        break;
    case Escape::Kind::Boundary:
        n = add(NodeKind::WordBoundary, begin, e.end);
        node(n).negated = e.negated;
        quantifiable = false;
        break;
    case Escape::Kind::Backref:
        n = add(NodeKind::Backreference, begin, e.end);
        node(n).number = e.number;
        node(n).name = e.name;
        if (!e.name.empty())
            m_nameRefs.emplace_back(n, e.name);
        else
            m_numberRefs.push_back(n);
        break;
    case Escape::Kind::Fixed:
    case Escape::Kind::Quantifiable:
        n = add(NodeKind::Unexplained, begin, e.end);
        node(n).text = std::string(m_p.substr(begin, e.end - begin));
        quantifiable = e.kind == Escape::Kind::Quantifiable;
        break;
    default:
        n = add(NodeKind::Unexplained, begin, e.end);
        node(n).text = std::string(m_p.substr(begin, e.end - begin));
        invalid(n);
        quantifiable = false;
        break;
    }
    pushItem(n, quantifiable);
}

void Parser::parseClass()
{
    const std::size_t begin = m_i;
    m_literal = -1;
    // [[:<:]] and [[:>:]]: start and end of a word.
    if (m_p.substr(m_i, 7) == "[[:<:]]" || m_p.substr(m_i, 7) == "[[:>:]]") {
        m_i += 7;
        const int n = add(NodeKind::Unexplained, begin, m_i);
        node(n).text = std::string(m_p.substr(begin, 7));
        pushItem(n, true); // PCRE2 reads it as \b(?=\w) or \b(?<=\w), which may be repeated
        return;
    }
    const int n = add(NodeKind::CharClass, begin, begin);
    node(n).bracketed = true;
    std::size_t posixEnd = 0;
    const bool posixOutside = posixSyntax(m_p, m_i, posixEnd);
    ++m_i;
    if (m_i < m_p.size() && m_p[m_i] == '^') {
        node(n).negated = true;
        ++m_i;
    }
    bool closed = false;
    bool quote = false;
    std::vector<ClassItem> items;

    // One member at m_i: 0 a character, 1 an escape or POSIX class, 2 the closing "]",
    // 3 the end of the expression, 4 a bad escape; -1 nothing (skipped).
    auto readAtom = [&](ClassItem& item) -> int {
        while (m_i < m_p.size()) {
            const char c = m_p[m_i];
            if (quote) {
                if (c == '\\' && m_i + 1 < m_p.size() && m_p[m_i + 1] == 'E') {
                    quote = false;
                    m_i += 2;
                    continue;
                }
                std::size_t len = 0;
                item = {};
                item.kind = ClassItem::Kind::Char;
                item.first = decodeAt(m_p, m_i, len);
                item.begin = m_i;
                item.end = m_i + len;
                m_i += len;
                return 0;
            }
            if (extendedMore() && (c == ' ' || c == '\t')) {
                ++m_i;
                continue;
            }
            if (c == ']')
                return 2;
            item = {};
            item.begin = m_i;
            std::size_t term = 0;
            if (c == '[' && posixSyntax(m_p, m_i, term)) {
                item.kind = ClassItem::Kind::Posix;
                std::size_t nameBegin = m_i + 2;
                if (m_p[nameBegin] == '^') {
                    item.negated = true;
                    ++nameBegin;
                }
                item.text = std::string(m_p.substr(nameBegin, term - nameBegin));
                m_i = term + 2;
                item.end = m_i;
                return m_p[item.begin + 1] == ':' ? 1 : 4; // [.x.] and [=x=] are refused
            }
            if (c == '\\') {
                const Escape e = readEscape(m_i, true);
                if (e.kind == Escape::Kind::QuoteStart) {
                    quote = true;
                    m_i = e.end;
                    continue;
                }
                if (e.kind == Escape::Kind::QuoteEnd) {
                    m_i = e.end;
                    continue;
                }
                item.end = e.end;
                m_i = e.end;
                if (e.kind == Escape::Kind::Char) {
                    item.kind = ClassItem::Kind::Char;
                    item.first = e.cp;
                    return 0;
                }
                if (e.kind == Escape::Kind::ClassEscape) {
                    item.kind = ClassItem::Kind::Escape;
                    item.text = std::string(m_p.substr(item.begin, e.end - item.begin));
                    item.negated = e.negated;
                    return 1;
                }
                item.kind = ClassItem::Kind::Escape;
                item.text = std::string(m_p.substr(item.begin, e.end - item.begin));
                return 4;
            }
            std::size_t len = 0;
            item.kind = ClassItem::Kind::Char;
            item.first = decodeAt(m_p, m_i, len);
            m_i += len;
            item.end = m_i;
            return 0;
        }
        return 3;
    };

    // "]" straight after "[" or "[^" closes an empty class (ALLOW_EMPTY_CLASS).
    if (m_i < m_p.size() && m_p[m_i] == ']') {
        ++m_i;
        closed = true;
    }
    while (!closed) {
        ClassItem item;
        const int r = readAtom(item);
        if (r == 3)
            break;
        if (r == 2 && !quote) {
            ++m_i;
            closed = true;
            break;
        }
        if (r == 4)
            invalid(n);
        // A following "-" makes a range, unless "]" comes straight after it; a quoted "-" is
        // itself.
        while (!quote && extendedMore() && m_i < m_p.size() &&
               (m_p[m_i] == ' ' || m_p[m_i] == '\t'))
            ++m_i;
        const bool dash = !quote && m_i + 1 < m_p.size() && m_p[m_i] == '-' && m_p[m_i + 1] != ']';
        if (dash && r != 2) {
            const std::size_t save = m_i;
            const bool saveQuote = quote;
            ++m_i;
            ClassItem upper;
            const int r2 = readAtom(upper);
            if (r2 == 2 || r2 == 3) {
                m_i = save;
                quote = saveQuote;
            } else if (r == 0 && r2 == 0) {
                item.kind = ClassItem::Kind::Range;
                item.last = upper.first;
                item.end = upper.end;
                if (upper.first < item.first)
                    invalid(n);
                items.push_back(std::move(item));
                continue;
            } else {
                invalid(n); // a class escape cannot bound a range
                ClassItem minus;
                minus.kind = ClassItem::Kind::Char;
                minus.first = '-';
                minus.begin = save;
                minus.end = save + 1;
                items.push_back(std::move(item));
                items.push_back(std::move(minus));
                if (r2 == 4)
                    invalid(n);
                items.push_back(std::move(upper));
                continue;
            }
        }
        items.push_back(std::move(item));
    }
    m_inQuote = quote;
    if (!closed)
        invalid(n);
    if (posixOutside)
        invalid(n); // [:alpha:] outside a class
    node(n).items = std::move(items);
    node(n).end = m_i;
    pushItem(n, true);
}

void Parser::setOptions(std::string_view letters, F& on, F& off, bool& bad) const
{
    bool unset = false;
    for (std::size_t k = 0; k < letters.size(); ++k) {
        const char c = letters[k];
        F bit = 0;
        switch (c) {
        case '^':
            if (k != 0 || unset) {
                bad = true;
                continue;
            }
            off |= inline_flag::Caseless | inline_flag::Multiline | inline_flag::DotAll |
                   inline_flag::Extended | inline_flag::ExtendedMore | inline_flag::NoAutoCapture;
            on &= ~off;
            continue;
        case '-':
            if (unset)
                bad = true;
            unset = true;
            continue;
        case 'i':
            bit = inline_flag::Caseless;
            break;
        case 'm':
            bit = inline_flag::Multiline;
            break;
        case 's':
            bit = inline_flag::DotAll;
            break;
        case 'n':
            bit = inline_flag::NoAutoCapture;
            break;
        case 'J':
            bit = inline_flag::DupNames;
            break;
        case 'U':
            bit = inline_flag::Ungreedy;
            break;
        case 'x':
            bit = inline_flag::Extended;
            if (k + 1 < letters.size() && letters[k + 1] == 'x') {
                bit |= inline_flag::ExtendedMore;
                ++k;
            }
            break;
        default:
            bad = true;
            continue;
        }
        if (unset) {
            if (bit & inline_flag::Extended)
                bit |= inline_flag::ExtendedMore;
            off |= bit;
            on &= ~bit;
        } else {
            if (bit == inline_flag::Extended) {
                off |= inline_flag::ExtendedMore;
                on &= ~inline_flag::ExtendedMore;
            }
            on |= bit;
            off &= ~bit;
        }
    }
}

void Parser::openGroup(int n, std::size_t begin, std::size_t bodyBegin)
{
    Frame f;
    f.node = n;
    f.begin = begin;
    f.branchBegin = bodyBegin;
    f.savedOn = m_on;
    f.savedOff = m_off;
    m_frames.push_back(std::move(f));
    m_literal = -1;
    m_i = bodyBegin;
}

void Parser::parseOpen()
{
    const std::string_view p = m_p;
    const std::size_t begin = m_i;
    m_literal = -1;
    auto unexplained = [&](std::size_t end, bool quantifiable, bool bad) {
        const int n = add(NodeKind::Unexplained, begin, end);
        node(n).text = std::string(p.substr(begin, end - begin));
        if (bad)
            invalid(n);
        m_i = end;
        pushItem(n, quantifiable);
        return n;
    };
    auto group = [&](GroupKind kind, std::size_t bodyBegin) {
        const int n = add(NodeKind::Group, begin, begin);
        node(n).group = kind;
        openGroup(n, begin, bodyBegin);
        return n;
    };
    auto capture = [&](std::size_t bodyBegin, std::string name) {
        const int n = add(NodeKind::Group, begin, begin);
        node(n).group = GroupKind::Capturing;
        node(n).number = ++m_captures;
        node(n).name = std::move(name);
        if (!node(n).name.empty()) {
            auto& names = m_tree.groupNames;
            if (names.size() <= static_cast<std::size_t>(m_captures))
                names.resize(static_cast<std::size_t>(m_captures) + 1);
            names[static_cast<std::size_t>(m_captures)] = node(n).name;
        }
        openGroup(n, begin, bodyBegin);
    };
    auto otherGroup = [&](std::size_t bodyBegin) {
        // A group the model does not explain (script runs, non-atomic lookarounds): kept as
        // Unexplained with its body read.
        const int n = add(NodeKind::Unexplained, begin, begin);
        openGroup(n, begin, bodyBegin);
    };
    const std::size_t i = begin + 1;
    if (i >= p.size() || (p[i] != '?' && p[i] != '*') ||
        (p[i] == '*' && !(i + 1 < p.size() && (p[i + 1] == ':' || isAsciiLetter(p[i + 1]))))) {
        if (m_on & inline_flag::NoAutoCapture)
            group(GroupKind::NonCapturing, i);
        else
            capture(i, {});
        return;
    }
    if (p[i] == '*') {
        // (*verb), (*verb:arg) and (*alpha_assertion:...)
        std::size_t k = i + 1;
        while (k < p.size() && (isAsciiLetter(p[k]) || isDigit(p[k]) || p[k] == '_'))
            ++k;
        const std::string_view word = p.substr(i + 1, k - i - 1);
        if (isLower(p[i + 1])) {
            if (k >= p.size() || p[k] != ':') {
                unexplained(k, false, true);
                return;
            }
            const std::size_t body = k + 1;
            if (word == "pla" || word == "positive_lookahead")
                group(GroupKind::LookaheadPositive, body);
            else if (word == "nla" || word == "negative_lookahead")
                group(GroupKind::LookaheadNegative, body);
            else if (word == "plb" || word == "positive_lookbehind")
                group(GroupKind::LookbehindPositive, body);
            else if (word == "nlb" || word == "negative_lookbehind")
                group(GroupKind::LookbehindNegative, body);
            else if (word == "atomic")
                group(GroupKind::Atomic, body);
            else if (word == "napla" || word == "non_atomic_positive_lookahead" ||
                     word == "naplb" || word == "non_atomic_positive_lookbehind" || word == "sr" ||
                     word == "script_run" || word == "asr" || word == "atomic_script_run")
                otherGroup(body);
            else
                unexplained(k, false, true);
            return;
        }
        static constexpr std::array<std::string_view, 9> verbs{
            "ACCEPT", "COMMIT", "F", "FAIL", "MARK", "", "PRUNE", "SKIP", "THEN"};
        const bool known = std::find(verbs.begin(), verbs.end(), word) != verbs.end();
        if (!known || k >= p.size() || (p[k] != ':' && p[k] != ')')) {
            unexplained(std::min(k + 1, p.size()), false, true);
            return;
        }
        std::size_t end = k + 1;
        bool bad = false;
        if (p[k] == ':') {
            const std::size_t close = p.find(')', k + 1);
            if (close == npos) {
                end = p.size();
                bad = true;
            } else {
                end = close + 1;
                if ((word == "MARK" || word.empty()) && close == k + 1)
                    bad = true;
            }
        } else if (word == "MARK" || word.empty()) {
            bad = true;
        }
        unexplained(end, word == "ACCEPT", bad);
        return;
    }

    // "(?"
    const std::size_t j = i + 1;
    if (j >= p.size()) {
        unexplained(p.size(), false, true);
        return;
    }
    const char c = p[j];
    auto readName = [&](std::size_t from, char terminator, std::size_t& after, bool& ok) {
        std::size_t k = from;
        while (k < p.size() && isNameChar(p, k))
            ++k;
        ok = k < p.size() && p[k] == terminator && k > from && !isDigit(p[from]);
        after = ok ? k + 1 : k;
        return std::string(p.substr(from, k - from));
    };
    switch (c) {
    case ':':
        group(GroupKind::NonCapturing, j + 1);
        return;
    case '|': {
        group(GroupKind::NonCapturing, j + 1);
        node(top().node).text = "|";
        top().branchReset = true;
        top().resetBase = m_captures;
        top().resetMax = m_captures;
        return;
    }
    case '>':
        group(GroupKind::Atomic, j + 1);
        return;
    case '=':
        group(GroupKind::LookaheadPositive, j + 1);
        return;
    case '!':
        group(GroupKind::LookaheadNegative, j + 1);
        return;
    case '*':
        otherGroup(j + 1);
        return;
    case '<':
        if (j + 1 < p.size() && p[j + 1] == '=') {
            group(GroupKind::LookbehindPositive, j + 2);
            return;
        }
        if (j + 1 < p.size() && p[j + 1] == '!') {
            group(GroupKind::LookbehindNegative, j + 2);
            return;
        }
        if (j + 1 < p.size() && p[j + 1] == '*') {
            otherGroup(j + 2);
            return;
        }
        [[fallthrough]];
    case '\'': {
        std::size_t after = 0;
        bool ok = false;
        std::string name = readName(j + 1, c == '<' ? '>' : '\'', after, ok);
        capture(after, std::move(name));
        if (!ok)
            invalid(top().node);
        return;
    }
    case 'P': {
        if (j + 1 < p.size() && p[j + 1] == '<') {
            std::size_t after = 0;
            bool ok = false;
            std::string name = readName(j + 2, '>', after, ok);
            capture(after, std::move(name));
            if (!ok)
                invalid(top().node);
            return;
        }
        if (j + 1 < p.size() && (p[j + 1] == '=' || p[j + 1] == '>')) {
            std::size_t after = 0;
            bool ok = false;
            std::string name = readName(j + 2, ')', after, ok);
            if (p[j + 1] == '>') {
                unexplained(after, true, !ok);
                return;
            }
            const int n = add(NodeKind::Backreference, begin, after);
            node(n).name = name;
            if (!ok)
                invalid(n);
            else
                m_nameRefs.emplace_back(n, std::move(name));
            m_i = after;
            pushItem(n, true);
            return;
        }
        unexplained(j + 1, false, true);
        return;
    }
    case '&': {
        std::size_t after = 0;
        bool ok = false;
        readName(j + 1, ')', after, ok);
        unexplained(after, true, !ok);
        return;
    }
    case 'C': {
        // Callout: (?C), (?Cn) or (?C"text") with one of the string delimiters.
        std::size_t k = j + 1;
        bool bad = false;
        static constexpr std::string_view openers = "`'\"^%#${";
        if (k < p.size() && openers.find(p[k]) != npos) {
            const char close = p[k] == '{' ? '}' : p[k];
            ++k;
            bool done = false;
            while (k < p.size()) {
                if (p[k] == close) {
                    if (k + 1 < p.size() && p[k + 1] == close) {
                        k += 2;
                        continue;
                    }
                    ++k;
                    done = true;
                    break;
                }
                ++k;
            }
            bad = !done;
        } else {
            while (k < p.size() && isDigit(p[k]))
                ++k;
        }
        if (k >= p.size() || p[k] != ')') {
            unexplained(std::min(k + 1, p.size()), false, true);
            return;
        }
        unexplained(k + 1, false, bad);
        return;
    }
    case '(': {
        const int n = add(NodeKind::Unexplained, begin, begin);
        const std::size_t cond = j + 1;
        if (cond < p.size() && (p[cond] == '?' || p[cond] == '*')) {
            openGroup(n, begin, j);
            top().conditional = true;
            top().conditionPending = true;
            return;
        }
        const std::size_t close = p.find(')', cond);
        if (close == npos) {
            node(n).name = std::string(p.substr(cond));
            invalid(n);
            openGroup(n, begin, p.size());
            top().conditional = true;
            return;
        }
        node(n).name = std::string(p.substr(cond, close - cond));
        openGroup(n, begin, close + 1);
        top().conditional = true;
        return;
    }
    case 'R':
    case '+':
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        std::size_t k = j;
        if (c == 'R' || c == '+' || c == '-')
            ++k;
        const std::size_t digits = k;
        while (k < p.size() && isDigit(p[k]))
            ++k;
        if (k < p.size() && p[k] == ')' && (c == 'R' ? k == digits : k > digits)) {
            unexplained(k + 1, true, false);
            return;
        }
        if (c != '-') {
            unexplained(std::min(k + 1, p.size()), false, true);
            return;
        }
        break; // "(?-" starts unsetting options
    }
    default:
        break;
    }

    // Options: (?imnsxJU-imnsx) or (?^...) alone, or opening a group with ":".
    std::size_t k = j;
    while (k < p.size() && (isAsciiLetter(p[k]) || p[k] == '-' || p[k] == '^'))
        ++k;
    const std::string_view letters = p.substr(j, k - j);
    F on = m_on, off = m_off;
    bool bad = false;
    setOptions(letters, on, off, bad);
    if (k >= p.size() || (p[k] != ')' && p[k] != ':')) {
        unexplained(std::min(k + 1, p.size()), false, true);
        return;
    }
    if (p[k] == ')') {
        m_on = on;
        m_off = off;
        const int n = add(NodeKind::InlineOptions, begin, k + 1);
        node(n).text = std::string(letters);
        if (bad)
            invalid(n);
        m_i = k + 1;
        pushItem(n, false);
        return;
    }
    const int n = group(GroupKind::NonCapturing, k + 1);
    node(n).text = std::string(letters);
    if (bad)
        invalid(n);
    m_on = on;
    m_off = off;
}

// Closes the current branch of f into a Sequence node.
int Parser::finishBranch(Frame& f, std::size_t end)
{
    const int s = add(NodeKind::Sequence, f.branchBegin, end);
    node(s).flagsOn = f.savedOn;
    node(s).flagsOff = f.savedOff;
    node(s).children = std::move(f.items);
    f.items.clear();
    f.quantifiable = -1;
    f.branches.push_back(s);
    return s;
}

void Parser::parseBar()
{
    Frame& f = top();
    f.conditionPending = false;
    finishBranch(f, m_i);
    ++m_i;
    f.branchBegin = m_i;
    m_literal = -1;
    if (f.branchReset) {
        f.resetMax = std::max(f.resetMax, m_captures);
        m_captures = f.resetBase;
    }
}

void Parser::closeFrame(std::size_t end, bool missingParen)
{
    Frame f = std::move(m_frames.back());
    m_frames.pop_back();
    finishBranch(f, missingParen ? end : end - 1);
    int body = f.branches.front();
    if (f.branches.size() > 1) {
        body =
            add(NodeKind::Alternation, node(f.branches.front()).begin, node(f.branches.back()).end);
        node(body).flagsOn = f.savedOn;
        node(body).flagsOff = f.savedOff;
        node(body).children = f.branches;
    }
    if (f.branchReset)
        m_captures = std::max(f.resetMax, m_captures);
    m_on = f.savedOn;
    m_off = f.savedOff;
    m_literal = -1;
    if (f.node < 0) {
        m_tree.root = body;
        return;
    }
    ExpressionNode& g = node(f.node);
    g.end = end;
    if (f.condition >= 0)
        g.children.push_back(f.condition);
    g.children.push_back(body);
    if (g.kind == NodeKind::Unexplained)
        g.text = std::string(m_p.substr(g.begin, end - g.begin));
    if (missingParen)
        invalid(f.node);
    Frame& parent = top();
    if (parent.conditionPending && parent.items.empty()) {
        parent.conditionPending = false;
        parent.condition = f.node;
        parent.branchBegin = end;
        return;
    }
    parent.conditionPending = false;
    pushItem(f.node, true);
}

void Parser::parseClose()
{
    if (m_frames.size() == 1) {
        const int n = add(NodeKind::Unexplained, m_i, m_i + 1);
        node(n).text = ")";
        invalid(n);
        ++m_i;
        m_literal = -1;
        pushItem(n, false);
        return;
    }
    ++m_i;
    closeFrame(m_i, false);
}

void Parser::parseQuantifier(std::size_t begin, std::size_t end, int min, int max, bool tooBig)
{
    m_i = end;
    const int literal = m_literal;
    // The lazy or possessive mark may follow after white space and comments; comments met on
    // the way belong inside the quantifier only when a mark follows them.
    const std::size_t itemsBefore = top().items.size();
    std::size_t markEnd = end;
    QuantifierMode mode = QuantifierMode::Greedy;
    while (!m_inQuote && skipGap()) {
    }
    std::vector<int> comments(top().items.begin() + static_cast<long>(itemsBefore),
                              top().items.end());
    top().items.resize(itemsBefore);
    if (m_i < m_p.size() && !m_inQuote && (m_p[m_i] == '?' || m_p[m_i] == '+')) {
        mode = m_p[m_i] == '?' ? QuantifierMode::Lazy : QuantifierMode::Possessive;
        ++m_i;
        markEnd = m_i;
    }
    const bool commentsInside = markEnd != end;
    if (m_on & inline_flag::Ungreedy) {
        if (mode == QuantifierMode::Greedy)
            mode = QuantifierMode::Lazy;
        else if (mode == QuantifierMode::Lazy)
            mode = QuantifierMode::Greedy;
    }
    m_literal = -1;
    Frame& f = top();
    if (f.quantifiable < 0) {
        const int n = add(NodeKind::Unexplained, begin, markEnd);
        node(n).text = std::string(m_p.substr(begin, markEnd - begin));
        invalid(n);
        pushItem(n, false);
        if (commentsInside) {
            node(n).children = std::move(comments);
        } else {
            for (const int c : comments)
                pushTransparent(c);
        }
        return;
    }
    auto first = f.items.begin() + f.quantifiable;
    int atom = *first;
    if (atom == literal && m_tail.lastText > 0) {
        // Only the last character of a run of literals is repeated.
        const int last = add(NodeKind::Literal, m_tail.lastBegin, m_tail.lastEnd);
        ExpressionNode& l = node(atom);
        node(last).flagsOn = l.flagsOn;
        node(last).flagsOff = l.flagsOff;
        node(last).text = l.text.substr(m_tail.lastText);
        l.text.resize(m_tail.lastText);
        l.end = m_tail.prevEnd;
        f.items.insert(first + 1, last);
        ++f.quantifiable;
        first = f.items.begin() + f.quantifiable;
        atom = last;
    }
    const int q = add(NodeKind::Quantifier, node(atom).begin, markEnd);
    ExpressionNode& qn = node(q);
    qn.min = min;
    qn.max = max;
    qn.mode = mode;
    qn.children.assign(first, f.items.end());
    if (commentsInside)
        qn.children.insert(qn.children.end(), comments.begin(), comments.end());
    if (tooBig || (max >= 0 && min > max))
        invalid(q);
    f.items.erase(first, f.items.end());
    pushItem(q, false);
    if (!commentsInside) {
        for (const int c : comments)
            pushTransparent(c);
    }
}

void Parser::startItems()
{
    // Settings PCRE2 reads only at the very start: (*UTF), (*LF), (*LIMIT_MATCH=n) ...
    static constexpr std::array<std::string_view, 14> plain{"UTF",
                                                            "UCP",
                                                            "NOTEMPTY",
                                                            "NOTEMPTY_ATSTART",
                                                            "NO_AUTO_POSSESS",
                                                            "NO_DOTSTAR_ANCHOR",
                                                            "NO_JIT",
                                                            "NO_START_OPT",
                                                            "CR",
                                                            "LF",
                                                            "CRLF",
                                                            "ANYCRLF",
                                                            "ANY",
                                                            "NUL"};
    static constexpr std::array<std::string_view, 4> limits{
        "LIMIT_HEAP=", "LIMIT_MATCH=", "LIMIT_DEPTH=", "LIMIT_RECURSION="};
    while (m_i + 2 < m_p.size() && m_p[m_i] == '(' && m_p[m_i + 1] == '*') {
        const std::size_t close = m_p.find(')', m_i + 2);
        if (close == npos)
            return;
        const std::string_view word = m_p.substr(m_i + 2, close - m_i - 2);
        bool known = std::find(plain.begin(), plain.end(), word) != plain.end() ||
                     word == "BSR_ANYCRLF" || word == "BSR_UNICODE";
        for (const std::string_view l : limits) {
            if (word.size() > l.size() && word.substr(0, l.size()) == l &&
                std::all_of(word.begin() + static_cast<long>(l.size()), word.end(), isDigit))
                known = true;
        }
        if (!known)
            return;
        if (word == "UCP")
            m_tree.ucp = true;
        static constexpr std::array<std::string_view, 6> newlines{"ANYCRLF", "CR",  "LF",
                                                                  "CRLF",    "ANY", "NUL"};
        const auto nl = std::find(newlines.begin(), newlines.end(), word);
        if (nl != newlines.end()) {
            m_newline = static_cast<int>(nl - newlines.begin());
            m_tree.newlineChanged = m_newline != 0;
        }
        const int n = add(NodeKind::Unexplained, m_i, close + 1);
        node(n).text = std::string(word.data() - 2, word.size() + 3);
        m_i = close + 1;
        pushItem(n, false);
    }
}

void Parser::run()
{
    Frame rootFrame;
    m_frames.push_back(std::move(rootFrame));
    m_tree.groupNames.assign(1, std::string());
    startItems();
    const std::string_view p = m_p;
    while (m_i < p.size()) {
        if (m_inQuote) {
            if (p[m_i] == '\\' && m_i + 1 < p.size() && p[m_i + 1] == 'E') {
                m_inQuote = false;
                m_i += 2;
                continue;
            }
            std::size_t len = 0;
            const char32_t cp = decodeAt(p, m_i, len);
            addLiteral(m_i, m_i + len, cp);
            m_i += len;
            continue;
        }
        if (skipGap())
            continue;
        const char c = p[m_i];
        switch (c) {
        case '\\':
            parseEscape();
            break;
        case '(':
            parseOpen();
            break;
        case ')':
            parseClose();
            break;
        case '|':
            parseBar();
            break;
        case '[':
            parseClass();
            break;
        case '.': {
            m_literal = -1;
            const int n = add(NodeKind::AnyChar, m_i, m_i + 1);
            node(n).text = ".";
            ++m_i;
            pushItem(n, true);
            break;
        }
        case '^':
        case '$': {
            m_literal = -1;
            const int n = add(NodeKind::Anchor, m_i, m_i + 1);
            node(n).anchor = c == '^' ? AnchorKind::LineStart : AnchorKind::LineEnd;
            ++m_i;
            pushItem(n, false);
            break;
        }
        case '*':
            parseQuantifier(m_i, m_i + 1, 0, -1, false);
            break;
        case '+':
            parseQuantifier(m_i, m_i + 1, 1, -1, false);
            break;
        case '?':
            parseQuantifier(m_i, m_i + 1, 0, 1, false);
            break;
        case '{': {
            int mn = 0, mx = 0;
            std::size_t end = 0;
            bool tooBig = false;
            if (readBraces(p, m_i, mn, mx, end, tooBig)) {
                parseQuantifier(m_i, end, mn, mx, tooBig);
                break;
            }
            addLiteral(m_i, m_i + 1, '{');
            ++m_i;
            break;
        }
        default: {
            std::size_t len = 0;
            const char32_t cp = decodeAt(p, m_i, len);
            addLiteral(m_i, m_i + len, cp);
            m_i += len;
            break;
        }
        }
    }
    finish();
}

void Parser::finish()
{
    while (m_frames.size() > 1)
        closeFrame(m_p.size(), true);
    closeFrame(m_p.size(), true);
    m_tree.captureCount = m_captures;
    m_tree.groupNames.resize(static_cast<std::size_t>(m_captures) + 1);

    for (const int r : m_numberRefs) {
        if (node(r).number <= 0 || node(r).number > m_captures)
            invalid(r);
    }
    for (const auto& [r, name] : m_nameRefs) {
        const auto it = std::find(m_tree.groupNames.begin(), m_tree.groupNames.end(), name);
        if (it == m_tree.groupNames.end())
            invalid(r);
        else
            node(r).number = static_cast<int>(it - m_tree.groupNames.begin());
    }
}

// Renumbers the nodes in pre-order and sets their parents.
void reorder(ExpressionTree& tree)
{
    std::vector<ExpressionNode>& old = tree.nodes;
    std::vector<int> newIndex(old.size(), -1);
    std::vector<int> order;
    order.reserve(old.size());
    std::vector<int> stack{tree.root};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        newIndex[static_cast<std::size_t>(n)] = static_cast<int>(order.size());
        order.push_back(n);
        const auto& ch = old[static_cast<std::size_t>(n)].children;
        for (auto it = ch.rbegin(); it != ch.rend(); ++it)
            stack.push_back(*it);
    }
    std::vector<ExpressionNode> nodes;
    nodes.reserve(order.size());
    for (const int n : order)
        nodes.push_back(std::move(old[static_cast<std::size_t>(n)]));
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        for (int& c : nodes[k].children) {
            c = newIndex[static_cast<std::size_t>(c)];
            nodes[static_cast<std::size_t>(c)].parent = static_cast<int>(k);
        }
    }
    tree.nodes = std::move(nodes);
    tree.root = 0;
}

struct CompileContextDeleter {
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};

void compileWithPcre2(ExpressionTree& tree, const DialectOptions& options)
{
    // The options every run compiles with (the text read here is PCRE2's: the user's expression,
    // or what the JavaScript translation made of it).
    static thread_local std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(dialectContext());
    if (!context) {
        tree.ok = false;
        tree.errorCode = PCRE2_ERROR_NOMEMORY;
        tree.errorMessage = "no memory";
        return;
    }
    const uint32_t flags = dialectOptions(!options.caseless, options.multiline);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(tree.pattern.data()), tree.pattern.size(), flags,
                      &errorCode, &errorOffset, context.get());
    if (code) {
        tree.ok = true;
        pcre2_code_free(code);
        return;
    }
    tree.ok = false;
    tree.errorCode = errorCode;
    tree.errorOffset = errorOffset;
    PCRE2_UCHAR message[256];
    if (pcre2_get_error_message(errorCode, message, sizeof message) >= 0)
        tree.errorMessage = reinterpret_cast<const char*>(message);
}

} // namespace

unsigned effectiveFlags(const ExpressionNode& node, const DialectOptions& options)
{
    unsigned base = 0;
    if (options.caseless)
        base |= inline_flag::Caseless;
    if (options.multiline)
        base |= inline_flag::Multiline;
    return (base | node.flagsOn) & ~node.flagsOff;
}

int ExpressionTree::innermostAt(std::size_t byteOffset) const
{
    if (root < 0 || nodes.empty())
        return -1;
    const ExpressionNode& r = nodes[static_cast<std::size_t>(root)];
    if (r.end == r.begin)
        return root;
    if (byteOffset >= r.end)
        byteOffset = r.end - 1;
    int at = root;
    for (;;) {
        // Children lie in order without overlapping: the last one starting at or before the
        // offset is the only one that can hold it.
        const auto& children = nodes[static_cast<std::size_t>(at)].children;
        const auto it = std::upper_bound(
            children.begin(), children.end(), byteOffset,
            [&](std::size_t off, int c) { return off < nodes[static_cast<std::size_t>(c)].begin; });
        if (it == children.begin())
            return at;
        const ExpressionNode& n = nodes[static_cast<std::size_t>(*std::prev(it))];
        if (byteOffset >= n.end)
            return at;
        at = *std::prev(it);
    }
}

std::string_view ExpressionTree::textOf(int node) const
{
    if (node < 0 || static_cast<std::size_t>(node) >= nodes.size())
        return {};
    const ExpressionNode& n = nodes[static_cast<std::size_t>(node)];
    return std::string_view(pattern).substr(n.begin, n.end - n.begin);
}

ExpressionTree parseExpression(std::string_view pattern, const DialectOptions& options)
{
    ExpressionTree tree;
    tree.pattern = std::string(pattern);
    Parser parser(tree.pattern, tree);
    parser.run();
    reorder(tree);
    compileWithPcre2(tree, options);
    return tree;
}

} // namespace nimra::regex
