/*
 * Tests the table's right-click copy menu, which CopyCommands attaches to a MainWindow. init
 * builds a fresh window and CopyCommands for each test and puts known text on the clipboard, so a
 * copy that writes nothing shows up. fill runs a search and loads its matches into the results
 * model; tests then select a row and trigger a menu item by its position. Each case checks both
 * the clipboard and the status line.
 */
#include "ui/CopyCommands.h"
#include "ui/MainWindow.h"
#include "ui/ResultsTableModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTableView>
#include <QTest>

using nimra::ui::CopyCommands;
using nimra::ui::MainWindow;

class TestCopyCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void menuItemsInOrder();
    void copies_data();
    void copies();
    void noCurrentRow();
    void popupOnlyWithRows();
    void refusedClipboard();

private:
    // Fills the table with the matches of `pattern` over `subject`, groups shown or not.
    void fill(const char* pattern, const char* subject, bool withGroups)
    {
        // A failed QVERIFY here returns only from fill, so the calling test keeps running after a
        // failed search.
        QVERIFY(m_regex.Search(pattern, subject, true, false, true));
        m_window->tableModel->setResults(m_regex.matches(), withGroups);
    }
    QAction* item(int i) { return m_window->popupMenu->actions().at(i); }

    nimra::regex::RegexObject m_regex;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<CopyCommands> m_copy;
    // Holds refusedClipboard's hook so cleanup can drop it; disconnecting an empty connection does
    // nothing.
    QMetaObject::Connection m_takeOver;
};

void TestCopyCommands::init()
{
    m_window = std::make_unique<MainWindow>();
    // Created after the window and reset before it in cleanup, because it holds the window by
    // reference.
    m_copy = std::make_unique<CopyCommands>(*m_window);
    m_window->show();
    // A copy that silently wrote nothing would leave this text in place and fail the comparisons.
    QApplication::clipboard()->setText(QStringLiteral("剪贴板原有内容"));
}

void TestCopyCommands::cleanup()
{
    disconnect(m_takeOver);
    m_copy.reset();
    m_window.reset();
}

void TestCopyCommands::menuItemsInOrder()
{
    QStringList texts;
    for (QAction* action : m_window->popupMenu->actions())
        texts << action->text();
    QCOMPARE(texts, (QStringList{QStringLiteral("<复制>捕获文本"), QStringLiteral("<复制>匹配文本"), QStringLiteral("<复制>整行文本")}));
}

void TestCopyCommands::copies_data()
{
    QTest::addColumn<bool>("withGroups");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("copied");
    QTest::newRow("match") << true << 0 << QStringLiteral("abc");
    QTest::newRow("submatches") << true << 1 << QStringLiteral("  a  b");
    // "(a)(b)c" over "xyz abc" matches "abc" with the groups "a" and "b"; the whole row puts two
    // spaces before each column's text, which gives "  abc  a  b".
    QTest::newRow("whole row") << true << 2 << QStringLiteral("  abc  a  b");
    // A table made with "显示捕获" has column 0 only.
    QTest::newRow("submatches, no groups") << false << 1 << QString();
    QTest::newRow("whole row, no groups") << false << 2 << QStringLiteral("  abc");
}

void TestCopyCommands::copies()
{
    QFETCH(bool, withGroups);
    QFETCH(int, item);
    QFETCH(QString, copied);
    fill("(a)(b)c", "xyz abc", withGroups);
    m_window->table->selectRow(0);
    this->item(item)->trigger();
    QCOMPARE(QApplication::clipboard()->text(), copied);
    QCOMPARE(m_window->statusText(), QStringLiteral("复制成功，复制文本：") + copied);
}

void TestCopyCommands::noCurrentRow()
{
    fill("(a)(b)", "ab", true);
    m_window->table->clearSelection();
    // -1 means no row is current.
    QCOMPARE(m_copy->currentRow(), -1);
    item(2)->trigger();
    // Three empty columns, each preceded by two spaces, give six spaces.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("      "));
    item(0)->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString());
    QCOMPARE(m_window->statusText(), QStringLiteral("复制成功，复制文本："));
}

void TestCopyCommands::popupOnlyWithRows()
{
    QTableView* table = m_window->table;
    emit table->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(!m_window->popupMenu->isVisible());
    // On an empty table openPopup returns false and shows nothing.
    QVERIFY(!m_copy->openPopup(QPoint(5, 5)));

    fill("a", "a", true);
    emit table->customContextMenuRequested(QPoint(5, 5));
    // Polled, because the menu may become visible only after events have been processed.
    QTRY_VERIFY(m_window->popupMenu->isVisible());
    // Hidden so the open popup does not affect later tests.
    m_window->popupMenu->hide();
}

// Another program taking the clipboard over at once is what a refusal looks like from here.
void TestCopyCommands::refusedClipboard()
{
    fill("(a)(b)", "ab", true);
    m_window->table->selectRow(0);
    QClipboard* clipboard = QApplication::clipboard();
    const QString intruder = QStringLiteral("别的程序的内容");
    // Any other text is replaced with intruder at once; the inequality check stops the reset from
    // triggering itself again.
    m_takeOver = connect(clipboard, &QClipboard::dataChanged, this, [clipboard, intruder] {
        if (clipboard->text() != intruder)
            clipboard->setText(intruder);
    });
    m_window->showStatus(QStringLiteral("之前的消息"));
    item(0)->trigger();
    // A refused copy leaves the earlier status message as it was.
    QCOMPARE(m_window->statusText(), QStringLiteral("之前的消息"));
    // The joined copies report what the clipboard gives back.
    item(1)->trigger();
    QCOMPARE(m_window->statusText(), QStringLiteral("复制成功，复制文本：") + intruder);
}

QTEST_MAIN(TestCopyCommands)
#include "tst_copycommands.moc"
