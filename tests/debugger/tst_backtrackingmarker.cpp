/*
 * Drives the whole application through AppFixture to check how the backtracking finding reaches
 * the user. A slot types an expression, waits for the marker's checked signal, then reads
 * finding(): verdict, engine proof, protection and rewrites. It also reads the Scintilla indicator
 * the marker puts on the expression's bytes and the tooltips. Other slots switch the engine flavor
 * or open the debugger and check that the explain page shades the blamed rows and offers the
 * rewrites. Each slot builds its own AppFixture, so no state carries over.
 */
#include "../app/AppFixture.h"
#include "debugger/BacktrackingMarker.h"
#include "debugger/Debugger.h"
#include "debugger/DebuggerWindow.h"
#include "debugger/ExplainPage.h"
#include "debugger/ExpressionErrorMarker.h"
#include "engines/Engine.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

using nimra::debugger::BacktrackingMarker;

namespace {

BacktrackingMarker& marker(AppFixture& app) { return app.controller->debugger().backtrackingMarker(); }

// The spy exists before the text is set so the signal from this edit is caught; waits up to 20
// seconds and returns false on timeout. wait() counts only signals that arrive while it waits,
// unlike the isEmpty() || wait() form used where the signal may already have come.
bool typed(AppFixture& app, const QString& expression)
{
    QSignalSpy checked(&marker(app), &BacktrackingMarker::checked);
    app.window().expressionEditor->setUtf8Text(expression.toStdString());
    return checked.wait(20000);
}

// Returns the marker indicator's value at a byte position of the editor, 0 where it is not set.
long indicatorAt(AppFixture& app, long position)
{
    return app.window().expressionEditor->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT,
                                                        static_cast<unsigned long>(marker(app).indicator()), position);
}

} // namespace

class TestBacktrackingMarker : public QObject {
    Q_OBJECT
private slots:
    void marksTheRepetitionsToBlame_data();
    void marksTheRepetitionsToBlame();
    void anotherEngineTakesTheMarkAway();
    void anotherLanguagesEngineBearsItOutByTime();
    void explainPageSaysTheVerdictAndShadesTheRows();
    void rewriteGoesIntoTheEditorAndUndoTakesItBack();
};

void TestBacktrackingMarker::marksTheRepetitionsToBlame_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("begin"); // byte span of the first blamed part, -1 for none
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("verdict");

    // In ^(a+)+$ bytes 1 to 6 are (a+)+. In the adjacent case ^ is byte 0 and the two Chinese
    // characters take bytes 1 to 6, so the first \d+ spans bytes 7 to 10.
    QTest::newRow("nested") << QStringLiteral("^(a+)+$") << 1 << 6 << QStringLiteral("指数回溯");
    QTest::newRow("adjacent") << QStringLiteral("^价格\\d+\\d+元") << 7 << 10 << QStringLiteral("多项式回溯（n^2）");
    QTest::newRow("safe") << QStringLiteral("^\\d{4}-\\d{2}$") << -1 << -1 << QStringLiteral("安全");
}

void TestBacktrackingMarker::marksTheRepetitionsToBlame()
{
    QFETCH(QString, expression);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(QString, verdict);
    AppFixture app;
    QVERIFY(typed(app, expression));
    QCOMPARE(QString::fromStdString(nimra::regex::verdictWords(marker(app).finding().analysis)), verdict);
    QCOMPARE(marker(app).hasMark(), begin >= 0);
    if (begin < 0)
        return;
    // The byte before the span must be unmarked, and its first and last bytes marked.
    if (begin > 0)
        QCOMPARE(indicatorAt(app, begin - 1), 0L);
    QVERIFY(indicatorAt(app, begin) != 0);
    QVERIFY(indicatorAt(app, end - 1) != 0);
    const QString tooltip = marker(app).tooltipAt(begin);
    // The tooltip starts with the same verdict words and says the engine has confirmed it.
    QVERIFY2(tooltip.startsWith(verdict), qPrintable(tooltip));
    QVERIFY2(tooltip.contains(QStringLiteral("已在引擎中验证")), qPrintable(tooltip));
    // The error mark is another thing: a vulnerable expression compiles.
    QVERIFY(!app.controller->debugger().errorMarker().hasMark());
}

void TestBacktrackingMarker::anotherEngineTakesTheMarkAway()
{
    AppFixture app;
    QVERIFY(typed(app, QStringLiteral("^(a|a)*$")));
    QVERIFY(marker(app).hasMark());
    QComboBox& flavors = *app.window().flavorBox;
    QSignalSpy checked(&marker(app), &BacktrackingMarker::checked);
    // With RE2 chosen, the same expression must be judged Safe and lose its mark.
    flavors.setCurrentIndex(flavors.findData(static_cast<int>(nimra::engines::Flavor::Re2)));
    // The signal may already have been emitted during setCurrentIndex, so the spy is checked
    // before waiting.
    QVERIFY(!checked.isEmpty() || checked.wait(5000));
    QVERIFY(!marker(app).hasMark());
    // Byte 2 lies inside the group that had been marked.
    QCOMPARE(indicatorAt(app, 2), 0L);
    QCOMPARE(marker(app).finding().analysis.verdict, nimra::regex::BacktrackingVerdict::Safe);
}

void TestBacktrackingMarker::anotherLanguagesEngineBearsItOutByTime()
{
    // Needs both engines; otherwise the slot is skipped, not failed.
    if (!nimra::engines::flavorAvailable(nimra::engines::Flavor::Python) ||
        !nimra::engines::flavorAvailable(nimra::engines::Flavor::Java))
        QSKIP("Python and Java are needed");
    AppFixture app;
    QComboBox& flavors = *app.window().flavorBox;
    flavors.setCurrentIndex(flavors.findData(static_cast<int>(nimra::engines::Flavor::Python)));
    QVERIFY(typed(app, QStringLiteral("^(a|aa)+$")));
    QVERIFY(marker(app).hasMark());
    // Under Python the finding rests on a timed run that confirmed it, and the tooltip gives the
    // time in milliseconds.
    QVERIFY(marker(app).finding().proof.timed && marker(app).finding().proof.confirmed);
    QVERIFY2(marker(app).tooltipAt(2).contains(QStringLiteral("毫秒")), qPrintable(marker(app).tooltipAt(2)));
    QVERIFY(marker(app).finding().rewrites.empty()); // judged by PCRE2 only

    // Java remembers where a repeated group failed: no mark, and the reason is said.
    QSignalSpy checked(&marker(app), &BacktrackingMarker::checked);
    flavors.setCurrentIndex(flavors.findData(static_cast<int>(nimra::engines::Flavor::Java)));
    QVERIFY(checked.wait(20000));
    QVERIFY(!marker(app).hasMark());
    QVERIFY(!marker(app).finding().protection.empty());
}

void TestBacktrackingMarker::explainPageSaysTheVerdictAndShadesTheRows()
{
    AppFixture app;
    nimra::debugger::Debugger& debugger = app.controller->debugger();
    debugger.open();
    // The page exists as a child of the debugger window only after open().
    auto* explain = debugger.window().findChild<nimra::debugger::ExplainPage*>();
    QVERIFY(explain);
    QSignalSpy explained(explain, &nimra::debugger::ExplainPage::explained);
    QVERIFY(typed(app, QStringLiteral("^(\\d+)*x$")));
    QVERIFY(!explained.isEmpty() || explained.wait(5000));
    QVERIFY(explain->backtrackingLabel()->isVisible());
    const QString said = explain->backtrackingLabel()->text();
    QVERIFY2(said.startsWith(QStringLiteral("回溯判断：指数回溯（已在引擎中验证）。")), qPrintable(said));
    // The rows of (\d+)* and \d+ are shaded, the others not.
    nimra::debugger::ExplainModel& model = *explain->model();
    QStringList shaded;
    const nimra::regex::Explanation& e = *explain->explanation();
    // Collects the text of each blamed row, and each such row must also have a background.
    for (int r = 0; r < static_cast<int>(e.rows.size()); ++r)
        if (model.rowIsBlamed(r)) {
            shaded << QString::fromStdString(e.rows[static_cast<std::size_t>(r)].text);
            QVERIFY(model.data(model.indexOfRow(r), Qt::BackgroundRole).isValid());
        }
    // Sorted so the check does not depend on the order of the rows.
    shaded.sort();
    QCOMPARE(shaded, (QStringList{QStringLiteral("(\\d+)*"), QStringLiteral("\\d+")}));

    // A safe expression must replace the earlier verdict text.
    QVERIFY(typed(app, QStringLiteral("^\\d+x$")));
    QCOMPARE(explain->backtrackingLabel()->text(), QStringLiteral("回溯判断：安全"));
}

void TestBacktrackingMarker::rewriteGoesIntoTheEditorAndUndoTakesItBack()
{
    AppFixture app;
    // The rewrites are judged on the source text: on these lines the possessive form finds
    // what the original finds.
    app.window().sourceEditor->setUtf8Text("2024\n12345x\n99x");
    nimra::debugger::Debugger& debugger = app.controller->debugger();
    debugger.open();
    auto* explain = debugger.window().findChild<nimra::debugger::ExplainPage*>();
    QVERIFY(explain);
    // No rewrite is offered before any finding exists.
    QVERIFY(!explain->rewriteButton()->isVisible());
    QVERIFY(typed(app, QStringLiteral("^(\\d+)*x$")));
    const auto& rewrites = marker(app).finding().rewrites;
    QVERIFY(!rewrites.empty());
    // The first rewrite finds the same results as the original on the source text.
    QVERIFY(rewrites.front().sameResults);
    QVERIFY(explain->rewriteButton()->isVisible());
    QVERIFY(marker(app).tooltipAt(2).contains(QStringLiteral("可改写为")));

    const QList<QAction*> offered = explain->rewriteButton()->menu()->actions();
    // One menu action for each rewrite, with the first action giving the first rewrite.
    QCOMPARE(offered.size(), static_cast<int>(rewrites.size()));
    const std::string rewritten = rewrites.front().pattern;
    offered.front()->trigger();
    QCOMPARE(app.window().expressionEditor->utf8Text(), rewritten);
    // One step back brings the user's own expression.
    app.window().expressionEditor->undo();
    QCOMPARE(app.window().expressionEditor->utf8Text(), std::string("^(\\d+)*x$"));
}

QTEST_MAIN(TestBacktrackingMarker)
#include "tst_backtrackingmarker.moc"
