/*
 * Keeps one Engine per flavor, made on first use and kept for later calls, and gives each call the
 * runner's own cancel flag. Searches come back as MatchSet objects that hold the subject, built
 * from the engine's flat offsets. An engine's success is turned into Cancelled when the flag was
 * raised meanwhile.
 */
#include "engines/FlavorRunner.h"

namespace nimra::engines {
namespace {

// Used when makeEngine gives no engine for the flavor; the message names its package.
EngineError noEngine(Flavor flavor)
{
    const FlavorInfo& info = flavorInfo(flavor);
    return {EngineErrorKind::EngineMissing,
            std::string(info.name) + " has no engine in this build (Debian package " +
                info.package + ")"};
}

} // namespace

FlavorRunner::FlavorRunner() = default;
// The engines' helpers are killed with them.
FlavorRunner::~FlavorRunner() = default;

SearchLimits FlavorRunner::engineLimits(const regex::SearchLimits& limits,
                                                 PartialMatches partial) const
{
    SearchLimits out;
    out.deadlineMs = limits.deadlineMs;
    // The cancel always points at m_cancel, so requestCancel reaches an engine call already
    // running.
    out.cancel = &m_cancel;
    out.resultBytes = limits.resultBytes;
    out.partial = std::move(partial);
    return out;
}

Engine* FlavorRunner::engine(Flavor flavor)
{
    // A null from makeEngine is stored as it is, so makeEngine is asked again on the next call.
    std::unique_ptr<Engine>& slot = m_engines[flavor];
    if (!slot)
        slot = makeEngine(flavor);
    return slot.get();
}

Outcome<std::shared_ptr<const regex::MatchSet>>
FlavorRunner::search(Flavor flavor, std::string_view pattern, std::shared_ptr<const std::string> subject,
                     const SearchOptions& options, const regex::SearchLimits& limits, PartialMatches partial)
{
    // A null subject becomes an empty one, so the MatchSet always has bytes to hold.
    if (!subject)
        subject = std::make_shared<const std::string>();
    Engine* e = engine(flavor);
    if (!e)
        return noEngine(flavor);
    Outcome<Matches> found =
        e->search(pattern, *subject, options, engineLimits(limits, std::move(partial)));
    if (!found)
        return found.error();
    // A cancel that came as the answer did is still a cancel: the window is closing.
    if (m_cancel.load())
        return EngineError{EngineErrorKind::Cancelled, "cancelled"};
    Matches& m = found.value();
    auto set = regex::MatchSet::fromOffsets(std::move(subject), m.groupCount, m.groupNames,
                                            m.offsets, Matches::kUnset);
    // fromOffsets gives nothing when an offset falls outside the subject.
    if (!set)
        return EngineError{EngineErrorKind::HelperFailed,
                                    std::string(flavorInfo(flavor).name) +
                                        " answered offsets outside the text"};
    return std::shared_ptr<const regex::MatchSet>(std::move(set));
}

Outcome<std::string>
FlavorRunner::replace(Flavor flavor, std::string_view pattern, std::string_view subject,
                      std::string_view replacement, const SearchOptions& options,
                      const regex::SearchLimits& limits)
{
    Engine* e = engine(flavor);
    if (!e)
        return noEngine(flavor);
    Outcome<std::string> replaced =
        e->replace(pattern, subject, replacement, options, engineLimits(limits));
    // Only a success is turned into Cancelled; an engine's error passes on unchanged.
    if (replaced && m_cancel.load())
        return EngineError{EngineErrorKind::Cancelled, "cancelled"};
    return replaced;
}

} // namespace nimra::engines
