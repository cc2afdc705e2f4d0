/*
 * Decides whether a backtracking engine can need exponential or polynomial work on an expression,
 * using the automaton that buildAutomaton makes of it, and builds an attack string for the verdict
 * it finds. Analyser marks the live states reachable from state 0 and groups them into strongly
 * connected components. findExponentialLoop looks inside each looping component for two different
 * ways back to a state on one word; findLongestChain looks for looping components linked by a
 * shared word. analyseOne tries the exponential check first, then the chain, then any reason the
 * automaton gave for not knowing, and only then answers safe. One Budget is shared by every search
 * in a call to analyseBacktracking, and running out throws BudgetSpent through all of them.
 */
#include "expression/BacktrackingAnalysis.h"

#include "expression/BacktrackingAutomaton.h"
#include "text/Utf8Check.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

namespace nimra::regex {

namespace {

using detail::Automaton;
using detail::CharSet;
using Clock = std::chrono::steady_clock;
using Word = std::vector<char32_t>;

// The deadline is fixed at construction. Once spent, the budget stays spent, so every later tick
// throws again.
class Budget {
public:
    explicit Budget(std::chrono::milliseconds budget) : m_end(Clock::now() + budget) {}
    // Looked at once in a while: the clock costs more than a step of a search.
    bool spent()
    {
        // The clock is read on ticks 256, 512, 768 and so on: a search of 1000 steps reads it
        // three times.
        if (++m_ticks % 256 == 0 && Clock::now() > m_end)
            m_spent = true;
        return m_spent;
    }

private:
    Clock::time_point m_end;
    std::size_t m_ticks = 0;
    bool m_spent = false;
};

// Analyser::tick throws this from deep inside any search. Only analyseBacktracking catches it, and
// it turns it into an unknown verdict.
struct BudgetSpent {};

// The strongly connected parts of the automaton's live states, and which states loop.
struct Components {
    std::vector<int> of;                 // per state, its component (-1: not live)
    // Because of this order, a component reached from component id always has a smaller id.
    // findLongestChain relies on that to fill reaches and chain lengths in one pass of rising ids.
    std::vector<std::vector<int>> states; // per component, its states; in reverse topological order
    // A one-state component loops only through a self-edge. Any component of two or more states
    // always loops.
    std::vector<bool> loops;             // per component: a word leads from its states back to them
};

// A read-only view of the automaton, together with the live states and components that both
// vulnerability searches walk. Every search step calls tick, so the shared budget can stop it.
class Analyser {
public:
    Analyser(const Automaton& a, Budget& budget) : m_a(a), m_budget(budget)
    {
        const std::size_t n = a.states.size();
        m_live.assign(n, false);
        // A state that accepts freely ends the engine's search there; ambiguity lives before.
        std::deque<int> queue{0};
        // State 0 is always live. A state that accepts freely is never marked or expanded, so
        // states reachable only through it stay not live as well.
        m_live[0] = true;
        while (!queue.empty()) {
            const int s = queue.front();
            queue.pop_front();
            for (const int t : a.next[static_cast<std::size_t>(s)])
                if (!m_live[static_cast<std::size_t>(t)] && !a.states[static_cast<std::size_t>(t)].acceptsFreely) {
                    m_live[static_cast<std::size_t>(t)] = true;
                    queue.push_back(t);
                }
        }
        // findComponents walks only live states, so states that are not live keep component -1.
        findComponents();
    }

    const Components& components() const { return m_c; }
    // This is the set that a move into s reads: entering a state consumes one of its characters.
    // path, read and the pair and triple searches all use it this way.
    const CharSet& chars(int s) const { return m_a.states[static_cast<std::size_t>(s)].chars; }
    const std::vector<int>& next(int s) const { return m_a.next[static_cast<std::size_t>(s)]; }
    bool live(int s) const { return m_live[static_cast<std::size_t>(s)]; }
    int component(int s) const { return m_c.of[static_cast<std::size_t>(s)]; }

    void tick()
    {
        if (m_budget.spent())
            throw BudgetSpent{};
    }

    // A shortest word leading from `from` to `to` through states where `allowed` holds.
    std::optional<Word> path(int from, int to, const std::function<bool(int)>& allowed)
    {
        // A breadth-first search, so the word is shortest in steps; each step records a sample
        // character of the state it enters. `from` is already in parent, so it can never be found
        // as `to`: path(x, x) gives nullopt, and callers supply the empty word themselves.
        // `allowed` is not checked on `from` itself.
        std::unordered_map<int, std::pair<int, char32_t>> parent;
        std::deque<int> queue{from};
        parent[from] = {-1, 0};
        while (!queue.empty()) {
            tick();
            const int s = queue.front();
            queue.pop_front();
            for (const int t : next(s)) {
                if (!allowed(t) || parent.count(t))
                    continue;
                parent[t] = {s, chars(t).sample()};
                if (t == to)
                    return unwind(parent, to, from);
                queue.push_back(t);
            }
        }
        return std::nullopt;
    }

    // The states reachable from `from` by reading word.
    std::vector<int> read(std::vector<int> from, const Word& word, bool liveOnly) const
    {
        // Steps the whole set of states at once, and the std::set drops states reached along
        // several routes. Once the set is empty it stays empty, so an unreadable word gives an
        // empty result. With liveOnly false, the walk also passes through states that accept
        // freely.
        for (const char32_t c : word) {
            std::set<int> to;
            for (const int s : from)
                for (const int t : next(s))
                    if ((!liveOnly || live(t)) && chars(t).contains(c))
                        to.insert(t);
            from.assign(to.begin(), to.end());
        }
        return from;
    }

    bool reads(int from, const Word& word, int to) const
    {
        // Used to check that one pump word also drives the later links of a chain.
        const std::vector<int> end = read({from}, word, true);
        return std::find(end.begin(), end.end(), to) != end.end();
    }

private:
    // Follows parent links from `to` back to `from`, collecting the character each step entered
    // with. It then reverses them into reading order.
    static Word unwind(const std::unordered_map<int, std::pair<int, char32_t>>& parent, int to, int from)
    {
        Word w;
        for (int s = to; s != from;) {
            const auto& [p, c] = parent.at(s);
            w.push_back(c);
            s = p;
        }
        std::reverse(w.begin(), w.end());
        return w;
    }

    // Tarjan's algorithm from state 0, over live states only. index is the visit order, and low is
    // the smallest index reachable through the depth-first subtree and through edges to states
    // still on the stack. When low equals index, v roots a component, and the stack above it holds
    // its members. The recursion can go as deep as the number of live states.
    void findComponents()
    {
        const int n = static_cast<int>(m_a.states.size());
        m_c.of.assign(static_cast<std::size_t>(n), -1);
        std::vector<int> index(static_cast<std::size_t>(n), -1), low(static_cast<std::size_t>(n), 0);
        std::vector<bool> onStack(static_cast<std::size_t>(n), false);
        std::vector<int> stack;
        int counter = 0;
        std::function<void(int)> visit = [&](int v) {
            const auto vi = static_cast<std::size_t>(v);
            index[vi] = low[vi] = counter++;
            stack.push_back(v);
            onStack[vi] = true;
            for (const int w : next(v)) {
                const auto wi = static_cast<std::size_t>(w);
                if (!live(w))
                    continue;
                if (index[wi] < 0) {
                    visit(w);
                    low[vi] = std::min(low[vi], low[wi]);
                } else if (onStack[wi]) {
                    low[vi] = std::min(low[vi], index[wi]);
                }
            }
            if (low[vi] != index[vi])
                return;
            const int id = static_cast<int>(m_c.states.size());
            m_c.states.emplace_back();
            // Pops states down to and including v.
            for (int w = -1; w != v;) {
                w = stack.back();
                stack.pop_back();
                onStack[static_cast<std::size_t>(w)] = false;
                m_c.of[static_cast<std::size_t>(w)] = id;
                m_c.states.back().push_back(w);
            }
            // In a one-state component v is the only state, so only a self-edge on v can make it
            // loop.
            bool loops = m_c.states.back().size() > 1;
            for (const int t : next(v))
                loops = loops || t == v;
            m_c.loops.push_back(loops);
        };
        visit(0);
    }

    const Automaton& m_a;
    Budget& m_budget;
    std::vector<bool> m_live;
    Components m_c;
};

// Encodes a word of code points as UTF-8 for the result's text fields.
std::string utf8(const Word& w)
{
    std::string out;
    for (const char32_t c : w)
        appendUtf8(out, c);
    return out;
}

// Exponential: two different ways from a state back to itself on the same word.
struct Loop {
    // The state where both ways start and end; the attack's prefix leads here.
    int state = -1;
    Word word;
    std::vector<int> states; // the states the two ways pass
};

// Tries the looping components in id order and each member q in turn, and returns the first loop
// found. There are two tests: a successor listed twice in q's next list, then two distinct
// successors whose character sets meet, followed in lockstep until both come back to q together.
std::optional<Loop> findExponentialLoop(Analyser& an)
{
    const Components& c = an.components();
    for (std::size_t id = 0; id < c.states.size(); ++id) {
        if (!c.loops[id])
            continue;
        const std::vector<int>& members = c.states[id];
        auto inside = [&](int s) { return an.live(s) && an.component(s) == static_cast<int>(id); };
        for (const int q : members) {
            // The same next state twice: two choices of the engine that read the same.
            const std::vector<int>& out = an.next(q);
            for (std::size_t i = 0; i < out.size(); ++i)
                for (std::size_t j = i + 1; j < out.size(); ++j)
                    if (out[i] == out[j] && inside(out[i])) {
                        // For (a*)*, both stars link state 1 to itself, so next[1] holds 1 twice.
                        // The loop is then q = 1 on the one-character word a, with no path back
                        // needed.
                        Word w{an.chars(out[i]).sample()};
                        const auto back = out[i] == q ? Word{} : an.path(out[i], q, inside);
                        // A repeated successor that cannot return to q inside the component gives
                        // no loop and is skipped.
                        if (!back && out[i] != q)
                            continue;
                        if (back)
                            w.insert(w.end(), back->begin(), back->end());
                        return Loop{q, w, {q, out[i]}};
                    }
            // Two different states on the same character, both finding their way back to q on
            // the same word: a search over pairs of states.
            using Pair = std::pair<int, int>;
            std::map<Pair, std::pair<Pair, char32_t>> parent;
            std::deque<Pair> queue;
            // The pairs are ordered, so (a, b) and (b, a) are both seeded. Each seed records a
            // sample of the shared characters as its step from (q, q).
            for (const int a : out)
                for (const int b : out) {
                    if (a == b || !inside(a) || !inside(b))
                        continue;
                    const CharSet both = an.chars(a).intersect(an.chars(b));
                    if (!both.empty() && parent.emplace(Pair{a, b}, std::pair{Pair{q, q}, both.sample()}).second)
                        queue.push_back({a, b});
                }
            // Breadth-first over pairs of states that read the same character at each step. Later
            // both halves of a pair may be equal, since the two ways already differ at the seed.
            while (!queue.empty()) {
                an.tick();
                const Pair p = queue.front();
                queue.pop_front();
                for (const int a : an.next(p.first))
                    for (const int b : an.next(p.second)) {
                        if (!inside(a) || !inside(b))
                            continue;
                        const CharSet both = an.chars(a).intersect(an.chars(b));
                        if (both.empty())
                            continue;
                        const Pair to{a, b};
                        // Reaching (q, q) closes both ways at once. The word is rebuilt backwards:
                        // first the closing character, then each recorded step down to the seed,
                        // and the whole is reversed at the end.
                        if (to == Pair{q, q}) {
                            Loop loop{q, {both.sample()}, {q}};
                            for (Pair s = p; s != Pair{q, q};) {
                                const auto& [from, ch] = parent.at(s);
                                loop.word.push_back(ch);
                                loop.states.push_back(s.first);
                                loop.states.push_back(s.second);
                                s = from;
                            }
                            std::reverse(loop.word.begin(), loop.word.end());
                            return loop;
                        }
                        if (parent.emplace(to, std::pair{p, both.sample()}).second)
                            queue.push_back(to);
                    }
            }
        }
    }
    return std::nullopt;
}

// Polynomial: looping parts one after the other that can share the same word.
struct Link {
    int from = -1; // states
    int to = -1;
    // A word on which `from` loops, leads on to `to`, and `to` loops; sharedLoopWord finds it.
    Word word;
};

// A word w with p -w-> p, p -w-> q and q -w-> q: a search over triples of states.
std::optional<Word> sharedLoopWord(Analyser& an, int p, int q, const std::vector<bool>& between)
{
    // Three tracks read the same character at every step. The first stays in p's component, the
    // second in the `between` states, and the third in q's component. Getting from start (p, p, q)
    // to goal (p, q, q) means the word takes p back to p, p to q, and q back to q.
    const int cp = an.component(p), cq = an.component(q);
    using Triple = std::array<int, 3>;
    std::map<Triple, std::pair<Triple, char32_t>> parent;
    const Triple start{p, p, q}, goal{p, q, q};
    std::deque<Triple> queue{start};
    // The start is its own parent, which marks where the rebuild stops. p and q lie in different
    // components, so the start is never the goal.
    parent.emplace(start, std::pair{start, char32_t{0}});
    while (!queue.empty()) {
        an.tick();
        const Triple t = queue.front();
        queue.pop_front();
        for (const int x : an.next(t[0])) {
            if (!an.live(x) || an.component(x) != cp)
                continue;
            for (const int y : an.next(t[1])) {
                if (!an.live(y) || !between[static_cast<std::size_t>(y)])
                    continue;
                const CharSet xy = an.chars(x).intersect(an.chars(y));
                if (xy.empty())
                    continue;
                for (const int z : an.next(t[2])) {
                    if (!an.live(z) || an.component(z) != cq)
                        continue;
                    const CharSet all = xy.intersect(an.chars(z));
                    if (all.empty())
                        continue;
                    const Triple to{x, y, z};
                    // Each triple is recorded once and queued once, so the search is finite.
                    if (!parent.emplace(to, std::pair{t, all.sample()}).second)
                        continue;
                    if (to == goal) {
                        Word w;
                        for (Triple s = to; s != start; s = parent.at(s).first)
                            w.push_back(parent.at(s).second);
                        std::reverse(w.begin(), w.end());
                        return w;
                    }
                    queue.push_back(to);
                }
            }
        }
    }
    return std::nullopt;
}

// For each pair of looping components where the first reaches the second, it keeps one Link if
// some pair of their states shares a loop word. It then follows the longest run of links from one
// component to the next. The run is cut at the first link that the first link's word does not
// drive, so a single pump makes every kept link loop.
std::vector<Link> findLongestChain(Analyser& an)
{
    const Components& c = an.components();
    const std::size_t count = c.states.size();
    // Components that a component reaches (reverse topological order: targets come first).
    std::vector<std::set<int>> reaches(count);
    // Ids rise in reverse topological order, so a target component has a lower id. Its reaches set
    // is therefore already complete when it is copied in here.
    for (std::size_t id = 0; id < count; ++id)
        for (const int s : c.states[id])
            for (const int t : an.next(s))
                if (an.live(t) && an.component(t) != static_cast<int>(id)) {
                    reaches[id].insert(an.component(t));
                    reaches[id].insert(reaches[static_cast<std::size_t>(an.component(t))].begin(),
                                       reaches[static_cast<std::size_t>(an.component(t))].end());
                }
    std::map<std::pair<int, int>, Link> links;
    for (std::size_t a = 0; a < count; ++a) {
        if (!c.loops[a])
            continue;
        for (const int b : reaches[a]) {
            if (!c.loops[static_cast<std::size_t>(b)])
                continue;
            // between holds the states of a, of b, and of every component on some way from a to b.
            // The middle track of sharedLoopWord may use only these.
            std::vector<bool> between(an.components().of.size(), false);
            for (std::size_t s = 0; s < between.size(); ++s) {
                const int cs = c.of[s];
                between[s] = cs >= 0 && (cs == static_cast<int>(a) || cs == b ||
                                         (reaches[a].count(cs) && reaches[static_cast<std::size_t>(cs)].count(b)));
            }
            for (const int p : c.states[a])
                for (const int q : c.states[static_cast<std::size_t>(b)]) {
                    // Once (a, b) has a link, one pair of states is enough. break leaves only the
                    // inner loop, but each later p breaks at once.
                    if (links.count({static_cast<int>(a), b}))
                        break;
                    if (auto w = sharedLoopWord(an, p, q, between))
                        links[{static_cast<int>(a), b}] = Link{p, q, *w};
                }
        }
    }
    // Longest chain of links; targets come before their sources in the order of the components.
    std::vector<int> length(count, 0), after(count, -1);
    // A longest path through the links by rising id. Each link's target has a lower id, so its
    // length is final before any source reads it. Example: links 5→3 and 3→1 give length[3] = 1,
    // length[5] = 2 and after[5] = 3.
    for (std::size_t a = 0; a < count; ++a)
        for (const auto& [key, link] : links)
            if (key.first == static_cast<int>(a) && length[static_cast<std::size_t>(key.second)] + 1 > length[a]) {
                length[a] = length[static_cast<std::size_t>(key.second)] + 1;
                after[a] = key.second;
            }
    // Takes the first component with the greatest length. With no links every length is 0,
    // after[best] is -1, and the chain stays empty.
    const auto best = std::max_element(length.begin(), length.end()) - length.begin();
    std::vector<Link> chain;
    for (int a = static_cast<int>(best); after[static_cast<std::size_t>(a)] >= 0; a = after[static_cast<std::size_t>(a)]) {
        const Link& link = links.at({a, after[static_cast<std::size_t>(a)]});
        // One pump drives the whole chain: keep the links that its word also drives.
        if (!chain.empty() && !(an.reads(link.from, chain.front().word, link.from) &&
                                an.reads(link.from, chain.front().word, link.to) &&
                                an.reads(link.to, chain.front().word, link.to)))
            break;
        chain.push_back(link);
    }
    return chain;
}

// True for a quantifier that can repeat a varying number of times: x+, x* and x{2,5} count, but x?
// and x{3} do not. Only these take blame.
bool repeats(const ExpressionNode& q)
{
    return q.kind == NodeKind::Quantifier && (q.max < 0 || q.max > 1) && q.max != q.min;
}

// The innermost repetition around a node: where the blame goes (the node itself when none).
int repetitionAround(const ExpressionTree& tree, int node)
{
    // Walks parent links up to the root, whose parent is negative.
    for (int n = node; n >= 0; n = tree.nodes[static_cast<std::size_t>(n)].parent)
        if (repeats(tree.nodes[static_cast<std::size_t>(n)]))
            return n;
    return node;
}

// nested: the repetitions that hold the blamed ones are to blame too, as in (a+)+.
std::vector<BacktrackingHotspot> hotspots(const ExpressionTree& tree, const Automaton& a,
                                          const std::vector<int>& states, bool nested)
{
    // State 0 and states without an expression node are skipped. The set merges duplicates, so two
    // states under one repetition give one hotspot. With nested, blame climbs one more level, from
    // a blamed repetition to the next repeating node outside it.
    std::set<int> nodes;
    for (const int s : states) {
        if (s <= 0 || a.states[static_cast<std::size_t>(s)].node < 0)
            continue;
        const int blamed = repetitionAround(tree, a.states[static_cast<std::size_t>(s)].node);
        nodes.insert(blamed);
        const int parent = tree.nodes[static_cast<std::size_t>(blamed)].parent;
        if (nested && parent >= 0 && repeats(tree.nodes[static_cast<std::size_t>(blamed)])) {
            const int outer = repetitionAround(tree, parent);
            if (repeats(tree.nodes[static_cast<std::size_t>(outer)]))
                nodes.insert(outer);
        }
    }
    std::vector<BacktrackingHotspot> out;
    for (const int n : nodes) {
        const ExpressionNode& node = tree.nodes[static_cast<std::size_t>(n)];
        out.push_back({node.begin, node.end, n});
    }
    // Hotspots are ordered by their byte position in the expression.
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.begin < y.begin; });
    return out;
}

std::string quotedParts(const ExpressionTree& tree, const std::vector<BacktrackingHotspot>& spots)
{
    std::string out;
    for (std::size_t k = 0; k < spots.size(); ++k) {
        // The last part gets one separator and the earlier ones another, so three parts read
        // 「A」、「B」和「C」.
        if (k > 0)
            out += k + 1 == spots.size() ? "和" : "、";
        out += "「" + std::string(tree.textOf(spots[k].node)) + "」";
    }
    return out;
}

// Characters that end an attempt: one the expression never reads, then the usual stoppers;
// each also followed by the literal text every match needs, so that an engine that looks for
// that text first still makes the attempt.
std::vector<std::string> suffixesFor(const Automaton& a, const ExpressionTree& tree,
                                     const DialectOptions& options)
{
    // Collects every character that any state other than 0 can consume. A character outside this
    // set fails at every position at once.
    CharSet read;
    for (std::size_t s = 1; s < a.states.size(); ++s)
        read.add(a.states[s].chars);
    std::vector<std::string> stoppers;
    const CharSet unread = read.complement();
    if (!unread.empty())
        stoppers.push_back(utf8({unread.sample()}));
    // The fixed stoppers come after the unread one, and any already present is skipped.
    for (const char* s : {"!", "\n", "\x01"})
        if (std::find(stoppers.begin(), stoppers.end(), s) == stoppers.end())
            stoppers.push_back(s);
    std::vector<std::string> literals;
    const ExpressionFacts facts = analyseExpression(tree, options);
    // Only the first alternative of each required literal is taken, and these are not capped. The
    // literal nodes below are added only while fewer than six literals are held.
    for (const RequiredLiteral& r : facts.required)
        if (!r.alternatives.empty() && !r.alternatives.front().empty())
            literals.push_back(r.alternatives.front());
    // A literal inside a lookaround is not among the required ones, yet the engine may look
    // for it before it tries anything.
    for (const ExpressionNode& n : tree.nodes)
        if (n.kind == NodeKind::Literal && literals.size() < 6 &&
            std::find(literals.begin(), literals.end(), n.text) == literals.end())
            literals.push_back(n.text);
    // Bare stoppers come first, then every stopper followed by every literal. For example, 4
    // stoppers and 2 literals give 4 + 8 = 12 suffixes.
    std::vector<std::string> out = stoppers;
    for (const std::string& literal : literals)
        for (const std::string& s : stoppers)
            out.push_back(s + literal);
    return out;
}

// Runs the automaton from state 0 over the prefix and then over the pump again and again, through
// every state including freely accepting ones. It reports whether a freely accepting state
// appears. An expression that matches the empty text freely qualifies at once.
bool pumpReachesAcceptance(const Automaton& a, Analyser& an, const Word& prefix, const Word& pump)
{
    if (a.acceptsEmptyFreely)
        return true;
    std::vector<int> states = an.read({0}, prefix, false);
    std::set<std::vector<int>> seen;
    // Stops when the state set at a pump boundary repeats, since from then on the sets only cycle.
    // An empty set repeats on its second round and gives false.
    while (seen.insert(states).second) {
        for (const int s : states)
            if (a.states[static_cast<std::size_t>(s)].acceptsFreely)
                return true;
        for (const char32_t c : pump) {
            // Every start of the search counts: state 0 stays among the states when it loops.
            states = an.read(states, {c}, false);
            for (const int s : states)
                if (a.states[static_cast<std::size_t>(s)].acceptsFreely)
                    return true;
        }
    }
    return false;
}

BacktrackingAnalysis analyseOne(const ExpressionTree& tree, int root, const DialectOptions& options,
                                const BacktrackingLimits& limits, Budget& budget,
                                std::vector<int>& lookaroundBodies)
{
    BacktrackingAnalysis out;
    // searchEveryStart is true, so an unanchored expression gets the self-loop on state 0 that
    // stands for a search at every start.
    const Automaton a = detail::buildAutomaton(tree, root, options, limits.maxStates, true);
    lookaroundBodies.insert(lookaroundBodies.end(), a.lookaroundBodies.begin(), a.lookaroundBodies.end());
    // States past the limit read any character, so no verdict is drawn and only the reason is set.
    if (a.tooLarge) {
        out.reason = "表达式太大，分析只看前 " + std::to_string(limits.maxStates) + " 个字符位置，无法判断";
        return out;
    }
    Analyser an(a, budget);
    // Fills r's attack fields for a loop at state. The prefix is a shortest live path from state
    // 0; it is empty when state is 0 or cannot be reached. Then come the pump, the suffixes, the
    // acceptance check and two examples.
    auto attack = [&](BacktrackingAnalysis& r, int state, const Word& pump) {
        const auto prefix = an.path(0, state, [&](int s) { return an.live(s); });
        const Word p = prefix.value_or(Word{});
        r.prefix = utf8(p);
        r.pump = utf8(pump);
        r.suffixes = suffixesFor(a, tree, options);
        r.pumpReachesAcceptance = pumpReachesAcceptance(a, an, p, pump);
        // A shortest way from the attack's state to an end of the expression.
        std::optional<Word> ending;
        // Uses the first accepting state by index that can be reached from state, walking any
        // states; an accepting attack state needs the empty ending. If none is reachable, no
        // examples are made. Example: prefix ab, pump c and ending d give abcd and abccd.
        for (std::size_t s = 0; s < a.states.size() && !ending; ++s)
            if (a.states[s].accepts)
                ending = static_cast<int>(s) == state ? Word{} : an.path(state, static_cast<int>(s), [](int) { return true; });
        if (ending)
            for (const int times : {1, 2}) {
                Word w = p;
                for (int k = 0; k < times; ++k)
                    w.insert(w.end(), pump.begin(), pump.end());
                w.insert(w.end(), ending->begin(), ending->end());
                r.examples.push_back(utf8(w));
            }
    };
    // The order decides the verdict. An exponential loop beats a chain, and a vulnerability found
    // is reported even when the automaton also gave an unknown reason.
    if (const auto loop = findExponentialLoop(an)) {
        out.verdict = BacktrackingVerdict::Exponential;
        out.hotspots = hotspots(tree, a, loop->states, true);
        out.reason = quotedParts(tree, out.hotspots) +
                     "可以用多种方式匹配同一段重复的文字，匹配失败时要试的方式随长度指数增长";
        attack(out, loop->state, loop->word);
        return out;
    }
    const std::vector<Link> chain = findLongestChain(an);
    if (!chain.empty()) {
        out.verdict = BacktrackingVerdict::Polynomial;
        // A chain of k links gives degree k + 1, so a single link is quadratic.
        out.degree = static_cast<int>(chain.size()) + 1;
        std::vector<int> states;
        for (const Link& l : chain) {
            states.push_back(l.from);
            states.push_back(l.to);
        }
        out.hotspots = hotspots(tree, a, states, false);
        // A chain that starts at state 0 starts from the search-every-start loop, and the wording
        // of the reason changes to say so.
        const bool everyStart = chain.front().from == 0;
        std::string parts = quotedParts(tree, out.hotspots);
        out.reason = everyStart && out.hotspots.size() == 1
                         ? "从每个位置开始的搜索都要让" + parts + "把后面的文字重新试一遍"
                         : (everyStart ? "从每个位置开始的搜索和" : "") + parts + "可以用多种方式分割同一段文字";
        out.reason += "，匹配失败时的步数约随长度的 " + std::to_string(out.degree) + " 次方增长";
        attack(out, chain.front().from, chain.front().word);
        return out;
    }
    // Nothing vulnerable was found, but some parts were read as plain assertions, so the answer
    // stays unknown with that reason.
    if (!a.unknownReason.empty()) {
        out.reason = a.unknownReason;
        return out;
    }
    out.verdict = BacktrackingVerdict::Safe;
    return out;
}

// Ranks verdicts so the worst can be picked: exponential, then polynomial, then unknown, then
// safe. The return after the switch covers values outside the enum.
int rank(const BacktrackingAnalysis& a)
{
    switch (a.verdict) {
    case BacktrackingVerdict::Exponential:
        return 3;
    case BacktrackingVerdict::Polynomial:
        return 2;
    case BacktrackingVerdict::Unknown:
        return 1;
    case BacktrackingVerdict::Safe:
        return 0;
    }
    return 0;
}

} // namespace

std::string verdictWords(const BacktrackingAnalysis& analysis)
{
    switch (analysis.verdict) {
    case BacktrackingVerdict::Safe:
        return "安全";
    case BacktrackingVerdict::Polynomial:
        // The degree goes inside the text, so degree 3 shows n^3.
        return "多项式回溯（n^" + std::to_string(analysis.degree) + "）";
    case BacktrackingVerdict::Exponential:
        return "指数回溯";
    case BacktrackingVerdict::Unknown:
        break;
    }
    return "无法判断";
}

const char* verdictKey(BacktrackingVerdict verdict)
{
    switch (verdict) {
    case BacktrackingVerdict::Safe:
        return "safe";
    case BacktrackingVerdict::Polynomial:
        return "polynomial";
    case BacktrackingVerdict::Exponential:
        return "exponential";
    case BacktrackingVerdict::Unknown:
        break;
    }
    return "unknown";
}

BacktrackingAnalysis analyseBacktracking(const ExpressionTree& tree, const DialectOptions& options,
                                         const BacktrackingLimits& limits)
{
    BacktrackingAnalysis out;
    // A tree that failed to check, or has no root, gives unknown without building anything.
    if (!tree.ok || tree.root < 0) {
        out.reason = "表达式有错误，无法判断";
        return out;
    }
    Budget budget(limits.budget);
    try {
        std::vector<int> bodies;
        out = analyseOne(tree, tree.root, options, limits, budget, bodies);
        // What a lookaround looks at is searched again at every place it is tried.
        for (std::size_t k = 0; k < bodies.size(); ++k) {
            BacktrackingAnalysis inner = analyseOne(tree, bodies[k], options, limits, budget, bodies);
            // Keeps the worst result; between two equal ranks the higher degree wins.
            if (rank(inner) > rank(out) || (rank(inner) == rank(out) && inner.degree > out.degree))
                out = std::move(inner);
        }
    } catch (const BudgetSpent&) {
        // Whatever was found before the budget ran out is dropped, even an exponential verdict,
        // and the whole answer becomes unknown.
        out = {};
        out.reason = "表达式太复杂，分析没能在限定的时间内完成，无法判断";
    }
    return out;
}

} // namespace nimra::regex
