/*
 * Tests the debugger's compatibility page, which runs the expression under each flavor listed by
 * flavorWords() and fills one table row per flavor with its compile result, match count and first
 * difference from the flavor chosen in the main window. The comparison finishes later and
 * announces itself through the compared signal, so the helpers and tests arm a QSignalSpy before
 * starting it and then wait. The helpers find the page by its tab title, map a flavor to its row
 * (std::nullopt stands for the PCRE2 default) and pick a flavor in the main window's combo box.
 * Checks that need the Python engine run only when flavorAvailable reports it.
 */
#include "../app/AppFixture.h"

#include "debugger/CompatPage.h"
#include "debugger/ConvertPanel.h"
#include "debugger/Debugger.h"
#include "debugger/DebuggerWindow.h"
#include "engines/FlavorWords.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>

using nimra::debugger::CompatPage;
using nimra::debugger::DebuggerWindow;
using nimra::engines::Flavor;
namespace ui = nimra::ui;

namespace {

// Linear search by tab text; returns -1 when no tab carries the title.
int tabOf(DebuggerWindow& window, const QString& title)
{
    for (int i = 0; i < window.pages()->count(); ++i)
        if (window.pages()->tabText(i) == title)
            return i;
    return -1;
}

CompatPage& pageOf(DebuggerWindow& window)
{
    // Assumes the window already holds a tab titled CompatPage::kTitle whose widget is a
    // CompatPage.
    return *qobject_cast<CompatPage*>(window.pages()->widget(tabOf(window, CompatPage::kTitle)));
}

// The tests use the index into rows() directly as a table row number, so rows() and the table are
// expected in the same order; -1 when no row has the flavor.
int rowOf(const CompatPage& page, std::optional<Flavor> flavor)
{
    for (std::size_t i = 0; i < page.rows().size(); ++i)
        if (page.rows()[i].flavor == flavor)
            return int(i);
    return -1;
}

bool installed(Flavor flavor) { return nimra::engines::flavorAvailable(flavor); }

// Each combo item's data is a flavor's int value, and a negative value marks the default item
// chosen by std::nullopt. The loop does not stop at a match, so the last matching item ends up
// current.
void chooseFlavor(AppFixture& app, std::optional<Flavor> flavor)
{
    QComboBox& box = *app.window().flavorBox;
    for (int i = 0; i < box.count(); ++i) {
        const int data = box.itemData(i).toInt();
        if ((flavor && data == static_cast<int>(*flavor)) || (!flavor && data < 0))
            box.setCurrentIndex(i);
    }
}

// Opens the 兼容 page and waits for the comparison it starts.
CompatPage& openCompared(AppFixture& app)
{
    DebuggerWindow& window = app.controller->debugger().window();
    CompatPage& page = pageOf(window);
    // The spy exists before open(), so a compared emitted while the page opens is still caught.
    QSignalSpy compared(&page, &CompatPage::compared);
    window.open(CompatPage::kTitle);
    // A timeout only warns; the caller's checks on the table then report the failure.
    if (!compared.wait(60000))
        qWarning("the comparison did not end");
    return page;
}

// Mixes Arabic-Indic digits with ASCII 42: with global mode the default PCRE2 row counts 1 match
// ("42") while Python counts 2, the first being the Arabic-Indic run.
const QString kDigits = QString::fromUtf8("x \u0661\u0662\u0663 42");

} // namespace

class TestCompatPage : public QObject {
    Q_OBJECT
private slots:
    // Set once before any AppFixture exists, so every engine started by the tests sees the
    // variable.
    void initTestCase() { qputenv("NIMRA_ENGINE_HELPERS", NIMRA_ENGINE_HELPERS_DIR); }
    void pageComesAfterTheOthers();
    void rowsSayWhichFlavorDiffers();
    void clickShowsTheDifferenceInSourceAndTable();
    void followsOptionsAndTheChosenFlavor();
    void stopEndsARunaway();
    void testCasesAreComparedToo();
    void convertWritesTheExpressionForAnotherFlavor();
};

void TestCompatPage::pageComesAfterTheOthers()
{
    AppFixture app;
    DebuggerWindow& window = app.controller->debugger().window();
    QVERIFY(tabOf(window, CompatPage::kTitle) > tabOf(window, QStringLiteral("跟踪")));
    QVERIFY(tabOf(window, QStringLiteral("跟踪")) > tabOf(window, QStringLiteral("解释")));
    CompatPage& page = pageOf(window);
    QCOMPARE(page.objectName(), QStringLiteral("页面_兼容"));
    QCOMPARE(page.table()->objectName(), QStringLiteral("表格_兼容"));
}

void TestCompatPage::rowsSayWhichFlavorDiffers()
{
    AppFixture app;
    app.setOption(ui::kGlobalMode, true);
    app.setTexts(QStringLiteral("\\d+"), kDigits);
    CompatPage& page = openCompared(app);
    // One row per flavor word, whether or not its engine is installed.
    QCOMPARE(page.table()->rowCount(), int(nimra::engines::flavorWords().size()));
    const int pcre2 = rowOf(page, std::nullopt);
    // The chosen flavor's row is the reference, so its result column reads 对照 instead of a
    // comparison.
    QCOMPARE(page.table()->item(pcre2, CompatPage::FlavorColumn)->text(), QStringLiteral("PCRE2 默认（所选）"));
    QCOMPARE(page.table()->item(pcre2, CompatPage::CompileColumn)->text(), QStringLiteral("通过"));
    QCOMPARE(page.table()->item(pcre2, CompatPage::CountColumn)->text(), QStringLiteral("1"));
    QCOMPARE(page.table()->item(pcre2, CompatPage::ResultColumn)->text(), QStringLiteral("对照"));
    const int re2 = rowOf(page, Flavor::Re2);
    QCOMPARE(page.table()->item(re2, CompatPage::ResultColumn)->text(), QStringLiteral("相同"));
    // Python's first match is the Arabic-Indic run while PCRE2's is "42", so the difference is
    // reported at match 1 and the status line counts the differing flavors.
    if (installed(Flavor::Python)) {
        const int python = rowOf(page, Flavor::Python);
        QCOMPARE(page.table()->item(python, CompatPage::CountColumn)->text(), QStringLiteral("2"));
        QCOMPARE(page.table()->item(python, CompatPage::ResultColumn)->text(),
                 QString::fromUtf8("第 1 个匹配：pcre2 为 \"42\"，python 为 \"\u0661\u0662\u0663\""));
        QVERIFY(page.statusLabel()->text().contains(QStringLiteral("种风格结果不同")));
    }

    // An expression Go and RE2 refuse: their rows say so, in the compile column.
    app.setTexts(QStringLiteral("(?<=x )\\d"), kDigits);
    // The page has already compared once; this spy waits for the comparison the click starts.
    QSignalSpy compared(&page, &CompatPage::compared);
    page.compareButton()->click();
    QVERIFY(compared.wait(60000));
    QCOMPARE(page.table()->item(re2, CompatPage::CompileColumn)->text(), QStringLiteral("不接受"));
    // Why, in Chinese from the table of facts, then in the engine's own words.
    const QString why = page.table()->item(re2, CompatPage::ResultColumn)->text();
    // Only the prefix is fixed, because the engine's own message follows the colon.
    QVERIFY2(why.startsWith(QString::fromUtf8("第 1 个字符 (?<=x )：不支持后行断言 (?<=…)、(?<!…)（RE2 的引擎不接受这个表达式：")),
             qPrintable(why));
    QCOMPARE(page.table()->item(re2, CompatPage::CountColumn)->text(), QStringLiteral("—"));
}

void TestCompatPage::clickShowsTheDifferenceInSourceAndTable()
{
    if (!installed(Flavor::Python))
        QSKIP("python3 is not installed");
    AppFixture app;
    app.setOption(ui::kGlobalMode, true);
    app.setTexts(QStringLiteral("\\d+"), kDigits);
    // Running first gives the main window's match table its rows, which the page then selects.
    QVERIFY(app.run());
    CompatPage& page = openCompared(app);
    const int python = rowOf(page, Flavor::Python);
    // Making the Python result cell current selects Python's differing match in the source editor
    // and row 0 of the main table, the row of match 1.
    page.table()->setCurrentCell(python, CompatPage::ResultColumn);
    QCOMPARE(app.window().sourceEditor->selectedText(), QString::fromUtf8("\u0661\u0662\u0663"));
    QCOMPARE(app.window().table->selectionModel()->selectedRows().value(0).row(), 0);
    QCOMPARE(page.detailLabel()->text(), QStringLiteral("Python：") + page.table()->item(python, CompatPage::ResultColumn)->text());

    // After an edit the places are another text's: nothing is selected from the old rows.
    app.window().sourceEditor->setUtf8Text("42");
    // Clears the editor selection so any later selection could only come from the page.
    app.window().sourceEditor->SendScintilla(QsciScintillaBase::SCI_SETSEL, 0ul, 0l);
    // Making another row current and then the Python row gives the page two chances to select;
    // neither may, since the rows describe the replaced text.
    page.table()->setCurrentCell(rowOf(page, Flavor::Re2), 0);
    page.table()->setCurrentCell(python, 0);
    QCOMPARE(app.window().sourceEditor->selectedText(), QString());
}

void TestCompatPage::followsOptionsAndTheChosenFlavor()
{
    if (!installed(Flavor::Python))
        QSKIP("python3 is not installed");
    AppFixture app;
    app.setTexts(QStringLiteral("\\d+"), kDigits);
    CompatPage& page = openCompared(app);
    // Without global mode only the first match is counted.
    QCOMPARE(page.rows()[std::size_t(rowOf(page, std::nullopt))].matches->count(), std::size_t{1});

    // Made after the first comparison, so each wait below is for a new one; the same spy serves
    // both.
    QSignalSpy compared(&page, &CompatPage::compared);
    app.setOption(ui::kGlobalMode, true); // followed while the page is on show
    QVERIFY(compared.wait(60000));
    QCOMPARE(page.rows()[std::size_t(rowOf(page, Flavor::Python))].matches->count(), std::size_t{2});

    // Choosing Python makes its row the reference and turns the default row's text into a
    // difference that names python first.
    chooseFlavor(app, Flavor::Python);
    QVERIFY(compared.wait(60000));
    const int python = rowOf(page, Flavor::Python);
    QCOMPARE(page.table()->item(python, CompatPage::ResultColumn)->text(), QStringLiteral("对照"));
    QVERIFY(page.table()->item(rowOf(page, std::nullopt), CompatPage::ResultColumn)
                ->text()
                .startsWith(QString::fromUtf8("第 1 个匹配：python 为")));
}

void TestCompatPage::stopEndsARunaway()
{
    AppFixture app;
    // Nested quantifiers over 60 a's, followed by a character that keeps $ from matching,
    // backtrack for a long time, so the comparison is still going when stop is clicked.
    app.setTexts(QStringLiteral("(a+)+$"), QString(60, QLatin1Char('a')) + QStringLiteral("!"));
    DebuggerWindow& window = app.controller->debugger().window();
    CompatPage& page = pageOf(window);
    QSignalSpy compared(&page, &CompatPage::compared);
    window.open(CompatPage::kTitle);
    QVERIFY(page.running());
    QVERIFY(page.stopButton()->isEnabled());
    // Lets the comparison get under way before it is stopped.
    QTest::qWait(300);
    page.stopButton()->click();
    // A stopped comparison still emits compared.
    QVERIFY(compared.wait(60000));
    QVERIFY(!page.running());
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("对照已停止"));
    QVERIFY(!page.stopButton()->isEnabled());
}

void TestCompatPage::testCasesAreComparedToo()
{
    if (!installed(Flavor::Python))
        QSKIP("python3 is not installed");
    AppFixture app;
    app.setOption(ui::kGlobalMode, true);
    app.setTexts(QStringLiteral("\\d"), QStringLiteral("1"));
    DebuggerWindow& window = app.controller->debugger().window();
    // The case texts come from a callback set before the page opens, so the first comparison
    // includes them. Python's \d matches U+0663, the second case, while the default does not, so
    // Python's row names 用例 2; RE2 agrees with the default.
    pageOf(window).setCaseTexts([] { return std::vector<std::string>{"2", "\u0663"}; });
    CompatPage& page = openCompared(app);
    QVERIFY(page.table()->item(rowOf(page, Flavor::Python), CompatPage::ResultColumn)
                ->text()
                .startsWith(QStringLiteral("用例 2，第 1 个匹配")));
    QCOMPARE(page.table()->item(rowOf(page, Flavor::Re2), CompatPage::ResultColumn)->text(), QStringLiteral("相同"));
}

void TestCompatPage::convertWritesTheExpressionForAnotherFlavor()
{
    if (!installed(Flavor::Python))
        QSKIP("python3 is not installed");
    AppFixture app;
    app.setOption(ui::kGlobalMode, true);
    // The source holds Arabic-Indic digits, so verification can report the same result only if the
    // converted expression keeps \d to ASCII digits, as [0-9] does.
    app.setTexts(QStringLiteral("(?<y>\\d+)$"), QString::fromUtf8("12 \u0663\u0664\n"));
    CompatPage& page = openCompared(app);
    nimra::debugger::ConvertPanel& panel = *page.convertPanel();
    panel.targetBox()->setCurrentText(QStringLiteral("python"));
    QSignalSpy verified(&panel, &nimra::debugger::ConvertPanel::verified);
    panel.convertButton()->click();
    // The converted text is shown as soon as the button is clicked; only the verification is
    // waited for.
    QCOMPARE(panel.result()->text(), QStringLiteral("(?P<y>[0-9]+)\\Z"));
    QVERIFY(verified.wait(60000));
    QCOMPARE(panel.note()->text(), QStringLiteral("验证：在源文本上结果相同"));

    // Go has no lookbehind: said, and its engine refuses what is left.
    app.setTexts(QStringLiteral("(?<=a)b"), QStringLiteral("ab"));
    panel.targetBox()->setCurrentText(QStringLiteral("go"));
    panel.convertButton()->click();
    // verified is emitted even when the conversion is refused; the note then has one line for the
    // refusal and one for the verification.
    QVERIFY(verified.wait(60000));
    const QStringList lines = panel.note()->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QString::fromUtf8("无法转换：第 1 个字符 (?<=a)：不支持后行断言 (?<=…)、(?<!…)"));
    QVERIFY2(lines.value(1).startsWith(QStringLiteral("验证：go 没有运行转换后的表达式：")), qPrintable(lines.value(1)));
}

QTEST_MAIN(TestCompatPage)
#include "tst_compatpage.moc"
