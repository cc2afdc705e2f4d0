/*
 * Checks that a text is exactly one strict JSON value, using a cursor-based scanner and an
 * explicit stack instead of recursion. Scanner holds the text and a read position, and each of its
 * token methods consumes one string, number, literal or key-with-colon, or returns false.
 * isStrictJson switches between wanting a value and wanting a comma or closer. It pushes '{' or
 * '[' for each open non-empty container, so nesting is bounded by maxDepth rather than by the call
 * stack. The text passes only when a value ends with the stack empty and nothing but whitespace
 * follows.
 */
#include "json/JsonValidator.h"

#include <vector>

namespace nimra::json {

namespace {

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_s(text) {}

    bool atEnd() const { return m_i >= m_s.size(); }
    // The '\0' returned past the end matches no case in any caller, so every token check fails
    // there without a bounds test; a real NUL byte in the text is rejected the same way.
    char peek() const { return atEnd() ? '\0' : m_s[m_i]; }
    void advance() { ++m_i; }

    void skipWhitespace()
    {
        while (!atEnd() &&
               (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\n' || m_s[m_i] == '\r'))
            ++m_i;
    }

    bool literal(std::string_view word)
    {
        // substr clamps to the remaining text, so a word cut short by the end of input compares
        // unequal instead of reading past it.
        if (m_s.substr(m_i, word.size()) != word)
            return false;
        m_i += word.size();
        return true;
    }

    // A lone 0 ends the integer part, so in "01" the 1 is left over and fails later as an
    // unexpected character; "-", "1." and "1e" fail here because digits() needs at least one
    // digit.
    bool number()
    {
        if (peek() == '-')
            advance();
        if (peek() == '0') {
            advance();
        } else if (!digits()) {
            return false;
        }
        if (peek() == '.') {
            advance();
            if (!digits())
                return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            advance();
            if (peek() == '+' || peek() == '-')
                advance();
            if (!digits())
                return false;
        }
        return true;
    }

    bool string()
    {
        if (peek() != '"')
            return false;
        advance();
        while (!atEnd()) {
            const auto c = static_cast<unsigned char>(m_s[m_i]);
            if (c == '"') {
                advance();
                return true;
            }
            // Raw control bytes are refused; they may appear only as escapes.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                advance();
                if (!escape())
                    return false;
            } else if (c >= 0x80) {
                if (!utf8Character())
                    return false;
            } else {
                advance();
            }
        }
        return false;
    }

    // A key and its colon; the value follows.
    bool member()
    {
        // Whitespace before the key is skipped by the callers; whitespace after the colon is
        // skipped when the value is read.
        if (!string())
            return false;
        skipWhitespace();
        if (peek() != ':')
            return false;
        advance();
        return true;
    }

    bool scalar()
    {
        // Any other first character is tried as a number, which is how "[1,]" fails: after the
        // comma, ']' is not a number.
        switch (peek()) {
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

private:
    bool digits()
    {
        const std::size_t start = m_i;
        while (!atEnd() && m_s[m_i] >= '0' && m_s[m_i] <= '9')
            ++m_i;
        return m_i > start;
    }

    static bool isHex(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool escape()
    {
        switch (peek()) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            advance();
            return true;
        case 'u':
            advance();
            for (int k = 0; k < 4; ++k) {
                if (!isHex(peek()))
                    return false;
                advance();
            }
            return true;
        default:
            return false;
        }
    }

    // One well-formed UTF-8 character of two to four bytes: no overlong forms, no surrogates,
    // nothing above U+10FFFF.
    bool utf8Character()
    {
        const auto lead = static_cast<unsigned char>(m_s[m_i]);
        std::size_t length = 0;
        // Example: after E0 the second byte must be A0..BF (no overlong forms); after ED it must
        // be at most 9F (no surrogates); F0 needs at least 90 and F4 at most 8F. C0, C1 and F5..FF
        // fall to the final else.
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // Checked before any byte past the lead is read, so a character cut off by the end of
        // input fails here.
        if (m_s.size() - m_i < length)
            return false;
        const auto second = static_cast<unsigned char>(m_s[m_i + 1]);
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((static_cast<unsigned char>(m_s[m_i + k]) & 0xC0) != 0x80)
                return false;
        }
        m_i += length;
        return true;
    }

    std::string_view m_s;
    std::size_t m_i = 0;
};

} // namespace

bool isStrictJson(std::string_view utf8, std::size_t maxDepth)
{
    Scanner in(utf8);
    // wantValue is true when a value must come next and false when a comma, a closer or the end of
    // input must come next.
    std::vector<char> open; // '{' or '[' for every container not yet closed
    bool wantValue = true;
    for (;;) {
        if (wantValue) {
            in.skipWhitespace();
            const char c = in.peek();
            if (c == '{' || c == '[') {
                // Counts the containers already open, so with maxDepth 2 the text "[[[]]]" fails
                // at its third bracket. Empty containers are counted too.
                if (open.size() >= maxDepth)
                    return false;
                in.advance();
                in.skipWhitespace();
                // An empty container is consumed whole as a finished value and never pushed.
                if (in.peek() == (c == '{' ? '}' : ']')) {
                    in.advance();
                    wantValue = false;
                    continue;
                }
                open.push_back(c);
                // An object must start with a key; wantValue stays true, so the next pass reads
                // the value after the colon.
                if (c == '{' && !in.member())
                    return false;
                continue;
            }
            if (!in.scalar())
                return false;
            wantValue = false;
            continue;
        }
        in.skipWhitespace();
        // Top-level value finished: only the end of input may follow.
        if (open.empty())
            return in.atEnd();
        const char container = open.back();
        if (in.peek() == ',') {
            in.advance();
            // After a comma, an object needs another key, while an array goes straight to the next
            // value.
            if (container == '{') {
                in.skipWhitespace();
                if (!in.member())
                    return false;
            }
            wantValue = true;
            continue;
        }
        // Only the closer of the innermost container is accepted. After the pop, wantValue stays
        // false, so the next pass looks for a comma or closer in the parent.
        if (in.peek() == (container == '{' ? '}' : ']')) {
            in.advance();
            open.pop_back();
            continue;
        }
        return false;
    }
}

} // namespace nimra::json
