/*
 * Sends each run either to a flavor's engine through the FlavorRunner or to the program's own
 * dialect through the RegexObject, and turns a failure on either side into a RunProblem in the
 * program's words. search, replace and check handle a flavor the same way: an availability check
 * first, then the engine, with flavorProblem mapping the EngineError's kind to a message. A failed
 * dialect run is explained afterwards by dialectProblem, which reads the RegexObject's last error
 * and, for a refused expression, compiles the pattern again to learn where it failed. Both sides
 * get the limits given at construction.
 */
#include "engines/ExpressionRunner.h"

#include "dialect/CompileErrorReasons.h"
#include "dialect/ExpressionCheck.h"
#include "engines/RunFailures.h"
#include "regex/Substitution.h"
#include "text/Utf8Check.h"

#include <algorithm>

namespace nimra::engines {

ExpressionRunner::ExpressionRunner(const regex::SearchLimits& limits) : m_limits(limits)
{
    m_regex.setLimits(limits);
}

SearchOptions ExpressionRunner::engineOptions(const RunSettings& settings)
{
    // The fields follow SearchOptions' order (global, multiline, caseSensitive, subjectVersion),
    // so ignoreCase is inverted: ignoreCase true gives caseSensitive false.
    return {settings.global, settings.multiline, !settings.ignoreCase, settings.subjectVersion};
}

RunProblem ExpressionRunner::dialectProblem(std::string_view pattern, const RunSettings& settings,
                                            bool replaceRun) const
{
    RunProblem problem;
    // Reads the error left by the last Search on m_regex, so this must be called straight after
    // that failed Search. Limit failures return here without compiling again.
    switch (m_regex.lastError()) {
    case regex::SearchError::Runaway:
        problem.kind = EngineErrorKind::Runaway;
        problem.message = messages::runaway(m_regex.runawayCause(), replaceRun);
        return problem;
    // A result over the byte cap is reported with the Runaway kind but with its own size message.
    case regex::SearchError::TooLarge:
        problem.kind = EngineErrorKind::Runaway;
        problem.message = messages::resultTooLarge(m_limits.resultBytes);
        return problem;
    case regex::SearchError::Cancelled:
        // Cancelled carries no message.
        problem.kind = EngineErrorKind::Cancelled;
        return problem;
    // A refused run with no limit error is explained by compiling the pattern alone below.
    case regex::SearchError::BadExpression:
    case regex::SearchError::None: break;
    }
    // Compiled with the same case and multiline settings as the run, so the error found is the one
    // the run met.
    const regex::CompileCheck compiled = regex::checkCompile(pattern, !settings.ignoreCase, settings.multiline);
    if (compiled.ok) {
        // Compiles, yet the engine refused the run: the subject was not valid UTF-8.
        problem.kind = EngineErrorKind::BadExpression;
        problem.message = messages::badExpression();
        return problem;
    }
    return compileProblem(pattern, compiled);
}

RunProblem ExpressionRunner::compileProblem(std::string_view pattern, const regex::CompileCheck& compiled)
{
    RunProblem problem;
    problem.kind = EngineErrorKind::BadExpression;
    problem.message = regex::compileErrorReason(compiled.errorCode);
    // The characters before the cause the message points at (the bracket left open, the name
    // used twice), not before where the engine gave up.
    problem.offset = regex::codePointCount(
        pattern.substr(0, regex::errorCause(pattern, compiled.errorOffset, compiled.errorCode).begin));
    problem.pointText = regex::errorPointText(pattern, compiled.errorOffset, compiled.errorCode);
    return problem;
}

RunProblem ExpressionRunner::flavorProblem(const EngineError& error, Flavor flavor, bool replaceRun)
{
    const FlavorInfo& info = flavorInfo(flavor);
    RunProblem problem;
    problem.kind = error.kind;
    switch (error.kind) {
    case EngineErrorKind::BadExpression:
        problem.message = error.message;
        // message keeps the engine's own words unchanged; pointText adds the flavor's name in
        // front of them.
        problem.pointText = std::string(info.name) + " 的引擎不接受这个表达式：" + error.message;
        break;
    // An engine reports only that its deadline passed, so every flavor runaway is described as the
    // time limit.
    case EngineErrorKind::Runaway: problem.message = messages::runaway(regex::RunawayCause::TimeLimit, replaceRun); break;
    case EngineErrorKind::EngineMissing: problem.message = messages::engineMissing(info.name, info.package); break;
    case EngineErrorKind::Cancelled: break;
    case EngineErrorKind::HelperFailed: problem.message = messages::engineFailed(info.name, replaceRun); break;
    }
    return problem;
}

std::shared_ptr<const regex::MatchSet> ExpressionRunner::search(std::string_view pattern,
                                                                std::shared_ptr<const std::string> subject,
                                                                const RunSettings& settings, RunProblem& problem)
{
    if (settings.flavor) {
        // Checked before any engine is made, so a missing runtime is reported as EngineMissing
        // without starting a helper.
        if (!flavorAvailable(*settings.flavor)) {
            problem = flavorProblem({EngineErrorKind::EngineMissing, {}}, *settings.flavor, false);
            return nullptr;
        }
        // The subject is handed over as a shared pointer so the MatchSet can keep the bytes its
        // matches point into.
        auto found = m_flavors.search(*settings.flavor, pattern, std::move(subject), engineOptions(settings), m_limits);
        if (found)
            return found.value();
        problem = flavorProblem(found.error(), *settings.flavor, false);
        return nullptr;
    }
    // trustChecked takes the subject as already valid UTF-8; that is the caller's precondition for
    // search.
    if (m_regex.Search(pattern, regex::CheckedUtf8::trustChecked(std::move(subject)), !settings.ignoreCase,
                       settings.multiline, settings.global))
        return m_regex.matches();
    problem = dialectProblem(pattern, settings, false);
    return nullptr;
}

std::optional<std::string> ExpressionRunner::replace(std::string_view pattern, std::shared_ptr<const std::string> subject,
                                                     std::string_view replacement, const RunSettings& settings,
                                                     RunProblem& problem, bool* matched)
{
    if (settings.flavor) {
        // A flavor's replace returns only text, so matched needs a separate non-global search,
        // which only has to find the first match; its failure ends the replace with the problem it
        // set.
        if (matched) {
            RunSettings first = settings;
            first.global = false;
            const auto found = search(pattern, subject, first, problem);
            if (!found)
                return std::nullopt;
            *matched = found->count() > 0;
        }
        // Checked here as well because the search above runs only when matched is asked for.
        if (!flavorAvailable(*settings.flavor)) {
            problem = flavorProblem({EngineErrorKind::EngineMissing, {}}, *settings.flavor, true);
            return std::nullopt;
        }
        auto replaced =
            m_flavors.replace(*settings.flavor, pattern, *subject, replacement, engineOptions(settings), m_limits);
        if (replaced)
            return std::move(replaced.value());
        problem = flavorProblem(replaced.error(), *settings.flavor, true);
        return std::nullopt;
    }
    // The dialect searches with the run's global setting and then substitutes from the matches
    // just found on m_regex.
    if (!m_regex.Search(pattern, regex::CheckedUtf8::trustChecked(std::move(subject)), !settings.ignoreCase,
                        settings.multiline, settings.global)) {
        problem = dialectProblem(pattern, settings, true);
        return std::nullopt;
    }
    if (matched)
        *matched = m_regex.MatchCount() > 0;
    std::optional<std::string> result = m_regex.trySubstitute(replacement);
    // trySubstitute returns nothing when the rewritten text would pass the byte cap.
    if (!result) {
        problem.kind = EngineErrorKind::Runaway;
        problem.message = messages::resultTooLarge(m_limits.resultBytes);
    }
    return result;
}

std::optional<RunProblem> ExpressionRunner::check(std::string_view pattern, const RunSettings& settings)
{
    RunProblem problem;
    if (settings.flavor) {
        // A flavor has no compile-only call, so the expression is run on an empty subject; a
        // successful run means it was accepted, and a missing engine surfaces here too.
        if (search(pattern, std::make_shared<const std::string>(), settings, problem))
            return std::nullopt;
        return problem;
    }
    // The dialect only compiles; nothing is run.
    const regex::CompileCheck compiled = regex::checkCompile(pattern, !settings.ignoreCase, settings.multiline);
    if (compiled.ok)
        return std::nullopt;
    return compileProblem(pattern, compiled);
}

} // namespace nimra::engines
