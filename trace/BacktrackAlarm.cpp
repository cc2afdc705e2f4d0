#include "trace/BacktrackAlarm.h"

#include "expression/BacktrackingAnalysis.h"
#include "dialect/ExpressionCheck.h"

#include "text/Utf8Check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <set>

namespace nimra::regex {
namespace {

const ExpressionNode& at(const ExpressionTree& tree, int n)
{
    return tree.nodes[static_cast<std::size_t>(n)];
}

// Whether an escape such as \d or \W takes the character c (ASCII, as the dialect reads them).
bool escapeTakes(std::string_view escape, char32_t c)
{
    if (escape.size() < 2)
        return false;
    const char e = escape[1];
    const bool digit = c >= '0' && c <= '9';
    const bool word = digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    switch (e) {
    case 'd':
        return digit;
    case 'D':
        return !digit;
    case 'w':
        return word;
    case 'W':
        return !word;
    case 's':
        return space;
    case 'S':
        return !space;
    case 'h':
        return c == ' ' || c == '\t';
    case 'H':
        return !(c == ' ' || c == '\t');
    case 'v':
        return c == '\n' || c == '\r' || c == '\f' || c == '\v';
    case 'V':
        return !(c == '\n' || c == '\r' || c == '\f' || c == '\v');
    default:
        return false; // properties and the like: not guessed at
    }
}

bool classTakes(const ExpressionNode& n, char32_t c, bool caseless)
{
    auto lower = [](char32_t x) { return x >= 'A' && x <= 'Z' ? x + 32 : x; };
    bool in = false;
    for (const ClassItem& item : n.items) {
        switch (item.kind) {
        case ClassItem::Kind::Char:
            in = item.first == c || (caseless && lower(item.first) == lower(c));
            break;
        case ClassItem::Kind::Range:
            in = (c >= item.first && c <= item.last) ||
                 (caseless && lower(c) >= lower(item.first) && lower(c) <= lower(item.last));
            break;
        case ClassItem::Kind::Escape:
            in = escapeTakes(item.text, c);
            break;
        case ClassItem::Kind::Posix:
            in = false;
            break;
        }
        if (in)
            break;
    }
    return in != n.negated;
}

// A character the class takes: tried from a short list of likely ones.
std::string classSample(const ExpressionNode& n, bool caseless)
{
    if (!n.negated && !n.items.empty()) {
        const ClassItem& first = n.items.front();
        if (first.kind == ClassItem::Kind::Char || first.kind == ClassItem::Kind::Range) {
            std::string out;
            appendUtf8(out, first.first);
            return out;
        }
    }
    for (const char32_t c : std::u32string(U"a1 x_A!-.\t")) {
        if (classTakes(n, c, caseless)) {
            std::string out;
            appendUtf8(out, c);
            return out;
        }
    }
    return "a";
}

// A short text node can match: "full" takes optional parts once, otherwise repetitions take
// their least count. Assertions and anchors take nothing.
std::string sampleOf(const ExpressionTree& tree, int n, bool full, bool caseless, int depth = 0)
{
    if (n < 0 || depth > 64)
        return {};
    const ExpressionNode& node = at(tree, n);
    std::string out;
    switch (node.kind) {
    case NodeKind::Sequence:
        for (const int c : node.children)
            out += sampleOf(tree, c, full, caseless, depth + 1);
        return out;
    case NodeKind::Alternation:
        return node.children.empty()
                   ? std::string()
                   : sampleOf(tree, node.children.front(), full, caseless, depth + 1);
    case NodeKind::Literal:
        return node.text;
    case NodeKind::CharClass:
        return node.bracketed
                   ? classSample(node, caseless)
                   : (node.items.empty() ? std::string("a") : classSample(node, caseless));
    case NodeKind::AnyChar:
        return "a";
    case NodeKind::Group:
        if (node.group != GroupKind::Capturing && node.group != GroupKind::NonCapturing &&
            node.group != GroupKind::Atomic)
            return {};
        return node.children.empty()
                   ? std::string()
                   : sampleOf(tree, node.children.front(), full, caseless, depth + 1);
    case NodeKind::Quantifier: {
        const int times = std::min(std::max(node.min, full ? 1 : 0), 64);
        const std::string once = node.children.empty() ? std::string()
                                                       : sampleOf(tree, node.children.front(), full,
                                                                  caseless, depth + 1);
        for (int i = 0; i < times; ++i)
            out += once;
        return out;
    }
    default:
        return {};
    }
}

// The text the expression wants before and after node n: the least samples of everything
// ahead of it and behind it in the pattern (outside the node's own ancestors' repetitions).
std::pair<std::string, std::string> contextOf(const ExpressionTree& tree, int n, bool caseless)
{
    std::string before, after;
    for (int child = n, p = at(tree, n).parent; p >= 0; child = p, p = at(tree, p).parent) {
        const ExpressionNode& parent = at(tree, p);
        if (parent.kind != NodeKind::Sequence)
            continue;
        std::string b, a;
        bool seen = false;
        for (const int c : parent.children) {
            if (c == child) {
                seen = true;
                continue;
            }
            (seen ? a : b) += sampleOf(tree, c, false, caseless);
        }
        before = b + before;
        after += a;
    }
    return {before, after};
}

struct Candidate {
    std::string prefix, pump, suffix;
    int node = -1;
};

std::string repeat(const std::string& s, std::size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

std::size_t characters(std::string_view s)
{
    return codePointCount(s);
}

std::string withThousands(std::size_t v)
{
    std::string digits = std::to_string(v), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

TraceOptions countingOptions(const AlarmOptions& options)
{
    TraceOptions o;
    o.caseSensitive = options.caseSensitive;
    o.multiline = options.multiline;
    o.limits = options.limits;
    // The count is ours to bound; the engine's own limit would only cut it short sooner.
    o.limits.matchLimit = 0xFFFFFFFFu;
    o.maxSteps = options.countCap;
    return o;
}

bool cancelled(const AlarmOptions& options)
{
    return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

// Steps for each count of repetitions of the candidate's pump, in increasing order; once one
// reaches the cap, the longer ones are not counted (they would only take longer to reach it).
std::vector<GrowthRow> measureGrowth(std::string_view pattern, const Candidate& c,
                                     const AlarmOptions& options,
                                     std::initializer_list<std::size_t> sizes)
{
    std::vector<GrowthRow> rows;
    const TraceOptions o = countingOptions(options);
    bool capped = false;
    for (const std::size_t n : sizes) {
        GrowthRow row;
        row.repetitions = n;
        const std::string input = c.prefix + repeat(c.pump, n) + c.suffix;
        row.inputChars = characters(input);
        if (capped) {
            row.steps = options.countCap;
            row.capped = true;
        } else {
            const StepCount count = countSteps(pattern, input, o, options.cancel);
            row.steps = count.steps;
            row.capped = count.end == TraceEnd::StepCap || count.end == TraceEnd::EngineLimit;
            capped = row.capped;
        }
        rows.push_back(row);
    }
    return rows;
}

std::size_t uncapped(const std::vector<GrowthRow>& rows)
{
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [](const GrowthRow& r) { return !r.capped; }));
}

// The counts shown: 10, 20 and 40 repetitions when at least three of them stay below the cap;
// otherwise sizes spread below the first one that reaches it, and that one, so that the curve
// is measured and not only bounded (or, when one repetition already reaches it, that alone).
std::vector<GrowthRow> growthToShow(std::string_view pattern, const Candidate& c,
                                    const AlarmOptions& options, std::vector<GrowthRow> rows)
{
    if (uncapped(rows) >= 3)
        return rows;
    std::vector<GrowthRow> dense;
    for (std::size_t n = 1; n <= 40 && !cancelled(options); ++n) {
        const auto one = measureGrowth(pattern, c, options, {n});
        dense.push_back(one.front());
        if (one.front().capped)
            break;
    }
    const std::size_t below = uncapped(dense);
    if (below < 3) // the cap is reached within a few repetitions: those are all there is
        return dense.empty() ? rows : dense;
    // Up to five sizes evenly spread below the cap, the largest of them included.
    constexpr std::size_t kShown = 5;
    std::vector<GrowthRow> shown;
    const std::size_t take = std::min(kShown, below);
    for (std::size_t k = 0; k < take; ++k)
        shown.push_back(dense[(below - 1) - (take - 1 - k) * (below - 1) / (take - 1)]);
    if (dense.back().capped)
        shown.push_back(dense.back());
    return shown;
}

// Growth no sane expression shows: the count hit the cap within 40 repetitions, passed the
// per-character bound, or more than doubled twice over when the input doubled (the unanchored
// search of a well-behaved expression is at most quadratic: a ratio of 4).
bool explodes(const std::vector<GrowthRow>& rows)
{
    const GrowthRow& last = rows.back();
    if (last.capped)
        return true;
    if (last.inputChars > 0 && last.steps / last.inputChars > kStepsPerCharacter)
        return true;
    const GrowthRow& mid = rows[rows.size() - 2];
    return mid.steps > 0 && last.steps >= 20'000 &&
           static_cast<double>(last.steps) / static_cast<double>(mid.steps) > 5.5;
}

// How the counts grow, fitted on those below the cap: exponential (steps = a·rⁿ) or polynomial
// (steps = a·nᵏ), whichever fits the logarithms better by least squares.
std::string describeGrowth(const std::vector<GrowthRow>& rows)
{
    std::vector<double> n, lnN, lnS;
    for (const GrowthRow& r : rows)
        if (!r.capped && r.steps > 0 && r.repetitions > 0) {
            n.push_back(static_cast<double>(r.repetitions));
            lnN.push_back(std::log(static_cast<double>(r.repetitions)));
            lnS.push_back(std::log(static_cast<double>(r.steps)));
        }
    if (n.size() < 2)
        return rows.empty() || !rows.back().capped ? std::string() : "指数增长";
    // Slope and squared residuals of y against x.
    const auto fit = [&](const std::vector<double>& x, double& slope) {
        const double m = static_cast<double>(x.size());
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            sx += x[i];
            sy += lnS[i];
            sxx += x[i] * x[i];
            sxy += x[i] * lnS[i];
        }
        const double d = m * sxx - sx * sx;
        slope = d != 0 ? (m * sxy - sx * sy) / d : 0;
        const double icept = (sy - slope * sx) / m;
        double residual = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
            residual += std::pow(lnS[i] - (icept + slope * x[i]), 2);
        return residual;
    };
    double rate = 0, degree = 0;
    const double expResidual = fit(n, rate);
    const double polyResidual = fit(lnN, degree);
    if (expResidual < polyResidual && rate > 0.05) {
        char factor[32];
        std::snprintf(factor, sizeof factor, "%.1f", std::exp(rate));
        return std::string("指数增长（每多重复一次，步数约乘以 ") + factor + "）";
    }
    const long k = std::lround(degree);
    if (k <= 1)
        return "线性增长";
    return "多项式增长（约 n^" + std::to_string(k) + "）";
}

// Quantifier nodes that hold the items where the blowing input backtracks most: the parts that
// keep dividing the text between themselves.
std::vector<int> hotQuantifiers(const ExpressionTree& tree, std::string_view pattern,
                                const Candidate& c, const AlarmOptions& options)
{
    TraceOptions o = countingOptions(options);
    o.maxSteps = 200'000;
    const Trace t =
        traceExpression(pattern, c.prefix + repeat(c.pump, 10) + c.suffix, o, options.cancel);
    std::map<int, std::size_t> weight;
    std::size_t total = 0;
    for (const TraceStep& s : t.steps()) {
        if (!s.backtrack())
            continue;
        ++total;
        for (int n = nodeForItem(tree, s.patternPos, s.itemLength); n >= 0; n = at(tree, n).parent)
            if (at(tree, n).kind == NodeKind::Quantifier && at(tree, n).max != at(tree, n).min)
                ++weight[n];
    }
    std::vector<std::pair<std::size_t, int>> ranked;
    for (const auto& [node, w] : weight)
        if (w * 5 >= total)
            ranked.push_back({w, node});
    std::sort(ranked.begin(), ranked.end(),
              [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<int> out;
    for (const auto& r : ranked)
        out.push_back(r.second);
    return out;
}

} // namespace

int nodeForItem(const ExpressionTree& tree, std::size_t patternPos, std::size_t itemLength)
{
    if (tree.root < 0)
        return -1;
    if (patternPos >= tree.pattern.size())
        return tree.root;
    int n = tree.innermostAt(patternPos);
    const std::size_t end = patternPos + std::max<std::size_t>(itemLength, 1);
    while (n >= 0 && at(tree, n).end < end && at(tree, n).parent >= 0)
        n = at(tree, n).parent;
    return n;
}

BacktrackAlarm examineBacktracking(std::string_view pattern, const AlarmOptions& options,
                                   const Trace* trace)
{
    BacktrackAlarm alarm;
    const DialectOptions dialect{!options.caseSensitive, options.multiline};
    const ExpressionTree tree = readExpression(pattern, dialect);
    if (!tree.ok)
        return alarm;

    // What the user's own run says.
    std::string traceReason;
    if (trace && !trace->steps().empty()) {
        const std::size_t chars = std::max<std::size_t>(1, characters(trace->subject()));
        const std::size_t perChar = trace->steps().size() / chars;
        if (trace->end() == TraceEnd::StepCap || trace->end() == TraceEnd::MemoryCap)
            traceReason = "跟踪到了记录的上限，引擎仍未结束。";
        else if (trace->end() == TraceEnd::EngineLimit)
            traceReason = "引擎达到了程序的匹配限制。";
        else if (perChar > kStepsPerCharacter)
            traceReason = "源文本每个字符平均要走 " + withThousands(perChar) + " 步。";
    }

    // Candidate inputs: the model's overlapping parts first, with the text they both match,
    // then every repetition of the expression with a short text its body matches.
    std::vector<Candidate> candidates;
    std::set<std::string> seen;
    const ExpressionFacts facts = analyseExpression(tree, dialect);
    // The attack the analysis of the expression itself found comes first: it is built from
    // the ambiguity that makes the engine blow up, not guessed from samples.
    const BacktrackingAnalysis analysed = analyseBacktracking(tree, dialect);
    if (!analysed.pump.empty() && !analysed.hotspots.empty())
        for (const std::string& suffix : analysed.suffixes) {
            Candidate c{analysed.prefix, analysed.pump, suffix, analysed.hotspots.front().node};
            if (seen.insert(c.prefix + '\x01' + c.pump + '\x01' + c.suffix).second)
                candidates.push_back(std::move(c));
        }
    auto add = [&](int node, const std::string& pump) {
        if (pump.empty() || cancelled(options))
            return;
        const auto [before, after] = contextOf(tree, node, !options.caseSensitive);
        for (const std::string& suffix :
             {std::string("!"), std::string("\n"), "!" + after, "\n" + after, std::string()}) {
            Candidate c{before, pump, suffix, node};
            if (seen.insert(c.prefix + '\x01' + c.pump + '\x01' + c.suffix).second)
                candidates.push_back(std::move(c));
        }
    };
    for (const QuantifierOverlap& o : facts.overlaps)
        add(o.outer, o.sample);
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const ExpressionNode& n = tree.nodes[i];
        if (n.kind != NodeKind::Quantifier || n.children.empty() || (n.max >= 0 && n.max <= 1))
            continue;
        add(static_cast<int>(i), sampleOf(tree, n.children.front(), false, !options.caseSensitive));
        add(static_cast<int>(i), sampleOf(tree, n.children.front(), true, !options.caseSensitive));
        // Each branch of a repeated alternation: (a|b|ab)* divides "ab" two ways.
        int body = n.children.front();
        while (body >= 0 && at(tree, body).kind == NodeKind::Group &&
               !at(tree, body).children.empty())
            body = at(tree, body).children.front();
        if (body >= 0 && at(tree, body).kind == NodeKind::Alternation)
            for (const int branch : at(tree, body).children)
                add(static_cast<int>(i), sampleOf(tree, branch, false, !options.caseSensitive));
    }

    const Candidate* found = nullptr;
    for (const Candidate& c : candidates) {
        if (cancelled(options))
            break;
        std::vector<GrowthRow> rows = measureGrowth(pattern, c, options, {10, 20, 40});
        if (!explodes(rows))
            continue;
        // Verified with the program's own engine and limits: the pump doubled until the engine
        // gives up (Runaway), or until the interpreter needs more than kStepsPerCharacter steps
        // per character (the compiled engine can outrun a polynomial blow-up for a while).
        RegexObject engine;
        engine.setLimits(options.limits);
        auto givesUp = [&](std::size_t reps) {
            engine.Search(pattern, c.prefix + repeat(c.pump, reps) + c.suffix,
                          options.caseSensitive, options.multiline, false);
            return engine.lastError() == SearchError::Runaway;
        };
        bool gaveUp = false, huge = false;
        std::size_t n = 10, hugeSteps = 0;
        for (; n <= options.maxRepetitions && !cancelled(options); n *= 2) {
            if (givesUp(n)) {
                gaveUp = true;
                break;
            }
            const std::string input = c.prefix + repeat(c.pump, n) + c.suffix;
            TraceOptions o = countingOptions(options);
            o.maxSteps =
                std::min<std::size_t>(kStepsPerCharacter * characters(input) + 1, 50'000'000);
            const StepCount count = countSteps(pattern, input, o, options.cancel);
            if (count.end == TraceEnd::StepCap) {
                huge = true;
                hugeSteps = count.steps;
                // A little longer may already be enough for the engine to give up.
                for (const std::size_t more : {2 * n, 4 * n})
                    if (more <= options.maxRepetitions && givesUp(more)) {
                        n = more;
                        gaveUp = true;
                        break;
                    }
                break;
            }
        }
        if (!gaveUp && !huge)
            continue;
        alarm.growth = growthToShow(pattern, c, options, std::move(rows));
        alarm.growthCap = options.countCap;
        alarm.prefix = c.prefix;
        alarm.pump = c.pump;
        alarm.suffix = c.suffix;
        alarm.repetitions = n;
        alarm.input = c.prefix + repeat(c.pump, n) + c.suffix;
        alarm.verified = true;
        alarm.verification =
            gaveUp ? "用程序自己的引擎和限制试过，这段 " + withThousands(characters(alarm.input)) +
                         " 个字符的输入就让引擎放弃了匹配。"
                   : "这段 " + withThousands(characters(alarm.input)) + " 个字符的输入要走 " +
                         withThousands(hugeSteps) + " 步以上，每个字符超过 " +
                         withThousands(kStepsPerCharacter) + " 步。";
        alarm.growthKind = describeGrowth(alarm.growth);
        found = &c;
        break;
    }

    if (!found && traceReason.empty())
        return alarm;

    alarm.raised = true;
    alarm.headline = "可能出现灾难性回溯";
    std::vector<int> parts;
    if (found) {
        for (const QuantifierOverlap& o : facts.overlaps)
            if (o.outer == found->node) {
                parts.push_back(o.outer);
                parts.push_back(o.inner);
            }
        if (parts.empty())
            parts.push_back(found->node);
        for (const int n : hotQuantifiers(tree, pattern, *found, options))
            if (std::find(parts.begin(), parts.end(), n) == parts.end() && parts.size() < 3)
                parts.push_back(n);
        alarm.reason = traceReason + "标出的部分可以用许多种方式分配同一段文字，" +
                       "匹配失败时引擎会把每一种分法都试一遍，步数随输入长度" + alarm.growthKind +
                       "。";
    } else {
        alarm.reason = traceReason + "没能构造出让引擎失控的短输入。";
    }
    std::sort(parts.begin(), parts.end(),
              [&](int x, int y) { return at(tree, x).begin < at(tree, y).begin; });
    for (const int n : parts)
        if (n >= 0)
            alarm.parts.push_back(AlarmPart{at(tree, n).begin, at(tree, n).end, n});
    return alarm;
}

} // namespace nimra::regex
