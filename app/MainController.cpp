/*
 * Creates the main window and the objects that work on it, then wires them to each other. The
 * constructor builds each part after those it takes a reference to, passes captures from the run
 * coordinator to the search box, and sends settled live results to the debugger's history.
 * createWindow runs the startup steps. saveTexts may be reached from the window's aboutToClose and
 * again from the destructor, but only the first call stores the texts.
 */
#include "MainController.h"

#include "ProgramObjects.h"
#include "debugger/Debugger.h"
#include "platform/FileIo.h"
#include "runs/FlavorChoice.h"
#include "runs/Highlighter.h"
#include "runs/LiveMatching.h"
#include "runs/RunCoordinator.h"
#include "runs/SearchBox.h"
#include "ui/AccessibleNames.h"
#include "ui/CopyCommands.h"
#include "ui/MainToolbarCommands.h"
#include "ui/MainWindow.h"
#include "ui/RichEdit.h"
#include "update/UpdateCheck.h"
#include "ui/StatusReports.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QStatusBar>

namespace nimra::app {

const QString MainController::kProgramFileName = QStringLiteral("Nimra正则调试.exe");

// An empty storageFolder selects StateStore's default folder. m_window is created in the
// initializer list, so every part made in the body can bind to its widgets.
MainController::MainController(ProgramObjects& objects, Settings settings, QObject* parent)
    : QObject(parent),
      m_objects(objects),
      m_settings(std::move(settings)),
      m_store(m_settings.storageFolder.empty() ? StateStore() : StateStore(m_settings.storageFolder)),
      m_window(std::make_unique<ui::MainWindow>())
{
    m_flavorChoice = std::make_unique<runs::FlavorChoice>(*m_window->flavorBox, m_store.folder());
    m_runs = std::make_unique<runs::RunCoordinator>(*m_window, m_objects.regex, m_objects.runOptions);
    m_commands = std::make_unique<ui::MainToolbarCommands>(*m_window, m_objects.runOptions);
    ui::describeForAssistiveTechnology(*m_window);
    m_highlighter = std::make_unique<runs::Highlighter>(*m_window->sourceEditor, m_objects.highlight);
    m_searchBox = std::make_unique<runs::SearchBox>(*m_window, m_objects.highlight, *m_highlighter);
    // m_searchBox already exists at this point, so the hand-off never reaches a null search box.
    m_runs->setCapturesHandOff(
        [this](std::shared_ptr<const regex::MatchSet> matches) { m_searchBox->handOffCaptures(std::move(matches)); });
    m_statusReports = std::make_unique<ui::StatusReports>(*m_window);
    m_copyCommands = std::make_unique<ui::CopyCommands>(*m_window);
    // After the toolbar commands: the debugger reads the run options they have just set.
    m_debugger = std::make_unique<debugger::Debugger>(*m_window, m_objects.runOptions, m_store.folder());
    m_liveMatching = std::make_unique<runs::LiveMatching>(*m_window, *m_runs, m_store.folder());
    // A live result that stood a while is a try worth finding again in the history.
    connect(m_liveMatching.get(), &runs::LiveMatching::liveResultSettled, m_debugger.get(),
            &debugger::Debugger::recordLiveResult);
    // The flavor choice leaves a note only when it had to fall back; an empty note leaves the
    // status bar as it is.
    if (!m_flavorChoice->fallbackNote().isEmpty())
        m_window->statusBar->showMessage(m_flavorChoice->fallbackNote());
    connect(m_window.get(), &ui::MainWindow::aboutToClose, this, &MainController::saveTexts);
}

MainController::~MainController()
{
    // If the window already closed, the m_saved flag makes this call do nothing.
    saveTexts();
    // A transfer still running is stopped and waited for before the window goes.
    m_updateCheck.reset();
}

void MainController::createWindow()
{
    // The folder is made first, so the temporaries sweep and the loads below read from a folder
    // that exists when it could be created.
    m_store.ensureFolder();
    m_store.removeAbandonedTemporaries();
    fixProgramFileName();
    m_window->expressionEditor->setUtf8Text(m_store.loadExpression());
    m_window->sourceEditor->setUtf8Text(m_store.loadSource());
    // Every start begins with these options off and the search box hidden, whatever the last run
    // left.
    m_objects.runOptions.globalMode = false;
    m_objects.runOptions.multilineMode = false;
    m_objects.runOptions.ignoreCaseChecked = false;
    m_objects.highlight.searchBoxShown = false;
    m_window->searchBox->hide();
    startUpdateCheck();
}

void MainController::startUpdateCheck()
{
    // Builds without update settings never create m_updateCheck, and the destructor's reset then
    // has nothing to stop.
    if (!m_settings.update)
        return;
    const UpdateSettings& settings = *m_settings.update;
    m_updateCheck = std::make_unique<update::UpdateCheck>(m_objects.downloader, settings.manifestUrl,
                                                          settings.runDirectory, settings.publicKey,
                                                          settings.isOnline);
    connect(m_updateCheck.get(), &update::UpdateCheck::statusMessage, m_window.get(), &ui::MainWindow::showStatus);
    // The window is the receiver, so this connection ends if the window is destroyed first.
    connect(m_updateCheck.get(), &update::UpdateCheck::quitRequested, m_window.get(), [this](int exitCode) {
        // The new program is running: this one closes the normal way, storing its texts.
        m_window->close();
        // Passes the update's exit code on as the program's exit status.
        QCoreApplication::exit(exitCode);
    });
    m_updateCheck->StartUpdateCheck();
}

void MainController::fixProgramFileName() const
{
    // With no program path, or a file already named kProgramFileName, nothing is renamed.
    if (m_settings.programPath.isEmpty())
        return;
    const QFileInfo program(m_settings.programPath);
    if (program.fileName() == kProgramFileName)
        return;
    // Never over another file: a program still named so is the one the update replaces.
    file::renameNoReplace(QFile::encodeName(program.filePath()).toStdString(),
                          QFile::encodeName(program.dir().filePath(kProgramFileName)).toStdString());
}

void MainController::saveTexts()
{
    // Stores the texts at most once: m_saved is set before the work, so a second call returns at
    // once.
    if (m_saved || !m_window)
        return;
    m_saved = true;
    // A run still working is stopped first; its results would go nowhere.
    m_runs->shutdown();
    m_store.save({m_window->expressionEditor->utf8Text(), m_window->sourceEditor->utf8Text()});
}

} // namespace nimra::app
