/*
 * Checks that installChineseStockTexts gives Qt's stock dialog buttons and edit-menu words in
 * Chinese, and that without Qt's translation file it reports failure while the program keeps
 * working in English. clearDataBox triggers the clear-data toolbar command while a 20 ms timer
 * polls for the modal message box. The timer records the box's title, text and button labels, then
 * answers No, so each test can also check that the editor text survived. actionTexts turns a
 * context menu into its plain labels. The tests that need Qt's Chinese file skip when it is
 * absent.
 */
#include "ui/DialogSeams.h"
#include "ui/MainToolbarCommands.h"
#include "ui/MainWindow.h"
#include "ui/RichEdit.h"
#include "ui/RunOptions.h"
#include "ui/StockTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace nimra::ui;

namespace {

// What one message box showed. buttons holds its labels in sorted order, with their mnemonics.
struct BoxSeen {
    QString title;
    QString text;
    QStringList buttons;
};

// Clicks 清空数据 and reads the real message box that opens (no queued answer), then
// answers it with its No button.
BoxSeen clearDataBox(MainWindow& window)
{
    BoxSeen seen;
    // The box is read from inside the event loop it runs while open, because trigger() does not
    // return until the box is answered. The timer is parented to the window so it cannot outlive
    // it.
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&seen, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped first, so the No click that closes the box happens only once.
        poll->stop();
        seen.title = box->windowTitle();
        seen.text = box->text();
        for (QAbstractButton* button : box->buttons())
            seen.buttons.append(button->text());
        // Sorted so the comparison does not depend on the order the box lists its buttons in:
        // {"&Yes", "&No"} becomes {"&No", "&Yes"}.
        seen.buttons.sort();
        box->button(QMessageBox::No)->click();
    });
    poll->start(20);
    window.mainToolbarButton(kClearData)->trigger();
    // Deleted before returning, so no later timeout can write to seen, which the lambda holds by
    // reference.
    delete poll;
    return seen;
}

QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts.append(action->text().section(QLatin1Char('\t'), 0, 0)); // without the shortcut
    return texts;
}

} // namespace

class TestStockTexts : public QObject {
    Q_OBJECT
private slots:
    void missingTranslationLeavesEnglishButtons();
    void clearDataBoxSpeaksChinese();
    void contextMenusSpeakChinese();
};

// Without Qt's translation file the program still works: the question is asked, in English.
void TestStockTexts::missingTranslationLeavesEnglishButtons()
{
    QTemporaryDir empty;
    // An empty folder has no translation file, so installing fails and Qt keeps its English
    // labels.
    QVERIFY(!installChineseStockTexts(*qApp, empty.path()));
    MainWindow window;
    RunOptions options;
    MainToolbarCommands commands(window, options);
    window.expressionEditor->setUtf8Text("kept");
    const BoxSeen box = clearDataBox(window);
    QCOMPARE(box.buttons, (QStringList{QStringLiteral("&No"), QStringLiteral("&Yes")}));
    QCOMPARE(window.expressionEditor->utf8Text(), std::string("kept"));
}

void TestStockTexts::clearDataBoxSpeaksChinese()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_zh_CN.qm")))
        QSKIP("Qt's Chinese translation is not installed (Debian package qt6-translations-l10n)");
    QVERIFY(installChineseStockTexts(*qApp));
    MainWindow window;
    RunOptions options;
    MainToolbarCommands commands(window, options);
    window.expressionEditor->setUtf8Text("kept");
    const BoxSeen box = clearDataBox(window);
    QCOMPARE(box.title, QStringLiteral("清空数据"));
    QCOMPARE(box.text, QStringLiteral("确定清楚所有的数据吗？"));
    QCOMPARE(box.buttons, (QStringList{QStringLiteral("否(&N)"), QStringLiteral("是(&Y)")}));
    // No was the answer: nothing was cleared.
    QCOMPARE(window.expressionEditor->utf8Text(), std::string("kept"));
}

// The right-click menus of the rich edit boxes (QScintilla has no Chinese translation of its
// own) and of the search box.
void TestStockTexts::contextMenusSpeakChinese()
{
    // The result is not checked here, because the rich edit menu below must come out in Chinese
    // before the skip, that is, even without Qt's file.
    installChineseStockTexts(*qApp);
    RichEdit editor;
    std::unique_ptr<QMenu> menu(editor.createStandardContextMenu());
    QVERIFY(menu);
    QCOMPARE(actionTexts(menu.get()), (QStringList{QStringLiteral("撤消(&U)"), QStringLiteral("重做(&R)"),
                                                   QStringLiteral("剪切(&T)"), QStringLiteral("复制(&C)"),
                                                   QStringLiteral("粘贴(&P)"), QStringLiteral("删除"),
                                                   QStringLiteral("全选")}));
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm")))
        QSKIP("Qt's Chinese translation is not installed (Debian package qt6-translations-l10n)");
    QLineEdit line;
    std::unique_ptr<QMenu> lineMenu(line.createStandardContextMenu());
    const QStringList texts = actionTexts(lineMenu.get());
    // Qt's own words, the same as the editors'.
    QVERIFY2(texts.contains(QStringLiteral("全选")) && texts.contains(QStringLiteral("撤消(&U)")),
             qPrintable(texts.join(QLatin1Char('|'))));
}

QTEST_MAIN(TestStockTexts)
#include "tst_stocktexts.moc"
