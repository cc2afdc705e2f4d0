/*
 * Tests the marker that checks the expression editor's text after a pause in typing, marks with a
 * Scintilla indicator the character where compiling stops, and shows its message as a tooltip when
 * the mouse rests on it. settled waits for the marker's checked signal, and indicatorAt reads the
 * indicator value at a byte position, where 0 means unmarked. Positions and lengths are UTF-8
 * bytes, while the messages count characters from 1. The tests also check that the mark goes when
 * the text compiles, that it follows text the program puts in, and that it leaves the run status
 * alone.
 */
#include "../app/AppFixture.h"
#include "debugger/Debugger.h"
#include "debugger/ExpressionErrorMarker.h"

#include <QSignalSpy>
#include <QToolTip>

using nimra::debugger::ExpressionErrorMarker;

namespace {

ExpressionErrorMarker& marker(AppFixture& app) { return app.controller->debugger().errorMarker(); }

// Waits until the marker has checked the editor's current text.
bool settled(AppFixture& app)
{
    // This works only because the check comes after a debounce delay, so the spy is listening
    // before checked is emitted for the change just made.
    QSignalSpy checked(&marker(app), &ExpressionErrorMarker::checked);
    return checked.wait(5000);
}

long indicatorAt(AppFixture& app, long position)
{
    return app.window().expressionEditor->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT,
                                                        static_cast<unsigned long>(marker(app).indicator()), position);
}

} // namespace

class TestErrorMarker : public QObject {
    Q_OBJECT
private slots:
    void marksTheCharacterWhereCompilingStops_data();
    void marksTheCharacterWhereCompilingStops();
    void goesWhenTheExpressionCompilesAgain();
    void typingIsNotHeldUp();
    void tooltipWhenTheMouseRests();
    void failedRunStatusIsUnchanged();
};

void TestErrorMarker::marksTheCharacterWhereCompilingStops_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("position"); // byte position of the marked character
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("tooltip");

    QTest::newRow("the bracket left open") << QStringLiteral("(abc") << 0 << 1 << QStringLiteral("第 1 个字符：缺少右括号 )");
    QTest::newRow("the class left open") << QStringLiteral("a[bc") << 1 << 1 << QStringLiteral("第 2 个字符：字符集缺少右方括号 ]");
    QTest::newRow("at the end") << QStringLiteral("ab\\") << 2 << 1
                                << QStringLiteral("第 3 个字符：表达式以单独的反斜杠 \\ 结尾，\\ 后面缺少要转义的字符");
    // The second n is at byte 12 of ab(?<n>x)(?<n>y), hence character 13.
    QTest::newRow("the second name") << QStringLiteral("ab(?<n>x)(?<n>y)") << 12 << 1
                                     << QStringLiteral("第 13 个字符：两个命名分组使用了相同的名称：n");
    QTest::newRow("inside") << QStringLiteral("a{3,2}b") << 5 << 1
                            << QStringLiteral("第 6 个字符：{} 量词中的数字顺序颠倒：最少次数大于最多次数");
    // 价 and 格 take three bytes each, so a, character 6, is at byte 9.
    QTest::newRow("characters, not bytes") << QStringLiteral("价格[z-a]") << 9 << 1
                                           << QStringLiteral("第 6 个字符：字符集中的范围顺序颠倒：起始字符大于结束字符");
    // The whole three-byte character 价 is marked, starting at byte 2.
    QTest::newRow("chinese character marked whole") << QStringLiteral("(?价)") << 2 << 3
                                                    << QStringLiteral("第 3 个字符：(? 或 (?- 后面的字符无法识别");
    QTest::newRow("lookbehind") << QStringLiteral("(?<=￥\\d+)元") << 0 << 1
                                << QStringLiteral("第 1 个字符：后行断言的长度不固定：(?<=…) 和 (?<!…) 的每个分支只能匹配固定个数的字符，"
                                                  "不能含 *、+、? 或 {m,n} 这类次数不定的量词，也不能含反向引用");
    // An expression that compiles leaves no mark and no tooltip.
    QTest::newRow("compiles") << QStringLiteral("(?<=￥)\\d+") << -1 << 0 << QString();
}

void TestErrorMarker::marksTheCharacterWhereCompilingStops()
{
    QFETCH(QString, expression);
    QFETCH(int, position);
    QFETCH(int, length);
    QFETCH(QString, tooltip);
    AppFixture app;
    app.window().expressionEditor->setUtf8Text(expression.toStdString());
    QVERIFY(settled(app));
    // A mark exists exactly for the rows with a positive length.
    QCOMPARE(marker(app).hasMark(), length > 0);
    QCOMPARE(marker(app).markText(), tooltip);
    if (length == 0)
        return;
    QCOMPARE(marker(app).markPosition(), long(position));
    QCOMPARE(marker(app).markLength(), long(length));
    // The byte before the mark, and the first and last bytes of it, fix where the indicator starts
    // and ends.
    if (position > 0)
        QCOMPARE(indicatorAt(app, position - 1), 0L);
    QVERIFY(indicatorAt(app, position) != 0);
    QVERIFY(indicatorAt(app, position + length - 1) != 0);
    QCOMPARE(marker(app).tooltipAt(position), tooltip);
}

void TestErrorMarker::goesWhenTheExpressionCompilesAgain()
{
    AppFixture app;
    auto* editor = app.window().expressionEditor;
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("(\\d+"));
    QVERIFY(settled(app));
    QVERIFY(marker(app).hasMark());
    QTest::keyClicks(editor, QStringLiteral(")"));
    QVERIFY(settled(app));
    QVERIFY(!marker(app).hasMark());
    // Once the group is closed, no byte of the text carries the indicator.
    for (long p = 0; p < long(editor->utf8Length()); ++p)
        QCOMPARE(indicatorAt(app, p), 0L);
    // The texts the program puts in are checked too, such as the one restored at start.
    editor->setUtf8Text("[a");
    QVERIFY(settled(app));
    QVERIFY(marker(app).hasMark());
    // The text [a is restored at start and checked like typed text.
    app.restart();
    QVERIFY(settled(app));
    QCOMPARE(marker(app).markText(), QStringLiteral("第 1 个字符：字符集缺少右方括号 ]"));
}

void TestErrorMarker::typingIsNotHeldUp()
{
    // A 10,000-character expression that stops compiling near its end: each key goes to the
    // editor at once; the check comes after the pause in typing.
    AppFixture app;
    auto* editor = app.window().expressionEditor;
    QByteArray expression;
    // The repeated piece compiles, so only the appended "(x" can break compiling.
    while (expression.size() < 10000)
        expression += "(?:ab|c[d-f]+)\\d{2,5}";
    editor->setUtf8Text(expression.toStdString());
    QVERIFY(settled(app));
    QVERIFY(!marker(app).hasMark());
    editor->setFocus();
    // Moves the caret to the end so the typed keys are appended.
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QElapsedTimer timer;
    timer.start();
    QTest::keyClicks(editor, QStringLiteral("(x"));
    // Not yet: the user is still typing (a busy machine may take longer than the pause over
    // the two keys, and then the mark may come).
    if (timer.elapsed() < ExpressionErrorMarker::kDebounceMs)
        QVERIFY(!marker(app).hasMark());
    QVERIFY(settled(app));
    QVERIFY(marker(app).hasMark());
    // All ASCII, so the unclosed ( is at byte expression.size() and, counting from 1, at character
    // expression.size() + 1.
    QVERIFY(marker(app).markText().startsWith(QStringLiteral("第 %1 个字符：").arg(expression.size() + 1)));
}

void TestErrorMarker::tooltipWhenTheMouseRests()
{
    AppFixture app;
    auto* editor = app.window().expressionEditor;
    editor->setUtf8Text("ab)cd");
    QVERIFY(settled(app));
    QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
    // On the right half of ")": nearer to the caret place after it than before it.
    const int x = int(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, 3L));
    // The y of position 2 plus half a line height puts the mouse in the middle of the line.
    const int y = int(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, 2L));
    const int h = int(editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
    QTest::mouseMove(editor->viewport(), QPoint(x - 1, y + h / 2));
    // The tooltip appears only after the mouse rests, so it is polled.
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
    QCOMPARE(QToolTip::text(), QStringLiteral("第 3 个字符：多余的右括号 )，前面没有与它对应的左括号"));
    // Away from the mark there is no tooltip.
    QToolTip::hideText();
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 5000); // it fades out on a timer of its own
    QTest::mouseMove(editor->viewport(), QPoint(editor->viewport()->width() - 5, editor->viewport()->height() - 5));
    // Twice the dwell time leaves room for a tooltip to have appeared if one were going to.
    QTest::qWait(2 * ExpressionErrorMarker::kDwellMs);
    QVERIFY(!QToolTip::isVisible());
}

void TestErrorMarker::failedRunStatusIsUnchanged()
{
    AppFixture app;
    app.setTexts(QStringLiteral("(abc"), QStringLiteral("abc"));
    QVERIFY(settled(app));
    // A run of a broken expression keeps its usual finish message, and the mark stays in place.
    QCOMPARE(app.runForFinishStatus(), QStringLiteral("您填写的表达式出错啦，快检查一下表达式是否正确吧！"));
    QVERIFY(marker(app).hasMark());
}

QTEST_MAIN(TestErrorMarker)
#include "tst_errormarker.moc"
