/*
 * Reads backslash escapes and gathers consecutive literal characters into single Literal nodes.
 * readEscape picks a reader by the tree's escape reading. readPcre2Escape decodes the escape at
 * one position into an Escape record (kind, end offset, code point, negation, anchor, number or
 * name); it reads m_captures but changes no parser state. parseEscape, used outside classes, turns
 * that record into a node and pushes it with a flag saying whether a quantifier may follow.
 * addLiteral extends the previous Literal node while its conditions hold. Relative and ambiguous
 * numbers are resolved against m_captures, the count of groups opened so far.
 */
#include "expression/ParserParts.h"

#include "text/Utf8Check.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace nimra::regex::parsing {

void Parser::addLiteral(std::size_t begin, std::size_t end, char32_t cp)
{
    Frame& f = top();
    // A merge needs three things: the last literal must still be the last item of the current
    // frame, the inline options must be unchanged since it began, and f.quantifiable must point at
    // it. So "abc" becomes one node, while "a(?i)b" becomes two.
    if (m_literal >= 0 && !f.items.empty() && f.items.back() == m_literal && m_tail.on == m_on &&
        m_tail.off == m_off && f.quantifiable == static_cast<int>(f.items.size()) - 1) {
        ExpressionNode& n = node(m_literal);
        // Before the character is appended, m_tail records the node's previous end, the source
        // span of the new character and the text length so far.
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
    // A new literal starts a new m_tail, recording the options in force when it began.
    m_tail = {begin, end, 0, begin, m_on, m_off};
    pushItem(n, true);
}

Escape Parser::readEscape(std::size_t at, bool inClass)
{
    // Re2, Java and JavaScriptUnicode share the strict reader; any other reading goes to
    // readPcre2Escape.
    switch (m_tree.reading) {
    case EscapeReading::JavaScript:
        return readJavaScriptEscape(at, inClass);
    case EscapeReading::Python:
        return readPythonEscape(at, inClass);
    case EscapeReading::Ruby:
        return readRubyEscape(at, inClass);
    case EscapeReading::Re2:
    case EscapeReading::Java:
    case EscapeReading::JavaScriptUnicode:
        return readStrictEscape(at, inClass);
    default:
        return readPcre2Escape(at, inClass);
    }
}

Escape Parser::readPcre2Escape(std::size_t at, bool inClass)
{
    Escape e;
    const std::string_view p = m_p;
    std::size_t i = at + 1;
    // at is the backslash. A backslash at the end of the pattern is Bad. e.end is set on every
    // path, bad ones included, so callers can always move past the escape.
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
    // A non-ASCII character after the backslash stands for itself, and its whole UTF-8 sequence is
    // consumed.
    if (static_cast<unsigned char>(c) >= 0x80) {
        std::size_t len = 0;
        const char32_t cp = decodeAt(p, i, len);
        e.end = i + len;
        return chr(cp);
    }
    // Other ASCII punctuation stands for itself; for example, \. gives '.'.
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
            // Outside a class, a number is a backreference when it is below 10, when it starts
            // with 8 or 9, or when it does not exceed m_captures. With 2 groups open, \12 fails
            // all three tests and is read as octal 1*8+2 = 10. Digits keep being consumed once v
            // passes 65535, but v stops growing.
            if (v <= 65535 && (v < 10 || c >= '8' || v <= m_captures)) {
                e.kind = Escape::Kind::Backref;
                e.number = static_cast<int>(v);
                e.end = k;
                return e;
            }
        }
        if (c >= '8')
            return chr(static_cast<unsigned char>(c));
        // Octal takes the first digit plus at most two more, so \101 gives 65 and \0 gives 0.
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
        // The braced form accepts any number of hex digits; growth stops once v passes the cap, so
        // it cannot overflow. Values above the Unicode maximum or in the surrogate block are Bad,
        // while a missing "}" gives a literal 'u'.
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
        // The unbraced form needs four hex digits after the u; otherwise the result is a literal
        // 'u'.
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
        // A lowercase letter is uppercased and then XORed with 0x40, so \ca gives 0x41 ^ 0x40 = 1
        // and \c? gives 0x3F ^ 0x40 = 0x7F. A following character outside the printable ASCII
        // range is Bad, and its whole UTF-8 sequence is consumed.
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
        // \N{U+hhhh} is a single character. Any other brace text must pass readBraces, but e.end
        // stays right after the N, so the braces are not consumed here. A plain \N, or \N with a
        // valid brace count, is AnyChar.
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
    // \K cannot take a quantifier, while \R, \X and \C can; outside a class all four become
    // Unexplained nodes.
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
    // \g<...> and \g'...' are subroutine calls, kept as quantifiable Unexplained text.
    if (open == '<' || open == '\'') {
        const char close = open == '<' ? '>' : '\'';
        const std::size_t end = p.find(close, i + 2);
        if (end == npos)
            return bad();
        e.end = end + 1;
        e.kind = Escape::Kind::Quantifiable;
        return e;
    }
    // A bare \g followed by digits, with an optional sign, is a numbered reference, resolved
    // against m_captures the same way as the braced form.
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
    // Results outside 1..65535 become -1.
    e.number = v > 0 && v <= 65535 ? static_cast<int>(v) : -1;
    return e;
}

void Parser::parseEscape()
{
    const std::size_t begin = m_i;
    // A Char escape joins the current literal run. \Q switches quoting on, and a stray \E does
    // nothing. Every other kind ends the literal run.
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
        // A bare class escape becomes an unbracketed CharClass holding one Escape item, which
        // describeClass reads from items.front().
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
        // The text "\\N" lets the description tell \N apart from ".", which dot-all can widen.
        node(n).text = "\\N";
        break;
    case Escape::Kind::Anchor:
        n = add(NodeKind::Anchor, begin, e.end);
        node(n).anchor = e.anchor;
        // Anchors and word boundaries are pushed as not quantifiable.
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
        // Named and numbered references are kept in separate lists.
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
        // A Bad escape keeps its source text in an invalid, non-quantifiable Unexplained node.
        n = add(NodeKind::Unexplained, begin, e.end);
        node(n).text = std::string(m_p.substr(begin, e.end - begin));
        invalid(n);
        quantifiable = false;
        break;
    }
    pushItem(n, quantifiable);
}

} // namespace nimra::regex::parsing
