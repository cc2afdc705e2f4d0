/*
 * Rewrites an expression of the program's dialect for one target flavor by splicing replacement
 * text over spans of the original pattern. Converter reads the expression once, then visits its
 * nodes in index order. rewrite gives a whole replacement for a node, header fixes only the
 * opening of a group, and carried collects the reasons why a token stays as written. Writer holds
 * the flavor word and knows how that flavor spells code points, white space, line ends and the end
 * of the text. Edits gather in m_edits and are applied only at the end of run, sorted by where
 * they begin.
 */
#include "dialect/FlavorConversion.h"

#include "dialect/ExpressionCheck.h"
#include "dialect/FlavorFacts.h"
#include "dialect/JsTranslation.h"
#include "text/Utf8Check.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace nimra::regex {
namespace {

// The program's dialect reads \d \w \b as ASCII, \s as JavaScript's white space, and ends a
// line at LF, CR, U+2028 and U+2029.
constexpr char32_t kSpaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x2028, 0x2029,
                                0x202F, 0x205F, 0x3000, 0xFEFF};
constexpr char32_t kLineEnds[] = {0x0A, 0x0D, 0x2028, 0x2029};
// This is the body of a bracket class, not a class: rewrite wraps it in brackets for \b, and
// classMembers puts it inside a class.
constexpr std::string_view kWord = "A-Za-z0-9_";

class Writer {
public:
    // m_flavor is only a view, so the caller's word must outlive the Writer.
    explicit Writer(std::string_view flavor) : m_flavor(flavor) {}

    bool is(std::initializer_list<std::string_view> words) const
    {
        return std::find(words.begin(), words.end(), m_flavor) != words.end();
    }
    // Engines whose \d and \w take letters and digits beyond ASCII.
    bool unicodeClasses() const { return is({"python", "php"}); }
    // For these flavors, rewrite replaces \b with lookarounds over ASCII word characters. They are
    // the flavors whose result differs in the boundary fact's example.
    bool unicodeBoundary() const { return is({"python", "php", "java", "ruby"}); }
    // Go and RE2 have no lookaround, so any rewrite that needs (?= or (?<= is skipped for them and
    // left for carried to report.
    bool lookaround() const { return !is({"go", "re2"}); }
    // header writes (?P< for these flavors and (?< for all others.
    bool namesWithP() const { return is({"python", "go", "re2"}); }

    // One code point, written so that the flavor reads it as itself, in a class or outside.
    std::string codePoint(char32_t c) const
    {
        // ASCII letters, digits and underscore never need an escape.
        if (c < 0x80 && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
            return std::string(1, static_cast<char>(c));
        // Printable ASCII punctuation only: space (0x20), control characters and DEL fail this
        // test and get a numeric escape below.
        if (c < 0x80 && c > 0x20 && c != 0x7F) {
            // Punctuation escaped, which every engine reads as the character, but JavaScript's
            // u flag allows only the escapes of syntax characters.
            const bool syntax = std::string_view("^$\\.*+?()[]{}|/-").find(static_cast<char>(c)) != std::string_view::npos;
            if (is({"javascript"}) && !syntax)
                return std::string(1, static_cast<char>(c));
            return std::string{'\\', static_cast<char>(c)};
        }
        char buffer[16];
        if (is({"go", "re2", "php", "java"}))
            std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
        else if (is({"ruby", "javascript"}))
            std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(c));
        else if (c <= 0xFFFF)
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
        else
            std::snprintf(buffer, sizeof buffer, "\\U%08X", static_cast<unsigned>(c));
        return buffer;
    }
    // A character outside a class: printable ones beyond ASCII as they are.
    std::string literal(char32_t c) const
    {
        // From U+00A0 up, characters are written raw as UTF-8. The two line separators, the byte
        // order mark and surrogate values go through codePoint instead.
        if (c >= 0xA0 && c != 0x2028 && c != 0x2029 && c != 0xFEFF && !(c >= 0xD800 && c <= 0xDFFF)) {
            std::string out;
            appendUtf8(out, c);
            return out;
        }
        // A space stays bare outside a class, whereas codePoint would escape it, since 0x20 fails
        // its punctuation test. A tab, for example, still becomes a hex escape.
        return c == ' ' ? std::string(" ") : codePoint(c);
    }
    template <std::size_t N>
    std::string set(const char32_t (&chars)[N]) const
    {
        std::string out;
        for (const char32_t c : chars)
            out += codePoint(c);
        return out;
    }
    std::string spaces() const { return set(kSpaces); }
    std::string lineEnds() const { return set(kLineEnds); }
    // The escape for the very end of the text. anchor treats the answer $ (go, re2, javascript) as
    // needing no change.
    std::string textEnd() const { return is({"python"}) ? "\\Z" : is({"go", "re2", "javascript"}) ? "$" : "\\z"; }

private:
    std::string_view m_flavor;
};

// run relies on edits not overlapping: it copies the bytes between one edit's end and the next
// edit's begin.
struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string text;
};

// The members of a class escape for the flavor, to stand inside brackets; empty when the
// flavor reads the escape as the program does.
std::string classMembers(const Writer& w, std::string_view escape)
{
    // OR with 0x20 lower-cases an ASCII letter, so \D and \d both give 'd'. An escape that is not
    // two bytes long gives 0 and no members.
    const char letter = escape.size() == 2 ? static_cast<char>(escape[1] | 0x20) : 0;
    if (letter == 'd' && w.unicodeClasses())
        return "0-9";
    if (letter == 'w' && w.unicodeClasses())
        return std::string(kWord);
    // \s is listed member by member for every flavor but javascript, whose \s the kSpaces set
    // already describes.
    if (letter == 's' && !w.is({"javascript"}))
        return w.spaces();
    return {};
}

// An upper-case letter marks the complement, as in \D, \W or \S.
bool negatedEscape(std::string_view escape) { return escape.size() == 2 && escape[1] >= 'A' && escape[1] <= 'Z'; }

class Converter {
public:
    // m_rubyNames is set when the target is ruby and at least one group has a name. It switches on
    // naming every group and every numbered reference.
    Converter(std::string_view pattern, const DialectOptions& options, std::string_view flavor)
        : m_pattern(pattern), m_options(options), m_w(flavor), m_flavor(flavor)
    {
        m_tree = readExpression(pattern, options);
        m_rubyNames = m_w.is({"ruby"}) &&
                      std::any_of(m_tree.groupNames.begin(), m_tree.groupNames.end(),
                                  [](const std::string& name) { return !name.empty(); });
    }

    Conversion run()
    {
        Conversion out;
        out.flavor = std::string(m_flavor);
        std::size_t covered = 0; // nodes inside a rewritten one are in its text already
        // A node that begins before covered lies inside the last rewritten node and is skipped
        // whole, getting neither header nor reasons; the root is never skipped.
        for (int n = 0; n < static_cast<int>(m_tree.nodes.size()); ++n) {
            const ExpressionNode& node = m_tree.nodes[n];
            if (node.begin < covered && n != m_tree.root)
                continue;
            // A rewrite replaces the node's full span and moves covered to its end, so the node's
            // descendants are not visited.
            if (auto text = rewrite(n)) {
                m_edits.push_back({node.begin, node.end, *text});
                covered = node.end;
                continue;
            }
            // Only nodes kept as written get a header edit and are checked for reasons.
            header(n);
            carried(n, out);
        }
        // Sorting by begin lets the splice walk the pattern once. For example, "(?<n>\d)" for
        // python gives the edit [0,5) to "(?P<n>" and the edit for \d to "[0-9]", which splice to
        // "(?P<n>[0-9])".
        std::sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
        std::size_t at = 0;
        for (const Edit& e : m_edits) {
            out.expression.append(m_pattern, at, e.begin - at);
            out.expression += e.text;
            at = e.end;
        }
        // Copies whatever follows the last edit, or the whole pattern when there is no edit.
        out.expression.append(m_pattern, at, std::string_view::npos);
        return out;
    }

private:
    // Counts the inline options in force at the node together with the DialectOptions given.
    bool flag(int n, unsigned f) const { return (effectiveFlags(m_tree.nodes[n], m_options) & f) != 0; }

    // The whole node written anew, or nothing when it stays as written.
    std::optional<std::string> rewrite(int n) const
    {
        const ExpressionNode& node = m_tree.nodes[n];
        const std::string_view written = m_tree.textOf(n);
        switch (node.kind) {
        case NodeKind::Literal: {
            // A literal without a backslash is already plain characters and stays. One with
            // escapes is written again from node.text, one code point at a time.
            if (written.find('\\') == std::string_view::npos)
                return std::nullopt;
            std::string out;
            for (const char32_t c : codePoints(node.text))
                out += m_w.literal(c);
            return out;
        }
        case NodeKind::CharClass: return charClass(n);
        case NodeKind::AnyChar:
            // The dot is rewritten as a negated class of the four line ends, which the dialect's
            // dot excludes. javascript keeps its dot, and DotAll needs no change.
            if (m_w.is({"javascript"}) || flag(n, inline_flag::DotAll))
                return std::nullopt;
            return "[^" + m_w.lineEnds() + "]";
        case NodeKind::Anchor: return anchor(n);
        case NodeKind::WordBoundary: {
            if (!m_w.unicodeBoundary())
                return std::nullopt;
            const std::string w = "[" + std::string(kWord) + "]";
            // \b becomes a word character behind and none ahead, or none behind and one ahead. \B
            // takes the two cases where both sides agree.
            return node.negated ? "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))"
                                : "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
        }
        case NodeKind::Backreference: {
            // Under ruby naming, a numbered reference must use its group's name; \2 to an unnamed
            // group becomes \k<_2>.
            if (m_rubyNames && node.number > 0)
                return "\\k<" + rubyName(node.number) + ">";
            if (node.name.empty())
                return std::nullopt;
            // python writes every named reference as (?P=name). A reference written (?P=name)
            // becomes \k<name> for the listed flavors. Other spellings stay.
            if (m_w.is({"python"}))
                return "(?P=" + node.name + ")";
            if (written.starts_with("(?P=") && m_w.is({"javascript", "java", "ruby", "php"}))
                return "\\k<" + node.name + ">";
            return std::nullopt;
        }
        default: return std::nullopt;
        }
    }

    std::optional<std::string> charClass(int n) const
    {
        const ExpressionNode& node = m_tree.nodes[n];
        // javascript is the program's own reading, so its classes stay as written.
        if (m_w.is({"javascript"}))
            return std::nullopt;
        // A bare escape is a class of one item. It becomes brackets only when classMembers gives
        // members: \W for php becomes [^A-Za-z0-9_].
        if (!node.bracketed) {
            if (node.items.size() != 1)
                return std::nullopt;
            const std::string members = classMembers(m_w, node.items[0].text);
            if (members.empty())
                return std::nullopt;
            return (negatedEscape(node.items[0].text) ? "[^" : "[") + members + "]";
        }
        // U+0000 to U+10FFFF is every character. Where lookaround is missing, the complement of
        // that range is the way to match nothing.
        if (node.items.empty()) // [] matches nothing, [^] any character
            return node.negated ? "[" + m_w.codePoint(0) + "-" + m_w.codePoint(0x10FFFF) + "]"
                                : (m_w.lookaround() ? std::string("(?!)") : "[^" + m_w.codePoint(0) + "-" + m_w.codePoint(0x10FFFF) + "]");
        std::string out = node.negated ? "[^" : "[";
        // Items are written anew so each character is escaped the flavor's way. A negated escape
        // that has members cannot be listed inside brackets, so the whole class stays as written.
        for (const ClassItem& item : node.items) {
            switch (item.kind) {
            case ClassItem::Kind::Char: out += m_w.codePoint(item.first); break;
            case ClassItem::Kind::Range: out += m_w.codePoint(item.first) + "-" + m_w.codePoint(item.last); break;
            case ClassItem::Kind::Escape: {
                const std::string members = classMembers(m_w, item.text);
                if (members.empty())
                    out += item.text;
                else if (negatedEscape(item.text))
                    return std::nullopt; // \D in brackets has no members to list; told below
                else
                    out += members;
                break;
            }
            // POSIX names are kept in their [:name:] form.
            case ClassItem::Kind::Posix: out += "[:" + item.text + ":]"; break;
            }
        }
        return out + "]";
    }

    std::optional<std::string> anchor(int n) const
    {
        const ExpressionNode& node = m_tree.nodes[n];
        const bool multiline = flag(n, inline_flag::Multiline);
        // Outside multi-line, $ becomes the flavor's text-end escape: \Z for python, \z for the
        // others. Where that escape is $ itself, nothing changes.
        if (node.anchor == AnchorKind::LineEnd) {
            if (!multiline)
                return m_w.textEnd() == "$" ? std::nullopt : std::optional(m_w.textEnd());
            if (m_w.is({"javascript"}) || !m_w.lookaround())
                return std::nullopt;
            // In multi-line mode, $ becomes a lookahead for any of the four line ends or the text
            // end. Go and RE2 cannot take this and get a reason from carried.
            return "(?=[" + m_w.lineEnds() + "]|" + m_w.textEnd() + ")";
        }
        if (node.anchor == AnchorKind::LineStart) {
            if (!multiline)
                return m_w.is({"ruby"}) ? std::optional<std::string>("\\A") : std::nullopt;
            if (m_w.is({"javascript"}) || !m_w.lookaround())
                return std::nullopt;
            // The start of the text, or the place just after any of the four line ends.
            return "(?:\\A|(?<=[" + m_w.lineEnds() + "]))";
        }
        return std::nullopt;
    }

    // Ruby numbers only the named groups of an expression that names any: every group gets a
    // name, so that the numbers stay those of the program.
    std::string rubyName(int number) const
    {
        // groupNames is indexed by group number; a missing or empty entry gives "_" and the
        // number, so 3 gives "_3".
        const std::size_t k = static_cast<std::size_t>(number);
        return k < m_tree.groupNames.size() && !m_tree.groupNames[k].empty() ? m_tree.groupNames[k]
                                                                             : "_" + std::to_string(number);
    }

    // The opening of a named group in the flavor's syntax; the body is converted on its own.
    void header(int n)
    {
        const ExpressionNode& node = m_tree.nodes[n];
        if (node.kind != NodeKind::Group || node.group != GroupKind::Capturing)
            return;
        if (node.name.empty()) {
            // Under ruby naming, an unnamed group gets a name by replacing only its opening
            // parenthesis: the ( of group 3 becomes (?<_3>.
            if (m_rubyNames && m_tree.textOf(n).starts_with("("))
                m_edits.push_back({node.begin, node.begin + 1, "(?<" + rubyName(node.number) + ">"});
            return;
        }
        const std::string_view written = m_tree.textOf(n);
        // length covers the opening, the name and the closing > or ': "(?'id'" gives 3 + 2 + 1 = 6
        // bytes, which become "(?P<id>" for python.
        for (const std::string_view open : {"(?<", "(?P<", "(?'"}) {
            if (!written.starts_with(open))
                continue;
            const std::string wanted = (m_w.namesWithP() ? "(?P<" : "(?<") + node.name + ">";
            const std::size_t length = open.size() + node.name.size() + 1;
            // Only a differing spelling is edited, so "(?<id>" stays untouched for java.
            if (written.substr(0, length) != wanted)
                m_edits.push_back({node.begin, node.begin + length, wanted});
            return;
        }
    }

    // Says why a token the flavor refuses or reads otherwise cannot be carried over.
    void carried(int n, Conversion& out)
    {
        // Facts that rewrite settles for the flavor; their reasons would repeat what the
        // translation already handles.
        static const std::set<std::string_view> kConverted{"named-angle", "named-p", "text-anchors", "digit", "word",
                                                            "space", "final-newline", "ruby-lines", "dot-line-separator",
                                                            "boundary", "crlf-lines"};
        const ExpressionNode& node = m_tree.nodes[n];
        std::vector<std::string_view> reasons;
        for (const FlavorFact& fact : flavorFacts()) {
            // A fact counts when it concerns this node and its example names the target flavor as
            // differing from pcre2.
            if (kConverted.count(fact.id) || !fact.concerns(m_tree, n, m_options))
                continue;
            const auto named = fact.flavors();
            if (std::find(named.begin(), named.end(), m_flavor) != named.end())
                reasons.push_back(fact.reason);
        }
        // The generic JavaScript reason is added only when no fact gave one, and never for a named
        // group.
        if (m_w.is({"javascript"}) && reasons.empty() && javascriptLacks(m_tree, n) &&
            !(node.kind == NodeKind::Group && !node.name.empty()))
            reasons.push_back("JavaScript 不接受这种写法");
        // Go and RE2 keep ^ and $ as written in multi-line mode because they lack the lookarounds.
        if (node.kind == NodeKind::Anchor && flag(n, inline_flag::Multiline) && !m_w.lookaround() &&
            (node.anchor == AnchorKind::LineStart || node.anchor == AnchorKind::LineEnd))
            reasons.push_back("多行模式下只把 LF 当作行界：CR、U+2028、U+2029 旁不是行首行尾");
        if (node.kind == NodeKind::CharClass && node.bracketed && !m_w.is({"javascript"}))
            for (const ClassItem& item : node.items)
                if (item.kind == ClassItem::Kind::Escape && negatedEscape(item.text) && !classMembers(m_w, item.text).empty())
                    reasons.push_back("方括号里的 \\D、\\W、\\S 读法不同，无法逐项写出");
        // The position is counted in code points and starts at 1: in "é\d" the \d begins at byte 2
        // and is reported as character 2.
        for (const std::string_view reason : reasons)
            out.notCarried.push_back("第 " + std::to_string(codePointCount(m_pattern.substr(0, node.begin)) + 1) +
                                     " 个字符 " + std::string(m_tree.textOf(n)) + "：" + std::string(reason));
    }

    // These views index the caller's pattern and flavor word, which must outlive the Converter.
    std::string_view m_pattern;
    DialectOptions m_options;
    Writer m_w;
    std::string_view m_flavor;
    ExpressionTree m_tree;
    bool m_rubyNames = false;
    std::vector<Edit> m_edits;
};

} // namespace

// The JavaScript reading is forced so that the tree is the program's dialect whatever reading the
// caller chose. Ignore case, multi-line and the other options pass through.
Conversion convertExpression(std::string_view pattern, const DialectOptions& options, std::string_view flavorWord)
{
    DialectOptions program = options;
    program.reading = EscapeReading::JavaScript;
    return Converter(pattern, program, flavorWord).run();
}

} // namespace nimra::regex
