/*
 * Reads an expression into an ExpressionTree in one left-to-right pass of a Parser over the tree's
 * own copy of the pattern. run first takes the (*...) settings at the very start, then hands each
 * character to the readers for escapes, groups, classes, bars, quantifiers and literals, skipping
 * comments and gaps. finish closes whatever is still open and resolves references by number and by
 * name once every group is known. Nodes are appended as they are read, so parseExpression
 * renumbers them in pre-order with parents set. innermostAt, textOf and effectiveFlags then work
 * on that finished tree.
 */
#include "expression/ExpressionModel.h"
#include "expression/ParserParts.h"

#include "text/Utf8Check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace nimra::regex {

namespace parsing {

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
            // Digits stop being added once the value passes kMaxRepeat, so a long run of digits
            // cannot overflow before it is clamped below.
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
    // A brace with no leading digit, as in {,5} or {x}, is not a quantifier; false lets the caller
    // read the { as a literal.
    if (!number(min))
        return false;
    // {n}: max equals min, e.g. {3} gives 3..3.
    if (k < p.size() && p[k] == '}') {
        max = min;
        end = k + 1;
        return true;
    }
    if (k >= p.size() || p[k] != ',')
        return false;
    ++k;
    // {n,}: unbounded, stored as max -1.
    if (k < p.size() && p[k] == '}') {
        max = -1;
        end = k + 1;
        return true;
    }
    // {n,m} needs digits and then }; {2,x} or an unclosed {2,5 fails.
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
    // Fewer than four bytes cannot hold even [::].
    if (p.size() - i < 4)
        return false;
    const char t = p[i + 1];
    if (t != ':' && t != '.' && t != '=')
        return false;
    // Scans while two bytes remain, since each test looks at p[k+1]. An escaped ] or backslash is
    // stepped over. A [ followed by the same punctuation, or an unescaped ], ends the test as not
    // a POSIX item. E.g. for [:alpha:] at i = 0, the terminator : is found at 7.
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

// Bytes of 0x80 and above count as name characters, so each byte of a multibyte UTF-8 letter
// passes on its own.
bool isNameChar(std::string_view p, std::size_t i)
{
    const char c = p[i];
    return isAsciiLetter(c) || isDigit(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// True when a newline of the current convention begins at i, with len set to its length in bytes;
// len only matters on true. m_newline is the index startItems takes from its newlines list: 0
// ANYCRLF (the default), 1 CR, 2 LF, 3 CRLF, 4 ANY, 5 NUL.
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
    // ANY also takes VT, FF and three code points beyond ASCII, decoded so that len covers their
    // whole UTF-8 sequence.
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
    // ANYCRLF: CRLF is taken as one two-byte newline before a lone CR or LF is considered.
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
    // The comment ends at the first ), with no nesting or escapes; with none it runs to the end of
    // the pattern and its node is marked invalid.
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
    // Outside JavaScript readings, a stray \E and an empty \Q\E vanish. Any other escape returns
    // false and is left to parseEscape in run.
    if (c == '\\' && m_i + 1 < m_p.size() && !javascript()) { // \Q and \E are letters there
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
    // From here on, only extended mode skips anything.
    if (!extended())
        return false;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
        ++m_i;
        return true;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
        std::size_t len = 0;
        const char32_t cp = decodeAt(m_p, m_i, len);
        // (cp | 1) tests a pair at once: 0x200E and 0x200F both give 0x200F, and 0x2028 and 0x2029
        // both give 0x2029.
        if (cp == 0x85 || (cp | 1) == 0x200F || (cp | 1) == 0x2029) {
            m_i += len;
            return true;
        }
        return false;
    }
    // A # comment runs through the next newline of the current convention, so that newline belongs
    // to its node; without one it runs to the end.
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
    // Each (*WORD) at the start is taken in turn. An unclosed one or an unknown word stops the
    // loop and leaves the rest to run's main loop.
    while (m_i + 2 < m_p.size() && m_p[m_i] == '(' && m_p[m_i + 1] == '*') {
        const std::size_t close = m_p.find(')', m_i + 2);
        if (close == npos)
            return;
        const std::string_view word = m_p.substr(m_i + 2, close - m_i - 2);
        bool known = std::find(plain.begin(), plain.end(), word) != plain.end() ||
                     word == "BSR_ANYCRLF" || word == "BSR_UNICODE";
        // A limit needs at least one digit after = and nothing but digits: LIMIT_MATCH=1000 is
        // known, while LIMIT_MATCH= and LIMIT_MATCH=1k are not.
        for (const std::string_view l : limits) {
            if (word.size() > l.size() && word.substr(0, l.size()) == l &&
                std::all_of(word.begin() + static_cast<long>(l.size()), word.end(), isDigit))
                known = true;
        }
        if (!known)
            return;
        if (word == "UCP")
            m_tree.ucp = true;
        // This order gives the m_newline values newlineAt reads. ANYCRLF at index 0 is the
        // default, so only the others set newlineChanged, and a later setting overrides an earlier
        // one.
        static constexpr std::array<std::string_view, 6> newlines{"ANYCRLF", "CR",  "LF",
                                                                  "CRLF",    "ANY", "NUL"};
        const auto nl = std::find(newlines.begin(), newlines.end(), word);
        if (nl != newlines.end()) {
            m_newline = static_cast<int>(nl - newlines.begin());
            m_tree.newlineChanged = m_newline != 0;
        }
        const int n = add(NodeKind::Unexplained, m_i, close + 1);
        // word.data() - 2 with size + 3 covers the whole (*WORD), parentheses included.
        node(n).text = std::string(word.data() - 2, word.size() + 3);
        m_i = close + 1;
        pushItem(n, false);
    }
}

void Parser::run()
{
    // The root frame stays at the bottom of m_frames until finish closes it last.
    Frame rootFrame;
    m_frames.push_back(std::move(rootFrame));
    // Index 0 stands for the whole match, so group numbers index groupNames directly.
    m_tree.groupNames.assign(1, std::string());
    startItems();
    const std::string_view p = m_p;
    while (m_i < p.size()) {
        // Inside \Q...\E every character, including \, ( and [, is a literal until \E; an unclosed
        // quote runs to the end.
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
        // Gaps are taken before the switch, so in extended mode a space or # never becomes a
        // literal.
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
            node(n).text.assign(1, '.'); // not = ".": GCC 12 warns falsely (-Wrestrict) once inlined here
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
        // The bare quantifiers map to bounds: * is 0..-1, + is 1..-1 and ? is 0..1, with -1
        // meaning unbounded as in ExpressionNode.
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
            // A { that is not a full quantifier is one literal {, and what follows is read again:
            // a{,3} gives the literals {, the comma, 3 and }.
            if (readBraces(p, m_i, mn, mx, end, tooBig)) {
                parseQuantifier(m_i, end, mn, mx, tooBig);
                break;
            }
            addLiteral(m_i, m_i + 1, '{');
            ++m_i;
            break;
        }
        default: {
            // Any other byte starts a character that decodeAt reads whole, so a multibyte UTF-8
            // character becomes one literal code point.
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
    // Groups still open at the end are closed at the pattern's end, one frame at a time, before
    // the root frame itself.
    while (m_frames.size() > 1)
        closeFrame(m_p.size(), true);
    closeFrame(m_p.size(), true);
    m_tree.captureCount = m_captures;
    // Every group number up to the count gets an entry, empty when unnamed.
    m_tree.groupNames.resize(static_cast<std::size_t>(m_captures) + 1);

    // References are checked only now, once every group is counted, so a forward reference such as
    // \2 written before group 2 still resolves. A number outside 1..captureCount is marked
    // invalid.
    for (const int r : m_numberRefs) {
        if (node(r).number <= 0 || node(r).number > m_captures)
            invalid(r);
    }
    // std::find takes the first match, so with duplicate names the lowest group number is the one
    // resolved. An unknown name is marked invalid.
    for (const auto& [r, name] : m_nameRefs) {
        const auto it = std::find(m_tree.groupNames.begin(), m_tree.groupNames.end(), name);
        if (it == m_tree.groupNames.end())
            invalid(r);
        else
            node(r).number = static_cast<int>(it - m_tree.groupNames.begin());
    }
}

} // namespace parsing

namespace {

using parsing::Parser;

// Renumbers the nodes in pre-order and sets their parents.
void reorder(ExpressionTree& tree)
{
    std::vector<ExpressionNode>& old = tree.nodes;
    std::vector<int> newIndex(old.size(), -1);
    std::vector<int> order;
    order.reserve(old.size());
    // An iterative depth-first walk: children are pushed in reverse so the leftmost is popped
    // first, which gives pre-order. E.g. old root 5 with children 2 and 7 becomes 0, then 2 and
    // its descendants, then 7.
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
    // Only nodes reachable from the root are copied; a node that was never attached is dropped
    // here.
    for (const int n : order)
        nodes.push_back(std::move(old[static_cast<std::size_t>(n)]));
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        // Each child index is mapped to its new position, and that child's parent is set to the
        // new index of the node being visited.
        for (int& c : nodes[k].children) {
            c = newIndex[static_cast<std::size_t>(c)];
            nodes[static_cast<std::size_t>(c)].parent = static_cast<int>(k);
        }
    }
    tree.nodes = std::move(nodes);
    tree.root = 0;
}

} // namespace

unsigned effectiveFlags(const ExpressionNode& node, const DialectOptions& options)
{
    // The dialect contributes only caseless and multiline. A bit in flagsOff wins over the same
    // bit from the dialect or flagsOn, so the caseless toolbar option inside (?-i) gives no
    // Caseless bit.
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
    // A root with an empty span holds no character, so it is returned as is.
    if (r.end == r.begin)
        return root;
    // Offsets past the end are clamped to the last byte: offset 9 on a 4-byte pattern looks at
    // byte 3.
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
        // No child starts at or before the offset, or the offset falls in a gap after the
        // candidate child, such as skipped white space or a stray \E. In either case the current
        // node is the innermost.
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
    // An index outside the nodes gives an empty view instead of reading out of range.
    if (node < 0 || static_cast<std::size_t>(node) >= nodes.size())
        return {};
    const ExpressionNode& n = nodes[static_cast<std::size_t>(node)];
    // The view points into tree.pattern, so it stays valid only while that string is alive and
    // unchanged.
    return std::string_view(pattern).substr(n.begin, n.end - n.begin);
}

ExpressionTree parseExpression(std::string_view pattern, EscapeReading reading)
{
    ExpressionTree tree;
    tree.pattern = std::string(pattern);
    tree.reading = reading;
    // PHP and Python read classes with Unicode properties, so their trees start with ucp set as if
    // (*UCP) had been written.
    tree.ucp = reading == EscapeReading::Php || reading == EscapeReading::Python;
    // The parser is given the tree's own copy, so every node span and every textOf view refers to
    // tree.pattern.
    Parser parser(tree.pattern, tree);
    parser.run();
    // Nodes are appended in the order they are read; the pre-order numbering with root 0 holds
    // only after this renumbering.
    reorder(tree);
    return tree;
}

} // namespace nimra::regex
