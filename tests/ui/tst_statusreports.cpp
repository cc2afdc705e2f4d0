/*
 * Checks the status bar reports that StatusReports makes for MainWindow: the caret report of any
 * RichEdit, the length limit on line text, the expression shown while typing, and the captured
 * text of the current results row. Lengths count each Chinese character as two, and ASCII spaces
 * are removed from the line text only after the limit is applied. Caret reports come from the
 * editors as they paint, so the window tests wait for them with QTRY_COMPARE, while row reports
 * are compared at once.
 */
#include "ui/MainWindow.h"
#include "ui/ResultsTableModel.h"
#include "ui/RichEdit.h"
#include "ui/StatusReports.h"

#include <QTableView>
#include <QTest>

using nimra::ui::MainWindow;
using nimra::ui::RichEdit;
using nimra::ui::StatusReports;

class TestStatusReports : public QObject {
    Q_OBJECT
private slots:
    void caretReport_data();
    void caretReport();
    void everyEditorUsesTheSameLabel();
    void lineTextIsCutAt8187GbkBytes_data();
    void lineTextIsCutAt8187GbkBytes();
    void reportsFollowTheUser();
    void rowReportOnCurrentRow();
};

void TestStatusReports::caretReport_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("caret"); // byte position
    QTest::addColumn<QString>("report");
    QTest::newRow("empty editor") << QByteArray() << 0 << QStringLiteral("源文本：0  位置：1/1  行文本：");
    QTest::newRow("spaces removed") << QByteArray("a b c") << 1 << QStringLiteral("源文本：5  位置：1/1  行文本：abc");
    QTest::newRow("spaces only") << QByteArray("x\n   ") << 3 << QStringLiteral("源文本：5  位置：2/2  行文本：");
    // The full-width space counts 2 and stays, the tab counts 1 and stays: 1 + 1 + 2 + 1 = 5.
    QTest::newRow("tab and full-width space stay")
        << QStringLiteral("a\t\u3000b").toUtf8() << 0 << QStringLiteral("源文本：5  位置：1/1  行文本：a\t\u3000b");
    // The length is 2 + 2 + 1 + 2 = 7 rather than the 10 UTF-8 bytes, and the space is dropped
    // from the line text.
    QTest::newRow("chinese counts two") << QStringLiteral("中文 字").toUtf8() << 0
                                        << QStringLiteral("源文本：7  位置：1/1  行文本：中文字");
    // "one" plus its CRLF takes bytes 0 to 4, so byte 6 is inside "two". A CRLF counts as one
    // break, giving 3 lines.
    QTest::newRow("crlf") << QByteArray("one\r\ntwo\r\nthree") << 6 << QStringLiteral("源文本：15  位置：2/3  行文本：two");
    QTest::newRow("lone cr") << QByteArray("one\rtwo\rthree") << 9 << QStringLiteral("源文本：13  位置：3/3  行文本：three");
    // A caret after the final LF sits on a third, empty line.
    QTest::newRow("lf") << QByteArray("one\ntwo\n") << 8 << QStringLiteral("源文本：8  位置：3/3  行文本：");
}

void TestStatusReports::caretReport()
{
    QFETCH(QByteArray, text);
    QFETCH(int, caret);
    QFETCH(QString, report);
    RichEdit editor;
    editor.setUtf8Text(text.toStdString());
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(caret));
    QCOMPARE(StatusReports::caretReport(editor), report);
}

void TestStatusReports::everyEditorUsesTheSameLabel()
{
    MainWindow window;
    StatusReports reports(window);
    window.show();
    for (RichEdit* editor : {window.sourceEditor, window.replacementEditor, window.textView, window.replaceView}) {
        // Clearing the status first means the wait below can only pass on this editor's report.
        window.showStatus(QString());
        // Scintilla reports when it paints; the views of hidden pages are shown on their own.
        if (!editor->isVisible()) {
            // With no parent the editor becomes a top-level window, so showing it makes it visible
            // and painted.
            editor->setParent(nullptr);
            editor->show();
        }
        editor->setUtf8Text("ab\ncd");
        // Byte 4 falls on the second line, "cd".
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 4L);
        QTRY_COMPARE(window.statusText(), QStringLiteral("源文本：5  位置：2/2  行文本：cd"));
    }
}

void TestStatusReports::lineTextIsCutAt8187GbkBytes_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kept"); // characters kept
    QTest::newRow("ascii") << QString(9000, QLatin1Char('a')) << 8187;
    // Each Chinese character costs 2 bytes, so 8187 / 2 = 4093.5 keeps 4093 characters and drops
    // the half.
    QTest::newRow("chinese stops before a half character") << QString(5000, QChar(0x4E2D)) << 4093;
    QTest::newRow("short line whole") << QStringLiteral("中a") << 2;
    // The limit counts the bytes before the spaces are taken out.
    QTest::newRow("spaces count toward the limit") << (QString(8180, QLatin1Char(' ')) + QString(20, QLatin1Char('b'))) << 7;
}

void TestStatusReports::lineTextIsCutAt8187GbkBytes()
{
    QFETCH(QString, line);
    QFETCH(int, kept);
    const std::string shown = StatusReports::reportedLineText(line.toStdString());
    // Counts QString characters of the result. In the spaces row, 8180 spaces and 7 b fill the
    // 8187 bytes, and removing the spaces leaves 7.
    QCOMPARE(QString::fromStdString(shown).size(), kept);
}

void TestStatusReports::reportsFollowTheUser()
{
    MainWindow window;
    StatusReports reports(window);
    window.show();
    RichEdit* source = window.sourceEditor;
    source->setUtf8Text("first line\r\nsecond  line");
    window.showStatus(QStringLiteral("运行结果"));
    // qWait(0) lets queued events run, so any report caused by setUtf8Text would already have
    // replaced the message.
    QTest::qWait(0);
    // Text the program puts in is not the user's doing: the message after it stays.
    QCOMPARE(window.statusText(), QStringLiteral("运行结果"));

    source->setFocus();
    QTest::keyClick(source, Qt::Key_Down);
    QTRY_COMPARE(window.statusText(), QStringLiteral("源文本：24  位置：2/2  行文本：secondline"));
    QTest::keyClick(source, Qt::Key_Delete);
    // Delete removes the s under the caret, so the length drops to 23.
    QTRY_COMPARE(window.statusText(), QStringLiteral("源文本：23  位置：2/2  行文本：econdline"));

    // Every keystroke in the expression editor shows the whole expression with its length.
    RichEdit* expression = window.expressionEditor;
    expression->setFocus();
    QTest::keyClicks(expression, QStringLiteral("\\d+ "));
    // The expression's 4 ASCII characters plus 2 for the Chinese one give the reported 6.
    expression->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, 0UL, "中");
    QTRY_COMPARE(window.statusText(), QStringLiteral("源文本：6  正则表达式：\\d+ 中"));
}

void TestStatusReports::rowReportOnCurrentRow()
{
    MainWindow window;
    StatusReports reports(window);
    window.show();
    // The pattern finds two matches, a1 and b2, which setResults puts into the table.
    nimra::regex::RegexObject regex;
    QVERIFY(regex.Search("\\w(\\d)", "a1 b2", true, false, true));
    window.tableModel->setResults(regex.matches(), true);
    // Changing the current index reports at once, and column 1 of row 1 still reports b2.
    window.table->setCurrentIndex(window.tableModel->index(1, 1));
    QCOMPARE(window.statusText(), QStringLiteral("捕获文本：b2"));
    window.table->setCurrentIndex(window.tableModel->index(0, 0));
    QCOMPARE(window.statusText(), QStringLiteral("捕获文本：a1"));
    // Row −1 gives the label with nothing after it.
    QCOMPARE(StatusReports::rowReport(*window.tableModel, -1), QStringLiteral("捕获文本："));
}

// QTEST_MAIN provides the QApplication these widget tests need.
QTEST_MAIN(TestStatusReports)
#include "tst_statusreports.moc"
