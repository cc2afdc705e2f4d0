#pragma once

#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "trace/BacktrackAlarm.h"
#include "expression/ExpressionModel.h"
#include "trace/StepTrace.h"
#include "trace/TraceSession.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableWidget;
class QTreeView;
class QFrame;

namespace nimra::ui {
class RichEdit;
}

namespace nimra::debugger {

class DebuggerWindow;
class AlarmPanel;
class AttemptModel;
class ExplainPage;

using regex::TraceView;

// The "跟踪" page: the engine's every step over the source text, stepped with the keyboard, with
// breakpoints on parts of the expression, the captures at each step, one row per match attempt
// and the backtracking alarm. Tracing runs on a thread of its own; every key only looks things
// up in the finished trace.
class TracePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;

    explicit TracePage(DebuggerWindow& window);
    ~TracePage() override;

    // Traces the main window's expression and source now (after the debounce when scheduled).
    void retrace();
    void scheduleRetrace();

    // The trace on show, or null while the first one runs.
    const TraceView* view() const { return m_session.view(); }
    // Shown while the chosen flavor is not one of the PCRE2 flavors, whose runs alone can be
    // stepped through.
    QLabel* flavorNote() const { return m_flavorNote; }
    const regex::BacktrackAlarm* alarm() const { return m_alarmDone ? &m_alarm : nullptr; }
    bool busy() const { return m_busy; }
    std::size_t currentStep() const { return m_session.current(); }

    // Stepping, as the keys and buttons do it. Each is a no-op at the end it cannot pass.
    void goToStep(std::size_t step);
    void stepForward();
    void stepBack();
    void firstStep();
    void lastStep();
    void nextMatch();
    void previousMatch();
    void nextBacktrack();
    // To the next (or previous) step at a node with a breakpoint, or at one of its parts.
    void continueToBreakpoint(bool forward = true);

    // Breakpoints are kept by the span of their node, so they survive an edit elsewhere.
    void toggleBreakpointAt(std::size_t expressionByte);
    void toggleBreakpointOnNode(int node);
    void toggleBreakpointSpan(std::size_t begin, std::size_t end);
    // Rows of the "解释" tree toggle a breakpoint on their part with F9 or their context menu.
    void attachExplainPage(ExplainPage& explain);
    bool hasBreakpoint(int node) const { return m_session.hasBreakpoint(node); }
    std::size_t breakpointCount() const { return m_session.breakpointCount(); }

signals:
    // A trace was put on show (for the tests and the benchmark).
    void traced();
    // The alarm's examination of the expression finished.
    void alarmChecked();
    // The views show a new step.
    void stepShown(std::size_t step);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    // Tab order, focus and the page's keys in every control of the page.
    void wireKeyboard(const QList<QWidget*>& order);
    // A stepping key of the page: handled (true) or not one.
    bool stepKey(const QKeyEvent* event);
    // A key pressed in one of the page's controls that the page takes (true).
    bool childKey(QObject* child, const QKeyEvent* event);
    void copyAttemptRow();
    void syncFlavorNote();
    void adopt(std::shared_ptr<TraceView> view);
    void adoptAlarm(std::uint64_t generation, regex::BacktrackAlarm alarm);
    void showCurrent();
    void showTotals();
    void showAlarm();
    void markBreakpoints();
    // Shows the step on show after a move; nothing when the move went nowhere.
    void moved(bool changed);
    void onAttemptRowActivated(const QModelIndex& index);
    void fill(ui::RichEdit& view, int indicator, std::size_t from, std::size_t to);
    void clear(ui::RichEdit& view, int indicator, std::size_t from, std::size_t to);

    DebuggerWindow& m_window;
    QTimer m_debounce;
    QThreadPool m_pool;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::uint64_t m_generation = 0;
    bool m_busy = false;
    bool m_dirty = true;

    regex::TraceSession m_session;
    regex::BacktrackAlarm m_alarm;
    bool m_alarmDone = false;

    // The ranges marked in the views, cleared before the next step's are drawn.
    std::pair<std::size_t, std::size_t> m_nodeMark{0, 0}, m_offsetMark{0, 0}, m_shadeMark{0, 0};
    std::size_t m_expressionClickByte = 0;
    ExplainPage* m_explain = nullptr;
    bool m_syncingSelection = false;

    ui::RichEdit* m_expressionView = nullptr;
    ui::RichEdit* m_sourceView = nullptr;
    int m_nodeIndicator = -1, m_breakIndicator = -1, m_partIndicator = -1;
    int m_offsetIndicator = -1, m_shadeIndicator = -1;
    QLabel* m_flavorNote = nullptr;
    QLabel* m_totals = nullptr;
    QLabel* m_state = nullptr;
    QLabel* m_stepLabel = nullptr;
    QSlider* m_slider = nullptr;
    QTreeView* m_attempts = nullptr;
    AttemptModel* m_attemptModel = nullptr;
    QTableWidget* m_captures = nullptr;
    AlarmPanel* m_alarmPanel = nullptr;
};

} // namespace nimra::debugger
