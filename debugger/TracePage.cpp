#include "TracePage.h"
#include "dialect/ExpressionCheck.h"

#include "DebuggerWindow.h"
#include "ExplainPage.h"
#include "text/Utf8Check.h"
#include "runs/GuiHop.h"
#include "ui/RichEdit.h"
#include "ui/RunOptions.h"

#include <QAbstractItemModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace nimra::debugger {

using regex::CaptureSpan;
using regex::Trace;
using regex::TraceAttempt;
using regex::TraceStep;

namespace {

QString thousands(std::size_t v)
{
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(v));
}

// A piece of the subject for a cell: long pieces are cut, since a capture can be a megabyte.
QString excerpt(const std::string& s, std::size_t from, std::size_t to)
{
    constexpr std::size_t kMax = 200;
    to = std::min(to, s.size());
    from = std::min(from, to);
    std::size_t end = std::min(to, from + kMax);
    while (end < to && end > from && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    QString text = QString::fromUtf8(s.data() + from, static_cast<qsizetype>(end - from));
    if (end < to)
        text += QStringLiteral("…");
    return text;
}

QString itemText(const Trace& t, const TraceStep& s)
{
    if (s.itemLength == 0)
        return QStringLiteral("（表达式结束）");
    return QString::fromUtf8(t.pattern().data() + s.patternPos, s.itemLength);
}

} // namespace

// One row per match attempt, its steps as children; nothing is stored per row, every cell is
// read from the trace when the view asks for it.
class AttemptModel : public QAbstractItemModel {
public:
    using QAbstractItemModel::QAbstractItemModel;

    void setView(std::shared_ptr<const TraceView> view)
    {
        beginResetModel();
        m_view = std::move(view);
        endResetModel();
    }

    QModelIndex attemptIndex(std::size_t attempt) const
    {
        return createIndex(static_cast<int>(attempt), 0, quintptr(0));
    }
    QModelIndex stepIndex(std::size_t attempt, std::size_t within) const
    {
        return createIndex(static_cast<int>(within), 0, quintptr(attempt + 1));
    }
    // The step a row stands for: an attempt's first step, or the step itself.
    std::size_t stepOf(const QModelIndex& index) const
    {
        const auto& attempts = m_view->trace.attempts();
        if (index.internalId() == 0)
            return attempts[static_cast<std::size_t>(index.row())].firstStep;
        return attempts[index.internalId() - 1].firstStep + static_cast<std::size_t>(index.row());
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (!m_view || row < 0 || column < 0 || column >= kColumns)
            return {};
        if (!parent.isValid())
            return createIndex(row, column, quintptr(0));
        if (parent.internalId() != 0)
            return {};
        return createIndex(row, column, quintptr(parent.row() + 1));
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        if (!child.isValid() || child.internalId() == 0)
            return {};
        return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (!m_view)
            return 0;
        const auto& attempts = m_view->trace.attempts();
        if (!parent.isValid())
            return static_cast<int>(std::min<std::size_t>(attempts.size(), INT_MAX));
        if (parent.internalId() != 0 || parent.column() != 0)
            return 0;
        return static_cast<int>(std::min<std::size_t>(
            attempts[static_cast<std::size_t>(parent.row())].stepCount, INT_MAX));
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return kColumns; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override
    {
        return !parent.isValid() ? rowCount() > 0
                                 : parent.internalId() == 0 && parent.column() == 0;
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* names[kColumns] = {"尝试 / 步", "起点", "最远", "步数", "结果"};
        return QString::fromUtf8(names[section]);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!m_view || !index.isValid() || role != Qt::DisplayRole)
            return {};
        const Trace& t = m_view->trace;
        if (index.internalId() == 0) {
            const TraceAttempt& a = t.attempts()[static_cast<std::size_t>(index.row())];
            switch (index.column()) {
            case 0:
                return QStringLiteral("尝试 %1").arg(index.row() + 1);
            case 1:
                return QString::number(a.start);
            case 2:
                return QString::number(a.furthest);
            case 3:
                return thousands(a.stepCount);
            default:
                if (a.matched)
                    return QStringLiteral("成功");
                return QStringLiteral("失败：%1")
                    .arg(a.failItemLength == 0
                             ? QStringLiteral("（表达式结束）")
                             : QString::fromUtf8(t.pattern().data() + a.failPatternPos,
                                                 a.failItemLength));
            }
        }
        const std::size_t step = stepOf(index);
        const TraceStep& s = t.steps()[step];
        switch (index.column()) {
        case 0:
            return QStringLiteral("第 %1 步").arg(thousands(step + 1));
        case 1:
            return QString::number(s.subjectOffset);
        case 2:
            return itemText(t, s);
        case 3:
            return QString();
        default:
            return s.backtrack() ? QStringLiteral("回溯") : QString();
        }
    }

private:
    static constexpr int kColumns = 5;
    std::shared_ptr<const TraceView> m_view;
};

TracePage::TracePage(DebuggerWindow& window) : QWidget(nullptr), m_window(window)
{
    setObjectName(QStringLiteral("页面_跟踪"));
    setFocusPolicy(Qt::StrongFocus);
    buildUi();
    m_pool.setMaxThreadCount(1);
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &TracePage::retrace);
    connect(&m_window.expressionEditor(), &QsciScintilla::textChanged, this,
            &TracePage::scheduleRetrace);
    connect(&m_window.sourceEditor(), &QsciScintilla::textChanged, this,
            &TracePage::scheduleRetrace);
    connect(&m_window, &DebuggerWindow::optionsChanged, this, &TracePage::scheduleRetrace);
    connect(&m_window, &DebuggerWindow::flavorChanged, this, &TracePage::syncFlavorNote);
    syncFlavorNote();
}

void TracePage::syncFlavorNote()
{
    const bool other = !m_window.flavorReadsAsPcre2();
    m_flavorNote->setText(other ? QStringLiteral("单步跟踪只适用于 PCRE2 的风格（默认和 PHP）。下面是默认风格（PCRE2）"
                                                 "走过的步骤，%1 的引擎可能走得不同。")
                                      .arg(m_window.flavorName())
                                : QString());
    m_flavorNote->setVisible(other);
}

TracePage::~TracePage()
{
    if (m_cancel)
        m_cancel->store(true);
    // The trace posts to this page when it ends; it must have ended before the page goes.
    m_pool.waitForDone();
}

void TracePage::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    m_flavorNote = new QLabel(this);
    m_flavorNote->setObjectName(QStringLiteral("标签_跟踪风格"));
    m_flavorNote->setTextFormat(Qt::PlainText);
    m_flavorNote->setWordWrap(true);
    m_flavorNote->hide();
    layout->addWidget(m_flavorNote);

    auto* top = new QHBoxLayout;
    m_totals = new QLabel(this);
    m_totals->setObjectName(QStringLiteral("标签_跟踪统计"));
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("标签_跟踪状态"));
    m_state->setWordWrap(true);
    top->addWidget(m_totals);
    top->addWidget(m_state, 1);
    layout->addLayout(top);

    auto makeView = [this](const char* name) {
        auto* v = new ui::RichEdit(this);
        v->setObjectName(QString::fromUtf8(name));
        v->setReadOnly(true);
        v->setFocusPolicy(Qt::NoFocus);
        v->setWrapMode(QsciScintilla::WrapNone);
        v->SendScintilla(QsciScintillaBase::SCI_SETCARETSTYLE, 2ul); // a block at the caret
        return v;
    };
    m_expressionView = makeView("跟踪_表达式");
    m_expressionView->setFixedHeight(m_expressionView->fontMetrics().height() * 3);
    m_expressionView->setToolTip(QStringLiteral("双击或按 F9：在该部分设置或取消断点"));
    m_expressionView->viewport()->installEventFilter(this);
    m_nodeIndicator = m_expressionView->indicatorDefine(QsciScintilla::FullBoxIndicator);
    m_expressionView->setIndicatorForegroundColor(QColor(255, 200, 0, 150), m_nodeIndicator);
    m_breakIndicator = m_expressionView->indicatorDefine(QsciScintilla::BoxIndicator);
    m_expressionView->setIndicatorForegroundColor(QColor(220, 0, 0), m_breakIndicator);
    m_partIndicator = m_expressionView->indicatorDefine(QsciScintilla::SquiggleIndicator);
    m_expressionView->setIndicatorForegroundColor(QColor(230, 80, 0), m_partIndicator);

    m_sourceView = makeView("跟踪_源文本");
    m_offsetIndicator = m_sourceView->indicatorDefine(QsciScintilla::FullBoxIndicator);
    m_sourceView->setIndicatorForegroundColor(QColor(255, 140, 0, 200), m_offsetIndicator);
    m_shadeIndicator = m_sourceView->indicatorDefine(QsciScintilla::StraightBoxIndicator);
    m_sourceView->setIndicatorForegroundColor(QColor(60, 170, 60, 90), m_shadeIndicator);

    layout->addWidget(m_expressionView);

    auto* buttons = new QHBoxLayout;
    auto addButton = [&](const char* name, const char* text, const char* tip, auto slot) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromUtf8(name));
        b->setToolTip(QString::fromUtf8(tip));
        b->setFocusPolicy(Qt::NoFocus);
        // Nine buttons share the width of a narrow window; they give up their margins first.
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        b->setMinimumWidth(24);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    addButton("按钮_第一步", "|◀", "第一步（Home）", [this] { firstStep(); });
    addButton("按钮_上一步", "◀", "上一步（←）", [this] { stepBack(); });
    addButton("按钮_下一步", "▶", "下一步（→）", [this] { stepForward(); });
    addButton("按钮_最后一步", "▶|", "最后一步（End）", [this] { lastStep(); });
    addButton("按钮_上一个匹配", "上个匹配", "上一个匹配（Ctrl+←）", [this] { previousMatch(); });
    addButton("按钮_下一个匹配", "下个匹配", "下一个匹配（Ctrl+→）", [this] { nextMatch(); });
    addButton("按钮_下一次回溯", "下次回溯", "下一次回溯（B）", [this] { nextBacktrack(); });
    addButton("按钮_断点", "断点", "在表达式中选中的部分设置或取消断点（F9）",
              [this] { toggleBreakpointAt(m_expressionClickByte); });
    addButton("按钮_继续", "继续", "运行到下一个断点（F8；Shift+F8 向后）",
              [this] { continueToBreakpoint(true); });
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto* sliderRow = new QHBoxLayout;
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("滑块_步骤"));
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setRange(0, 0);
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int v) { goToStep(static_cast<std::size_t>(v)); });
    m_stepLabel = new QLabel(this);
    m_stepLabel->setObjectName(QStringLiteral("标签_当前步"));
    sliderRow->addWidget(m_slider, 1);
    sliderRow->addWidget(m_stepLabel);
    layout->addLayout(sliderRow);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_sourceView);
    auto* lower = new QSplitter(Qt::Horizontal, split);
    m_attempts = new QTreeView(lower);
    m_attempts->setObjectName(QStringLiteral("树_尝试"));
    m_attempts->setUniformRowHeights(true);
    m_attempts->setFocusPolicy(Qt::NoFocus);
    m_attemptModel = new AttemptModel(m_attempts);
    m_attempts->setModel(m_attemptModel);
    m_attempts->header()->setStretchLastSection(true);
    connect(m_attempts->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { onAttemptRowActivated(index); });
    m_captures = new QTableWidget(0, 3, lower);
    m_captures->setObjectName(QStringLiteral("表格_捕获"));
    m_captures->setHorizontalHeaderLabels(
        {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("内容")});
    m_captures->verticalHeader()->hide();
    m_captures->horizontalHeader()->setStretchLastSection(true);
    m_captures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_captures->setFocusPolicy(Qt::NoFocus);
    split->addWidget(lower);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    layout->addWidget(split, 1);

    m_alarmPanel = new QFrame(this);
    m_alarmPanel->setObjectName(QStringLiteral("面板_回溯警报"));
    m_alarmPanel->setFrameShape(QFrame::StyledPanel);
    m_alarmPanel->setStyleSheet(QStringLiteral("#面板_回溯警报 { background: #fff4e0; }"));
    auto* alarmLayout = new QHBoxLayout(m_alarmPanel);
    auto* alarmLeft = new QVBoxLayout;
    m_alarmHeadline = new QLabel(m_alarmPanel);
    m_alarmHeadline->setObjectName(QStringLiteral("标签_回溯警报"));
    m_alarmHeadline->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    m_alarmText = new QLabel(m_alarmPanel);
    m_alarmText->setObjectName(QStringLiteral("标签_回溯原因"));
    m_alarmText->setWordWrap(true);
    m_alarmText->setTextFormat(Qt::RichText);
    m_alarmInput = new QLineEdit(m_alarmPanel);
    m_alarmInput->setObjectName(QStringLiteral("编辑框_爆炸输入"));
    m_alarmInput->setReadOnly(true);
    m_alarmInput->setFocusPolicy(Qt::ClickFocus);
    alarmLeft->addWidget(m_alarmHeadline);
    alarmLeft->addWidget(m_alarmText);
    alarmLeft->addWidget(m_alarmInput);
    m_growth = new QTableWidget(0, 3, m_alarmPanel);
    m_growth->setObjectName(QStringLiteral("表格_步数增长"));
    m_growth->setHorizontalHeaderLabels(
        {QStringLiteral("重复次数"), QStringLiteral("输入长度"), QStringLiteral("步数")});
    m_growth->verticalHeader()->hide();
    m_growth->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_growth->setFocusPolicy(Qt::NoFocus);
    m_growth->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_growth->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_growth->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_growth->setFixedWidth(320);
    // Room for the header and the three rows (10, 20 and 40 repetitions), nothing to scroll.
    m_growth->setFixedHeight(m_growth->horizontalHeader()->sizeHint().height() +
                             3 * m_growth->verticalHeader()->defaultSectionSize() +
                             2 * m_growth->frameWidth() + 2);
    alarmLayout->addLayout(alarmLeft, 1);
    alarmLayout->addWidget(m_growth);
    m_alarmPanel->hide();
    layout->addWidget(m_alarmPanel);
    // The page squeezes into whatever size the user gives the window, down to its smallest.
    setMinimumSize(200, 150);
}

void TracePage::scheduleRetrace()
{
    m_dirty = true;
    if (isVisible())
        m_debounce.start();
}

void TracePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_dirty && !m_debounce.isActive())
        retrace();
    setFocus();
}

void TracePage::retrace()
{
    m_dirty = false;
    m_debounce.stop();
    if (m_cancel)
        m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t generation = ++m_generation;
    m_busy = true;
    m_alarmDone = false;
    m_state->setText(QStringLiteral("正在跟踪…"));

    // Only what the trace will read is copied out of the source editor.
    regex::TraceOptions options;
    const ui::RunOptions& run = m_window.runOptions();
    options.caseSensitive = run.ignoreCaseChecked;
    options.multiline = run.multilineMode;
    options.global = run.globalMode;
    std::string pattern = m_window.expressionEditor().utf8Text();
    ui::RichEdit& source = m_window.sourceEditor();
    const std::size_t length = source.utf8Length();
    const std::size_t take = std::min(length, options.maxSubjectBytes + 4);
    const auto* buffer = reinterpret_cast<const char*>(
        source.SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    std::string subject = buffer ? std::string(buffer, take) : std::string();

    m_pool.start([this, generation, cancel = m_cancel, options, pattern = std::move(pattern),
                  subject = std::move(subject)] {
        auto view = std::make_shared<TraceView>();
        view->generation = generation;
        view->trace = regex::traceExpression(pattern, subject, options, cancel.get());
        view->tree = regex::readExpression(
            pattern, regex::DialectOptions{!options.caseSensitive, options.multiline});
        view->stepNodes.reserve(view->trace.steps().size());
        // The node of every step, found once here so that a breakpoint scan is a plain loop.
        std::vector<std::pair<std::uint64_t, std::int32_t>> memo;
        for (const TraceStep& s : view->trace.steps()) {
            const std::uint64_t key = (std::uint64_t{s.patternPos} << 16) | s.itemLength;
            auto it = std::lower_bound(memo.begin(), memo.end(), std::make_pair(key, INT32_MIN));
            if (it == memo.end() || it->first != key)
                it = memo.insert(it,
                                 {key, regex::nodeForItem(view->tree, s.patternPos, s.itemLength)});
            view->stepNodes.push_back(it->second);
        }
        if (cancel->load())
            return;
        runs::postToGui(this, [this, view] { adopt(view); });

        regex::AlarmOptions alarmOptions;
        alarmOptions.caseSensitive = options.caseSensitive;
        alarmOptions.multiline = options.multiline;
        alarmOptions.cancel = cancel.get();
        regex::BacktrackAlarm alarm;
        if (view->trace.end() != regex::TraceEnd::BadExpression &&
            view->trace.end() != regex::TraceEnd::TooLargeToTrace)
            alarm = regex::examineBacktracking(pattern, alarmOptions, &view->trace);
        if (cancel->load())
            return;
        runs::postToGui(this, [this, generation, alarm = std::move(alarm)]() mutable {
            adoptAlarm(generation, std::move(alarm));
        });
    });
}

void TracePage::adopt(std::shared_ptr<TraceView> view)
{
    if (view->generation != m_generation)
        return;
    // Where we stood, in terms that survive a new trace: the same match (or attempt) and the
    // same step within it.
    if (m_view && !m_view->trace.steps().empty()) {
        const Trace& old = m_view->trace;
        m_place.valid = true;
        m_place.attempt = old.attemptOf(m_current);
        m_place.within = m_current - old.attempts()[m_place.attempt].firstStep;
        m_place.inMatch = false;
        for (std::size_t k = 0; k < old.matches().size(); ++k)
            if (old.matches()[k].attempt == m_place.attempt) {
                m_place.inMatch = true;
                m_place.match = k;
            }
    }
    m_view = std::move(view);
    m_busy = false;
    const Trace& t = m_view->trace;

    m_expressionView->setUtf8Text(t.pattern());
    m_sourceView->setUtf8Text(t.subject());
    m_nodeMark = m_offsetMark = m_shadeMark = {0, 0};
    m_attemptModel->setView(m_view);
    m_captures->setRowCount(static_cast<int>(t.captureCount() + 1));
    for (std::size_t g = 0; g <= t.captureCount(); ++g) {
        m_captures->setItem(static_cast<int>(g), 0, new QTableWidgetItem(QString::number(g)));
        m_captures->setItem(static_cast<int>(g), 1,
                            new QTableWidgetItem(g == 0 ? QStringLiteral("（整个匹配）")
                                                        : QString::fromStdString(t.groupName(g))));
        m_captures->setItem(static_cast<int>(g), 2, new QTableWidgetItem);
    }
    refreshBreakpointNodes();
    markBreakpoints();
    m_alarmPanel->hide();

    QStringList notes;
    if (!t.endMessage().empty())
        notes << QString::fromStdString(t.endMessage());
    if (!t.cutMessage().empty())
        notes << QString::fromStdString(t.cutMessage());
    if (t.end() == regex::TraceEnd::Complete && t.steps().empty())
        notes << QStringLiteral("引擎没有走任何一步：它事先就知道这段文字里不会有匹配。");
    m_state->setText(notes.join(QLatin1Char(' ')));
    showTotals();

    const std::size_t count = t.steps().size();
    {
        const QSignalBlocker block(m_slider);
        m_slider->setRange(0, count == 0 ? 0 : static_cast<int>(count - 1));
    }
    std::size_t target = 0;
    if (m_place.valid && count > 0) {
        std::size_t attempt = m_place.attempt;
        if (m_place.inMatch && m_place.match < t.matches().size())
            attempt = t.matches()[m_place.match].attempt;
        if (attempt < t.attempts().size()) {
            const TraceAttempt& a = t.attempts()[attempt];
            target = a.firstStep + std::min(m_place.within, a.stepCount - 1);
        } else {
            target = count - 1;
        }
    }
    m_current = target;
    showCurrent();
    emit traced();
}

void TracePage::adoptAlarm(std::uint64_t generation, regex::BacktrackAlarm alarm)
{
    if (generation != m_generation)
        return;
    m_alarm = std::move(alarm);
    m_alarmDone = true;
    showAlarm();
    emit alarmChecked();
}

void TracePage::showTotals()
{
    if (!m_view) {
        m_totals->clear();
        return;
    }
    const Trace& t = m_view->trace;
    m_totals->setText(QStringLiteral("步数 %1　回溯 %2　尝试 %3　匹配 %4")
                          .arg(thousands(t.steps().size()), thousands(t.backtrackCount()),
                               thousands(t.attempts().size()), thousands(t.matches().size())));
}

void TracePage::fill(ui::RichEdit& view, int indicator, std::size_t from, std::size_t to)
{
    if (to <= from)
        return;
    view.SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT,
                       static_cast<unsigned long>(indicator));
    view.SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(from),
                       static_cast<long>(to - from));
}

void TracePage::clear(ui::RichEdit& view, int indicator, std::size_t from, std::size_t to)
{
    if (to <= from)
        return;
    view.SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT,
                       static_cast<unsigned long>(indicator));
    view.SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, static_cast<unsigned long>(from),
                       static_cast<long>(to - from));
}

void TracePage::showCurrent()
{
    if (!m_view)
        return;
    const Trace& t = m_view->trace;
    clear(*m_expressionView, m_nodeIndicator, m_nodeMark.first, m_nodeMark.second);
    clear(*m_sourceView, m_offsetIndicator, m_offsetMark.first, m_offsetMark.second);
    clear(*m_sourceView, m_shadeIndicator, m_shadeMark.first, m_shadeMark.second);
    m_nodeMark = m_offsetMark = m_shadeMark = {0, 0};
    if (t.steps().empty()) {
        m_stepLabel->setText(QStringLiteral("没有步骤"));
        for (int g = 0; g < m_captures->rowCount(); ++g)
            m_captures->item(g, 2)->setText(QStringLiteral("未参与"));
        return;
    }
    const std::size_t i = m_current;
    const TraceStep& s = t.steps()[i];
    const std::size_t attemptIndex = t.attemptOf(i);
    const TraceAttempt& a = t.attempts()[attemptIndex];

    // The node in the expression.
    const int node = m_view->stepNodes[i];
    if (node >= 0) {
        const regex::ExpressionNode& n = m_view->tree.nodes[static_cast<std::size_t>(node)];
        m_nodeMark = {n.begin, n.end};
        if (s.itemLength == 0 && s.patternPos >= t.pattern().size())
            m_nodeMark = {0, 0}; // the end of the expression: nothing left to point at
    }
    fill(*m_expressionView, m_nodeIndicator, m_nodeMark.first, m_nodeMark.second);
    m_expressionView->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                                    static_cast<unsigned long>(s.patternPos));

    // The offset in the source and the part this attempt has matched so far.
    const std::size_t offset = s.subjectOffset;
    const std::string& subject = t.subject();
    const std::size_t next = offset < subject.size() ? offset + regex::utf8CharLengthAt(subject, offset) : offset;
    m_offsetMark = {offset, next};
    fill(*m_sourceView, m_offsetIndicator, offset, next);
    m_shadeMark = {std::min(a.start, offset), std::max(a.start, offset)};
    fill(*m_sourceView, m_shadeIndicator, m_shadeMark.first, m_shadeMark.second);
    m_sourceView->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(offset));

    // Captures as they stand.
    for (std::size_t g = 0; g <= t.captureCount() && static_cast<int>(g) < m_captures->rowCount();
         ++g) {
        const CaptureSpan c = t.capture(i, g);
        m_captures->item(static_cast<int>(g), 2)
            ->setText(c.set() ? excerpt(subject, c.start, c.end) : QStringLiteral("未参与"));
    }

    m_stepLabel->setText(
        QStringLiteral("第 %1 / %2 步　尝试 %3　位置 %4%5")
            .arg(thousands(i + 1), thousands(t.steps().size()), thousands(attemptIndex + 1))
            .arg(offset)
            .arg(s.backtrack() ? QStringLiteral("　回溯") : QString()));
    {
        const QSignalBlocker block(m_slider);
        m_slider->setValue(static_cast<int>(i));
    }
    // The folded view follows: the attempt's row, or the step's row when the attempt is open.
    m_syncingSelection = true;
    const QModelIndex attemptRow = m_attemptModel->attemptIndex(attemptIndex);
    const QModelIndex row = m_attempts->isExpanded(attemptRow)
                                ? m_attemptModel->stepIndex(attemptIndex, i - a.firstStep)
                                : attemptRow;
    m_attempts->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    m_attempts->scrollTo(row);
    m_syncingSelection = false;
    emit stepShown(i);
}

void TracePage::goToStep(std::size_t step)
{
    if (!m_view || m_view->trace.steps().empty())
        return;
    step = std::min(step, m_view->trace.steps().size() - 1);
    if (step == m_current)
        return;
    m_current = step;
    showCurrent();
}

void TracePage::stepForward()
{
    if (m_view && m_current + 1 < m_view->trace.steps().size())
        goToStep(m_current + 1);
}

void TracePage::stepBack()
{
    if (m_view && m_current > 0)
        goToStep(m_current - 1);
}

void TracePage::firstStep()
{
    goToStep(0);
}

void TracePage::lastStep()
{
    if (m_view && !m_view->trace.steps().empty())
        goToStep(m_view->trace.steps().size() - 1);
}

// A match is shown at the last step of the attempt that found it.
void TracePage::nextMatch()
{
    if (!m_view)
        return;
    const Trace& t = m_view->trace;
    for (const regex::TraceMatch& m : t.matches()) {
        const TraceAttempt& a = t.attempts()[m.attempt];
        const std::size_t last = a.firstStep + a.stepCount - 1;
        if (a.stepCount > 0 && last > m_current) {
            goToStep(last);
            return;
        }
    }
}

void TracePage::previousMatch()
{
    if (!m_view)
        return;
    const Trace& t = m_view->trace;
    for (auto it = t.matches().rbegin(); it != t.matches().rend(); ++it) {
        const TraceAttempt& a = t.attempts()[it->attempt];
        const std::size_t last = a.firstStep + a.stepCount - 1;
        if (a.stepCount > 0 && last < m_current) {
            goToStep(last);
            return;
        }
    }
}

void TracePage::nextBacktrack()
{
    if (!m_view)
        return;
    const auto& steps = m_view->trace.steps();
    for (std::size_t i = m_current + 1; i < steps.size(); ++i)
        if (steps[i].backtrack()) {
            goToStep(i);
            return;
        }
}

void TracePage::continueToBreakpoint(bool forward)
{
    if (!m_view || m_breakAtNode.empty())
        return;
    const auto& nodes = m_view->stepNodes;
    auto hit = [&](std::size_t i) {
        const std::int32_t n = nodes[i];
        return n >= 0 && m_breakAtNode[static_cast<std::size_t>(n)];
    };
    if (forward) {
        for (std::size_t i = m_current + 1; i < nodes.size(); ++i)
            if (hit(i)) {
                goToStep(i);
                return;
            }
    } else {
        for (std::size_t i = m_current; i-- > 0;)
            if (hit(i)) {
                goToStep(i);
                return;
            }
    }
}

bool TracePage::hasBreakpoint(int node) const
{
    if (!m_view || node < 0 || static_cast<std::size_t>(node) >= m_view->tree.nodes.size())
        return false;
    const regex::ExpressionNode& n = m_view->tree.nodes[static_cast<std::size_t>(node)];
    return m_breakpoints.count({n.begin, n.end}) > 0;
}

void TracePage::toggleBreakpointOnNode(int node)
{
    if (!m_view || node < 0 || static_cast<std::size_t>(node) >= m_view->tree.nodes.size())
        return;
    const regex::ExpressionNode& n = m_view->tree.nodes[static_cast<std::size_t>(node)];
    toggleBreakpointSpan(n.begin, n.end);
}

void TracePage::toggleBreakpointSpan(std::size_t begin, std::size_t end)
{
    if (end <= begin)
        return;
    const std::pair<std::size_t, std::size_t> key{begin, end};
    if (!m_breakpoints.erase(key))
        m_breakpoints.insert(key);
    refreshBreakpointNodes();
    markBreakpoints();
}

void TracePage::attachExplainPage(ExplainPage& explain)
{
    m_explain = &explain;
    QTreeView* tree = explain.view();
    tree->installEventFilter(this);
    // The view goes with its page: from then on there is no page to ask.
    connect(tree, &QObject::destroyed, this, [this] { m_explain = nullptr; });
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this, [this, tree](const QPoint& at) {
        const QModelIndex index = tree->indexAt(at);
        const Explanation* e = m_explain ? m_explain->explanation() : nullptr;
        const int row = m_explain ? m_explain->model()->rowOf(index) : -1;
        if (!e || row < 0)
            return;
        const ExplainRow& r = e->rows[static_cast<std::size_t>(row)];
        QMenu menu(tree);
        const bool set = m_breakpoints.count({r.begin, r.end}) > 0;
        QAction* toggle =
            menu.addAction(set ? QStringLiteral("取消断点") : QStringLiteral("设置断点（跟踪）"));
        if (menu.exec(tree->viewport()->mapToGlobal(at)) == toggle)
            toggleBreakpointSpan(r.begin, r.end);
    });
}

void TracePage::toggleBreakpointAt(std::size_t expressionByte)
{
    if (!m_view || m_view->tree.nodes.empty())
        return;
    int node = m_view->tree.innermostAt(expressionByte);
    // A breakpoint on a character of a longer literal is one on the repetition or group
    // around it when there is one: that is the part the user points at.
    const auto& nodes = m_view->tree.nodes;
    if (node >= 0 && nodes[static_cast<std::size_t>(node)].kind == regex::NodeKind::Literal) {
        const int parent = nodes[static_cast<std::size_t>(node)].parent;
        if (parent >= 0 &&
            nodes[static_cast<std::size_t>(parent)].kind == regex::NodeKind::Quantifier)
            node = parent;
    }
    toggleBreakpointOnNode(node);
}

void TracePage::refreshBreakpointNodes()
{
    m_breakAtNode.clear();
    if (!m_view || m_breakpoints.empty())
        return;
    const auto& nodes = m_view->tree.nodes;
    m_breakAtNode.assign(nodes.size(), 0);
    // Nodes come before their descendants, so one pass carries a breakpoint down to its parts.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const bool own = m_breakpoints.count({nodes[k].begin, nodes[k].end}) > 0;
        const bool inherited =
            nodes[k].parent >= 0 && m_breakAtNode[static_cast<std::size_t>(nodes[k].parent)];
        m_breakAtNode[k] = own || inherited;
    }
}

void TracePage::markBreakpoints()
{
    const std::size_t length = m_expressionView->utf8Length();
    clear(*m_expressionView, m_breakIndicator, 0, length);
    for (const auto& [begin, end] : m_breakpoints)
        if (end <= length)
            fill(*m_expressionView, m_breakIndicator, begin, end);
}

void TracePage::showAlarm()
{
    clear(*m_expressionView, m_partIndicator, 0, m_expressionView->utf8Length());
    if (!m_alarm.raised) {
        m_alarmPanel->hide();
        return;
    }
    const std::string& pattern = m_view ? m_view->trace.pattern() : std::string();
    // The parts in the page's expression view, and in the panel's copy of the expression.
    QString marked;
    std::size_t at = 0;
    for (const regex::AlarmPart& p : m_alarm.parts) {
        if (p.end > pattern.size() || p.begin < at)
            continue;
        fill(*m_expressionView, m_partIndicator, p.begin, p.end);
        marked += QString::fromStdString(pattern.substr(at, p.begin - at)).toHtmlEscaped();
        marked += QStringLiteral("<span style=\"background:#ffb060;\">%1</span>")
                      .arg(QString::fromStdString(pattern.substr(p.begin, p.end - p.begin))
                               .toHtmlEscaped());
        at = p.end;
    }
    if (at <= pattern.size())
        marked += QString::fromStdString(pattern.substr(at)).toHtmlEscaped();
    m_alarmHeadline->setText(QString::fromStdString(m_alarm.headline));
    QString text = QStringLiteral("<code>%1</code><br>%2")
                       .arg(marked, QString::fromStdString(m_alarm.reason).toHtmlEscaped());
    if (!m_alarm.input.empty())
        text += QStringLiteral("<br>会让引擎失控的输入（%1 重复 %2 次）：%3")
                    .arg(QString::fromStdString(m_alarm.pump).toHtmlEscaped())
                    .arg(m_alarm.repetitions)
                    .arg(QString::fromStdString(m_alarm.verification).toHtmlEscaped());
    m_alarmText->setText(text);
    QString input = QString::fromStdString(m_alarm.input);
    input.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    m_alarmInput->setText(input);
    m_alarmInput->setVisible(!m_alarm.input.empty());
    m_growth->setRowCount(static_cast<int>(m_alarm.growth.size()));
    for (std::size_t r = 0; r < m_alarm.growth.size(); ++r) {
        const regex::GrowthRow& g = m_alarm.growth[r];
        const int row = static_cast<int>(r);
        m_growth->setItem(row, 0, new QTableWidgetItem(QString::number(g.repetitions)));
        m_growth->setItem(row, 1, new QTableWidgetItem(QString::number(g.inputChars)));
        m_growth->setItem(row, 2,
                          new QTableWidgetItem((g.capped ? QStringLiteral("≥ ") : QString()) +
                                               thousands(g.steps)));
    }
    m_growth->setVisible(!m_alarm.growth.empty());
    m_alarmPanel->show();
}

void TracePage::onAttemptRowActivated(const QModelIndex& index)
{
    if (m_syncingSelection || !index.isValid() || !m_view)
        return;
    goToStep(m_attemptModel->stepOf(index));
}

bool TracePage::eventFilter(QObject* watched, QEvent* event)
{
    // The key first: the explain page's view also has events while the page is being
    // destroyed, when the page is no longer one to ask for its view.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F9 && m_explain &&
        watched == m_explain->view()) {
        const Explanation* e = m_explain->explanation();
        const int row = m_explain->selectedRow();
        if (e && row >= 0 && row < static_cast<int>(e->rows.size()))
            toggleBreakpointSpan(e->rows[static_cast<std::size_t>(row)].begin,
                                 e->rows[static_cast<std::size_t>(row)].end);
        return true;
    }
    if (watched == m_expressionView->viewport() && (event->type() == QEvent::MouseButtonPress ||
                                                    event->type() == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const long pos =
            m_expressionView->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE,
                                            static_cast<unsigned long>(mouse->position().x()),
                                            static_cast<long>(mouse->position().y()));
        if (pos >= 0) {
            m_expressionClickByte = static_cast<std::size_t>(pos);
            if (event->type() == QEvent::MouseButtonDblClick)
                toggleBreakpointAt(m_expressionClickByte);
        }
        setFocus();
        return true; // the view is read-only; its own selection would hide the marks
    }
    return QWidget::eventFilter(watched, event);
}

void TracePage::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Right:
        ctrl ? nextMatch() : stepForward();
        break;
    case Qt::Key_Left:
        ctrl ? previousMatch() : stepBack();
        break;
    case Qt::Key_Home:
        firstStep();
        break;
    case Qt::Key_End:
        lastStep();
        break;
    case Qt::Key_F8:
        continueToBreakpoint(!shift);
        break;
    case Qt::Key_F9:
        toggleBreakpointAt(m_expressionClickByte);
        break;
    case Qt::Key_B:
        nextBacktrack();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace nimra::debugger
