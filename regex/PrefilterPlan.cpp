/*
 * Picks a literal finder for an expression. It gives up when the pattern fails to parse, when a
 * match may cross a line break, or when no literal is required. Otherwise each required literal's
 * alternatives and caseless flag go to LiteralFinder::best.
 */
#include "expression/ExpressionModel.h"
#include "dialect/ExpressionCheck.h"
#include "regex/LiteralPrefilter.h"

namespace nimra::regex {

std::unique_ptr<LiteralFinder> prefilterFor(std::string_view pattern, bool caseless, bool multiline)
{
    const DialectOptions options{caseless, multiline};
    const ExpressionTree tree = readExpression(pattern, options);
    if (!tree.ok)
        return nullptr;
    const ExpressionFacts facts = analyseExpression(tree, options);
    if (facts.canMatchLineBreak || facts.required.empty())
        return nullptr;
    std::vector<LiteralChoice> choices;
    choices.reserve(facts.required.size());
    for (const RequiredLiteral& literal : facts.required)
        choices.push_back({literal.alternatives, literal.caseless});
    return LiteralFinder::best(choices);
}

} // namespace nimra::regex
