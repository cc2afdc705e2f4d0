/*
 * Drives the program's replace mode through AppFixture: each test switches the mode box to
 * replace, sets the expression, source, replacement and options, runs, and then reads the replace
 * view and the status line. Table rows cover the first-or-global choice, the case option, empty
 * replacements, group references and a source with no match. Other tests check that a bad
 * expression leaves the view's old text, that a replace run still working ignores a new run
 * command even after a switch to match mode, and that a result of megabytes on one line comes back
 * whole.
 */
#include "AppFixture.h"

using nimra::ui::kGlobalMode;
using nimra::ui::kIgnoreCase;

class TestReplaceRun : public QObject {
    Q_OBJECT
private slots:
    void replaces_data();
    void replaces();
    void badExpressionLeavesTheReplaceView();
    void replaceRunBlocksFurtherRuns();
    void oneHugeLineComesBackWhole();
};

void TestReplaceRun::replaces_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("global");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("expected");
    // With both options off only the first "A" is replaced and case is ignored, so "AAA aaa"
    // becomes "xAA aaa"; the global row replaces all six letters.
    QTest::newRow("defaults: first match, case ignored") << "a" << "AAA aaa" << "x" << false << false << "xAA aaa";
    QTest::newRow("global") << "a" << "AAA aaa" << "x" << true << false << "xxx xxx";
    QTest::newRow("global, case sensitive") << "a" << "AAA aaa" << "x" << true << true << "AAA xxx";
    QTest::newRow("empty replacement removes") << "b" << "abc" << "" << false << false << "ac";
    // $2 and $1 name the second and first groups, so "me@host" becomes "host at me".
    QTest::newRow("group reference") << "(\\w+)@(\\w+)" << "me@host" << "$2 at $1" << false << false << "host at me";
    // No match still ends as a finished replace, and the view holds the source with its CRLF kept.
    QTest::newRow("no match keeps the text") << "z" << "a\r\nb" << "x" << true << false << "a\r\nb";
}

void TestReplaceRun::replaces()
{
    QFETCH(QString, expression);
    QFETCH(QString, source);
    QFETCH(QString, replacement);
    QFETCH(bool, global);
    QFETCH(bool, caseSensitive);
    QFETCH(QString, expected);
    AppFixture app;
    app.window().modeBox->setCurrentIndex(nimra::ui::kReplaceMode);
    QCOMPARE(app.window().runButton->text(), QStringLiteral("正则替换"));
    app.setTexts(expression, source);
    app.window().replacementEditor->setUtf8Text(replacement.toStdString());
    app.setOption(kGlobalMode, global);
    app.setOption(kIgnoreCase, caseSensitive);
    QVERIFY(app.run());
    QCOMPARE(QString::fromStdString(app.window().replaceView->utf8Text()), expected);
    // The status must be exactly the finished message with a whole number of milliseconds.
    QVERIFY2(QRegularExpression(QStringLiteral("^数据替换完毕   耗时：\\d+ms$")).match(app.status()).hasMatch(),
             qPrintable(app.status()));
}

void TestReplaceRun::badExpressionLeavesTheReplaceView()
{
    AppFixture app;
    app.window().modeBox->setCurrentIndex(nimra::ui::kReplaceMode);
    app.window().replaceView->setUtf8Text("before");
    app.setTexts(QStringLiteral("[a"), QStringLiteral("a"));
    QVERIFY(app.run());
    QCOMPARE(app.status(), QStringLiteral("您填写的表达式出错啦，快检查一下表达式是否正确吧！"));
    // The error message is shown while the view keeps the text it had before the run.
    QCOMPARE(app.window().replaceView->utf8Text(), std::string("before"));
}

void TestReplaceRun::replaceRunBlocksFurtherRuns()
{
    AppFixture app;
    app.window().modeBox->setCurrentIndex(nimra::ui::kReplaceMode);
    // 300000 words of five bytes keep the run working long enough to be seen running.
    app.setTexts(QStringLiteral("\\w+"), QString::fromLatin1("word ").repeated(300000));
    app.window().replacementEditor->setUtf8Text("[$&]");
    app.setOption(kGlobalMode, true);
    app.window().runButton->trigger();
    QVERIFY(app.controller->runs().isRunning());
    app.window().modeBox->setCurrentIndex(nimra::ui::kMatchMode);
    app.controller->runs().runCommand(0); // ignored: the replace run is still working
    QTRY_VERIFY_WITH_TIMEOUT(!app.controller->runs().isRunning(), 10000);
    // The match command was dropped, so no match rows were made.
    QCOMPARE(app.table().rowCount(), 0);
    // $& is the whole match, so each "word " becomes "[word] ": 7 bytes × 300000.
    QCOMPARE(app.window().replaceView->utf8Length(), std::size_t(7 * 300000));
}

QTEST_MAIN(TestReplaceRun)
void TestReplaceRun::oneHugeLineComesBackWhole()
{
    // Every character becomes 500 x: one line of megabytes. It is shown cut, and the text the
    // view holds, which the export writes, is every byte of it.
    AppFixture app;
    app.window().modeBox->setCurrentIndex(nimra::ui::kReplaceMode);
    std::string source;
    // 2000 lines of "ab\n" make 6000 bytes; [^x] also matches the newline, so every byte becomes
    // 500 x and the result is one line of 3,000,000 bytes.
    for (int i = 0; i < 2000; ++i)
        source += "ab\n";
    app.setTexts(QStringLiteral("[^x]"), QString::fromStdString(source));
    app.window().replacementEditor->setUtf8Text(std::string(500, 'x'));
    app.setOption(kGlobalMode, true);
    QVERIFY(app.run());
    QCOMPARE(app.window().replaceView->utf8Length(), source.size() * 500);
    QCOMPARE(app.window().replaceView->utf8Text(), std::string(source.size() * 500, 'x'));
    QVERIFY(app.window().replaceView->showsCutLines());
    // The editor's own buffer holds the cut display, under twice the line limit, while utf8Text
    // still returns every byte.
    QVERIFY(app.window().replaceView->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) <
            long(2 * nimra::ui::RichEdit::kLineDisplayLimit));
}

#include "tst_replacerun.moc"
