#include "Debugger.h"

#include "DebuggerWindow.h"
#include "ExplainPage.h"
#include "BacktrackingMarker.h"
#include "CompatPage.h"
#include "ExpressionErrorMarker.h"
#include "ExpressionState.h"
#include "HistoryPage.h"
#include "LibraryKeeper.h"
#include "LibraryPage.h"
#include "CaseTableModel.h"
#include "TestsPage.h"
#include "TracePage.h"
#include "WindowPlacement.h"
#include "runs/FlavorChoice.h"
#include "ui/MainWindow.h"
#include "ui/RichEdit.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>

#include "text/Utf8Check.h"

namespace nimra::debugger {

Debugger::Debugger(ui::MainWindow& mainWindow, const ui::RunOptions& options,
                   std::string stateFolder, QObject* parent)
    : QObject(parent), m_main(mainWindow), m_options(options),
      m_stateFolder(std::move(stateFolder)),
      m_marker(std::make_unique<ExpressionErrorMarker>(*mainWindow.expressionEditor, options)),
      m_backtracking(std::make_unique<BacktrackingMarker>(*mainWindow.expressionEditor, options)),
      m_library(std::make_unique<LibraryKeeper>(m_stateFolder))
{
    connect(&m_main, &ui::MainWindow::mainToolbarClicked, this, [this](int index) {
        if (index == ui::kDebugger)
            open();
        // The check buttons change what is ambiguous (case, lines).
        else
            m_backtracking->scheduleCheck();
    });
    connect(m_main.expressionEditor, &ui::RichEdit::keyPressed, this,
            [this](int key, Qt::KeyboardModifiers modifiers) {
                if (key == Qt::Key_F1 &&
                    !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)))
                    open();
            });
    auto followFlavor = [this] {
        const runs::RunFlavor flavor = runs::FlavorChoice::selected(*m_main.flavorBox);
        m_marker->setActive(runs::FlavorChoice::readsAsPcre2(flavor));
        m_backtracking->setFlavor(flavor);
    };
    // A rewrite must keep what the expression finds in the user's own text and test cases. The
    // texts are copied on the window's thread at every check, so they are held to a few
    // megabytes in all: a huge text is compared on its start.
    m_backtracking->setComparisonTexts([this] {
        std::size_t budget = 4 << 20;
        std::vector<std::string> texts;
        auto add = [&](std::string_view text) {
            const std::size_t taken = regex::characterStartAtOrBefore(text, std::min<std::size_t>(budget, 1 << 20));
            texts.emplace_back(text.substr(0, taken));
            budget -= std::min(budget, taken);
        };
        add(m_main.sourceEditor->utf8View());
        if (TestsPage* tests = m_window ? m_window->findChild<TestsPage*>() : nullptr)
            for (const library::TestCase& c : *tests->model().cases()) {
                if (budget == 0)
                    break;
                add(c.input);
            }
        return texts;
    });
    connect(m_main.flavorBox, &QComboBox::currentIndexChanged, this, followFlavor);
    followFlavor();
    // Closing the main window closes this one with it: its place is kept first.
    connect(&m_main, &ui::MainWindow::aboutToClose, this, [this] {
        if (m_window && m_window->isVisible())
            storePlacement();
        // The cases on the 测试 page are the user's work even before they are saved with an entry.
        if (const TestsPage* tests = m_window ? m_window->findChild<TestsPage*>() : nullptr)
            if (m_library->file().setWorkingTests(tests->cases()))
                m_library->changed();
        m_library->saveNow();
    });
    connect(&m_main, &ui::MainWindow::runRequested, this, [this] { m_library->recordRun(currentExpression(m_main, m_options)); });
    connect(m_library.get(), &LibraryKeeper::notice, &m_main, &ui::MainWindow::showStatus);
    if (!m_library->problemText().isEmpty())
        m_main.showStatus(m_library->problemText());
}

Debugger::~Debugger()
{
    // The window belongs to the main window and goes with it; it must not call back here.
    if (m_window)
        m_window->disconnect(this);
}

DebuggerWindow& Debugger::window()
{
    if (!m_window) {
        m_window = new DebuggerWindow(m_main, m_options);
        addPages(*m_window);
        restorePlacement(*m_window);
        connect(m_window, &DebuggerWindow::hidden, this, &Debugger::storePlacement);
    }
    return *m_window;
}

DebuggerWindow* Debugger::existingWindow() const
{
    return m_window.data();
}

void Debugger::open()
{
    DebuggerWindow& w = window();
    w.open();
    m_shownOnce = true;
}

void Debugger::addPages(DebuggerWindow& window)
{
    auto* explain = new ExplainPage(window);
    window.addPage(explain, ExplainPage::kTitle);
    auto showBacktracking = [this, explain] { explain->showBacktracking(m_backtracking->finding()); };
    connect(m_backtracking.get(), &BacktrackingMarker::checked, explain, showBacktracking);
    showBacktracking();
    auto* trace = new TracePage(window);
    window.addPage(trace, QStringLiteral("跟踪"));
    trace->attachExplainPage(*explain);
    auto* tests = new TestsPage(window);
    window.addPage(tests, TestsPage::kTitle);
    if (std::vector<library::TestCase> kept = m_library->file().workingTests(); !kept.empty())
        tests->setCases(std::move(kept));
    // The rewrites offered are judged on the cases too.
    connect(&tests->model(), &CaseTableModel::casesEdited, m_backtracking.get(), &BacktrackingMarker::scheduleCheck);
    window.addPage(new LibraryPage(window, *m_library, *tests), LibraryPage::kTitle);
    window.addPage(new HistoryPage(window, *m_library), HistoryPage::kTitle);
    auto* compat = new CompatPage(window);
    window.addPage(compat, CompatPage::kTitle);
    // The flavors are compared over the test cases as well as the source text.
    compat->setCaseTexts([tests] {
        std::vector<std::string> texts;
        for (const library::TestCase& c : tests->cases())
            texts.push_back(c.input);
        return texts;
    });
}

void Debugger::recordLiveResult()
{
    m_library->recordRun(currentExpression(m_main, m_options));
}

void Debugger::restorePlacement(DebuggerWindow& w) const
{
    const std::optional<QRect> placement = loadPlacement(m_stateFolder);
    // A place on a screen that is no longer there would open the window out of sight.
    const bool onScreen = placement && [&] {
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen->availableGeometry()
                    .intersected(QRect(placement->topLeft(), placement->size()))
                    .width() >= 60)
                return true;
        return false;
    }();
    if (onScreen) {
        w.resize(placement->size());
        w.move(placement->topLeft());
        return;
    }
    const QScreen* screen = m_main.screen();
    w.move(firstPlace(m_main.frameGeometry(), w.size(),
                      screen ? screen->availableGeometry() : QRect()));
}

void Debugger::storePlacement() const
{
    if (!m_window || !m_shownOnce)
        return;
    savePlacement(m_stateFolder, QRect(m_window->frameGeometry().topLeft(), m_window->size()));
}

} // namespace nimra::debugger
