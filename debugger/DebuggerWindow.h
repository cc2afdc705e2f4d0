#pragma once

#include <QWidget>

#include "expression/ExpressionModel.h"

class QTabWidget;

namespace nimra::ui {
class MainWindow;
class RichEdit;
struct RunOptions;
} // namespace nimra::ui

namespace nimra::debugger {

// The "正则调试" window: a tool window of the main window with one tab per page ("解释",
// "跟踪"). Pages work on the main window's editors and read its run options through this
// window; they never own them.
class DebuggerWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 620;
    static constexpr int kDefaultHeight = 520;

    DebuggerWindow(ui::MainWindow& mainWindow, const ui::RunOptions& options);
    ~DebuggerWindow() override;

    ui::MainWindow& mainWindow() const { return m_main; }
    ui::RichEdit& expressionEditor() const; // 超级编辑框_正则
    ui::RichEdit& sourceEditor() const;     // 超级编辑框_源文本
    // The options of `工具条_主` as the runs read them; optionsChanged() follows every change.
    const ui::RunOptions& runOptions() const { return m_options; }
    // Changes one of the three run options the way a click on its toolbar button does (index
    // of `工具条_主`: kGlobalMode, kMultilineMode or kIgnoreCase).
    void setRunOption(int toolbarIndex, bool on);

    // The flavor chosen in `组合框_风格`, by name ("Python"), and whether its engine reads
    // expressions as PCRE2 does (the program's own dialect and PHP), which is what the pages
    // explain and trace; flavorChanged() follows every change.
    QString flavorName() const;
    bool flavorReadsAsPcre2() const;
    // How the chosen flavor's engine reads escapes, for the explanation and the trace.
    regex::EscapeReading escapeReading() const;

    // Appends a page as a new tab; the window takes ownership.
    void addPage(QWidget* page, const QString& title);
    QTabWidget* pages() const { return m_pages; }

    // Shows the window (or brings it forward) with the given page in front when one is named.
    void open(const QString& pageTitle = QString());

signals:
    void optionsChanged();
    void flavorChanged();
    // The window was closed or hidden by the user; its geometry is worth keeping.
    void hidden();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ui::MainWindow& m_main;
    const ui::RunOptions& m_options;
    QTabWidget* m_pages = nullptr;
};

} // namespace nimra::debugger
