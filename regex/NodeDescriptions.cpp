#include "regex/ExpressionModel.h"

namespace nimra::regex {

std::string describeNode(const ExpressionTree& tree, int node, const DialectOptions&)
{
    return std::string(tree.textOf(node));
}

} // namespace nimra::regex
