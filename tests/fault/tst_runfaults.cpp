// Runs under faults: the window closed while a run works, expressions that run away in many
// small steps, and results that would not fit in memory.
#include "AppFixture.h"

#include "platform/FileIo.h"
#include "runs/Highlighter.h"

#include <QElapsedTimer>

using nimra::ui::kGlobalMode;
using nimra::ui::kShowCaptures;

namespace {
const QString kTooLarge = QStringLiteral("结果太大啦（超过 1MB），运行已停下，换个更精确的写法再试试吧！");
const QString kRunaway = QStringLiteral("表达式回溯太多啦，匹配已停下（超过时限），换个更精确的写法再试试吧！");

// Each match backtracks for a while before it succeeds: a search that is slow in many steps.
QString slowMatchesSource(int count)
{
    return (QString(22, QLatin1Char('a')) + QLatin1Char('b')).repeated(count);
}
} // namespace

class TestRunFaults : public QObject {
    Q_OBJECT
private slots:
    void closingDuringAReplaceRunStoresTheTexts();
    void closingDuringASlowRunIsQuick_data();
    void closingDuringASlowRunIsQuick();
    void resultsTooLargeEndCalmly_data();
    void resultsTooLargeEndCalmly();
    void closingDuringAHighlightPass();
};

void TestRunFaults::closingDuringAReplaceRunStoresTheTexts()
{
    AppFixture app;
    app.window().modeBox->setCurrentIndex(nimra::ui::kReplaceMode);
    app.setTexts(QStringLiteral("\\w+"), QString::fromLatin1("word ").repeated(400000));
    app.window().replacementEditor->setUtf8Text("[$&]");
    app.setOption(kGlobalMode, true);
    app.window().runButton->trigger();
    QVERIFY(app.controller->runs().isRunning());
    app.window().close();
    app.controller.reset();
    QCoreApplication::processEvents();
    const auto source = nimra::file::readAll(app.folder() + "/ReStd.ini");
    QVERIFY(source);
    QCOMPARE(source->size(), std::size_t(5 * 400000));
    QCOMPARE(QString::fromStdString(nimra::app::StateStore(app.folder()).loadExpression()), QStringLiteral("\\w+"));
}

void TestRunFaults::closingDuringASlowRunIsQuick_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("match run") << int(nimra::ui::kMatchMode);
    QTest::newRow("replace run") << int(nimra::ui::kReplaceMode);
}

// The window waits for a working run when it closes; a run of many slow matches must notice
// the close at its next match, not at the end.
void TestRunFaults::closingDuringASlowRunIsQuick()
{
    QFETCH(int, mode);
    AppFixture app;
    nimra::regex::SearchLimits limits;
    limits.deadlineMs = 60000;
    app.objects.regex.setLimits(limits);
    app.window().modeBox->setCurrentIndex(mode);
    app.setTexts(QStringLiteral("(a+)+c|a+b"), slowMatchesSource(400));
    app.window().replacementEditor->setUtf8Text("x");
    app.setOption(kGlobalMode, true);
    app.window().runButton->trigger();
    QVERIFY(app.controller->runs().isRunning());
    QElapsedTimer timer;
    timer.start();
    app.window().close();
    app.controller.reset();
    // The run would go on for its sixty seconds.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(nimra::file::readAll(app.folder() + "/ReStd.ini")->size(), std::size_t(23 * 400));
}

void TestRunFaults::resultsTooLargeEndCalmly_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("showCaptures");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("message");
    // Every empty match lists the rest of the text as its group: quadratic growth.
    QTest::newRow("listing of overlapping groups") << int(nimra::ui::kMatchMode) << false << "(?=(.*))" << "" << kTooLarge;
    QTest::newRow("same run with captures shown lists no groups")
        << int(nimra::ui::kMatchMode) << true << "(?=(.*))" << "" << QString();
    QTest::newRow("table of many groups") << int(nimra::ui::kMatchMode) << false
                                          << QStringLiteral("()").repeated(2000) << "" << kTooLarge;
    QTest::newRow("replacement copying the rest each time") << int(nimra::ui::kReplaceMode) << false << "a" << "$'"
                                                            << kTooLarge;
    QTest::newRow("slow matches stop at the deadline") << int(nimra::ui::kMatchMode) << false << "(a+)+c|a+b" << ""
                                                       << kRunaway;
}

// A run whose results would not fit ends with a status message; the window keeps its previous
// results and the run button works again.
void TestRunFaults::resultsTooLargeEndCalmly()
{
    QFETCH(int, mode);
    QFETCH(bool, showCaptures);
    QFETCH(QString, expression);
    QFETCH(QString, replacement);
    QFETCH(QString, message);

    AppFixture app;
    nimra::regex::SearchLimits limits;
    limits.resultBytes = 1u << 20;
    limits.deadlineMs = 300;
    app.objects.regex.setLimits(limits);
    app.window().modeBox->setCurrentIndex(mode);
    app.window().textView->setUtf8Text("previous listing");
    app.window().replaceView->setUtf8Text("previous result");
    app.setOption(kGlobalMode, true);
    app.setOption(kShowCaptures, showCaptures);
    const QString source = expression.startsWith(QLatin1String("(a+)")) ? slowMatchesSource(200)
                                                                         : QString(3000, QLatin1Char('a'));
    app.setTexts(expression, source);
    app.window().replacementEditor->setUtf8Text(replacement.toStdString());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(app.run());
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(app.window().runToolbar->isEnabled());
    QCOMPARE(app.window().runButton->text(), mode == nimra::ui::kMatchMode ? QStringLiteral("正则匹配")
                                                                           : QStringLiteral("正则替换"));
    if (message.isEmpty()) {
        QVERIFY2(app.status().startsWith(QStringLiteral("匹配完毕，捕获数量：3001")), qPrintable(app.status()));
        return;
    }
    QCOMPARE(app.status(), message);
    QCOMPARE(app.window().replaceView->utf8Text(), std::string("previous result"));
    QCOMPARE(app.window().textView->utf8Text(), std::string("previous listing"));

    // The next run works as usual.
    app.setTexts(QStringLiteral("a"), QStringLiteral("aa"));
    QVERIFY(app.run());
    QVERIFY(app.status() != message);
}

// A pass works in slices through the event loop; slices still queued when the window goes must
// find nothing to touch.
void TestRunFaults::closingDuringAHighlightPass()
{
    AppFixture app;
    nimra::runs::Highlighter& highlighter = app.controller->highlighter();
    highlighter.setSliceMilliseconds(0);
    app.setTexts(QStringLiteral("foo"), QStringLiteral("foo bar baz ").repeated(40000));
    app.setOption(kGlobalMode, true);
    app.setOption(kShowCaptures, true);
    QVERIFY(app.run()); // hands its 40,000 matches to the highlighter
    QVERIFY(highlighter.isBusy());
    app.window().close();
    app.controller.reset();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(nimra::file::readAll(app.folder() + "/ReStd.ini")->size(), std::size_t(12 * 40000));
}

QTEST_MAIN(TestRunFaults)
#include "tst_runfaults.moc"
