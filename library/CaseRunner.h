#pragma once

#include "engines/ExpressionRunner.h"
#include "library/LibraryFile.h"

#include <string>

// Runs the test cases of a library entry with the entry's expression, flags, flavor and
// replacement, through the same engines as every run of the program.
namespace nimra::library {

struct CaseOutcome {
    bool passed = false;
    // For a case that failed: what came out instead ("没有匹配", the groups, the replace
    // result...), or why the run gave nothing.
    std::string got;
};

class CaseRunner {
public:
    explicit CaseRunner(engines::ExpressionRunner& runner) : m_runner(runner) {}

    CaseOutcome run(const Entry& entry, const TestCase& test);

    // What a case expects, for a report: "完全匹配", "分组 [\"2024\", null]"...
    static std::string expectation(const TestCase& test);

private:
    engines::ExpressionRunner& m_runner;
};

// A text as a report shows it: quoted and escaped as in JSON, cut after maxCharacters (a case's
// text may be megabytes long) with the length said.
std::string quotedText(std::string_view text, std::size_t maxCharacters = 200);

// Groups as a report writes them: ["2024", null].
std::string groupsText(const std::vector<std::optional<std::string>>& groups);

} // namespace nimra::library
