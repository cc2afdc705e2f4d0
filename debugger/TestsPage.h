#pragma once

#include "CaseTableModel.h"

#include <QWidget>

class QLabel;
class QTableView;
class QTimer;

namespace nimra::debugger {

class DebuggerWindow;
class CaseWorker;

// The "测试" page: the cases of the expression being worked on, run on a worker whenever the
// expression, a check button, the flavor, the replacement or a case changes. The tab and the
// main window's status bar say "测试 7/9 通过" while there are cases.
class TestsPage : public QWidget {
    Q_OBJECT
public:
    static const QString kTitle; // "测试"

    explicit TestsPage(DebuggerWindow& window);
    ~TestsPage() override;

    CaseTableModel& model() { return *m_model; }
    QTableView& table() { return *m_table; }
    std::vector<library::TestCase> cases() const { return *m_model->cases(); }
    void setCases(std::vector<library::TestCase> cases);

    // One action each: the source text as a case that expects a match, or the selected row of
    // the results table as a case that expects its match and groups.
    void addFromSource();
    void addFromResultsRow();
    void removeSelected();

    // "7/9 通过" once every case has run; empty without cases.
    QString summary() const;

signals:
    // Every case has run with the current expression.
    void ran();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    void start();
    void showSummary();

    DebuggerWindow& m_window;
    CaseTableModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_note = nullptr;
    QTimer* m_debounce = nullptr;
    CaseWorker* m_worker = nullptr;
};

} // namespace nimra::debugger
