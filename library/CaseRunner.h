#pragma once

#include "engines/ExpressionRunner.h"
#include "library/LibraryFile.h"

#include <string>

// Runs the test cases of a library entry with the entry's expression, flags, flavor and
// replacement, through the same engines as every run of the program.
namespace nimra::library {

struct CaseOutcome {
    bool passed = false;
    // The run itself failed (a refused expression, a missing engine, a runaway): got says why.
    bool runFailed = false;
    // For a case that failed: what came out instead ("没有匹配", the groups, the replace
    // result...), or why the run gave nothing.
    std::string got;
    // For a case that failed on a result: where the result first differs from what was expected
    // ("第 5 个字符起不同：应为 …，实为 …", "第 2 组不同…"); empty when there is nothing to point at.
    std::string difference;
};

// The kinds of case as the 测试 page names them; 分组 is a "match" case with groups.
std::string kindName(const TestCase& test);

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

// Groups written as groupsText writes them, read back; nothing when the text is not such a list.
std::optional<std::vector<std::optional<std::string>>> parseGroupsText(std::string_view text);

// The first group that differs, said for a person.
std::string groupDifference(const std::vector<std::optional<std::string>>& expected,
                            const std::vector<std::optional<std::string>>& actual);

// The characters before the first one where the texts differ; nothing when they are equal.
std::optional<std::size_t> firstDifference(std::string_view expected, std::string_view actual);
// The first difference said for a person, with a few characters of each text from there on.
std::string differenceText(std::string_view expected, std::string_view actual);

} // namespace nimra::library
