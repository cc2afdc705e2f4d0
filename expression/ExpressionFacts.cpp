/*
 * Derives per-expression facts from a parsed tree: whether a match can reach a line break, which
 * quantifier pairs can share text, and which literal texts every match contains. Two bottom-up
 * passes fill one record per node: shapes gives nullability plus first and anywhere character
 * sets, and literals gives either the full set of texts a node can match or requirements its
 * matches must contain. Both passes walk nodes from the highest index down and read children's
 * records, so they depend on every child having a larger index than its parent. analyseExpression
 * runs the shape pass twice, the second time with backreferences narrowed to their groups'
 * characters, then feeds both results to overlaps, and only after that moves the literals into
 * requiredLiterals.
 */
#include "expression/ExpressionModel.h"

#include "text/Utf8Check.h"

#include "expression/CharSet.h"

#include <algorithm>
#include <set>

namespace nimra::regex {

namespace {

using detail::CharSet;

// Caps the cross product of exact texts, so joining two parts of 5 and 4 texts (20) gives up
// exactness.
constexpr std::size_t kMaxStrings = 16;      // alternatives kept for one part
constexpr std::size_t kMaxStringBytes = 256; // bytes of one alternative built by joining parts
// overlaps stops collecting once this many are found.
constexpr std::size_t kMaxOverlaps = 64;

std::string utf8(char32_t cp)
{
    std::string s;
    appendUtf8(s, cp);
    return s;
}

// The code points of a UTF-8 text (bytes that are not UTF-8 count as themselves).
CharSet charsOf(std::string_view s)
{
    CharSet out;
    for (const char32_t cp : codePoints(s))
        out.add(cp, cp);
    return out;
}

char32_t firstChar(std::string_view s)
{
    // At most four bytes, the longest UTF-8 sequence, are read; an empty text gives 0.
    CharSet c = charsOf(s.substr(0, std::min<std::size_t>(s.size(), 4)));
    return c.empty() ? 0 : c.ranges().front().first;
}

bool isLookaround(const ExpressionNode& n)
{
    // Every group kind other than capturing, non-capturing and atomic counts as a lookaround here.
    return n.kind == NodeKind::Group && n.group != GroupKind::Capturing &&
           n.group != GroupKind::NonCapturing && n.group != GroupKind::Atomic;
}

// Pieces that take no text and change nothing about what is matched: comments, verbs other
// than those that end or cut the match, callouts, start-of-expression settings.
bool isSilent(const ExpressionTree& t, const ExpressionNode& n)
{
    // Only childless Unexplained nodes can be silent.
    if (n.kind != NodeKind::Unexplained || !n.children.empty())
        return false;
    const std::string_view text = t.pattern;
    const std::string_view s = text.substr(n.begin, n.end - n.begin);
    // Inline comments, extended-mode comments and callouts.
    if (s.rfind("(?#", 0) == 0 || s.rfind("#", 0) == 0 || s.rfind("(?C", 0) == 0)
        return true;
    // Every "(*" piece counts as silent except those starting with "(*ACCEPT".
    return s.rfind("(*", 0) == 0 && s.rfind("(*ACCEPT", 0) != 0;
}

// Per node: can it match the empty text, which characters can start a match, which can
// appear anywhere in it.
struct Shape {
    // Node kinds that set nothing stay nullable with empty sets: they take no characters.
    bool nullable = true;
    CharSet first;
    CharSet any;
};

std::vector<Shape> shapes(const ExpressionTree& t, const DialectOptions& o,
                          const std::vector<CharSet>* groupChars = nullptr)
{
    std::vector<Shape> out(t.nodes.size());
    // Runs from the last node back so each child's record is filled before its parent reads it.
    for (std::size_t k = t.nodes.size(); k-- > 0;) {
        const ExpressionNode& n = t.nodes[k];
        Shape& s = out[k];
        // Returns a reference into out; children were written in earlier iterations.
        auto child = [&](int c) -> const Shape& { return out[static_cast<std::size_t>(c)]; };
        switch (n.kind) {
        case NodeKind::Literal: {
            s.nullable = false;
            const bool caseless = (effectiveFlags(n, o) & inline_flag::Caseless) != 0;
            s.first = CharSet::one(firstChar(n.text));
            s.any = charsOf(n.text);
            if (caseless) {
                s.first = s.first.withCaseVariants();
                s.any = s.any.withCaseVariants();
            }
            break;
        }
        case NodeKind::CharClass:
        case NodeKind::AnyChar:
            s.nullable = false;
            s.first = detail::setOfNode(t, n, o);
            s.any = s.first;
            break;
        // first gathers children up to and including the first one that cannot be empty. Example:
        // a?bc gives first {a,b} and is not nullable.
        case NodeKind::Sequence: {
            bool blocked = false;
            for (const int c : n.children) {
                if (!blocked)
                    s.first.add(child(c).first);
                s.any.add(child(c).any);
                if (!child(c).nullable)
                    blocked = true;
            }
            s.nullable = !blocked;
            break;
        }
        case NodeKind::Alternation:
            // An alternation is nullable as soon as one branch is.
            s.nullable = false;
            for (const int c : n.children) {
                s.first.add(child(c).first);
                s.any.add(child(c).any);
                s.nullable = s.nullable || child(c).nullable;
            }
            break;
        case NodeKind::Group:
            if (isLookaround(n)) {
                // A lookaround takes no text: nullable with empty sets, so its body adds nothing
                // to first or any.
                s.nullable = true;
            } else {
                s = child(n.children.front());
            }
            break;
        case NodeKind::Quantifier:
            // A body repeated zero times is never taken: nullable with empty sets.
            if (n.max == 0) {
                s.nullable = true;
            } else {
                s = child(n.children.front());
                s.nullable = s.nullable || n.min == 0;
            }
            break;
        case NodeKind::Anchor:
        case NodeKind::WordBoundary:
        case NodeKind::InlineOptions:
            s.nullable = true;
            break;
        case NodeKind::Backreference:
            // Nullable because the group it refers to may have matched the empty text.
            s.nullable = true;
            if (groupChars && n.number > 0 &&
                static_cast<std::size_t>(n.number) < groupChars->size()) {
                s.any = (*groupChars)[static_cast<std::size_t>(n.number)];
                s.first = s.any;
            } else {
                s.first = CharSet::all();
                s.any = CharSet::all();
            }
            break;
        case NodeKind::Unexplained:
            s.nullable = true;
            // Any other unexplained piece and \K are nullable; the unexplained ones are taken to
            // match anything, while \K adds no characters.
            if (!isSilent(t, n) && n.text != "\\K") {
                s.first = CharSet::all();
                s.any = CharSet::all();
            }
            break;
        }
    }
    return out;
}

// Shapes where a backreference can match only the characters of its group (as read when
// backreferences could match anything, which keeps a group that refers to itself safe).
std::vector<Shape> refinedShapes(const ExpressionTree& t, const DialectOptions& o)
{
    // The first pass reads backreferences as matching anything.
    std::vector<Shape> first = shapes(t, o);
    std::vector<CharSet> groupChars(static_cast<std::size_t>(t.captureCount) + 1);
    for (std::size_t k = 0; k < t.nodes.size(); ++k) {
        const ExpressionNode& n = t.nodes[k];
        if (n.kind == NodeKind::Group && n.group == GroupKind::Capturing && n.number > 0 &&
            n.number <= t.captureCount)
            groupChars[static_cast<std::size_t>(n.number)].add(first[k].any);
    }
    return shapes(t, o, &groupChars);
}

// Texts a part can match: all of them (exact) when there are few, else texts every match
// contains.
struct Literals {
    bool exact = false;
    // Holds "" when the part can match the empty text.
    std::vector<std::string> strings; // when exact: every text the part can match
    bool caseless = false;
    // Each entry lists texts of which every match contains at least one.
    std::vector<RequiredLiteral> required;
};

Literals emptyText()
{
    Literals l;
    l.exact = true;
    // The only text is the empty one.
    l.strings = {std::string()};
    return l;
}

void normalise(std::vector<std::string>& v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Every match of a part with these exact texts contains one of them: a requirement, unless one
// of them is empty.
void flush(std::vector<RequiredLiteral>& required, std::vector<std::string> strings, bool caseless)
{
    // An empty text among the alternatives means a match may contain none of them, so nothing is
    // required.
    if (strings.empty() ||
        std::find(strings.begin(), strings.end(), std::string()) != strings.end())
        return;
    normalise(strings);
    required.push_back({std::move(strings), caseless});
}

std::size_t shortest(const std::vector<std::string>& v)
{
    // An empty list gives the largest size_t.
    std::size_t m = static_cast<std::size_t>(-1);
    for (const auto& s : v)
        m = std::min(m, s.size());
    return m;
}

// The most telling single requirement of a part, for use in an alternation.
bool bestRequirement(const Literals& l, RequiredLiteral& out)
{
    std::vector<RequiredLiteral> all = l.required;
    if (l.exact)
        flush(all, l.strings, l.caseless);
    if (all.empty())
        return false;
    // The best entry has the longest shortest alternative, ties going to fewer alternatives.
    // Example: {"ab"} beats {"x","yz"}, whose shortest is 1.
    out = *std::max_element(
        all.begin(), all.end(), [](const RequiredLiteral& a, const RequiredLiteral& b) {
            const std::size_t sa = shortest(a.alternatives), sb = shortest(b.alternatives);
            if (sa != sb)
                return sa < sb;
            return a.alternatives.size() > b.alternatives.size();
        });
    return true;
}

std::vector<Literals> literals(const ExpressionTree& t, const DialectOptions& o)
{
    std::vector<Literals> out(t.nodes.size());
    // Same reverse order as shapes: children are read before their parents.
    for (std::size_t k = t.nodes.size(); k-- > 0;) {
        const ExpressionNode& n = t.nodes[k];
        Literals& l = out[k];
        auto child = [&](int c) -> Literals& { return out[static_cast<std::size_t>(c)]; };
        const bool caseless = (effectiveFlags(n, o) & inline_flag::Caseless) != 0;
        switch (n.kind) {
        case NodeKind::Literal:
            l.exact = true;
            l.strings = {n.text};
            l.caseless = caseless;
            break;
        case NodeKind::CharClass: {
            // Lone escapes and negated classes stay inexact, with no requirement.
            if (!n.bracketed || n.negated)
                break;
            std::vector<std::string> chars;
            bool small = true;
            for (const ClassItem& i : n.items) {
                if (i.kind == ClassItem::Kind::Char) {
                    chars.push_back(utf8(i.first));
                } else if (i.kind == ClassItem::Kind::Range && i.last - i.first < kMaxStrings) {
                    for (char32_t c = i.first; c <= i.last; ++c)
                        chars.push_back(utf8(c));
                } else {
                    small = false;
                }
            }
            normalise(chars);
            // Counted after duplicates are removed.
            if (small && !chars.empty() && chars.size() <= kMaxStrings) {
                l.exact = true;
                l.strings = std::move(chars);
                l.caseless = caseless;
            }
            break;
        }
        case NodeKind::Sequence: {
            // run is the cross product of the consecutive exact parts seen so far, starting from
            // the single empty text.
            std::vector<std::string> run{std::string()};
            bool runCaseless = false;
            bool allExact = true;
            for (const int c : n.children) {
                Literals& part = child(c);
                // Every requirement of a part also holds for the sequence around it.
                l.required.insert(l.required.end(), part.required.begin(), part.required.end());
                if (!part.exact) {
                    // An inexact part ends the run: the texts before it become a requirement and a
                    // new run starts after it.
                    flush(l.required, std::move(run), runCaseless);
                    run = {std::string()};
                    runCaseless = false;
                    allExact = false;
                    continue;
                }
                // Example: run {"a","b"} and part {"c","d"} give {"ac","ad","bc","bd"}, four texts
                // within the cap of 16.
                bool fits = run.size() * part.strings.size() <= kMaxStrings;
                std::vector<std::string> joined;
                if (fits) {
                    for (const auto& a : run) {
                        for (const auto& b : part.strings) {
                            // A join longer than 256 bytes also breaks the run, except when one
                            // side is empty.
                            if (a.size() + b.size() > kMaxStringBytes && a.size() > 0 &&
                                b.size() > 0)
                                fits = false;
                            joined.push_back(a + b);
                        }
                    }
                }
                if (fits) {
                    run = std::move(joined);
                    // Once any part of the run is caseless, the whole run is compared caselessly.
                    runCaseless = runCaseless || part.caseless;
                } else {
                    // The run so far becomes a requirement and the part's own texts start the next
                    // run; the sequence is no longer exact.
                    flush(l.required, std::move(run), runCaseless);
                    run = part.strings;
                    runCaseless = part.caseless;
                    allExact = false;
                }
            }
            normalise(run);
            if (allExact) {
                l.exact = true;
                l.strings = std::move(run);
                l.caseless = runCaseless;
            } else {
                flush(l.required, std::move(run), runCaseless);
            }
            break;
        }
        case NodeKind::Alternation: {
            bool allExact = true;
            std::vector<std::string> all;
            for (const int c : n.children) {
                const Literals& b = child(c);
                // The union of the branches' texts is exact only when every branch is exact and
                // the union has at most 16 texts.
                allExact = allExact && b.exact;
                if (b.exact) {
                    all.insert(all.end(), b.strings.begin(), b.strings.end());
                    l.caseless = l.caseless || b.caseless;
                }
            }
            normalise(all);
            if (allExact && all.size() <= kMaxStrings) {
                l.exact = true;
                l.strings = std::move(all);
                break;
            }
            // Example: (abc|x\d) is not exact; its requirement is {"abc","x"}, one text from each
            // branch.
            l.caseless = false;
            // Every branch must bring one requirement; their union is then required.
            RequiredLiteral joined;
            for (const int c : n.children) {
                RequiredLiteral r;
                // A branch with no requirement can match without any listed text, so the whole
                // alternation then requires nothing.
                if (!bestRequirement(child(c), r)) {
                    joined.alternatives.clear();
                    break;
                }
                joined.alternatives.insert(joined.alternatives.end(), r.alternatives.begin(),
                                           r.alternatives.end());
                joined.caseless = joined.caseless || r.caseless;
            }
            normalise(joined.alternatives);
            // A union of more than 16 alternatives is dropped.
            if (!joined.alternatives.empty() && joined.alternatives.size() <= kMaxStrings)
                l.required.push_back(std::move(joined));
            break;
        }
        case NodeKind::Group:
            if (isLookaround(n))
                l = emptyText();
            else
                l = child(n.children.front());
            break;
        case NodeKind::Quantifier: {
            const Literals& body = child(n.children.front());
            if (n.max == 0) {
                l = emptyText();
            } else if (n.max == 1 && body.exact) {
                l = body;
                if (n.min == 0)
                    l.strings.push_back(std::string());
                normalise(l.strings);
            } else if (n.min == n.max && body.exact && body.strings.size() == 1 &&
                       body.strings.front().size() * static_cast<std::size_t>(n.min) <=
                           kMaxStringBytes) {
                // A fixed count of one text becomes that text repeated. Example: (ab){3} gives
                // "ababab", within 256 bytes.
                l.exact = true;
                l.caseless = body.caseless;
                std::string s;
                for (int r = 0; r < n.min; ++r)
                    s += body.strings.front();
                l.strings = {std::move(s)};
            } else if (n.min >= 1) {
                // At least one copy is taken, so the body's requirements and its exact texts are
                // required; with a minimum of 0 nothing is.
                l.required = body.required;
                if (body.exact)
                    flush(l.required, body.strings, body.caseless);
            }
            break;
        }
        case NodeKind::Anchor:
        case NodeKind::WordBoundary:
        case NodeKind::InlineOptions:
            l = emptyText();
            break;
        case NodeKind::Unexplained:
            // Non-silent unexplained pieces stay inexact with no requirement.
            if (isSilent(t, n))
                l = emptyText();
            break;
        case NodeKind::AnyChar:
        case NodeKind::Backreference:
            break;
        }
    }
    return out;
}

std::vector<RequiredLiteral> requiredLiterals(const ExpressionTree& t, std::vector<Literals> all)
{
    // (*ACCEPT) ends a match early and \K moves its start: what follows or precedes them is
    // then not in the match.
    for (const ExpressionNode& n : t.nodes) {
        // Any \K or (*ACCEPT) anywhere cancels every requirement.
        if (n.kind == NodeKind::Unexplained &&
            (n.text == "\\K" || n.text.rfind("(*ACCEPT", 0) == 0))
            return {};
    }
    Literals& root = all[static_cast<std::size_t>(t.root)];
    std::vector<RequiredLiteral> out = std::move(root.required);
    // An exact root turns its text list into one more requirement.
    if (root.exact)
        flush(out, root.strings, root.caseless);
    // Drop repeats of the same requirement.
    std::set<std::pair<std::vector<std::string>, bool>> seen;
    std::vector<RequiredLiteral> unique;
    for (auto& r : out) {
        if (seen.insert({r.alternatives, r.caseless}).second)
            unique.push_back(std::move(r));
    }
    return unique;
}

bool canRepeat(const ExpressionNode& q)
{
    // A negative max is read as no upper bound here; possessive repeats never give back text and
    // so are left out.
    return q.kind == NodeKind::Quantifier && q.mode != QuantifierMode::Possessive &&
           (q.max < 0 || q.max > 1);
}

bool variable(const ExpressionNode& q)
{
    // Like canRepeat, but true whenever the count can vary, even for a maximum of 1.
    return q.kind == NodeKind::Quantifier && q.mode != QuantifierMode::Possessive &&
           (q.max < 0 || q.max > q.min);
}

// A short text a part can match: one of its exact texts, or a character it can start with.
std::string sampleOf(const Literals& l, const Shape& s)
{
    if (l.exact) {
        std::vector<std::string> v = l.strings;
        // Shortest non-empty text first, ties broken by byte order.
        std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const auto& str : v) {
            if (!str.empty())
                return str;
        }
    }
    // Falls back to a sample of the first set, or "" when nothing can start a match.
    return s.first.empty() ? std::string() : utf8(s.first.sample());
}

bool sameText(std::string_view a, std::string_view b, bool caseless)
{
    if (a.size() != b.size())
        return false;
    // Byte by byte; caseless comparison folds only ASCII letters.
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (caseless) {
            x = (x >= 'A' && x <= 'Z') ? static_cast<char>(x + 32) : x;
            y = (y >= 'A' && y <= 'Z') ? static_cast<char>(y + 32) : y;
        }
        if (x != y)
            return false;
    }
    return true;
}

// A text two parts can both match, or "" when none is known.
std::string commonText(const Literals& a, const Literals& b)
{
    if (!a.exact || !b.exact)
        return {};
    for (const auto& x : a.strings) {
        for (const auto& y : b.strings) {
            // Caseless when either side is; the spelling of the first part is returned.
            if (!x.empty() && sameText(x, y, a.caseless || b.caseless))
                return x;
        }
    }
    return {};
}

// One-character parts: both can match a single character from the common set.
bool singleChar(const ExpressionNode& n)
{
    return n.kind == NodeKind::CharClass || n.kind == NodeKind::AnyChar;
}

std::vector<QuantifierOverlap> overlaps(const ExpressionTree& t, const std::vector<Shape>& shape,
                                        const std::vector<Literals>& lits)
{
    auto node = [&](int i) -> const ExpressionNode& {
        return t.nodes[static_cast<std::size_t>(i)];
    };
    auto sh = [&](int i) -> const Shape& { return shape[static_cast<std::size_t>(i)]; };
    auto li = [&](int i) -> const Literals& { return lits[static_cast<std::size_t>(i)]; };
    std::vector<QuantifierOverlap> out;

    // Climbs from a part to the nearest repeating quantifier that could hand its text to
    // different iterations; -1 when an atomic group, lookaround or possessive repeat is in
    // the way.
    auto repeatingAncestor = [&](int from, bool& alone, CharSet& follow, bool& blocked) {
        // alone ends true only if every sibling in the sequences passed on the way can be empty;
        // follow gathers the first characters of what can come after the part, up to the first
        // sibling that cannot be empty, which sets blocked.
        alone = true;
        blocked = false;
        int x = from;
        // x is the node just climbed from, y its parent; blocked stays set across levels so follow
        // stops growing.
        for (int y = node(x).parent; y >= 0; x = y, y = node(y).parent) {
            const ExpressionNode& p = node(y);
            switch (p.kind) {
            case NodeKind::Sequence: {
                bool after = false;
                for (const int c : p.children) {
                    if (c == x) {
                        after = true;
                        continue;
                    }
                    if (!sh(c).nullable)
                        alone = false;
                    if (after && !blocked) {
                        follow.add(sh(c).first);
                        if (!sh(c).nullable)
                            blocked = true;
                    }
                }
                break;
            }
            case NodeKind::Alternation:
                // Alternations are passed through: choosing a branch does not stop text moving
                // between iterations.
                break;
            case NodeKind::Group:
                if (p.group != GroupKind::Capturing && p.group != GroupKind::NonCapturing)
                    return -1;
                break;
            case NodeKind::Quantifier:
                if (p.mode == QuantifierMode::Possessive)
                    return -1;
                // A quantifier with a maximum of 1 is passed through and the climb goes on.
                if (canRepeat(p))
                    return y;
                break;
            default:
                // Any other parent kind ends the climb with no ancestor.
                return -1;
            }
        }
        return -1;
    };

    // Stops once 64 overlaps are collected.
    for (int k = 0; k < static_cast<int>(t.nodes.size()) && out.size() < kMaxOverlaps; ++k) {
        const ExpressionNode& n = node(k);
        if (canRepeat(n)) {
            // Nested: the inner repeat's text can be cut between iterations of the outer one.
            bool alone = false, blocked = false;
            CharSet follow;
            const int outer = repeatingAncestor(k, alone, follow, blocked);
            if (outer < 0)
                continue;
            const int body = n.children.front();
            // When nothing required follows inside the outer body, the next outer iteration can
            // follow, so the outer body's first characters join follow.
            if (!blocked)
                follow.add(sh(node(outer).children.front()).first);
            // The inner repeat makes up the outer body on its own, as in (a+)+: any text of it can
            // be split between iterations.
            if (alone) {
                out.push_back({outer, k, true, sampleOf(li(body), sh(body))});
                continue;
            }
            // Otherwise the inner body must share a character with what can follow. Example:
            // (a+x)+ gives {a}∩{x}, no overlap; (a+[ax])+ gives {a}.
            const CharSet common = sh(body).any.intersect(follow);
            if (!common.empty())
                out.push_back({outer, k, true, utf8(common.sample())});
        } else if (n.kind == NodeKind::Alternation) {
            // Branches that match the same text, under a repeat.
            std::string sample;
            // Stops at the first pair of branches that yields a sample.
            for (std::size_t a = 0; a < n.children.size() && sample.empty(); ++a) {
                for (std::size_t b = a + 1; b < n.children.size() && sample.empty(); ++b) {
                    const int x = n.children[a], y = n.children[b];
                    sample = commonText(li(x), li(y));
                    const ExpressionNode& nx = node(x);
                    const ExpressionNode& ny = node(y);
                    // With no common exact text, branches made of one class or dot each are
                    // compared by their first characters.
                    if (sample.empty() && nx.children.size() == 1 && ny.children.size() == 1 &&
                        singleChar(node(nx.children[0])) && singleChar(node(ny.children[0]))) {
                        const CharSet common = sh(x).first.intersect(sh(y).first);
                        if (!common.empty())
                            sample = utf8(common.sample());
                    }
                }
            }
            if (sample.empty())
                continue;
            bool alone = false, blocked = false;
            CharSet follow;
            const int outer = repeatingAncestor(k, alone, follow, blocked);
            // Branches sharing text matter only under a repeating ancestor.
            if (outer >= 0)
                out.push_back({outer, k, true, sample});
        } else if (n.kind == NodeKind::Sequence) {
            // Adjacent: two repeats, with only optional parts between, over common characters.
            const auto& items = n.children;
            for (std::size_t i = 0; i < items.size() && out.size() < kMaxOverlaps; ++i) {
                if (!variable(node(items[i])))
                    continue;
                const int left = node(items[i]).children.front();
                // Looks at most 64 items ahead of each variable repeat.
                for (std::size_t j = i + 1; j < items.size() && j <= i + 64; ++j) {
                    const ExpressionNode& r = node(items[j]);
                    if (variable(r)) {
                        const int right = r.children.front();
                        // Example: \d+\d* has common {0-9}, so the pair is recorded with a digit
                        // as sample.
                        const CharSet common = sh(left).any.intersect(sh(right).any);
                        if (!common.empty()) {
                            std::string sample = commonText(li(left), li(right));
                            if (sample.empty())
                                sample = utf8(common.sample());
                            out.push_back({items[i], items[j], false, sample});
                            // Only the first matching partner of each left repeat is recorded.
                            break;
                        }
                    }
                    // Tested after the pair check, so a required variable repeat such as a+ is
                    // still compared before the scan stops.
                    if (!sh(items[j]).nullable)
                        break;
                }
            }
        }
    }
    return out;
}

bool canMatchLineBreak(const ExpressionTree& t, const std::vector<Shape>& shape)
{
    // With changed line ends, a break is assumed to be reachable.
    if (t.newlineChanged)
        return true;
    CharSet breaks = CharSet::one('\n');
    breaks.add('\r', '\r');
    // Lookarounds look at text beside the match: what they can see counts too.
    for (std::size_t k = 0; k < t.nodes.size(); ++k) {
        const ExpressionNode& n = t.nodes[k];
        if (isLookaround(n) &&
            !shape[static_cast<std::size_t>(n.children.front())].any.intersect(breaks).empty())
            return true;
    }
    // Otherwise a match can hold \n or \r only when the root's characters include one.
    return !shape[static_cast<std::size_t>(t.root)].any.intersect(breaks).empty();
}

} // namespace

ExpressionFacts analyseExpression(const ExpressionTree& tree, const DialectOptions& options)
{
    ExpressionFacts facts;
    // A refused tree or one without root gives default facts.
    if (!tree.ok || tree.root < 0)
        return facts; // nothing is known of an expression PCRE2 refuses
    const std::vector<Shape> shape = refinedShapes(tree, options);
    // overlaps must run before requiredLiterals below, which takes the literals by move.
    std::vector<Literals> lits = literals(tree, options);
    facts.canMatchLineBreak = canMatchLineBreak(tree, shape);
    facts.overlaps = overlaps(tree, shape, lits);
    facts.required = requiredLiterals(tree, std::move(lits));
    return facts;
}

} // namespace nimra::regex
