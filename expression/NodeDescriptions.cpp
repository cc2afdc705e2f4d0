/*
 * Builds a plain-Chinese description for one node of a parsed regular-expression tree.
 * describeNode checks the index and passes the node to describe, which chooses the wording by node
 * kind and by the flags in effect at that node: caseless, multiline and dot-all, as given by
 * effectiveFlags. Helpers name single characters, ranges, class escapes, Unicode properties, POSIX
 * classes, quantifiers, inline options and backtracking verbs. Nodes the parser left as
 * Unexplained go to describeUnexplained, which recognises them by their source text. The tree's
 * escape reading and its ucp setting change how class escapes are worded.
 */
#include "expression/ExpressionModel.h"

#include "text/Utf8Check.h"

#include <array>
#include <cctype>
#include <cstdio>

// What each node means, in plain Chinese for someone learning regular expressions. One wording
// per idea throughout: "字符集" for a class, "重复 … 次" for a quantifier, "零宽…断言" for a
// lookaround, so the same thing always reads the same.
namespace nimra::regex {

namespace {

// Formats a code point as "U+" followed by at least four uppercase hex digits. For example, 0x1B
// gives "U+001B" and 0x1F600 gives "U+1F600". The 16-byte buffer is large enough for any 32-bit
// value.
std::string hexCode(char32_t cp)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

// A character named where its look says nothing (space, line ends, controls).
std::string charName(char32_t cp)
{
    switch (cp) {
    case ' ':
        return "空格";
    case '\n':
        return "换行符 \\n";
    case '\r':
        return "回车符 \\r";
    case '\t':
        return "制表符 \\t";
    case '\f':
        return "换页符 \\f";
    case '\v':
        return "垂直制表符 \\v";
    case 0:
        return "空字符 \\0";
    case 0x1B:
        return "转义符 \\e";
    case 0x07:
        return "响铃符 \\a";
    case 0xA0:
        return "不换行空格";
    default:
        break;
    }
    // The remaining C0 controls, DEL and the C1 block have no visible glyph, so they are named by
    // their code instead of being written out.
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
        return "控制字符 " + hexCode(cp);
    // Values above the Unicode maximum and surrogates cannot be written as UTF-8, so they are
    // shown only by their code and never reach appendUtf8.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return "字符 " + hexCode(cp);
    std::string s;
    appendUtf8(s, cp);
    return s;
}

// A text inside quotation marks, with invisible characters written as escapes.
std::string quoted(std::string_view text)
{
    std::string out = "“";
    for (const char32_t cp : codePoints(text)) {
        switch (cp) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Other C0 controls and DEL become \x{...}, built by dropping the "U+" from hexCode;
            // for example, 0x01 becomes \x{0001}. Every other code point is copied as UTF-8.
            if (cp < 0x20 || cp == 0x7F)
                out += "\\x{" + hexCode(cp).substr(2) + "}";
            else
                appendUtf8(out, cp);
        }
    }
    return out + "”";
}

// Whether some character from lo to hi has another case: the Latin, Greek, Cyrillic,
// Armenian, Georgian and other cased blocks (Chinese, digits and punctuation have none).
bool rangeHasCase(char32_t lo, char32_t hi)
{
    struct Block {
        char32_t first, last;
    };
    static constexpr std::array<Block, 14> cased{{
        {'A', 'Z'}, {'a', 'z'}, {0xB5, 0xB5}, {0xC0, 0x24F}, {0x370, 0x3FF}, {0x400, 0x52F},
        {0x531, 0x587}, {0x10A0, 0x10FF}, {0x1E00, 0x1FFF}, {0x2126, 0x212B},
        {0x2C00, 0x2D2F}, {0xA640, 0xA7FF}, {0xFF21, 0xFF5A}, {0x10400, 0x1E95F},
    }};
    // A range lo..hi overlaps a block when lo <= last and hi >= first. For example, '0'..'9'
    // (0x30..0x39) lies below every block, so it has no case.
    for (const Block& b : cased)
        if (lo <= b.last && hi >= b.first)
            return true;
    return false;
}

// Checks one code point at a time, so a literal gets the caseless note only when at least one of
// its characters has case.
bool hasCase(std::string_view text)
{
    for (const char32_t cp : codePoints(text))
        if (rangeHasCase(cp, cp))
            return true;
    return false;
}

// Looks the name up by exact, case-sensitive match and returns the Chinese words with the code in
// full-width parentheses. An unknown name such as "Thai" falls back to a generic Unicode-property
// label that shows the name as written.
std::string propertyName(std::string_view name)
{
    struct Entry {
        std::string_view code, words;
    };
    static constexpr std::array<Entry, 24> names{{
        {"L", "字母"},
        {"Lu", "大写字母"},
        {"Ll", "小写字母"},
        {"Lt", "首字母大写字母"},
        {"Lm", "修饰字母"},
        {"Lo", "其他字母"},
        {"N", "数字"},
        {"Nd", "十进制数字"},
        {"P", "标点"},
        {"S", "符号"},
        {"Z", "分隔符"},
        {"C", "控制及其他字符"},
        {"M", "组合标记"},
        {"Han", "汉字"},
        {"Latin", "拉丁字母"},
        {"Greek", "希腊字母"},
        {"Cyrillic", "西里尔字母"},
        {"Arabic", "阿拉伯字母"},
        {"Hiragana", "平假名"},
        {"Katakana", "片假名"},
        {"Hangul", "韩文"},
        {"Any", "任意字符"},
        {"Xan", "字母或数字"},
        {"Xwd", "字母、数字或下划线"},
    }};
    for (const Entry& e : names) {
        if (e.code == name)
            return std::string(e.words) + "（" + std::string(name) + "）";
    }
    return "Unicode 属性 " + std::string(name);
}

// The name of a class escape, short (inside a class) or with what it covers (alone).
std::string escapeName(std::string_view escape, bool alone, const ExpressionTree& t)
{
    // escape is the source text starting at the backslash, so escape[1] is the letter. Text
    // shorter than two characters is returned unchanged. With alone set the result is a full
    // sentence for a standalone escape; otherwise it is a short noun for use inside a class list.
    if (escape.size() < 2)
        return std::string(escape);
    const bool ucp = t.ucp;
    // In the Ruby reading, \h and \H mean hex digits rather than horizontal space, so they are
    // handled before the general switch.
    if (t.reading == EscapeReading::Ruby && (escape[1] == 'h' || escape[1] == 'H')) {
        if (escape[1] == 'h')
            return alone ? "十六进制数字：0 到 9、a 到 f、A 到 F 中的任意一个" : "十六进制数字";
        return alone ? "非十六进制数字：除 0 到 9、a 到 f、A 到 F 之外的任意一个字符" : "非十六进制数字";
    }
    // Without ucp, \d and \w cover only ASCII, so their standalone wording gets an ASCII-only
    // note. With ucp the note is empty.
    const std::string ascii = ucp ? "" : "（仅 ASCII）";
    switch (escape[1]) {
    case 'd':
        if (ucp)
            return alone ? "数字：任意一种文字的任意一个十进制数字（如 0 到 9、١、३）" : "十进制数字";
        return alone ? "数字：0 到 9 之间的任意一个字符" + ascii : "数字 0 到 9";
    case 'D':
        if (ucp)
            return alone ? "非数字：除任意文字的十进制数字之外的任意一个字符" : "非数字";
        return alone ? "非数字：除 0 到 9 之外的任意一个字符" : "非数字";
    case 'w':
        return alone ? "单词字符：字母、数字或下划线中的任意一个" + ascii : "单词字符";
    case 'W':
        return alone ? "非单词字符：除字母、数字、下划线之外的任意一个字符" : "非单词字符";
    case 's':
        return alone ? "空白字符：空格、制表符、换行符等中的任意一个" : "空白字符";
    case 'S':
        return alone ? "非空白字符：除空白字符之外的任意一个字符" : "非空白字符";
    case 'h':
        return alone ? "水平空白：空格、制表符等中的任意一个" : "水平空白";
    case 'H':
        return alone ? "非水平空白：除空格、制表符等之外的任意一个字符" : "非水平空白";
    case 'v':
        return alone ? "垂直空白：换行符、回车符等中的任意一个" : "垂直空白";
    case 'V':
        return alone ? "非垂直空白：除换行符、回车符等之外的任意一个字符" : "非垂直空白";
    case 'p':
    case 'P': {
        bool negated = escape[1] == 'P';
        // For the braced form, the braces are stripped: "{L}" becomes "L" through substr(1, size -
        // 2). A leading ^ inside the braces flips the negation, so \P{^L} ends up not negated.
        std::string_view name = escape.substr(2);
        if (!name.empty() && name.front() == '{') {
            name = name.substr(1, name.size() >= 2 ? name.size() - 2 : 0);
            if (!name.empty() && name.front() == '^') {
                negated = !negated;
                name = name.substr(1);
            }
        }
        const std::string what = propertyName(name);
        if (alone)
            return negated ? "不属于" + what + "的任意一个字符" : "属于" + what + "的任意一个字符";
        // Inside a list, negation is shown by prefixing the property words with "非".
        return negated ? "非" + what : what;
    }
    default:
        return std::string(escape);
    }
}

// Exact lookup in a fixed table; an unknown name is echoed back in its [:name:] form.
std::string posixName(std::string_view name)
{
    struct Entry {
        std::string_view name, words;
    };
    static constexpr std::array<Entry, 14> names{{
        {"alpha", "字母"},
        {"digit", "数字"},
        {"alnum", "字母或数字"},
        {"upper", "大写字母"},
        {"lower", "小写字母"},
        {"space", "空白字符"},
        {"blank", "空格或制表符"},
        {"punct", "标点符号"},
        {"xdigit", "十六进制数字"},
        {"word", "单词字符"},
        {"cntrl", "控制字符"},
        {"graph", "可见字符"},
        {"print", "可打印字符"},
        {"ascii", "ASCII 字符"},
    }};
    for (const Entry& e : names) {
        if (e.name == name)
            return std::string(e.words);
    }
    return "[:" + std::string(name) + ":]";
}

// A range beyond ASCII by its code points, which its two characters alone do not tell; the
// range of the common Chinese characters by that name.
std::string rangeName(char32_t first, char32_t last)
{
    // The two usual end points of the common CJK block get a single name instead of two
    // characters.
    if (first == 0x4E00 && (last == 0x9FA5 || last == 0x9FFF))
        return "常用汉字（U+4E00–U+" + std::string(last == 0x9FA5 ? "9FA5" : "9FFF") + "）";
    std::string out = charName(first) + " 到 " + charName(last);
    // Code points are added only when the range reaches beyond ASCII and does not start at a
    // control. For example, 'a'..'z' shows just the two letters, while 0xC0..0xFF also gets
    // "（U+00C0–U+00FF）".
    if (last >= 0x80 && first >= 0x20) {
        char codes[48];
        std::snprintf(codes, sizeof codes, "（U+%04X–U+%04X）", static_cast<unsigned>(first),
                      static_cast<unsigned>(last));
        out += codes;
    }
    return out;
}

// Two members, a class escape and its opposite: together every character.
bool isEscapeWithItsNegation(const ExpressionNode& n)
{
    // Requires exactly two Escape items, each exactly two characters long, whose letters differ
    // only in case and lowercase to one of d, s, w, h, v. So "\s" with "\S" qualifies, "\s" with
    // "\s" fails the a[1] != b[1] test, and "\p{L}" fails the length test.
    if (n.items.size() != 2 || n.items[0].kind != ClassItem::Kind::Escape ||
        n.items[1].kind != ClassItem::Kind::Escape)
        return false;
    const std::string& a = n.items[0].text;
    const std::string& b = n.items[1].text;
    return a.size() == 2 && b.size() == 2 && a[1] != b[1] &&
           std::tolower(static_cast<unsigned char>(a[1])) ==
               std::tolower(static_cast<unsigned char>(b[1])) &&
           std::string_view("dswhv").find(static_cast<char>(
               std::tolower(static_cast<unsigned char>(a[1])))) != std::string_view::npos;
}

// Gives the short name of one member for the class list. A POSIX item written with ^ gets the "非"
// prefix. The final empty return is reached only for a kind value outside the enum.
std::string classItem(const ClassItem& item, const ExpressionTree& t)
{
    switch (item.kind) {
    case ClassItem::Kind::Char:
        return charName(item.first);
    case ClassItem::Kind::Range:
        return rangeName(item.first, item.last);
    case ClassItem::Kind::Escape:
        return escapeName(item.text, false, t);
    case ClassItem::Kind::Posix:
        return (item.negated ? "非" : "") + posixName(item.text);
    }
    return {};
}

// Only literal characters and ranges are tested. Escapes and POSIX members never trigger the
// caseless note.
bool classHasCase(const ExpressionNode& n)
{
    for (const ClassItem& i : n.items) {
        if (i.kind == ClassItem::Kind::Char || i.kind == ClassItem::Kind::Range) {
            const char32_t lo = i.first, hi = i.kind == ClassItem::Kind::Range ? i.last : i.first;
            if (rangeHasCase(lo, hi))
                return true;
        }
    }
    return false;
}

std::string describeClass(const ExpressionTree& t, const ExpressionNode& n, bool caseless)
{
    // An unbracketed class comes from a bare escape such as \d, which parseEscape stores as a
    // single Escape item, so it is described in its standalone form.
    if (!n.bracketed)
        return escapeName(n.items.empty() ? std::string_view()
                                          : std::string_view(n.items.front().text),
                          true, t);
    // An empty [] matches nothing, while [^] matches any character, newline included.
    if (n.items.empty())
        return n.negated ? "任意一个字符（包括换行符）" : "空字符集：不匹配任何字符";
    std::string out;
    // Pairs such as [\s\S] cover every character, so a member list would hide what they do.
    // Negated, such a pair matches nothing.
    if (isEscapeWithItsNegation(n)) // [\s\S], [\d\D], [\w\W]
        return n.negated ? "空字符集：不匹配任何字符" : "任意字符（含换行）";
    // A class holding a single range is worded as "between" its bounds rather than as a list.
    if (n.items.size() == 1 && n.items.front().kind == ClassItem::Kind::Range) {
        const ClassItem& r = n.items.front();
        const std::string span = rangeName(r.first, r.last);
        out = n.negated ? "排除型字符集：不在 " + span + " 之间的任意一个字符"
                        : "字符集：" + span + " 之间的任意一个字符";
    } else {
        std::string list;
        for (std::size_t k = 0; k < n.items.size(); ++k) {
            if (k)
                list += "、";
            list += classItem(n.items[k], t);
        }
        out = n.negated ? "排除型字符集：除 " + list + " 之外的任意一个字符"
                        : "字符集：" + list + " 中的任意一个字符";
    }
    // The caseless note is added only when some literal member has case; for example, [0-9] under
    // (?i) gets no note.
    if (caseless && classHasCase(n))
        out += "，不区分大小写";
    return out;
}

std::string times(int n)
{
    return std::to_string(n) + " 次";
}

// A negative max means no upper bound. For example, {2,} reads "repeat 2 or more times", {3} reads
// "repeat 3 times", and {1,4} reads "repeat 1 to 4 times".
std::string describeQuantifier(const ExpressionNode& n)
{
    std::string out = "重复 ";
    if (n.max < 0)
        out += std::to_string(n.min) + " 次或更多次";
    else if (n.min == n.max)
        out += times(n.min);
    else
        out += std::to_string(n.min) + " 到 " + times(n.max);
    if (n.max >= 0 && n.min == n.max)
        return out; // a fixed count leaves nothing to choose
    // The greedy, lazy or possessive mode is named only for counts that can vary.
    switch (n.mode) {
    case QuantifierMode::Greedy:
        return out + "，尽可能多（贪婪）";
    case QuantifierMode::Lazy:
        return out + "，尽可能少（懒惰）";
    case QuantifierMode::Possessive:
        return out + "，尽可能多且不回退（占有）";
    }
    return out;
}

// "|" is the text a branch-reset group carries and yields nothing. Otherwise ^ sets reset, and -
// sends every later letter to the off list. "xx" is read as one option, and unknown letters appear
// as themselves. For example, "i-s" gives the caseless wording in the on list and the
// dot-excludes-newline wording in the off list.
std::string optionNames(std::string_view letters)
{
    if (letters == "|")
        return {};
    std::string on, off;
    bool unset = false;
    bool reset = false;
    for (std::size_t k = 0; k < letters.size(); ++k) {
        const char c = letters[k];
        std::string name;
        switch (c) {
        case '^':
            reset = true;
            continue;
        case '-':
            unset = true;
            continue;
        case 'i':
            name = unset ? "区分大小写" : "不区分大小写";
            break;
        case 'm':
            name = unset ? "关闭多行模式" : "多行模式（^ 和 $ 匹配每一行）";
            break;
        case 's':
            name = unset ? "点号不匹配换行符" : "点号匹配换行符";
            break;
        case 'x':
            if (k + 1 < letters.size() && letters[k + 1] == 'x') {
                ++k;
                name = unset ? "不忽略空白和注释" : "忽略空白（字符集内也忽略空格）和 # 注释";
            } else {
                name = unset ? "不忽略空白和注释" : "忽略空白和 # 注释";
            }
            break;
        case 'n':
            name = unset ? "普通括号恢复捕获" : "普通括号不捕获";
            break;
        case 'J':
            name = unset ? "不允许组重名" : "允许组重名";
            break;
        case 'U':
            name = unset ? "量词恢复默认的贪婪" : "量词默认懒惰";
            break;
        default:
            name = std::string(1, c);
            break;
        }
        std::string& to = unset ? off : on;
        if (!to.empty())
            to += "、";
        to += name;
    }
    std::string out;
    if (reset)
        out = "恢复默认选项";
    // Joins the parts in a fixed order: the reset note first, then the options turned on, then
    // those turned off.
    for (const std::string* part : {&on, &off}) {
        if (part->empty())
            continue;
        if (!out.empty())
            out += "、";
        out += *part;
    }
    // Text such as "-" alone produces no part, so the result says that no option changes.
    return out.empty() ? "不改变任何选项" : out;
}

bool startsWith(std::string_view s, std::string_view p)
{
    // substr clamps to the length of s, so a shorter s can only equal p if the two are identical.
    return s.substr(0, p.size()) == p;
}

// (?1) (?+1) (?-1)
bool isNumberedCall(std::string_view text)
{
    // Needs at least "(?", one character and ")". digits is the text between them: "(?-12)" gives
    // "-12", the sign is dropped, and "12" passes. "(?+)" is left empty after the sign and fails,
    // as does "(?R)".
    if (!startsWith(text, "(?") || text.size() < 4 || text.back() != ')')
        return false;
    std::string_view digits = text.substr(2, text.size() - 3);
    if (digits.front() == '+' || digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.empty())
        return false;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::string describeVerb(std::string_view text)
{
    // text is "(*NAME)" or "(*NAME:arg)"
    const std::size_t colon = text.find(':');
    // name runs from after "(*" to the colon or the closing parenthesis, and arg runs from after
    // the colon to just before ")". For example, "(*SKIP:a)" gives name "SKIP" and arg "a", while
    // "(*:a)" gives an empty name, which is treated as MARK.
    const std::string_view name =
        text.substr(2, (colon == std::string_view::npos ? text.size() - 1 : colon) - 2);
    const std::string arg = colon == std::string_view::npos
                                ? std::string()
                                : std::string(text.substr(colon + 1, text.size() - colon - 2));
    const std::string named = arg.empty() ? "" : "（标记 " + arg + "）";
    if (name == "ACCEPT")
        return "回溯控制：立即结束匹配并算作成功" + named;
    if (name == "FAIL" || name == "F")
        return "回溯控制：在此处强制失败" + named;
    if (name == "COMMIT")
        return "回溯控制：此后失败就不再从其他起点尝试" + named;
    if (name == "PRUNE")
        return "回溯控制：此后失败就放弃当前起点" + named;
    if (name == "SKIP")
        return arg.empty() ? "回溯控制：此后失败就从此处重新开始查找"
                           : "回溯控制：此后失败就从标记 " + arg + " 处重新开始查找";
    if (name == "THEN")
        return "回溯控制：此后失败就改试下一个分支" + named;
    if (name == "MARK" || name.empty())
        return "设置标记 " + arg;
    if (name == "UCP")
        return "开头设置：\\d \\w \\s \\b 按 Unicode 规则判断";
    if (name == "CR" || name == "LF" || name == "CRLF" || name == "ANY" || name == "ANYCRLF" ||
        name == "NUL")
        return "开头设置：换行约定改为 " + std::string(name);
    // Any other verb is echoed as written under the start-of-pattern settings label.
    return "开头设置：" + std::string(text);
}

std::string describeUnexplained(const ExpressionTree& t, const ExpressionNode& n, bool caseless)
{
    // The node's own slice of the pattern, taken from its begin and end offsets.
    const std::string_view text = std::string_view(t.pattern).substr(n.begin, n.end - n.begin);
    // Invalid nodes get a specific error first; known constructs are then matched by exact text or
    // prefix. The specific prefixes must stay ahead of the generic "(*" test near the end, or
    // napla, script-run and call forms would be read as verbs.
    if (!n.valid) {
        if (text == ")")
            return "多余的右括号：前面没有与之配对的左括号";
        // A leading quantifier character means the parser found a quantifier with nothing before
        // it to repeat.
        if (!text.empty() && (text[0] == '*' || text[0] == '+' || text[0] == '?' || text[0] == '{'))
            return "量词前面没有可以重复的内容";
        if (startsWith(text, "\\")) // an escape this reading does not have
            return "有误的部分：" + std::string(text);
    }
    if (startsWith(text, "(?#") || startsWith(text, "#"))
        return "注释：不参与匹配";
    if (text == "\\K")
        return "重设匹配起点：此前匹配的文本不计入结果";
    if (text == "\\R")
        return "换行序列：\\r\\n、\\n、\\r 等中的任意一种";
    if (text == "\\X")
        return "一个扩展字形簇（看起来是一个字符的一组字符）";
    if (text == "\\C")
        return "一个字节（可能拆开多字节字符）";
    if (text == "[[:<:]]")
        return "单词开头";
    if (text == "[[:>:]]")
        return "单词结尾";
    if (text == "(?R)" || text == "(?0)")
        return "递归：在此处再次匹配整个表达式";
    if (startsWith(text, "(?(")) {
        // For a conditional group, n.name holds the condition text, with DEFINE as a special case.
        if (n.name == "DEFINE")
            return "定义组：只定义子模式供调用，本身不匹配任何文本";
        const std::string cond = n.name.empty() ? "断言成立" : "条件 " + n.name + " 成立";
        return "条件分支：" + cond + "时匹配第一个分支，否则匹配第二个分支（没有则匹配空文本）";
    }
    if (startsWith(text, "(?C"))
        return "标注点（callout）：供调试程序在此处暂停查看";
    if (startsWith(text, "(*napla:") || startsWith(text, "(*non_atomic_positive_lookahead:") ||
        startsWith(text, "(?*"))
        return "零宽非原子正向先行断言：后面必须是 …（可回溯进入）";
    if (startsWith(text, "(*naplb:") || startsWith(text, "(*non_atomic_positive_lookbehind:") ||
        startsWith(text, "(?<*"))
        return "零宽非原子正向后行断言：前面必须是 …（可回溯进入）";
    if (startsWith(text, "(*sr:") || startsWith(text, "(*script_run:"))
        return "脚本一致组：匹配的字符必须属于同一种文字";
    if (startsWith(text, "(*asr:") || startsWith(text, "(*atomic_script_run:"))
        return "原子脚本一致组：匹配的字符必须属于同一种文字，且不再回溯";
    if (startsWith(text, "(?&") || startsWith(text, "(?P>") || startsWith(text, "\\g<") ||
        startsWith(text, "\\g'") || isNumberedCall(text))
        return "调用子模式 " + std::string(text) + "：在此处按该组的规则再匹配一次";
    if (startsWith(text, "(*"))
        return describeVerb(text);
    (void)caseless;
    // Anything still unmatched is labelled unexplained if valid and erroneous otherwise.
    return (n.valid ? "未解释的部分：" : "有误的部分：") + std::string(text);
}

// What a lookaround looks for, as written (a long one cut short).
std::string bodyText(const ExpressionTree& t, const ExpressionNode& n)
{
    // Shows the first child's source text. The cut counts code points, not bytes, so a multi-byte
    // character is never split: a 30-character body shows its first 24 characters and then an
    // ellipsis.
    if (n.children.empty())
        return "…";
    const std::string_view body = t.textOf(n.children.front());
    if (body.empty())
        return "空文本";
    const std::vector<char32_t> cps = codePoints(body);
    constexpr std::size_t kLongest = 24;
    if (cps.size() <= kLongest)
        return quoted(body);
    std::string cut;
    for (std::size_t k = 0; k < kLongest; ++k)
        appendUtf8(cut, cps[k]);
    return quoted(cut) + "…";
}

std::string describe(const ExpressionTree& t, const ExpressionNode& n,
                     const DialectOptions& options)
{
    // The flags at this node come from effectiveFlags, which combines the node's inline options
    // with options. Only caseless, multiline and dot-all change the wording here.
    const unsigned flags = effectiveFlags(n, options);
    const bool caseless = (flags & inline_flag::Caseless) != 0;
    const bool multiline = (flags & inline_flag::Multiline) != 0;
    switch (n.kind) {
    case NodeKind::Sequence:
        if (n.children.empty())
            return "空：匹配空文本";
        return "依次匹配 " + std::to_string(n.children.size()) + " 项";
    case NodeKind::Alternation:
        return "多选：从左到右尝试 " + std::to_string(n.children.size()) + " 个分支，匹配其中之一";
    case NodeKind::Literal: {
        const std::vector<char32_t> cps = codePoints(n.text);
        std::string out =
            cps.size() == 1 ? "字符：" + charName(cps.front()) : "文本：" + quoted(n.text);
        if (caseless && hasCase(n.text))
            out += "，不区分大小写";
        return out;
    }
    case NodeKind::CharClass:
        return describeClass(t, n, caseless);
    case NodeKind::AnyChar:
        // parseEscape stores \N with the text "\\N", so dot-all widens only a plain ".", and \N
        // always excludes newline.
        if ((flags & inline_flag::DotAll) && n.text == ".")
            return "任意一个字符（包括换行符）";
        return "任意一个字符（换行符除外）";
    case NodeKind::Anchor:
        switch (n.anchor) {
        case AnchorKind::LineStart:
            return multiline ? "行首：文本开头或换行符之后" : "文本开头";
        case AnchorKind::LineEnd:
            return multiline ? "行尾：文本末尾或换行符之前" : "文本末尾";
        case AnchorKind::TextStart:
            return "文本开头（不受多行模式影响）";
        case AnchorKind::TextEnd:
            return "文本末尾（不受多行模式影响）";
        case AnchorKind::TextEndOrLastNewline:
            return "文本末尾，或文本最后一个换行符之前";
        case AnchorKind::MatchStart:
            return "本次查找的起点（上一个匹配结束处）";
        }
        // An anchor value outside the enum falls through to the generic label at the end.
        break;
    case NodeKind::WordBoundary:
        return n.negated ? "非单词边界" : "单词边界";
    case NodeKind::Group: {
        std::string out;
        switch (n.group) {
        case GroupKind::Capturing:
            out = "捕获组 #" + std::to_string(n.number);
            if (!n.name.empty())
                out += "（名称 " + n.name + "）";
            break;
        case GroupKind::NonCapturing:
            // The text "|" marks a (?|...) branch-reset group, which gets its own wording instead
            // of an options list.
            if (n.text == "|")
                return "分支重置组：每个分支里的捕获组都从同一个编号开始";
            out = "非捕获组";
            if (!n.text.empty())
                out += "，组内选项：" + optionNames(n.text);
            break;
        case GroupKind::Atomic:
            out = "原子组：匹配成功后不再回溯进入";
            break;
        case GroupKind::LookaheadPositive:
            out = "零宽正向先行断言：后面必须是 " + bodyText(t, n);
            break;
        case GroupKind::LookaheadNegative:
            out = "零宽负向先行断言：后面不能是 " + bodyText(t, n);
            break;
        case GroupKind::LookbehindPositive:
            out = "零宽正向后行断言：前面必须是 " + bodyText(t, n);
            break;
        case GroupKind::LookbehindNegative:
            out = "零宽负向后行断言：前面不能是 " + bodyText(t, n);
            break;
        }
        // For a group, an invalid node means no closing parenthesis was found.
        if (!n.valid)
            out += "（缺少右括号）";
        return out;
    }
    case NodeKind::Quantifier:
        return describeQuantifier(n);
    case NodeKind::Backreference: {
        // A number of zero or less marks a reference that did not resolve; readPcre2Escape sets -1
        // for relative numbers that fall out of range.
        if (n.number <= 0)
            return "反向引用：引用的组不存在";
        std::string out = "反向引用 #" + std::to_string(n.number);
        if (!n.name.empty())
            out += "（名称 " + n.name + "）";
        out += "：与该组匹配到的文本相同";
        if (caseless)
            out += "，不区分大小写";
        return out;
    }
    case NodeKind::InlineOptions:
        return "选项：" + optionNames(n.text) + "（直到所在组结束）";
    case NodeKind::Unexplained:
        return describeUnexplained(t, n, caseless);
    }
    return "未解释的部分";
}

} // namespace

std::string describeNode(const ExpressionTree& tree, int node, const DialectOptions& options)
{
    // A negative or out-of-range index yields an empty string instead of a description.
    if (node < 0 || static_cast<std::size_t>(node) >= tree.nodes.size())
        return {};
    return describe(tree, tree.nodes[static_cast<std::size_t>(node)], options);
}

} // namespace nimra::regex
