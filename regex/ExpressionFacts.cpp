/*
 * Returns default-constructed facts whatever tree and dialect options it is given.
 */
#include "regex/ExpressionModel.h"

namespace nimra::regex {

ExpressionFacts analyseExpression(const ExpressionTree&, const DialectOptions&)
{
    return {};
}

} // namespace nimra::regex
