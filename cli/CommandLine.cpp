/*
 * Parses the nimra-re command line with CLI11 and hands the one given subcommand to its runner,
 * returning the exit status. runCommandLine builds one App whose eight subcommands bind into
 * shared local variables, so whichever command was given fills the same pattern, file names, run
 * flags and output switches. Parse failures become Chinese messages through chineseError and
 * return 2, while help and version print to standard output and return 0. A lambda then turns the
 * flavor word into RunSettings for the commands that run the engine and calls the matching runner.
 * Standard output is flushed last, and a failed write turns the status into 2.
 */
#include "cli/CommandLine.h"

#include "cli/ExpressionCommands.h"
#include "cli/FlavorsCommand.h"
#include "cli/MatchCommand.h"
#include "cli/Output.h"
#include "cli/TestCommand.h"
#include "engines/FlavorWords.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <unistd.h>

namespace nimra::cli {
namespace {

// The options match, replace and check share.
struct RunFlags {
    // Defaults for when a flag is absent; the flavor word is checked only after parsing, in
    // settingsOf, so an unknown word is not a parse error.
    bool global = false;
    bool multiline = false;
    bool ignoreCase = false;
    std::string flavor = "pcre2";
};

void addRunFlags(CLI::App& command, RunFlags& flags, bool withGlobal)
{
    // check passes withGlobal false, so it has no -g and flags.global stays false for it.
    if (withGlobal)
        command.add_flag("-g,--global", flags.global, "全局模式：找出所有匹配（不加时每个文件只找第一个）");
    command.add_flag("-m,--multiline", flags.multiline, "多行模式：^ 和 $ 匹配每一行的开头和结尾");
    command.add_flag("-i,--ignore-case", flags.ignoreCase, "忽略大小写（默认区分大小写）");
    std::string words;
    // Joins the known words with "、": the first word adds no separator because words is still
    // empty, so a, b, c give "a、b、c".
    for (const std::string_view word : engines::flavorWords())
        words += (words.empty() ? "" : "、") + std::string(word);
    command.add_option("--flavor", flags.flavor, "引擎风格：" + words + "（默认 pcre2，程序自己的方言）")
        ->type_name("风格");
}

// The settings for the flavor word, or nothing (told on err) when it names none.
std::optional<engines::RunSettings> settingsOf(const RunFlags& flags, Output& err)
{
    const auto flavor = engines::flavorFromWord(flags.flavor);
    // The unknown word is reported with the same joined list; the empty result makes the caller
    // return 2.
    if (!flavor) {
        std::string words;
        for (const std::string_view word : engines::flavorWords())
            words += (words.empty() ? "" : "、") + std::string(word);
        err << "nimra-re: 不认识的风格 \"" << flags.flavor << "\"，可用：" << words << "\n";
        return std::nullopt;
    }
    engines::RunSettings settings;
    settings.flavor = *flavor;
    settings.global = flags.global;
    settings.multiline = flags.multiline;
    settings.ignoreCase = flags.ignoreCase;
    return settings;
}

std::string after(const std::string& text, const std::string& marker)
{
    // When the marker is absent the whole text comes back, so a message of an unexpected shape is
    // shown in full rather than cut; after("extra: a b", ": ") gives "a b".
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? text : text.substr(at + marker.size());
}

std::string before(const std::string& text, const std::string& marker)
{
    // Likewise keeps the text before the marker: before("x is required", " is required") gives
    // "x".
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? text : text.substr(0, at);
}

// CLI11 words its errors in English; the program says them in Chinese, the names as written.
std::string chineseError(const CLI::ParseError& e)
{
    const std::string what = e.what();
    // A missing subcommand, which require_subcommand raises, is a RequiredError whose text
    // mentions "subcommand"; every other RequiredError keeps the name that precedes " is
    // required".
    if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        if (what.find("subcommand") != std::string::npos)
            return "缺少命令：match、replace、flavors、convert、explain、check、codegen 或 test";
        return "缺少必需的参数 " + before(what, " is required");
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&e))
        return "多余的参数：" + after(what, ": ");
    if (dynamic_cast<const CLI::ExcludesError*>(&e))
        return "选项 " + before(what, " excludes ") + " 和 " + after(what, " excludes ") + " 不能同时使用";
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e))
        return "选项的参数个数不对：" + before(what, ":");
    if (dynamic_cast<const CLI::ConversionError*>(&e) || dynamic_cast<const CLI::ValidationError*>(&e))
        return "选项的值不对：" + what;
    // Any other error type keeps CLI11's own text after a generic prefix.
    return "命令行有误：" + what;
}

class ChineseFormatter : public CLI::Formatter {
public:
    ChineseFormatter()
    {
        // Replaces the headings and markers CLI11 prints in help text; installed on the App before
        // the subcommands are added.
        label("Usage", "用法");
        label("OPTIONS", "选项");
        label("SUBCOMMAND", "命令");
        label("SUBCOMMANDS", "命令");
        label("Positionals", "参数");
        label("REQUIRED", "（必需）");
        label("TEXT", "文本");
        label("Excludes", "不能同时用");
        label("Needs", "需要");
    }
};

} // namespace

int runCommandLine(int argc, char** argv)
{
    // A reader that goes away (`| head -1`) is noticed as EPIPE and ends the work quietly.
    std::signal(SIGPIPE, SIG_IGN);
    Output out(STDOUT_FILENO);
    Output err(STDERR_FILENO, false);

    CLI::App app("nimra-re：Nimra正则调试的命令行伙伴，与窗口共用同一个引擎、方言、解释和检查。", "nimra-re");
    app.formatter(std::make_shared<ChineseFormatter>());
    app.option_defaults()->group("选项");
    app.set_help_flag("-h,--help", "显示帮助后退出");
    app.set_version_flag("--version", std::string("nimra-re ") + NIMRA_VERSION, "显示版本后退出");
    // Exactly one subcommand must be given; none at all reaches chineseError as the
    // missing-command message.
    app.require_subcommand(1);
    app.footer("退出码：0 有匹配（检查通过、用例全部通过），1 没有匹配（有用例失败），2 出错。\n"
               "用 -- 结束选项，之后的表达式可以以 - 开头。每个命令的选项见 nimra-re 命令 --help。");

    RunFlags runFlags;
    // Only one subcommand is parsed per run, so these can be shared: pattern serves every command
    // but test, replaceFile serves replace, flavors and convert, and json serves match, explain,
    // check and flavors.
    std::string pattern, replacement, color = "auto", language, junit, libraryFile, replaceFile;
    std::vector<std::string> files;
    bool only = false, count = false, json = false, listTargets = false, portability = false;

    CLI::App* match = app.add_subcommand("match", "找出表达式在文件（或标准输入）中的匹配");
    addRunFlags(*match, runFlags, true);
    CLI::Option* onlyOption = match->add_flag("-o,--only-matching", only, "只输出匹配的文本，一行一个");
    CLI::Option* countOption = match->add_flag("--count", count, "只输出匹配的个数");
    CLI::Option* jsonOption = match->add_flag("--json", json, "每个输入输出一个 JSON 对象");
    // -o, --count and --json are pairwise exclusive; any two together raise an ExcludesError,
    // reported as "选项 A 和 B 不能同时使用".
    onlyOption->excludes(countOption)->excludes(jsonOption);
    countOption->excludes(jsonOption);
    match->add_option("--color", color, "何时着色：never、always、auto（默认 auto：终端上着色，设置了 NO_COLOR 时不着色）")
        ->type_name("何时");
    match->add_option("PATTERN", pattern, "正则表达式")->required()->type_name("表达式");
    match->add_option("FILE", files, "要搜索的文件；没有或为 - 时读标准输入")->type_name("文件");

    CLI::App* replace = app.add_subcommand("replace", "把匹配替换后的文本写到标准输出");
    addRunFlags(*replace, runFlags, true);
    replace->add_option("PATTERN", pattern, "正则表达式")->required()->type_name("表达式");
    replace->add_option("REPLACEMENT", replacement, "替换文本，按风格自己的规则读（默认方言按 JavaScript 的 $ 规则）")
        ->required()
        ->type_name("替换文本");
    replace->add_option("FILE", replaceFile, "要替换的文件；没有或为 - 时读标准输入")->type_name("文件");

    CLI::App* explain = app.add_subcommand("explain", "用中文逐项解释表达式（与“解释”页相同）");
    // explain binds -m and -i straight into runFlags rather than through addRunFlags, so it takes
    // no --flavor or -g.
    explain->add_flag("-m,--multiline", runFlags.multiline, "按多行模式解释 ^ 和 $");
    explain->add_flag("-i,--ignore-case", runFlags.ignoreCase, "按忽略大小写解释");
    explain->add_flag("--json", json, "输出 JSON");
    explain->add_option("PATTERN", pattern, "正则表达式")->required()->type_name("表达式");

    CLI::App* check = app.add_subcommand("check", "检查表达式能否编译，不能时给出位置和原因");
    addRunFlags(*check, runFlags, false);
    check->add_flag("--json", json, "输出 JSON");
    check->add_flag("--portability", portability, "同时列出其他风格读法不同或不接受的部分（JSON 中为 \"portability\"）");
    check->add_option("PATTERN", pattern, "正则表达式")->required()->type_name("表达式");

    CLI::App* flavors = app.add_subcommand("flavors", "在每种风格中运行表达式，逐一与 --flavor 给出的风格对照");
    addRunFlags(*flavors, runFlags, true);
    flavors->add_flag("--json", json, "每种风格输出一个 JSON 对象（match --json 的形状，加上 \"same\"）");
    flavors->add_option("PATTERN", pattern, "正则表达式")->required()->type_name("表达式");
    flavors->add_option("FILE", replaceFile, "要搜索的文件；没有或为 - 时读标准输入")->type_name("文件");

    std::string convertTarget;
    CLI::App* convert = app.add_subcommand("convert", "转为：把默认方言的表达式改写成另一种风格，并说明哪些部分无法转换");
    addRunFlags(*convert, runFlags, true);
    convert->add_option("--to", convertTarget, "目标风格：php、javascript、python、java、go、ruby、re2")
        ->required()
        ->type_name("风格");
    convert->add_option("PATTERN", pattern, "正则表达式（默认方言）")->required()->type_name("表达式");
    convert->add_option("FILE", replaceFile, "给出时在这个文件上运行两者，验证结果相同（- 为标准输入）")->type_name("文件");

    CLI::App* codegen = app.add_subcommand("codegen", "生成代码：与“生成代码”窗口放到剪贴板上的一字不差");
    codegen->add_option("--lang", language,
                        "目标语言：java、python、golang、php、js、c#、ruby、e4a、易语言")
        ->type_name("语言");
    codegen->add_flag("--list", listTargets, "列出九种目标语言");
    // PATTERN is not required here so that --list can be given alone; a missing --lang is checked
    // after parsing instead.
    codegen->add_option("PATTERN", pattern, "正则表达式")->type_name("表达式");

    CLI::App* test = app.add_subcommand("test", "运行正则库文件（library.json）中每个条目的测试用例");
    test->add_option("FILE", libraryFile, "正则库文件")->required()->type_name("文件");
    test->add_option("--junit", junit, "同时把结果写成 JUnit XML，供持续集成使用")->type_name("文件");

    for (CLI::App* command : {match, replace, flavors, convert, explain, check, codegen, test}) {
        command->group("命令");
        command->get_help_ptr()->group("选项");
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        out << std::string("nimra-re ") + NIMRA_VERSION + "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        err << "nimra-re: " << chineseError(e) << "（用 --help 查看用法）\n";
        return 2;
    }

    const auto runCommand = [&]() -> int {
        // These five commands run the engine and need a valid flavor; the ones after the settings
        // check are tried in order, and match is what remains.
        if (*match || *replace || *check || *flavors || *convert) {
            std::optional<engines::RunSettings> settings = settingsOf(runFlags, err);
            if (!settings)
                return 2;
            if (*flavors)
                return runFlavors({pattern, replaceFile, *settings, json}, out, err);
            if (*convert)
                return runConvert({pattern, replaceFile, *settings, false}, convertTarget, out, err);
            if (*check)
                return runCheck(pattern, *settings, json, out, err, portability);
            if (*replace)
                return runReplace(pattern, replacement, replaceFile, *settings, out, err);
            MatchRequest request;
            request.pattern = pattern;
            request.files = files;
            request.settings = *settings;
            // Precedence is -o, then --count, then --json, then the human form; the excludes rules
            // already allow at most one of them.
            request.output = only ? MatchOutput::OnlyMatches : count ? MatchOutput::Count : json ? MatchOutput::Json
                                                                                               : MatchOutput::Human;
            // --color is validated only here, after the flavor, so a bad flavor word is reported
            // first.
            if (color != "auto" && color != "always" && color != "never") {
                err << "nimra-re: --color 只能是 never、always 或 auto\n";
                return 2;
            }
            // Auto is decided against standard output's descriptor.
            request.palette = paletteFor(color == "always" ? ColorMode::Always
                                         : color == "never" ? ColorMode::Never
                                                            : ColorMode::Auto,
                                         STDOUT_FILENO);
            return runMatch(request, out, err);
        }
        if (*explain)
            return runExplain(pattern, {runFlags.ignoreCase, runFlags.multiline}, json, out, err);
        if (*codegen) {
            if (listTargets)
                return listCodegenTargets(out);
            if (language.empty()) {
                err << "nimra-re: 缺少必需的参数 --lang（用 nimra-re codegen --list 查看九种语言）\n";
                return 2;
            }
            return runCodegen(language, pattern, out, err);
        }
        // With exactly one subcommand required, test is the only case left.
        return runTests(libraryFile, junit, out, err);
    };
    const int status = runCommand();
    // A full disk or a broken device is an error; a reader that went away is not.
    out.flush();
    // A failed write outranks the command's own status, so even a run that found matches returns
    // 2.
    if (out.failed()) {
        err << "nimra-re: 写入标准输出失败\n";
        return 2;
    }
    return status;
}

} // namespace nimra::cli
