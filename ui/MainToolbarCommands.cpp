/*
 * Turns clicks on the main toolbar and the export button into work on the main window and the
 * shared run options. The constructor ties the window's click and export signals, and the toggled
 * signal of each of the four check buttons, to this object, so those buttons write their flags
 * through updateOption. Export takes the text view of the current mode and writes it through
 * exportTextFile.
 */
#include "MainToolbarCommands.h"

#include "AboutDialog.h"
#include "DialogSeams.h"
#include "MainWindow.h"
#include "ResultsTableModel.h"
#include "RichEdit.h"
#include "codegen/CodeGeneratorDialog.h"
#include "platform/FileIo.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QFile>
#include <QToolBar>
#include <QToolButton>

namespace nimra::ui {

MainToolbarCommands::MainToolbarCommands(MainWindow& window, RunOptions& options, QObject* parent)
    : QObject(parent), m_window(window), m_options(options)
{
    // Clicks arrive with the button's index in the window's action array, in which separators have
    // indices too.
    connect(&window, &MainWindow::mainToolbarClicked, this, &MainToolbarCommands::onMainToolbarClicked);
    connect(&window, &MainWindow::exportRequested, this, &MainToolbarCommands::exportResult);
    // A check button can change without a click (a screen reader's toggle action, a shortcut):
    // the flag follows the button whichever way its state changed.
    for (int index : {kGlobalMode, kMultilineMode, kIgnoreCase, kShowCaptures})
        connect(window.mainToolbarButton(index), &QAction::toggled, this, [this, index] { updateOption(index); });
}

void MainToolbarCommands::updateOption(int index)
{
    switch (index) {
    case kGlobalMode: m_options.globalMode = countsAsOn(index); break;
    case kMultilineMode: m_options.multilineMode = countsAsOn(index); break;
    case kIgnoreCase: m_options.ignoreCaseChecked = countsAsOn(index); break;
    case kShowCaptures: m_options.showCaptures = countsAsOn(index); break;
    default: break;
    }
}

// A button counts as on only when it is checked, enabled and its tool button is not held down at
// that moment; a checked but disabled button leaves its flag off.
bool MainToolbarCommands::countsAsOn(int index) const
{
    const QAction* action = m_window.mainToolbarButton(index);
    if (!action || !action->isChecked() || !action->isEnabled())
        return false;
    // When the action has no tool button, only checked and enabled decide.
    const auto* button = qobject_cast<QToolButton*>(m_window.mainToolbar->widgetForAction(const_cast<QAction*>(action)));
    return !(button && button->isDown());
}

void MainToolbarCommands::onMainToolbarClicked(int index)
{
    switch (index) {
    case kGenerateCode:
    {
        // The generator window names no owner, as it always has.
        codegen::CodeGeneratorDialog generator(QString::fromStdString(m_window.expressionEditor->utf8Text()),
                                               [this](const QString& text) { m_window.showStatus(text); });
        generator.exec();
        break;
    }
    case kGlobalMode:
    case kMultilineMode:
    case kIgnoreCase:
    // A click reads the check button's state again, the same way its toggled signal does.
    case kShowCaptures: updateOption(index); break;
    case kClearData: clearAllData(); break;
    case kAbout: {
        AboutDialog::showFor(&m_window);
        break;
    }
    default: break;
    }
}

void MainToolbarCommands::clearAllData()
{
    // Any answer but Yes leaves every view and editor as it was.
    if (dialogs::askYesNo(&m_window, QStringLiteral("清空数据"), QStringLiteral("确定清楚所有的数据吗？")) !=
        QMessageBox::Yes)
        return;
    m_window.tableModel->clear();
    for (RichEdit* editor : {m_window.replaceView, m_window.textView, m_window.expressionEditor,
                             m_window.sourceEditor, m_window.replacementEditor})
        editor->setUtf8Text({});
    m_window.showStatus(QStringLiteral("数据清空完成！"));
}

void MainToolbarCommands::exportResult()
{
    // Match mode exports the text view and replace mode the replace view; any other mode exports
    // nothing.
    RichEdit* view = m_window.mode() == kMatchMode     ? m_window.textView
                     : m_window.mode() == kReplaceMode ? m_window.replaceView
                                                       : nullptr;
    if (!view)
        return;
    const QString fileName = dialogs::askSaveFileName(&m_window, QStringLiteral("保存"), QStringLiteral("*.txt (*.txt)"));
    // An empty name, as a cancelled dialog returns, writes nothing.
    if (fileName.isEmpty())
        return;
    exportTextFile(fileName, view->utf8Text());
}

bool exportTextFile(const QString& fileName, const std::string& utf8Text)
{
    // The path goes through QFile::encodeName, the local 8-bit form of the name, and the text is
    // converted from UTF-8 before the write.
    return file::writeAtomically(QFile::encodeName(fileName).toStdString(), text::utf8ToGb18030(utf8Text));
}

} // namespace nimra::ui
