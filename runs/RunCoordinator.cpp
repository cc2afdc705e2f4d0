#include "RunCoordinator.h"

#include "GuiHop.h"
#include "MatchListing.h"
#include "RunMessages.h"
#include "platform/Clock.h"
#include "ui/Layout.h"
#include "ui/MainWindow.h"
#include "ui/ResultsTableModel.h"
#include "ui/RichEdit.h"
#include "ui/TextLoader.h"

#include <QTableView>
#include <QTreeWidget>

namespace nimra::runs {
RunCoordinator::RunCoordinator(ui::MainWindow& window, regex::RegexObject& regex,
                               const ui::RunOptions& options, QObject* parent)
    : QObject(parent), m_window(window), m_regex(regex), m_options(options)
{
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

bool RunCoordinator::search(const std::string& pattern, SourceText source, std::uint64_t sourceRevision,
                            const ui::RunOptions& options, bool replaceRun, QString& failure)
{
    bool found = false;
    if (sourceRevision != kNoRevision && m_validSourceRevision.load() == sourceRevision) {
        found = m_regex.Search(pattern, regex::CheckedUtf8::trustChecked(std::move(source)),
                               options.ignoreCaseChecked, options.multilineMode, options.globalMode);
    } else if (std::optional<regex::CheckedUtf8> checked = regex::CheckedUtf8::check(source)) {
        m_validSourceRevision.store(sourceRevision);
        found = m_regex.Search(pattern, std::move(*checked), options.ignoreCaseChecked, options.multilineMode,
                               options.globalMode);
    } else {
        found = m_regex.Search(pattern, std::move(source), options.ignoreCaseChecked, options.multilineMode,
                               options.globalMode);
    }
    if (found)
        return true;
    // A cancelled search means the window is closing: there is nobody left to tell.
    if (m_regex.lastError() != regex::SearchError::Cancelled)
        failure = failureMessage(m_regex.lastError(), replaceRun);
    return false;
}

void RunCoordinator::shutdown()
{
    if (m_worker.joinable()) {
        m_regex.requestCancel();
        m_worker.join();
    }
}

void RunCoordinator::joinWorker()
{
    // The previous worker has posted its last call before this one could start; joining it
    // only collects the finished thread.
    if (m_worker.joinable())
        m_worker.join();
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
    joinWorker();
    m_regex.resetCancel();
    if (m_window.mode() == ui::kMatchMode)
        startMatchRun(std::move(pattern), std::move(source), revision, m_options);
    else if (m_window.mode() == ui::kReplaceMode)
        startReplaceRun(std::move(pattern), std::move(source), revision, m_window.replacementEditor->utf8Text(),
                        m_options);
}

void RunCoordinator::startMatchRun(std::string pattern, SourceText source, std::uint64_t sourceRevision,
                                   ui::RunOptions options)
{
    m_running = true;
    m_window.setRunButtonBusy(true);
    std::shared_ptr<ui::TextLoader> listing = m_window.textView->createTextLoader(0);
    m_worker = std::thread([this, pattern = std::move(pattern), source = std::move(source), sourceRevision, options,
                            listing = std::move(listing)]() mutable {
        QString failure;
        if (!search(pattern, std::move(source), sourceRevision, options, false, failure)) {
            if (!failure.isEmpty())
                postToGui(this, [this, failure] { finishMatchRun(nullptr, nullptr, false, 0, failure); });
            return;
        }
        postToGui(this, [this] { m_window.showStatus(messages::matching()); });
        auto matches = m_regex.matches();
        if (matches->count() == 0) {
            postToGui(this, [this] { finishMatchRun(nullptr, nullptr, false, 0, messages::noMatch()); });
            return;
        }
        const bool withGroups = !options.showCaptures;
        const std::uint32_t startTick = clock::tickCount();
        // Overlapping groups ("(?=(.*))" over a long text) make the listing grow quadratically.
        if (matchListingSize(*matches, withGroups) > m_regex.limits().resultBytes) {
            postToGui(this, [this, failure = failureMessage(regex::SearchError::TooLarge, false)] {
                finishMatchRun(nullptr, nullptr, false, 0, failure);
            });
            return;
        }
        // The listing goes into the view's new document here, a slice at a time, so neither the
        // whole text nor its line indexing ever weighs on the window's thread.
        constexpr std::size_t kMatchesPerSlice = 1 << 16;
        std::string slice;
        for (std::size_t first = 0; first < matches->count(); first += kMatchesPerSlice) {
            slice.clear();
            appendMatchListing(slice, *matches, withGroups, first, std::min(matches->count(), first + kMatchesPerSlice));
            if (!listing->append(slice)) {
                listing.reset();
                break;
            }
        }
        postToGui(this, [this, matches = std::move(matches), listing = std::move(listing), withGroups, startTick] {
            finishMatchRun(matches, listing.get(), withGroups, startTick, {});
        });
    });
}

void RunCoordinator::finishMatchRun(std::shared_ptr<const regex::MatchSet> matches, ui::TextLoader* listing,
                                    bool withGroups, std::uint32_t startTick, const QString& failure)
{
    if (!matches) {
        m_window.setRunButtonBusy(false);
        m_window.showStatus(failure);
        finish();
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
    if (!withGroups && m_capturesHandOff)
        m_capturesHandOff(matches);
    m_window.setRunButtonBusy(false);
    finish();
}

void RunCoordinator::startReplaceRun(std::string pattern, SourceText source, std::uint64_t sourceRevision,
                                     std::string replacement, ui::RunOptions options)
{
    m_running = true;
    const std::uint32_t startTick = clock::tickCount();
    std::shared_ptr<ui::TextLoader> result = m_window.replaceView->createTextLoader(0);
    m_worker = std::thread([this, pattern = std::move(pattern), source = std::move(source), sourceRevision,
                            replacement = std::move(replacement), options, startTick,
                            result = std::move(result)]() mutable {
        QString failure;
        if (!search(pattern, std::move(source), sourceRevision, options, true, failure)) {
            if (!failure.isEmpty())
                postToGui(this, [this, failure] { finishReplaceRun(failure); });
            return;
        }
        postToGui(this, [this] { m_window.showStatus(messages::replacing()); });
        std::optional<std::string> substituted = m_regex.trySubstitute(replacement);
        if (!substituted) {
            postToGui(this, [this, failure = failureMessage(regex::SearchError::TooLarge, true)] {
                finishReplaceRun(failure);
            });
            return;
        }
        const bool built = result->append(*substituted);
        substituted.reset();
        postToGui(this, [this, result = std::move(result), built, startTick] {
            if (built)
                m_window.replaceView->adoptText(*result);
            finishReplaceRun(messages::replaceFinished(clock::tickCount() - startTick));
        });
    });
}

void RunCoordinator::finishReplaceRun(const QString& message)
{
    m_window.showStatus(message);
    finish();
}

void RunCoordinator::finish()
{
    m_running = false;
    emit runFinished();
}

} // namespace nimra::runs
