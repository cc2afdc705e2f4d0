// The expression model: reading an expression and describing every node, for a typical
// expression (under 200 characters) and a 10,000-character one, beside pcre2_compile of the same
// text (which the reading runs once itself, to learn PCRE2's verdict). Targets: under 1 ms for
// the typical one, at most 20 ms for the long one, read and described.

#include "expression/ExpressionModel.h"
#include "dialect/ExpressionCheck.h"
#include "expression/BacktrackingAnalysis.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

namespace rx = nimra::regex;

const std::string& typical()
{
    // A log line: time, level, a quoted message, an optional key=value list. 150 characters.
    static const std::string p =
        "^(?<time>\\d{4}-\\d{2}-\\d{2}[ T]\\d{2}:\\d{2}:\\d{2}(?:\\.\\d+)?)\\s+"
        "(?<level>INFO|WARN|ERROR)\\s+\"([^\"\\\\]*(?:\\\\.[^\"\\\\]*)*)\""
        "(?:\\s+(\\w+)=(\\S+))*$";
    return p;
}

const std::string& longExpression()
{
    // Varied pieces (groups, classes, quantifiers, lookarounds, alternations, escapes) until
    // 10,000 characters; every piece is valid, so the whole is.
    static const std::string p = [] {
        const char* pieces[] = {
            "(\\d{1,3}(?:\\.\\d{1,3}){3})",
            "[A-Za-z_][\\w.-]*@[a-z0-9-]+\\.(?:com|net|org)",
            "(?<=\\s)\\b(?:foo|bar|baz)+?\\b",
            "(?i:hello\\s+world)",
            "[^\\r\\n\"']{2,40}",
            "(?:https?://)?[\\w.-]+(?:/[\\w%./-]*)?",
            "(?!not)\\w{3,}",
            "中文[\\u4e00-\\u9fa5]*",
        };
        std::string out;
        for (std::size_t k = 0; out.size() < 10000; ++k) {
            if (!out.empty())
                out += '|';
            out += pieces[k % std::size(pieces)];
        }
        return out;
    }();
    return p;
}

void parseAndDescribe(benchmark::State& state, const std::string& pattern)
{
    const rx::DialectOptions options;
    for (auto _ : state) {
        const rx::ExpressionTree tree = rx::readExpression(pattern, options);
        std::size_t bytes = 0;
        for (int n = 0; n < static_cast<int>(tree.nodes.size()); ++n)
            bytes += rx::describeNode(tree, n, options).size();
        benchmark::DoNotOptimize(bytes);
        if (!tree.ok)
            state.SkipWithError("the expression does not compile");
    }
    state.counters["chars"] = static_cast<double>(pattern.size());
}

void parseOnly(benchmark::State& state, const std::string& pattern)
{
    for (auto _ : state) {
        const rx::ExpressionTree tree = rx::readExpression(pattern);
        benchmark::DoNotOptimize(tree.nodes.data());
    }
    state.counters["nodes"] = static_cast<double>(rx::readExpression(pattern).nodes.size());
}

void analyse(benchmark::State& state, const std::string& pattern)
{
    const rx::ExpressionTree tree = rx::readExpression(pattern);
    for (auto _ : state) {
        const rx::ExpressionFacts facts = rx::analyseExpression(tree, {});
        benchmark::DoNotOptimize(facts.overlaps.data());
    }
}

// The backtracking analysis of an expression of up to 1,000 characters: target 20 ms median,
// 200 ms at worst (past its budget it answers "unknown").
const std::string& expression1k()
{
    static const std::string p = longExpression().substr(0, longExpression().rfind('|', 1000));
    return p;
}

void redosAnalysis(benchmark::State& state, const std::string& pattern)
{
    const rx::DialectOptions options;
    const rx::ExpressionTree tree = rx::readExpression(pattern, options);
    int verdict = 0;
    for (auto _ : state) {
        const rx::BacktrackingAnalysis a = rx::analyseBacktracking(tree, options);
        verdict = static_cast<int>(a.verdict);
        benchmark::DoNotOptimize(a.verdict);
    }
    state.counters["chars"] = static_cast<double>(pattern.size());
    // 0 safe, 1 polynomial, 2 exponential, 3 unknown: a fast "unknown" is no answer.
    state.counters["verdict"] = verdict;
}

void pcre2Compile(benchmark::State& state, const std::string& pattern)
{
    pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
    pcre2_set_compile_extra_options(cctx, PCRE2_EXTRA_ALT_BSUX);
    pcre2_set_newline(cctx, PCRE2_NEWLINE_ANYCRLF);
    const uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                             PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY;
    for (auto _ : state) {
        int code = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       options, &code, &offset, cctx);
        benchmark::DoNotOptimize(re);
        pcre2_code_free(re);
    }
    pcre2_compile_context_free(cctx);
}

BENCHMARK_CAPTURE(parseAndDescribe, typical, typical())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parseOnly, typical, typical())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(analyse, typical, typical())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pcre2Compile, typical, typical())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parseAndDescribe, long10k, longExpression())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseOnly, long10k, longExpression())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analyse, long10k, longExpression())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pcre2Compile, long10k, longExpression())->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_CAPTURE(redosAnalysis, typical, typical())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(redosAnalysis, expression1k, expression1k())->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
