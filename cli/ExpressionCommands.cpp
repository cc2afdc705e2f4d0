/*
 * Runs the commands about one expression: check, explain, codegen and replace. check first
 * compiles the expression with ExpressionRunner; only when that succeeds does it analyse
 * backtracking and, if asked, portability, then prints JSON or Chinese text. explain turns the
 * rows of regex::explain into nested JSON or indented lines, codegen looks the language up in
 * kTargetWords and builds a snippet, and replace checks the expression before it reads the whole
 * input. Every position in the JSON is a count of code points, not bytes. The exit status is 0 on
 * success, 1 for a found risk or no match, and 2 for an error.
 */
#include "cli/ExpressionCommands.h"

#include "cli/InputReader.h"
#include "codegen/Snippet.h"
#include "dialect/CompileErrorReasons.h"
#include "dialect/Explanation.h"
#include "dialect/ExpressionCheck.h"
#include "dialect/FlavorFacts.h"
#include "engines/FlavorReading.h"
#include "engines/FlavorRunner.h"
#include "engines/FlavorWords.h"
#include "expression/BacktrackingAnalysis.h"
#include "trace/BacktrackingProof.h"
#include "trace/BacktrackingRewrites.h"
#include "trace/TimedBacktrackingProof.h"
#include "text/Utf8Check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace nimra::cli {
namespace {

using Json = nlohmann::ordered_json;

// Compact one-line JSON with non-ASCII left as it is; the replace handler puts U+FFFD in place of
// invalid UTF-8 from the pattern or the text instead of throwing.
std::string dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Casting through unsigned char keeps std::tolower defined for bytes above 127, such as the bytes
// of 易语言, and those bytes pass through unchanged.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// word is the spelling that listing and error messages show, and alias is a second accepted
// spelling. targetOf compares both against lowered input, so both must be written in lower case.
struct TargetWord {
    codegen::Target target;
    std::string_view word;
    std::string_view alias;
};
// The order of this table is the order of the listing and of the words in runCodegen's error
// message.
constexpr TargetWord kTargetWords[] = {
    {codegen::Target::Java, "java", "java"},       {codegen::Target::Python, "python", "python"},
    {codegen::Target::Golang, "golang", "go"},     {codegen::Target::Php, "php", "php"},
    {codegen::Target::Js, "js", "javascript"},     {codegen::Target::CSharp, "c#", "csharp"},
    {codegen::Target::Ruby, "ruby", "ruby"},       {codegen::Target::E4a, "e4a", "e4a"},
    {codegen::Target::Eyuyan, "易语言", "eyuyan"},
};

// For example, "Go" lowers to "go" and matches Golang's alias, and "C#" lowers to "c#" and matches
// CSharp's word. An unknown word yields nullopt.
std::optional<codegen::Target> targetOf(const std::string& language)
{
    const std::string word = lower(language);
    for (const TargetWord& t : kTargetWords)
        if (word == t.word || word == t.alias)
            return t.target;
    return std::nullopt;
}

// Recursive, so children nest inside their row's object. The row's byte range is turned into code
// points: in "é+", the row for "+" has bytes 2 to 3, which gives start 1 and end 2.
Json explainRow(const regex::Explanation& explanation, int row)
{
    const regex::ExplainRow& r = explanation.rows[static_cast<std::size_t>(row)];
    const std::string_view pattern = explanation.tree.pattern;
    const std::size_t start = regex::codePointCount(pattern.substr(0, r.begin));
    Json children = Json::array();
    for (const int child : r.children)
        children.push_back(explainRow(explanation, child));
    return Json{{"text", r.text},
                {"description", r.description},
                {"start", start},
                {"end", start + regex::codePointCount(pattern.substr(r.begin, r.end - r.begin))},
                {"children", std::move(children)}};
}

// Writes the rows depth-first, each row before its children, indented two spaces per level. The
// description follows the text after four spaces.
void explainText(const regex::Explanation& explanation, int row, int depth, std::string& out)
{
    const regex::ExplainRow& r = explanation.rows[static_cast<std::size_t>(row)];
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += visible(r.text);
    out += "    ";
    out += r.description;
    out += '\n';
    for (const int child : r.children)
        explainText(explanation, child, depth + 1, out);
}

} // namespace

namespace {

// What the check says of backtracking: an engine that never backtracks is safe by
// construction; PCRE2's (the program's dialect and PHP's) proves the analysis by counting its
// steps and offers rewrites; another language's engine proves it by the time it takes.
struct BacktrackingCheck {
    regex::BacktrackingAnalysis analysis;
    regex::BacktrackingProof proof;
    // Filled only on the PCRE2 path, which is taken when no flavor is set or the flavor is PHP.
    std::vector<regex::BacktrackingRewrite> rewrites;
    // True only for RE2 and Go. In that case the analysis is set by hand and proof stays
    // default-constructed.
    bool linearEngine = false;
    std::string protection; // what keeps the flavor's engine from the growth, when something does
};

// Takes one of three paths, chosen by flavor: automaton engines return before any analysis; other
// named flavors, except PHP, get a timed proof and a protection note; the rest get a step-counted
// proof and rewrites.
BacktrackingCheck checkBacktracking(const std::string& pattern, const engines::RunSettings& settings)
{
    BacktrackingCheck c;
    if (settings.flavor == engines::Flavor::Re2 || settings.flavor == engines::Flavor::Go) {
        c.linearEngine = true;
        c.analysis.verdict = regex::BacktrackingVerdict::Safe;
        c.analysis.reason = "这个风格的引擎按自动机匹配，用时与文本长度成正比，不会回溯";
        return c;
    }
    // The analysis reads escapes as the chosen flavor reads them, so the same pattern may be
    // analysed differently per flavor.
    const regex::DialectOptions dialect{settings.ignoreCase, settings.multiline,
                                        engines::escapeReadingOf(settings.flavor)};
    c.analysis = regex::analyseBacktracking(regex::readExpression(pattern, dialect), dialect);
    // An empty flavor means the program's own dialect, and like PHP it falls through to the PCRE2
    // path below.
    if (settings.flavor && settings.flavor != engines::Flavor::Php) {
        engines::FlavorRunner runner;
        regex::TimedProofOptions o;
        o.caseSensitive = !settings.ignoreCase;
        o.multiline = settings.multiline;
        // The timed proof runs the pattern in the flavor's own engine through FlavorRunner.
        c.proof = regex::proveBacktrackingByTime(runner, *settings.flavor, pattern, c.analysis, o);
        c.protection = regex::engineProtection(*settings.flavor, c.analysis, c.proof);
        return c;
    }
    // The proof and rewrite options take the inverse of ignoreCase.
    regex::ProofOptions o;
    o.caseSensitive = !settings.ignoreCase;
    o.multiline = settings.multiline;
    c.proof = regex::proveBacktracking(pattern, c.analysis, o);
    regex::RewriteOptions r;
    r.caseSensitive = !settings.ignoreCase;
    r.multiline = settings.multiline;
    c.rewrites = regex::rewriteBacktracking(pattern, c.analysis, r);
    return c;
}

// Produces the keys that runCheck merges into its top-level JSON result.
Json backtrackingJson(const std::string& pattern, const BacktrackingCheck& c)
{
    const regex::BacktrackingAnalysis& a = c.analysis;
    Json out{{"verdict", regex::verdictKey(a.verdict)}};
    // degree appears only for a polynomial verdict.
    if (a.verdict == regex::BacktrackingVerdict::Polynomial)
        out["degree"] = a.degree;
    out["reason"] = a.reason;
    // The attack text is the analysis's prefix and pump, plus the suffix that the proof found.
    if (!a.pump.empty())
        out["attack"] = Json{{"prefix", a.prefix}, {"pump", a.pump}, {"suffix", c.proof.suffix}};
    // Only an attack or an engine that cannot backtrack has something to confirm.
    out["confirmed"] = c.linearEngine || !a.pump.empty() ? Json(c.linearEngine || c.proof.confirmed) : Json(nullptr);
    // Hotspot byte ranges become code-point ranges, as explainRow's do.
    Json hotspots = Json::array();
    for (const regex::BacktrackingHotspot& h : a.hotspots) {
        const std::size_t start = regex::codePointCount(std::string_view(pattern).substr(0, h.begin));
        hotspots.push_back(Json{{"start", start},
                                {"end", start + regex::codePointCount(std::string_view(pattern).substr(h.begin, h.end - h.begin))}});
    }
    out["hotspots"] = std::move(hotspots);
    if (!c.protection.empty())
        out["protection"] = c.protection;
    Json rewrites = Json::array();
    // A rewrite that changes a result is not one to take without looking.
    for (const regex::BacktrackingRewrite& r : c.rewrites)
        if (r.sameResults)
            rewrites.push_back(r.pattern);
    out["rewrites"] = std::move(rewrites);
    return out;
}

// The check fails only when a growing verdict has been confirmed by the engine; an unconfirmed
// exponential verdict still gives status 0. Linear engines get the Safe verdict and so never
// count.
bool vulnerable(const BacktrackingCheck& c)
{
    return (c.analysis.verdict == regex::BacktrackingVerdict::Exponential ||
            c.analysis.verdict == regex::BacktrackingVerdict::Polynomial) &&
           c.proof.confirmed;
}

} // namespace

namespace {

// What other flavors read otherwise in the expression, token by token, as the program's dialect
// reads it.
std::vector<regex::PortabilityMark> portabilityOf(const std::string& pattern, const engines::RunSettings& settings)
{
    // Always reads with JavaScript escapes, whatever flavor is set, so the marks do not depend on
    // --flavor.
    const regex::DialectOptions options{settings.ignoreCase, settings.multiline, regex::EscapeReading::JavaScript};
    return regex::portabilityMarks(regex::readExpression(pattern, options), options);
}

// start and end are code points, while text is the raw byte slice of the pattern.
Json portabilityJson(const std::string& pattern, const std::vector<regex::PortabilityMark>& marks)
{
    Json all = Json::array();
    for (const regex::PortabilityMark& mark : marks) {
        Json flavors = Json::array();
        for (const std::string_view word : mark.fact->flavors())
            flavors.push_back(word);
        const std::size_t start = regex::codePointCount(std::string_view(pattern).substr(0, mark.begin));
        all.push_back(Json{{"start", start},
                           {"end", start + regex::codePointCount(std::string_view(pattern).substr(mark.begin, mark.end - mark.begin))},
                           {"text", pattern.substr(mark.begin, mark.end - mark.begin)},
                           {"flavors", std::move(flavors)},
                           {"reason", mark.fact->reason}});
    }
    return all;
}

} // namespace

int runCheck(const std::string& pattern, const engines::RunSettings& settings, bool json, Output& out, Output& err,
             bool portability)
{
    engines::ExpressionRunner runner;
    const std::optional<engines::RunProblem> problem = runner.check(pattern, settings);
    // When the expression does not compile, the backtracking analysis is skipped and an empty
    // check takes its place.
    const BacktrackingCheck backtracking = problem ? BacktrackingCheck{} : checkBacktracking(pattern, settings);
    // A compiled expression whose catastrophic backtracking the engine bore out fails the
    // check: a CI step guards against it.
    const int status = problem ? 2 : (vulnerable(backtracking) ? 1 : 0);
    if (json) {
        Json result{{"ok", !problem}, {"flavor", engines::flavorWord(settings.flavor)}};
        if (problem) {
            // offset is null when the runner gave no position.
            result["error"] = Json{{"offset", problem->offset ? Json(*problem->offset) : Json(nullptr)},
                                   {"message", problem->message}};
        } else {
            result["error"] = nullptr;
            // update puts verdict, hotspots, rewrites and the other keys at the top level beside
            // ok and error.
            result.update(backtrackingJson(pattern, backtracking));
            if (portability)
                result["portability"] = portabilityJson(pattern, portabilityOf(pattern, settings));
        }
        out << dump(result) << "\n";
        return status;
    }
    if (problem) {
        // Prefers pointText, the message that points into the pattern, whenever it is non-empty.
        err << "nimra-re: " << (problem->pointText.empty() ? problem->message : problem->pointText) << "\n";
        return status;
    }
    out << "表达式没有问题\n";
    const regex::BacktrackingAnalysis& a = backtracking.analysis;
    out << "回溯：" << regex::verdictWords(a);
    if (!a.reason.empty())
        out << "。" << a.reason;
    out << "\n";
    if (!a.pump.empty()) {
        out << "攻击文字：前缀「" << visible(a.prefix) << "」＋「" << visible(a.pump) << "」重复 n 次＋后缀「"
            << visible(backtracking.proof.suffix) << "」"
            << (backtracking.proof.confirmed ? "，已在引擎中验证" : "，未经证实") << "\n";
        if (!backtracking.protection.empty())
            out << backtracking.protection << "\n";
        // The text lists every rewrite, each one that changes results along with its difference,
        // whereas the JSON keeps only those with the same results.
        for (const regex::BacktrackingRewrite& r : backtracking.rewrites)
            out << (r.sameResults ? "改写：" : "改写（结果不同：" + r.difference + "）：") << r.pattern << "（"
                << r.what << "）\n";
    }
    if (portability) {
        for (const regex::PortabilityMark& mark : portabilityOf(pattern, settings))
            out << "兼容：第 " << std::to_string(regex::codePointCount(std::string_view(pattern).substr(0, mark.begin)) + 1)
                << " 个字符 " << visible(std::string_view(pattern).substr(mark.begin, mark.end - mark.begin)) << "，"
                << mark.text << "\n";
    }
    return status;
}

int runExplain(const std::string& pattern, const regex::DialectOptions& options, bool json, Output& out, Output& err)
{
    // Rows come back even on error, so the text form prints what was read before it reports the
    // error on err.
    const std::shared_ptr<const regex::Explanation> explanation = regex::explain(pattern, options);
    const bool ok = explanation->error.empty();
    if (json) {
        Json rows = Json::array();
        for (const int row : explanation->topRows)
            rows.push_back(explainRow(*explanation, row));
        Json result{{"ok", ok}};
        if (ok) {
            result["error"] = nullptr;
        } else {
            // Where the message points: the cause, not where the engine gave up.
            const regex::ErrorCause cause =
                regex::errorCause(pattern, explanation->tree.errorOffset, explanation->tree.errorCode);
            // The offset comes from the cause's start, in code points, not from the tree's raw
            // errorOffset.
            const std::size_t offset = regex::codePointCount(std::string_view(pattern).substr(0, cause.begin));
            result["error"] = Json{{"offset", offset}, {"message", explanation->error}};
        }
        result["rows"] = std::move(rows);
        out << dump(result) << "\n";
        return ok ? 0 : 2;
    }
    std::string text;
    for (const int row : explanation->topRows)
        explainText(*explanation, row, 0, text);
    out << text;
    if (!ok)
        err << "nimra-re: " << explanation->error << "\n";
    return ok ? 0 : 2;
}

// Prints the word column of kTargetWords, not the alias, with the target's caption after a tab.
int listCodegenTargets(Output& out)
{
    for (const TargetWord& t : kTargetWords)
        out << t.word << "\t" << codegen::targetInfo(t.target).caption << "\n";
    return 0;
}

int runCodegen(const std::string& language, const std::string& pattern, Output& out, Output& err)
{
    const std::optional<codegen::Target> target = targetOf(language);
    // The message lists the accepted words joined by 、, in table order.
    if (!target) {
        std::string words;
        for (const TargetWord& t : kTargetWords)
            words += (words.empty() ? "" : "、") + std::string(t.word);
        err << "nimra-re: 不认识的语言 \"" << language << "\"，可用：" << words << "\n";
        return 2;
    }
    const std::optional<std::string> snippet = codegen::buildSnippet(*target, pattern);
    // A missing snippet is reported as a target that needs an expression.
    if (!snippet) {
        err << "nimra-re: " << codegen::targetInfo(*target).caption << " 的代码需要一个表达式\n";
        return 2;
    }
    out << *snippet;
    return 0;
}

int runReplace(const std::string& pattern, const std::string& replacement, const std::string& file,
               const engines::RunSettings& settings, Output& out, Output& err)
{
    engines::ExpressionRunner runner;
    // The expression is checked before any input is opened, so a bad pattern fails without
    // consuming standard input.
    if (const auto problem = runner.check(pattern, settings)) {
        err << "nimra-re: " << (problem->pointText.empty() ? problem->message : problem->pointText) << "\n";
        return 2;
    }
    std::string problem;
    // An empty file name means standard input, the same as "-".
    const std::string name = file.empty() ? "-" : file;
    std::unique_ptr<InputReader> reader = InputReader::open(name, problem);
    std::string text;
    if (!reader || !reader->rest(text, problem)) {
        err << "nimra-re: " << name << ": " << problem << "\n";
        return 2;
    }
    engines::RunProblem failure;
    bool matched = false;
    // The whole text moves into a shared string. matched reports whether anything matched, and the
    // text is printed even when nothing did; status 1 tells that case apart.
    const std::optional<std::string> result = runner.replace(
        pattern, std::make_shared<const std::string>(std::move(text)), replacement, settings, failure, &matched);
    if (!result) {
        err << "nimra-re: " << name << ": " << (failure.pointText.empty() ? failure.message : failure.pointText)
            << "\n";
        return 2;
    }
    out << *result;
    return matched ? 0 : 1;
}

} // namespace nimra::cli
