#include "dialect/CompileErrorReasons.h"
#include "text/Utf8Check.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace nimra::regex {
namespace {

struct Reason {
    int code;
    const char* text; // null: the code cannot occur with the program's options
};

// Ordered by code. The nulls are internal errors of PCRE2, options the program never sets
// (NEVER_UTF, NEVER_UCP, NEVER_BACKSLASH_C, ALT_VERBNAMES, a stack guard, a pattern length
// limit, LITERAL), limits of other code-unit widths or of a build without Unicode, and a null
// pattern, which the program never passes. The rest were PCRE2's escapes and class syntax that
// the JavaScript translation reads as JavaScript does: \c without a letter, \i, \L, \o, \g, \N,
// \p, \C, \K and \u{...} are letters, a hyphen beside \d is a character, [:alpha:] and [.a.] are
// characters of a class, and \x without two hex digits is x; no escape left names a code point
// past U+FFFF.
constexpr std::array<Reason, 99> kReasons{{
    {101, "表达式以单独的反斜杠 \\ 结尾，\\ 后面缺少要转义的字符"},
    {102, nullptr},
    {103, nullptr},
    {104, "{} 量词中的数字顺序颠倒：最少次数大于最多次数"},
    {105, "{} 量词中的数字太大（最大 65535）"},
    {106, "字符集缺少右方括号 ]"},
    {107, nullptr},
    {108, "字符集中的范围顺序颠倒：起始字符大于结束字符"},
    {109, "量词前面没有可以重复的内容"},
    {110, nullptr},
    {111, "(? 或 (?- 后面的字符无法识别"},
    {112, nullptr},
    {113, nullptr},
    {114, "缺少右括号 )"},
    {115, "引用了不存在的分组"},
    {116, nullptr},
    {117, nullptr},
    {118, "注释 (?# 缺少结尾的右括号 )"},
    {119, "括号嵌套太深（最多 250 层）"},
    {120, "表达式太大，编译结果超出了上限"},
    {121, "内存不足，无法编译表达式"},
    {122, "多余的右括号 )，前面没有与它对应的左括号"},
    {123, nullptr},
    {124, "条件分组的条件缺少右括号 )"},
    {125, "后行断言的长度不固定：(?<=…) 和 (?<!…) 的每个分支只能匹配固定个数的字符，"
          "不能含 *、+、? 或 {m,n} 这类次数不定的量词，也不能含反向引用"},
    {126, "相对引用的数字不能为 0"},
    {127, "条件分组中的分支多于两个"},
    {128, "(?( 后面应当是一个断言或条件"},
    {129, "(?+ 或 (?- 后面应当是数字"},
    {130, nullptr},
    {131, nullptr},
    {132, nullptr},
    {133, nullptr},
    {134, nullptr},
    {135, "后行断言太复杂，无法算出它的长度"},
    {136, nullptr},
    {137, nullptr},
    {138, "(?C 后面的数字大于 255"},
    {139, "(?C 标注缺少右括号 )"},
    {140, nullptr},
    {141, "(?P 后面的字符无法识别"},
    {142, "分组名称写法有误（缺少结尾的 > 或 '？）"},
    {143, "两个命名分组使用了相同的名称"},
    {144, "分组名称不能以数字开头"},
    {145, nullptr},
    {146, nullptr},
    {147, nullptr},
    {148, "分组名称太长（最多 32 个字节）"},
    {149, "命名分组太多（最多 10000 个）"},
    {150, nullptr},
    {151, nullptr},
    {152, nullptr},
    {153, nullptr},
    {154, "DEFINE 分组只能有一个分支"},
    {155, nullptr},
    {156, nullptr},
    {157, nullptr},
    {158, "(?R 后面缺少右括号 )"},
    {159, nullptr},
    {160, "无法识别的 (*动词)，或者写法有误"},
    {161, "分组编号太大"},
    {162, "这里缺少分组名称"},
    {163, nullptr},
    {164, nullptr},
    {165, "同一编号的分组不能使用不同的名称"},
    {166, "(*MARK) 必须带一个名称"},
    {167, nullptr},
    {168, nullptr},
    {169, "\\k 后面应当是放在括号或引号里的分组名称"},
    {170, nullptr},
    {171, nullptr},
    {172, "(?C 标注中的字符串太长"},
    {173, "不能使用代理区的码点（D800 到 DFFF）"},
    {174, nullptr},
    {175, nullptr},
    {176, "(*MARK)、(*PRUNE)、(*SKIP) 或 (*THEN) 的名称太长（最多 255 个字节）"},
    {177, nullptr},
    {178, nullptr},
    {179, "(?(VERSION 条件写法有误或版本号太大"},
    {180, nullptr},
    {181, "带字符串的 (?C 标注缺少结尾的分隔符"},
    {182, "(?C 后面的字符串分隔符无法识别"},
    {183, nullptr},
    {184, "(?|、(?J: 或 (?x: 括号嵌套太深"},
    {185, nullptr},
    {186, "表达式太复杂，无法编译"},
    {187, "后行断言太长（最多 65535 个字符）"},
    {188, nullptr},
    {189, nullptr},
    {190, nullptr},
    {191, nullptr},
    {192, nullptr},
    {193, nullptr},
    {194, "选项设置中的连字符 - 位置不对"},
    {195, "无法识别的 (*断言名称)"},
    {196, nullptr},
    {197, "捕获分组太多（最多 65535 个）"},
    {198, "(?( 后面应当是一个原子断言"},
    {199, nullptr},
}};

std::string pcre2Words(int code)
{
    PCRE2_UCHAR message[256];
    const int n = pcre2_get_error_message(code, message, sizeof message);
    if (n < 0)
        return "未知的编译错误（代码 " + std::to_string(code) + "）";
    return std::string(reinterpret_cast<const char*>(message), static_cast<std::size_t>(n));
}

} // namespace

std::string compileErrorReason(int code)
{
    if (code >= PCRE2_ERROR_UTF8_ERR21 && code <= PCRE2_ERROR_UTF8_ERR1)
        return "表达式中有无效的 UTF-8 字节";
    const auto it = std::lower_bound(kReasons.begin(), kReasons.end(), code,
                                     [](const Reason& r, int c) { return r.code < c; });
    if (it != kReasons.end() && it->code == code && it->text)
        return it->text;
    return pcre2Words(code);
}

std::vector<int> compileErrorCodesThatCannotOccur()
{
    std::vector<int> codes;
    for (const Reason& r : kReasons)
        if (!r.text)
            codes.push_back(r.code);
    return codes;
}

std::size_t characterNumberAt(std::string_view utf8, std::size_t byteOffset)
{
    const std::size_t starts = codePointCount(utf8.substr(0, std::min(byteOffset, utf8.size())));
    // Inside a character: its own start was counted already.
    const bool inside = byteOffset < utf8.size() && byteOffset > 0 && isUtf8Continuation(utf8[byteOffset]);
    return inside ? starts : starts + 1;
}

namespace {

// The innermost "(" that no ")" closes, or the "[" of a class left open (when square), read as
// the program's dialect reads brackets: an escape is two characters, a class runs to its first
// unescaped "]" (so "[]" and "[^]" are whole classes), a comment (?#…) to its first ")".
std::optional<std::size_t> unclosedBracket(std::string_view p, bool square)
{
    std::vector<std::size_t> open;
    std::optional<std::size_t> classAt;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            ++i;
        } else if (classAt) {
            if (c == ']')
                classAt.reset();
        } else if (c == '[') {
            classAt = i;
            if (i + 1 < p.size() && p[i + 1] == '^')
                ++i;
        } else if (c == '(' && p.substr(i, 3) == "(?#") {
            const std::size_t close = p.find(')', i);
            if (close == std::string_view::npos)
                return square ? std::nullopt : std::optional<std::size_t>(i);
            i = close;
        } else if (c == '(') {
            open.push_back(i);
        } else if (c == ')' && !open.empty()) {
            open.pop_back();
        }
    }
    if (square)
        return classAt;
    if (open.empty())
        return std::nullopt;
    return open.back();
}

// The group name that ends just before offset: (?<name>, (?P<name> or (?'name'.
std::optional<std::pair<std::size_t, std::size_t>> nameBefore(std::string_view p, std::size_t offset)
{
    if (offset == 0 || offset > p.size() || (p[offset - 1] != '>' && p[offset - 1] != '\''))
        return std::nullopt;
    const char opener = p[offset - 1] == '>' ? '<' : '\'';
    const std::size_t end = offset - 1;
    const std::size_t start = p.rfind(opener, end == 0 ? 0 : end - 1);
    if (start == std::string_view::npos || start + 1 >= end)
        return std::nullopt;
    return std::make_pair(start + 1, end);
}

} // namespace

ErrorCause errorCause(std::string_view pattern, std::size_t errorOffset, int code)
{
    ErrorCause cause;
    if (pattern.empty())
        return cause;
    std::size_t at = std::min(errorOffset, pattern.size() - 1);
    if (code == PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS || code == PCRE2_ERROR_MISSING_SQUARE_BRACKET) {
        if (const auto open = unclosedBracket(pattern, code == PCRE2_ERROR_MISSING_SQUARE_BRACKET))
            at = *open;
    } else if (code == PCRE2_ERROR_DUPLICATE_SUBPATTERN_NAME) {
        // PCRE2 stops after the second name's closing ">" (or at the group's first item).
        for (std::size_t back = std::min(errorOffset, pattern.size()); back > 0; --back)
            if (const auto name = nameBefore(pattern, back)) {
                cause.begin = name->first;
                cause.end = name->second;
                cause.name = std::string(pattern.substr(cause.begin, cause.end - cause.begin));
                return cause;
            }
    }
    cause.begin = characterStartAtOrBefore(pattern, at);
    cause.end = cause.begin + utf8CharLengthAt(pattern, cause.begin);
    return cause;
}

std::string errorPointText(std::string_view pattern, std::size_t errorOffset, int code)
{
    const ErrorCause cause = errorCause(pattern, errorOffset, code);
    std::string text = "第 " + std::to_string(characterNumberAt(pattern, cause.begin)) + " 个字符：" +
                       compileErrorReason(code);
    if (!cause.name.empty())
        text += "：" + cause.name;
    return text;
}

} // namespace nimra::regex
