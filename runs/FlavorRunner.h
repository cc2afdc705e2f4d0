#pragma once

#include "engines/Engine.h"
#include "regex/RegexObject.h"
#include "ui/RunOptions.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

// Runs an expression with a language's own engine instead of the program's dialect, on the
// run's worker thread. One engine per flavor lives as long as this object: a helper process
// starts on the first run of its flavor and later runs pay no start-up. The limits are the
// program's own (the deadline of a search, the size of a result); cancel ends a helper at once,
// so nothing ever waits on one.
namespace nimra::runs {

class FlavorRunner {
public:
    FlavorRunner();
    ~FlavorRunner();
    FlavorRunner(const FlavorRunner&) = delete;
    FlavorRunner& operator=(const FlavorRunner&) = delete;

    // The matches as the table and the listing read them, offsets into subject (which they
    // share). A subjectVersion other than 0 promises that calls given the same number have
    // the same subject, so a helper is not sent it again (see engines::SearchOptions). An
    // engine that answers in parts tells partial of each as it comes.
    engines::Outcome<std::shared_ptr<const regex::MatchSet>>
    search(engines::Flavor flavor, std::string_view pattern, std::shared_ptr<const std::string> subject,
           const ui::RunOptions& options, const regex::SearchLimits& limits, std::uint64_t subjectVersion = 0,
           engines::PartialMatches partial = {});
    // The subject rewritten with the language's own replacement syntax.
    engines::Outcome<std::string> replace(engines::Flavor flavor, std::string_view pattern,
                                          std::string_view subject, std::string_view replacement,
                                          const ui::RunOptions& options, const regex::SearchLimits& limits,
                                          std::uint64_t subjectVersion = 0);

    // Safe from any thread: a running or later call fails as Cancelled until resetCancel().
    void requestCancel() { m_cancel.store(true); }
    void resetCancel() { m_cancel.store(false); }

    // The run options as every engine reads them: "忽略大小" on means case-sensitive.
    static engines::SearchOptions searchOptions(const ui::RunOptions& options, std::uint64_t subjectVersion);

private:
    engines::Engine* engine(engines::Flavor flavor);
    engines::SearchLimits engineLimits(const regex::SearchLimits& limits,
                                       engines::PartialMatches partial = {}) const;

    std::map<engines::Flavor, std::unique_ptr<engines::Engine>> m_engines;
    std::atomic<bool> m_cancel{false};
};

} // namespace nimra::runs
