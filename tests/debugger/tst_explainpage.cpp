/*
 * Checks the debugger's explain page end to end through a full app fixture: a test puts an
 * expression in the main expression editor, opens the debugger from the toolbar, and waits for the
 * page's explained signal before reading its tree, selection, error label and option boxes. Page
 * bundles the fixture with the page found by object name. Its helpers wait for the next
 * explanation, flatten the tree into "depth:text" rows, map a row's text back to its index in
 * Explanation::rows, and read Scintilla's selection. Edits and option changes reach the page
 * later, so checks follow settle() or a QTRY macro.
 */
#include "../app/AppFixture.h"
#include "debugger/Debugger.h"
#include "debugger/DebuggerWindow.h"
#include "debugger/ExplainPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTreeView>

using nimra::debugger::DebuggerWindow;
using nimra::debugger::ExplainPage;
using nimra::regex::Explanation;
namespace ui = nimra::ui;

namespace {

// Owns one running app and the explain page inside its debugger window; page stays null if no
// child has the expected object name, and the tests check that before using it.
struct Page {
    AppFixture app;
    ExplainPage* page = nullptr;

    // The text is set before the debugger opens, so the first explanation already covers it; if
    // none has arrived by the end of construction, the constructor waits for one.
    explicit Page(const QString& expression = {})
    {
        if (!expression.isEmpty())
            app.window().expressionEditor->setUtf8Text(expression.toStdString());
        app.window().mainToolbarButton(ui::kDebugger)->trigger();
        DebuggerWindow* window = app.controller->debugger().existingWindow();
        // findChild searches the window's descendants and returns null when nothing has this
        // object name.
        page = window->findChild<ExplainPage*>(QStringLiteral("页面_解释"));
        // settle() is called only when a page was found, since the spy needs a real sender.
        if (page && !page->explanation())
            settle();
    }
    // Only emissions after the spy is created count, so a test calls this right after the change
    // it wants explained; it returns false if nothing comes within 5000 ms.
    bool settle()
    {
        QSignalSpy explained(page, &ExplainPage::explained);
        return explained.wait(5000);
    }
    ui::RichEdit& editor() { return *app.window().expressionEditor; }
    // Dereferences without a check: callers rely on the constructor or settle() having produced an
    // explanation.
    const Explanation& explanation() { return *page->explanation(); }
    // Rows as "depth:text" in the order the view lists them.
    QStringList outline()
    {
        QStringList out;
        auto* model = page->view()->model();
        // Held in std::function because the lambda calls itself, which a lambda stored with auto
        // cannot do.
        std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                const QModelIndex index = model->index(r, 0, parent);
                // Only column 0 is read, so descriptions never appear in the outline; depth starts
                // at 0 for the root's children.
                out << QStringLiteral("%1:%2").arg(depth).arg(index.data().toString());
                walk(index, depth + 1);
            }
        };
        walk({}, 0);
        return out;
    }
    // Searches the explanation's rows rather than the model and returns the first row whose text
    // matches, or -1; callers turn the index into a model index with indexOfRow.
    int rowWithText(const QString& text)
    {
        const Explanation& e = explanation();
        for (int r = 0; r < int(e.rows.size()); ++r)
            if (QString::fromStdString(e.rows[r].text) == text)
                return r;
        return -1;
    }
    // Both positions are byte offsets in the editor's UTF-8 text, not character counts.
    std::pair<long, long> editorSelection()
    {
        return {editor().SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART),
                editor().SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND)};
    }
};

} // namespace

class TestExplainPage : public QObject {
    Q_OBJECT
private slots:
    void isTheFirstPage();
    void oneRowPerNode();
    void selectingARowSelectsItsText();
    void caretSelectsTheInnermostRow_data();
    void caretSelectsTheInnermostRow();
    void followsTheExpressionAsEdited();
    void expressionThatDoesNotCompile();
    void optionsAreShownAndFollowed();
    void descriptionsChangeWithTheOptions();
    void catchesUpWhenShownAgain();
    void tokensOtherFlavorsReadOtherwiseAreMarked();
};

// The page must exist, be tab 0, and carry the tab title shown.
void TestExplainPage::isTheFirstPage()
{
    Page p;
    QVERIFY(p.page);
    DebuggerWindow* window = p.app.controller->debugger().existingWindow();
    QCOMPARE(window->pages()->tabText(0), QStringLiteral("解释"));
    QCOMPARE(window->pages()->widget(0), p.page);
}

// The alternation is the root at depth 0, each branch sits at depth 1, and the first branch's
// items sit at depth 2; for example the capture group holds its quantifier at 3, which holds \d at
// 4.
void TestExplainPage::oneRowPerNode()
{
    Page p(QStringLiteral("(?<=￥)(\\d{1,3})[a-z]*|x"));
    QCOMPARE(p.outline(), (QStringList{
                              QStringLiteral("0:(?<=￥)(\\d{1,3})[a-z]*|x"),
                              QStringLiteral("1:(?<=￥)(\\d{1,3})[a-z]*"),
                              QStringLiteral("2:(?<=￥)"),
                              QStringLiteral("3:￥"),
                              QStringLiteral("2:(\\d{1,3})"),
                              QStringLiteral("3:\\d{1,3}"),
                              QStringLiteral("4:\\d"),
                              QStringLiteral("2:[a-z]*"),
                              QStringLiteral("3:[a-z]"),
                              QStringLiteral("1:x"),
                          }));
    // Every row carries a description beside its text.
    auto* model = p.page->view()->model();
    // Column 0 holds the expression text and column 1 its description.
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("表达式"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("说明"));
    for (const auto& row : p.explanation().rows)
        QVERIFY(!row.description.empty());
    // A valid expression leaves the error label hidden.
    QVERIFY(p.page->errorLabel()->isHidden());
}

// Moving the view's current row to \d+ selects that text in the editor: bytes 7 to 10, three bytes
// for the three ASCII characters.
void TestExplainPage::selectingARowSelectsItsText()
{
    Page p(QStringLiteral("价格(\\d+)元"));
    const int row = p.rowWithText(QStringLiteral("\\d+"));
    QVERIFY(row >= 0);
    p.page->view()->setCurrentIndex(p.page->model()->indexOfRow(row));
    // "价格(" is seven bytes.
    QCOMPARE(p.editorSelection(), (std::pair<long, long>{7, 10}));
    // The editor's selection changing back does not move the row.
    QTest::qWait(50);
    // The selection the page made in the editor must not feed back and move the current row.
    QCOMPARE(p.page->selectedRow(), row);
}

// Caret and anchor are byte offsets in "(a|bc)+d": 0 "(", 1 "a", 2 "|", 3 "b", 4 "c", 5 ")", 6
// "+", 7 "d", 8 the end. The 3..5 selection covers "bc" exactly, so that branch is chosen. The
// 5..8 selection crosses the group's close, so only the whole sequence holds it. At 8 the caret
// sits after "d", and d's row is chosen.
void TestExplainPage::caretSelectsTheInnermostRow_data()
{
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QString>("row");
    // (a|bc)+d
    QTest::newRow("in a literal") << 1 << 1 << QStringLiteral("a");
    QTest::newRow("on the group's parenthesis") << 0 << 0 << QStringLiteral("(a|bc)");
    QTest::newRow("on the bar") << 2 << 2 << QStringLiteral("a|bc");
    QTest::newRow("on the quantifier") << 6 << 6 << QStringLiteral("(a|bc)+");
    QTest::newRow("selection over a branch") << 3 << 5 << QStringLiteral("bc");
    QTest::newRow("selection over two items") << 5 << 8 << QStringLiteral("(a|bc)+d");
    QTest::newRow("at the end") << 8 << 8 << QStringLiteral("d");
}

void TestExplainPage::caretSelectsTheInnermostRow()
{
    QFETCH(int, caret);
    QFETCH(int, anchor);
    QFETCH(QString, row);
    Page p(QStringLiteral("(a|bc)+d"));
    // SCI_SETSEL takes the anchor first and the caret second.
    p.editor().SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(anchor), long(caret));
    // QTRY is needed because the page follows the editor's selection only after a delay.
    QTRY_VERIFY(p.page->selectedRow() >= 0);
    QTRY_COMPARE(QString::fromStdString(p.explanation().rows[p.page->selectedRow()].text), row);
}

// Typing "(c)" after "ab" must produce a fresh explanation whose pattern is the edited text, with
// the new group as a depth-1 item.
void TestExplainPage::followsTheExpressionAsEdited()
{
    Page p(QStringLiteral("ab"));
    p.editor().setFocus();
    p.editor().SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    // keyClicks sends one key at a time, so the page sees several intermediate texts before the
    // last.
    QTest::keyClicks(&p.editor(), QStringLiteral("(c)"));
    QVERIFY(p.settle());
    QCOMPARE(QString::fromStdString(p.explanation().tree.pattern), QStringLiteral("ab(c)"));
    QVERIFY(p.outline().contains(QStringLiteral("1:(c)")));
    // The caret is after ")", at the end: the last item's row is selected.
    QCOMPARE(QString::fromStdString(p.explanation().rows[p.page->selectedRow()].text), QStringLiteral("(c)"));
}

// An unbalanced expression shows an error and still yields a partial tree.
void TestExplainPage::expressionThatDoesNotCompile()
{
    Page p(QStringLiteral("(\\d+[a-z]"));
    QVERIFY(!p.page->errorLabel()->isHidden());
    // The unclosed "(" is the first character, so the message points at character 1.
    QCOMPARE(p.page->errorLabel()->text(), QStringLiteral("第 1 个字符：缺少右括号 )"));
    // What could be read is still shown.
    QVERIFY(p.outline().contains(QStringLiteral("1:\\d+")));
    p.editor().setUtf8Text("(\\d+[a-z])");
    QVERIFY(p.settle());
    QVERIFY(p.page->errorLabel()->isHidden());
    // Escapes PCRE2 refuses are letters in the program's dialect, and \2 without a second group
    // is octal: the expression runs, so the page reports no error.
    p.editor().setUtf8Text("\\i[:alpha:](a)\\2\\p{Foo}");
    QVERIFY(p.settle());
    QVERIFY(p.page->errorLabel()->isHidden());
    // An error after rewritten escapes points into the user's text.
    p.editor().setUtf8Text("\\s\\i(");
    QVERIFY(p.settle());
    QCOMPARE(p.page->errorLabel()->text(), QStringLiteral("第 5 个字符：缺少右括号 )"));
    p.editor().setUtf8Text("\\s\\i[");
    QVERIFY(p.settle());
    // Again counted in the user's text: the unclosed "[" is character 5.
    QCOMPARE(p.page->errorLabel()->text(), QStringLiteral("第 5 个字符：字符集缺少右方括号 ]")); // the "[" itself
}

// The page's three check boxes mirror the app's run options in both directions, and changes to
// them re-explain.
void TestExplainPage::optionsAreShownAndFollowed()
{
    Page p(QStringLiteral("^a$"));
    auto* global = p.page->findChild<QCheckBox*>(QStringLiteral("选择框_全局"));
    auto* multiline = p.page->findChild<QCheckBox*>(QStringLiteral("选择框_多行"));
    auto* caseBox = p.page->findChild<QCheckBox*>(QStringLiteral("选择框_忽略大小"));
    QVERIFY(global && multiline && caseBox);
    QVERIFY(!global->isChecked() && !multiline->isChecked() && !caseBox->isChecked());
    // The explanation's caseless flag is the opposite of the 忽略大小 box.
    QVERIFY(p.explanation().options.caseless); // 忽略大小 off: case is ignored
    QVERIFY(!p.explanation().options.multiline);

    // Changing the option from the app side must tick the page's box and reach the next
    // explanation.
    p.app.setOption(ui::kMultilineMode, true);
    QVERIFY(p.settle());
    QVERIFY(multiline->isChecked());
    QVERIFY(p.explanation().options.multiline);

    caseBox->click(); // the page's box works the toolbar's button
    QVERIFY(p.settle());
    QVERIFY(p.app.window().mainToolbarButton(ui::kIgnoreCase)->isChecked());
    // The click reaches both the toolbar button and the stored run options.
    QVERIFY(p.app.objects.runOptions.ignoreCaseChecked);
    QVERIFY(!p.explanation().options.caseless);
    // The case label follows the explanation's caseless flag.
    QCOMPARE(p.page->findChild<QLabel*>(QStringLiteral("标签_大小写"))->text(), QStringLiteral("（区分大小写）"));

    // No settle() here: the assertions are on the run options and the toolbar button, which the
    // click updates directly.
    global->click();
    QVERIFY(p.app.objects.runOptions.globalMode);
    QVERIFY(p.app.window().mainToolbarButton(ui::kGlobalMode)->isChecked());
}

// Row descriptions depend on the multiline and case options, not only on the expression.
void TestExplainPage::descriptionsChangeWithTheOptions()
{
    Page p(QStringLiteral("^a$"));
    auto description = [&](const QString& text) {
        const QModelIndex index = p.page->model()->indexOfRow(p.rowWithText(text));
        // The description is the column-1 sibling of the row's column-0 index under the same
        // parent.
        return p.page->model()->index(index.row(), 1, index.parent()).data().toString();
    };
    // At start 忽略大小 is off: case is ignored, and ^ $ are the text's ends.
    QCOMPARE(description(QStringLiteral("^")), QStringLiteral("文本开头"));
    QCOMPARE(description(QStringLiteral("$")), QStringLiteral("文本末尾"));
    QCOMPARE(description(QStringLiteral("a")), QStringLiteral("字符：a，不区分大小写"));

    // With 多行模式 on, ^ and $ are described as line anchors.
    p.app.setOption(ui::kMultilineMode, true);
    QVERIFY(p.settle());
    QCOMPARE(description(QStringLiteral("^")), QStringLiteral("行首：文本开头或换行符之后"));
    QCOMPARE(description(QStringLiteral("$")), QStringLiteral("行尾：文本末尾或换行符之前"));

    // Turning 忽略大小 on drops the case-insensitive part of the letter's description.
    p.app.setOption(ui::kIgnoreCase, true); // on: the runs tell case apart
    QVERIFY(p.settle());
    QCOMPARE(description(QStringLiteral("a")), QStringLiteral("字符：a"));
}

// While the window is closed, edits and option changes are not explained; reopening it brings the
// page up to date.
void TestExplainPage::catchesUpWhenShownAgain()
{
    Page p(QStringLiteral("a"));
    DebuggerWindow* window = p.app.controller->debugger().existingWindow();
    window->close();
    p.editor().setUtf8Text("(b)c");
    p.app.setOption(ui::kMultilineMode, true);
    // Twice the debounce delay gives any pending explanation time to run, so an unchanged pattern
    // shows nothing was done.
    QTest::qWait(2 * ExplainPage::kDebounceMs);
    QCOMPARE(QString::fromStdString(p.explanation().tree.pattern), QStringLiteral("a")); // no work while closed
    p.app.window().mainToolbarButton(ui::kDebugger)->trigger();
    // Reopening through the toolbar triggers one explanation covering both the new text and the
    // new option.
    QVERIFY(p.settle());
    QCOMPARE(QString::fromStdString(p.explanation().tree.pattern), QStringLiteral("(b)c"));
    QVERIFY(p.explanation().options.multiline);
    QVERIFY(p.page->findChild<QCheckBox*>(QStringLiteral("选择框_多行"))->isChecked());
}

// A lookbehind is marked as read otherwise by some flavors: an icon, an accessible description,
// and a tooltip that starts with its text followed by the other flavors' readings.
void TestExplainPage::tokensOtherFlavorsReadOtherwiseAreMarked()
{
    Page p(QStringLiteral("a(?<=b)c"));
    auto* model = p.page->model();
    // The mark sits on the description column, so the column-1 sibling of the lookbehind's row is
    // built.
    const QModelIndex behind = model->index(model->indexOfRow(p.rowWithText(QStringLiteral("(?<=b)"))).row(), 1,
                                            model->indexOfRow(p.rowWithText(QStringLiteral("(?<=b)"))).parent());
    QVERIFY(!behind.data(Qt::DecorationRole).isNull());
    QCOMPARE(behind.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("其他风格读法不同"));
    const QString tip = behind.data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.startsWith(behind.data().toString() + QStringLiteral("\n\n其他风格：\ngo、re2：不支持后行断言")), qPrintable(tip));
    // A letter every flavor reads alike has no mark, and its tooltip is its text alone.
    const QModelIndex letter = model->indexOfRow(p.rowWithText(QStringLiteral("b")));
    const QModelIndex letterDescription = model->index(letter.row(), 1, letter.parent());
    QVERIFY(letterDescription.data(Qt::DecorationRole).isNull());
    QCOMPARE(letterDescription.data(Qt::ToolTipRole).toString(), letterDescription.data().toString());
}

QTEST_MAIN(TestExplainPage)
#include "tst_explainpage.moc"
