#include "expression/ParserParts.h"

namespace nimra::regex::parsing {

void Parser::countGroups()
{
    const std::string_view p = m_p;
    bool inClass = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            ++i;
        } else if (inClass) {
            inClass = c != ']';
        } else if (c == '[') {
            inClass = true;
            if (i + 1 < p.size() && p[i + 1] == '^')
                ++i;
        } else if (c == '(' && i + 1 < p.size() && p[i + 1] != '?' && p[i + 1] != '*') {
            ++m_allCaptures;
        } else if (c == '(' && p.substr(i, 2) == "(?") {
            const std::string_view rest = p.substr(i + 2);
            const bool angle = rest.size() > 1 && rest[0] == '<' && rest[1] != '=' && rest[1] != '!';
            if (angle || rest.substr(0, 2) == "P<" || rest.substr(0, 1) == "'") {
                ++m_allCaptures;
                m_anyNamed = true;
            }
        }
    }
}

Escape Parser::readJavaScriptEscape(std::size_t at, bool inClass)
{
    const std::string_view p = m_p;
    const std::size_t i = at + 1;
    // What both read alike: the end of the expression, characters that are no ASCII letter or
    // digit, \d \w \s and their opposites, \b, \t \n \f \r, \xhh and \uhhhh.
    if (i >= p.size() || (!isAsciiLetter(p[i]) && !isDigit(p[i])) ||
        std::string_view("dwsDWSbtnfrx").find(p[i]) != std::string_view::npos ||
        (p[i] == 'u' && (i + 1 >= p.size() || p[i + 1] != '{')))
        return readPcre2Escape(at, inClass);
    Escape e;
    const char c = p[i];
    e.end = i + 1;
    auto chr = [&](char32_t cp) {
        e.kind = Escape::Kind::Char;
        e.cp = cp;
        return e;
    };
    if (isDigit(c)) {
        std::size_t k = i;
        long long v = 0;
        while (k < p.size() && isDigit(p[k])) {
            if (v <= 65535)
                v = v * 10 + (p[k] - '0');
            ++k;
        }
        // A reference when there are that many groups anywhere in the expression.
        if (!inClass && c != '0' && v <= m_allCaptures) {
            e.kind = Escape::Kind::Backref;
            e.number = static_cast<int>(v);
            e.end = k;
            return e;
        }
        if (c >= '8')
            return chr(static_cast<unsigned char>(c));
        // An octal escape of up to three digits, no more than \377.
        char32_t octal = static_cast<char32_t>(c - '0');
        k = i + 1;
        const int most = c <= '3' ? 2 : 1;
        for (int n = 0; n < most && k < p.size() && isOctal(p[k]); ++n, ++k)
            octal = octal * 8 + static_cast<char32_t>(p[k] - '0');
        e.end = k;
        return chr(octal);
    }
    switch (c) {
    case 'B':
        if (inClass)
            return chr('B');
        e.kind = Escape::Kind::Boundary;
        e.negated = true;
        return e;
    case 'v':
        return chr(11);
    case 'c': {
        const char x = i + 1 < p.size() ? p[i + 1] : '\0';
        if (isAsciiLetter(x) || (inClass && (isDigit(x) || x == '_'))) {
            e.end = i + 2;
            return chr(static_cast<unsigned char>(x) & 0x1F);
        }
        // A backslash, and the c is read next as itself.
        e.end = i;
        return chr('\\');
    }
    case 'k':
        // A reference by name only where a group has a name; else the letter.
        if (inClass || !m_anyNamed)
            return chr('k');
        return readPcre2Escape(at, inClass);
    default:
        return chr(static_cast<unsigned char>(c)); // \A is A, \u{41} is u and {41}
    }
}

Escape Parser::readPythonEscape(std::size_t at, bool inClass)
{
    Escape e = readPcre2Escape(at, inClass);
    const std::string_view p = m_p;
    const std::size_t i = at + 1;
    if (i >= p.size() || !isAsciiLetter(p[i]))
        return e;
    const char c = p[i];
    auto bad = [&] {
        e.kind = Escape::Kind::Bad;
        e.end = i + 1;
        return e;
    };
    switch (c) {
    case 'v': // a character, not a class
        e.kind = Escape::Kind::Char;
        e.cp = 11;
        e.end = i + 1;
        return e;
    case 'Z': // the very end of the text
        if (inClass)
            return bad();
        e.anchor = AnchorKind::TextEnd;
        return e;
    case 'x':
        return e.end == i + 3 ? e : bad(); // exactly two hex digits
    case 'u':
        return e.end == i + 5 ? e : bad();
    case 'B':
        return inClass ? bad() : e;
    case 'a':
    case 'b':
    case 'd':
    case 'D':
    case 'f':
    case 'n':
    case 'r':
    case 's':
    case 'S':
    case 't':
    case 'w':
    case 'W':
    case 'A':
        return e;
    case 'U': // eight hex digits
    case 'N': { // \N{name}
        const std::size_t close = c == 'N' && i + 1 < p.size() && p[i + 1] == '{' ? p.find('}', i)
                                                                             : i + 9;
        if (close == npos || close > p.size() || (c == 'U' && i + 9 > p.size()))
            return bad();
        e.kind = Escape::Kind::Quantifiable;
        e.end = c == 'N' ? close + 1 : i + 9;
        return e;
    }
    default:
        return bad(); // \h, \z, \Q, \p{L}, \k<x>...: "bad escape"
    }
}

Escape Parser::readStrictEscape(std::size_t at, bool inClass)
{
    const bool re2 = m_tree.reading == EscapeReading::Re2;
    const bool js = m_tree.reading == EscapeReading::JavaScriptUnicode;
    const std::string_view p = m_p;
    const std::size_t i = at + 1;
    Escape e;
    auto bad = [&] {
        e.kind = Escape::Kind::Bad;
        e.end = i + 1;
        return e;
    };
    if (!js && i < p.size() && p[i] == 'x' && i + 1 < p.size() && p[i + 1] == '{') {
        // \x{hex}: any code point, in both.
        const std::size_t close = p.find('}', i + 2);
        if (close == npos || close == i + 2)
            return bad();
        char32_t v = 0;
        for (std::size_t k = i + 2; k < close; ++k) {
            const int h = hexValue(p[k]);
            if (h < 0 || v > 0x10FFFF)
                return bad();
            v = v * 16 + static_cast<char32_t>(h);
        }
        e.kind = Escape::Kind::Char;
        e.cp = v;
        e.end = close + 1;
        return v > 0x10FFFF ? bad() : e;
    }
    e = readPcre2Escape(at, inClass);
    if (i >= p.size())
        return e;
    const char c = p[i];
    if (isDigit(c)) {
        // RE2 has no backreferences; its numbers are octal.
        if (re2 && e.kind == Escape::Kind::Backref)
            return bad();
        return e;
    }
    if (!isAsciiLetter(c)) {
        // With the u flag only the syntax characters (and "-" in a class) may be escaped.
        const bool syntax = std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos ||
                            (inClass && c == '-');
        return js && static_cast<unsigned char>(c) < 0x80 && !syntax ? bad() : e;
    }
    // The letters each knows; the rest are errors.
    const std::string_view known = re2  ? "afnrtvdDsSwWpPbBAzQEC"
                                   : js ? "dDwWsSbBtnvfrcxupPk"
                                        : "tnrfaecxudDsSwWhHvVRXbBAGZzQEpPkN";
    if (known.find(c) == std::string_view::npos)
        return bad();
    if (c == 'v' && (re2 || js)) { // a vertical tab, not a class
        e.kind = Escape::Kind::Char;
        e.cp = 11;
        e.end = i + 1;
    }
    if (c == 'u' && !js && p.substr(i + 1, 1) == "{") // Java's \u takes four hex digits
        return bad();
    return e;
}

} // namespace nimra::regex::parsing
