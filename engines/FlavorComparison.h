#pragma once

#include "engines/ExpressionRunner.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One expression run in every flavor at once, each row held against the flavor the user chose:
// "it worked in the tester and failed in my program" shows before the program is written.
// Every flavor runs on its own thread with the program's limits, so a runtime that is missing,
// a helper that dies or hangs, or an expression that runs away in one engine fails that row
// alone and the others finish. No Qt: the window and the command line share it.
namespace nimra::engines {

// Where two flavors' results first part: match `match` (0-based), group `group` (0 is the
// whole match). A side without that match, or whose group took no part, has no text.
struct ResultDifference {
    struct Side {
        bool matchFound = false; // that side found match `match` at all
        std::optional<std::string> text;
        std::size_t start = 0; // bytes into the subject; meaningful only with a text
        std::size_t end = 0;
    };
    std::size_t match = 0;
    std::size_t group = 0;
    Side chosen;
    Side other;
};

// The first place two result sets differ, nothing when they are the same: the same matches at
// the same places with the same groups set to the same places.
std::optional<ResultDifference> firstDifference(const regex::MatchSet& chosen, const regex::MatchSet& other);

// The difference for a person, in one line: "第 1 个匹配的第 1 组：pcre2 为 "a"，javascript 中未参与".
// Line breaks and tabs in the texts are written as escapes; long texts are cut.
std::string differenceText(const ResultDifference& difference, std::string_view chosenWord, std::string_view otherWord);

struct FlavorOutcome {
    std::optional<Flavor> flavor;                  // none: the program's own dialect
    std::shared_ptr<const regex::MatchSet> matches; // null when the run failed
    std::optional<RunProblem> problem;              // set exactly when the run failed
    // Ran, and found what the chosen flavor found (always so for the chosen flavor itself when
    // it ran). False whenever either run failed: a failure is never reported as agreement.
    bool same = false;
    std::optional<ResultDifference> difference; // both ran and the results differ
    std::int64_t elapsedMs = 0;
    // Of several texts compared at once (the source, then the test cases), the one this row
    // is about: the first on which the flavor failed or differed, else the first.
    std::size_t text = 0;
};

struct ComparisonRequest {
    std::string pattern;
    std::shared_ptr<const std::string> subject; // valid UTF-8
    bool global = true;
    bool multiline = false;
    bool ignoreCase = false; // the letter i's meaning
    std::optional<Flavor> chosen; // the flavor every row is held against
};

class FlavorComparison {
public:
    explicit FlavorComparison(const regex::SearchLimits& limits = {});
    ~FlavorComparison();
    FlavorComparison(const FlavorComparison&) = delete;
    FlavorComparison& operator=(const FlavorComparison&) = delete;

    // One row per flavor word, the program's dialect first, in the flavor box's order; returns
    // when every row has ended (none later than the limits' deadline after its start, or at
    // a cancel). Each flavor keeps its engine between calls, so helpers stay warm. Not to be
    // called from two threads at once.
    std::vector<FlavorOutcome> compare(const ComparisonRequest& request);
    // The same over several texts in turn (the request's subject is left aside): each row is
    // about the first text on which its flavor failed or differed, so one that agrees on the
    // source yet parts on a test case still shows it. Stops at a cancel.
    std::vector<FlavorOutcome> compare(const ComparisonRequest& request,
                                       const std::vector<std::shared_ptr<const std::string>>& texts);

    // Safe from any thread: the running comparison ends its rows as Cancelled, until the next
    // compare() starts.
    void requestCancel();

private:
    ExpressionRunner& runner(std::optional<Flavor> flavor);

    regex::SearchLimits m_limits;
    std::mutex m_mutex; // guards the map against requestCancel()
    std::map<std::optional<Flavor>, std::unique_ptr<ExpressionRunner>> m_runners;
    std::atomic<bool> m_cancelled{false};
    // The subject of the last comparison, held so that its address names those bytes alone:
    // the same text again keeps its version and the helpers are not sent it again.
    std::shared_ptr<const std::string> m_lastSubject;
    std::uint64_t m_subjectVersion = 0;
};

// Whether a translation of an expression of the program's dialect into a flavor finds what
// the original finds, on each text in turn (the source, the test cases): the first text on
// which they part, or on which either does not run.
struct ConversionCheck {
    std::optional<RunProblem> originalProblem;
    std::optional<RunProblem> translationProblem;
    std::optional<ResultDifference> difference;
    std::size_t text = 0;
    bool same() const { return !originalProblem && !translationProblem && !difference; }
};
ConversionCheck checkConversion(std::string_view original, std::string_view translation, Flavor flavor,
                                const RunSettings& settings,
                                const std::vector<std::shared_ptr<const std::string>>& texts,
                                const regex::SearchLimits& limits = {});

// Every flavor the comparison runs, the program's dialect (none) first.
std::vector<std::optional<Flavor>> comparedFlavors();

} // namespace nimra::engines
