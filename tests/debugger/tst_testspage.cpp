/*
 * Checks the debugger's tests page: cases set on the page run against the current expression,
 * replacement, options and flavor, and the pass count appears in the summary, the tab title and
 * the status bar. testsPage opens the page by its title and finds it by type; waitForSummary polls
 * the summary for up to 20 seconds; makeCase builds a case with an optional replacement output;
 * and cell reads a model cell as text. The tests cover reruns after changes, keyboard editing of
 * cases, cancelling a run that would take very long, and cases kept across a restart.
 */
#include "../app/AppFixture.h"

#include "debugger/Debugger.h"
#include "debugger/DebuggerWindow.h"
#include "debugger/TestsPage.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>

using nimra::debugger::CaseTableModel;
using nimra::debugger::TestsPage;
using nimra::library::Expect;
using nimra::library::TestCase;
namespace ui = nimra::ui;

namespace {

// Opening the tab first ensures the page exists; the result is dereferenced unchecked.
TestsPage& testsPage(AppFixture& app)
{
    auto& window = app.controller->debugger().window();
    window.open(TestsPage::kTitle);
    return *window.findChild<TestsPage*>();
}

// The title is read at the page's current index, so it stays correct wherever the tab sits.
QString tabTitle(AppFixture& app, TestsPage& page)
{
    auto* tabs = app.controller->debugger().window().pages();
    return tabs->tabText(tabs->indexOf(&page));
}

// Returns false if the summary has not reached the text after 20000 ms.
bool waitForSummary(TestsPage& page, const QString& summary)
{
    return QTest::qWaitFor([&] { return page.summary() == summary; }, 20000);
}

// output defaults to empty and is filled in only for the replace case here.
TestCase makeCase(const char* input, Expect expect, std::string output = {})
{
    TestCase test;
    test.input = input;
    test.expect = expect;
    test.output = std::move(output);
    return test;
}

QString cell(TestsPage& page, int row, int column)
{
    return page.model().index(row, column).data().toString();
}

} // namespace

class TestTestsPage : public QObject {
    Q_OBJECT
private slots:
    void casesFollowTheExpressionOptionsAndFlavor();
    void casesAreAddedEditedAndRemovedByKeyboard();
    void aRunawayExpressionNeverHoldsTheNextRun();
    void unsavedCasesOutliveARestart();
};

// Four kinds of case, full match, no match, groups and replace, all rerun when the replacement,
// options or flavor change.
void TestTestsPage::casesFollowTheExpressionOptionsAndFlavor()
{
    AppFixture app;
    app.setTexts(QStringLiteral("(\\d{4})-(\\d{2})"), QString());
    TestsPage& page = testsPage(app);
    QCOMPARE(tabTitle(app, page), QStringLiteral("测试"));
    TestCase groups = makeCase("x 2024-05 y", Expect::Match);
    groups.groups = std::vector<std::optional<std::string>>{"2024", "05"};
    page.setCases({makeCase("2024-05", Expect::FullMatch), makeCase("abc", Expect::NoMatch), groups,
                   makeCase("2024-05", Expect::Replace, "05/2024")});
    app.window().replacementEditor->setUtf8Text("$2/$1");
    // The replacement is set after the cases, and the run waited for already uses it.
    QVERIFY(waitForSummary(page, QStringLiteral("4/4 通过")));
    // With cases present, the tab title gets the summary appended.
    QCOMPARE(tabTitle(app, page), QStringLiteral("测试 4/4 通过"));
    QCOMPARE(app.status(), QStringLiteral("测试 4/4 通过"));
    // The page is still opened by its name.
    auto& window = app.controller->debugger().window();
    window.pages()->setCurrentIndex(0);
    window.open(TestsPage::kTitle);
    QCOMPARE(window.pages()->currentWidget(), &page);

    // The replacement changes: the replace case fails, saying what came out and where it
    // first differs.
    app.window().replacementEditor->setUtf8Text("$2.$1");
    QVERIFY(waitForSummary(page, QStringLiteral("3/4 通过")));
    QCOMPARE(cell(page, 3, CaseTableModel::kResult), QStringLiteral("失败"));
    QCOMPARE(cell(page, 3, CaseTableModel::kActual), QStringLiteral("替换结果为 \"05.2024\""));
    QCOMPARE(cell(page, 3, CaseTableModel::kDifference), QStringLiteral("第 3 个字符起不同：应为 \"/2024\"，实为 \".2024\""));
    // A passing case leaves the actual column empty.
    QCOMPARE(cell(page, 0, CaseTableModel::kActual), QString());

    // A check button: with 忽略大小 on, case matters.
    app.setTexts(QStringLiteral("^abc$"), QString());
    app.window().replacementEditor->setUtf8Text("");
    page.setCases({makeCase("ABC", Expect::FullMatch)});
    QVERIFY(waitForSummary(page, QStringLiteral("1/1 通过")));
    app.setOption(ui::kIgnoreCase, true);
    QVERIFY(waitForSummary(page, QStringLiteral("0/1 通过")));
    QCOMPARE(cell(page, 0, CaseTableModel::kActual), QStringLiteral("没有匹配"));

    // The flavor: Python reads (?P<y>…) where the program's dialect refuses it as an error.
    app.setOption(ui::kIgnoreCase, false);
    app.setTexts(QStringLiteral("(?P<y>\\d{4})"), QString());
    page.setCases({makeCase("2024", Expect::FullMatch)});
    QVERIFY(waitForSummary(page, QStringLiteral("1/1 通过")));
    const int python = app.window().flavorBox->findText(QStringLiteral("Python"));
    // The Python part runs only when that flavor is both listed in the box and available.
    if (python >= 0 && nimra::engines::flavorAvailable(nimra::engines::Flavor::Python)) {
        app.setTexts(QStringLiteral("(?<y>\\d{4})"), QString());
        QVERIFY(waitForSummary(page, QStringLiteral("1/1 通过")));
        app.window().flavorBox->setCurrentIndex(python);
        QVERIFY(waitForSummary(page, QStringLiteral("0/1 通过")));
        // Under Python the named group (?<y>…) fails to compile, so the case is marked 出错 and the
        // message names the flavor.
        QCOMPARE(cell(page, 0, CaseTableModel::kResult), QStringLiteral("出错"));
        QVERIFY(cell(page, 0, CaseTableModel::kActual).contains(QStringLiteral("Python")));
    }

    // Without cases the tab is the page's name alone.
    page.setCases({});
    QCOMPARE(tabTitle(app, page), QStringLiteral("测试"));
}

// Cases can be added from the current results row or the source text, edited in place, and
// removed, all from the keyboard.
void TestTestsPage::casesAreAddedEditedAndRemovedByKeyboard()
{
    AppFixture app;
    app.setTexts(QStringLiteral("(\\d+)(x)?"), QStringLiteral("a 42 b"));
    app.setOption(ui::kGlobalMode, true);
    QVERIFY(app.run());
    app.window().table->setCurrentIndex(app.table().index(0, 0));
    TestsPage& page = testsPage(app);
    page.table().setFocus();

    // The results row: its match, and its groups with the unset one as null.
    QTest::keyClick(&page.table(), Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(page.model().rowCount(), 1);
    QCOMPARE(cell(page, 0, CaseTableModel::kKind), QStringLiteral("分组"));
    QCOMPARE(cell(page, 0, CaseTableModel::kInput), QStringLiteral("\"42\""));
    QCOMPARE(cell(page, 0, CaseTableModel::kExpected), QStringLiteral("[\"42\",null]"));
    // The source text.
    QTest::keyClick(&page.table(), Qt::Key_Insert);
    QCOMPARE(page.model().rowCount(), 2);
    QCOMPARE(cell(page, 1, CaseTableModel::kKind), QStringLiteral("匹配"));
    QCOMPARE(page.cases()[1].input, std::string("a 42 b"));
    QVERIFY(waitForSummary(page, QStringLiteral("2/2 通过")));

    // Typing into the text cell edits it in place; Enter keeps it.
    page.table().setCurrentIndex(page.model().index(1, CaseTableModel::kInput));
    QTest::keyClick(&page.table(), Qt::Key_F2);
    auto* editor = page.table().viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("a 42 b"));
    // Ctrl+A selects the cell's text, so the typing replaces it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("no digits"));
    QCOMPARE(editor->text(), QStringLiteral("no digits"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(QString::fromStdString(page.cases()[1].input), QStringLiteral("no digits"));
    // "no digits" has no match, so the match case now fails: 1/2.
    QVERIFY(waitForSummary(page, QStringLiteral("1/2 通过")));

    // The kind by keyboard: F2 opens the list, the arrow keys pick, Enter keeps.
    page.table().setCurrentIndex(page.model().index(1, CaseTableModel::kKind));
    QTest::keyClick(&page.table(), Qt::Key_F2);
    auto* kinds = page.table().viewport()->findChild<QComboBox*>();
    QVERIFY(kinds);
    QCOMPARE(kinds->currentText(), QStringLiteral("匹配"));
    // Down moves from 匹配 to the next kind, which is 不匹配 (NoMatch).
    QTest::keyClick(kinds, Qt::Key_Down);
    QTest::keyClick(kinds, Qt::Key_Return);
    QTRY_COMPARE(page.cases()[1].expect, Expect::NoMatch);
    QVERIFY(waitForSummary(page, QStringLiteral("2/2 通过")));

    // Delete removes the selected case.
    page.table().selectRow(0);
    QTest::keyClick(&page.table(), Qt::Key_Delete);
    QCOMPARE(page.model().rowCount(), 1);
    QCOMPARE(page.cases()[0].input, std::string("no digits"));
}

// A newer expression cancels a run still stuck in slow cases instead of waiting behind it.
void TestTestsPage::aRunawayExpressionNeverHoldsTheNextRun()
{
    AppFixture app;
    // Each case would stop only at the deadline of a run: minutes for all of them.
    app.setTexts(QStringLiteral("^(a+)+$"), QString());
    TestsPage& page = testsPage(app);
    // Nested quantifiers over the long run of a's followed by "!" make each of the 100 cases
    // backtrack until the run's deadline.
    std::vector<TestCase> cases(100, makeCase("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", Expect::NoMatch));
    page.setCases(cases);
    QTest::qWait(600); // the run has begun
    // An empty summary shows the slow run had not finished.
    QVERIFY(page.summary().isEmpty());
    // A new expression cancels it and gets every answer at once.
    app.setTexts(QStringLiteral("^a+!$"), QString());
    QElapsedTimer clock;
    clock.start();
    // Each input matches "^a+!$", so every NoMatch case fails; the 15-second bound shows the old
    // run did not hold this one up.
    QVERIFY(waitForSummary(page, QStringLiteral("0/100 通过")));
    QVERIFY2(clock.elapsed() < 15000, QByteArray::number(clock.elapsed()));
}

// Cases on the page survive a restart without being saved to the library.
void TestTestsPage::unsavedCasesOutliveARestart()
{
    AppFixture app;
    app.setTexts(QStringLiteral("^\\d+$"), QString());
    testsPage(app).setCases({makeCase("42", Expect::FullMatch), makeCase("x", Expect::NoMatch)});
    QVERIFY(waitForSummary(testsPage(app), QStringLiteral("2/2 通过")));
    app.restart();
    TestsPage& page = testsPage(app);
    QCOMPARE(page.cases().size(), std::size_t{2});
    QCOMPARE(page.cases()[0].input, std::string("42"));
    QCOMPARE(page.cases()[1].expect, Expect::NoMatch);
    QVERIFY(waitForSummary(page, QStringLiteral("2/2 通过")));

    // Cases removed are gone after the next restart too.
    page.setCases({});
    app.restart();
    QVERIFY(testsPage(app).cases().empty());
}

QTEST_MAIN(TestTestsPage)
#include "tst_testspage.moc"
