// Live matching in the whole program: typing into the real editors (offscreen) brings results
// without a click, and only ever results of the texts on screen.

#include "AppFixture.h"
#include "debugger/Debugger.h"
#include "debugger/LibraryKeeper.h"
#include "library/LibraryFile.h"
#include "runs/LiveMatching.h"
#include "runs/LiveScheduler.h"

#include <QInputMethodEvent>
#include <QStatusBar>

using namespace nimra::ui;
using nimra::runs::RunCoordinator;

class TestLiveMatching : public QObject {
    Q_OBJECT
private slots:
    void resultsFollowTypingWithoutAClick();
    void staleResultsAreNeverShown_data();
    void staleResultsAreNeverShown();
    void toggleSurvivesARestart();
    void offMeansOnlyTheClickRuns();
    void aBadExpressionClearsTheOldResults();
    void aRunawayStopsWhileTypingGoesOn();
    void replaceModeFillsTheReplaceView();
    void aCompositionIsNeverRun();
    void coloursTooltipAndCaretFollowTheMatches();
    void aLongTextIsColouredWhereItIsSeen();
    void onlyAResultThatStaysCountsAsSettled();
};

namespace {

void switchOn(AppFixture& app)
{
    QAction* toggle = app.window().liveButton;
    if (!toggle->isChecked())
        toggle->trigger();
}

void typeInto(RichEdit* editor, const QString& text)
{
    editor->setFocus();
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClicks(editor, text);
}

// The matches on show against a fresh search of the expression over the source as they stand
// now; empty when they agree (or, for the first matches of a run still going on, when they are
// the fresh search's first ones).
QString disagreement(AppFixture& app, bool firstOnly = false)
{
    MainWindow& w = app.window();
    const auto& shown = w.tableModel->matches();
    const std::string pattern = w.expressionEditor->utf8Text();
    const std::string source = w.sourceEditor->utf8Text();
    nimra::regex::RegexObject fresh;
    const RunOptions& o = app.objects.runOptions;
    const bool found = fresh.Search(pattern, source, o.ignoreCaseChecked, o.multilineMode, o.globalMode);
    const auto expected = found ? fresh.matches() : nullptr;
    const std::size_t expectedCount = expected ? expected->count() : 0;
    const std::size_t shownCount = shown ? shown->count() : 0;
    if (firstOnly ? shownCount > expectedCount || shownCount == 0 : shownCount != expectedCount)
        return QStringLiteral("%1 matches shown, %2 expected for %3").arg(shownCount).arg(expectedCount)
            .arg(QString::fromStdString(pattern));
    if (shown && shown->subject() != source)
        return QStringLiteral("the matches were found in another text");
    for (std::size_t i = 0; i < shownCount; ++i)
        if (shown->start(i) != expected->start(i) || shown->end(i) != expected->end(i))
            return QStringLiteral("match %1 differs for %2").arg(i).arg(QString::fromStdString(pattern));
    return {};
}

} // namespace

// A pause in typing brings the table, listing and status of the expression as typed, while the
// run button, the toolbar, the focus and the caret stay as they were.
void TestLiveMatching::resultsFollowTypingWithoutAClick()
{
    AppFixture app;
    MainWindow& w = app.window();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    app.setOption(kGlobalMode, true);
    app.setTexts({}, QStringLiteral("a1 b22 c333"));
    switchOn(app);
    QSignalSpy shown(&app.controller->runs(), &RunCoordinator::liveResultShown);
    QSignalSpy clicks(&app.controller->runs(), &RunCoordinator::runFinished);
    typeInto(w.expressionEditor, QStringLiteral("\\d+"));
    QTRY_COMPARE_WITH_TIMEOUT(app.table().rowCount(), 3, 10000);
    QCOMPARE(app.cell(2, 0), QStringLiteral("333"));
    QVERIFY2(app.status().startsWith(QStringLiteral("匹配完毕，捕获数量：3 ")), qPrintable(app.status()));
    QVERIFY(!app.textView().isEmpty());
    QVERIFY(disagreement(app).isEmpty());
    QCOMPARE(clicks.count(), 0);
    QVERIFY(!shown.isEmpty());
    // Nothing of a click's run: the caption, the enabled toolbar, the focus and the caret.
    QCOMPARE(w.runButton->text(), QStringLiteral("正则匹配"));
    QVERIFY(w.runToolbar->isEnabled());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.expressionEditor));
    int line = -1, index = -1;
    w.expressionEditor->getCursorPosition(&line, &index);
    QCOMPARE(index, 3);

    // A change of the source text or of an option is followed too.
    typeInto(w.sourceEditor, QStringLiteral(" 4"));
    QTRY_COMPARE_WITH_TIMEOUT(app.table().rowCount(), 4, 10000);
    app.setOption(kGlobalMode, false);
    QTRY_COMPARE_WITH_TIMEOUT(app.table().rowCount(), 1, 10000);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.sourceEditor));
}

void TestLiveMatching::staleResultsAreNeverShown_data()
{
    QTest::addColumn<bool>("intoSource");
    QTest::newRow("typing the expression") << false;
    QTest::newRow("typing the source") << true;
}

// Keys typed faster than a run takes: every result that reaches the window is the answer to
// the texts on screen at that moment, and the last one to the final texts.
void TestLiveMatching::staleResultsAreNeverShown()
{
    QFETCH(bool, intoSource);
    AppFixture app;
    MainWindow& w = app.window();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    app.setOption(kGlobalMode, true);
    // Long enough that a run is still working when the next key comes.
    const QString text = QStringLiteral("ab12 cd345 ef6 ").repeated(20000);
    app.setTexts(intoSource ? QStringLiteral("[a-z]+\\d") : QString(), intoSource ? QString() : text);
    switchOn(app);
    app.controller->liveMatching().scheduler().setQuietMilliseconds(0);
    QStringList wrong;
    int results = 0;
    int firstResults = 0;
    connect(&app.controller->runs(), &RunCoordinator::liveResultShown, this, [&] {
        ++results;
        const QString problem = disagreement(app);
        if (!problem.isEmpty())
            wrong << problem;
    });
    connect(&app.controller->runs(), &RunCoordinator::liveFirstMatchesShown, this, [&] {
        ++firstResults;
        const QString problem = disagreement(app, true);
        if (!problem.isEmpty())
            wrong << QStringLiteral("first matches: ") + problem;
    });
    RichEdit* editor = intoSource ? w.sourceEditor : w.expressionEditor;
    const QString typed = intoSource ? QStringLiteral("x1 yy22 zzz333 ") : QStringLiteral("[a-f]+\\d+|\\s");
    editor->setFocus();
    for (const QChar c : typed) {
        QTest::keyClick(editor, c.toLatin1());
        QTest::qWait(3);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!app.controller->runs().isRunning() && results > 0, 20000);
    QTest::qWait(2 * nimra::runs::LiveScheduler::kQuietMs);
    QTRY_VERIFY_WITH_TIMEOUT(!app.controller->runs().isRunning(), 20000);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    QVERIFY(disagreement(app).isEmpty());
    QVERIFY(app.table().rowCount() > 0);
    // The text is long enough for the first matches to come ahead of the rest.
    if (!intoSource)
        QVERIFY(firstResults > 0);
}

// The toggle's state is kept in a file of its own and comes back at the next start, which
// answers the texts it restores without a click.
void TestLiveMatching::toggleSurvivesARestart()
{
    AppFixture app;
    app.setOption(kGlobalMode, true);
    app.setTexts(QStringLiteral("o"), QStringLiteral("foo"));
    QVERIFY(!app.window().liveButton->isChecked());
    switchOn(app);
    QVERIFY(QFile::exists(QString::fromStdString(nimra::runs::LiveMatching::stateFile(app.folder()))));
    app.restart();
    QVERIFY(app.window().liveButton->isChecked());
    QVERIFY(app.controller->liveMatching().isOn());
    QTRY_COMPARE_WITH_TIMEOUT(app.table().rowCount(), 1, 10000);
    QCOMPARE(app.cell(0, 0), QStringLiteral("o"));

    app.window().liveButton->trigger();
    app.restart();
    QVERIFY(!app.window().liveButton->isChecked());
    QTest::qWait(3 * nimra::runs::LiveScheduler::kQuietMs);
    QCOMPARE(app.table().rowCount(), 0);
}

void TestLiveMatching::offMeansOnlyTheClickRuns()
{
    AppFixture app;
    MainWindow& w = app.window();
    app.setTexts({}, QStringLiteral("abc"));
    QSignalSpy shown(&app.controller->runs(), &RunCoordinator::liveResultShown);
    typeInto(w.expressionEditor, QStringLiteral("b"));
    QTest::qWait(3 * nimra::runs::LiveScheduler::kQuietMs);
    QCOMPARE(app.table().rowCount(), 0);
    QCOMPARE(shown.count(), 0);
    QVERIFY(app.run());
    QCOMPARE(app.table().rowCount(), 1);
    QCOMPARE(w.runButton->text(), QStringLiteral("正则匹配"));
}

// An expression that does not compile leaves no results standing as if still true.
void TestLiveMatching::aBadExpressionClearsTheOldResults()
{
    AppFixture app;
    MainWindow& w = app.window();
    app.setTexts(QStringLiteral("b"), QStringLiteral("abc"));
    switchOn(app);
    QTRY_COMPARE_WITH_TIMEOUT(app.table().rowCount(), 1, 10000);
    QVERIFY(!app.textView().isEmpty());
    typeInto(w.expressionEditor, QStringLiteral("("));
    QTRY_COMPARE_WITH_TIMEOUT(app.status(), QStringLiteral("您填写的表达式出错啦，快检查一下表达式是否正确吧！"), 10000);
    QCOMPARE(app.table().rowCount(), 0);
    QVERIFY(app.textView().isEmpty());
    // Mended, the results come back.
    QTest::keyClick(w.expressionEditor, Qt::Key_Backspace);
    QTRY_COMPARE_WITH_TIMEOUT(app.table().rowCount(), 1, 10000);
}

// A runaway typed live stops at the time limit like any run; keys typed meanwhile reach the
// editor and the last expression gets its own answer.
void TestLiveMatching::aRunawayStopsWhileTypingGoesOn()
{
    AppFixture app;
    MainWindow& w = app.window();
    nimra::regex::SearchLimits limits;
    limits.deadlineMs = 300;
    app.objects.regex.setLimits(limits);
    app.setOption(kGlobalMode, true);
    app.setTexts(QStringLiteral("(a+)+c|a+b"), (QString(22, QLatin1Char('a')) + QLatin1Char('b')).repeated(200));
    switchOn(app);
    QTRY_VERIFY_WITH_TIMEOUT(app.controller->runs().isRunning(), 10000);
    typeInto(w.expressionEditor, QStringLiteral("b"));
    QCOMPARE(w.expressionEditor->utf8Text(), std::string("(a+)+c|a+bb"));
    QTRY_COMPARE_WITH_TIMEOUT(app.status(),
                              QStringLiteral("表达式回溯太多啦，匹配已停下（超过时限），换个更精确的写法再试试吧！"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!app.controller->runs().isRunning(), 30000);
    QCOMPARE(app.table().rowCount(), 0);
    QVERIFY(w.runToolbar->isEnabled());
}

void TestLiveMatching::replaceModeFillsTheReplaceView()
{
    AppFixture app;
    MainWindow& w = app.window();
    w.modeBox->setCurrentIndex(kReplaceMode);
    app.setOption(kGlobalMode, true);
    app.setTexts(QStringLiteral("(\\d)"), QStringLiteral("a1b2"));
    switchOn(app);
    typeInto(w.replacementEditor, QStringLiteral("<$1>"));
    QTRY_COMPARE_WITH_TIMEOUT(w.replaceView->utf8Text(), std::string("a<1>b<2>"), 10000);
    QCOMPARE(w.runButton->text(), QStringLiteral("正则替换"));
}

// A word being chosen in an input method is shown in the editor before it is the user's
// text: no run reads it, and the committed word is answered.
void TestLiveMatching::aCompositionIsNeverRun()
{
    AppFixture app;
    MainWindow& w = app.window();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    app.setOption(kGlobalMode, true);
    app.setTexts({}, QStringLiteral("中文 zhong 中国"));
    switchOn(app);
    QTRY_VERIFY_WITH_TIMEOUT(!app.controller->runs().isRunning(), 10000);
    QStringList expressionsRun;
    connect(&app.controller->runs(), &RunCoordinator::liveResultShown, this,
            [&] { expressionsRun << QString::fromStdString(w.expressionEditor->utf8Text()); });
    w.expressionEditor->setFocus();
    QWidget* target = w.expressionEditor;
    for (const QString& preedit : {QStringLiteral("z"), QStringLiteral("zh"), QStringLiteral("zhong")}) {
        QInputMethodEvent composing(preedit, {});
        QApplication::sendEvent(target, &composing);
        QTest::qWait(2 * nimra::runs::LiveScheduler::kQuietMs);
    }
    QVERIFY(app.controller->liveMatching().isComposing());
    QVERIFY2(expressionsRun.isEmpty(), qPrintable(expressionsRun.join(QLatin1Char(','))));
    // The composition is where the input method left it.
    QCOMPARE(QString::fromStdString(w.expressionEditor->utf8Text()), QStringLiteral("zhong"));
    QCOMPARE(app.table().rowCount(), 0);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中"));
    QApplication::sendEvent(target, &commit);
    QCOMPARE(w.expressionEditor->utf8Text(), std::string("中"));
    QTRY_COMPARE_WITH_TIMEOUT(app.table().rowCount(), 2, 10000);
    QCOMPARE(expressionsRun, QStringList{QStringLiteral("中")});
}

namespace {

int indicatorAt(RichEdit* editor, int indicator, std::size_t position)
{
    return static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT,
                                                  static_cast<unsigned long>(indicator), static_cast<long>(position)));
}

} // namespace

// Each group in a colour of its own over the whole match's; the tooltip counts places in
// characters, not bytes; the caret selects its match's row; an edit takes the colours away.
void TestLiveMatching::coloursTooltipAndCaretFollowTheMatches()
{
    using nimra::runs::LiveColours;
    AppFixture app;
    MainWindow& w = app.window();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    app.setOption(kGlobalMode, true);
    const std::string source = "中文 a1-b2 x";
    app.setTexts(QStringLiteral("(?<letter>[ab])(\\d)?-?"), QString::fromStdString(source));
    switchOn(app);
    QTRY_COMPARE_WITH_TIMEOUT(app.table().rowCount(), 2, 10000);
    LiveColours& colours = app.controller->liveMatching().colours();
    const std::size_t a = source.find('a'), one = source.find('1'), b = source.find('b'), x = source.find('x');
    RichEdit* editor = w.sourceEditor;
    QCOMPARE(indicatorAt(editor, LiveColours::kWholeMatchIndicator, a), 1);
    QCOMPARE(indicatorAt(editor, LiveColours::kWholeMatchIndicator, one + 1), 1); // the hyphen
    QCOMPARE(indicatorAt(editor, LiveColours::kFirstGroupIndicator, a), 1);
    QCOMPARE(indicatorAt(editor, LiveColours::kFirstGroupIndicator, one), 0);
    QCOMPARE(indicatorAt(editor, LiveColours::kFirstGroupIndicator + 1, one), 1);
    QCOMPARE(indicatorAt(editor, LiveColours::kWholeMatchIndicator, x), 0);
    QCOMPARE(indicatorAt(editor, LiveColours::kWholeMatchIndicator, 0), 0);

    const QString tip = colours.tooltipAt(static_cast<long>(one));
    QVERIFY2(tip.contains(QStringLiteral("第 1 个匹配")) && tip.contains(QStringLiteral("3–6")), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("组 1 <letter>：a")) && tip.contains(QStringLiteral("组 2：1")), qPrintable(tip));
    QVERIFY(colours.tooltipAt(static_cast<long>(b)).contains(QStringLiteral("第 2 个匹配")));
    QVERIFY(colours.tooltipAt(static_cast<long>(x)).isEmpty());

    editor->setFocus();
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(b));
    QTRY_COMPARE(w.table->currentIndex().row(), 1);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor));
    QTest::keyClick(editor, Qt::Key_Left);
    QTest::keyClick(editor, Qt::Key_Left);
    QTRY_COMPARE(w.table->currentIndex().row(), 0);

    QTest::keyClick(editor, Qt::Key_Z);
    QTRY_COMPARE(indicatorAt(editor, LiveColours::kWholeMatchIndicator, a), 0);
    QVERIFY(colours.tooltipAt(static_cast<long>(a)).isEmpty());
    // The run for the edited text brings them back.
    QTRY_COMPARE_WITH_TIMEOUT(indicatorAt(editor, LiveColours::kWholeMatchIndicator, a), 1, 10000);

    // Off takes them away.
    w.liveButton->trigger();
    QCOMPARE(indicatorAt(editor, LiveColours::kWholeMatchIndicator, a), 0);
}

// A million matches are not all coloured at each keystroke: the part on screen is, and the
// part scrolled to.
void TestLiveMatching::aLongTextIsColouredWhereItIsSeen()
{
    using nimra::runs::LiveColours;
    AppFixture app;
    MainWindow& w = app.window();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    app.setOption(kGlobalMode, true);
    const QString text = QStringLiteral("ab12 cd34\n").repeated(100000);
    app.setTexts(QStringLiteral("\\d+"), text);
    switchOn(app);
    QTRY_COMPARE_WITH_TIMEOUT(app.table().rowCount(), 200000, 20000);
    LiveColours& colours = app.controller->liveMatching().colours();
    RichEdit* editor = w.sourceEditor;
    const std::size_t size = editor->utf8Length();
    QVERIFY(colours.paintedTo() > 0 && colours.paintedTo() < size / 10);
    QCOMPARE(indicatorAt(editor, LiveColours::kWholeMatchIndicator, 2), 1);
    QCOMPARE(indicatorAt(editor, LiveColours::kWholeMatchIndicator, size - 3), 0);
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTRY_COMPARE(indicatorAt(editor, LiveColours::kWholeMatchIndicator, size - 3), 1);
    QCOMPARE(indicatorAt(editor, LiveColours::kWholeMatchIndicator, 2), 0);
}

// Typing on keeps a result from settling; the one left standing settles once.
void TestLiveMatching::onlyAResultThatStaysCountsAsSettled()
{
    AppFixture app;
    MainWindow& w = app.window();
    app.setTexts({}, QStringLiteral("abc"));
    switchOn(app);
    QSignalSpy settled(&app.controller->liveMatching(), &nimra::runs::LiveMatching::liveResultSettled);
    QSignalSpy shown(&app.controller->runs(), &RunCoordinator::liveResultShown);
    w.expressionEditor->setFocus();
    for (const char c : {'a', 'b', 'c'}) {
        QTest::keyClick(w.expressionEditor, c);
        QVERIFY(shown.wait(10000));
        QTest::qWait(300);
    }
    QCOMPARE(settled.count(), 0);
    QVERIFY(settled.wait(10000));
    QCOMPARE(w.expressionEditor->utf8Text(), std::string("abc"));
    QTest::qWait(nimra::runs::LiveMatching::kSettledMs + 500);
    QCOMPARE(settled.count(), 1);
    // The settled expression is in the history, once; the passing "a" and "ab" are not.
    const auto& history = app.controller->debugger().library().file().history();
    QCOMPARE(history.size(), std::size_t{1});
    QCOMPARE(history.back().pattern, std::string("abc"));
}

QTEST_MAIN(TestLiveMatching)
#include "tst_livematching.moc"
