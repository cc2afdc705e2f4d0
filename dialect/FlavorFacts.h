#pragma once

#include "expression/ExpressionModel.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the flavors' engines read differently, token by token: the marks of the 解释 page and
// the "portability" of `nimra-re check`. Every fact carries an example whose result in every
// flavor is written down, and a test runs it through each real engine on the machine, so the
// table cannot drift from the engines. Flavors are named by the words the flavor box stores
// ("pcre2" is the program's own dialect). No engine here: the model's tree alone.
namespace nimra::regex {

// An expression, a subject and its options (g, m, i: the letter's meaning), and what each
// flavor finds: the spans of the whole matches in code points ("0-1;2-3", "" for none) or "!"
// for an expression the flavor refuses.
struct FactExample {
    std::string_view expression;
    std::string_view subject;
    std::string_view options;
    std::string_view usual; // the result of every flavor not named below
    std::vector<std::pair<std::string_view, std::string_view>> others;

    std::string_view resultOf(std::string_view flavorWord) const;
};

struct FlavorFact {
    std::string_view id;
    std::string_view reason; // one line, Chinese
    // Whether the fact concerns this node of the tree, read with these options.
    bool (*concerns)(const ExpressionTree& tree, int node, const DialectOptions& options);
    FactExample example;

    // The flavors whose result for the example is not the program dialect's: the ones the
    // mark names.
    std::vector<std::string_view> flavors() const;
};

const std::vector<FlavorFact>& flavorFacts();

// Where the default dialect still parts from JavaScript's own RegExp (without the u flag,
// as browsers run it): facts of the same shape whose flavors are just "javascript", told on
// the tokens concerned. Their examples need a browser's reading, which the JavaScript flavor
// (with u) is not, so the dialect's differential test holds them instead.
const std::vector<FlavorFact>& javascriptNotes();

// One mark on a token: its span in the expression, the fact, and the line a person reads
// ("python、php：…").
struct PortabilityMark {
    int node = -1;
    std::size_t begin = 0;
    std::size_t end = 0;
    const FlavorFact* fact = nullptr;
    std::string text;
};

// Every mark on the tree, in the order of the nodes, the flavors' facts before the notes.
std::vector<PortabilityMark> portabilityMarks(const ExpressionTree& tree, const DialectOptions& options);

// Why the flavor refuses the expression, from the facts whose example it refuses: one line
// per token concerned ("第 N 个字符 (?<=a)：不支持后行断言 …"); empty when no fact says.
std::vector<std::string> refusalReasons(std::string_view pattern, const DialectOptions& options,
                                        std::string_view flavorWord);

} // namespace nimra::regex
