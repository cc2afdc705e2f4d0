/*
 * Explains the expression in the main window's editor as a tree of tokens and meanings, built on a
 * one-thread pool and shown through ExplainModel in a two-column tree view. Edits, option changes
 * and flavor changes call schedule(), which debounces them; start() copies the text and dialect
 * options for the worker, and present() accepts only the result whose generation is still current.
 * Selection runs both ways: picking a row selects its span in the editor, and moving the caret
 * selects the matching row, with m_selecting keeping the two from feeding each other. The model
 * also marks breakpoint and backtracking-hotspot spans, and the page shows the backtracking
 * verdict with a menu of rewrites.
 */
#include "ExplainPage.h"

#include "BacktrackingMarker.h"

#include "DebuggerWindow.h"
#include "runs/GuiHop.h"
#include "ui/MainWindow.h"
#include "ui/RichEdit.h"
#include "ui/RunOptions.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <utility>

namespace nimra::debugger {
namespace {

// A cell shows one line: the line breaks of a node's text are written as the escapes a reader
// knows.
QString oneLine(const std::string& text)
{
    QString s = QString::fromStdString(text);
    // Example: a token holding a line feed between a and b shows as the four characters a\nb.
    s.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return s;
}

// A small mark of one colour on a clear ground, drawn by draw.
template <typename Draw>
QIcon markIcon(QColor colour, Draw draw)
{
    // The pixmap is filled transparent first, so only what draw fills shows; with no pen the
    // shapes have no outline.
    QPixmap mark(12, 12);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    draw(painter);
    return QIcon(mark);
}

// The blue diamond of a token some flavors read otherwise: not an error, a thing to know.
QIcon portabilityMark()
{
    // Built once on first use and shared by every row that asks for it.
    static const QIcon icon = markIcon(QColor(0x20, 0x70, 0xd0), [](QPainter& p) {
        p.drawPolygon(QPolygon({QPoint(6, 0), QPoint(12, 6), QPoint(6, 12), QPoint(0, 6)}));
    });
    return icon;
}

// What the flavors read otherwise in a row's token, below its own tooltip.
QString portabilityText(const ExplainRow& row)
{
    QString text;
    for (const std::string& line : row.portability)
        text += QStringLiteral("\n") + QString::fromStdString(line);
    // Example: lines x and y give a blank line, 其他风格：, then x and y each on its own line; no lines
    // give an empty string, so the tooltip is left unchanged.
    return text.isEmpty() ? text : QStringLiteral("\n\n其他风格：") + text;
}

// The red dot of a breakpoint, as in the 跟踪 page's red box.
QIcon breakpointMark()
{
    static const QIcon icon = markIcon(QColor(220, 0, 0), [](QPainter& p) { p.drawEllipse(1, 1, 10, 10); });
    return icon;
}

regex::DialectOptions dialectOf(const ui::RunOptions& options, regex::EscapeReading reading)
{
    // The toolbar's "忽略大小" on means the runs tell case apart.
    return {!options.ignoreCaseChecked, options.multilineMode, reading};
}

} // namespace

std::shared_ptr<const Explanation> ExplainModel::setExplanation(std::shared_ptr<const Explanation> explanation)
{
    beginResetModel();
    std::shared_ptr<const Explanation> before = std::exchange(m_explanation, std::move(explanation));
    endResetModel();
    return before;
}

QModelIndex ExplainModel::indexOfRow(int row) const
{
    if (!m_explanation || row < 0 || row >= static_cast<int>(m_explanation->rows.size()))
        return {};
    // The flat row number rides in the index's internal id and the row's place among its siblings
    // is the Qt row; any number out of range gives the invalid index, which Qt takes as the root.
    return createIndex(m_explanation->rows[row].indexInParent, 0, quintptr(row));
}

int ExplainModel::rowOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<int>(index.internalId()) : -1;
}

QModelIndex ExplainModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_explanation || column < 0 || column > 1)
        return {};
    // A valid parent's children come from its own row, the root's from topRows; each entry is a
    // flat row number, stored as the child's internal id.
    const std::vector<int>& children =
        parent.isValid() ? m_explanation->rows[rowOf(parent)].children : m_explanation->topRows;
    if (row < 0 || row >= static_cast<int>(children.size()))
        return {};
    return createIndex(row, column, quintptr(children[row]));
}

QModelIndex ExplainModel::parent(const QModelIndex& child) const
{
    if (!m_explanation || !child.isValid())
        return {};
    return indexOfRow(m_explanation->rows[rowOf(child)].parent);
}

int ExplainModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children; a parent in column 1 has none, as a tree view expects.
    if (!m_explanation || (parent.isValid() && parent.column() != 0))
        return 0;
    return static_cast<int>(parent.isValid() ? m_explanation->rows[rowOf(parent)].children.size()
                                             : m_explanation->topRows.size());
}

int ExplainModel::columnCount(const QModelIndex&) const { return 2; }

QVariant ExplainModel::data(const QModelIndex& index, int role) const
{
    if (!m_explanation || !index.isValid())
        return {};
    // Each role below reads the flat row behind the index; display and tooltip show column 0's
    // token text or column 1's description.
    const ExplainRow& row = m_explanation->rows[rowOf(index)];
    if (role == Qt::DisplayRole)
        return oneLine(index.column() == 0 ? row.text : row.description);
    if (role == Qt::ToolTipRole)
        return oneLine(index.column() == 0 ? row.text : row.description) + portabilityText(row);
    // Column 1 carries the portability diamond and column 0 the breakpoint dot, so both can show
    // on one row; the colours below apply to both columns.
    if (index.column() == 1 && !row.portability.empty()) {
        if (role == Qt::DecorationRole)
            return portabilityMark();
        if (role == Qt::AccessibleDescriptionRole)
            return QStringLiteral("其他风格读法不同");
    }
    if (role == Qt::ForegroundRole && !m_explanation->tree.nodes[row.node].valid)
        return QColor(0xc0, 0x10, 0x10);
    if (role == Qt::BackgroundRole && rowIsBlamed(rowOf(index)))
        return QColor(0xff, 0xe8, 0xc8); // the orange of the editor's squiggle, light
    if (index.column() == 0 && rowHasBreakpoint(rowOf(index))) {
        if (role == Qt::DecorationRole)
            return breakpointMark();
        if (role == Qt::AccessibleDescriptionRole)
            return QStringLiteral("断点");
    }
    return {};
}

void ExplainModel::setBreakpoints(Spans spans)
{
    // An unchanged set emits nothing. After the swap spans holds the old set, so spansChanged can
    // compare old and new.
    if (spans == m_breakpoints)
        return;
    std::swap(spans, m_breakpoints);
    spansChanged(spans, m_breakpoints, {Qt::DecorationRole, Qt::AccessibleDescriptionRole});
}

void ExplainModel::setBlamed(Spans spans)
{
    if (spans == m_blamed)
        return;
    std::swap(spans, m_blamed);
    spansChanged(spans, m_blamed, {Qt::BackgroundRole});
}

void ExplainModel::spansChanged(const Spans& before, const Spans& after, const QList<int>& roles)
{
    if (!m_explanation)
        return;
    for (int r = 0; r < static_cast<int>(m_explanation->rows.size()); ++r) {
        const ExplainRow& row = m_explanation->rows[static_cast<std::size_t>(r)];
        const std::pair<std::size_t, std::size_t> span{row.begin, row.end};
        // Only rows whose span joined or left the set are repainted. Example: breakpoints going
        // from {(2,5)} to {(2,5),(7,9)} repaint just the rows spanning 7 to 9, and all rows
        // sharing that span change together.
        if (before.count(span) != after.count(span))
            emit dataChanged(indexOfRow(r), indexOfRow(r).siblingAtColumn(1), roles);
    }
}

bool ExplainModel::rowIn(const Spans& spans, int row) const
{
    if (!m_explanation || row < 0 || row >= static_cast<int>(m_explanation->rows.size()))
        return false;
    const ExplainRow& r = m_explanation->rows[static_cast<std::size_t>(row)];
    // A row counts as in the set only when its exact begin and end are there; an overlapping span
    // does not count.
    return spans.count({r.begin, r.end}) > 0;
}

bool ExplainModel::rowHasBreakpoint(int row) const { return rowIn(m_breakpoints, row); }

bool ExplainModel::rowIsBlamed(int row) const { return rowIn(m_blamed, row); }

QVariant ExplainModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("表达式") : QStringLiteral("说明");
}

const QString ExplainPage::kTitle = QStringLiteral("解释");

void ExplainPage::showBacktracking(const BacktrackingFinding& finding)
{
    const regex::BacktrackingAnalysis& a = finding.analysis;
    std::set<std::pair<std::size_t, std::size_t>> blamed;
    for (const regex::BacktrackingHotspot& h : a.hotspots)
        blamed.insert({h.begin, h.end});
    // Each hotspot's span tints the rows with exactly that span.
    m_model->setBlamed(std::move(blamed));
    // Only these two verdicts colour the label and get the note on whether the engine confirmed
    // them.
    const bool vulnerable = a.verdict == regex::BacktrackingVerdict::Exponential ||
                            a.verdict == regex::BacktrackingVerdict::Polynomial;
    QString text = QStringLiteral("回溯判断：") + QString::fromStdString(regex::verdictWords(a));
    if (vulnerable)
        text += finding.proof.confirmed ? QStringLiteral("（已在引擎中验证）") : QStringLiteral("（未经证实）");
    if (!a.reason.empty())
        text += QStringLiteral("。") + QString::fromStdString(a.reason);
    if (!finding.protection.empty())
        text += QStringLiteral("。") + QString::fromStdString(finding.protection);
    m_backtracking->setText(text);
    m_backtracking->setStyleSheet(vulnerable ? QStringLiteral("QLabel { color: #b05a00; }") : QString());
    // Hidden while the verdict is Unknown and there is no reason to give.
    m_backtracking->setVisible(a.verdict != regex::BacktrackingVerdict::Unknown || !a.reason.empty());

    QMenu* menu = m_rewrite->menu();
    // The menu is rebuilt for each finding, so clear() drops the old rewrites' actions; each new
    // action keeps its own copy of the pattern.
    menu->clear();
    for (const regex::BacktrackingRewrite& r : finding.rewrites) {
        QString label = QStringLiteral("%1（%2）").arg(QString::fromStdString(r.pattern), QString::fromStdString(r.what));
        if (!r.sameResults)
            label += QStringLiteral("——结果不同：") + QString::fromStdString(r.difference);
        QAction* action = menu->addAction(label);
        connect(action, &QAction::triggered, this, [this, pattern = r.pattern] {
            // Replaces the whole expression as one edit, which the tooltip says Ctrl+Z takes back.
            m_window.expressionEditor().replaceAllAsEdit(pattern);
        });
    }
    m_rewrite->setVisible(!finding.rewrites.empty());
}

ExplainPage::ExplainPage(DebuggerWindow& window) : m_window(window)
{
    setObjectName(QStringLiteral("页面_解释"));

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("标签_解释错误"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("QLabel { color: #c01010; }"));
    m_error->hide();

    m_flavorNote = new QLabel(this);
    m_flavorNote->setObjectName(QStringLiteral("标签_风格说明"));
    m_flavorNote->setTextFormat(Qt::PlainText);
    m_flavorNote->setWordWrap(true);
    m_flavorNote->hide();

    m_backtracking = new QLabel(this);
    m_backtracking->setObjectName(QStringLiteral("标签_回溯判断"));
    m_backtracking->setTextFormat(Qt::PlainText);
    m_backtracking->setWordWrap(true);
    m_backtracking->hide();
    m_rewrite = new QToolButton(this);
    m_rewrite->setObjectName(QStringLiteral("按钮_改写"));
    m_rewrite->setText(QStringLiteral("改写"));
    m_rewrite->setToolTip(QStringLiteral("换成不再灾难性回溯的写法（Ctrl+Z 可撤销）"));
    m_rewrite->setPopupMode(QToolButton::InstantPopup);
    m_rewrite->setMenu(new QMenu(m_rewrite));
    m_rewrite->hide();
    auto* verdict = new QHBoxLayout;
    verdict->addWidget(m_backtracking, 1);
    verdict->addWidget(m_rewrite, 0, Qt::AlignTop);

    m_global = new QCheckBox(QStringLiteral("全局模式"), this);
    m_multiline = new QCheckBox(QStringLiteral("多行模式"), this);
    // This box mirrors the toolbar's 忽略大小 button, whose checked state means the runs tell case
    // apart, as m_caseNote spells out.
    m_caseSensitive = new QCheckBox(QStringLiteral("忽略大小"), this);
    m_global->setObjectName(QStringLiteral("选择框_全局"));
    m_multiline->setObjectName(QStringLiteral("选择框_多行"));
    m_caseSensitive->setObjectName(QStringLiteral("选择框_忽略大小"));
    m_caseNote = new QLabel(this);
    m_caseNote->setObjectName(QStringLiteral("标签_大小写"));
    auto* options = new QHBoxLayout;
    options->addWidget(m_global);
    options->addWidget(m_multiline);
    options->addWidget(m_caseSensitive);
    options->addWidget(m_caseNote);
    options->addStretch(1);

    m_model = new ExplainModel(this);
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("树型框_解释"));
    m_view->setModel(m_model);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->header()->setStretchLastSection(true);
    m_view->setColumnWidth(0, 220);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_flavorNote);
    layout->addWidget(m_error);
    layout->addLayout(verdict);
    layout->addLayout(options);
    layout->addWidget(m_view, 1);

    // One worker thread runs explanations and the freeing of old ones in the order they were
    // started.
    m_pool.setMaxThreadCount(1);
    m_debounce.setSingleShot(true);
    // Each edit restarts the single-shot timer, so a burst of typing yields one explanation
    // kDebounceMs after the last key.
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &ExplainPage::start);

    ui::RichEdit& editor = m_window.expressionEditor();
    connect(&editor, &QsciScintilla::textChanged, this, &ExplainPage::schedule);
    connect(&editor, &ui::RichEdit::selectionChangedOrMoved, this, &ExplainPage::onCaretMoved);
    // New options change the dialect the explanation is built with, so the boxes follow the
    // toolbar and the text is explained again.
    connect(&m_window, &DebuggerWindow::optionsChanged, this, [this] {
        syncOptionBoxes();
        schedule();
    });
    connect(&m_window, &DebuggerWindow::flavorChanged, this, [this] {
        syncFlavorNote();
        schedule(); // another flavor may read the escapes another way
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ExplainPage::onRowSelected);
    // Each box is bound to the toolbar index it mirrors, and its change goes through the window so
    // the toolbar's own handler applies it.
    for (auto [box, index] : {std::pair{m_global, int(ui::kGlobalMode)}, std::pair{m_multiline, int(ui::kMultilineMode)},
                              std::pair{m_caseSensitive, int(ui::kIgnoreCase)}})
        connect(box, &QCheckBox::clicked, this, [this, index](bool on) {
            m_window.setRunOption(index, on);
            syncOptionBoxes(); // a refused change shows the toolbar's state again
        });

    syncOptionBoxes();
    syncFlavorNote();
    start(); // the first explanation comes without waiting for an edit
}

ExplainPage::~ExplainPage()
{
    // A worker still reading the expression posts to this page; it finishes first.
    m_pool.waitForDone();
}

void ExplainPage::syncOptionBoxes()
{
    const ui::RunOptions& options = m_window.runOptions();
    // setChecked() does not emit clicked(), so mirroring the toolbar here never sends a change
    // back to it.
    m_global->setChecked(options.globalMode);
    m_multiline->setChecked(options.multilineMode);
    m_caseSensitive->setChecked(options.ignoreCaseChecked);
    m_caseNote->setText(options.ignoreCaseChecked ? QStringLiteral("（区分大小写）") : QStringLiteral("（不区分大小写）"));
}

void ExplainPage::syncFlavorNote()
{
    // The note shows only when the flavor does not read as PCRE2 yet its escapes are still read
    // the PCRE2 way, so the explanation follows PCRE2 rules the flavor may not share.
    const bool differs = !m_window.flavorReadsAsPcre2() &&
                         m_window.escapeReading() == regex::EscapeReading::Pcre2;
    m_flavorNote->setText(differs ? QStringLiteral("说明按 PCRE2 的语法给出；%1 的写法可能不同。").arg(m_window.flavorName())
                                  : QString());
    m_flavorNote->setVisible(differs);
}

void ExplainPage::schedule()
{
    // Bumped even while hidden, so a worker already running carries an outdated number and
    // present() drops its result.
    ++m_generation;
    // Out of sight (window closed, another page in front) the page only notes that it is
    // behind, and catches up when it is shown.
    if (!isVisible()) {
        m_debounce.stop();
        m_stale = true;
        return;
    }
    m_debounce.start();
}

void ExplainPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The flag is cleared before start(), so one showing catches up once.
    if (m_stale) {
        m_stale = false;
        start();
    }
}

void ExplainPage::start()
{
    // A fresh number for this run; any earlier run still on the pool will find it changed.
    const std::uint64_t generation = ++m_generation;
    // The text and options are copied here on the window's thread and the worker reads only its
    // copies; it captures this, which the destructor's waitForDone keeps alive until the worker
    // ends.
    std::string pattern = m_window.expressionEditor().utf8Text();
    const regex::DialectOptions options = dialectOf(m_window.runOptions(), m_window.escapeReading());
    m_pool.start([this, generation, pattern = std::move(pattern), options] {
        std::shared_ptr<const Explanation> explanation = explain(pattern, options);
        runs::postToGui(this, [this, generation, explanation = std::move(explanation)]() mutable {
            present(generation, std::move(explanation));
        });
    });
}

void ExplainPage::present(std::uint64_t generation, std::shared_ptr<const Explanation> explanation)
{
    // An outdated result is not shown; it goes back to the pool to be freed there.
    if (generation != m_generation) {
        releaseOnPool(std::move(explanation));
        return;
    }
    m_error->setText(QString::fromStdString(explanation->error));
    m_error->setVisible(!explanation->error.empty());
    // The model reset and the expansion of rows change the view's selection; with m_selecting set,
    // onRowSelected leaves the editor's selection alone.
    m_selecting = true;
    const std::size_t rowCount = explanation->rows.size();
    // setExplanation returns the explanation it replaced, which is freed on the pool like a
    // discarded one.
    releaseOnPool(m_model->setExplanation(std::move(explanation)));
    // rowCount was taken before the move above, since explanation is empty after it.
    openRows(*m_view, rowCount);
    m_selecting = false;
    followEditor();
    emit explained();
}

// A long expression's explanation is thousands of rows; freeing them usually takes well under a
// millisecond, but when the allocator hands the memory back to the system, a virtual machine
// can hold the freeing thread for tens of milliseconds. That thread is not the window's.
void ExplainPage::releaseOnPool(std::shared_ptr<const Explanation> explanation)
{
    if (explanation)
        m_pool.start([explanation = std::move(explanation)]() mutable { explanation.reset(); });
}

void ExplainPage::openRows(QTreeView& view, std::size_t rowCount)
{
    // Up to kOpenAllRows rows every branch is opened; beyond that only the top rows and their
    // children are.
    if (rowCount <= kOpenAllRows)
        view.expandAll();
    else
        view.expandToDepth(1);
}

int ExplainPage::selectedRow() const
{
    const QModelIndexList selected = m_view->selectionModel()->selectedRows();
    // -1 means nothing is selected; otherwise the flat row number from the index's internal id.
    return selected.isEmpty() ? -1 : m_model->rowOf(selected.first());
}

void ExplainPage::selectRow(int row)
{
    // Guarded so that selecting a row to follow the editor does not set the editor's selection
    // again through onRowSelected.
    m_selecting = true;
    const QModelIndex index = m_model->indexOfRow(row);
    if (index.isValid()) {
        m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->scrollTo(index);
    } else {
        // A row number with no index, such as -1, clears the selection.
        m_view->selectionModel()->clearSelection();
    }
    m_selecting = false;
}

void ExplainPage::onRowSelected()
{
    if (m_selecting)
        return;
    const int row = selectedRow();
    const Explanation* e = m_model->explanation();
    if (row < 0 || !e)
        return;
    ui::RichEdit& editor = m_window.expressionEditor();
    // The span is of the text explained; an edit since then may have made it longer than the
    // editor's text.
    const long length = static_cast<long>(editor.utf8Length());
    // Example: a row spanning 10 to 14, after the text was cut to 12 bytes, selects 10 to 12.
    const long begin = std::min<long>(static_cast<long>(e->rows[row].begin), length);
    const long end = std::min<long>(static_cast<long>(e->rows[row].end), length);
    editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(begin), end);
}

void ExplainPage::onCaretMoved()
{
    if (m_debounce.isActive())
        return; // the text is being edited: the next explanation comes soon and follows the caret
    followEditor();
}

void ExplainPage::followEditor()
{
    const Explanation* e = m_model->explanation();
    if (!e)
        return;
    ui::RichEdit& editor = m_window.expressionEditor();
    const long caret = editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long anchor = editor.SendScintilla(QsciScintillaBase::SCI_GETANCHOR);
    // Ordered so a selection made backwards, caret before anchor, gives the same span as one made
    // forwards.
    const auto begin = static_cast<std::size_t>(std::min(caret, anchor));
    const auto end = static_cast<std::size_t>(std::max(caret, anchor));
    const int current = selectedRow();
    // The selection this page made itself leaves its row as it is.
    if (current >= 0 && e->rows[current].begin == begin && e->rows[current].end == end)
        return;
    // Whatever rowAt returns goes to selectRow, which clears the selection for a number with no
    // row.
    selectRow(e->rowAt(begin, end));
}

} // namespace nimra::debugger
