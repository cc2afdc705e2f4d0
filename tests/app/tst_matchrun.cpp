#include "AppFixture.h"
#include "runs/ListingWriter.h"
#include "runs/MatchListing.h"
#include "runs/SourcePreparer.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

using nimra::ui::kGlobalMode;
using nimra::ui::kIgnoreCase;
using nimra::ui::kShowCaptures;

class TestMatchRun : public QObject {
    Q_OBJECT
private slots:
    void workedExample();
    void defaultOptionsFindTheFirstMatchOnly();
    void inputChecks_data();
    void inputChecks();
    void failuresKeepTheOldListing_data();
    void failuresKeepTheOldListing();
    void showCapturesHidesGroups();
    void columnWidthIsCutTowardZero();
    void runCommandIsIgnoredWhileRunning();
    void closingDuringARunIsSafe();
    void modeSwitchDuringARunKeepsTheToolbarDisabled();
    void runawayMessageNamesItsCause_data();
    void runawayMessageNamesItsCause();
    void slowFailureAtEveryStartEndsAtTheDeadline_data();
    void slowFailureAtEveryStartEndsAtTheDeadline();
    void listingSizeIsExact_data();
    void listingSizeIsExact();
    void changedSourceIsCheckedAgain();
    void largeSourceReadiedWhileQuietIsTheEditorsText();
};

void TestMatchRun::workedExample()
{
    AppFixture app;
    app.setTexts(QStringLiteral("([a-z])(\\d)?"), QStringLiteral("a1 b"));
    app.setOption(kGlobalMode, true);
    QVERIFY(app.run());

    QCOMPARE(app.table().rowCount(), 2);
    QCOMPARE(app.table().columnCount(), 3);
    const QStringList headers{app.table().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                              app.table().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                              app.table().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString()};
    QCOMPARE(headers, (QStringList{QStringLiteral("捕获文本"), QStringLiteral("匹配文本[1]"), QStringLiteral("匹配文本[2]")}));
    const QStringList cells{app.cell(0, 0), app.cell(0, 1), app.cell(0, 2), app.cell(1, 0), app.cell(1, 1), app.cell(1, 2)};
    QCOMPARE(cells, (QStringList{QStringLiteral("a1"), QStringLiteral("a"), QStringLiteral("1"),
                                 QStringLiteral("b"), QStringLiteral("b"), QString()}));
    QCOMPARE(app.window().table->columnWidth(1), 100);

    const QByteArray expected = QStringLiteral("捕获文本[1]： a1     \r\n"
                                               "    匹配文本[1]： a\r\n"
                                               "    匹配文本[2]： 1\r\n"
                                               "捕获文本[2]： b     \r\n"
                                               "    匹配文本[1]： b\r\n"
                                               "    匹配文本[2]： \r\n")
                                    .toUtf8();
    QCOMPARE(app.textView(), expected);
    QVERIFY2(app.status().startsWith(QStringLiteral("匹配完毕，捕获数量：2   子匹配数：2   耗时：")), qPrintable(app.status()));
    QVERIFY(app.status().endsWith(QStringLiteral("ms")));
    QCOMPARE(app.window().runButton->text(), QStringLiteral("正则匹配"));
    QVERIFY(app.window().runToolbar->isEnabled());
}

void TestMatchRun::defaultOptionsFindTheFirstMatchOnly()
{
    AppFixture app;
    app.setTexts(QStringLiteral("x"), QStringLiteral("X x x"));
    QVERIFY(app.run());
    QCOMPARE(app.table().rowCount(), 1);
    QCOMPARE(app.cell(0, 0), QStringLiteral("X")); // case ignored while "忽略大小" is off
    QVERIFY(app.status().startsWith(QStringLiteral("匹配完毕，捕获数量：1   子匹配数：0")));

    app.setOption(kIgnoreCase, true);
    app.setOption(kGlobalMode, true);
    QVERIFY(app.run());
    QCOMPARE(app.table().rowCount(), 2);
    QCOMPARE(app.cell(0, 0), QStringLiteral("x"));
}

void TestMatchRun::inputChecks_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty expression") << QString() << QStringLiteral("abc")
                                      << QStringLiteral("您没有填写正则表达式哦，要填写表达式的呢！");
    QTest::newRow("empty source") << QStringLiteral("a") << QString()
                                  << QStringLiteral("您还没有写入要匹配的文本数据，要写入数据哦！");
}

void TestMatchRun::inputChecks()
{
    QFETCH(QString, expression);
    QFETCH(QString, source);
    QFETCH(QString, message);
    AppFixture app;
    app.setTexts(QStringLiteral("(a)"), QStringLiteral("a"));
    QVERIFY(app.run());
    QCOMPARE(app.table().columnCount(), 2);
    app.setTexts(expression, source);
    app.window().runButton->trigger();
    QCOMPARE(app.status(), message);
    QVERIFY(!app.controller->runs().isRunning());
    QCOMPARE(app.table().columnCount(), 0); // cleared before the checks
    QCOMPARE(app.table().rowCount(), 0);
}

void TestMatchRun::failuresKeepTheOldListing_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");
    QTest::newRow("bad expression") << QStringLiteral("(a") << QStringLiteral("a")
                                    << QStringLiteral("您填写的表达式出错啦，快检查一下表达式是否正确吧！");
    QTest::newRow("no match") << QStringLiteral("z") << QStringLiteral("a")
                              << QStringLiteral("匹配失败咯，快检查一下表达式是否正确吧！");
    QTest::newRow("runaway") << QStringLiteral("(a+)+$") << QString(40, QLatin1Char('a')) + QStringLiteral("b")
                             << QStringLiteral("表达式回溯太多啦，匹配已停下（超过步数上限），换个更精确的写法再试试吧！");
}

void TestMatchRun::failuresKeepTheOldListing()
{
    QFETCH(QString, expression);
    QFETCH(QString, source);
    QFETCH(QString, message);
    AppFixture app;
    nimra::regex::SearchLimits limits;
    limits.matchLimit = 1'000'000; // a runaway ends at once; the real limit is tested on the engine
    app.objects.regex.setLimits(limits);
    app.setTexts(QStringLiteral("a"), QStringLiteral("a"));
    QVERIFY(app.run());
    const QByteArray listing = app.textView();
    QVERIFY(!listing.isEmpty());

    app.setTexts(expression, source);
    QVERIFY(app.run());
    QCOMPARE(app.status(), message);
    QCOMPARE(app.textView(), listing);
    QCOMPARE(app.table().columnCount(), 0);
    QCOMPARE(app.table().rowCount(), 0);
    QCOMPARE(app.window().runButton->text(), QStringLiteral("正则匹配"));
    QVERIFY(app.window().runToolbar->isEnabled());
}

void TestMatchRun::showCapturesHidesGroups()
{
    AppFixture app;
    app.setTexts(QStringLiteral("(\\d)(\\d)"), QStringLiteral("12 34"));
    app.setOption(kGlobalMode, true);
    app.setOption(kShowCaptures, true);
    // The highlighter's selection reports the caret soon after; the run's own message is the
    // one shown as the run ends.
    const QString statusAtFinish = app.runForFinishStatus();
    QCOMPARE(app.table().columnCount(), 1);
    QCOMPARE(app.textView(), QStringLiteral("捕获文本[1]： 12     \r\n捕获文本[2]： 34     \r\n").toUtf8());
    QVERIFY2(statusAtFinish.startsWith(QStringLiteral("匹配完毕，捕获数量：2   子匹配数：2")), qPrintable(statusAtFinish));
}

void TestMatchRun::columnWidthIsCutTowardZero()
{
    AppFixture app;
    app.window().table->resize(402, 200);
    app.setTexts(QStringLiteral("a"), QStringLiteral("a"));
    QVERIFY(app.run());
    QCOMPARE(app.window().table->columnWidth(0), 140);
}

void TestMatchRun::runCommandIsIgnoredWhileRunning()
{
    AppFixture app;
    app.setTexts(QStringLiteral("\\w+"), QString::fromLatin1("word ").repeated(200000));
    app.setOption(kGlobalMode, true);
    app.window().runButton->trigger();
    QVERIFY(app.controller->runs().isRunning());
    QCOMPARE(app.window().runButton->text(), QStringLiteral("匹配中..."));
    QVERIFY(!app.window().runToolbar->isEnabled());
    // A second command (the toolbar is disabled, so it can only come from elsewhere) does nothing.
    app.controller->runs().runCommand(0);
    app.window().expressionEditor->setUtf8Text("");
    app.controller->runs().runCommand(0);
    QVERIFY(app.status() != QStringLiteral("您没有填写正则表达式哦，要填写表达式的呢！"));
    QTRY_VERIFY_WITH_TIMEOUT(!app.controller->runs().isRunning(), 10000);
    QCOMPARE(app.table().rowCount(), 200000);
}

void TestMatchRun::closingDuringARunIsSafe()
{
    AppFixture app;
    app.setTexts(QStringLiteral("\\w+"), QString::fromLatin1("word ").repeated(400000));
    app.setOption(kGlobalMode, true);
    app.window().runButton->trigger();
    app.window().close();
    app.controller.reset();
    QCoreApplication::processEvents();
    // The texts were stored although a run was working.
    QFile source(QString::fromStdString(app.folder() + "/ReStd.ini"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(source.size(), qint64(5 * 400000));
}

// Switching the mode while a match run works leaves the run button busy and its toolbar
// disabled; when the run ends the button carries the caption of the mode then in force.
void TestMatchRun::modeSwitchDuringARunKeepsTheToolbarDisabled()
{
    AppFixture app;
    app.setTexts(QStringLiteral("\\w+"), QString::fromLatin1("word ").repeated(200000));
    app.setOption(kGlobalMode, true);
    app.window().runButton->trigger();
    QVERIFY(app.controller->runs().isRunning());
    for (int mode : {nimra::ui::kReplaceMode, nimra::ui::kMatchMode, nimra::ui::kReplaceMode}) {
        app.window().modeBox->setCurrentIndex(mode);
        QVERIFY(!app.window().runToolbar->isEnabled());
        QCOMPARE(app.window().runButton->text(), QStringLiteral("匹配中..."));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!app.controller->runs().isRunning(), 10000);
    QVERIFY(app.window().runToolbar->isEnabled());
    QCOMPARE(app.window().runButton->text(), QStringLiteral("正则替换"));
    QCOMPARE(app.table().rowCount(), 200000);
}

void TestMatchRun::runawayMessageNamesItsCause_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");
    const QString backtracking = QString(40, QLatin1Char('a')) + QStringLiteral("b");
    // Many matches that each take a while: the deadline of the whole run ends it.
    const QString slowMatches = (QString(22, QLatin1Char('a')) + QLatin1Char('b')).repeated(200);
    // The interpreter (no JIT) keeps its backtracking frames on the heap, under the heap limit.
    const QString deepFrames = QStringLiteral("(*NO_JIT)(?:(a)|b)*c");
    const QString longText = QString::fromLatin1("ab").repeated(50000) + QStringLiteral("dc");
    const int match = nimra::ui::kMatchMode, replace = nimra::ui::kReplaceMode;
    QTest::newRow("step limit, match") << match << "(a+)+$" << backtracking
        << QStringLiteral("表达式回溯太多啦，匹配已停下（超过步数上限），换个更精确的写法再试试吧！");
    QTest::newRow("step limit, replace") << replace << "(a+)+$" << backtracking
        << QStringLiteral("表达式回溯太多啦，替换已停下（超过步数上限），换个更精确的写法再试试吧！");
    QTest::newRow("time limit, match") << match << "(a+)+c|a+b" << slowMatches
        << QStringLiteral("表达式回溯太多啦，匹配已停下（超过时限），换个更精确的写法再试试吧！");
    QTest::newRow("time limit, replace") << replace << "(a+)+c|a+b" << slowMatches
        << QStringLiteral("表达式回溯太多啦，替换已停下（超过时限），换个更精确的写法再试试吧！");
    QTest::newRow("memory, match") << match << deepFrames << longText
        << QStringLiteral("表达式占用内存太多啦，匹配已停下（超过内存上限），换个更精确的写法再试试吧！");
    QTest::newRow("memory, replace") << replace << deepFrames << longText
        << QStringLiteral("表达式占用内存太多啦，替换已停下（超过内存上限），换个更精确的写法再试试吧！");
}

void TestMatchRun::runawayMessageNamesItsCause()
{
    QFETCH(int, mode);
    QFETCH(QString, expression);
    QFETCH(QString, source);
    QFETCH(QString, message);
    AppFixture app;
    nimra::regex::SearchLimits limits;
    // A small step limit ends the backtracking rows at once; the slow matches stay below it.
    if (expression.endsWith(QLatin1Char('$')))
        limits.matchLimit = 1'000'000;
    limits.deadlineMs = 300;
    limits.heapLimitKiB = 64;
    app.objects.regex.setLimits(limits);
    app.window().modeBox->setCurrentIndex(mode);
    app.window().replacementEditor->setUtf8Text("x");
    app.setOption(kGlobalMode, true);
    app.setTexts(expression, source);
    QVERIFY(app.run());
    QCOMPARE(app.status(), message);
    QVERIFY(app.window().runToolbar->isEnabled());
}

// An expression that fails slowly at every start of a long text, each start far below the
// step limit: with the program's own limits the run ends by its deadline, says so, and the
// window answers all the while. The engine tries every start within one call of its own,
// which once held the run for minutes.
void TestMatchRun::slowFailureAtEveryStartEndsAtTheDeadline_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("mode");
    QTest::newRow("jit, match") << QStringLiteral("(?:(a)|b)*c") << int(nimra::ui::kMatchMode);
    QTest::newRow("interpreter, match") << QStringLiteral("(*NO_JIT)(?:(a)|b)*c") << int(nimra::ui::kMatchMode);
    QTest::newRow("interpreter, replace") << QStringLiteral("(*NO_JIT)(?:(a)|b)*c") << int(nimra::ui::kReplaceMode);
}

void TestMatchRun::slowFailureAtEveryStartEndsAtTheDeadline()
{
    QFETCH(QString, expression);
    QFETCH(int, mode);
    AppFixture app;
    app.window().modeBox->setCurrentIndex(mode);
    app.window().replacementEditor->setUtf8Text("x");
    app.setOption(kGlobalMode, true);
    app.setTexts(expression, QString::fromLatin1("ab").repeated(200'000) + QStringLiteral("xc"));
    // The longest wait of the window's event loop while the run works.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int turns = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
        ++turns;
    });
    tick.start(10);
    sinceTick.start();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(app.run());
    const qint64 elapsed = timer.elapsed();
    tick.stop();
    qInfo("run ended after %lld ms, longest pause of the window %lld ms", elapsed, longestGap);
    const QString run = mode == nimra::ui::kReplaceMode ? QStringLiteral("替换") : QStringLiteral("匹配");
    QCOMPARE(app.status(), QStringLiteral("表达式回溯太多啦，%1已停下（超过时限），换个更精确的写法再试试吧！").arg(run));
    QVERIFY(app.window().runToolbar->isEnabled());
    // The program's deadline is two seconds; a generous bound for a busy machine.
    QVERIFY2(elapsed < 20000, qPrintable(QString::number(elapsed)));
    // The window's loop went on turning through the run (about 200 times on a quiet machine;
    // a window held by the run turns once, after it).
    QVERIFY2(turns >= 10, qPrintable(QString::number(turns)));
}

QTEST_MAIN(TestMatchRun)
void TestMatchRun::listingSizeIsExact_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("withGroups");
    QTest::newRow("worked example") << QStringLiteral("([a-z])(\\d)?") << QStringLiteral("a1 b") << true;
    QTest::newRow("groups hidden") << QStringLiteral("([a-z])(\\d)?") << QStringLiteral("a1 b") << false;
    // Numbers of one, two and three digits, Chinese text and an empty match at the end.
    QTest::newRow("hundreds of matches") << QStringLiteral("(中)?\\w") << QString(QStringLiteral("中x ").repeated(150)) << true;
    QTest::newRow("empty matches") << QStringLiteral("x*") << QStringLiteral("ab文") << true;
    QTest::newRow("twelve groups")
        << QStringLiteral("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)?") << QStringLiteral("abcdefghijk") << true;
    // More slices than the writer thread keeps at once, the last one short.
    QTest::newRow("many slices") << QStringLiteral("(\\d)")
                                 << QString(5 * nimra::runs::ListingWriter::kMatchesPerSlice + 7, QLatin1Char('7'))
                                 << true;
}

// The listing's size is worked out before the listing is written (one allocation for tens of
// megabytes); a wrong size would mean a reallocation or a cut.
void TestMatchRun::listingSizeIsExact()
{
    QFETCH(QString, expression);
    QFETCH(QString, source);
    QFETCH(bool, withGroups);
    nimra::regex::RegexObject regex;
    QVERIFY(regex.Search(expression.toStdString(), source.toStdString(), true, false, true));
    const auto set = regex.matches();
    QCOMPARE(nimra::runs::matchListingSize(*set, withGroups), nimra::runs::buildMatchListing(*set, withGroups).size());
    std::string pieces;
    // Pieces that start on either side of a number's growing a digit (10, 100).
    nimra::runs::appendMatchListing(pieces, *set, withGroups, 0, 1);
    nimra::runs::appendMatchListing(pieces, *set, withGroups, 1, 11);
    nimra::runs::appendMatchListing(pieces, *set, withGroups, 11, 99);
    nimra::runs::appendMatchListing(pieces, *set, withGroups, 99, set->count() + 5);
    const std::string whole = nimra::runs::buildMatchListing(*set, withGroups);
    QCOMPARE(pieces, whole);
    // Written on the writer's thread, slice by slice, as a run puts it into the view.
    std::string written;
    nimra::runs::ListingWriter writer(*set, withGroups);
    while (const std::string* slice = writer.next())
        written += *slice;
    QVERIFY(!writer.failed());
    QCOMPARE(written, whole);
    // A reader that gives up after the first slice (the view's document could not grow) ends
    // the writer instead of leaving it waiting for a slot.
    nimra::runs::ListingWriter abandoned(*set, withGroups);
    QVERIFY(abandoned.next());
}


void TestMatchRun::changedSourceIsCheckedAgain()
{
    // A source found valid once is not checked again while it is unchanged; any change, even
    // one byte put in by the program with its announcements left out, is checked anew, so
    // invalid bytes never reach the engine unchecked.
    AppFixture app;
    app.setTexts(QStringLiteral("b"), QStringLiteral("abc"));
    app.setOption(kGlobalMode, true);
    QVERIFY(app.run());
    QCOMPARE(app.table().rowCount(), 1);
    QVERIFY(app.run());
    QCOMPARE(app.table().rowCount(), 1);

    nimra::ui::RichEdit& source = *app.window().sourceEditor;
    source.setUtf8Text(std::string_view("abc\xE4\xB8", 5));
    QCOMPARE(app.runForFinishStatus(), QStringLiteral("您填写的表达式出错啦，快检查一下表达式是否正确吧！"));

    source.setUtf8Text("abcb");
    QVERIFY(app.run());
    QCOMPARE(app.table().rowCount(), 2);
    // An edit the way typing makes one.
    source.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "\xFF");
    QCOMPARE(app.runForFinishStatus(), QStringLiteral("您填写的表达式出错啦，快检查一下表达式是否正确吧！"));
}

void TestMatchRun::largeSourceReadiedWhileQuietIsTheEditorsText()
{
    // A large source is copied and checked while the user pauses. The copy must be the text
    // as it is after edits in its middle (where the editor's buffer has its gap), and a pause
    // after an edit that made it invalid must not let it pass as valid.
    AppFixture app;
    const std::string line = "0123456789 abcdefghij\n";
    std::string text;
    for (std::size_t i = 0; text.size() <= nimra::runs::SourcePreparer::kSmallestPrepared; ++i)
        text += line;
    const int lines = static_cast<int>(text.size() / line.size());
    app.setTexts(QStringLiteral("\\d+"), QString());
    app.window().sourceEditor->setUtf8Text(text);
    app.setOption(kGlobalMode, true);
    const int quiet = nimra::runs::SourcePreparer::kQuietMs + 200;
    QTest::qWait(quiet);
    QVERIFY(app.run());
    QCOMPARE(app.table().rowCount(), lines);

    nimra::ui::RichEdit& source = *app.window().sourceEditor;
    const unsigned long middle = static_cast<unsigned long>(text.size() / 2 / line.size() * line.size());
    source.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, middle, "7 7\n");
    QTest::qWait(quiet);
    QVERIFY(app.run());
    QCOMPARE(app.table().rowCount(), lines + 2);
    QCOMPARE(app.cell(static_cast<int>(middle / line.size()), 0), QStringLiteral("7"));

    source.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, middle, "\xC3");
    QTest::qWait(quiet);
    QCOMPARE(app.runForFinishStatus(), QStringLiteral("您填写的表达式出错啦，快检查一下表达式是否正确吧！"));
}

#include "tst_matchrun.moc"
