#pragma once

#include "StateStore.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <memory>

namespace nimra::ui {
class MainWindow;
class MainToolbarCommands;
class StatusReports;
class CopyCommands;
} // namespace nimra::ui
namespace nimra::runs {
class RunCoordinator;
class Highlighter;
class SearchBox;
class FlavorChoice;
class LiveMatching;
} // namespace nimra::runs
namespace nimra::update {
class UpdateCheck;
}
namespace nimra::debugger {
class Debugger;
}

namespace nimra::app {

struct ProgramObjects;

// Brings the main window up and down: creates it with its parts, restores the last expression
// and source text, and stores them again when the window closes.
class MainController : public QObject {
    Q_OBJECT
public:
    struct UpdateSettings {
        std::string manifestUrl;
        std::string runDirectory; // where "temp.exe" goes and the program file lives
        std::function<bool()> isOnline;
        std::string publicKey; // the maker's Ed25519 key in hex; empty: the check does nothing
    };
    struct Settings {
        std::string storageFolder; // empty: the user's configuration folder
        QString programPath;       // the running program file; empty: leave its name alone
        std::optional<UpdateSettings> update; // the last creation step; none: no update check
    };

    MainController(ProgramObjects& objects, Settings settings, QObject* parent = nullptr);
    ~MainController() override;

    ui::MainWindow& window() { return *m_window; }
    runs::RunCoordinator& runs() { return *m_runs; }
    runs::Highlighter& highlighter() { return *m_highlighter; }
    runs::SearchBox& searchBox() { return *m_searchBox; }
    ui::CopyCommands& copyCommands() { return *m_copyCommands; }
    debugger::Debugger& debugger() { return *m_debugger; }
    runs::LiveMatching& liveMatching() { return *m_liveMatching; }
    const StateStore& store() const { return m_store; }

    // The creation steps: storage folder, program file name, the two texts, options reset,
    // search box hidden, then the update check.
    void createWindow();

    static const QString kProgramFileName;

private:
    void fixProgramFileName() const;
    void startUpdateCheck();
    void saveTexts();

    ProgramObjects& m_objects;
    Settings m_settings;
    StateStore m_store;
    std::unique_ptr<ui::MainWindow> m_window;
    std::unique_ptr<runs::FlavorChoice> m_flavorChoice;
    std::unique_ptr<runs::RunCoordinator> m_runs;
    std::unique_ptr<ui::MainToolbarCommands> m_commands;
    std::unique_ptr<runs::Highlighter> m_highlighter;
    std::unique_ptr<runs::SearchBox> m_searchBox;
    std::unique_ptr<ui::StatusReports> m_statusReports;
    std::unique_ptr<ui::CopyCommands> m_copyCommands;
    std::unique_ptr<debugger::Debugger> m_debugger;
    std::unique_ptr<runs::LiveMatching> m_liveMatching;
    std::unique_ptr<update::UpdateCheck> m_updateCheck;
    bool m_saved = false;
};

} // namespace nimra::app
