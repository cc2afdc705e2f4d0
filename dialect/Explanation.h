#pragma once

#include "expression/ExpressionModel.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What the "解释" page shows for one expression and set of options, made without any widget (on
// a worker thread): one row per node of the expression's tree with its text and its Chinese
// description, and the reason and place when the expression does not compile.
namespace nimra::regex {

struct ExplainRow {
    int node = -1;      // node of the tree
    int parent = -1;    // row of the parent, -1 at the top
    int indexInParent = 0;
    std::vector<int> children; // rows
    std::size_t begin = 0;     // byte span in the expression
    std::size_t end = 0;
    std::string text;          // the node's text as written
    std::string description;
    // What some flavors read otherwise in this token, one line each ("python、php：…").
    std::vector<std::string> portability;
};

struct Explanation {
    ExpressionTree tree;
    DialectOptions options;
    std::vector<ExplainRow> rows; // pre-order: a parent before its children
    std::vector<int> topRows;
    std::vector<int> rowOfNode;   // node index -> row, -1 for a node folded into its parent
    // Empty when the expression compiles; else "第 N 个字符：" and the reason.
    std::string error;

    // The row to select for a caret or a selection [begin, end) in the expression: the
    // innermost row whose span holds it; -1 when there is none.
    int rowAt(std::size_t begin, std::size_t end) const;
};

// Rows stand for the nodes a reader sees: a list of items (a Sequence) has a row only when it
// is the whole expression or one branch of an alternation and holds more than one item.
std::shared_ptr<const Explanation> explain(std::string_view pattern, const DialectOptions& options);

} // namespace nimra::regex
