#pragma once

#include "FlavorChoice.h"
#include "RunWorker.h"
#include "ValidRevision.h"
#include "regex/RegexObject.h"
#include "ui/RunOptions.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace nimra::ui {
class MainWindow;
class TextLoader;
} // namespace nimra::ui

namespace nimra::engines {
class FlavorRunner;
} // namespace nimra::engines

namespace nimra::runs {

class LiveScheduler;
class SourcePreparer;

// What a run was started for: a click, or live matching's generation of the texts and options
// (see LiveScheduler). A click carries the generation in force too, so that its results are
// not shown over texts changed since while live matching is on.
struct RunTicket {
    bool live = false;
    std::uint64_t generation = 0;
};

// The run command and its two workers. Runs work on a thread of their own, kept from one run
// to the next, so the window stays responsive; its results reach the window through queued calls, in order. Runs never
// overlap: while one is working a further run command does nothing.
class RunCoordinator : public QObject {
    Q_OBJECT
public:
    RunCoordinator(ui::MainWindow& window, regex::RegexObject& regex, const ui::RunOptions& options,
                   QObject* parent = nullptr);
    ~RunCoordinator() override;

    // The click on button 0 of 工具条 (index is the clicked button).
    void runCommand(int index = 0);
    // A click's run, or a live run, still working.
    bool isRunning() const { return m_running || m_liveInFlight > 0; }

    // Live matching: the scheduler's runs start here, and while it is on every result is
    // shown only when its generation is still the newest. A live run leaves the run button,
    // the toolbar and the focus alone. Without a scheduler, or with it off, nothing changes.
    void setLiveScheduler(LiveScheduler* live);
    void liveRun(std::uint64_t generation);

    // Stops a running search and waits for the worker; nothing of it reaches the window after.
    void shutdown();

    // Called on the window's thread after a match run with "显示捕获" on, with its matches.
    void setCapturesHandOff(std::function<void(std::shared_ptr<const regex::MatchSet>)> handOff)
    {
        m_capturesHandOff = std::move(handOff);
    }

signals:
    void runFinished();
    // A live run's outcome is on show: its results, or its failure with the old results
    // cleared. It belongs to the texts and options on screen when this is emitted.
    void liveResultShown(std::uint64_t generation);
    // The first matches of a long live run are on show (the table holds them) while it goes on.
    void liveFirstMatchesShown(std::uint64_t generation);

private:
    using SourceText = std::shared_ptr<const std::string>;
    void startMatchRun(std::string pattern, SourceText source, std::uint64_t sourceRevision,
                       ui::RunOptions options, RunFlavor flavor, RunTicket ticket);
    void startReplaceRun(std::string pattern, SourceText source, std::uint64_t sourceRevision,
                         std::string replacement, ui::RunOptions options, RunFlavor flavor, RunTicket ticket);
    void finishMatchRun(std::shared_ptr<const regex::MatchSet> matches, ui::TextLoader* listing,
                        bool withGroups, std::uint32_t startTick, const QString& failure, RunTicket ticket);
    // On the worker, as a job begins: whether it is still wanted (the stop asked of an older
    // live job is lifted for it); endJob when its search is over.
    bool beginJob(const RunTicket& ticket);
    void endJob(const RunTicket& ticket);
    // Whether a finished run's outcome may be shown (see setLiveScheduler).
    bool current(const RunTicket& ticket) const;
    // Clears the results of an earlier run before a live failure is told.
    void clearResults();
    void showFirstMatches(std::shared_ptr<const regex::MatchSet> first, bool withGroups, const RunTicket& ticket);
    void cancelLiveJob();
    void showLiveProgress();
    // Runs the search of a run on the worker with the program's dialect or the flavor's
    // engine; null on failure, when failure holds the status text, or stays empty when the
    // search was cancelled. A flavor's engine that answers in parts tells partial of each.
    std::shared_ptr<const regex::MatchSet> search(const std::string& pattern, SourceText source,
                                                  std::uint64_t sourceRevision, const ui::RunOptions& options,
                                                  RunFlavor flavor, bool replaceRun, QString& failure,
                                                  engines::PartialMatches partial = {});
    // The listing of a match run's matches, written on the worker beside a second thread.
    std::shared_ptr<ui::TextLoader> writeListing(const regex::MatchSet& matches, bool withGroups,
                                                 std::size_t listingBytes);
    // The replace run's result in the program's dialect, written the same way; nothing when it
    // would pass the result limit, null when the document could not take it.
    std::optional<std::shared_ptr<ui::TextLoader>> writeSubstitution(const std::string& replacement);
    // The engines' name for a revision of the source text (see engines::SearchOptions).
    static std::uint64_t subjectVersion(std::uint64_t sourceRevision);
    // The run options as every engine reads them.
    static engines::SearchOptions engineOptions(const ui::RunOptions& options, std::uint64_t sourceRevision);
    // Whether the source is there and valid UTF-8 (checked once per revision of the editor's
    // text).
    bool sourceIsValid(const SourceText& source, std::uint64_t sourceRevision);
    // The replace run of a flavor: its engine rewrites the text in the language's own syntax.
    std::optional<std::string> replaceWithFlavor(engines::Flavor flavor, const std::string& pattern,
                                                 const SourceText& source, std::uint64_t sourceRevision,
                                                 const std::string& replacement, const ui::RunOptions& options,
                                                 QString& failure);
    QString failureMessage(regex::SearchError error, bool replaceRun) const;
    QString failureMessage(const engines::EngineError& error, engines::Flavor flavor, bool replaceRun) const;
    void finishReplaceRun(const QString& message, RunTicket ticket, bool replaced = false);
    void finish(const RunTicket& ticket);

    ui::MainWindow& m_window;
    regex::RegexObject& m_regex;
    const ui::RunOptions& m_options;
    std::unique_ptr<engines::FlavorRunner> m_flavors;
    std::function<void(std::shared_ptr<const regex::MatchSet>)> m_capturesHandOff;
    RunWorker m_worker;
    bool m_running = false;
    LiveScheduler* m_live = nullptr;
    int m_liveInFlight = 0;
    // The generation of a live run asked for while a click's run works; started after it.
    std::optional<std::uint64_t> m_liveWaiting;
    // Set by the worker while a live job searches: only such a job is asked to stop.
    std::atomic<bool> m_liveJobActive{false};
    std::atomic<bool> m_stopping{false};
    QTimer* m_progressTimer = nullptr;
    std::uint64_t m_progressGeneration = 0;
    std::size_t m_progressTotal = 0;
    // A run over the same unchanged text does not check it again.
    ValidRevision m_validSource;
    std::unique_ptr<SourcePreparer> m_sourcePreparer;
};

} // namespace nimra::runs
