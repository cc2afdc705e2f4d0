/*
 * Drives the main window's toolbar through AppFixture: its layout at the default size, option
 * buttons mirrored into runOptions, clearing data after a confirmation, exporting the current
 * mode's view, and the tab lock tied to match or replace mode. Dialog answers are queued
 * beforehand with dialogs::setNextAnswer and setNextSaveFileName, so a triggered command finds its
 * answer without a modal dialog. Exported files are read back through the program's file layer,
 * where an absent file reads as "<missing>".
 */
#include "AppFixture.h"

#include "platform/FileIo.h"
#include "ui/DialogSeams.h"

#include <QGroupBox>
#include <QToolButton>
#include <QTabWidget>

#include <csignal>
#include <sys/resource.h>

using namespace nimra::ui;

namespace {
QByteArray readFile(const QString& path)
{
    const auto bytes = nimra::file::readAll(path.toStdString());
    return bytes ? QByteArray::fromStdString(*bytes) : QByteArray("<missing>");
}
} // namespace

class TestToolbarCommands : public QObject {
    Q_OBJECT
private slots:
    void everyButtonShowsWholeAtTheDefaultSize();
    void optionsFollowTheirButtons();
    void disabledButtonCountsAsOff();
    void clearAllData_data();
    void clearAllData();
    void exportWritesTheModesView_data();
    void exportWritesTheModesView();
    void cancelledExportWritesNothing();
    void failedExportKeepsTheOldFile();
    void tabLock_data();
    void tabLock();
    void modeSwitchShowsTheReplaceGroup();
};

// The ten buttons of the main toolbar and those appended after them (调试) all show whole at
// the window's default size: none is moved into the toolbar's overflow menu.
void TestToolbarCommands::everyButtonShowsWholeAtTheDefaultSize()
{
    AppFixture app;
    MainWindow& w = app.window();
    // Geometry is only meaningful once the window is exposed, so every size check waits for this.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The default size is the outer one, frame included.
    QCOMPARE(w.frameGeometry().size(), QSize(MainWindow::kInitialWidth, MainWindow::kInitialHeight));
    QToolBar& bar = *w.mainToolbar;
    // The toolbar itself must lie inside the client area before its buttons are measured against
    // it.
    QVERIFY(w.rect().contains(bar.geometry()));
    QStringList captions;
    for (QAction* action : bar.actions()) {
        if (action->isSeparator())
            continue;
        captions << action->text();
        const QWidget* button = bar.widgetForAction(action);
        QVERIFY2(button && button->isVisible(), qPrintable(action->text()));
        // The message names the button and its rectangle so a layout failure shows which caption
        // overflowed.
        QVERIFY2(bar.rect().contains(button->geometry()),
                 qPrintable(QStringLiteral("%1: %2,%3 %4×%5 outside %6 px")
                                .arg(action->text())
                                .arg(button->x())
                                .arg(button->y())
                                .arg(button->width())
                                .arg(button->height())
                                .arg(bar.width())));
        // Room for the icon and the whole caption beside it.
        QVERIFY2(button->width() >= bar.iconSize().width() + 4 + button->fontMetrics().horizontalAdvance(action->text()),
                 qPrintable(action->text()));
    }
    QVERIFY(captions.contains(QStringLiteral("关于软件")));
    QVERIFY(captions.contains(QStringLiteral("调试")));
    // qt_toolbar_ext_button is QToolBar's own overflow button; staying hidden means no action was
    // pushed into the overflow menu.
    for (const QToolButton* extension : bar.findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        QVERIFY(!extension->isVisible());
    // Nothing of the top row lies over the toolbar.
    for (const QWidget* other : {static_cast<QWidget*>(w.runToolbar), static_cast<QWidget*>(w.modeBox),
                                 static_cast<QWidget*>(w.flavorBox)})
        QVERIFY(!other->geometry().translated(other->parentWidget()->mapTo(&w, QPoint())).intersects(bar.geometry()));
}

void TestToolbarCommands::optionsFollowTheirButtons()
{
    AppFixture app;
    RunOptions& options = app.objects.runOptions;
    // setOption clicks one button; every other option field must stay as it was, as the checks
    // below show case by case.
    app.setOption(kGlobalMode, true);
    app.setOption(kIgnoreCase, true);
    QVERIFY(options.globalMode && options.ignoreCaseChecked && !options.multilineMode && !options.showCaptures);
    app.setOption(kMultilineMode, true);
    app.setOption(kShowCaptures, true);
    app.setOption(kGlobalMode, false);
    QVERIFY(!options.globalMode && options.multilineMode && options.showCaptures && options.ignoreCaseChecked);
    app.setOption(kIgnoreCase, false);
    QVERIFY(!options.ignoreCaseChecked);
}

void TestToolbarCommands::disabledButtonCountsAsOff()
{
    AppFixture app;
    QAction* global = app.window().mainToolbarButton(kGlobalMode);
    global->setChecked(true);
    global->setEnabled(false);
    // The click signal is emitted directly, because a disabled action cannot be triggered. The
    // checked state alone must not switch the option on.
    emit app.window().mainToolbarClicked(kGlobalMode);
    QVERIFY(!app.objects.runOptions.globalMode);
}

void TestToolbarCommands::clearAllData_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

void TestToolbarCommands::clearAllData()
{
    QFETCH(int, answer);
    QFETCH(bool, cleared);
    AppFixture app;
    app.setTexts(QStringLiteral("(a)"), QStringLiteral("a"));
    app.setOption(kGlobalMode, true);
    // A run fills the result table and views, so clearing has results to remove, not only inputs.
    QVERIFY(app.run());
    app.window().replacementEditor->setUtf8Text("r");
    app.window().replaceView->setUtf8Text("v");
    const QString before = app.status();

    // The queued answer is consumed by the confirmation that kClearData raises.
    dialogs::setNextAnswer(static_cast<QMessageBox::StandardButton>(answer));
    app.window().mainToolbarButton(kClearData)->trigger();

    // The sum is zero only if all five editors and views were emptied.
    const std::size_t total = app.window().expressionEditor->utf8Length() + app.window().sourceEditor->utf8Length() +
                              app.window().replacementEditor->utf8Length() + app.window().replaceView->utf8Length() +
                              app.window().textView->utf8Length();
    QCOMPARE(total == 0, cleared);
    QCOMPARE(app.table().columnCount() == 0 && app.table().rowCount() == 0, cleared);
    // On No the status line keeps what the run left there.
    QCOMPARE(app.status(), cleared ? QStringLiteral("数据清空完成！") : before);
    QVERIFY(app.objects.runOptions.globalMode); // options are not data
}

void TestToolbarCommands::exportWritesTheModesView_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("match mode: text view") << kMatchMode;
    QTest::newRow("replace mode: replace view") << kReplaceMode;
}

void TestToolbarCommands::exportWritesTheModesView()
{
    QFETCH(int, mode);
    AppFixture app;
    app.window().modeBox->setCurrentIndex(mode);
    app.window().textView->setUtf8Text("中文\r\nlist\n");
    app.window().replaceView->setUtf8Text("替换\rresult😀");
    const QString path = app.dir.filePath(QStringLiteral("out.txt"));
    dialogs::setNextSaveFileName(path);
    emit app.window().exportRequested();
    // The expected bytes are the view's text in the exported encoding, with CRLF, LF and CR kept
    // as they are; the emoji must survive as well.
    const QByteArray expected = mode == kMatchMode ? QByteArray("\xD6\xD0\xCE\xC4\r\nlist\n")
                                                   : QByteArray("\xCC\xE6\xBB\xBB\rresult\x94\x39\xFC\x36");
    QCOMPARE(readFile(path), expected);
    QCOMPARE(app.status(), QString()); // silent
}

void TestToolbarCommands::cancelledExportWritesNothing()
{
    AppFixture app;
    // An empty file name stands for a cancelled save dialog.
    dialogs::setNextSaveFileName(QString());
    emit app.window().exportRequested();
    // Neither the target nor any temporary may appear in the folder.
    QCOMPARE(QDir(app.dir.path()).entryList(QDir::Files).size(), 0);
}

void TestToolbarCommands::failedExportKeepsTheOldFile()
{
    AppFixture app;
    const QString path = app.dir.filePath(QStringLiteral("old.txt"));
    QVERIFY(nimra::file::writeAtomically(path.toStdString(), "old contents"));
    // 64 KiB is far past the 4096-byte limit set below, so the export cannot finish.
    app.window().textView->setUtf8Text(std::string(64 * 1024, 'x'));

    // A disk that fills up during the write: the file-size limit makes every write past 4 KiB fail.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, so the old limit can be restored right after the export.
    struct rlimit small = old;
    small.rlim_cur = 4096;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    dialogs::setNextSaveFileName(path);
    emit app.window().exportRequested();
    ::setrlimit(RLIMIT_FSIZE, &old);

    QCOMPARE(readFile(path), QByteArray("old contents"));
    // The old file is intact, and no half-written temporary is left beside it.
    QCOMPARE(QDir(app.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.txt")});
}

void TestToolbarCommands::tabLock_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("message");
    // Tab indices, from the row names: 0 is the table, 1 the replace result, 2 the text view.
    const QString matchMessage = QStringLiteral("当前状态是\"匹配\"模式，不能改变哦！");
    const QString replaceMessage = QStringLiteral("当前状态是\"替换\"模式，不能改变哦！");
    QTest::newRow("match: table to text is free") << kMatchMode << 0 << 2 << 2 << QString();
    // In match mode the replace tab is refused, and the switch lands on the table rather than back
    // on the text view.
    QTest::newRow("match: replace tab from text goes to table") << kMatchMode << 2 << 1 << 0 << matchMessage;
    QTest::newRow("replace: table goes back") << kReplaceMode << 1 << 0 << 1 << replaceMessage;
    QTest::newRow("replace: text goes back") << kReplaceMode << 1 << 2 << 1 << replaceMessage;
}

void TestToolbarCommands::tabLock()
{
    QFETCH(int, mode);
    QFETCH(int, before);
    QFETCH(int, clicked);
    QFETCH(int, after);
    QFETCH(QString, message);
    AppFixture app;
    app.window().modeBox->setCurrentIndex(mode);
    app.window().tabs->setCurrentIndex(before);
    // The status is cleared after the setup switch, so only the message from the click under test
    // is compared.
    app.window().showStatus(QString());
    app.window().tabs->setCurrentIndex(clicked);
    QCOMPARE(app.window().tabs->currentIndex(), after);
    QCOMPARE(app.status(), message);
}

void TestToolbarCommands::modeSwitchShowsTheReplaceGroup()
{
    AppFixture app;
    // 700×500 is below the minimum in both directions, so the outer size settles at 745×552.
    app.resizeOuter(700, 500); // too small both ways: snaps back
    QTRY_COMPARE(app.window().frameGeometry().size(), QSize(745, 552));
    QTRY_COMPARE(app.window().expressionGroup->width(), 734);
    app.window().modeBox->setCurrentIndex(kReplaceMode);
    QVERIFY(app.window().replaceGroup->isVisible());
    QCOMPARE(app.window().tabs->currentIndex(), 1);
    // In replace mode the expression group shrinks to 365 pixels, and the replace group starts at
    // x 367, two pixels to its right.
    QCOMPARE(app.window().expressionGroup->width(), 365);
    QCOMPARE(app.window().replaceGroup->x(), 367);
    app.window().modeBox->setCurrentIndex(kMatchMode);
    QVERIFY(!app.window().replaceGroup->isVisible());
    // Going back to match mode returns the tabs to the table as well as hiding the replace group.
    QCOMPARE(app.window().tabs->currentIndex(), 0);
    QCOMPARE(app.window().runButton->text(), QStringLiteral("正则匹配"));
}

QTEST_MAIN(TestToolbarCommands)
#include "tst_toolbarcommands.moc"
