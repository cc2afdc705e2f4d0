/*
 * Keeps each target's template as a list of lines, plus one table of every target's caption,
 * placeholder and button position, and joins the lines with CRLF the first time templateText is
 * called. Both lookups index an array by the numeric value of Target, so kTargets and the texts
 * array must list targets in the enum's order, and a value of 9 or more makes at() throw
 * std::out_of_range. The references returned point into static arrays and stay valid for the whole
 * run.
 */
#include "codegen/CodeTemplates.h"

#include <cstddef>
#include <span>

namespace nimra::codegen {
namespace {

// Each template line by line, as the user will paste it; the whitespace is part of the text.
// clang-format off
// Java: 314 GBK bytes, 15 lines
constexpr std::string_view kJavaLines[] = {
    "import java.util.regex.Matcher;",
    "import java.util.regex.Pattern;",
    "",
    "public class RegexMatches {",
    "\t",
    "\tpublic static void main(String args[]) {",
    "\t\tString str = \"\";",
    "\t\tString pattern = \"正则表达式\";",
    "",
    "\t\tPattern r = Pattern.compile(pattern);",
    "\t\tMatcher m = r.matcher(str);",
    "\t\tSystem.out.println(m.matches());",
    "\t}",
    "",
    "}",
};

// Python: 86 GBK bytes, 4 lines
constexpr std::string_view kPythonLines[] = {
    "import re",
    "pattern = re.compile(ur'正则表达式')",
    "str = u''",
    "print(pattern.search(str))",
};

// Golang: 162 GBK bytes, 12 lines
constexpr std::string_view kGolangLines[] = {
    "package main",
    "",
    "import (",
    "\t\"fmt\"",
    "\t\"regexp\"",
    ")",
    "",
    "func main() {",
    "\tstr := \"\"",
    "\tmatched, err := regexp.MatchString(\"正则表达式\", str)",
    "\tfmt.Println(matched, err)",
    "}",
};

// PHP: 101 GBK bytes, 3 lines
constexpr std::string_view kPhpLines[] = {
    "$str = '';",
    "$isMatched = preg_match('/正则表达式/', $str, $matches);",
    "var_dump($isMatched, $matches);",
};

// JS: 72 GBK bytes, 3 lines
constexpr std::string_view kJsLines[] = {
    "var pattern = /正则表达式/,",
    "\tstr = '';",
    "console.log(pattern.test(str));",
};

// C#: 416 GBK bytes, 22 lines
constexpr std::string_view kCSharpLines[] = {
    "using System.Text.RegularExpressions;    ///导入正则命名空间",
    "",
    "namespace ConsoleApplication10",
    "{",
    "\tclass Program",
    "\t{",
    "\t\tstatic void Main(string[] args)",
    "\t\t{",
    "\t\t\tRegex reg =new Regex(@\"正则表达式\");",
    "\t\t\tstring str =\"\";     ///需要匹配的内容",
    "\t\t\tif(reg.IsMatch(str))",
    "\t\t\t{",
    "\t\t\t\tConsole.WriteLine(\"符合正则规则\");",
    "\t\t\t}",
    "\t\t\telse",
    "\t\t\t{",
    "\t\t\t\tConsole.WriteLine(\"不符合正则规则\");",
    "\t\t\t}",
    "\t\t\tConsole.ReadKey();",
    "\t\t}",
    "\t}\t",
    "}",
};

// Ruby: 54 GBK bytes, 3 lines
constexpr std::string_view kRubyLines[] = {
    "pattern = /正则表达式/",
    "str = ''",
    "p pattern.match(str)",
};

// E4A: 518 GBK bytes, 13 lines, every line ended by a line break
constexpr std::string_view kE4aLines[] = {
    "过程 正则网页数据()",
    "    变量 返回文本 为 文本型",
    "    变量 表达式 为 文本型",
    "    变量 子文本1  为 文本型",
    "    变量 子文本2  为 文本型",
    "    返回文本 = 取网页源码2(\"\",\"UTF-8\",5000)",
    "    表达式 = \"正则表达式\"",
    "    创建表达式(表达式,假,真)'↑请注意,表达式中不要有{}这俩符合,否则匹配的时候app会崩溃,如果你有好的解决方法请联系作者！谢谢！~",
    "    开始匹配(返回文本)",
    "    判断循环首 匹配下一个()'下面子文本是匹配结果,请把子文本赋值到相应组件里~",
    "        子文本1 = 取子匹配文本(1)'依次添加子文本即可",
    "    判断循环尾",
    "结束 过程",
};

// 易语言: 923 GBK bytes, 24 lines, every line ended by a line break
constexpr std::string_view kEyuyanLines[] = {
    ".版本 2",
    "",
    ".子程序 正则_匹配批量, 整数型, , 成功返回匹配的数量，失败返回0。",
    ".参数 源数据, 文本型, , 欲被匹配的文本",
    ".局部变量 局_正则表达式, 正则表达式, , , 采用的 正则表达式 支持库",
    ".局部变量 局_搜索结果, 搜索结果, 静态, \"0\"",
    ".局部变量 局_匹配数量, 整数型, , , 匹配数量",
    ".局部变量 局_计次, 整数型",
    "",
    ".如果真 (局_正则表达式.创建 (正则表达式_替换, 假) ＝ 假)",
    "    信息框 (“正则创建失败，请检查正则表达式语句是否有误！”, #错误图标, , )",
    "    返回 (0)",
    ".如果真结束",
    "局_正则表达式.多行模式 ＝ 假",
    "局_搜索结果 ＝ 局_正则表达式.搜索全部 (源数据)",
    "局_匹配数量 ＝ 取数组成员数 (局_搜索结果)",
    ".如果真 (局_匹配数量 ＝ 0)",
    "    信息框 (“匹配失败，请检检查正则语句是否有误，数量：0”, #错误图标, , )",
    "    返回 (0)",
    ".如果真结束",
    ".计次循环首 (局_匹配数量, 局_计次)",
    "    输出调试文本 (“匹配文本 ” ＋ 到文本 (局_计次) ＋ “ 中的子匹配文本 1：” ＋ 局_搜索结果 [局_计次].取子匹配文本 (源数据, 1, ))",
    ".计次循环尾 ()",
    "返回 (局_匹配数量)",
};
// clang-format on

constexpr std::array<TargetInfo, 9> kTargets = {{
    {Target::Java, "Java", kPlaceholder, 9, 8},
    {Target::Python, "Python", kPlaceholder, 89, 8},
    {Target::Golang, "Golang", kPlaceholder, 169, 8},
    {Target::Php, "PHP", kPlaceholder, 9, 89},
    {Target::Js, "JS", kPlaceholder, 89, 89},
    {Target::CSharp, "C#", kPlaceholder, 169, 89},
    {Target::Ruby, "Ruby", kPlaceholder, 9, 170},
    {Target::E4a, "E4A", kPlaceholder, 89, 170},
    {Target::Eyuyan, "易语言", kEyuyanPlaceholder, 169, 170},
}};

// Lines are joined with CRLF: {"a", "", "b"} gives "a\r\n\r\nb", and with breakAfterLast
// "a\r\n\r\nb\r\n"; an empty span gives "" or, with breakAfterLast, just "\r\n".
std::string joinLines(std::span<const std::string_view> lines, bool breakAfterLast)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator goes before every line but the first, so the text never starts with a
        // break.
        if (i > 0)
            text += "\r\n";
        text += lines[i];
    }
    if (breakAfterLast)
        text += "\r\n";
    return text;
}

std::size_t indexOf(Target target)
{
    // No range check here; the callers' at() does it.
    return static_cast<std::size_t>(target);
}

} // namespace

const TargetInfo& targetInfo(Target target)
{
    // The entry's left and top are the pixels where the dialog places the target's button: columns
    // 9, 89 and 169, rows 8, 89 and 170, so neighbouring buttons of size 70 are 80 or 81 pixels
    // apart.
    return kTargets.at(indexOf(target));
}

const std::string& templateText(Target target)
{
    // Built once. The E4A and 易语言 texts end every line, the other seven stop after the last.
    static const std::array<std::string, 9> texts = {
        joinLines(kJavaLines, false),   joinLines(kPythonLines, false),
        joinLines(kGolangLines, false), joinLines(kPhpLines, false),
        joinLines(kJsLines, false),     joinLines(kCSharpLines, false),
        joinLines(kRubyLines, false),   joinLines(kE4aLines, true),
        joinLines(kEyuyanLines, true),
    };
    // Returns a reference into the static array, not a copy.
    return texts.at(indexOf(target));
}

} // namespace nimra::codegen
