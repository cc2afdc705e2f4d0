/*
 * Turns an expression tree into a Glushkov automaton for the backtracking analysis: one state per
 * character position plus a start state 0, where entering a state reads one character of its set.
 * build walks the tree and returns a Fragment for each node, linking the last positions of one
 * piece to the first positions of the next as it concatenates. finish links state 0 to the first
 * positions, adds the self-loop for a search at every start, and marks the accepting states.
 * Assertions, lookarounds and backreferences become empty-matching pieces that are not free, and
 * the automaton records lookaround bodies and reasons for an unknown answer.
 */
#include "expression/BacktrackingAutomaton.h"

#include "text/Utf8Check.h"

#include <algorithm>

namespace nimra::regex::detail {

namespace {

// A counted repetition is written out copy by copy while the copies stay this small; beyond,
// it is read as unbounded, which only adds ways to match.
constexpr std::size_t kMaxExpandedStates = 128;

// What a piece of the expression contributes: Glushkov's first and last positions, with the
// last ones that no assertion follows kept apart.
struct Fragment {
    bool nullable = true;     // matches the empty text when assertions are read as true
    bool freeNullable = true; // matches the empty text with no assertion on the way
    // The default Fragment has empty lists and both flags true. It matches the empty text and
    // leaves the other piece unchanged in concat.
    std::vector<int> first;
    std::vector<int> last;
    // Last positions with no assertion after them; finish marks them as accepting freely.
    std::vector<int> freeLast;
};

// Duplicates are kept. A target linked along two routes appears twice in a next list, and
// findExponentialLoop reads that as two ways.
void append(std::vector<int>& to, const std::vector<int>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// Matches empty only through a condition: nullable but not freeNullable, so a piece before it no
// longer ends freely.
Fragment assertion()
{
    Fragment f;
    f.freeNullable = false;
    return f;
}

class Builder {
public:
    Builder(const ExpressionTree& tree, const DialectOptions& options, std::size_t maxStates)
        : m_tree(tree), m_options(options), m_maxStates(maxStates)
    {
        // State 0 is the start and stands for no node. Its any-character set matters only for its
        // self-loop.
        m_out.states.push_back({CharSet::all(), -1, false});
        m_out.next.emplace_back();
    }

    Automaton finish(int root, bool searchEveryStart)
    {
        const Fragment whole = build(root);
        m_out.anchoredAtStart = anchoredAtStart(root);
        m_out.acceptsEmptyFreely = whole.freeNullable;
        link({0}, whole.first);
        // Without an anchor at the start, state 0 loops to itself on any character, standing for a
        // retry at each later start.
        if (searchEveryStart && !m_out.anchoredAtStart)
            m_out.next[0].push_back(0);
        for (const int s : whole.freeLast)
            m_out.states[static_cast<std::size_t>(s)].acceptsFreely = true;
        // State 0 is never in last, so a whole that matches empty marks no state;
        // acceptsEmptyFreely carries that case.
        for (const int s : whole.last)
            m_out.states[static_cast<std::size_t>(s)].accepts = true;
        return std::move(m_out);
    }

private:
    const ExpressionNode& at(int n) const { return m_tree.nodes[static_cast<std::size_t>(n)]; }

    int addState(CharSet chars, int node)
    {
        // Past the limit the state is still added, so building goes on. It reads any character,
        // and tooLarge makes the analysis answer unknown.
        if (m_out.states.size() >= m_maxStates) {
            m_out.tooLarge = true;
            chars = CharSet::all();
        }
        m_out.states.push_back({std::move(chars), node, false});
        m_out.next.emplace_back();
        return static_cast<int>(m_out.states.size()) - 1;
    }

    void link(const std::vector<int>& from, const std::vector<int>& to)
    {
        for (const int f : from)
            append(m_out.next[static_cast<std::size_t>(f)], to);
    }

    Fragment single(CharSet chars, int node)
    {
        const int s = addState(std::move(chars), node);
        Fragment f;
        f.nullable = f.freeNullable = false;
        f.first = f.last = f.freeLast = {s};
        return f;
    }

    Fragment concat(Fragment a, const Fragment& b)
    {
        // Transitions are made here: every last position of a goes to every first position of b.
        // For ab with states 1 and 2, next[1] gains 2, first is {1} and last is {2}.
        link(a.last, b.first);
        Fragment f;
        f.first = a.first;
        if (a.nullable)
            append(f.first, b.first);
        f.last = b.last;
        if (b.nullable)
            append(f.last, a.last);
        // a's free ends stay free only if b can be passed without an assertion. In a\b, a's state
        // is in last but not in freeLast.
        f.freeLast = b.freeLast;
        if (b.freeNullable)
            append(f.freeLast, a.freeLast);
        f.nullable = a.nullable && b.nullable;
        f.freeNullable = a.freeNullable && b.freeNullable;
        return f;
    }

    static Fragment optional(Fragment f)
    {
        // An optional assertion also becomes free, since the empty way around it needs no
        // condition.
        f.nullable = f.freeNullable = true;
        return f;
    }

    Fragment star(Fragment f)
    {
        // For a*, this links state 1 to itself.
        link(f.last, f.first);
        return optional(std::move(f));
    }

    Fragment literal(const ExpressionNode& n, int node)
    {
        const bool caseless = (effectiveFlags(n, m_options) & inline_flag::Caseless) != 0;
        Fragment f;
        // One state per code point, and an empty literal stays the default Fragment. A caseless
        // state takes every case variant of its character.
        for (const char32_t cp : codePoints(n.text)) {
            CharSet chars = CharSet::one(cp);
            f = concat(std::move(f), single(caseless ? chars.withCaseVariants() : chars, node));
        }
        return f;
    }

    Fragment repetition(const ExpressionNode& q)
    {
        const int body = q.children.front();
        // x{0} matches only the empty text and adds no state.
        if (q.max == 0)
            return {};
        const std::size_t before = m_out.states.size();
        Fragment f = build(body);
        // The body is built once to measure its size. That copy is then reused as the first
        // mandatory copy or the innermost optional one.
        const std::size_t copySize = std::max<std::size_t>(m_out.states.size() - before, 1);
        // Example: a 10-state body allows 12 copies, so x{1,20} is read as x{1,}. A body of 64 or
        // more states still allows 2.
        const int maxCopies = static_cast<int>(std::max<std::size_t>(kMaxExpandedStates / copySize, 2));
        const bool unbounded = q.max < 0 || q.max > maxCopies;
        const int mandatory = std::min(q.min, maxCopies);
        if (unbounded) {
            if (mandatory == 0)
                return star(std::move(f));
            for (int k = 1; k < mandatory; ++k)
                f = concat(std::move(f), build(body));
            // x{2,} becomes x x x*: the mandatory copies, then one starred copy.
            return concat(std::move(f), star(build(body)));
        }
        // x{1,3} is x(x(x)?)?: a later copy only after the one before it, as the engine counts.
        Fragment tail;
        const int optionalCopies = q.max - mandatory;
        for (int k = 0; k < optionalCopies; ++k) {
            // With no mandatory copy, the measured f becomes the innermost optional copy.
            Fragment copy = (mandatory == 0 && k == optionalCopies - 1) ? std::move(f) : build(body);
            tail = optional(k == 0 ? std::move(copy) : concat(std::move(copy), tail));
        }
        if (mandatory == 0)
            return tail;
        for (int k = 1; k < mandatory; ++k)
            f = concat(std::move(f), build(body));
        return optionalCopies > 0 ? concat(std::move(f), tail) : f;
    }

    Fragment build(int node)
    {
        const ExpressionNode& n = at(node);
        switch (n.kind) {
        case NodeKind::Literal:
            return literal(n, node);
        case NodeKind::CharClass:
        case NodeKind::AnyChar:
            return single(setOfNode(m_tree, n, m_options), node);
        case NodeKind::Sequence: {
            Fragment f;
            for (const int c : n.children)
                f = concat(std::move(f), build(c));
            return f;
        }
        case NodeKind::Alternation: {
            Fragment f;
            f.nullable = f.freeNullable = false;
            // The branches' lists are joined, and the result matches empty if any branch does.
            // With no children it matches nothing.
            for (const int c : n.children) {
                const Fragment b = build(c);
                append(f.first, b.first);
                append(f.last, b.last);
                append(f.freeLast, b.freeLast);
                f.nullable = f.nullable || b.nullable;
                f.freeNullable = f.freeNullable || b.freeNullable;
            }
            return f;
        }
        case NodeKind::Group:
            // Atomic groups are read as plain groups.
            if (n.group == GroupKind::Capturing || n.group == GroupKind::NonCapturing ||
                n.group == GroupKind::Atomic)
                return n.children.empty() ? Fragment{} : build(n.children.front());
            // Any other group kind is taken as a condition: its body is kept for a separate
            // analysis, and the group reads nothing here.
            if (!n.children.empty())
                m_out.lookaroundBodies.push_back(n.children.front());
            return assertion();
        case NodeKind::Quantifier:
            return repetition(n);
        case NodeKind::Anchor:
        case NodeKind::WordBoundary:
            return assertion();
        case NodeKind::InlineOptions:
            return {};
        case NodeKind::Backreference:
            // The last reason set wins. Building goes on, so a vulnerability elsewhere can still
            // be reported.
            m_out.unknownReason = "表达式含反向引用，它匹配的文字取决于前面的分组，自动机无法表示";
            return assertion();
        case NodeKind::Unexplained:
            // A childless node whose text is a comment, callout or setting is skipped. Anything
            // else sets an unknown reason.
            if (n.children.empty() && silent(n))
                return {};
            m_out.unknownReason = "表达式含分析不了的部分「" + std::string(m_tree.textOf(node)) + "」";
            return assertion();
        }
        return {};
    }

    // Comments, callouts and start-of-expression settings take no text.
    bool silent(const ExpressionNode& n) const
    {
        // Reads the node's own span of the pattern. A (* item counts as a setting unless it begins
        // with one of the listed verbs.
        const std::string_view s = std::string_view(m_tree.pattern).substr(n.begin, n.end - n.begin);
        return s.starts_with("(?#") || s.starts_with("(?C") ||
               (s.starts_with("(*") && !s.starts_with("(*ACCEPT") && !s.starts_with("(*COMMIT") &&
                !s.starts_with("(*PRUNE") && !s.starts_with("(*SKIP") && !s.starts_with("(*THEN") &&
                !s.starts_with("(*F"));
    }

    // Every way through the expression begins at the start of the text.
    bool anchoredAtStart(int node) const
    {
        // An alternation needs every branch anchored, and a sequence is decided by its first item
        // that is not inline options. Quantifiers, and groups other than the three plain kinds,
        // count as not anchored. A line-start anchor counts only without multiline.
        const ExpressionNode& n = at(node);
        switch (n.kind) {
        case NodeKind::Anchor:
            return n.anchor == AnchorKind::TextStart ||
                   (n.anchor == AnchorKind::LineStart &&
                    (effectiveFlags(n, m_options) & inline_flag::Multiline) == 0);
        case NodeKind::Alternation:
            return std::all_of(n.children.begin(), n.children.end(),
                               [&](int c) { return anchoredAtStart(c); });
        case NodeKind::Sequence:
            for (const int c : n.children) {
                const ExpressionNode& item = at(c);
                if (item.kind == NodeKind::InlineOptions)
                    continue;
                return anchoredAtStart(c) || leadingDotStar(item);
            }
            return false;
        case NodeKind::Group:
            return (n.group == GroupKind::Capturing || n.group == GroupKind::NonCapturing ||
                    n.group == GroupKind::Atomic) &&
                   !n.children.empty() && anchoredAtStart(n.children.front());
        default:
            return false;
        }
    }

    // The engine tries an expression that begins with .* only at the start of the text and of
    // each line: a later start could only find what the first one did.
    bool leadingDotStar(const ExpressionNode& q) const
    {
        // Only an unbounded quantifier with minimum 0 over a plain dot without dot-all qualifies.
        // .* counts, but .+ and .{0,5} do not.
        if (q.kind != NodeKind::Quantifier || q.min != 0 || q.max >= 0)
            return false;
        const ExpressionNode& body = at(q.children.front());
        return body.kind == NodeKind::AnyChar && body.text == "." &&
               (effectiveFlags(body, m_options) & inline_flag::DotAll) == 0;
    }

    const ExpressionTree& m_tree;
    const DialectOptions& m_options;
    std::size_t m_maxStates;
    Automaton m_out;
};

} // namespace

Automaton buildAutomaton(const ExpressionTree& tree, int root, const DialectOptions& options,
                         std::size_t maxStates, bool searchEveryStart)
{
    // A fresh Builder is made for each call, since finish moves the automaton out.
    return Builder(tree, options, maxStates).finish(root, searchEveryStart);
}

} // namespace nimra::regex::detail
