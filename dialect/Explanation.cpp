#include "dialect/Explanation.h"

#include "dialect/FlavorFacts.h"
#include "dialect/ExpressionCheck.h"

#include "dialect/CompileErrorReasons.h"

namespace nimra::regex {
namespace {

bool hasRow(const ExpressionTree& tree, int node)
{
    const ExpressionNode& n = tree.nodes[node];
    if (n.kind != NodeKind::Sequence)
        return true;
    // A list of items is worth a row of its own as the whole expression or as one branch of
    // an alternation; a group's body is the group's row, and a list of one is its item.
    return n.children.size() >= 2 && (n.parent < 0 || tree.nodes[n.parent].kind == NodeKind::Alternation);
}

} // namespace

std::shared_ptr<const Explanation> explain(std::string_view pattern, const DialectOptions& options)
{
    auto out = std::make_shared<Explanation>();
    out->tree = readExpression(pattern, options);
    out->options = options;
    const ExpressionTree& tree = out->tree;
    // The model reads PCRE2's own terms, where \i or (a)\2 are errors; whether the expression
    // fails is the program's dialect's answer, the same one the editor marks.
    if (!tree.ok) {
        const CompileCheck check = checkCompile(pattern, !options.caseless, options.multiline);
        if (!check.ok)
            out->error = errorPointText(pattern, check.errorOffset, check.errorCode);
    }

    out->rowOfNode.assign(tree.nodes.size(), -1);
    out->rows.reserve(tree.nodes.size());
    // Nodes come in pre-order, so a node's nearest shown ancestor already has its row.
    std::vector<int> shownAncestor(tree.nodes.size(), -1);
    for (int i = 0; i < static_cast<int>(tree.nodes.size()); ++i) {
        const ExpressionNode& n = tree.nodes[i];
        const int parentNode = n.parent;
        const int parentRow = parentNode >= 0 ? (out->rowOfNode[parentNode] >= 0 ? out->rowOfNode[parentNode]
                                                                                 : shownAncestor[parentNode])
                                              : -1;
        if (!hasRow(tree, i)) {
            shownAncestor[i] = parentRow;
            continue;
        }
        ExplainRow row;
        row.node = i;
        row.parent = parentRow;
        row.begin = n.begin;
        row.end = n.end;
        row.text = std::string(tree.textOf(i));
        row.description = describeNode(tree, i, options);
        const int r = static_cast<int>(out->rows.size());
        std::vector<int>& siblings = parentRow >= 0 ? out->rows[parentRow].children : out->topRows;
        row.indexInParent = static_cast<int>(siblings.size());
        siblings.push_back(r);
        out->rows.push_back(std::move(row));
        out->rowOfNode[i] = r;
        shownAncestor[i] = r;
    }
    for (const PortabilityMark& mark : portabilityMarks(tree, options)) {
        const int row = out->rowOfNode[mark.node] >= 0 ? out->rowOfNode[mark.node] : shownAncestor[mark.node];
        if (row >= 0)
            out->rows[row].portability.push_back(mark.text);
    }
    return out;
}

int Explanation::rowAt(std::size_t begin, std::size_t end) const
{
    int node = tree.innermostAt(begin);
    // A selection wider than the innermost node selects the node that holds all of it.
    while (node >= 0 && (rowOfNode[node] < 0 || (end > begin && tree.nodes[node].end < end)))
        node = tree.nodes[node].parent;
    return node >= 0 ? rowOfNode[node] : -1;
}

} // namespace nimra::regex
