#pragma once

#include "engines/Engine.h"
#include "engines/FlavorRunner.h"
#include "dialect/ExpressionCheck.h"
#include "regex/RegexObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Runs an expression in a flavor, the program's own dialect or a language's engine, for the
// callers without a window (the command line, the library's test cases): the same engines and
// limits as the window's runs, and its words when a run fails.
namespace nimra::engines {

struct RunSettings {
    std::optional<Flavor> flavor; // none: the program's own dialect
    bool global = false;
    bool multiline = false;
    bool ignoreCase = false; // the letter i's meaning: on ignores case
    // Non-zero: every run given this number has the very same subject bytes, so a helper that
    // holds them is not sent them again (see SearchOptions::subjectVersion).
    std::uint64_t subjectVersion = 0;
};

struct RunProblem {
    EngineErrorKind kind = EngineErrorKind::BadExpression;
    // For the user: the program's Chinese words, or a flavor's engine's own for an expression
    // it refuses.
    std::string message;
    // A refused expression of the program's dialect: characters before the one it fails at.
    std::optional<std::size_t> offset;
    // For a person: "第 N 个字符：" and the reason, or which flavor's engine refused the
    // expression and its words. Empty for the other kinds: message says it all.
    std::string pointText;
};

class ExpressionRunner {
public:
    explicit ExpressionRunner(const regex::SearchLimits& limits = {});

    // The matches over subject, which must be valid UTF-8; null with problem set when the run
    // fails.
    std::shared_ptr<const regex::MatchSet> search(std::string_view pattern, std::shared_ptr<const std::string> subject,
                                                  const RunSettings& settings, RunProblem& problem);
    // The subject rewritten: the program's dialect reads the replacement as JavaScript does,
    // a flavor with its language's rules. matched, when given, tells whether anything matched.
    std::optional<std::string> replace(std::string_view pattern, std::shared_ptr<const std::string> subject,
                                       std::string_view replacement, const RunSettings& settings,
                                       RunProblem& problem, bool* matched = nullptr);
    // Whether the expression compiles; the problem when it does not (or the engine is missing).
    std::optional<RunProblem> check(std::string_view pattern, const RunSettings& settings);

    const regex::SearchLimits& limits() const { return m_limits; }

    // Safe from any thread: a running or later call fails as Cancelled until resetCancel(), so a
    // worker can drop a batch of runs the user no longer waits for.
    void requestCancel()
    {
        m_regex.requestCancel();
        m_flavors.requestCancel();
    }
    void resetCancel()
    {
        m_regex.resetCancel();
        m_flavors.resetCancel();
    }

private:
    RunProblem dialectProblem(std::string_view pattern, const RunSettings& settings, bool replaceRun) const;
    static RunProblem compileProblem(std::string_view pattern, const regex::CompileCheck& compiled);
    static RunProblem flavorProblem(const EngineError& error, Flavor flavor, bool replaceRun);
    static SearchOptions engineOptions(const RunSettings& settings);

    regex::SearchLimits m_limits;
    regex::RegexObject m_regex;
    FlavorRunner m_flavors;
};

} // namespace nimra::engines
