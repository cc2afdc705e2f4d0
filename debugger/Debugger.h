#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

namespace nimra::ui {
class MainWindow;
struct RunOptions;
} // namespace nimra::ui

namespace nimra::debugger {

class DebuggerWindow;
class ExpressionErrorMarker;
class BacktrackingMarker;
class LibraryKeeper;

// What the debugger adds to the main window: the compile-error and backtracking marks in
// `超级编辑框_正则` and the
// one "正则调试" window, made on first use by the "调试" button of `工具条_主` or F1 in the
// expression editor, owned by the main window, and put back where the user left it.
class Debugger : public QObject {
    Q_OBJECT
public:
    // stateFolder: where the window's placement is kept (the folder of the state files).
    Debugger(ui::MainWindow& mainWindow, const ui::RunOptions& options, std::string stateFolder,
             QObject* parent = nullptr);
    ~Debugger() override;

    // The window, made (with its pages) when first asked for; not shown by this.
    DebuggerWindow& window();
    DebuggerWindow* existingWindow() const;
    void open();

    ExpressionErrorMarker& errorMarker() { return *m_marker; }
    BacktrackingMarker& backtrackingMarker() { return *m_backtracking; }
    // The user's library.json: saved expressions and the history of runs.
    LibraryKeeper& library() { return *m_library; }
    // A live result stayed on screen long enough to count as a run: it goes into the history
    // as a run of the run button does.
    void recordLiveResult();

private:
    void addPages(DebuggerWindow& window);
    void restorePlacement(DebuggerWindow& window) const;
    void storePlacement() const;

    ui::MainWindow& m_main;
    const ui::RunOptions& m_options;
    std::string m_stateFolder;
    QPointer<DebuggerWindow> m_window;
    std::unique_ptr<ExpressionErrorMarker> m_marker;
    std::unique_ptr<BacktrackingMarker> m_backtracking;
    std::unique_ptr<LibraryKeeper> m_library;
    bool m_shownOnce = false;
};

} // namespace nimra::debugger
