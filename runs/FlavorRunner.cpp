/*
 * Turns a run's options and limits into an engine's terms, gives the expression to the flavor's
 * engine, and turns its answer into a MatchSet or a rewritten text. Engines are made on the first
 * call for a flavor and kept in m_engines. A flavor with no engine gives an EngineMissing error
 * instead. Every call hands the one cancel flag to its engine through the limits, and a success
 * that arrives after a cancel is still reported as Cancelled.
 */
#include "FlavorRunner.h"

namespace nimra::runs {
namespace {

// The error for a flavor with no engine names the package that brings it, both taken from the
// flavor's info.
engines::EngineError noEngine(engines::Flavor flavor)
{
    const engines::FlavorInfo& info = engines::flavorInfo(flavor);
    return {engines::EngineErrorKind::EngineMissing,
            std::string(info.name) + " has no engine in this build (Debian package " +
                info.package + ")"};
}

} // namespace

FlavorRunner::FlavorRunner() = default;
// The engines' helpers are killed with them.
FlavorRunner::~FlavorRunner() = default;

engines::SearchOptions FlavorRunner::searchOptions(const ui::RunOptions& options, std::uint64_t subjectVersion)
{
    return {options.globalMode, options.multilineMode, options.ignoreCaseChecked, subjectVersion};
}

// Each engine gets a pointer to m_cancel, so requestCancel from another thread reaches a search
// already running; the pointer is valid while this runner lives.
engines::SearchLimits FlavorRunner::engineLimits(const regex::SearchLimits& limits,
                                                 engines::PartialMatches partial) const
{
    engines::SearchLimits out;
    out.deadlineMs = limits.deadlineMs;
    out.cancel = &m_cancel;
    out.resultBytes = limits.resultBytes;
    out.partial = std::move(partial);
    return out;
}

engines::Engine* FlavorRunner::engine(engines::Flavor flavor)
{
    // operator[] inserts an empty slot the first time a flavor is seen; when makeEngine gives
    // none, the slot stays empty and the next call tries again.
    std::unique_ptr<engines::Engine>& slot = m_engines[flavor];
    if (!slot)
        slot = engines::makeEngine(flavor);
    return slot.get();
}

engines::Outcome<std::shared_ptr<const regex::MatchSet>>
FlavorRunner::search(engines::Flavor flavor, std::string_view pattern, std::shared_ptr<const std::string> subject,
                     const ui::RunOptions& options, const regex::SearchLimits& limits,
                     std::uint64_t subjectVersion, engines::PartialMatches partial)
{
    // A null subject becomes an empty one, since the MatchSet built below keeps the subject and
    // its offsets point into it.
    if (!subject)
        subject = std::make_shared<const std::string>();
    engines::Engine* e = engine(flavor);
    if (!e)
        return noEngine(flavor);
    engines::Outcome<engines::Matches> found =
        e->search(pattern, *subject, searchOptions(options, subjectVersion), engineLimits(limits, std::move(partial)));
    // An engine's own error is passed on as it came.
    if (!found)
        return found.error();
    // A cancel that came as the answer did is still a cancel: the window is closing.
    if (m_cancel.load())
        return engines::EngineError{engines::EngineErrorKind::Cancelled, "cancelled"};
    engines::Matches& m = found.value();
    // kUnset marks a group that took no part; a null set means the engine's offsets did not fit
    // the subject.
    auto set = regex::MatchSet::fromOffsets(std::move(subject), m.groupCount, m.groupNames,
                                            m.offsets, engines::Matches::kUnset);
    if (!set)
        return engines::EngineError{engines::EngineErrorKind::HelperFailed,
                                    std::string(engines::flavorInfo(flavor).name) +
                                        " answered offsets outside the text"};
    return std::shared_ptr<const regex::MatchSet>(std::move(set));
}

engines::Outcome<std::string>
FlavorRunner::replace(engines::Flavor flavor, std::string_view pattern, std::string_view subject,
                      std::string_view replacement, const ui::RunOptions& options,
                      const regex::SearchLimits& limits, std::uint64_t subjectVersion)
{
    engines::Engine* e = engine(flavor);
    if (!e)
        return noEngine(flavor);
    engines::Outcome<std::string> replaced =
        e->replace(pattern, subject, replacement, searchOptions(options, subjectVersion), engineLimits(limits));
    // Only a success is turned into Cancelled; an error that comes after a cancel is returned
    // unchanged.
    if (replaced && m_cancel.load())
        return engines::EngineError{engines::EngineErrorKind::Cancelled, "cancelled"};
    return replaced;
}

} // namespace nimra::runs
