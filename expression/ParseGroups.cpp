/*
 * Turns each "(" of a PCRE-style pattern into a node on a stack of frames, and each "|" and ")"
 * into a branch or group closing. parseOpen classifies what follows the "(", such as captures,
 * lookarounds, verbs, callouts, conditionals, recursion and inline options. It either emits a
 * finished leaf or calls openGroup, which pushes a Frame holding the group node, the body start
 * and the flags in force. parseBar seals the current branch into a Sequence. closeFrame seals the
 * last branch, wraps several branches in an Alternation, restores the saved flags and capture
 * count, and hands the group to the parent frame as an item or as its pending condition.
 */
#include "expression/ParserParts.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace nimra::regex::parsing {

// Reads option letters into the on and off masks. Unknown letters, a second "-" and a misplaced
// "^" set bad without stopping the scan; e.g. "i-x" sets Caseless on and puts both Extended and
// ExtendedMore off.
void Parser::setOptions(std::string_view letters, F& on, F& off, bool& bad) const
{
    bool unset = false;
    for (std::size_t k = 0; k < letters.size(); ++k) {
        const char c = letters[k];
        F bit = 0;
        switch (c) {
        case '^':
            // "^" is accepted only as the first letter and before any "-"; it resets the listed
            // flags but leaves DupNames and Ungreedy as they were.
            if (k != 0 || unset) {
                bad = true;
                continue;
            }
            off |= inline_flag::Caseless | inline_flag::Multiline | inline_flag::DotAll |
                   inline_flag::Extended | inline_flag::ExtendedMore | inline_flag::NoAutoCapture;
            // Keeps on and off disjoint, so no flag is both set and unset.
            on &= ~off;
            continue;
        case '-':
            if (unset)
                bad = true;
            unset = true;
            continue;
        case 'i':
            bit = inline_flag::Caseless;
            break;
        case 'm':
            bit = inline_flag::Multiline;
            break;
        case 's':
            bit = inline_flag::DotAll;
            break;
        case 'n':
            bit = inline_flag::NoAutoCapture;
            break;
        case 'J':
            bit = inline_flag::DupNames;
            break;
        case 'U':
            bit = inline_flag::Ungreedy;
            break;
        case 'x':
            bit = inline_flag::Extended;
            if (k + 1 < letters.size() && letters[k + 1] == 'x') {
                bit |= inline_flag::ExtendedMore;
                ++k;
            }
            break;
        default:
            bad = true;
            continue;
        }
        if (unset) {
            // Unsetting x also unsets the xx form.
            if (bit & inline_flag::Extended)
                bit |= inline_flag::ExtendedMore;
            off |= bit;
            on &= ~bit;
        } else {
            // A lone "x" switches ExtendedMore off, so "(?x)" inside an "(?xx)" scope drops back
            // to plain Extended; "xx" keeps both bits.
            if (bit == inline_flag::Extended) {
                off |= inline_flag::ExtendedMore;
                on &= ~inline_flag::ExtendedMore;
            }
            on |= bit;
            off &= ~bit;
        }
    }
}

// The frame remembers the flags in force before the group so closeFrame can restore them; parsing
// resumes at bodyBegin, past the opener.
void Parser::openGroup(int n, std::size_t begin, std::size_t bodyBegin)
{
    Frame f;
    f.node = n;
    f.begin = begin;
    f.branchBegin = bodyBegin;
    f.savedOn = m_on;
    f.savedOff = m_off;
    m_frames.push_back(std::move(f));
    m_literal = -1;
    m_i = bodyBegin;
}

void Parser::parseOpen()
{
    const std::string_view p = m_p;
    const std::size_t begin = m_i;
    m_literal = -1;
    // Emits a finished leaf spanning begin..end with its source text and marks it invalid when
    // bad. It then moves m_i past the leaf and adds it to the current branch; quantifiable says
    // whether a following quantifier may apply.
    auto unexplained = [&](std::size_t end, bool quantifiable, bool bad) {
        const int n = add(NodeKind::Unexplained, begin, end);
        node(n).text = std::string(p.substr(begin, end - begin));
        if (bad)
            invalid(n);
        m_i = end;
        pushItem(n, quantifiable);
        return n;
    };
    auto group = [&](GroupKind kind, std::size_t bodyBegin) {
        const int n = add(NodeKind::Group, begin, begin);
        node(n).group = kind;
        openGroup(n, begin, bodyBegin);
        return n;
    };
    auto capture = [&](std::size_t bodyBegin, std::string name) {
        const int n = add(NodeKind::Group, begin, begin);
        node(n).group = GroupKind::Capturing;
        // Numbers follow opening parentheses in order, including inside branch-reset groups where
        // parseBar rewinds m_captures.
        node(n).number = ++m_captures;
        node(n).name = std::move(name);
        if (!node(n).name.empty()) {
            auto& names = m_tree.groupNames;
            // groupNames is indexed by capture number and grown on demand, so unnamed groups
            // before it leave empty slots.
            if (names.size() <= static_cast<std::size_t>(m_captures))
                names.resize(static_cast<std::size_t>(m_captures) + 1);
            names[static_cast<std::size_t>(m_captures)] = node(n).name;
        }
        openGroup(n, begin, bodyBegin);
    };
    auto otherGroup = [&](std::size_t bodyBegin) {
        // A group the model does not explain (script runs, non-atomic lookarounds): kept as
        // Unexplained with its body read.
        const int n = add(NodeKind::Unexplained, begin, begin);
        openGroup(n, begin, bodyBegin);
    };
    const std::size_t i = begin + 1;
    if (i >= p.size() || (p[i] != '?' && p[i] != '*') ||
        (p[i] == '*' && !(i + 1 < p.size() && (p[i + 1] == ':' || isAsciiLetter(p[i + 1]))))) {
        // With the n option set, a bare parenthesis groups without capturing.
        if (m_on & inline_flag::NoAutoCapture)
            group(GroupKind::NonCapturing, i);
        else
            capture(i, {});
        return;
    }
    if (p[i] == '*') {
        // (*verb), (*verb:arg) and (*alpha_assertion:...)
        std::size_t k = i + 1;
        while (k < p.size() && (isAsciiLetter(p[k]) || isDigit(p[k]) || p[k] == '_'))
            ++k;
        const std::string_view word = p.substr(i + 1, k - i - 1);
        // Lowercase words name assertions and need ":" before their body; uppercase words and a
        // bare ":" are verbs. p[i+1] exists because the check above required a letter or ":"
        // there.
        if (isLower(p[i + 1])) {
            if (k >= p.size() || p[k] != ':') {
                unexplained(k, false, true);
                return;
            }
            const std::size_t body = k + 1;
            if (word == "pla" || word == "positive_lookahead")
                group(GroupKind::LookaheadPositive, body);
            else if (word == "nla" || word == "negative_lookahead")
                group(GroupKind::LookaheadNegative, body);
            else if (word == "plb" || word == "positive_lookbehind")
                group(GroupKind::LookbehindPositive, body);
            else if (word == "nlb" || word == "negative_lookbehind")
                group(GroupKind::LookbehindNegative, body);
            else if (word == "atomic")
                group(GroupKind::Atomic, body);
            else if (word == "napla" || word == "non_atomic_positive_lookahead" ||
                     word == "naplb" || word == "non_atomic_positive_lookbehind" || word == "sr" ||
                     word == "script_run" || word == "asr" || word == "atomic_script_run")
                otherGroup(body);
            else
                unexplained(k, false, true);
            return;
        }
        // The empty entry matches "(*:name)", where no word precedes the colon.
        static constexpr std::array<std::string_view, 9> verbs{
            "ACCEPT", "COMMIT", "F", "FAIL", "MARK", "", "PRUNE", "SKIP", "THEN"};
        const bool known = std::find(verbs.begin(), verbs.end(), word) != verbs.end();
        if (!known || k >= p.size() || (p[k] != ':' && p[k] != ')')) {
            // An unknown word or a missing ":" or ")" gives an invalid node that also swallows the
            // next character.
            unexplained(std::min(k + 1, p.size()), false, true);
            return;
        }
        std::size_t end = k + 1;
        bool bad = false;
        if (p[k] == ':') {
            const std::size_t close = p.find(')', k + 1);
            if (close == npos) {
                end = p.size();
                bad = true;
            } else {
                end = close + 1;
                // MARK and the bare ":" form need a non-empty argument: "(*MARK:)" and "(*MARK)"
                // are invalid, "(*MARK:a)" is not.
                if ((word == "MARK" || word.empty()) && close == k + 1)
                    bad = true;
            }
        } else if (word == "MARK" || word.empty()) {
            bad = true;
        }
        // Only ACCEPT may take a quantifier.
        unexplained(end, word == "ACCEPT", bad);
        return;
    }

    // "(?"
    const std::size_t j = i + 1;
    if (j >= p.size()) {
        unexplained(p.size(), false, true);
        return;
    }
    const char c = p[j];
    // Reads a name up to terminator; ok needs the terminator, at least one name character and no
    // leading digit. On success after points past the terminator, otherwise at the character that
    // stopped the scan.
    auto readName = [&](std::size_t from, char terminator, std::size_t& after, bool& ok) {
        std::size_t k = from;
        while (k < p.size() && isNameChar(p, k))
            ++k;
        ok = k < p.size() && p[k] == terminator && k > from && !isDigit(p[from]);
        after = ok ? k + 1 : k;
        return std::string(p.substr(from, k - from));
    };
    switch (c) {
    case ':':
        group(GroupKind::NonCapturing, j + 1);
        return;
    case '|': {
        group(GroupKind::NonCapturing, j + 1);
        node(top().node).text = "|";
        // Each "|" rewinds the capture count to resetBase while resetMax keeps the largest count
        // seen; e.g. "(?|(a)|(b)(c))" from 0 numbers a as 1, b as 1, c as 2, and leaves m_captures
        // at 2.
        top().branchReset = true;
        top().resetBase = m_captures;
        top().resetMax = m_captures;
        return;
    }
    case '>':
        group(GroupKind::Atomic, j + 1);
        return;
    case '=':
        group(GroupKind::LookaheadPositive, j + 1);
        return;
    case '!':
        group(GroupKind::LookaheadNegative, j + 1);
        return;
    case '*':
        otherGroup(j + 1);
        return;
    case '<':
        if (j + 1 < p.size() && p[j + 1] == '=') {
            group(GroupKind::LookbehindPositive, j + 2);
            return;
        }
        if (j + 1 < p.size() && p[j + 1] == '!') {
            group(GroupKind::LookbehindNegative, j + 2);
            return;
        }
        if (j + 1 < p.size() && p[j + 1] == '*') {
            otherGroup(j + 2);
            return;
        }
        // "(?<name>" falls into the quoted-name case with c still '<', so the terminator is '>'.
        [[fallthrough]];
    case '\'': {
        std::size_t after = 0;
        bool ok = false;
        std::string name = readName(j + 1, c == '<' ? '>' : '\'', after, ok);
        // The group is opened even when the name is malformed, so its body and closing ")" still
        // pair up.
        capture(after, std::move(name));
        if (!ok)
            invalid(top().node);
        return;
    }
    case 'P': {
        if (j + 1 < p.size() && p[j + 1] == '<') {
            std::size_t after = 0;
            bool ok = false;
            std::string name = readName(j + 2, '>', after, ok);
            capture(after, std::move(name));
            if (!ok)
                invalid(top().node);
            return;
        }
        if (j + 1 < p.size() && (p[j + 1] == '=' || p[j + 1] == '>')) {
            std::size_t after = 0;
            bool ok = false;
            std::string name = readName(j + 2, ')', after, ok);
            // "(?P>name)" stays a quantifiable leaf; "(?P=name)" becomes a Backreference, queued
            // in m_nameRefs only when its name is well formed.
            if (p[j + 1] == '>') {
                unexplained(after, true, !ok);
                return;
            }
            const int n = add(NodeKind::Backreference, begin, after);
            node(n).name = name;
            if (!ok)
                invalid(n);
            else
                m_nameRefs.emplace_back(n, std::move(name));
            m_i = after;
            pushItem(n, true);
            return;
        }
        unexplained(j + 1, false, true);
        return;
    }
    case '&': {
        std::size_t after = 0;
        bool ok = false;
        readName(j + 1, ')', after, ok);
        unexplained(after, true, !ok);
        return;
    }
    case 'C': {
        // Callout: (?C), (?Cn) or (?C"text") with one of the string delimiters.
        std::size_t k = j + 1;
        bool bad = false;
        static constexpr std::string_view openers = "`'\"^%#${";
        // A delimited callout string may hold its closing delimiter doubled, and "{" is closed by
        // "}". Without a delimiter only digits may follow the C.
        if (k < p.size() && openers.find(p[k]) != npos) {
            const char close = p[k] == '{' ? '}' : p[k];
            ++k;
            bool done = false;
            while (k < p.size()) {
                if (p[k] == close) {
                    if (k + 1 < p.size() && p[k + 1] == close) {
                        k += 2;
                        continue;
                    }
                    ++k;
                    done = true;
                    break;
                }
                ++k;
            }
            bad = !done;
        } else {
            while (k < p.size() && isDigit(p[k]))
                ++k;
        }
        // Anything but ")" after the argument makes an invalid node that also covers the offending
        // character.
        if (k >= p.size() || p[k] != ')') {
            unexplained(std::min(k + 1, p.size()), false, true);
            return;
        }
        unexplained(k + 1, false, bad);
        return;
    }
    case '(': {
        const int n = add(NodeKind::Unexplained, begin, begin);
        const std::size_t cond = j + 1;
        // When the condition is itself a "(?" or "(*" group, the body start is that inner "(", so
        // it is parsed next and closeFrame turns it into this frame's condition.
        if (cond < p.size() && (p[cond] == '?' || p[cond] == '*')) {
            openGroup(n, begin, j);
            top().conditional = true;
            top().conditionPending = true;
            return;
        }
        const std::size_t close = p.find(')', cond);
        if (close == npos) {
            // With no ")", the rest of the pattern is the condition text and the body is empty.
            node(n).name = std::string(p.substr(cond));
            invalid(n);
            openGroup(n, begin, p.size());
            top().conditional = true;
            return;
        }
        // Otherwise the text between the parentheses is the condition and the body starts after
        // ")".
        node(n).name = std::string(p.substr(cond, close - cond));
        openGroup(n, begin, close + 1);
        top().conditional = true;
        return;
    }
    case 'R':
    case '+':
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        std::size_t k = j;
        if (c == 'R' || c == '+' || c == '-')
            ++k;
        const std::size_t digits = k;
        while (k < p.size() && isDigit(p[k]))
            ++k;
        // "(?R)" must have no digits, while "(?+n)", "(?-n)" and "(?n)" need at least one. E.g.
        // "(?-2)" is accepted, and "(?-i)" fails here and continues below as options.
        if (k < p.size() && p[k] == ')' && (c == 'R' ? k == digits : k > digits)) {
            unexplained(k + 1, true, false);
            return;
        }
        if (c != '-') {
            unexplained(std::min(k + 1, p.size()), false, true);
            return;
        }
        break; // "(?-" starts unsetting options
    }
    default:
        break;
    }

    // Options: (?imnsxJU-imnsx) or (?^...) alone, or opening a group with ":".
    std::size_t k = j;
    while (k < p.size() && (isAsciiLetter(p[k]) || p[k] == '-' || p[k] == '^'))
        ++k;
    const std::string_view letters = p.substr(j, k - j);
    // setOptions works on copies, so an options group without ")" or ":" leaves the current flags
    // untouched.
    F on = m_on, off = m_off;
    bool bad = false;
    setOptions(letters, on, off, bad);
    if (k >= p.size() || (p[k] != ')' && p[k] != ':')) {
        unexplained(std::min(k + 1, p.size()), false, true);
        return;
    }
    // "(?i)" changes the flags of the current frame from here on; they revert when that frame
    // closes, because closeFrame restores its saved copy.
    if (p[k] == ')') {
        m_on = on;
        m_off = off;
        const int n = add(NodeKind::InlineOptions, begin, k + 1);
        node(n).text = std::string(letters);
        if (bad)
            invalid(n);
        m_i = k + 1;
        pushItem(n, false);
        return;
    }
    // The group is opened before m_on and m_off change, so its frame saves the outer flags and
    // "(?i:...)" affects only its own body.
    const int n = group(GroupKind::NonCapturing, k + 1);
    node(n).text = std::string(letters);
    if (bad)
        invalid(n);
    m_on = on;
    m_off = off;
}

// Closes the current branch of f into a Sequence node.
int Parser::finishBranch(Frame& f, std::size_t end)
{
    const int s = add(NodeKind::Sequence, f.branchBegin, end);
    // The branch records the flags in force when its frame opened, not later inline changes.
    node(s).flagsOn = f.savedOn;
    node(s).flagsOff = f.savedOff;
    node(s).children = std::move(f.items);
    f.items.clear();
    f.quantifiable = -1;
    f.branches.push_back(s);
    return s;
}

void Parser::parseBar()
{
    Frame& f = top();
    f.conditionPending = false;
    // The branch ends at the "|" itself, and the next one starts just after it.
    finishBranch(f, m_i);
    ++m_i;
    f.branchBegin = m_i;
    m_literal = -1;
    if (f.branchReset) {
        f.resetMax = std::max(f.resetMax, m_captures);
        m_captures = f.resetBase;
    }
}

void Parser::closeFrame(std::size_t end, bool missingParen)
{
    Frame f = std::move(m_frames.back());
    m_frames.pop_back();
    // end is just past ")", so end-1 leaves the ")" out of the last branch; with a missing ")" the
    // branch runs to end.
    finishBranch(f, missingParen ? end : end - 1);
    int body = f.branches.front();
    if (f.branches.size() > 1) {
        body =
            add(NodeKind::Alternation, node(f.branches.front()).begin, node(f.branches.back()).end);
        node(body).flagsOn = f.savedOn;
        node(body).flagsOff = f.savedOff;
        node(body).children = f.branches;
    }
    if (f.branchReset)
        m_captures = std::max(f.resetMax, m_captures);
    m_on = f.savedOn;
    m_off = f.savedOff;
    m_literal = -1;
    // A frame without a group node yields the tree's root instead of a child.
    if (f.node < 0) {
        m_tree.root = body;
        return;
    }
    ExpressionNode& g = node(f.node);
    g.end = end;
    if (f.condition >= 0)
        g.children.push_back(f.condition);
    g.children.push_back(body);
    if (g.kind == NodeKind::Unexplained)
        g.text = std::string(m_p.substr(g.begin, end - g.begin));
    if (missingParen)
        invalid(f.node);
    Frame& parent = top();
    // The first group closed inside a conditional, with nothing before it, becomes that
    // conditional's condition, and the body restarts after it.
    if (parent.conditionPending && parent.items.empty()) {
        parent.conditionPending = false;
        parent.condition = f.node;
        parent.branchBegin = end;
        return;
    }
    parent.conditionPending = false;
    pushItem(f.node, true);
}

void Parser::parseClose()
{
    // With a single frame on the stack there is nothing to close, so this ")" becomes an invalid,
    // non-quantifiable leaf.
    if (m_frames.size() == 1) {
        const int n = add(NodeKind::Unexplained, m_i, m_i + 1);
        node(n).text = ")";
        invalid(n);
        ++m_i;
        m_literal = -1;
        pushItem(n, false);
        return;
    }
    ++m_i;
    closeFrame(m_i, false);
}

} // namespace nimra::regex::parsing
