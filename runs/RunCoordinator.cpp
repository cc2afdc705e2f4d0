#include "RunCoordinator.h"

#include "GuiHop.h"
#include "LiveScheduler.h"
#include "ListingWriter.h"
#include "MatchListing.h"
#include "RunMessages.h"
#include "SourcePreparer.h"
#include "StreamedListing.h"
#include "engines/FlavorRunner.h"
#include "platform/Clock.h"
#include "regex/Substitution.h"
#include "ui/Layout.h"
#include "ui/MainWindow.h"
#include "ui/ResultsTableModel.h"
#include "ui/RichEdit.h"
#include "ui/TextLoader.h"

#include <QTableView>
#include <QTreeWidget>

namespace nimra::runs {
namespace {
// A live run that takes longer than this says that it is working and how far it got.
constexpr int kLiveProgressDelayMs = 300;
constexpr int kLiveProgressEveryMs = 200;
// More than a screen holds: the first results of a long live run, shown before it ends.
constexpr std::size_t kLiveFirstMatches = 2000;
// ...or the matches found in this time, when they are fewer.
constexpr int kLiveFirstMatchesMs = 50;
} // namespace

RunCoordinator::RunCoordinator(ui::MainWindow& window, regex::RegexObject& regex,
                               const ui::RunOptions& options, QObject* parent)
    : QObject(parent), m_window(window), m_regex(regex), m_options(options),
      m_flavors(std::make_unique<engines::FlavorRunner>()),
      m_sourcePreparer(std::make_unique<SourcePreparer>(*window.sourceEditor, m_validSource))
{
    m_worker.start();
    connect(&window, &ui::MainWindow::runRequested, this, [this] { runCommand(0); });
}

RunCoordinator::~RunCoordinator() { shutdown(); }

QString RunCoordinator::failureMessage(regex::SearchError error, bool replaceRun) const
{
    if (error == regex::SearchError::TooLarge)
        return messages::resultTooLarge(m_regex.limits().resultBytes);
    return error == regex::SearchError::Runaway ? messages::runaway(m_regex.runawayCause(), replaceRun)
                                                : messages::badExpression();
}

QString RunCoordinator::failureMessage(const engines::EngineError& error, engines::Flavor flavor,
                                      bool replaceRun) const
{
    const engines::FlavorInfo& info = engines::flavorInfo(flavor);
    switch (error.kind) {
    case engines::EngineErrorKind::BadExpression: return messages::badExpression();
    case engines::EngineErrorKind::Runaway:
        return messages::runaway(regex::RunawayCause::TimeLimit, replaceRun);
    case engines::EngineErrorKind::EngineMissing:
        return messages::engineMissing(QString::fromUtf8(info.name), QString::fromUtf8(info.package));
    case engines::EngineErrorKind::Cancelled: return {};
    case engines::EngineErrorKind::HelperFailed: break;
    }
    return messages::engineFailed(QString::fromUtf8(info.name), replaceRun);
}

std::uint64_t RunCoordinator::subjectVersion(std::uint64_t sourceRevision)
{
    // The editor's revisions only ever grow, so one names one text for the program's life.
    // Revision 0 is a text nobody edited yet; it is a version like any other, shifted by one
    // since 0 means "unknown" to the engines.
    return sourceRevision == ValidRevision::kNoRevision ? 0 : sourceRevision + 1;
}

engines::SearchOptions RunCoordinator::engineOptions(const ui::RunOptions& options, std::uint64_t sourceRevision)
{
    // "忽略大小" on means case-sensitive runs.
    return {options.globalMode, options.multilineMode, options.ignoreCaseChecked, subjectVersion(sourceRevision)};
}

bool RunCoordinator::sourceIsValid(const SourceText& source, std::uint64_t sourceRevision)
{
    return source && m_validSource.check(*source, sourceRevision);
}

std::shared_ptr<const regex::MatchSet> RunCoordinator::search(const std::string& pattern, SourceText source,
                                                              std::uint64_t sourceRevision,
                                                              const ui::RunOptions& options, RunFlavor flavor,
                                                              bool replaceRun, QString& failure,
                                                              engines::PartialMatches partial)
{
    if (flavor) {
        // The engines read UTF-8 only; a text that is not is refused as the program's own
        // dialect refuses it.
        if (!sourceIsValid(source, sourceRevision)) {
            failure = messages::badExpression();
            return nullptr;
        }
        auto found = m_flavors->search(*flavor, pattern, std::move(source), engineOptions(options, sourceRevision),
                                       m_regex.limits(), std::move(partial));
        if (found)
            return found.value();
        failure = failureMessage(found.error(), *flavor, replaceRun);
        return nullptr;
    }
    // An invalid text goes to the engine unvouched for, which reports the fault in its words.
    const bool found = sourceIsValid(source, sourceRevision)
                           ? m_regex.Search(pattern, regex::CheckedUtf8::trustChecked(std::move(source)),
                                            options.ignoreCaseChecked, options.multilineMode, options.globalMode)
                           : m_regex.Search(pattern, std::move(source), options.ignoreCaseChecked,
                                            options.multilineMode, options.globalMode);
    if (found)
        return m_regex.matches();
    // A cancelled search means the window is closing: there is nobody left to tell.
    if (m_regex.lastError() != regex::SearchError::Cancelled)
        failure = failureMessage(m_regex.lastError(), replaceRun);
    return nullptr;
}

std::optional<std::string> RunCoordinator::replaceWithFlavor(engines::Flavor flavor, const std::string& pattern,
                                                             const SourceText& source, std::uint64_t sourceRevision,
                                                             const std::string& replacement,
                                                             const ui::RunOptions& options, QString& failure)
{
    // The engines read UTF-8 only (see search).
    if (!sourceIsValid(source, sourceRevision)) {
        failure = messages::badExpression();
        return std::nullopt;
    }
    auto replaced = m_flavors->replace(flavor, pattern, *source, replacement, engineOptions(options, sourceRevision),
                                       m_regex.limits());
    if (!replaced) {
        failure = failureMessage(replaced.error(), flavor, true);
        return std::nullopt;
    }
    if (replaced.value().size() > m_regex.limits().resultBytes) {
        failure = failureMessage(regex::SearchError::TooLarge, true);
        return std::nullopt;
    }
    return std::move(replaced.value());
}

void RunCoordinator::shutdown()
{
    m_stopping.store(true);
    if (m_progressTimer)
        m_progressTimer->stop();
    if (isRunning()) {
        m_regex.requestCancel();
        // A helper still working is killed, not waited for.
        m_flavors->requestCancel();
    }
    m_worker.stop();
}

void RunCoordinator::runCommand(int index)
{
    if (index != 0 || m_running)
        return;
    m_window.tree->clear();
    m_window.tableModel->clear();

    std::string pattern = m_window.expressionEditor->utf8Text();
    if (pattern.empty()) {
        m_window.showStatus(messages::emptyExpression());
        return;
    }
    if (m_window.sourceEditor->utf8Length() == 0) {
        m_window.showStatus(messages::emptySource());
        return;
    }
    SourceText source = m_window.sourceEditor->utf8Snapshot();
    // The revision of these very bytes: nothing can change the editor between the two reads.
    const std::uint64_t revision = m_window.sourceEditor->textRevision();
    const RunFlavor flavor = FlavorChoice::selected(*m_window.flavorBox);
    m_regex.resetCancel();
    m_flavors->resetCancel();
    const RunTicket ticket{false, m_live ? m_live->generation() : 0};
    if (m_window.mode() == ui::kMatchMode)
        startMatchRun(std::move(pattern), std::move(source), revision, m_options, flavor, ticket);
    else if (m_window.mode() == ui::kReplaceMode)
        startReplaceRun(std::move(pattern), std::move(source), revision, m_window.replacementEditor->utf8Text(),
                        m_options, flavor, ticket);
}

void RunCoordinator::setLiveScheduler(LiveScheduler* live)
{
    m_live = live;
    if (!live)
        return;
    connect(live, &LiveScheduler::runDue, this, &RunCoordinator::liveRun);
    connect(live, &LiveScheduler::cancelRequested, this, &RunCoordinator::cancelLiveJob);
    if (!m_progressTimer) {
        m_progressTimer = new QTimer(this);
        m_progressTimer->setSingleShot(true);
        connect(m_progressTimer, &QTimer::timeout, this, &RunCoordinator::showLiveProgress);
    }
}

void RunCoordinator::liveRun(std::uint64_t generation)
{
    if (!m_live || !m_live->isCurrent(generation) || m_stopping.load())
        return;
    // A click's run is not cut short; the live run follows it.
    if (m_running) {
        m_liveWaiting = generation;
        return;
    }
    const RunTicket ticket{true, generation};
    std::string pattern = m_window.expressionEditor->utf8Text();
    const bool noSource = m_window.sourceEditor->utf8Length() == 0;
    if (pattern.empty() || noSource) {
        // Nothing to answer yet: no results, and no reminder at every emptied field either.
        clearResults();
        m_window.showStatus({});
        emit liveResultShown(generation);
        return;
    }
    SourceText source = m_window.sourceEditor->utf8Snapshot();
    const std::uint64_t revision = m_window.sourceEditor->textRevision();
    const RunFlavor flavor = FlavorChoice::selected(*m_window.flavorBox);
    // A helper is not stopped for a newer keystroke: killing it would throw away the warm
    // runtime the next run needs; its deadline bounds it, and its result is dropped.
    m_flavors->resetCancel();
    m_progressGeneration = generation;
    m_progressTotal = source->size();
    m_live->runStarted();
    m_progressTimer->start(kLiveProgressDelayMs);
    if (m_window.mode() == ui::kReplaceMode)
        startReplaceRun(std::move(pattern), std::move(source), revision, m_window.replacementEditor->utf8Text(),
                        m_options, flavor, ticket);
    else
        startMatchRun(std::move(pattern), std::move(source), revision, m_options, flavor, ticket);
}

void RunCoordinator::cancelLiveJob()
{
    // A click's search is never stopped by a keystroke.
    if (m_liveJobActive.load())
        m_regex.requestCancel();
}

bool RunCoordinator::beginJob(const RunTicket& ticket)
{
    if (ticket.live)
        m_liveJobActive.store(true);
    // Lifted before the generation is read: a stop asked for after that read is kept, and one
    // asked for before it came with a newer generation, which ends this job here.
    m_regex.resetCancel();
    if (m_stopping.load())
        return false;
    return !ticket.live || ticket.generation == m_live->generation();
}

void RunCoordinator::endJob(const RunTicket& ticket)
{
    if (ticket.live)
        m_liveJobActive.store(false);
}

bool RunCoordinator::current(const RunTicket& ticket) const
{
    if (ticket.live)
        return m_live && m_live->isCurrent(ticket.generation) && !m_stopping.load();
    return !m_live || !m_live->isEnabled() || ticket.generation == m_live->generation();
}

void RunCoordinator::showFirstMatches(std::shared_ptr<const regex::MatchSet> first, bool withGroups,
                                      const RunTicket& ticket)
{
    if (!current(ticket) || m_liveInFlight == 0)
        return;
    m_window.tableModel->setResults(first, withGroups);
    m_window.showStatus(messages::liveFirstMatches(first->count()));
    emit liveFirstMatchesShown(ticket.generation);
}

void RunCoordinator::clearResults()
{
    m_window.tree->clear();
    m_window.tableModel->clear();
    m_window.textView->setUtf8Text({});
    m_window.replaceView->setUtf8Text({});
}

void RunCoordinator::showLiveProgress()
{
    if (m_liveInFlight == 0 || !m_live || !m_live->isCurrent(m_progressGeneration))
        return;
    const std::size_t done = std::min(m_regex.searchedBytes(), m_progressTotal);
    const int percent = m_progressTotal == 0 ? 0 : static_cast<int>(done * 100 / m_progressTotal);
    m_window.showStatus(messages::liveProgress(percent));
    m_progressTimer->start(kLiveProgressEveryMs);
}

void RunCoordinator::startMatchRun(std::string pattern, SourceText source, std::uint64_t sourceRevision,
                                   ui::RunOptions options, RunFlavor flavor, RunTicket ticket)
{
    if (ticket.live) {
        ++m_liveInFlight;
    } else {
        m_running = true;
        m_window.setRunButtonBusy(true);
    }
    m_worker.post([this, pattern = std::move(pattern), source = std::move(source), sourceRevision, options,
                   flavor, ticket]() mutable {
        const auto fail = [this, ticket](const QString& failure) {
            postToGui(this, [this, failure, ticket] { finishMatchRun(nullptr, nullptr, false, 0, failure, ticket); });
        };
        if (!beginJob(ticket)) {
            endJob(ticket);
            return fail({});
        }
        QString failure;
        const bool withGroups = !options.showCaptures;
        const auto tooLarge = [this, &fail] { fail(failureMessage(regex::SearchError::TooLarge, false)); };
        // A flavor's helper that answers in parts has its listing written as they come.
        std::optional<StreamedListing> streamed;
        engines::PartialMatches partial;
        if (flavor && source) {
            streamed.emplace(*m_window.textView, *source, withGroups, m_regex.limits().resultBytes);
            partial = [&streamed](const engines::Matches& soFar, std::size_t firstNew) {
                return streamed->add(soFar, firstNew);
            };
        }
        // On a long text the first matches of a live run are on show while it looks for the rest.
        if (ticket.live)
            m_regex.setFirstMatchesHandOff(kLiveFirstMatches, kLiveFirstMatchesMs, [this, ticket, withGroups](auto first) {
                postToGui(this, [this, first = std::move(first), ticket, withGroups] {
                    showFirstMatches(first, withGroups, ticket);
                });
            });
        std::shared_ptr<const regex::MatchSet> matches =
            search(pattern, std::move(source), sourceRevision, options, flavor, false, failure, std::move(partial));
        m_regex.setFirstMatchesHandOff(0, 0, {});
        endJob(ticket);
        if (streamed && streamed->tooLarge())
            return tooLarge();
        // A cancelled search (the window closing, a newer keystroke) has nothing to tell.
        if (!matches)
            return fail(failure);
        if (!ticket.live)
            postToGui(this, [this] { m_window.showStatus(messages::matching()); });
        if (matches->count() == 0)
            return fail(messages::noMatch());
        // A listing of millions of lines for an expression typed over since is not written.
        if (ticket.live && ticket.generation != m_live->generation())
            return fail({});
        const std::uint32_t startTick = clock::tickCount();
        std::shared_ptr<ui::TextLoader> listing;
        if (streamed && streamed->started()) {
            listing = streamed->finish(*matches);
            if (streamed->tooLarge())
                return tooLarge();
        } else {
            // Overlapping groups ("(?=(.*))" over a long text) make the listing grow quadratically.
            const std::size_t listingBytes = matchListingSize(*matches, withGroups);
            if (listingBytes > m_regex.limits().resultBytes)
                return tooLarge();
            listing = writeListing(*matches, withGroups, listingBytes);
        }
        postToGui(this, [this, matches = std::move(matches), listing = std::move(listing), withGroups, startTick,
                         ticket] { finishMatchRun(matches, listing.get(), withGroups, startTick, {}, ticket); });
    });
}

namespace {

// The text of the slices, put into a new document for `view` while the writer writes the next
// ones. The document is made as large as the text at once: grown slice by slice it was copied
// into fresh memory again and again. Null when the document could not take it all (no memory):
// the view keeps its old text then.
std::shared_ptr<ui::TextLoader> loadSlices(SliceWriter& slices, ui::RichEdit& view, std::size_t bytes)
{
    std::shared_ptr<ui::TextLoader> loaded = view.createTextLoader(bytes);
    // Neither the whole text nor its line indexing ever weighs on the window's thread.
    bool complete = true;
    while (const std::string* slice = slices.next())
        if (!(complete = loaded->append(*slice)))
            break;
    if (!complete || slices.failed())
        loaded.reset();
    return loaded;
}

// A whole text, put into a new document for `view` in one piece; null as above.
std::shared_ptr<ui::TextLoader> loadWhole(std::string_view text, ui::RichEdit& view)
{
    std::shared_ptr<ui::TextLoader> loaded = view.createTextLoader(text.size());
    if (!loaded->append(text))
        loaded.reset();
    return loaded;
}

} // namespace

std::shared_ptr<ui::TextLoader> RunCoordinator::writeListing(const regex::MatchSet& matches, bool withGroups,
                                                             std::size_t listingBytes)
{
    ListingWriter lines(matches, withGroups);
    return loadSlices(lines, *m_window.textView, listingBytes);
}

std::optional<std::shared_ptr<ui::TextLoader>> RunCoordinator::writeSubstitution(const std::string& replacement)
{
    // Measured first, so that a result past the limit costs no memory.
    const std::optional<regex::Substitution> substitution =
        regex::Substitution::plan(m_regex.matches(), replacement, m_regex.limits().resultBytes);
    if (!substitution)
        return std::nullopt;
    SliceWriter slices(substitution->sliceCount(), [&substitution](std::size_t slice, std::string& out) {
        out.resize(substitution->sliceSize(slice));
        substitution->writeSlice(out.data(), slice);
    });
    return loadSlices(slices, *m_window.replaceView, substitution->size());
}

void RunCoordinator::finishMatchRun(std::shared_ptr<const regex::MatchSet> matches, ui::TextLoader* listing,
                                    bool withGroups, std::uint32_t startTick, const QString& failure,
                                    RunTicket ticket)
{
    if (!ticket.live)
        m_window.setRunButtonBusy(false);
    // Results made for texts changed since are never shown, not even for a moment.
    if (!current(ticket) || (!matches && failure.isEmpty())) {
        finish(ticket);
        return;
    }
    if (!matches) {
        // What an earlier run found would stand there as if it were still true.
        if (ticket.live)
            clearResults();
        m_window.showStatus(failure);
        if (ticket.live)
            emit liveResultShown(ticket.generation);
        finish(ticket);
        return;
    }
    ui::ResultsTableModel& model = *m_window.tableModel;
    model.setResults(matches, withGroups);
    QTableView& table = *m_window.table;
    for (int column = 1; column < model.columnCount(); ++column)
        table.setColumnWidth(column, 100);
    table.setColumnWidth(0, static_cast<int>(table.width() * 0.35));
    // A listing that could not be built (no memory for it) leaves the old one in the view.
    if (listing)
        m_window.textView->adoptText(*listing);
    const std::uint32_t elapsed = clock::tickCount() - startTick;
    m_window.showStatus(QString::fromStdString(
        matchFinishedStatus(matches->count(), static_cast<int>(matches->groupCount()), elapsed)));
    // Live runs colour their matches themselves; handing off every keystroke's matches would
    // pile up the search terms of texts long gone.
    if (!withGroups && m_capturesHandOff && !ticket.live)
        m_capturesHandOff(matches);
    if (ticket.live)
        emit liveResultShown(ticket.generation);
    finish(ticket);
}

void RunCoordinator::startReplaceRun(std::string pattern, SourceText source, std::uint64_t sourceRevision,
                                     std::string replacement, ui::RunOptions options, RunFlavor flavor,
                                     RunTicket ticket)
{
    if (ticket.live)
        ++m_liveInFlight;
    else
        m_running = true;
    const std::uint32_t startTick = clock::tickCount();
    m_worker.post([this, pattern = std::move(pattern), source = std::move(source), sourceRevision,
                   replacement = std::move(replacement), options, flavor, startTick, ticket]() mutable {
        const auto fail = [this, ticket](const QString& failure) {
            postToGui(this, [this, failure, ticket] { finishReplaceRun(failure, ticket); });
        };
        if (!beginJob(ticket)) {
            endJob(ticket);
            return fail({});
        }
        QString failure;
        // A flavor's engine searches and rewrites in one call; the program's own dialect
        // searches first and rewrites from the matches it keeps.
        std::optional<std::string> substituted;
        bool searched = false;
        if (flavor) {
            substituted = replaceWithFlavor(*flavor, pattern, source, sourceRevision, replacement, options, failure);
            searched = substituted.has_value();
        } else {
            searched = search(pattern, std::move(source), sourceRevision, options, std::nullopt, true, failure) != nullptr;
        }
        endJob(ticket);
        if (!searched)
            return fail(failure);
        if (!ticket.live)
            postToGui(this, [this] { m_window.showStatus(messages::replacing()); });
        std::optional<std::shared_ptr<ui::TextLoader>> written =
            flavor ? loadWhole(*substituted, *m_window.replaceView) : writeSubstitution(replacement);
        substituted.reset();
        if (!written)
            return fail(failureMessage(regex::SearchError::TooLarge, true));
        // A result the document could not take leaves the old one in the view.
        std::shared_ptr<ui::TextLoader> result = std::move(*written);
        postToGui(this, [this, result = std::move(result), startTick, ticket] {
            if (result && current(ticket))
                m_window.replaceView->adoptText(*result);
            finishReplaceRun(messages::replaceFinished(clock::tickCount() - startTick), ticket, true);
        });
    });
}

void RunCoordinator::finishReplaceRun(const QString& message, RunTicket ticket, bool replaced)
{
    if (current(ticket) && !message.isEmpty()) {
        if (ticket.live && !replaced)
            clearResults();
        m_window.showStatus(message);
        if (ticket.live)
            emit liveResultShown(ticket.generation);
    }
    finish(ticket);
}

void RunCoordinator::finish(const RunTicket& ticket)
{
    if (ticket.live) {
        if (--m_liveInFlight == 0) {
            m_live->runEnded();
            m_progressTimer->stop();
        }
        return;
    }
    m_running = false;
    emit runFinished();
    if (m_liveWaiting) {
        const std::uint64_t waiting = *m_liveWaiting;
        m_liveWaiting.reset();
        liveRun(waiting);
    }
}

} // namespace nimra::runs
