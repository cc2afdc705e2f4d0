#include "trace/BacktrackingRewrites.h"

#include "dialect/ExpressionCheck.h"
#include "regex/RegexObject.h"
#include "text/Utf8Check.h"
#include "trace/BacktrackingProof.h"

#include <algorithm>
#include <memory>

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

// The matches of an expression over one text, or null where it has none to keep: a text on
// which the expression runs away (a test case that shows the very fault) is cut short, so
// that judging the rewrites never takes the engine's whole time limit.
std::unique_ptr<RegexObject> boundedSearch(std::string_view pattern, const std::string& text, const RewriteOptions& o)
{
    auto re = std::make_unique<RegexObject>();
    SearchLimits limits;
    limits.matchLimit = 1'000'000;
    limits.deadlineMs = 200;
    re->setLimits(limits);
    if (!re->Search(pattern, text, o.caseSensitive, o.multiline, o.global))
        return nullptr;
    return re;
}

// Compares the matches of the original (searched before) and a rewrite over one text; empty
// when the same.
std::string firstDifference(const RegexObject* original, std::string_view rewritten, const std::string& text,
                            const RewriteOptions& o)
{
    if (!original)
        return {}; // the original gives no results to keep here
    const std::unique_ptr<RegexObject> rewrite = boundedSearch(rewritten, text, o);
    if (!rewrite)
        return "改写后的表达式在这段文字上没有结果";
    const RegexObject& a = *original;
    const RegexObject& b = *rewrite;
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
    std::vector<std::string> texts = options.texts;
    texts.insert(texts.end(), analysis.examples.begin(), analysis.examples.end());
    // The original's matches are found once per text, for every candidate.
    std::vector<std::unique_ptr<RegexObject>> originals;
    auto cancelled = [&] { return options.cancel && options.cancel->load(); };
    for (BacktrackingRewrite& candidate : candidates(pattern, tree, analysis)) {
        if (cancelled())
            return {};
        if (!readExpression(candidate.pattern, dialect).ok)
            continue;
        // The attack that proved the original must show no growth on the rewrite. The
        // automaton reads an atomic part like any other, so the engine is the judge here.
        const BacktrackingProof proof = proveBacktracking(candidate.pattern, analysis, proofOptions);
        if (proof.growth.empty() || proof.fittedExponential || proof.fittedDegree > 1)
            continue;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            if (cancelled())
                return {};
            if (originals.size() == k)
                originals.push_back(boundedSearch(pattern, texts[k], options));
            candidate.difference = firstDifference(originals[k].get(), candidate.pattern, texts[k], options);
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
