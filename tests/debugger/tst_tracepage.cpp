#include "../app/AppFixture.h"
#include "debugger/Debugger.h"
#include "debugger/DebuggerWindow.h"
#include "debugger/ExplainPage.h"
#include "debugger/TracePage.h"
#include "ui/RichEdit.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>

#include <algorithm>
#include <ctime>

using nimra::debugger::DebuggerWindow;
using nimra::debugger::TracePage;
namespace ui = nimra::ui;

namespace {

// The main window with the debugger open on its "跟踪" page, tracing the given texts.
struct TraceFixture {
    AppFixture app;
    DebuggerWindow* window = nullptr;
    TracePage* page = nullptr;

    TraceFixture(const QString& expression, const QString& source, bool caseSensitive = true,
                 bool global = false)
    {
        app.setOption(ui::kIgnoreCase, caseSensitive);
        app.setOption(ui::kGlobalMode, global);
        app.setTexts(expression, source);
        window = &app.controller->debugger().window();
        page = window->findChild<TracePage*>(QStringLiteral("页面_跟踪"));
        QSignalSpy traced(page, &TracePage::traced);
        window->open(QStringLiteral("跟踪"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(traced.count() > 0 || traced.wait(10000));
    }

    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(page, static_cast<Qt::Key>(k), m);
    }
    QString text(const char* name) const
    {
        return page->findChild<QLabel*>(QString::fromUtf8(name))->text();
    }
    QString capture(int group) const
    {
        return page->findChild<QTableWidget*>(QStringLiteral("表格_捕获"))->item(group, 2)->text();
    }
    ui::RichEdit* view(const char* name) const
    {
        return page->findChild<ui::RichEdit*>(QString::fromUtf8(name));
    }
    // Whether any of the view's indicators covers the byte at pos.
    static bool marked(ui::RichEdit* v, long pos)
    {
        return v->SendScintilla(QsciScintillaBase::SCI_INDICATORALLONFOR,
                                static_cast<unsigned long>(pos)) != 0;
    }
    bool retraced(QSignalSpy& spy) { return spy.count() > 0 || spy.wait(10000); }
};

qint64 threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

} // namespace

class TestTracePage : public QObject {
    Q_OBJECT
private slots:
    void pageIsAppendedToTheWindow();
    void keysStepThroughABacktrackingRun();
    void breakpointsAndContinue();
    void breakpointFromTheExplainTree();
    void matchesAndFoldedView();
    void positionsAreCharacters();
    void keyboardReachesEveryControl();
    void fitsItsDefaultSize();
    void editingRetracesAndKeepsThePlace();
    void alarmShowsPartsInputAndGrowth();
    void safeExpressionRaisesNoAlarm();
    void badExpressionAndLargeSource();
    void millionStepTraceAnswersEveryKeyQuickly();
};

void TestTracePage::pageIsAppendedToTheWindow()
{
    TraceFixture f(QStringLiteral("a"), QStringLiteral("a"));
    QTabWidget* tabs = f.window->pages();
    // Right after 解释; the pages added since come after it.
    QCOMPARE(tabs->tabText(0), QStringLiteral("解释"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("跟踪"));
    QCOMPARE(tabs->widget(1), f.page);
    QCOMPARE(tabs->currentWidget(), f.page);
}

void TestTracePage::keysStepThroughABacktrackingRun()
{
    // (a|ab)c over abc: the first alternative fits, c does not, the engine goes back for "ab".
    TraceFixture f(QStringLiteral("(a|ab)c"), QStringLiteral("abc"));
    QCOMPARE(f.text("标签_跟踪统计"), QStringLiteral("步数 9　回溯 1　尝试 1　匹配 1"));
    QCOMPARE(f.page->currentStep(), std::size_t(0));
    QCOMPARE(f.capture(1), QStringLiteral("未参与"));

    f.key(Qt::Key_Right);
    f.key(Qt::Key_Right);
    f.key(Qt::Key_Right);
    QCOMPARE(f.page->currentStep(), std::size_t(3));
    QCOMPARE(f.capture(1), QStringLiteral("a"));
    QCOMPARE(f.capture(0), QStringLiteral("a"));
    // At c (byte 6 of the expression), subject offset 1: both marked, offset 0 shaded.
    QVERIFY(f.marked(f.view("跟踪_表达式"), 6));
    QVERIFY(!f.marked(f.view("跟踪_表达式"), 3));
    QVERIFY(f.marked(f.view("跟踪_源文本"), 1));
    QVERIFY(f.marked(f.view("跟踪_源文本"), 0));
    QVERIFY(!f.marked(f.view("跟踪_源文本"), 2));

    f.key(Qt::Key_Right); // back into the group for its second alternative
    QCOMPARE(f.page->currentStep(), std::size_t(4));
    QVERIFY(f.text("标签_当前步").contains(QStringLiteral("回溯")));
    QCOMPARE(f.capture(1), QStringLiteral("未参与"));
    QVERIFY(f.marked(f.view("跟踪_表达式"), 3));
    QVERIFY(!f.marked(f.view("跟踪_表达式"), 6));

    f.key(Qt::Key_Left);
    QCOMPARE(f.page->currentStep(), std::size_t(3));
    f.key(Qt::Key_End);
    QCOMPARE(f.page->currentStep(), std::size_t(8));
    QCOMPARE(f.capture(0), QStringLiteral("abc"));
    QCOMPARE(f.capture(1), QStringLiteral("ab"));
    f.key(Qt::Key_Right); // nothing past the last step
    QCOMPARE(f.page->currentStep(), std::size_t(8));
    f.key(Qt::Key_Home);
    QCOMPARE(f.page->currentStep(), std::size_t(0));
    f.key(Qt::Key_Left);
    QCOMPARE(f.page->currentStep(), std::size_t(0));
    f.key(Qt::Key_B);
    QCOMPARE(f.page->currentStep(), std::size_t(4));

    // The buttons and the slider do the same.
    QTest::mouseClick(f.page->findChild<QPushButton*>(QStringLiteral("按钮_下一步")),
                      Qt::LeftButton);
    QCOMPARE(f.page->currentStep(), std::size_t(5));
    QTest::mouseClick(f.page->findChild<QPushButton*>(QStringLiteral("按钮_第一步")),
                      Qt::LeftButton);
    QCOMPARE(f.page->currentStep(), std::size_t(0));
    auto* slider = f.page->findChild<QSlider*>(QStringLiteral("滑块_步骤"));
    QCOMPARE(slider->maximum(), 8);
    slider->setValue(7);
    QCOMPARE(f.page->currentStep(), std::size_t(7));
    QCOMPARE(f.capture(1), QStringLiteral("ab"));
}

void TestTracePage::breakpointsAndContinue()
{
    TraceFixture f(QStringLiteral("(a|ab)c"), QStringLiteral("abc"));
    // A breakpoint on c: F8 runs to each step at c, Shift+F8 back.
    f.page->toggleBreakpointAt(6);
    QCOMPARE(f.page->breakpointCount(), std::size_t(1));
    f.key(Qt::Key_F8);
    QCOMPARE(f.page->currentStep(), std::size_t(3));
    f.key(Qt::Key_F8);
    QCOMPARE(f.page->currentStep(), std::size_t(7));
    f.key(Qt::Key_F8); // no further one: stays
    QCOMPARE(f.page->currentStep(), std::size_t(7));
    f.key(Qt::Key_F8, Qt::ShiftModifier);
    QCOMPARE(f.page->currentStep(), std::size_t(3));

    // A breakpoint on the group holds for every part of it; toggling again removes it.
    f.page->toggleBreakpointAt(6);
    f.page->toggleBreakpointAt(0);
    f.key(Qt::Key_Home);
    f.key(Qt::Key_F8);
    QCOMPARE(f.page->currentStep(), std::size_t(1)); // a inside the group
    QVERIFY(f.marked(f.view("跟踪_表达式"), 5));     // the group's breakpoint box reaches its ")"

    // Double-clicking a part of the expression view toggles its breakpoint.
    ui::RichEdit* expression = f.view("跟踪_表达式");
    const QPoint at(
        int(expression->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0ul, 6l)) + 2,
        int(expression->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0ul, 6l)) + 4);
    QTest::mouseDClick(expression->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(f.page->breakpointCount(), std::size_t(2));
    f.key(Qt::Key_F9); // F9 toggles at the same place
    QCOMPARE(f.page->breakpointCount(), std::size_t(1));
}

void TestTracePage::breakpointFromTheExplainTree()
{
    TraceFixture f(QStringLiteral("(a|ab)c"), QStringLiteral("abc"));
    auto* explain = f.window->findChild<nimra::debugger::ExplainPage*>();
    QVERIFY(explain);
    QVERIFY(explain->explanation() ||
            QSignalSpy(explain, &nimra::debugger::ExplainPage::explained).wait(10000));
    const int row = explain->explanation()->rowAt(6, 7); // the c
    QVERIFY(row >= 0);
    explain->view()->setCurrentIndex(explain->model()->indexOfRow(row));
    QTest::keyClick(explain->view(), Qt::Key_F9);
    QCOMPARE(f.page->breakpointCount(), std::size_t(1));
    // The row carries the mark, and says so to a screen reader.
    const QModelIndex index = explain->model()->indexOfRow(row);
    QVERIFY(!explain->model()->data(index, Qt::DecorationRole).isNull());
    QCOMPARE(explain->model()->data(index, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("断点"));
    QVERIFY(explain->model()->data(explain->model()->indexOfRow(0), Qt::DecorationRole).isNull());
    f.key(Qt::Key_F8);
    QCOMPARE(f.page->currentStep(), std::size_t(3));
    QTest::keyClick(explain->view(), Qt::Key_F9);
    QCOMPARE(f.page->breakpointCount(), std::size_t(0));
    QVERIFY(explain->model()->data(index, Qt::DecorationRole).isNull());
}

void TestTracePage::matchesAndFoldedView()
{
    // Global: three attempts at a, two of them matches ("xa" and "a").
    TraceFixture f(QStringLiteral("x?a"), QStringLiteral("xab a"), true, true);
    const nimra::regex::Trace& t = f.page->view()->trace;
    QCOMPARE(t.matches().size(), std::size_t(2));
    const auto lastOf = [&](std::size_t m) {
        const auto& a = t.attempts()[t.matches()[m].attempt];
        return a.firstStep + a.stepCount - 1;
    };
    f.key(Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(f.page->currentStep(), lastOf(0));
    QCOMPARE(f.capture(0), QStringLiteral("xa"));
    f.key(Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(f.page->currentStep(), lastOf(1));
    f.key(Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(f.page->currentStep(), lastOf(0));

    auto* tree = f.page->findChild<QTreeView*>(QStringLiteral("树_尝试"));
    QAbstractItemModel* model = tree->model();
    QCOMPARE(model->rowCount(), int(t.attempts().size()));
    const int last = model->rowCount() - 1;
    QCOMPARE(model->index(0, 4).data().toString(), QStringLiteral("成功"));
    // Selecting an attempt row jumps to its first step; an opened row's steps jump to themselves.
    tree->setCurrentIndex(model->index(last, 0));
    QCOMPARE(f.page->currentStep(), t.attempts()[std::size_t(last)].firstStep);
    tree->expand(model->index(last, 0));
    const QModelIndex second = model->index(1, 0, model->index(last, 0));
    tree->setCurrentIndex(second);
    QCOMPARE(f.page->currentStep(), t.attempts()[std::size_t(last)].firstStep + 1);
    // Stepping keeps the folded view on the current row.
    f.key(Qt::Key_Left);
    QCOMPARE(tree->currentIndex(), model->index(0, 0, model->index(last, 0)));
}

void TestTracePage::positionsAreCharacters()
{
    TraceFixture f(QStringLiteral("\\d{4}-\\d{2}"), QStringLiteral("年份：2024-05，以及1999-12"), true, true);
    const nimra::regex::Trace& t = f.page->view()->trace;
    const auto& first = t.attempts()[t.matches()[0].attempt];
    f.page->goToStep(first.firstStep);
    QVERIFY(f.text("标签_当前步").contains(QStringLiteral("位置 3（字节 9）")));
    auto* tree = f.page->findChild<QTreeView*>(QStringLiteral("树_尝试"));
    QAbstractItemModel* model = tree->model();
    const int row = int(t.matches()[0].attempt);
    QCOMPARE(model->index(row, 1).data().toString(), QStringLiteral("3"));
    QCOMPARE(model->index(row, 2).data().toString(), QStringLiteral("10"));
    QCOMPARE(model->index(0, 1, model->index(row, 0)).data().toString(), QStringLiteral("3"));
    // A step row's item stands under 结果 / 项, not under 最远.
    QCOMPARE(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("结果 / 项"));
    QCOMPARE(model->index(0, 2, model->index(row, 0)).data().toString(), QString());
    QCOMPARE(model->index(0, 4, model->index(row, 0)).data().toString(), QStringLiteral("\\d{4}"));
}

void TestTracePage::keyboardReachesEveryControl()
{
    TraceFixture f(QStringLiteral("(a|ab)c"), QStringLiteral("abc"));
    QApplication::setActiveWindow(f.window);
    QVERIFY(QTest::qWaitForWindowActive(f.window));
    f.page->setFocus();
    // Tab visits every control in reading order.
    QStringList visited;
    for (int k = 0; k < 16; ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    const QStringList expected{QStringLiteral("跟踪_表达式"), QStringLiteral("按钮_第一步"),
                               QStringLiteral("按钮_上一步"), QStringLiteral("按钮_下一步"),
                               QStringLiteral("按钮_最后一步"), QStringLiteral("按钮_上一个匹配"),
                               QStringLiteral("按钮_下一个匹配"), QStringLiteral("按钮_下一次回溯"),
                               QStringLiteral("按钮_断点"), QStringLiteral("按钮_继续"),
                               QStringLiteral("滑块_步骤"), QStringLiteral("跟踪_源文本"),
                               QStringLiteral("树_尝试"), QStringLiteral("表格_捕获")};
    QCOMPARE(visited.mid(0, expected.size()), expected);

    // A button takes Space, and the stepping keys still step.
    auto* next = f.page->findChild<QPushButton*>(QStringLiteral("按钮_下一步"));
    next->setFocus();
    QTest::keyClick(next, Qt::Key_Space);
    QCOMPARE(f.page->currentStep(), std::size_t(1));
    QTest::keyClick(next, Qt::Key_Right);
    QCOMPARE(f.page->currentStep(), std::size_t(2));
    QTest::keyClick(next, Qt::Key_B);
    QCOMPARE(f.page->currentStep(), std::size_t(4));

    // The caret of the expression view picks the part for F9.
    ui::RichEdit* expression = f.view("跟踪_表达式");
    expression->setFocus();
    expression->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 6ul);
    QTest::keyClick(expression, Qt::Key_F9);
    QCOMPARE(f.page->breakpointCount(), std::size_t(1));
    f.page->firstStep();
    QTest::keyClick(expression, Qt::Key_F8);
    QCOMPARE(f.page->currentStep(), std::size_t(3)); // at c

    // The attempts: rows with the arrows, opened with →, copied with Ctrl+C.
    auto* tree = f.page->findChild<QTreeView*>(QStringLiteral("树_尝试"));
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Right);
    QVERIFY(tree->isExpanded(tree->model()->index(0, 0)));
    QTest::keyClick(tree, Qt::Key_Down);
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(f.page->currentStep(), std::size_t(1));
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("第 2 步\t0\t\t\ta"));

    // Escape closes the window, from a control of the page and from the 解释 page.
    QTest::keyClick(tree, Qt::Key_Escape);
    QVERIFY(!f.window->isVisible());
    f.window->open(QStringLiteral("解释"));
    auto* explain = f.window->findChild<nimra::debugger::ExplainPage*>();
    QTest::keyClick(explain->view(), Qt::Key_Escape);
    QVERIFY(!f.window->isVisible());
}

// At the window's default size, with the alarm up, every column is in sight, the lists show
// several rows, and the alarm's words are all there or can be scrolled to.
void TestTracePage::fitsItsDefaultSize()
{
    TraceFixture f(QStringLiteral("(a+)+$"), QStringLiteral("aaaa ab aab aaab"), true, true);
    QSignalSpy checked(f.page, &TracePage::alarmChecked);
    QVERIFY(f.page->alarm() || checked.wait(30000));
    QCOMPARE(f.window->size(), QSize(DebuggerWindow::kDefaultWidth, DebuggerWindow::kDefaultHeight));
    QVERIFY(f.page->findChild<QFrame*>(QStringLiteral("面板_回溯警报"))->isVisible());
    QTest::qWait(50); // the panel's layout settles

    auto* tree = f.page->findChild<QTreeView*>(QStringLiteral("树_尝试"));
    int used = 0;
    for (int c = 0; c < 4; ++c)
        used += tree->header()->sectionSize(c);
    QVERIFY2(used + tree->fontMetrics().horizontalAdvance(QStringLiteral("失败：a")) <=
                 tree->viewport()->width(),
             "步数 and 结果 are in sight");
    const int row = tree->sizeHintForRow(0);
    QVERIFY2(tree->viewport()->height() >= 4 * row, "the attempts show four rows or more");
    auto* captures = f.page->findChild<QTableWidget*>(QStringLiteral("表格_捕获"));
    QVERIFY(captures->viewport()->height() >= 3 * captures->rowHeight(0));

    auto* reason = f.page->findChild<QLabel*>(QStringLiteral("标签_回溯原因"));
    auto* scroll = f.page->findChild<QScrollArea*>(QStringLiteral("滚动_回溯原因"));
    QVERIFY(reason->height() <= scroll->viewport()->height() ||
            scroll->verticalScrollBar()->maximum() >= reason->height() - scroll->viewport()->height());
    QVERIFY(scroll->viewport()->height() >= 2 * reason->fontMetrics().height());
    auto* growth = f.page->findChild<QTableWidget*>(QStringLiteral("表格_步数增长"));
    QVERIFY(growth->viewport()->height() >= 3 * growth->rowHeight(0));
    // A larger window gives the room to the lists.
    const int before = tree->viewport()->height();
    f.window->resize(f.window->width(), f.window->height() + 300);
    QTest::qWait(50);
    QVERIFY(tree->viewport()->height() > before + 100);
}

void TestTracePage::editingRetracesAndKeepsThePlace()
{
    TraceFixture f(QStringLiteral("(a|ab)c"), QStringLiteral("abc"));
    f.page->goToStep(5);
    QSignalSpy traced(f.page, &TracePage::traced);
    // Editing the source in the main window re-traces after a short pause, back at the same
    // step of the same match.
    f.app.window().sourceEditor->setUtf8Text("abc abc");
    f.app.window().sourceEditor->setUtf8Text("xabc");
    QVERIFY(f.retraced(traced));
    QCOMPARE(traced.count(), 1); // one trace for both edits
    QCOMPARE(f.page->view()->trace.subject(), std::string("xabc"));
    const auto& a = f.page->view()->trace.attempts()[f.page->view()->trace.matches()[0].attempt];
    QCOMPARE(f.page->currentStep(), a.firstStep + 5);

    // The expression and the toolbar options too.
    traced.clear();
    f.app.window().expressionEditor->setUtf8Text("(A|AB)c");
    QVERIFY(f.retraced(traced));
    QCOMPARE(f.page->view()->trace.matches().size(), std::size_t(0));
    traced.clear();
    f.app.setOption(ui::kIgnoreCase, false);
    QVERIFY(f.retraced(traced));
    QCOMPARE(f.page->view()->trace.matches().size(), std::size_t(1));
}

void TestTracePage::alarmShowsPartsInputAndGrowth()
{
    TraceFixture f(QStringLiteral("(a+)+$"), QStringLiteral("aaaa"));
    QSignalSpy checked(f.page, &TracePage::alarmChecked);
    QVERIFY(f.page->alarm() || checked.wait(30000));
    auto* panel = f.page->findChild<QFrame*>(QStringLiteral("面板_回溯警报"));
    QVERIFY(panel->isVisible());
    QCOMPARE(f.text("标签_回溯警报"), QStringLiteral("可能出现灾难性回溯"));
    QVERIFY(f.text("标签_回溯原因").contains(QStringLiteral("(a+)+")));
    const QString input = f.page->findChild<QLineEdit*>(QStringLiteral("编辑框_爆炸输入"))->text();
    QVERIFY(input.startsWith(QStringLiteral("aaaaaaaaaa")));
    // At least three counts measured below the cap, then the one that reached it; the growth
    // is said, and drawn.
    auto* growth = f.page->findChild<QTableWidget*>(QStringLiteral("表格_步数增长"));
    QVERIFY(growth->rowCount() >= 4);
    const int last = growth->rowCount() - 1;
    for (int r = 0; r < last; ++r)
        QVERIFY(!growth->item(r, 2)->text().startsWith(QStringLiteral("≥")));
    QCOMPARE(growth->item(last, 2)->text(), QStringLiteral("≥ 1,000,000"));
    QVERIFY(f.text("标签_回溯原因").contains(QStringLiteral("指数增长（每多重复一次，步数约乘以 ")));
    QVERIFY(!f.text("标签_回溯原因").contains(QStringLiteral("：用程序")));
    QVERIFY(!f.text("标签_回溯原因").contains(QStringLiteral("。 ")));
    auto* plot = f.page->findChild<QWidget*>(QStringLiteral("图表_步数增长"));
    QVERIFY(plot && plot->isVisible());
    QVERIFY(plot->accessibleDescription().startsWith(QStringLiteral("指数增长")));
    // The part is marked in the page's expression view.
    QVERIFY(f.marked(f.view("跟踪_表达式"), 4));
}

void TestTracePage::safeExpressionRaisesNoAlarm()
{
    TraceFixture f(QStringLiteral("\\w+@\\w+\\.com"), QStringLiteral("me@example.com"));
    QSignalSpy checked(f.page, &TracePage::alarmChecked);
    QVERIFY(f.page->alarm() || checked.wait(30000));
    QVERIFY(!f.page->alarm()->raised);
    QVERIFY(!f.page->findChild<QFrame*>(QStringLiteral("面板_回溯警报"))->isVisible());
}

void TestTracePage::badExpressionAndLargeSource()
{
    TraceFixture f(QStringLiteral("(a"), QStringLiteral("a"));
    QVERIFY(f.text("标签_跟踪状态").contains(QStringLiteral("无法编译")));
    QCOMPARE(f.text("标签_当前步"), QStringLiteral("没有步骤"));
    f.key(Qt::Key_Right); // nothing to step through, nothing breaks
    f.key(Qt::Key_F8);

    QSignalSpy traced(f.page, &TracePage::traced);
    f.app.window().expressionEditor->setUtf8Text("z");
    f.app.window().sourceEditor->setUtf8Text(std::string(1536 * 1024, 'a') + "z");
    QVERIFY(f.retraced(traced));
    QVERIFY(f.text("标签_跟踪状态").contains(QStringLiteral("只跟踪了前 1 MB")));
    QCOMPARE(f.page->view()->trace.subject().size(), std::size_t(1) << 20);
}

void TestTracePage::millionStepTraceAnswersEveryKeyQuickly()
{
    TraceFixture f(QStringLiteral("(a+)+$"), QString(40, QLatin1Char('a')) + QStringLiteral("!"));
    const nimra::regex::Trace& t = f.page->view()->trace;
    QCOMPARE(t.steps().size(), std::size_t(1'000'000));
    QVERIFY(f.text("标签_跟踪状态").contains(QStringLiteral("1,000,000")));
    // Measured once the alarm's own search for a blowing input has finished with the machine.
    QSignalSpy checked(f.page, &TracePage::alarmChecked);
    QVERIFY(f.page->alarm() || checked.wait(60000));
    f.page->toggleBreakpointAt(4); // the $: reached only after long backtracking
    std::vector<qint64> times;
    const int keys[][2] = {{Qt::Key_End, 0},   {Qt::Key_Left, 0}, {Qt::Key_Home, 0},
                           {Qt::Key_Right, 0}, {Qt::Key_B, 0},    {Qt::Key_F8, 0},
                           {Qt::Key_F8, 0},    {Qt::Key_F8, 1},   {Qt::Key_Right, 1},
                           {Qt::Key_End, 0},   {Qt::Key_F8, 1},   {Qt::Key_Left, 0}};
    auto* source = f.view("跟踪_源文本");
    auto* expression = f.view("跟踪_表达式");
    for (int round = 0; round < 3; ++round)
        for (const auto& k : keys) {
            const qint64 before = threadCpuMs();
            f.key(k[0], k[1] ? Qt::ShiftModifier : Qt::NoModifier);
            source->viewport()->repaint();
            expression->viewport()->repaint();
            f.page->repaint();
            times.push_back(threadCpuMs() - before);
        }
    std::sort(times.begin(), times.end());
    // The work of each key, press to repainted page, as processor time of the window's thread:
    // on a machine shared with other work the wall clock measures the others (bench_trace
    // gives the wall-clock figures).
    QVERIFY2(times[times.size() / 2] <= 16, qPrintable(QString::number(times[times.size() / 2])));
    const qint64 ninetieth = times[times.size() * 9 / 10];
    QVERIFY2(ninetieth <= 16, qPrintable(QString::number(ninetieth)));

    // Tracing again never holds up the window: the old trace stays on show and keeps answering
    // until the new one is done.
    QSignalSpy traced(f.page, &TracePage::traced);
    QElapsedTimer timer;
    timer.start();
    f.page->retrace();
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(f.page->busy());
    f.key(Qt::Key_Home);
    QCOMPARE(f.page->currentStep(), std::size_t(0));
    QVERIFY(traced.wait(30000));
    QVERIFY(!f.page->busy());
}

QTEST_MAIN(TestTracePage)
#include "tst_tracepage.moc"
