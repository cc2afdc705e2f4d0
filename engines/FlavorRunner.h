#pragma once

#include "engines/Engine.h"
#include "regex/RegexObject.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

// Runs an expression with a language's own engine instead of the program's dialect, on the
// run's worker thread. One engine per flavor lives as long as this object: a helper process
// starts on the first run of its flavor and later runs pay no start-up. The limits are the
// program's own (the deadline of a search, the size of a result); cancel ends a helper at once,
// so nothing ever waits on one.
namespace nimra::engines {

class FlavorRunner {
public:
    FlavorRunner();
    ~FlavorRunner();
    FlavorRunner(const FlavorRunner&) = delete;
    FlavorRunner& operator=(const FlavorRunner&) = delete;

    // The matches as the table and the listing read them, offsets into subject (which they
    // share). An engine that answers in parts tells partial of each as it comes.
    Outcome<std::shared_ptr<const regex::MatchSet>>
    search(Flavor flavor, std::string_view pattern, std::shared_ptr<const std::string> subject,
           const SearchOptions& options, const regex::SearchLimits& limits, PartialMatches partial = {});
    // The subject rewritten with the language's own replacement syntax.
    Outcome<std::string> replace(Flavor flavor, std::string_view pattern, std::string_view subject,
                                 std::string_view replacement, const SearchOptions& options,
                                 const regex::SearchLimits& limits);

    // Safe from any thread: a running or later call fails as Cancelled until resetCancel().
    void requestCancel() { m_cancel.store(true); }
    void resetCancel() { m_cancel.store(false); }

private:
    Engine* engine(Flavor flavor);
    SearchLimits engineLimits(const regex::SearchLimits& limits, PartialMatches partial = {}) const;

    std::map<Flavor, std::unique_ptr<Engine>> m_engines;
    std::atomic<bool> m_cancel{false};
};

} // namespace nimra::engines
