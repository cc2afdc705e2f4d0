/*
 * Holds two tables of portability facts and the queries built on them. Each FlavorFact pairs a
 * reason with a predicate over one node of an ExpressionTree and with an example: a pattern, a
 * subject, flags, a usual result and per-flavor results. The flavors a fact names are derived from
 * its example: they are those whose result differs from pcre2's. Facts with no per-flavor results
 * are notes on JavaScript alone. portabilityMarks runs every fact of both tables over every node.
 * refusalReasons keeps the marks whose example gives the target flavor "!".
 */
#include "dialect/FlavorFacts.h"

#include "dialect/ExpressionCheck.h"
#include "dialect/JsTranslation.h"
#include "text/Utf8Check.h"

#include <algorithm>

namespace nimra::regex {
namespace {

// flavors() compares each of these words with pcre2's result.
constexpr std::string_view kAllFlavors[] = {"pcre2", "php", "javascript", "python", "java", "go", "ruby", "re2"};

bool hasClassEscape(const ExpressionTree& tree, int node, std::string_view lower)
{
    const ExpressionNode& n = tree.nodes[node];
    if (n.kind != NodeKind::CharClass)
        return false;
    // lower must be a backslash and a lower-case letter; the upper-case partner is made by offset,
    // so \d also finds \D.
    const std::string upper{'\\', static_cast<char>(lower[1] - 'a' + 'A')};
    return std::any_of(n.items.begin(), n.items.end(), [&](const ClassItem& item) {
        // Only escape items count; a literal d or a range never matches.
        return item.kind == ClassItem::Kind::Escape && (item.text == lower || item.text == upper);
    });
}

bool flagOn(const ExpressionTree& tree, int node, const DialectOptions& options, unsigned flag)
{
    return (effectiveFlags(tree.nodes[node], options) & flag) != 0;
}

bool isGroup(const ExpressionTree& tree, int node, GroupKind kind)
{
    return tree.nodes[node].kind == NodeKind::Group && tree.nodes[node].group == kind;
}

bool isLineAnchor(const ExpressionTree& tree, int node)
{
    const ExpressionNode& n = tree.nodes[node];
    return n.kind == NodeKind::Anchor && (n.anchor == AnchorKind::LineStart || n.anchor == AnchorKind::LineEnd);
}

// The escapes written in a node's text, each as its letter ("\\Z" gives 'Z'); an escaped
// backslash is skipped whole.
bool writesEscape(const ExpressionTree& tree, int node, std::string_view letters)
{
    const ExpressionNode& n = tree.nodes[node];
    // Only literal and anchor nodes are scanned.
    if (n.kind != NodeKind::Literal && n.kind != NodeKind::Anchor)
        return false;
    const std::string_view text = tree.textOf(node);
    // The bound i + 1 < size ignores a trailing lone backslash. Skipping the escaped character
    // means an escaped backslash followed by Z is not counted as \Z.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\')
            continue;
        if (letters.find(text[i + 1]) != std::string_view::npos)
            return true;
        ++i;
    }
    return false;
}

bool startsWith(const ExpressionTree& tree, int node, std::string_view prefix)
{
    // substr clamps, so a prefix longer than the text compares unequal.
    return tree.textOf(node).substr(0, prefix.size()) == prefix;
}

// A letter whose case partners lie beyond ASCII for some engine: the Kelvin sign for k, the
// long s for s, and every letter beyond ASCII.
bool foldsBeyondAscii(std::string_view text)
{
    // In UTF-8, every byte of a non-ASCII character is 0x80 or above, so one such byte is enough.
    return std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || c == 'k' || c == 'K' || c == 's' || c == 'S';
    });
}

bool contains(const ExpressionTree& tree, int outer, int inner)
{
    // Walks from inner up through its parents; a node counts as containing itself.
    for (int n = inner; n >= 0; n = tree.nodes[n].parent)
        if (n == outer)
            return true;
    return false;
}

// Whether the group a backreference names can have taken no part when the reference is
// reached: it comes later, or lies in an alternative or an optional repetition that does not
// hold the reference too.
bool mayBeUnset(const ExpressionTree& tree, int reference)
{
    const ExpressionNode& ref = tree.nodes[reference];
    int group = -1;
    // When several capturing groups share the number, the last one in node order is taken.
    for (int n = 0; n < static_cast<int>(tree.nodes.size()); ++n)
        if (tree.nodes[n].kind == NodeKind::Group && tree.nodes[n].group == GroupKind::Capturing &&
            tree.nodes[n].number == ref.number)
            group = n;
    // There is no such group, or the group begins after the reference, or the reference is inside
    // its own group.
    if (group < 0 || tree.nodes[group].begin > ref.begin || contains(tree, group, reference))
        return true;
    // Climbs from the group to the nearest ancestor that also holds the reference. Any
    // alternation, or any quantifier allowing zero repetitions, on the way may skip the group. In
    // (a)?b\1 the parent ? has min 0 and lacks \1, giving true. In (a)b\1 the parent already holds
    // \1, giving false.
    for (int up = tree.nodes[group].parent; up >= 0 && !contains(tree, up, reference); up = tree.nodes[up].parent) {
        const ExpressionNode& n = tree.nodes[up];
        if (n.kind == NodeKind::Alternation || (n.kind == NodeKind::Quantifier && n.min == 0))
            return true;
    }
    return false;
}

bool caselessLiteral(const ExpressionTree& tree, int node, const DialectOptions& options)
{
    return tree.nodes[node].kind == NodeKind::Literal && flagOn(tree, node, options, inline_flag::Caseless);
}

// clang-format off
const std::vector<FlavorFact> kFacts{
    {"digit", "\\d 还匹配其他文字的数字（如阿拉伯-印度数字 ٣）",
     [](const ExpressionTree& t, int n, const DialectOptions&) { return hasClassEscape(t, n, "\\d"); },
     {"\\d", "\u0663" "3", "g", "1-2", {{"php", "0-1;1-2"}, {"python", "0-1;1-2"}}}},
    {"word", "\\w 还匹配 ASCII 以外的字母（如 é、中）",
     [](const ExpressionTree& t, int n, const DialectOptions&) { return hasClassEscape(t, n, "\\w"); },
     {"\\w", "\u00e9", "g", "", {{"php", "0-1"}, {"python", "0-1"}}}},
    {"boundary", "\\b 把 ASCII 以外的字母也算作单词字符",
     [](const ExpressionTree& t, int n, const DialectOptions&) { return t.nodes[n].kind == NodeKind::WordBoundary; },
     {"\\b", "\u00e9", "g", "", {{"php", "0-0;1-1"}, {"python", "0-0;1-1"}, {"java", "0-0;1-1"}, {"ruby", "0-0;1-1"}}}},
    {"space", "\\s 只匹配 ASCII 空白，不匹配不换行空格、全角空格等",
     [](const ExpressionTree& t, int n, const DialectOptions&) { return hasClassEscape(t, n, "\\s"); },
     {"\\s", "\u3000", "g", "0-1", {{"java", ""}, {"go", ""}, {"ruby", ""}, {"re2", ""}}}},
    {"final-newline", "$ 还匹配文本末尾的换行符之前",
     [](const ExpressionTree& t, int n, const DialectOptions& o) {
         // An example's results differing from pcre2's name the flavors. Here pcre2 takes the
         // usual empty result, and php, python, java and ruby have 0-1.
         return isLineAnchor(t, n) && t.nodes[n].anchor == AnchorKind::LineEnd && !flagOn(t, n, o, inline_flag::Multiline);
     },
     {"a$", "a\n", "g", "", {{"php", "0-1"}, {"python", "0-1"}, {"java", "0-1"}, {"ruby", "0-1"}}}},
    {"ruby-lines", "Ruby 的 ^ 和 $ 总是匹配每一行的开头和结尾，不看多行模式",
     [](const ExpressionTree& t, int n, const DialectOptions& o) {
         // Either anchor outside multi-line; only ruby's result differs, so this fact names ruby
         // alone.
         return isLineAnchor(t, n) && !flagOn(t, n, o, inline_flag::Multiline);
     },
     {"^b", "a\nb", "g", "", {{"ruby", "2-3"}}}},
    {"crlf-lines", "多行模式下只有默认方言和 JavaScript 把 CR 单独当作行结束符（CR LF 之间也是行首行尾）",
     [](const ExpressionTree& t, int n, const DialectOptions& o) {
         // pcre2 and javascript share 2-2 and the rest take the empty usual result, so the fact
         // names php, python, java, go, ruby and re2.
         return isLineAnchor(t, n) && flagOn(t, n, o, inline_flag::Multiline);
     },
     {"^$", "a\r\nb", "gm", "", {{"pcre2", "2-2"}, {"javascript", "2-2"}}}},
    {"dot-line-separator", ". 也匹配 U+2028、U+2029 行分隔符（有的还匹配 CR）",
     [](const ExpressionTree& t, int n, const DialectOptions& o) {
         // pcre2, javascript and java share the empty result; php, python, go, ruby and re2 take
         // the usual 0-1 and are named.
         return t.nodes[n].kind == NodeKind::AnyChar && !flagOn(t, n, o, inline_flag::DotAll);
     },
     {".", "\u2028", "g", "0-1", {{"pcre2", ""}, {"javascript", ""}, {"java", ""}}}},
    {"lookbehind", "不支持后行断言 (?<=…)、(?<!…)",
     [](const ExpressionTree& t, int n, const DialectOptions&) {
         // "!" marks a flavor that refuses the example; refusalReasons reports only facts whose
         // result for the target is "!".
         return isGroup(t, n, GroupKind::LookbehindPositive) || isGroup(t, n, GroupKind::LookbehindNegative);
     },
     {"(?<=a)b", "ab", "g", "1-2", {{"go", "!"}, {"re2", "!"}}}},
    {"lookahead", "不支持先行断言 (?=…)、(?!…)",
     [](const ExpressionTree& t, int n, const DialectOptions&) {
         return isGroup(t, n, GroupKind::LookaheadPositive) || isGroup(t, n, GroupKind::LookaheadNegative);
     },
     {"a(?=b)", "ab", "g", "0-1", {{"go", "!"}, {"re2", "!"}}}},
    {"backreference", "不支持反向引用",
     [](const ExpressionTree& t, int n, const DialectOptions&) { return t.nodes[n].kind == NodeKind::Backreference; },
     {"(a)\\1", "aa", "g", "0-2", {{"go", "!"}, {"re2", "!"}}}},
    {"unset-backreference", "引用没有参与匹配的组时：默认方言和 JavaScript 匹配空串，PHP、Python、Java、Ruby 匹配失败",
     [](const ExpressionTree& t, int n, const DialectOptions&) {
         // pcre2 and javascript agree, so the fact names php, python, java and ruby (empty usual
         // result) and go and re2 (refusing).
         return t.nodes[n].kind == NodeKind::Backreference && mayBeUnset(t, n);
     },
     {"(a)?b\\1", "b", "g", "", {{"pcre2", "0-1"}, {"javascript", "0-1"}, {"go", "!"}, {"re2", "!"}}}},
    {"possessive", "不支持占有量词（a++、a*+）",
     [](const ExpressionTree& t, int n, const DialectOptions&) {
         return t.nodes[n].kind == NodeKind::Quantifier && t.nodes[n].mode == QuantifierMode::Possessive;
     },
     {"a++", "aa", "g", "0-2", {{"javascript", "!"}, {"go", "!"}, {"re2", "!"}}}},
    {"atomic", "不支持原子组 (?>…)",
     [](const ExpressionTree& t, int n, const DialectOptions&) { return isGroup(t, n, GroupKind::Atomic); },
     {"(?>a)", "a", "g", "0-1", {{"javascript", "!"}, {"go", "!"}, {"re2", "!"}}}},
    {"named-angle", "不接受 (?<名字>…) 这种命名组写法（Python、Go、RE2 要写 (?P<名字>…)）",
     [](const ExpressionTree& t, int n, const DialectOptions&) {
         // The group kind does not tell the spellings apart, so these two facts test the written
         // opening.
         return isGroup(t, n, GroupKind::Capturing) && startsWith(t, n, "(?<");
     },
     {"(?<n>a)", "a", "g", "0-1", {{"python", "!"}, {"go", "!"}, {"re2", "!"}}}},
    {"named-p", "不接受 (?P<名字>…) 这种命名组写法（要写 (?<名字>…)）",
     [](const ExpressionTree& t, int n, const DialectOptions&) {
         return isGroup(t, n, GroupKind::Capturing) && startsWith(t, n, "(?P<");
     },
     {"(?P<n>a)", "a", "g", "0-1", {{"javascript", "!"}, {"java", "!"}, {"ruby", "!"}}}},
    {"inline-options", "不支持行内选项 (?i)、(?i:…)",
     [](const ExpressionTree& t, int n, const DialectOptions&) {
         const ExpressionNode& node = t.nodes[n];
         // A group whose text is not empty counts as one with options, beside the standalone
         // InlineOptions node.
         return node.kind == NodeKind::InlineOptions || (node.kind == NodeKind::Group && !node.text.empty());
     },
     {"(?i)a", "A", "g", "0-1", {{"javascript", "!"}}}},
    {"ascii-case", "忽略大小写时只按 ASCII 折叠：开尔文符号 K、长 s ſ、ẞ、Ω 及 ASCII 以外的字母不算同一个字母",
     [](const ExpressionTree& t, int n, const DialectOptions& o) {
         // Only java's result differs from the usual 0-1, so this fact names java alone.
         return caselessLiteral(t, n, o) && foldsBeyondAscii(t.nodes[n].text);
     },
     {"k", "\u212a", "gi", "0-1", {{"java", ""}}}},
    {"sharp-s", "忽略大小写时 ß 还匹配 ss",
     [](const ExpressionTree& t, int n, const DialectOptions& o) {
         // U+00DF is searched in the literal's text only under caseless matching.
         return caselessLiteral(t, n, o) && t.nodes[n].text.find("\u00df") != std::string::npos;
     },
     {"\u00df", "ss", "gi", "", {{"ruby", "0-2"}}}},
    {"text-anchors", "默认方言把 \\A、\\Z、\\z 读作字母，其他风格读作文本的开头和结尾（或不接受）",
     [](const ExpressionTree& t, int n, const DialectOptions&) { return writesEscape(t, n, "AZz"); },
     {"\\Z", "a", "g", "1-1", {{"pcre2", ""}, {"javascript", "!"}, {"go", "!"}, {"re2", "!"}}}},
};

// The browser's RegExp, without the u flag, against the default dialect: told on the tokens,
// pinned by the dialect's own differential table against node.
const std::vector<FlavorFact> kJavascriptNotes{
    {"js-captures-kept", "默认方言在重复中保留上一次迭代的捕获，JavaScript 每次迭代都重置（/(?:(a)|b)+/ 对 \"ab\"：第 1 组为 \"a\"，JavaScript 中未参与）",
     [](const ExpressionTree& t, int n, const DialectOptions&) {
         // These notes have no per-flavor results: flavors() gives javascript alone and
         // refusalReasons skips them.
         if (!isGroup(t, n, GroupKind::Capturing))
             return false;
         // Any enclosing quantifier with max negative or above 1 counts, however far up it is.
         for (int up = t.nodes[n].parent; up >= 0; up = t.nodes[up].parent)
             if (t.nodes[up].kind == NodeKind::Quantifier && (t.nodes[up].max < 0 || t.nodes[up].max > 1))
                 return true;
         return false;
     },
     {"(?:(a)|b)+", "ab", "g", "0-2", {}}},
    {"js-case-folds", "默认方言忽略大小写时 k 也匹配开尔文符号 K、s 匹配长 s ſ、ß 匹配 ẞ、Ω 匹配欧姆符号，JavaScript（不带 u）不匹配",
     [](const ExpressionTree& t, int n, const DialectOptions& o) {
         return caselessLiteral(t, n, o) && foldsBeyondAscii(t.nodes[n].text);
     },
     {"k", "\u212a", "gi", "0-1", {}}},
    {"js-astral", "U+FFFF 以上的字符（如表情符号）在默认方言中算一个字符，JavaScript（不带 u）算两个单位",
     [](const ExpressionTree& t, int n, const DialectOptions&) {
         // Dot and negated classes each take one character, which is where astral characters are
         // counted differently.
         const ExpressionNode& node = t.nodes[n];
         return node.kind == NodeKind::AnyChar || (node.kind == NodeKind::CharClass && node.negated);
     },
     {".", "\U0001F600", "g", "0-1", {}}},
    {"js-empty-iteration", "空的迭代：默认方言结束循环并保留这次的捕获，JavaScript 中该组未参与（/(a*)*/ 对 \"b\"）",
     [](const ExpressionTree& t, int n, const DialectOptions&) {
         const ExpressionNode& node = t.nodes[n];
         // Requires a quantifier with negative max whose first child is a capturing group, as in
         // (a*)*.
         if (node.kind != NodeKind::Quantifier || node.max >= 0 || node.children.empty())
             return false;
         const ExpressionNode& item = t.nodes[node.children[0]];
         if (item.kind != NodeKind::Group || item.group != GroupKind::Capturing || item.children.empty())
             return false;
         // The body can match nothing when its one item is repeated from zero.
         const ExpressionNode& body = t.nodes[item.children[0]];
         return body.kind == NodeKind::Quantifier && body.min == 0;
     },
     {"(a*)*", "b", "g", "0-0;1-1", {}}},
    {"js-refuses", "JavaScript 不接受这种写法，默认方言按 PCRE2 的意思接受",
     [](const ExpressionTree& t, int n, const DialectOptions&) { return javascriptLacks(t, n); },
     {"a++", "aa", "g", "0-2", {}}},
};
// clang-format on

std::string joined(const std::vector<std::string_view>& words)
{
    // Words joined with "、" and no leading separator; an empty list gives an empty string.
    std::string out;
    for (const std::string_view word : words)
        out += (out.empty() ? "" : "、") + std::string(word);
    return out;
}

} // namespace

std::string_view FactExample::resultOf(std::string_view flavorWord) const
{
    // The first entry for the word wins; an unlisted flavor gets the usual result.
    for (const auto& [word, result] : others)
        if (word == flavorWord)
            return result;
    return usual;
}

std::vector<std::string_view> FlavorFact::flavors() const
{
    std::vector<std::string_view> out;
    if (example.others.empty())
        return {"javascript"}; // a note on the browser's reading
    // Example: digit's usual result is 1-2, and php and python have 0-1;1-2. pcre2 takes the usual
    // result, so php and python are named.
    for (const std::string_view word : kAllFlavors)
        if (example.resultOf(word) != example.resultOf("pcre2"))
            out.push_back(word);
    return out;
}

const std::vector<FlavorFact>& flavorFacts() { return kFacts; }
const std::vector<FlavorFact>& javascriptNotes() { return kJavascriptNotes; }

std::vector<PortabilityMark> portabilityMarks(const ExpressionTree& tree, const DialectOptions& options)
{
    std::vector<PortabilityMark> marks;
    for (int node = 0; node < static_cast<int>(tree.nodes.size()); ++node) {
        // Each node checks the facts of kFacts before the JavaScript notes, so marks come in node
        // order and then table order.
        for (const auto* table : {&kFacts, &kJavascriptNotes}) {
            for (const FlavorFact& fact : *table) {
                if (!fact.concerns(tree, node, options))
                    continue;
                const ExpressionNode& n = tree.nodes[node];
                // &fact points into a static table, so it stays valid after the call. The text
                // reads as the joined flavors, "：" and the reason.
                marks.push_back({node, n.begin, n.end, &fact, joined(fact.flavors()) + "：" + std::string(fact.reason)});
            }
        }
    }
    return marks;
}

std::vector<std::string> refusalReasons(std::string_view pattern, const DialectOptions& options,
                                        std::string_view flavorWord)
{
    // Like convertExpression, the tree is read in the program's own dialect.
    DialectOptions program = options;
    program.reading = EscapeReading::JavaScript;
    const ExpressionTree tree = readExpression(pattern, program);
    std::vector<std::string> lines;
    for (const PortabilityMark& mark : portabilityMarks(tree, program)) {
        // Only facts with per-flavor results that give "!" for the target count. A flavor that
        // merely reads a token otherwise gets no line here.
        if (mark.fact->example.others.empty() || mark.fact->example.resultOf(flavorWord) != "!")
            continue;
        // The position starts at 1 and is counted in code points; the text shown is the marked
        // span of the pattern.
        lines.push_back("第 " + std::to_string(codePointCount(pattern.substr(0, mark.begin)) + 1) + " 个字符 " +
                        std::string(pattern.substr(mark.begin, mark.end - mark.begin)) + "：" +
                        std::string(mark.fact->reason));
    }
    return lines;
}

} // namespace nimra::regex
