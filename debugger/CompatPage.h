#pragma once

#include "engines/FlavorComparison.h"

#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace nimra::debugger {

class ConvertPanel;
class DebuggerWindow;

// The "兼容" page: the expression, with the check buttons of `工具条_主`, run over the source
// text (and the test cases, when someone supplies them) in every flavor at once, one row per
// flavor held against the flavor chosen in `组合框_风格`. A click on a row that differs selects
// the first difference in the source text and the match in the result table.
class CompatPage : public QWidget {
    Q_OBJECT
public:
    static const QString kTitle; // "兼容"
    enum Column { FlavorColumn, CompileColumn, CountColumn, TimeColumn, ResultColumn, ColumnCount };

    explicit CompatPage(DebuggerWindow& window);
    ~CompatPage() override;

    QTableWidget* table() const { return m_table; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* detailLabel() const { return m_detail; }
    QPushButton* compareButton() const { return m_compare; }
    QPushButton* stopButton() const { return m_stop; }
    ConvertPanel* convertPanel() const { return m_convert; }
    const std::vector<engines::FlavorOutcome>& rows() const { return m_rows; }
    bool running() const { return m_running; }

    // Texts compared besides the source (the test cases of the expression), asked for at each
    // comparison; none by default.
    using CaseTexts = std::function<std::vector<std::string>()>;
    void setCaseTexts(CaseTexts provider) { m_caseTexts = std::move(provider); }

public slots:
    // Compares again now, stopping a comparison under way: for the button, and for whoever
    // follows the edits (live matching).
    void compareNow();
    void stop();

signals:
    // A comparison ended and its rows are shown.
    void compared();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void present(std::uint64_t generation, std::vector<engines::FlavorOutcome> rows,
                 std::shared_ptr<const std::string> source);
    void showRow(int row);
    void fillRow(int row, const engines::FlavorOutcome& outcome);
    QString chosenWord() const;
    // The source text, then the test cases.
    std::vector<std::shared_ptr<const std::string>> texts() const;

    DebuggerWindow& m_window;
    QLabel* m_status = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_compare = nullptr;
    QPushButton* m_stop = nullptr;
    QTableWidget* m_table = nullptr;
    ConvertPanel* m_convert = nullptr;
    QThreadPool m_pool;
    // Lives on the pool's one thread while a comparison runs; its helpers stay warm between
    // comparisons and go with the page.
    std::shared_ptr<engines::FlavorComparison> m_comparison;
    std::uint64_t m_generation = 0;
    bool m_running = false;
    bool m_stale = true;
    static constexpr int kEditPauseMs = 300;
    QTimer m_editPause;
    CaseTexts m_caseTexts;
    std::vector<engines::FlavorOutcome> m_rows;
    std::shared_ptr<const std::string> m_source; // the source text the rows are about
    std::optional<engines::Flavor> m_chosen;
    engines::ComparisonRequest m_request; // what the rows on show answer
};

} // namespace nimra::debugger
