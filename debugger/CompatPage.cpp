/*
 * Runs the current expression in every flavor and shows, one row per flavor, how its results stand
 * against the flavor chosen in the window. `compareNow` builds the request and text snapshots on
 * the window's thread. It runs `FlavorComparison::compare` on a one-thread pool and queues the
 * rows back to `present`, which drops any answer older than the latest generation. Option and
 * flavor changes compare again at once while the page is shown, and edits do so after a pause when
 * live matching is on; otherwise `m_stale` defers the comparison to the next `showEvent`.
 * `showRow` explains a row and, for a difference in the unchanged source text, selects it there
 * and in the result table.
 */
#include "CompatPage.h"

#include "ConvertPanel.h"
#include "DebuggerWindow.h"
#include "dialect/FlavorFacts.h"
#include "engines/FlavorWords.h"
#include "runs/FlavorChoice.h"
#include "ui/MainWindow.h"
#include "ui/RichEdit.h"
#include "ui/RunOptions.h"

#include <QAction>
#include <QBrush>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace nimra::debugger {

const QString CompatPage::kTitle = QStringLiteral("兼容");

namespace {

QString u8(const std::string& text) { return QString::fromStdString(text); }

// No flavor means the program's own PCRE2 engine.
QString flavorTitle(std::optional<engines::Flavor> flavor)
{
    return flavor ? runs::FlavorChoice::name(flavor) : QStringLiteral("PCRE2 默认");
}

// Text 0 is always the source; text k is the k-th test case, since `texts()` puts the source
// first.
QString textName(std::size_t text) { return text == 0 ? QStringLiteral("源文本") : QStringLiteral("用例 %1").arg(text); }

// A row without results: the state in a word for its column, and why in full.
QString problemState(const engines::RunProblem& problem)
{
    switch (problem.kind) {
    case engines::EngineErrorKind::BadExpression: return QStringLiteral("不接受");
    case engines::EngineErrorKind::Cancelled: return QStringLiteral("已停止");
    case engines::EngineErrorKind::Runaway: return QStringLiteral("被中止");
    case engines::EngineErrorKind::EngineMissing: return QStringLiteral("未安装");
    case engines::EngineErrorKind::HelperFailed: return QStringLiteral("出错");
    }
    return {};
}

// A cancelled run has a fixed message. Otherwise the engine's pointed text is preferred, and its
// plain message is used only when that is empty.
QString problemText(const engines::RunProblem& problem)
{
    if (problem.kind == engines::EngineErrorKind::Cancelled)
        return QStringLiteral("对照已停止，没有结果");
    return u8(problem.pointText.empty() ? problem.message : problem.pointText);
}

// A flavor's refusal in Chinese where the table of facts knows the reason, its engine's own
// words after it.
QString refusalText(const engines::FlavorOutcome& row, const engines::ComparisonRequest& request)
{
    const engines::RunProblem& problem = *row.problem;
    // Reasons from the flavor facts are looked up only when a named flavor refused the expression;
    // any other problem, or no known reason, falls back to the engine's own text.
    if (problem.kind != engines::EngineErrorKind::BadExpression || !row.flavor)
        return problemText(problem);
    QStringList reasons;
    for (const std::string& line : regex::refusalReasons(request.pattern, {request.ignoreCase, request.multiline},
                                                         engines::flavorWord(row.flavor)))
        reasons << u8(line);
    if (reasons.isEmpty())
        return problemText(problem);
    return reasons.join(QStringLiteral("；")) + QStringLiteral("（") + problemText(problem) + QStringLiteral("）");
}

} // namespace

CompatPage::CompatPage(DebuggerWindow& window)
    : QWidget(&window), m_window(window), m_comparison(std::make_shared<engines::FlavorComparison>())
{
    setObjectName(QStringLiteral("页面_兼容"));
    // One thread means comparisons run one at a time, so the shared `FlavorComparison` and its
    // helpers are never used by two at once.
    m_pool.setMaxThreadCount(1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("标签_兼容状态"));
    m_status->setWordWrap(true);
    m_compare = new QPushButton(QStringLiteral("对照"), this);
    m_compare->setObjectName(QStringLiteral("按钮_对照"));
    m_compare->setToolTip(QStringLiteral("在每种风格中运行表达式，与所选风格的结果对照"));
    m_stop = new QPushButton(QStringLiteral("停止"), this);
    m_stop->setObjectName(QStringLiteral("按钮_停止对照"));
    m_stop->setEnabled(false);
    auto* top = new QHBoxLayout;
    top->addWidget(m_status, 1);
    top->addWidget(m_compare);
    top->addWidget(m_stop);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("表格_兼容"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("风格"), QStringLiteral("编译"), QStringLiteral("匹配数"), QStringLiteral("用时"), QStringLiteral("结果")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(ResultColumn, QHeaderView::Stretch);
    m_table->setWordWrap(false);

    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("标签_兼容详情"));
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_convert = new ConvertPanel(m_window, [this] { return texts(); }, this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_detail);
    layout->addWidget(m_convert);

    connect(m_compare, &QPushButton::clicked, this, &CompatPage::compareNow);
    connect(m_stop, &QPushButton::clicked, this, &CompatPage::stop);
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row) { showRow(row); });
    // Both signals are followed, so clicking the row already current shows its detail again.
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row) { showRow(row); });
    // A change of what the rows mean is followed at once while the page is on show, else
    // when it next comes up.
    const auto follow = [this] {
        if (isVisible())
            compareNow();
        else
            m_stale = true;
    };
    connect(&m_window, &DebuggerWindow::optionsChanged, this, follow);
    connect(&m_window, &DebuggerWindow::flavorChanged, this, follow);
    // An edit of the expression or the source: with live matching on, the page on show compares
    // again a short while after the last key (every flavor at every key would hold the
    // helpers busy); otherwise it does so when it next comes up.
    m_editPause.setSingleShot(true);
    m_editPause.setInterval(kEditPauseMs);
    connect(&m_editPause, &QTimer::timeout, this, &CompatPage::compareNow);
    const auto followEdit = [this] {
        const QAction* live = m_window.mainWindow().liveButton;
        // The live button may be absent, and then edits only mark the page stale.
        if (isVisible() && live && live->isChecked())
            m_editPause.start();
        else
            m_stale = true;
    };
    connect(&m_window.expressionEditor(), &QsciScintilla::textChanged, this, followEdit);
    connect(&m_window.sourceEditor(), &QsciScintilla::textChanged, this, followEdit);
}

CompatPage::~CompatPage()
{
    // Cancelling first lets `waitForDone` return soon, instead of waiting for every flavor to
    // finish.
    m_comparison->requestCancel();
    m_pool.waitForDone();
}

QString CompatPage::chosenWord() const { return QString::fromUtf8(engines::flavorWord(m_chosen).data()); }

void CompatPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_stale)
        compareNow();
}

void CompatPage::compareNow()
{
    m_stale = false;
    // The generation rises before anything else, so the rows of any comparison still under way are
    // dropped by `present`. A running one is also cancelled to free the thread sooner.
    const std::uint64_t generation = ++m_generation;
    if (m_running)
        m_comparison->requestCancel();

    const ui::RunOptions& options = m_window.runOptions();
    engines::ComparisonRequest request;
    request.pattern = m_window.expressionEditor().utf8Text();
    request.global = options.globalMode;
    request.multiline = options.multilineMode;
    request.ignoreCase = !options.ignoreCaseChecked; // 忽略大小 on means case matters
    request.chosen = runs::FlavorChoice::selected(*m_window.mainWindow().flavorBox);
    // The texts are snapshots in shared strings, so the worker reads fixed copies while the user
    // keeps typing.
    const std::vector<std::shared_ptr<const std::string>> texts = this->texts();

    m_running = true;
    m_stop->setEnabled(true);
    m_status->setText(QStringLiteral("正在每种风格中运行……"));
    // The queued call checks the `QPointer`, so rows arriving for a page already destroyed are
    // thrown away.
    QPointer<CompatPage> page(this);
    m_pool.start([page, comparison = m_comparison, request, texts, generation] {
        std::vector<engines::FlavorOutcome> rows = comparison->compare(request, texts);
        QMetaObject::invokeMethod(
            page,
            [page, generation, rows = std::move(rows), source = texts.front(), request]() mutable {
                if (!page)
                    return;
                // `fillRow` and `refusalText` read these to tell which row is the chosen one and
                // to explain refusals.
                page->m_chosen = request.chosen;
                page->m_request = request;
                page->present(generation, std::move(rows), std::move(source));
            },
            Qt::QueuedConnection);
    });
}

std::vector<std::shared_ptr<const std::string>> CompatPage::texts() const
{
    // The source comes first, which `compareNow` relies on when it takes `texts.front()` as the
    // source; each case text is moved into its own shared string.
    std::vector<std::shared_ptr<const std::string>> all{m_window.sourceEditor().utf8Snapshot()};
    if (m_caseTexts)
        for (std::string& text : m_caseTexts())
            all.push_back(std::make_shared<const std::string>(std::move(text)));
    return all;
}

void CompatPage::stop()
{
    if (!m_running)
        return;
    // Stopping only asks for a cancel; `m_running` and the stop button are reset when the
    // cancelled rows arrive in `present`.
    m_comparison->requestCancel();
}

void CompatPage::present(std::uint64_t generation, std::vector<engines::FlavorOutcome> rows,
                         std::shared_ptr<const std::string> source)
{
    // Only the newest comparison's rows are shown, and `m_running` stays set for the one still to
    // come.
    if (generation != m_generation)
        return; // a newer comparison is on its way
    m_running = false;
    m_stop->setEnabled(false);
    m_rows = std::move(rows);
    m_source = std::move(source);
    m_table->setRowCount(static_cast<int>(m_rows.size()));
    int differ = 0, failed = 0;
    bool cancelled = false;
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        const engines::FlavorOutcome& outcome = m_rows[std::size_t(row)];
        fillRow(row, outcome);
        // A cancelled row is not counted as failed; any cancelled row makes the status read as
        // stopped, whatever the other rows say.
        if (outcome.problem && outcome.problem->kind == engines::EngineErrorKind::Cancelled)
            cancelled = true;
        else if (outcome.problem)
            ++failed;
        else if (!outcome.same)
            ++differ;
    }
    const QString chosen = flavorTitle(m_chosen);
    if (cancelled)
        m_status->setText(QStringLiteral("对照已停止"));
    else if (differ == 0 && failed == 0)
        m_status->setText(QStringLiteral("每种风格的结果都与 %1 相同").arg(chosen));
    else
        m_status->setText(QStringLiteral("与 %1 对照：%2 种风格结果不同，%3 种没有结果").arg(chosen).arg(differ).arg(failed));
    m_detail->clear();
    emit compared();
}

void CompatPage::fillRow(int row, const engines::FlavorOutcome& outcome)
{
    const bool chosen = outcome.flavor == m_chosen;
    QString result;
    // A row with no matches shows why it has none. The chosen row is the reference. Other rows
    // read same, or describe the first difference, prefixed by the test case it lies in when it is
    // not in the source.
    if (!outcome.matches)
        result = refusalText(outcome, m_request);
    else if (chosen)
        result = QStringLiteral("对照");
    else if (outcome.same)
        result = QStringLiteral("相同");
    else if (outcome.difference)
        result = (outcome.text > 0 ? textName(outcome.text) + QStringLiteral("，") : QString()) +
                 u8(engines::differenceText(*outcome.difference, engines::flavorWord(m_chosen),
                                            engines::flavorWord(outcome.flavor)));
    const QStringList cells{
        flavorTitle(outcome.flavor) + (chosen ? QStringLiteral("（所选）") : QString()),
        outcome.problem ? problemState(*outcome.problem) : QStringLiteral("通过"),
        outcome.matches ? QString::number(outcome.matches->count()) : QStringLiteral("—"),
        QStringLiteral("%1 ms").arg(outcome.elapsedMs),
        result,
    };
    // Rows with a problem, or with results that differ, are drawn red; a row that differs only
    // through lacking results is already covered by its problem.
    const bool bad = outcome.problem || (!outcome.same && outcome.matches);
    for (int column = 0; column < ColumnCount; ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        item->setToolTip(cells[column]);
        if (bad)
            item->setForeground(QBrush(QColor(0xb0, 0x20, 0x20)));
        m_table->setItem(row, column, item);
    }
}

void CompatPage::showRow(int row)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return;
    const engines::FlavorOutcome& outcome = m_rows[std::size_t(row)];
    // The detail label joins the flavor and result cells, so it says the same as the row,
    // untruncated and selectable.
    m_detail->setText(m_table->item(row, FlavorColumn)->text() + QStringLiteral("：") +
                      m_table->item(row, ResultColumn)->text());
    // Only differences in the source text can be shown in the editor; a difference in a test case
    // stops at the detail label.
    if (!outcome.difference || outcome.text != 0 || !m_source)
        return;
    // The places are the compared text's; an edit since then makes them another text's.
    ui::RichEdit& source = m_window.sourceEditor();
    if (source.utf8View() != *m_source)
        return;
    const engines::ResultDifference& d = *outcome.difference;
    // The other flavor's span is selected when it has one, else the chosen flavor's.
    const engines::ResultDifference::Side& side = d.other.text ? d.other : d.chosen;
    if (side.text) {
        source.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(side.start),
                             static_cast<long>(side.end));
        source.SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    }
    QTableView* results = m_window.mainWindow().table;
    // The match row is selected only when the result table has that many rows, since that table
    // may show other results by now.
    if (results && results->model() && static_cast<int>(d.match) < results->model()->rowCount()) {
        results->selectRow(static_cast<int>(d.match));
        results->scrollTo(results->model()->index(static_cast<int>(d.match), 0));
    }
}

} // namespace nimra::debugger
