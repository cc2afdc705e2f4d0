/*
 * Builds the node for a quantifier whose bounds were read between begin and end. It first looks
 * past white space and comments for a lazy or possessive mark, and swaps greedy and lazy under the
 * Ungreedy flag. It then moves the frame's items, from the quantifiable one onward, into a new
 * Quantifier node that replaces them. When nothing can be repeated, the text becomes an invalid
 * Unexplained node instead.
 */
#include "expression/ParserParts.h"

#include <array>

namespace nimra::regex::parsing {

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
    // skipGap appends comment nodes to the frame's items; they are taken out here so they can be
    // placed inside or after the node once the mark is known.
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
    // For example, in "abc+" the literal "abc" keeps "ab", and a new Literal "c", inserted after
    // it, becomes what the quantifier repeats.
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
    // A negative max is never compared, so only bounds like {3,1} count as reversed.
    if (tooBig || (max >= 0 && min > max))
        invalid(q);
    f.items.erase(first, f.items.end());
    // Not quantifiable, so a second quantifier straight after finds nothing to repeat.
    pushItem(q, false);
    if (!commentsInside) {
        for (const int c : comments)
            pushTransparent(c);
    }
}

} // namespace nimra::regex::parsing
