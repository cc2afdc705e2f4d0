/*
 * Traces the expression over the source text on a one-thread pool and lets the user step through
 * the recorded steps. Edits to the expression, the source or the options mark the page dirty and,
 * while it is visible, restart a debounce timer. retrace then cancels the previous run, bumps a
 * generation counter and starts a job that builds a TraceView and then a backtracking alarm; each
 * result is posted to the GUI thread, where adopt and adoptAlarm drop results of an older
 * generation. Every move goes through m_session, whose calls report whether the step changed;
 * showCurrent then redraws the marks, the captures, the slider and the attempt tree. Breakpoints
 * live in the session and are marked both in the expression view and on an attached explain page.
 */
#include "TracePage.h"
#include "dialect/ExpressionCheck.h"

#include "DebuggerWindow.h"
#include "AlarmPanel.h"
#include "AttemptModel.h"
#include "ExplainPage.h"
#include "text/Utf8Check.h"
#include "runs/GuiHop.h"
#include "ui/RichEdit.h"
#include "ui/RunOptions.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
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

namespace nimra::debugger {

using regex::CaptureSpan;
using regex::Trace;
using regex::TraceAttempt;
using regex::TraceStep;

namespace {

// A piece of the subject for a cell: long pieces are cut, since a capture can be a megabyte.
QString excerpt(const std::string& s, std::size_t from, std::size_t to)
{
    // At most 200 bytes are shown. If the cut lands on a UTF-8 continuation byte (10xxxxxx), end
    // moves back to the start of that character. For example, with a three-byte character at bytes
    // 199–201 and from 0, end becomes 199. The loop stops at from, so a piece made only of
    // continuation bytes yields an empty text.
    constexpr std::size_t kMax = 200;
    to = std::min(to, s.size());
    from = std::min(from, to);
    std::size_t end = std::min(to, from + kMax);
    while (end < to && end > from && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    QString text = QString::fromUtf8(s.data() + from, static_cast<qsizetype>(end - from));
    // An ellipsis is added only when something was cut off.
    if (end < to)
        text += QStringLiteral("…");
    return text;
}

} // namespace

// Built without a parent widget; m_window is held by reference and must outlive the page.
TracePage::TracePage(DebuggerWindow& window) : QWidget(nullptr), m_window(window)
{
    setObjectName(QStringLiteral("页面_跟踪"));
    setFocusPolicy(Qt::StrongFocus);
    buildUi();
    // With one thread, a new trace waits until the cancelled one returns, so two traces never run
    // at once.
    m_pool.setMaxThreadCount(1);
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &TracePage::retrace);
    connect(&m_window.expressionEditor(), &QsciScintilla::textChanged, this,
            &TracePage::scheduleRetrace);
    connect(&m_window.sourceEditor(), &QsciScintilla::textChanged, this,
            &TracePage::scheduleRetrace);
    connect(&m_window, &DebuggerWindow::optionsChanged, this, &TracePage::scheduleRetrace);
    // A flavor change only rewrites the note; it does not schedule a retrace.
    connect(&m_window, &DebuggerWindow::flavorChanged, this, &TracePage::syncFlavorNote);
    syncFlavorNote();
}

void TracePage::syncFlavorNote()
{
    // The note is shown only when the flavor does not read as PCRE2, and it names that flavor.
    const bool other = !m_window.flavorReadsAsPcre2();
    m_flavorNote->setText(other ? QStringLiteral("单步跟踪只适用于 PCRE2 的风格（默认和 PHP）。下面是默认风格（PCRE2）"
                                                 "走过的步骤，%1 的引擎可能走得不同。")
                                      .arg(m_window.flavorName())
                                : QString());
    m_flavorNote->setVisible(other);
}

TracePage::~TracePage()
{
    // Raising the running job's flag makes it return early, so waitForDone is not held up by a
    // whole trace.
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
        v->setWrapMode(QsciScintilla::WrapNone);
        v->SendScintilla(QsciScintillaBase::SCI_SETCARETSTYLE, 2ul); // a block at the caret
        return v;
    };
    m_expressionView = makeView("跟踪_表达式");
    m_expressionView->setAccessibleName(QStringLiteral("表达式（F9：在光标处的部分设置断点）"));
    m_expressionView->setFixedHeight(m_expressionView->fontMetrics().height() * 3);
    m_expressionView->setToolTip(QStringLiteral("双击或按 F9：在该部分设置或取消断点"));
    // The filter goes on the viewport because Scintilla's mouse events arrive there; eventFilter
    // turns clicks into breakpoint positions.
    m_expressionView->viewport()->installEventFilter(this);
    // Three indicators in the expression view (current node, breakpoints, alarm parts) and two in
    // the source view (current offset, attempt shade). Their numbers are kept for fill and clear.
    m_nodeIndicator = m_expressionView->indicatorDefine(QsciScintilla::FullBoxIndicator);
    m_expressionView->setIndicatorForegroundColor(QColor(255, 200, 0, 150), m_nodeIndicator);
    m_breakIndicator = m_expressionView->indicatorDefine(QsciScintilla::BoxIndicator);
    m_expressionView->setIndicatorForegroundColor(QColor(220, 0, 0), m_breakIndicator);
    m_partIndicator = m_expressionView->indicatorDefine(QsciScintilla::SquiggleIndicator);
    m_expressionView->setIndicatorForegroundColor(QColor(230, 80, 0), m_partIndicator);

    m_sourceView = makeView("跟踪_源文本");
    m_sourceView->setAccessibleName(QStringLiteral("源文本"));
    m_offsetIndicator = m_sourceView->indicatorDefine(QsciScintilla::FullBoxIndicator);
    m_sourceView->setIndicatorForegroundColor(QColor(255, 140, 0, 200), m_offsetIndicator);
    m_shadeIndicator = m_sourceView->indicatorDefine(QsciScintilla::StraightBoxIndicator);
    m_sourceView->setIndicatorForegroundColor(QColor(60, 170, 60, 90), m_shadeIndicator);

    layout->addWidget(m_expressionView);

    auto* buttons = new QHBoxLayout;
    // Focus order in reading order: the expression view, the buttons as they are created, then the
    // widgets appended at the end of buildUi.
    QList<QWidget*> order{m_expressionView};
    auto addButton = [&](const char* name, const char* text, const char* tip, auto slot) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromUtf8(name));
        b->setToolTip(QString::fromUtf8(tip));
        b->setAccessibleName(QString::fromUtf8(tip));
        order << b;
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
    // Uses the byte last clicked in the expression view, or the caret byte set by the keyboard.
    addButton("按钮_断点", "断点", "在表达式中选中的部分设置或取消断点（F9）",
              [this] { toggleBreakpointAt(m_expressionClickByte); });
    addButton("按钮_继续", "继续", "运行到下一个断点（F8；Shift+F8 向后）",
              [this] { continueToBreakpoint(true); });
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto* sliderRow = new QHBoxLayout;
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("滑块_步骤"));
    m_slider->setAccessibleName(QStringLiteral("步骤"));
    // Holds only step 0 until a trace arrives; adopt sets the real range.
    m_slider->setRange(0, 0);
    // adopt and showCurrent block this signal while they set the slider, so only user moves call
    // goToStep.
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
    m_attempts->setAccessibleName(QStringLiteral("匹配尝试"));
    m_attemptModel = new AttemptModel(m_attempts);
    m_attempts->setModel(m_attemptModel);
    m_attempts->header()->setStretchLastSection(true);
    // Columns as wide as their largest likely content, so that 步数 and 结果 are in sight in a
    // small window (measuring a million rows for it would hold the window up).
    const QFontMetrics fm = m_attempts->fontMetrics();
    // Two average characters of padding per column. Column 0 also adds the tree's indentation,
    // since it holds the expand arrows.
    const int pad = 2 * fm.averageCharWidth();
    m_attempts->header()->resizeSection(
        0, m_attempts->indentation() + fm.horizontalAdvance(QStringLiteral("第 10,000 步")) + pad);
    m_attempts->header()->resizeSection(1, fm.horizontalAdvance(QStringLiteral("起点 / 位置")) + pad);
    m_attempts->header()->resizeSection(2, fm.horizontalAdvance(QStringLiteral("最远 ")) + pad);
    m_attempts->header()->resizeSection(3, fm.horizontalAdvance(QStringLiteral("10,000")) + pad);
    // Selecting a row jumps to its step; showCurrent sets m_syncingSelection so its own selection
    // changes do not jump back.
    connect(m_attempts->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { onAttemptRowActivated(index); });
    m_captures = new QTableWidget(0, 3, lower);
    m_captures->setObjectName(QStringLiteral("表格_捕获"));
    m_captures->setHorizontalHeaderLabels(
        {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("内容")});
    m_captures->verticalHeader()->hide();
    m_captures->horizontalHeader()->setStretchLastSection(true);
    m_captures->horizontalHeader()->resizeSection(0, fm.horizontalAdvance(QStringLiteral("编号")) + pad);
    m_captures->verticalHeader()->setDefaultSectionSize(fm.height() + 6);
    m_captures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_captures->setAccessibleName(QStringLiteral("捕获"));
    split->addWidget(lower);
    lower->setStretchFactor(0, 3);
    lower->setStretchFactor(1, 2);
    // The alarm shares the room with the lists: the user can give either more.
    m_alarmPanel = new AlarmPanel(split);
    split->addWidget(m_alarmPanel);
    // The alarm panel can be made smaller but not collapsed to nothing.
    split->setCollapsible(2, false);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    split->setStretchFactor(2, 2);
    const int line = m_sourceView->fontMetrics().height();
    // The starting heights are 3, 12 and 9 text lines, e.g. 48, 192 and 144 px with 16 px lines.
    split->setSizes({line * 3, line * 12, line * 9});
    // The source view gives its room to the lists first: three lines are enough to follow
    // the step.
    m_sourceView->setMinimumHeight(m_sourceView->fontMetrics().height() * 2 + 8);
    m_sourceView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(split, 1);

    // The page squeezes into whatever size the user gives the window, down to its smallest.
    setMinimumSize(200, 150);
    order << m_slider << m_sourceView << m_attempts << m_captures << m_alarmPanel->focusOrder();
    wireKeyboard(order);
}

void TracePage::scheduleRetrace()
{
    // A hidden page only marks itself dirty; showEvent runs the trace when the page is shown.
    m_dirty = true;
    if (isVisible())
        m_debounce.start();
}

void TracePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // If the timer is still running, its timeout will retrace, so this would only trace twice.
    if (m_dirty && !m_debounce.isActive())
        retrace();
    // The page takes the focus so the stepping keys work at once.
    setFocus();
}

void TracePage::retrace()
{
    m_dirty = false;
    m_debounce.stop();
    // Each run has its own flag held by a shared_ptr. The old job keeps its flag alive and sees it
    // raised, while the new job's flag stays false.
    if (m_cancel)
        m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    // Results carry this number; any result with an older number is dropped on arrival.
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
    // The editor's whole text: a line too long to lay out is shown cut, and its buffer then
    // holds less than the text.
    std::string subject(m_window.sourceEditor().utf8View().substr(0, options.maxSubjectBytes + 4));

    // The job gets its own copies of the options, pattern and subject. It touches the page only
    // through postToGui, and the destructor waits for it.
    m_pool.start([this, generation, cancel = m_cancel, options, pattern = std::move(pattern),
                  subject = std::move(subject)] {
        auto view = regex::buildTraceView(pattern, subject, options, cancel.get());
        view->generation = generation;
        // A cancelled run posts nothing, so an outdated trace never reaches the page.
        if (cancel->load())
            return;
        // The trace is posted before the alarm check starts, so stepping can begin while the check
        // still runs.
        runs::postToGui(this, [this, view] { adopt(view); });

        regex::AlarmOptions alarmOptions;
        alarmOptions.caseSensitive = options.caseSensitive;
        alarmOptions.multiline = options.multiline;
        alarmOptions.cancel = cancel.get();
        regex::BacktrackAlarm alarm;
        // No alarm check is made when the expression did not compile or was too large to trace;
        // alarm then stays default-constructed.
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

// Runs on the GUI thread. A view from a superseded run is ignored, and m_busy stays set for the
// newer one.
void TracePage::adopt(std::shared_ptr<TraceView> view)
{
    if (view->generation != m_generation)
        return;
    m_session.adopt(std::move(view));
    m_busy = false;
    const Trace& t = m_session.view()->trace;

    m_expressionView->setUtf8Text(t.pattern());
    m_sourceView->setUtf8Text(t.subject());
    // The texts were just replaced, so the old mark ranges no longer apply and are forgotten
    // rather than cleared.
    m_nodeMark = m_offsetMark = m_shadeMark = {0, 0};
    m_attemptModel->setView(m_session.sharedView());
    // One row per group plus row 0 for the whole match; e.g. two groups give three rows. The
    // content column starts empty and showCurrent fills it.
    m_captures->setRowCount(static_cast<int>(t.captureCount() + 1));
    for (std::size_t g = 0; g <= t.captureCount(); ++g) {
        m_captures->setItem(static_cast<int>(g), 0, new QTableWidgetItem(QString::number(g)));
        m_captures->setItem(static_cast<int>(g), 1,
                            new QTableWidgetItem(g == 0 ? QStringLiteral("（整个匹配）")
                                                        : QString::fromStdString(t.groupName(g))));
        m_captures->setItem(static_cast<int>(g), 2, new QTableWidgetItem);
    }
    markBreakpoints();
    // The previous alarm is hidden; only showAlarm, called from adoptAlarm, hands the panel the
    // new one.
    m_alarmPanel->hide();

    QStringList notes;
    if (!t.endMessage().empty())
        notes << QString::fromStdString(t.endMessage());
    if (!t.cutMessage().empty())
        notes << QString::fromStdString(t.cutMessage());
    // A complete trace with no steps means the engine never tried.
    if (t.end() == regex::TraceEnd::Complete && t.steps().empty())
        notes << QStringLiteral("引擎没有走任何一步：它事先就知道这段文字里不会有匹配。");
    m_state->setText(notes.join(QLatin1Char(' ')));
    showTotals();

    const std::size_t count = t.steps().size();
    {
        // Blocked so that setRange clamping the slider's value does not call goToStep.
        const QSignalBlocker block(m_slider);
        m_slider->setRange(0, count == 0 ? 0 : static_cast<int>(count - 1));
    }
    showCurrent();
    emit traced();
}

void TracePage::adoptAlarm(std::uint64_t generation, regex::BacktrackAlarm alarm)
{
    // An alarm from an older run is ignored, so it never marks a different expression.
    if (generation != m_generation)
        return;
    m_alarm = std::move(alarm);
    m_alarmDone = true;
    showAlarm();
    emit alarmChecked();
}

void TracePage::showTotals()
{
    const TraceView* view = m_session.view();
    if (!view) {
        m_totals->clear();
        return;
    }
    const Trace& t = view->trace;
    // Each count is passed through thousands before it is shown.
    m_totals->setText(QStringLiteral("步数 %1　回溯 %2　尝试 %3　匹配 %4")
                          .arg(thousands(t.steps().size()), thousands(t.backtrackCount()),
                               thousands(t.attempts().size()), thousands(t.matches().size())));
}

// An empty or reversed range does nothing. Scintilla fills from a start position and a length, so
// to − from is the length.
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

// Only the ranges marked last time are cleared, not the whole text, and the marks are then redrawn
// for the session's current step.
void TracePage::showCurrent()
{
    const TraceView* view = m_session.view();
    if (!view)
        return;
    const Trace& t = view->trace;
    clear(*m_expressionView, m_nodeIndicator, m_nodeMark.first, m_nodeMark.second);
    clear(*m_sourceView, m_offsetIndicator, m_offsetMark.first, m_offsetMark.second);
    clear(*m_sourceView, m_shadeIndicator, m_shadeMark.first, m_shadeMark.second);
    m_nodeMark = m_offsetMark = m_shadeMark = {0, 0};
    // With no steps every capture row reads as not having taken part.
    if (t.steps().empty()) {
        m_stepLabel->setText(QStringLiteral("没有步骤"));
        for (int g = 0; g < m_captures->rowCount(); ++g)
            m_captures->item(g, 2)->setText(QStringLiteral("未参与"));
        return;
    }
    const std::size_t i = m_session.current();
    const TraceStep& s = t.steps()[i];
    // attemptOf maps the step number to the attempt that contains it.
    const std::size_t attemptIndex = t.attemptOf(i);
    const TraceAttempt& a = t.attempts()[attemptIndex];

    // The node in the expression.
    const int node = view->stepNodes[i];
    if (node >= 0) {
        const regex::ExpressionNode& n = view->tree.nodes[static_cast<std::size_t>(node)];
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
    // The mark covers one whole UTF-8 character at the offset. At the end of the subject it is
    // empty and fill draws nothing.
    const std::size_t next = offset < subject.size() ? offset + regex::utf8CharLengthAt(subject, offset) : offset;
    m_offsetMark = {offset, next};
    fill(*m_sourceView, m_offsetIndicator, offset, next);
    // Shades from the attempt's start to the current offset in either order; e.g. start 5 and
    // offset 9 give [5, 9).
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
            .arg(QString::fromStdString(regex::positionText(*view, offset)))
            .arg(s.backtrack() ? QStringLiteral("　回溯") : QString()));
    {
        // Blocked so that setting the slider does not call goToStep and redraw a second time.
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

// Every move redraws only when the session reports that the current step changed.
void TracePage::moved(bool changed)
{
    if (changed)
        showCurrent();
}

void TracePage::goToStep(std::size_t step)
{
    moved(m_session.goToStep(step));
}

void TracePage::stepForward()
{
    moved(m_session.stepForward());
}

void TracePage::stepBack()
{
    moved(m_session.stepBack());
}

void TracePage::firstStep()
{
    moved(m_session.firstStep());
}

void TracePage::lastStep()
{
    moved(m_session.lastStep());
}

void TracePage::nextMatch()
{
    moved(m_session.nextMatch());
}

void TracePage::previousMatch()
{
    moved(m_session.previousMatch());
}

void TracePage::nextBacktrack()
{
    moved(m_session.nextBacktrack());
}

void TracePage::continueToBreakpoint(bool forward)
{
    moved(m_session.continueToBreakpoint(forward));
}

// Each toggle redraws all breakpoint marks, which also updates the explain page.
void TracePage::toggleBreakpointOnNode(int node)
{
    m_session.toggleBreakpointOnNode(node);
    markBreakpoints();
}

void TracePage::toggleBreakpointSpan(std::size_t begin, std::size_t end)
{
    m_session.toggleBreakpointSpan(begin, end);
    markBreakpoints();
}

void TracePage::toggleBreakpointAt(std::size_t expressionByte)
{
    m_session.toggleBreakpointAt(expressionByte);
    markBreakpoints();
}

// Adds the explain page's tree to the event filter for F9, and gives it a context menu to toggle a
// breakpoint on a row's span.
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
        // Only a row that maps to an explanation row gets a menu. The label depends on whether
        // that exact span already has a breakpoint.
        const Explanation* e = m_explain ? m_explain->explanation() : nullptr;
        const int row = m_explain ? m_explain->model()->rowOf(index) : -1;
        if (!e || row < 0)
            return;
        const ExplainRow& r = e->rows[static_cast<std::size_t>(row)];
        QMenu menu(tree);
        const bool set = m_session.hasBreakpointSpan(r.begin, r.end);
        QAction* toggle =
            menu.addAction(set ? QStringLiteral("取消断点") : QStringLiteral("设置断点（跟踪）"));
        if (menu.exec(tree->viewport()->mapToGlobal(at)) == toggle)
            toggleBreakpointSpan(r.begin, r.end);
    });
}

// Clears the whole view and then redraws every span. A span ending past the current text (kept
// from a longer expression) is not drawn there, but the explain page still gets the full list.
void TracePage::markBreakpoints()
{
    const std::size_t length = m_expressionView->utf8Length();
    clear(*m_expressionView, m_breakIndicator, 0, length);
    if (m_explain)
        m_explain->model()->setBreakpoints(m_session.breakpoints());
    for (const auto& [begin, end] : m_session.breakpoints())
        if (end <= length)
            fill(*m_expressionView, m_breakIndicator, begin, end);
}

void TracePage::showAlarm()
{
    // Pattern is empty when no trace has arrived, so every part is then skipped. Parts are drawn
    // only when the alarm is raised and they lie within the text.
    clear(*m_expressionView, m_partIndicator, 0, m_expressionView->utf8Length());
    const std::string& pattern =
        m_session.view() ? m_session.view()->trace.pattern() : std::string();
    if (m_alarm.raised)
        for (const regex::AlarmPart& p : m_alarm.parts)
            if (p.end <= pattern.size())
                fill(*m_expressionView, m_partIndicator, p.begin, p.end);
    m_alarmPanel->present(m_alarm, pattern);
}

void TracePage::onAttemptRowActivated(const QModelIndex& index)
{
    // Ignores the changes showCurrent makes itself, and rows picked before any trace exists.
    if (m_syncingSelection || !index.isValid() || !m_session.view())
        return;
    goToStep(m_attemptModel->stepOf(index));
}

bool TracePage::eventFilter(QObject* watched, QEvent* event)
{
    // Only a key press asks the explain page for its view: the view also has events while the
    // page is being destroyed, when the page is no longer one to ask.
    const bool keyPress = event->type() == QEvent::KeyPress;
    const bool fromExplain = keyPress && m_explain && watched == m_explain->view();
    // Key presses from filtered children go to childKey; a key it handles is consumed before the
    // child sees it.
    if (keyPress && watched != this && !fromExplain && childKey(watched, static_cast<QKeyEvent*>(event)))
        return true;
    // F9 in the explain tree toggles the span of its selected row, and the key is consumed even
    // when no row is valid.
    if (fromExplain && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F9) {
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
        // SCI_POSITIONFROMPOINTCLOSE gives −1 when the point is not near any character; the
        // remembered byte then stays unchanged.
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
    if (stepKey(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

// Maps keys to moves: the arrows step, or with Ctrl jump between matches; Home and End go to the
// ends; F8 continues forward, or backward with Shift; F9 toggles at the remembered byte; B goes to
// the next backtrack. Ctrl+B and every other key return false, so the caller passes them on.
bool TracePage::stepKey(const QKeyEvent* event)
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
        if (ctrl)
            return false;
        nextBacktrack();
        break;
    default:
        return false;
    }
    return true;
}

bool TracePage::childKey(QObject* child, const QKeyEvent* event)
{
    const int key = event->key();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Escape closes the debugger window from any filtered child.
    if (key == Qt::Key_Escape) {
        m_window.close();
        return true;
    }
    // F9 in the expression view uses the caret, not the last click.
    if (child == m_expressionView && key == Qt::Key_F9) {
        // The part under the caret, which the keyboard moves in this view.
        m_expressionClickByte = static_cast<std::size_t>(
            m_expressionView->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
        toggleBreakpointAt(m_expressionClickByte);
        return true;
    }
    // The copy shortcut in the attempt tree copies the current row as tab-separated cells.
    if (child == m_attempts && event->matches(QKeySequence::Copy)) {
        copyAttemptRow();
        return true;
    }
    // The page's own keys work wherever the focus is on the page; a child keeps the keys it
    // moves within (rows, the caret, the slider), except the buttons, which step.
    const bool pageKey = key == Qt::Key_F8 || key == Qt::Key_F9 || (key == Qt::Key_B && !ctrl) ||
                         (ctrl && (key == Qt::Key_Left || key == Qt::Key_Right));
    const bool button = qobject_cast<QPushButton*>(child) != nullptr;
    const bool buttonKey = button && (key == Qt::Key_Left || key == Qt::Key_Right ||
                                      key == Qt::Key_Home || key == Qt::Key_End);
    // Other keys reach stepKey only when they are page keys or a step key on a button. For
    // example, Left in the attempt tree stays with the tree, but on a button it steps back.
    return (pageKey || buttonKey) && stepKey(event);
}

void TracePage::copyAttemptRow()
{
    const QModelIndex current = m_attempts->currentIndex();
    if (!current.isValid())
        return;
    QStringList cells;
    for (int c = 0; c < m_attemptModel->columnCount(); ++c)
        cells << current.siblingAtColumn(c).data().toString();
    QGuiApplication::clipboard()->setText(cells.join(QLatin1Char('\t')));
}

void TracePage::wireKeyboard(const QList<QWidget*>& order)
{
    // Every control takes the focus from Tab in reading order; the mouse does not move the
    // focus off the page, so the stepping keys keep working after a click.
    for (QWidget* w : order) {
        if (w != m_alarmPanel->input()) // text is selected there with the mouse
            w->setFocusPolicy(Qt::TabFocus);
        w->installEventFilter(this);
    }
    // Consecutive pairs are chained, so Tab follows the list from start to end.
    for (int k = 1; k < order.size(); ++k)
        setTabOrder(order[k - 1], order[k]);
    // Only caret moves while the view has the focus count as the user's choice. The SCI_GOTOPOS
    // calls in showCurrent, made while the page has the focus, leave the remembered byte alone.
    connect(m_expressionView, &QsciScintilla::cursorPositionChanged, this, [this] {
        if (m_expressionView->hasFocus())
            m_expressionClickByte = static_cast<std::size_t>(
                m_expressionView->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    });
}

} // namespace nimra::debugger
