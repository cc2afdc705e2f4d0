/*
 * Parses one bracketed character class, starting at the "[" at m_i, into a CharClass node whose
 * items list its members. The local readAtom reads one member: it handles \Q...\E quoting, skips
 * spaces in extended-more mode, reads POSIX [:name:], passes escapes to readEscape in class mode,
 * and otherwise decodes a UTF-8 character. The main loop then joins "a-b" pairs into ranges.
 * Errors mark the node invalid without stopping the scan. Quote state is handed back through
 * m_inQuote, and [[:<:]] and [[:>:]] become Unexplained nodes instead.
 */
#include "expression/ParserParts.h"

#include "text/Utf8Check.h"

#include <algorithm>
#include <array>

namespace nimra::regex::parsing {

void Parser::parseClass()
{
    const std::size_t begin = m_i;
    // Clearing m_literal stops a later character from being merged by addLiteral into a literal
    // that came before this class.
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
    // posixSyntax is tested at the opening "[" itself, catching a whole class written like
    // [:alpha:]. The class is still read normally and then marked invalid at the end.
    const bool posixOutside = !javascript() && posixSyntax(m_p, m_i, posixEnd);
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
            if (c == '[' && !javascript() && posixSyntax(m_p, m_i, term)) {
                item.kind = ClassItem::Kind::Posix;
                std::size_t nameBegin = m_i + 2;
                // A ^ after "[:" negates the POSIX class, as in [:^digit:].
                if (m_p[nameBegin] == '^') {
                    item.negated = true;
                    ++nameBegin;
                }
                item.text = std::string(m_p.substr(nameBegin, term - nameBegin));
                m_i = term + 2;
                item.end = m_i;
                // The character after "[" decides the result: ":" gives a POSIX member, while "."
                // or "=" returns the bad-member code.
                return m_p[item.begin + 1] == ':' ? 1 : 4; // [.x.] and [=x=] are refused
            }
            if (c == '\\') {
                const Escape e = readEscape(m_i, true);
                // \Q and \E only switch quoting and produce no member.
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
                // Other escape kinds, such as backreferences, anchors or bad escapes, cannot be
                // class members; their text is kept and the bad-member code is returned.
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
        // A bad member marks the node invalid but is still added to the items.
        if (r == 4)
            invalid(n);
        // A following "-" makes a range, unless "]" comes straight after it; a quoted "-" is
        // itself.
        while (!quote && extendedMore() && m_i < m_p.size() &&
               (m_p[m_i] == ' ' || m_p[m_i] == '\t'))
            ++m_i;
        // For example, in "[a-]" the "-" is followed by "]", so no range is tried and "-" is read
        // as a literal on the next pass.
        const bool dash = !quote && m_i + 1 < m_p.size() && m_p[m_i] == '-' && m_p[m_i + 1] != ']';
        if (dash && r != 2) {
            const std::size_t save = m_i;
            const bool saveQuote = quote;
            ++m_i;
            ClassItem upper;
            const int r2 = readAtom(upper);
            // Reaching "]" or the end after the "-" can happen when extended-more spaces sit
            // between them. The scan is rewound to the "-" so that it is read as a literal.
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
                // A class escape cannot bound a range: PCRE2 refuses it, JavaScript reads the
                // "-" as itself.
                if (!javascript())
                    invalid(n);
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
    // An unterminated \Q carries on after the class.
    m_inQuote = quote;
    if (!closed)
        invalid(n);
    if (posixOutside)
        invalid(n); // [:alpha:] outside a class
    node(n).items = std::move(items);
    node(n).end = m_i;
    pushItem(n, true);
}

} // namespace nimra::regex::parsing
