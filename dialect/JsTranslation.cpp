#include "dialect/JsTranslation.h"

#include "expression/ExpressionModel.h"

#include <algorithm>
#include <cstdio>

namespace nimra::regex {
namespace {

// JavaScript's white space and line terminators, the set of \s, as items of a PCRE2 class
// (PCRE2's own \s without UCP is ASCII only; U+3000 is in every Chinese text).
constexpr std::string_view kSpaceItems =
    "\\t\\n\\x0B\\f\\r\\x20\\xA0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF";
// Its complement as ranges, so that \S also works inside a class of its own (PCRE2 classes do not
// nest). The last range ends at U+10FFFF, written as the character itself since \u takes four
// digits only.
constexpr std::string_view kNotSpaceItems =
    "\\x00-\\x08\\x0E-\\x1F\\x21-\\x9F\\xA1-\\u167F\\u1681-\\u1FFF\\u200B-\\u2027\\u202A-\\u202E"
    "\\u2030-\\u205E\\u2060-\\u2FFF\\u3001-\\uFEFE\\uFF00-\xF4\x8F\xBF\xBF";
// JavaScript's line terminators end a line for ., ^ and $; CR LF is two of them, as there.
constexpr std::string_view kAnyButLineTerminator = "[^\\n\\r\\u2028\\u2029]";
constexpr std::string_view kLineStart = "(?<![^\\n\\r\\u2028\\u2029])";
constexpr std::string_view kLineEnd = "(?![^\\n\\r\\u2028\\u2029])";
// An empty class matches nothing. PCRE2 10.42 fails a whole expression where such a class
// carries a quantifier and refuses it in a lookbehind; a failing assertion in a group does not.
constexpr std::string_view kNothing = "(?:(?!))";
constexpr std::string_view kAnything = "[\\s\\S]";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}
bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::size_t utf8Length(char lead)
{
    const auto b = static_cast<unsigned char>(lead);
    return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

std::string hexEscape(unsigned value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", value & 0xFFu);
    return buffer;
}

// Where the class opening at i ends (just after its ]), as JavaScript reads it: a ] right after
// [ or [^ closes it, and a [ inside is an ordinary character.
std::size_t classEnd(std::string_view p, std::size_t i)
{
    std::size_t j = i + 1;
    if (j < p.size() && p[j] == '^')
        ++j;
    if (j < p.size() && p[j] == ']')
        return j + 1;
    while (j < p.size()) {
        if (p[j] == '\\')
            j += 2;
        else if (p[j] == ']')
            return j + 1;
        else
            ++j;
    }
    return p.size();
}

// The end of a group opener that is read to its ")" as a whole: a comment or a verb.
std::size_t skipToClose(std::string_view p, std::size_t i)
{
    const std::size_t close = p.find(')', i);
    return close == std::string_view::npos ? p.size() : close + 1;
}

// PCRE2's alphabetic assertions, (*pla:...) (*atomic:...) and the like, hold an expression like
// any group; only their opener up to the colon is read as a whole. Returns the end of that
// opener, or 0 when (* at i opens a verb (whose names are upper case) instead.
std::size_t alphaAssertionOpenerEnd(std::string_view p, std::size_t i)
{
    std::size_t j = i + 2;
    while (j < p.size() && ((p[j] >= 'a' && p[j] <= 'z') || p[j] == '_'))
        ++j;
    return j > i + 2 && j < p.size() && p[j] == ':' ? j + 1 : 0;
}

struct Census {
    std::size_t groups = 0;
    bool named = false;
};

// Capturing groups of the whole expression: JavaScript reads \N as a backreference only when
// there are at least N of them (forward ones included), and \k only when any group is named.
Census census(std::string_view p)
{
    Census c;
    std::size_t i = 0;
    while (i < p.size()) {
        const std::string_view rest = p.substr(i);
        if (p[i] == '\\') {
            i += 2;
        } else if (p[i] == '[') {
            i = classEnd(p, i);
        } else if (rest.starts_with("(*") && alphaAssertionOpenerEnd(p, i) != 0) {
            i = alphaAssertionOpenerEnd(p, i);
        } else if (rest.starts_with("(?#") || rest.starts_with("(*")) {
            i = skipToClose(p, i);
        } else if (p[i] == '(') {
            if (rest.starts_with("(?P<") || rest.starts_with("(?'") ||
                (rest.starts_with("(?<") && rest.size() > 3 && rest[3] != '=' && rest[3] != '!')) {
                ++c.groups;
                c.named = true;
            } else if (!rest.starts_with("(?")) {
                ++c.groups;
            }
            ++i;
        } else {
            ++i;
        }
    }
    return c;
}

// A quantifier starts at i: * + ? or {digits.
bool quantifierAt(std::string_view p, std::size_t i)
{
    if (i >= p.size())
        return false;
    return p[i] == '*' || p[i] == '+' || p[i] == '?' ||
           (p[i] == '{' && i + 1 < p.size() && isDigit(p[i + 1]));
}

class Translator {
public:
    Translator(std::string_view pattern, bool multiline, LineBreaks breaks)
        : m_p(pattern), m_multiline(multiline), m_onlyLf(breaks == LineBreaks::OnlyLf),
          m_census(census(pattern))
    {
    }

    JsTranslation run()
    {
        std::size_t i = 0;
        while (i < m_p.size()) {
            const std::string_view rest = m_p.substr(i);
            const char c = m_p[i];
            if (c == '\\') {
                i = escape(i);
            } else if (c == '[') {
                i = characterClass(i);
            } else if (c == '.' || (m_multiline && (c == '^' || c == '$'))) {
                // Over a subject whose only line terminator is LF, PCRE2's own ., ^ and $ (newline
                // LF, ALT_CIRCUMFLEX) mean the same and run faster.
                m_out.readsLineTerminators = true;
                if (m_onlyLf)
                    copy(i, i + 1);
                else
                    put(i, i + 1,
                        c == '.'   ? kAnyButLineTerminator
                        : c == '^' ? kLineStart
                                   : kLineEnd);
                ++i;
            } else if (const std::size_t opener =
                           rest.starts_with("(*") ? alphaAssertionOpenerEnd(m_p, i) : 0) {
                copy(i, opener);
                i = opener;
            } else if (rest.starts_with("(?#") || rest.starts_with("(*")) {
                const std::size_t end = skipToClose(m_p, i);
                copy(i, end);
                i = end;
            } else {
                copy(i, i + 1);
                ++i;
            }
        }
        return std::move(m_out);
    }

private:
    void copy(std::size_t from, std::size_t to) { m_out.text.append(m_p.substr(from, to - from)); }

    void put(std::size_t from, std::size_t to, std::string_view text)
    {
        if (m_p.substr(from, to - from) == text) {
            copy(from, to);
            return;
        }
        const std::size_t begin = m_out.text.size();
        m_out.text.append(text);
        m_out.spans.push_back({from, to, begin, m_out.text.size()});
    }

    // Annex B's legacy octal escape: up to three octal digits, at most \377.
    std::size_t legacyOctal(std::size_t j, unsigned& value) const
    {
        const unsigned first = static_cast<unsigned>(m_p[j] - '0');
        value = first;
        std::size_t end = j + 1;
        if (end < m_p.size() && isOctal(m_p[end])) {
            value = value * 8 + static_cast<unsigned>(m_p[end++] - '0');
            if (first <= 3 && end < m_p.size() && isOctal(m_p[end]))
                value = value * 8 + static_cast<unsigned>(m_p[end++] - '0');
        }
        return end;
    }

    // \u reads a code unit only with four hex digits; otherwise it is the letter (PCRE2 would
    // also read \u{...}).
    bool fourHex(std::size_t j) const
    {
        if (j + 4 > m_p.size())
            return false;
        for (std::size_t k = j; k < j + 4; ++k)
            if (!isHex(m_p[k]))
                return false;
        return true;
    }

    // Escapes outside a class; i is at the backslash. Returns the offset after the escape.
    std::size_t escape(std::size_t i)
    {
        if (i + 1 >= m_p.size()) {
            copy(i, m_p.size()); // PCRE2 refuses a trailing backslash, as JavaScript does
            return m_p.size();
        }
        const char e = m_p[i + 1];
        switch (e) {
        case 'd':
        case 'D':
        case 'w':
        case 'W':
        case 'b':
        case 'B':
        case 't':
        case 'n':
        case 'f':
        case 'r':
        case 'x':
            copy(i, i + 2);
            return i + 2;
        case 's':
            put(i, i + 2, "[" + std::string(kSpaceItems) + "]");
            return i + 2;
        case 'S':
            put(i, i + 2, "[" + std::string(kNotSpaceItems) + "]");
            return i + 2;
        case 'v':
            put(i, i + 2, "\\x0B");
            return i + 2;
        case 'c':
            if (i + 2 < m_p.size() && isAsciiLetter(m_p[i + 2])) {
                copy(i, i + 3);
                return i + 3;
            }
            // Annex B: a backslash of its own, then the c.
            put(i, i + 2, "\\\\c");
            return i + 2;
        case 'u':
            if (fourHex(i + 2)) {
                copy(i, i + 6);
                return i + 6;
            }
            put(i, i + 2, "u");
            return i + 2;
        case 'k': {
            if (!m_census.named) {
                put(i, i + 2, "k");
                return i + 2;
            }
            std::size_t end = i + 2;
            if (end < m_p.size() && m_p[end] == '<') {
                const std::size_t close = m_p.find('>', end);
                end = close == std::string_view::npos ? m_p.size() : close + 1;
            }
            copy(i, end);
            if (quantifierAt(m_p, end))
                m_out.quantifiedBackreference = true;
            return end;
        }
        default:
            break;
        }
        if (isDigit(e)) {
            std::size_t end = i + 1;
            std::size_t number = 0;
            while (end < m_p.size() && isDigit(m_p[end])) {
                number = std::min<std::size_t>(
                    number * 10 + static_cast<std::size_t>(m_p[end] - '0'), 100000);
                ++end;
            }
            if (e != '0' && number <= m_census.groups) {
                copy(i, end);
                if (quantifierAt(m_p, end))
                    m_out.quantifiedBackreference = true;
                return end;
            }
            return characterEscapeDigit(i);
        }
        if (isAsciiLetter(e)) {
            // Without the u flag every other letter stands for itself.
            put(i, i + 2, std::string(1, e));
            return i + 2;
        }
        const std::size_t end = std::min(m_p.size(), i + 1 + utf8Length(e));
        copy(i, end);
        return end;
    }

    // \0 to \9 read as a character: a legacy octal escape, or the digit itself for 8 and 9.
    std::size_t characterEscapeDigit(std::size_t i)
    {
        const char e = m_p[i + 1];
        if (e == '8' || e == '9') {
            put(i, i + 2, std::string(1, e));
            return i + 2;
        }
        unsigned value = 0;
        const std::size_t end = legacyOctal(i + 1, value);
        put(i, end, hexEscape(value));
        return end;
    }

    bool classEscapeAt(std::size_t j) const
    {
        if (j + 1 >= m_p.size() || m_p[j] != '\\')
            return false;
        const char e = m_p[j + 1];
        return e == 'd' || e == 'D' || e == 'w' || e == 'W' || e == 's' || e == 'S';
    }

    std::size_t characterClass(std::size_t i)
    {
        std::size_t j = i + 1;
        const bool negated = j < m_p.size() && m_p[j] == '^';
        if (negated)
            ++j;
        if (j < m_p.size() && m_p[j] == ']') {
            put(i, j + 1, negated ? kAnything : kNothing);
            return j + 1;
        }
        copy(i, j);
        bool afterClassEscape = false;
        // PCRE2 reads [: [. [= as the start of a POSIX class (or refuses it); in JavaScript they
        // are characters of the class.
        if (j < m_p.size() && (m_p[j] == ':' || m_p[j] == '.' || m_p[j] == '=')) {
            put(j, j + 1, std::string("\\") + m_p[j]);
            ++j;
        }
        while (j < m_p.size() && m_p[j] != ']') {
            if (m_p[j] == '[') {
                put(j, j + 1, "\\[");
                afterClassEscape = false;
                ++j;
            } else if (m_p[j] == '\\') {
                afterClassEscape = classEscapeAt(j);
                j = classEscape(j);
            } else if (m_p[j] == '-') {
                // Annex B: a hyphen beside \d \s \w (or their negations) is a hyphen, where PCRE2
                // refuses such a range.
                const bool literal = (afterClassEscape || classEscapeAt(j + 1)) &&
                                     j + 1 < m_p.size() && m_p[j + 1] != ']';
                put(j, j + 1, literal ? "\\-" : "-");
                afterClassEscape = false;
                ++j;
            } else {
                const std::size_t end = std::min(m_p.size(), j + utf8Length(m_p[j]));
                copy(j, end);
                afterClassEscape = false;
                j = end;
            }
        }
        if (j < m_p.size()) {
            copy(j, j + 1);
            ++j;
        }
        return j;
    }

    std::size_t classEscape(std::size_t j)
    {
        if (j + 1 >= m_p.size()) {
            copy(j, m_p.size());
            return m_p.size();
        }
        const char e = m_p[j + 1];
        switch (e) {
        case 'd':
        case 'D':
        case 'w':
        case 'W':
        case 'b':
        case 't':
        case 'n':
        case 'f':
        case 'r':
        case 'x':
        case '-':
            copy(j, j + 2);
            return j + 2;
        case 's':
            put(j, j + 2, kSpaceItems);
            return j + 2;
        case 'S':
            put(j, j + 2, kNotSpaceItems);
            return j + 2;
        case 'v':
            put(j, j + 2, "\\x0B");
            return j + 2;
        case 'c':
            if (j + 2 < m_p.size() && isAsciiLetter(m_p[j + 2])) {
                copy(j, j + 3);
                return j + 3;
            }
            // Annex B: inside a class, digits and _ also make control characters.
            if (j + 2 < m_p.size() && (isDigit(m_p[j + 2]) || m_p[j + 2] == '_')) {
                put(j, j + 3, hexEscape(static_cast<unsigned>(m_p[j + 2]) & 0x1Fu));
                return j + 3;
            }
            put(j, j + 2, "\\\\c");
            return j + 2;
        case 'u':
            if (fourHex(j + 2)) {
                copy(j, j + 6);
                return j + 6;
            }
            put(j, j + 2, "u");
            return j + 2;
        default:
            break;
        }
        if (isDigit(e))
            return characterEscapeDigit(j);
        if (isAsciiLetter(e)) {
            put(j, j + 2, std::string(1, e));
            return j + 2;
        }
        const std::size_t end = std::min(m_p.size(), j + 1 + utf8Length(e));
        copy(j, end);
        return end;
    }

    std::string_view m_p;
    bool m_multiline;
    bool m_onlyLf;
    Census m_census;
    JsTranslation m_out;
};

} // namespace

std::size_t JsTranslation::userOffset(std::size_t offset) const
{
    std::ptrdiff_t shift = 0;
    for (const TranslatedSpan& s : spans) {
        if (offset < s.begin)
            break;
        if (offset < s.end)
            return s.userBegin;
        shift += static_cast<std::ptrdiff_t>(s.end - s.begin) -
                 static_cast<std::ptrdiff_t>(s.userEnd - s.userBegin);
    }
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) - shift);
}

JsTranslation translateJavaScript(std::string_view pattern, bool multiline, LineBreaks breaks)
{
    return Translator(pattern, multiline, breaks).run();
}

bool onlyLfBreaks(std::string_view subject)
{
    return subject.find('\r') == std::string_view::npos &&
           subject.find("\xE2\x80\xA8") == std::string_view::npos &&
           subject.find("\xE2\x80\xA9") == std::string_view::npos;
}

bool javascriptLacks(const ExpressionTree& tree, int node)
{
    if (node < 0 || static_cast<std::size_t>(node) >= tree.nodes.size())
        return false;
    const ExpressionNode& n = tree.nodes[static_cast<std::size_t>(node)];
    const std::string_view text = tree.textOf(node);
    switch (n.kind) {
    case NodeKind::Quantifier: {
        if (n.mode == QuantifierMode::Possessive)
            return true;
        if (n.children.empty())
            return false;
        const ExpressionNode& item = tree.nodes[static_cast<std::size_t>(n.children.front())];
        return item.kind == NodeKind::Group && (item.group == GroupKind::LookbehindPositive ||
                                                item.group == GroupKind::LookbehindNegative);
    }
    case NodeKind::Group:
        return n.group == GroupKind::Atomic || !n.text.empty() || text.starts_with("(?P<") ||
               text.starts_with("(?'") || text.starts_with("(*");
    case NodeKind::InlineOptions:
        return true;
    case NodeKind::Backreference:
        return text.starts_with("(?P=") || text.starts_with("\\k'") || text.starts_with("\\k{");
    case NodeKind::Unexplained:
        // Escapes among them (\K \R \X \C) are letters in JavaScript; the rest are PCRE2's own.
        return text.starts_with("(");
    default:
        return false;
    }
}

bool javascriptReadsAsLetter(const ExpressionTree& tree, int node)
{
    if (node < 0 || static_cast<std::size_t>(node) >= tree.nodes.size())
        return false;
    const ExpressionNode& n = tree.nodes[static_cast<std::size_t>(node)];
    switch (n.kind) {
    case NodeKind::Literal:
    case NodeKind::CharClass:
    case NodeKind::AnyChar:
    case NodeKind::Anchor:
    case NodeKind::Backreference:
    case NodeKind::Unexplained:
        break;
    default:
        return false; // containers: their leaves answer
    }
    bool named = false;
    for (const std::string& name : tree.groupNames)
        named = named || !name.empty();
    const std::string_view text = tree.textOf(node);
    for (std::size_t k = 0; k + 1 < text.size(); ++k) {
        if (text[k] != '\\')
            continue;
        const char e = text[k + 1];
        ++k;
        if (!isAsciiLetter(e))
            continue;
        if (e == 'u') {
            if (k + 5 > text.size())
                return true;
            for (std::size_t h = k + 1; h < k + 5; ++h)
                if (!isHex(text[h]))
                    return true;
            continue;
        }
        if (e == 'c') {
            if (k + 1 >= text.size() || !isAsciiLetter(text[k + 1]))
                return true;
            continue;
        }
        if (e == 'k') {
            if (!named)
                return true;
            continue;
        }
        if (std::string_view("dDwWsSbBtnvfrx").find(e) == std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace nimra::regex
