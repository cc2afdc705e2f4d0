#pragma once

#include "dialect/Explanation.h"

#include <QAbstractItemModel>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <set>
#include <utility>

class QCheckBox;
class QLabel;
class QToolButton;
class QTreeView;

namespace nimra::debugger {

using regex::ExplainRow;
using regex::Explanation;
using regex::explain;

class DebuggerWindow;
struct BacktrackingFinding;

// The rows of an Explanation for a tree view: column 0 the node's text, column 1 its
// description. The explanation is swapped in whole, never edited.
class ExplainModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using QAbstractItemModel::QAbstractItemModel;

    // Returns the explanation shown before, for the caller to let go of where it suits.
    std::shared_ptr<const Explanation> setExplanation(std::shared_ptr<const Explanation> explanation);
    const Explanation* explanation() const { return m_explanation.get(); }

    QModelIndex indexOfRow(int row) const;
    int rowOf(const QModelIndex& index) const; // -1 for the invisible root
    // The parts with a breakpoint of the 跟踪 page, by their spans: their rows carry its mark.
    void setBreakpoints(std::set<std::pair<std::size_t, std::size_t>> spans);
    bool rowHasBreakpoint(int row) const;
    // The parts the backtracking analysis blames: their rows are shaded.
    void setBlamed(std::set<std::pair<std::size_t, std::size_t>> spans);
    bool rowIsBlamed(int row) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    using Spans = std::set<std::pair<std::size_t, std::size_t>>;
    // Tells the view of the rows whose span is in one set and not the other.
    void spansChanged(const Spans& before, const Spans& after, const QList<int>& roles);
    bool rowIn(const Spans& spans, int row) const;

    std::shared_ptr<const Explanation> m_explanation;
    Spans m_breakpoints;
    Spans m_blamed;
};

// The "解释" page: the expression of `超级编辑框_正则` as a tree, one row per node with its
// description, following the expression as it is edited and the options of `工具条_主`.
// Selecting a row selects its text in the editor; moving the caret there selects its row.
class ExplainPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 200;
    static const QString kTitle; // "解释"

    explicit ExplainPage(DebuggerWindow& window);
    ~ExplainPage() override;

    const Explanation* explanation() const { return m_model->explanation(); }
    QTreeView* view() const { return m_view; }
    ExplainModel* model() const { return m_model; }
    QLabel* errorLabel() const { return m_error; }
    // Shown while the chosen flavor is not read as PCRE2 reads it: the explanation may differ.
    QLabel* flavorNote() const { return m_flavorNote; }
    int selectedRow() const;
    // The backtracking verdict above the tree (hidden while the expression has an error).
    QLabel* backtrackingLabel() const { return m_backtracking; }
    // Beside the verdict while rewrites exist: its menu puts one into the expression editor,
    // as an edit Ctrl+Z takes back.
    QToolButton* rewriteButton() const { return m_rewrite; }
    void showBacktracking(const BacktrackingFinding& finding);

    // Opens the rows of a new explanation: all of them for an expression of common size; the
    // first levels only for a long one, where opening thousands of rows would hold up typing.
    static constexpr std::size_t kOpenAllRows = 1000;
    static void openRows(QTreeView& view, std::size_t rowCount);

protected:
    void showEvent(QShowEvent* event) override;

signals:
    // A new explanation is shown (for the tests and the benchmark).
    void explained();

private:
    void schedule();
    void start();
    void present(std::uint64_t generation, std::shared_ptr<const Explanation> explanation);
    void syncOptionBoxes();
    void syncFlavorNote();
    void onRowSelected();
    void onCaretMoved();
    void followEditor();
    void selectRow(int row);
    void releaseOnPool(std::shared_ptr<const Explanation> explanation);

    DebuggerWindow& m_window;
    QLabel* m_error = nullptr;
    QLabel* m_flavorNote = nullptr;
    QLabel* m_backtracking = nullptr;
    QToolButton* m_rewrite = nullptr;
    QCheckBox* m_global = nullptr;
    QCheckBox* m_multiline = nullptr;
    QCheckBox* m_caseSensitive = nullptr;
    QLabel* m_caseNote = nullptr;
    QTreeView* m_view = nullptr;
    ExplainModel* m_model = nullptr;
    QTimer m_debounce;
    QThreadPool m_pool;
    std::uint64_t m_generation = 0;
    bool m_selecting = false;
    bool m_stale = false;
};

} // namespace nimra::debugger
