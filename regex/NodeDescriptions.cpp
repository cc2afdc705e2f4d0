/*
 * Describes an expression node by its own text, or by a fixed placeholder when that text is empty.
 */
#include "regex/ExpressionModel.h"

namespace nimra::regex {

std::string describeNode(const ExpressionTree& tree, int node, const DialectOptions&)
{
    const std::string_view text = tree.textOf(node);
    return text.empty() ? std::string("（空）") : std::string(text);
}

} // namespace nimra::regex
