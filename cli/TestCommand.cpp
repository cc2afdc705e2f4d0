/*
 * Reads a library file and runs every test case of every entry through one CaseRunner built on one
 * ExpressionRunner, timing each case. Each entry becomes a suite and each test case a case report;
 * failures are printed as they happen, then a summary line. With a JUnit path, the collected
 * reports are turned into XML and written atomically. The exit status is 2 when the library cannot
 * be read or the report cannot be written, otherwise 0 when nothing failed and 1 when something
 * did.
 */
#include "cli/TestCommand.h"

#include "library/CaseRunner.h"
#include "library/LibraryFile.h"
#include "platform/FileIo.h"

#include <chrono>
#include <cstdio>

namespace nimra::cli {
namespace {

struct CaseReport {
    std::string name;
    bool passed = false;
    std::string message; // expected and got, for a failure
    // Elapsed time of the case's run alone, from steady_clock.
    double seconds = 0;
};

struct SuiteReport {
    std::string name;
    std::vector<CaseReport> cases;
};

std::string xmlEscaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Only &, <, > and " are escaped; the apostrophe is left as it is because every attribute
        // here is written in double quotes.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // XML 1.0 cannot hold most control characters at all, not even as references.
            if (u < 0x20 && c != '\n' && c != '\t' && c != '\r')
                out += "?";
            else
                out += c;
        }
    }
    return out;
}

std::string junitXml(const std::vector<SuiteReport>& suites, std::size_t failed, std::size_t total)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The top-level counts come from the caller and cover all suites; each suite's own failures
    // are counted again below from its cases.
    xml += "<testsuites name=\"nimra-re\" tests=\"" + std::to_string(total) + "\" failures=\"" +
           std::to_string(failed) + "\">\n";
    for (const SuiteReport& suite : suites) {
        std::size_t suiteFailed = 0;
        for (const CaseReport& c : suite.cases)
            suiteFailed += c.passed ? 0 : 1;
        xml += "  <testsuite name=\"" + xmlEscaped(suite.name) + "\" tests=\"" + std::to_string(suite.cases.size()) +
               "\" failures=\"" + std::to_string(suiteFailed) + "\">\n";
        for (const CaseReport& c : suite.cases) {
            char seconds[32];
            // Three decimals give millisecond resolution: a case of 0.0004 s is reported as
            // "0.000".
            std::snprintf(seconds, sizeof seconds, "%.3f", c.seconds);
            xml += "    <testcase classname=\"" + xmlEscaped(suite.name) + "\" name=\"" + xmlEscaped(c.name) +
                   "\" time=\"" + seconds + "\"";
            // A passing case is self-closing; a failing one carries its message both as the
            // attribute and as the element's text.
            if (c.passed) {
                xml += "/>\n";
            } else {
                xml += ">\n      <failure message=\"" + xmlEscaped(c.message) + "\">" + xmlEscaped(c.message) +
                       "</failure>\n    </testcase>\n";
            }
        }
        xml += "  </testsuite>\n";
    }
    xml += "</testsuites>\n";
    return xml;
}

} // namespace

int runTests(const std::string& libraryFile, const std::string& junitFile, Output& out, Output& err)
{
    std::string problem;
    const std::optional<library::LibraryFile> file = library::LibraryFile::read(libraryFile, problem);
    if (!file) {
        err << "nimra-re: " << libraryFile << ": " << problem << "\n";
        return 2;
    }
    engines::ExpressionRunner runner;
    library::CaseRunner cases(runner);
    std::vector<SuiteReport> suites;
    std::size_t passed = 0, failed = 0;
    const auto& entries = file->entries();
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const library::Entry& entry = entries[e];
        // An unnamed entry is named by its 1-based position, so the third entry becomes "条目 3".
        SuiteReport suite{entry.name.empty() ? "条目 " + std::to_string(e + 1) : entry.name, {}};
        for (std::size_t k = 0; k < entry.tests.size(); ++k) {
            const library::TestCase& test = entry.tests[k];
            // Only cases.run is timed; building the report is left out.
            const auto started = std::chrono::steady_clock::now();
            const library::CaseOutcome outcome = cases.run(entry, test);
            CaseReport report;
            report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            report.name = "用例 " + std::to_string(k + 1) + "：" + library::quotedText(test.input, 60);
            report.passed = outcome.passed;
            if (outcome.passed) {
                ++passed;
            } else {
                ++failed;
                report.message = "期望" + library::CaseRunner::expectation(test) + "，实际" + outcome.got;
                if (!outcome.difference.empty())
                    report.message += "；" + outcome.difference;
                // Failures go to out as they are found, ahead of the closing count line.
                out << "失败：" << suite.name << " / " << report.name << "\n  " << report.message << "\n";
            }
            suite.cases.push_back(std::move(report));
        }
        suites.push_back(std::move(suite));
    }
    out << std::to_string(passed) << " passed, " << std::to_string(failed) << " failed\n";
    // The XML is written only when a path was given, and then even if every case passed; its total
    // is passed plus failed, which is the number of cases run.
    if (!junitFile.empty() && !file::writeAtomically(junitFile, junitXml(suites, failed, passed + failed))) {
        err << "nimra-re: " << junitFile << ": 无法写入 JUnit 报告\n";
        return 2;
    }
    // A written report does not change the status: any failure still gives 1.
    return failed == 0 ? 0 : 1;
}

} // namespace nimra::cli
