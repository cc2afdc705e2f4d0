/*
 * Runs `flavors` and `convert`. runFlavors reads the whole input, lets FlavorComparison run the
 * pattern in every flavor, prints one JSON or text line per outcome as it goes, and derives the
 * status from the chosen flavor's row and the differences. runConvert checks the pattern in the
 * program's own dialect, converts it, lists what cannot be carried over, and, given a file,
 * verifies that the translation finds the same results as pcre2. CodePoints turns the byte offsets
 * of matches into the code-point positions that the JSON reports.
 */
#include "cli/FlavorsCommand.h"

#include "cli/InputReader.h"
#include "dialect/FlavorConversion.h"
#include "dialect/FlavorFacts.h"
#include "engines/FlavorComparison.h"
#include "engines/FlavorWords.h"
#include "text/Utf8Check.h"

#include <nlohmann/json.hpp>

namespace nimra::cli {
namespace {

using Json = nlohmann::ordered_json;

// Same compact, replacing dump as in the expression commands, so `flavors --json` and `match
// --json` print alike.
std::string dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Code points before a byte offset; matches come in order, so each count goes on from the last.
class CodePoints {
public:
    explicit CodePoints(const std::string& text) : m_text(text) {}
    // A lookup that moves forward counts only the new bytes: at(5) then at(9) counts bytes 5 to 9.
    // Asking for an earlier byte restarts the count from 0.
    std::size_t at(std::size_t byte)
    {
        if (byte < m_byte)
            m_byte = m_count = 0;
        m_count += regex::codePointCount(std::string_view(m_text).substr(m_byte, byte - m_byte));
        m_byte = byte;
        return m_count;
    }

private:
    // A reference, so the text must outlive the counter.
    const std::string& m_text;
    // The last byte offset asked for, and the code points before it.
    std::size_t m_byte = 0;
    std::size_t m_count = 0;
};

// The matches in the shape of `match --json`.
Json matchesJson(const regex::MatchSet& set)
{
    // Match starts come in increasing order, so one counter walks the subject once for all
    // matches.
    CodePoints places(set.subject());
    Json matches = Json::array();
    for (std::size_t i = 0; i < set.count(); ++i) {
        Json groups = Json::array();
        // Groups start at 1; group 0, the whole match, is already given by text.
        for (std::size_t j = 1; j <= set.groupCount(); ++j) {
            const std::string_view g = set.group(i, j);
            // A null data pointer is a group that took no part and becomes null; an empty match of
            // a group stays "".
            groups.push_back(g.data() ? Json(std::string(g)) : Json(nullptr));
        }
        const std::size_t start = places.at(set.start(i));
        matches.push_back(Json{{"start", start},
                               {"end", start + regex::codePointCount(set.match(i))},
                               {"text", std::string(set.match(i))},
                               {"groups", std::move(groups)}});
    }
    return matches;
}

// A side with no text becomes null. end is asked after start, so its count goes on from start.
Json sideJson(const engines::ResultDifference::Side& side, const std::string& subject)
{
    if (!side.text)
        return nullptr;
    CodePoints places(subject);
    const std::size_t start = places.at(side.start);
    return Json{{"text", *side.text}, {"start", start}, {"end", places.at(side.end)}};
}

Json rowJson(const engines::FlavorOutcome& row, const std::string& file, const std::string& subject)
{
    // A row without matches is taken to carry a problem, which is dereferenced below.
    Json object{{"ok", row.matches != nullptr}, {"flavor", engines::flavorWord(row.flavor)}, {"file", file}};
    if (row.matches) {
        object["matches"] = matchesJson(*row.matches);
    } else {
        const engines::RunProblem& problem = *row.problem;
        object["error"] = Json{{"offset", problem.offset ? Json(*problem.offset) : Json(nullptr)},
                               {"message", problem.message}};
    }
    object["same"] = row.same;
    if (row.difference) {
        const engines::ResultDifference& d = *row.difference;
        object["difference"] = Json{{"match", d.match},
                                    {"group", d.group},
                                    {"chosen", sideJson(d.chosen, subject)},
                                    {"other", sideJson(d.other, subject)}};
    }
    return object;
}

// The chosen flavor's row is recognised by its word and marked 对照. Other rows say same, show the
// difference, or say that no comparison was possible.
std::string rowLine(const engines::FlavorOutcome& row, std::string_view chosenWord, const FlavorsRequest& request)
{
    const std::string_view word = engines::flavorWord(row.flavor);
    std::string line = std::string(word) + ": ";
    if (!row.matches) {
        const engines::RunProblem& problem = *row.problem;
        line += "出错：";
        // Why, in Chinese, where the table of facts knows.
        if (problem.kind == engines::EngineErrorKind::BadExpression && row.flavor)
            for (const std::string& reason : regex::refusalReasons(
                     request.pattern, {request.settings.ignoreCase, request.settings.multiline}, word))
                line += reason + "；";
        return line + (problem.pointText.empty() ? problem.message : problem.pointText) + "\n";
    }
    line += std::to_string(row.matches->count()) + " 个匹配，";
    if (word == chosenWord)
        return line + "对照\n";
    if (row.same)
        return line + "与 " + std::string(chosenWord) + " 相同\n";
    if (row.difference)
        return line + "不同，" + engines::differenceText(*row.difference, chosenWord, word) + "\n";
    return line + "无法对照\n";
}

} // namespace

namespace {

// The whole input, or null (told on err) when it cannot be read.
std::shared_ptr<std::string> readInput(const std::string& file, Output& err)
{
    std::string problem;
    std::unique_ptr<InputReader> reader = InputReader::open(file, problem);
    auto subject = std::make_shared<std::string>();
    if (!reader || !reader->rest(*subject, problem)) {
        err << "nimra-re: " << file << ": " << problem << "\n";
        return nullptr;
    }
    return subject;
}

} // namespace

int runFlavors(const FlavorsRequest& request, Output& out, Output& err)
{
    const std::string file = request.file.empty() ? std::string("-") : request.file;
    // Shared so that the comparison request and the JSON rows use the one copy of the input.
    const std::shared_ptr<std::string> subject = readInput(file, err);
    if (!subject)
        return 2;

    engines::ComparisonRequest comparison;
    comparison.pattern = request.pattern;
    comparison.subject = subject;
    comparison.global = request.settings.global;
    comparison.multiline = request.settings.multiline;
    comparison.ignoreCase = request.settings.ignoreCase;
    comparison.chosen = request.settings.flavor;
    engines::FlavorComparison runs;
    const std::vector<engines::FlavorOutcome> rows = runs.compare(comparison);

    const std::string_view chosenWord = engines::flavorWord(request.settings.flavor);
    bool allSame = true;
    bool chosenFailed = false;
    // Rows are printed before the status is known, so output appears even when the exit is 2.
    for (const engines::FlavorOutcome& row : rows) {
        if (request.json)
            out << dump(rowJson(row, file, *subject)) << "\n";
        else
            out << rowLine(row, chosenWord, request);
        // A flavor whose runtime is missing neither breaks agreement nor counts as a difference.
        // For example, if the chosen flavor matches, one runtime is missing and Python differs,
        // the status is 1.
        const bool missing = row.problem && row.problem->kind == engines::EngineErrorKind::EngineMissing;
        if (row.flavor == request.settings.flavor)
            chosenFailed = !row.matches;
        else if (!row.same && !missing)
            allSame = false;
    }
    if (chosenFailed)
        return 2;
    return allSame ? 0 : 1;
}

int runConvert(const FlavorsRequest& request, const std::string& target, Output& out, Output& err)
{
    const auto flavor = engines::flavorFromWord(target);
    // The target must name a flavor; an unknown word, or one that yields no flavor, is refused.
    if (!flavor || !*flavor) {
        err << "nimra-re: --to 要给出另一种风格：php、javascript、python、java、go、ruby 或 re2\n";
        return 2;
    }
    engines::ExpressionRunner program;
    // The check runs with the flavor cleared, in the program's dialect, the one the conversion
    // reads from.
    engines::RunSettings own = request.settings;
    own.flavor.reset();
    if (const auto problem = program.check(request.pattern, own)) {
        err << "nimra-re: 表达式有误：" << (problem->pointText.empty() ? problem->message : problem->pointText) << "\n";
        return 2;
    }
    const regex::Conversion conversion =
        regex::convertExpression(request.pattern, {request.settings.ignoreCase, request.settings.multiline}, target);
    out << conversion.expression << "\n";
    for (const std::string& line : conversion.notCarried)
        out << "无法转换：" << line << "\n";
    // Without a file, the status rests only on whether the conversion is faithful.
    if (request.file.empty())
        return conversion.faithful() ? 0 : 1;
    const std::shared_ptr<std::string> subject = readInput(request.file, err);
    if (!subject)
        return 2;
    const engines::ConversionCheck check =
        engines::checkConversion(request.pattern, conversion.expression, **flavor, own, {subject});
    if (check.translationProblem) {
        const engines::RunProblem& p = *check.translationProblem;
        out << "验证：" << target << " 没有运行转换后的表达式：" << (p.pointText.empty() ? p.message : p.pointText) << "\n";
        // A missing engine is an error (2); an engine that refused the translation counts as a
        // difference (1).
        return p.kind == engines::EngineErrorKind::EngineMissing ? 2 : 1;
    }
    if (check.originalProblem) {
        err << "nimra-re: " << check.originalProblem->message << "\n";
        return 2;
    }
    if (check.difference) {
        // Differences are named against pcre2, the engine that runs the original.
        out << "验证：结果不同，" << engines::differenceText(*check.difference, "pcre2", target) << "\n";
        return 1;
    }
    out << "验证：在 " << request.file << " 上与 pcre2 的结果相同\n";
    // Even with the same results, a conversion that left something out still exits 1.
    return conversion.faithful() ? 0 : 1;
}

} // namespace nimra::cli
