#include "trace/BacktrackingRewrites.h"

#include "dialect/ExpressionCheck.h"
#include "regex/RegexObject.h"
#include "text/Utf8Check.h"
#include "trace/BacktrackingProof.h"

#include <algorithm>

namespace nimra::regex {

namespace {

struct Edit {
    std::size_t at = 0;
    std::string text;
};

std::string applied(std::string pattern, std::vector<Edit> edits)
{
    // From the end, so that an insertion does not move the places of the ones before it.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
    for (const Edit& e : edits)
        pattern.insert(e.at, e.text);
    return pattern;
}

std::string quotedSpan(std::string_view pattern, const BacktrackingHotspot& h)
{
    return "「" + std::string(pattern.substr(h.begin, h.end - h.begin)) + "」";
}

std::vector<BacktrackingRewrite> candidates(std::string_view pattern, const ExpressionTree& tree,
                                            const BacktrackingAnalysis& analysis)
{
    std::vector<BacktrackingRewrite> out;
    std::vector<Edit> possessive;
    std::string possessiveParts;
    for (const BacktrackingHotspot& h : analysis.hotspots) {
        const ExpressionNode& n = tree.nodes[static_cast<std::size_t>(h.node)];
        if (n.kind == NodeKind::Quantifier && n.mode == QuantifierMode::Greedy) {
            possessive.push_back({h.end, "+"});
            possessiveParts += quotedSpan(pattern, h);
        }
        out.push_back({applied(std::string(pattern), {{h.begin, "(?>"}, {h.end, ")"}}),
                       "把" + quotedSpan(pattern, h) + "放进原子组，匹配过的文字不再回头重试", true, {}});
    }
    if (!possessive.empty())
        out.insert(out.begin(), {applied(std::string(pattern), possessive),
                                 "把" + possessiveParts + "改成占有量词（不回退）", true, {}});
    return out;
}

// Compares the matches of two expressions over one text; empty when the same.
std::string firstDifference(std::string_view original, std::string_view rewritten,
                            const std::string& text, const RewriteOptions& o)
{
    RegexObject a, b;
    const bool okA = a.Search(original, text, o.caseSensitive, o.multiline, o.global);
    const bool okB = b.Search(rewritten, text, o.caseSensitive, o.multiline, o.global);
    if (!okA)
        return {}; // the original gives no results to keep here
    if (!okB)
        return "改写后的表达式在这段文字上没有结果";
    if (a.MatchCount() != b.MatchCount())
        return "匹配数从 " + std::to_string(a.MatchCount()) + " 变成 " + std::to_string(b.MatchCount());
    for (int i = 1; i <= a.MatchCount(); ++i) {
        if (a.MatchText(i) != b.MatchText(i))
            return "第 " + std::to_string(i) + " 个匹配从「" + a.MatchText(i) + "」变成「" + b.MatchText(i) + "」";
        for (int j = 1; j <= std::min(a.SubMatchCount(), b.SubMatchCount()); ++j)
            if (a.SubMatchText(i, j) != b.SubMatchText(i, j))
                return "第 " + std::to_string(i) + " 个匹配的第 " + std::to_string(j) + " 组从「" +
                       a.SubMatchText(i, j) + "」变成「" + b.SubMatchText(i, j) + "」";
    }
    return {};
}

} // namespace

std::vector<BacktrackingRewrite> rewriteBacktracking(std::string_view pattern,
                                                     const BacktrackingAnalysis& analysis,
                                                     const RewriteOptions& options)
{
    std::vector<BacktrackingRewrite> out;
    if (analysis.verdict != BacktrackingVerdict::Exponential &&
        analysis.verdict != BacktrackingVerdict::Polynomial)
        return out;
    DialectOptions dialect;
    dialect.reading = EscapeReading::JavaScript; // the program's engine runs the rewrites
    dialect.caseless = !options.caseSensitive;
    dialect.multiline = options.multiline;
    const ExpressionTree tree = readExpression(pattern, dialect);
    ProofOptions proofOptions;
    proofOptions.caseSensitive = options.caseSensitive;
    proofOptions.multiline = options.multiline;
    for (BacktrackingRewrite& candidate : candidates(pattern, tree, analysis)) {
        if (!readExpression(candidate.pattern, dialect).ok)
            continue;
        // The attack that proved the original must show no growth on the rewrite. The
        // automaton reads an atomic part like any other, so the engine is the judge here.
        const BacktrackingProof proof = proveBacktracking(candidate.pattern, analysis, proofOptions);
        if (proof.growth.empty() || proof.fittedExponential || proof.fittedDegree > 1)
            continue;
        std::vector<std::string> texts = options.texts;
        texts.insert(texts.end(), analysis.examples.begin(), analysis.examples.end());
        for (const std::string& text : texts) {
            candidate.difference = firstDifference(pattern, candidate.pattern, text, options);
            if (!candidate.difference.empty()) {
                candidate.sameResults = false;
                break;
            }
        }
        out.push_back(std::move(candidate));
    }
    std::stable_partition(out.begin(), out.end(), [](const BacktrackingRewrite& r) { return r.sameResults; });
    return out;
}

} // namespace nimra::regex
