/*
 * Gives the debugger its own top-level window, a tab widget of pages, and the pages' one way to
 * the main window's editors, run options and flavor. Toolbar clicks on the three run options and
 * changes of the flavor box are relayed as optionsChanged() and flavorChanged(), so pages listen
 * here rather than on the main window. setRunOption() goes back through the toolbar's own actions,
 * and every hide emits hidden() so the window's placement can be kept.
 */
#include "DebuggerWindow.h"

#include "engines/FlavorReading.h"

#include "runs/FlavorChoice.h"
#include "ui/MainWindow.h"
#include "ui/RichEdit.h"
#include "ui/RunOptions.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace nimra::debugger {

// Parented to the main window, so destroyed with it, while the Qt::Window flag makes it a separate
// top-level window.
DebuggerWindow::DebuggerWindow(ui::MainWindow& mainWindow, const ui::RunOptions& options)
    : QWidget(&mainWindow, Qt::Window), m_main(mainWindow), m_options(options)
{
    setObjectName(QStringLiteral("窗口_正则调试"));
    setWindowTitle(QStringLiteral("正则调试"));
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("选择夹_调试"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_pages);
    resize(kDefaultWidth, kDefaultHeight);

    // The toolbar commands copy a button's state into the run options in their own handler of
    // the same click, connected before this window existed, so the options are current here.
    connect(&m_main, &ui::MainWindow::mainToolbarClicked, this, [this](int index) {
        // Only the three run-option buttons affect what the pages show; other toolbar clicks are
        // ignored here.
        if (index == ui::kGlobalMode || index == ui::kMultilineMode || index == ui::kIgnoreCase)
            emit optionsChanged();
    });
    connect(m_main.flavorBox, &QComboBox::currentIndexChanged, this, &DebuggerWindow::flavorChanged);
}

QString DebuggerWindow::flavorName() const { return runs::FlavorChoice::name(runs::FlavorChoice::selected(*m_main.flavorBox)); }

bool DebuggerWindow::flavorReadsAsPcre2() const
{
    return runs::FlavorChoice::readsAsPcre2(runs::FlavorChoice::selected(*m_main.flavorBox));
}

regex::EscapeReading DebuggerWindow::escapeReading() const
{
    return engines::escapeReadingOf(runs::FlavorChoice::selected(*m_main.flavorBox));
}

DebuggerWindow::~DebuggerWindow() = default;

void DebuggerWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the window from either page, as it does a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

ui::RichEdit& DebuggerWindow::expressionEditor() const { return *m_main.expressionEditor; }
ui::RichEdit& DebuggerWindow::sourceEditor() const { return *m_main.sourceEditor; }

void DebuggerWindow::setRunOption(int toolbarIndex, bool on)
{
    // Any other toolbar index is ignored, so only these three options can be set from a page.
    if (toolbarIndex != ui::kGlobalMode && toolbarIndex != ui::kMultilineMode && toolbarIndex != ui::kIgnoreCase)
        return;
    QAction* action = m_main.mainToolbarButton(toolbarIndex);
    // trigger() flips the action and runs the toolbar's own handler, so the options change exactly
    // as after a click; a disabled action, or one already in the wanted state, is left alone,
    // which a caller sees as a refused change.
    if (action && action->isEnabled() && action->isChecked() != on)
        action->trigger();
}

void DebuggerWindow::addPage(QWidget* page, const QString& title)
{
    m_pages->addTab(page, title);
}

// The page loop does not stop at a match, so the last matching tab wins; "测试" matches the tab "测试
// 7/9 通过" through the space but not a tab named "测试用例". An empty title leaves the current tab.
void DebuggerWindow::open(const QString& pageTitle)
{
    // A page may add its state after its name ("测试 7/9 通过").
    for (int i = 0; i < m_pages->count() && !pageTitle.isEmpty(); ++i)
        if (m_pages->tabText(i) == pageTitle || m_pages->tabText(i).startsWith(pageTitle + QLatin1Char(' ')))
            m_pages->setCurrentIndex(i);
    // A minimized window is restored first; show() alone leaves a visible, minimized window as it
    // is.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void DebuggerWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Emitted after the base handling, on every hide, a close included.
    emit hidden();
}

} // namespace nimra::debugger
