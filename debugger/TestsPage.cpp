/*
 * Keeps a table of test cases for the current expression and reruns them on a CaseWorker whenever
 * the cases, the expression, the replacement, the options or the flavor change. Every such change
 * goes through schedule, which cancels the worker, clears the old outcomes and restarts a
 * single-shot timer; when the timer fires, start hands the current expression and the cases to the
 * worker. The worker's outcomes go first to the model and then to showSummary. On finishing, the
 * worker refreshes the summary once more and the page emits ran. The event filter maps Ins,
 * Ctrl+Ins and Del on the table to the three button actions.
 */
#include "TestsPage.h"

#include "CaseWorker.h"
#include "DebuggerWindow.h"
#include "ExpressionState.h"
#include "ui/MainWindow.h"
#include "ui/ResultsTableModel.h"
#include "ui/RichEdit.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace nimra::debugger {
namespace {

// Typing pauses this long before the cases run again.
constexpr int kDebounceMs = 150;
// Least width of each of the three buttons, in pixels.
constexpr int kNarrowestButton = 40;

// The kind cell edits with a list of the five kinds.
class KindDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The box is created with the view's editor parent, so Qt owns and deletes it when editing
    // ends.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        box->addItems(CaseTableModel::kindNames());
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // Selects the entry whose text equals the cell's edit value; a text that matches no kind
        // leaves the box on its current entry.
        static_cast<QComboBox*>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // The model gets the kind as its displayed name under EditRole, the same role
        // setEditorData reads.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }
};

} // namespace

const QString TestsPage::kTitle = QStringLiteral("测试");

// The model and the worker are children of the page, so Qt deletes them with it.
TestsPage::TestsPage(DebuggerWindow& window)
    : QWidget(&window), m_window(window), m_model(new CaseTableModel(this)), m_worker(new CaseWorker(this))
{
    setObjectName(QStringLiteral("测试"));
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("表格_测试"));
    m_table->setModel(m_model);
    m_table->setItemDelegateForColumn(CaseTableModel::kKind, new KindDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Because AnyKeyPressed starts an edit, Ins and Del must be caught by the event filter below,
    // which sees the key before the table does.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // One width per column in model order. The last column stretches anyway, and any further
    // column keeps the default width.
    const int widths[] = {72, 120, 100, 44, 200};
    for (int column = 0; column < int(std::size(widths)); ++column)
        m_table->setColumnWidth(column, widths[column]);
    // Rows are one text line plus six pixels, e.g. a 14 px font gives 20 px rows.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->installEventFilter(this);

    auto* fromSource = new QPushButton(QStringLiteral("从源文本添加 (Ins)"), this);
    fromSource->setObjectName(QStringLiteral("按钮_从源文本添加"));
    auto* fromRow = new QPushButton(QStringLiteral("从表格行添加 (Ctrl+Ins)"), this);
    fromRow->setObjectName(QStringLiteral("按钮_从表格行添加"));
    auto* remove = new QPushButton(QStringLiteral("删除 (Del)"), this);
    remove->setObjectName(QStringLiteral("按钮_删除用例"));
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("标签_测试结果"));
    for (QPushButton* b : {fromSource, fromRow, remove})
        b->setMinimumWidth(kNarrowestButton); // a narrow window clips the words, it is not held wide
    connect(fromSource, &QPushButton::clicked, this, &TestsPage::addFromSource);
    connect(fromRow, &QPushButton::clicked, this, &TestsPage::addFromResultsRow);
    connect(remove, &QPushButton::clicked, this, &TestsPage::removeSelected);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(fromSource);
    buttons->addWidget(fromRow);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(m_note);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_table, 1);

    // Each schedule restarts the timer, so a burst of typing causes one run, 150 ms after the last
    // change.
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    connect(m_debounce, &QTimer::timeout, this, &TestsPage::start);
    connect(m_model, &CaseTableModel::casesEdited, this, &TestsPage::schedule);
    connect(&window.expressionEditor(), &QsciScintilla::textChanged, this, &TestsPage::schedule);
    connect(window.mainWindow().replacementEditor, &QsciScintilla::textChanged, this, &TestsPage::schedule);
    connect(&window, &DebuggerWindow::optionsChanged, this, &TestsPage::schedule);
    connect(&window, &DebuggerWindow::flavorChanged, this, &TestsPage::schedule);
    // Connected before showSummary so that, with Qt calling slots in connection order, the model
    // already holds the new outcomes when the summary counts them.
    connect(m_worker, &CaseWorker::outcomes, m_model, &CaseTableModel::setOutcomes);
    connect(m_worker, &CaseWorker::outcomes, this, &TestsPage::showSummary);
    // The summary is refreshed here too, so it still reflects the final counts even when the last
    // outcomes signal came before finished.
    connect(m_worker, &CaseWorker::finished, this, [this] {
        showSummary();
        emit ran();
    });
}

TestsPage::~TestsPage() = default;

void TestsPage::setCases(std::vector<library::TestCase> cases)
{
    m_model->setCases(std::move(cases));
}

void TestsPage::schedule()
{
    // The old outcomes no longer say anything; a run still going is for an older state.
    m_worker->cancel();
    m_model->clearOutcomes();
    showSummary();
    // start() on a running single-shot timer restarts its interval rather than queueing a second
    // timeout.
    m_debounce->start();
}

void TestsPage::start()
{
    // With no cases nothing runs, so ran is not emitted; the note already says there are none.
    if (m_model->rowCount() == 0)
        return;
    m_worker->start(currentExpression(m_window), m_model->cases());
}

QString TestsPage::summary() const
{
    const int total = m_model->rowCount();
    // Empty until every row has an outcome: with 9 cases and 7 run it is empty; with all 9 run and
    // 7 passed it reads "7/9 通过".
    if (total == 0 || m_model->ranCount() < total)
        return {};
    return QStringLiteral("%1/%2 通过").arg(m_model->passedCount()).arg(total);
}

// There are three states: no cases, a run in progress shown as ran/total (e.g. "运行中 3/9"), and
// done. Only the done state reaches the tab title and the main window's status bar.
void TestsPage::showSummary()
{
    const int total = m_model->rowCount();
    const QString done = summary();
    QString note = done;
    if (total > 0 && done.isEmpty())
        note = QStringLiteral("运行中 %1/%2").arg(m_model->ranCount()).arg(total);
    m_note->setText(total == 0 ? QStringLiteral("没有用例") : note);
    QTabWidget* tabs = m_window.pages();
    // indexOf gives -1 while the page is not one of the window's tabs, and then the title is left
    // alone.
    const int tab = tabs->indexOf(this);
    if (tab >= 0)
        tabs->setTabText(tab, done.isEmpty() ? kTitle : kTitle + QStringLiteral(" ") + done);
    if (!done.isEmpty())
        m_window.mainWindow().showStatus(kTitle + QStringLiteral(" ") + done);
}

// The whole source text becomes one case that expects a match. The new last row is selected so it
// can be edited at once.
void TestsPage::addFromSource()
{
    library::TestCase test;
    test.input = m_window.sourceEditor().utf8Text();
    test.expect = library::Expect::Match;
    m_model->addCase(std::move(test));
    m_table->selectRow(m_model->rowCount() - 1);
}

// Column 0 of the results table is the matched text. Without group columns the case expects a full
// match of that text.
void TestsPage::addFromResultsRow()
{
    ui::MainWindow& main = m_window.mainWindow();
    const QModelIndex current = main.table->currentIndex();
    if (!current.isValid()) {
        m_note->setText(QStringLiteral("请先在匹配结果的表格里选中一行"));
        return;
    }
    const int row = current.row();
    library::TestCase test;
    test.input = main.tableModel->cellText(row, 0).toStdString();
    test.expect = library::Expect::FullMatch;
    // The row's groups, when the table shows them, become what the case expects of them.
    if (main.tableModel->columnCount() > 1) {
        // With group columns the case expects a match plus one entry per group. For example, a
        // table with three columns gives two groups, and a cell that is not set becomes nullopt.
        test.expect = library::Expect::Match;
        test.groups.emplace();
        for (int column = 1; column < main.tableModel->columnCount(); ++column)
            test.groups->push_back(main.tableModel->cellSet(row, column)
                                       ? std::optional(main.tableModel->cellText(row, column).toStdString())
                                       : std::nullopt);
    }
    m_model->addCase(std::move(test));
    m_table->selectRow(m_model->rowCount() - 1);
}

// Takes the selected rows, or, if none is selected, the current cell's row. With neither, an empty
// list goes to the model.
void TestsPage::removeSelected()
{
    std::vector<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (rows.empty() && m_table->currentIndex().isValid())
        rows.push_back(m_table->currentIndex().row());
    m_model->removeCases(std::move(rows));
}

bool TestsPage::eventFilter(QObject* watched, QEvent* event)
{
    // While a cell is edited its editor has the keys, so these never reach the table then.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must match exactly, so Shift+Ins or Ctrl+Del go on to the table.
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
            addFromSource();
            return true;
        }
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::ControlModifier) {
            addFromResultsRow();
            return true;
        }
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            removeSelected();
            return true;
        }
    }
    // Every other event, including other keys, reaches the table as usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace nimra::debugger
