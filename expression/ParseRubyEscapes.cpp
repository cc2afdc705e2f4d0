#include "expression/ParserParts.h"

#include <string_view>

namespace nimra::regex::parsing {

Escape Parser::readRubyEscape(std::size_t at, bool inClass)
{
    const std::string_view p = m_p;
    const std::size_t i = at + 1;
    if (i >= p.size() || !isAsciiLetter(p[i]))
        return readPcre2Escape(at, inClass);
    const char c = p[i];
    Escape e;
    e.end = i + 1;
    auto chr = [&](char32_t cp, std::size_t end) {
        e.kind = Escape::Kind::Char;
        e.cp = cp;
        e.end = end;
        return e;
    };
    auto bad = [&](std::size_t end) {
        e.kind = Escape::Kind::Bad;
        e.end = end;
        return e;
    };
    switch (c) {
    case 'h': // a hex digit; the set and the words come from the tree's reading
    case 'H':
        e.kind = Escape::Kind::ClassEscape;
        e.negated = c == 'H';
        return e;
    case 'v':
        return chr(11, i + 1);
    case 'x': { // one or two hex digits; no braces
        std::size_t k = i + 1;
        char32_t v = 0;
        while (k < p.size() && k < i + 3 && hexValue(p[k]) >= 0)
            v = v * 16 + static_cast<char32_t>(hexValue(p[k++]));
        return k == i + 1 ? bad(std::min(i + 2, p.size())) : chr(v, k);
    }
    case 'u': {
        if (i + 1 < p.size() && p[i + 1] == '{') {
            const std::size_t close = p.find('}', i + 2);
            std::size_t k = i + 2;
            char32_t v = 0;
            while (k < p.size() && hexValue(p[k]) >= 0 && v <= 0x10FFFF)
                v = v * 16 + static_cast<char32_t>(hexValue(p[k++]));
            if (close == std::string_view::npos || k == i + 2 || v > 0x10FFFF)
                return bad(close == std::string_view::npos ? p.size() : close + 1);
            if (k == close)
                return chr(v, close + 1);
            // \u{41 42} is a run of characters; read it as one unexplained piece.
            e.kind = Escape::Kind::Quantifiable;
            e.end = close + 1;
            return e;
        }
        if (p.size() - i <= 4)
            return bad(p.size());
        char32_t v = 0;
        for (std::size_t k = i + 1; k <= i + 4; ++k) {
            if (hexValue(p[k]) < 0)
                return bad(k);
            v = v * 16 + static_cast<char32_t>(hexValue(p[k]));
        }
        return chr(v, i + 5);
    }
    case 'C': // \C-x, a control character
        if (i + 2 < p.size() && p[i + 1] == '-' && static_cast<unsigned char>(p[i + 2]) < 0x80) {
            const auto x = static_cast<unsigned char>(p[i + 2]);
            return chr((x == '?' ? 0x7F : (x & 0x1F)), i + 3);
        }
        return bad(std::min(i + 2, p.size()));
    case 'M': // \M-x sets the eighth bit of a byte, which a UTF-8 expression cannot hold
        return bad(std::min(i + 3, p.size()));
    case 'a':
    case 'e':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'c':
    case 'd':
    case 'D':
    case 'w':
    case 'W':
    case 's':
    case 'S':
    case 'b':
    case 'B':
    case 'A':
    case 'z':
    case 'Z':
    case 'G':
    case 'K':
    case 'R':
    case 'X':
    case 'p':
    case 'P':
    case 'k':
    case 'g':
        if (inClass && std::string_view("bBAzZGKRXkg").find(c) != std::string_view::npos)
            return c == 'b' ? chr(8, i + 1) : chr(static_cast<unsigned char>(c), i + 1);
        return readPcre2Escape(at, inClass);
    default:
        // \y, \Q, \E, \N, \o...: Ruby warns and takes the letter.
        return chr(static_cast<unsigned char>(c), i + 1);
    }
}

} // namespace nimra::regex::parsing
