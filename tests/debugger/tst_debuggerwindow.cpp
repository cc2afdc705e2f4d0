/*
 * Tests the debugger window opened from the main window: a toolbar action appended after the
 * others, or F1 in the expression editor, creates one non-modal child window on first use and
 * shows the same window again later. Its size and place are stored in a placement file in the
 * application folder, kept apart from ReData.ini, read back on the next start and ignored when
 * malformed; with nothing stored, firstPlace puts it beside the main window. Run options are
 * shared both ways with the main toolbar, and further pages can be added by tab title.
 */
#include "../app/AppFixture.h"

#include "debugger/Debugger.h"
#include "debugger/DebuggerWindow.h"
#include "debugger/WindowPlacement.h"
#include "platform/FileIo.h"
#include "platform/ProfileIni.h"
#include "platform/TextCodec.h"

#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>

using nimra::debugger::DebuggerWindow;
namespace ui = nimra::ui;

namespace {
QList<DebuggerWindow*> debuggerWindows(AppFixture& app)
{
    // Searches all descendants of the main window by object name, so the count shows both how many
    // debugger windows exist and that they are children of it.
    return app.window().findChildren<DebuggerWindow*>(QStringLiteral("窗口_正则调试"));
}
} // namespace

class TestDebuggerWindow : public QObject {
    Q_OBJECT
private slots:
    void buttonIsAppendedAfterTheOthers();
    void buttonOpensOneNonModalWindow();
    void f1InTheExpressionEditorOpensIt();
    void placementIsRememberedBesideTheStateFiles();
    void firstOpenStandsBesideTheMainWindow_data();
    void firstOpenStandsBesideTheMainWindow();
    void badPlacementsAreIgnored_data();
    void badPlacementsAreIgnored();
    void toolbarOptionsAreFollowed();
    void pagesCanBeAdded();
};

void TestDebuggerWindow::buttonIsAppendedAfterTheOthers()
{
    AppFixture app;
    // An empty caption stands for a separator; the debugger action is the eleventh entry, after
    // 关于软件.
    const QStringList captions{QStringLiteral("生成代码"), QString(), QStringLiteral("全局模式"), QStringLiteral("多行模式"),
                               QStringLiteral("忽略大小"), QString(), QStringLiteral("显示捕获"), QStringLiteral("清空数据"),
                               QString(), QStringLiteral("关于软件"), QStringLiteral("调试")};
    for (int i = 0; i < captions.size(); ++i) {
        QAction* action = app.window().mainToolbarButton(i);
        QVERIFY(action);
        QCOMPARE(action->isSeparator(), captions[i].isEmpty());
        QCOMPARE(action->text(), captions[i]);
        QCOMPARE(app.window().mainToolbar->actions().at(i), action);
    }
    // Pins ui::kDebugger, which the other tests use, to the last entry of the list above.
    QCOMPARE(ui::kDebugger, 10);
    // Unlike the mode buttons, it opens a window instead of toggling an option.
    QVERIFY(!app.window().mainToolbarButton(ui::kDebugger)->isCheckable());
}

void TestDebuggerWindow::buttonOpensOneNonModalWindow()
{
    AppFixture app;
    QVERIFY(debuggerWindows(app).isEmpty()); // made on first use only
    app.window().mainToolbarButton(ui::kDebugger)->trigger();
    QCOMPARE(debuggerWindows(app).size(), 1);
    DebuggerWindow* window = debuggerWindows(app).first();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->windowTitle(), QStringLiteral("正则调试"));
    QVERIFY(window->isWindow());
    QVERIFY(!window->isModal());
    QCOMPARE(window->parentWidget(), &app.window());

    // The main window still takes input while it is open.
    app.window().expressionEditor->setUtf8Text("a+");
    QCOMPARE(app.window().expressionEditor->utf8Text(), std::string("a+"));

    // Closing only hides the window: the next trigger shows the same object instead of creating a
    // second one.
    window->close();
    app.window().mainToolbarButton(ui::kDebugger)->trigger();
    QCOMPARE(debuggerWindows(app).size(), 1);
    QCOMPARE(debuggerWindows(app).first(), window);
    QVERIFY(window->isVisible());
}

void TestDebuggerWindow::f1InTheExpressionEditorOpensIt()
{
    AppFixture app;
    QTest::keyClick(app.window().expressionEditor, Qt::Key_F1);
    QCOMPARE(debuggerWindows(app).size(), 1);
    QVERIFY(debuggerWindows(app).first()->isVisible());
    // F1 anywhere else is not the debugger's key.
    AppFixture other;
    // A separate fixture, so its window has not already been created by the first F1.
    QTest::keyClick(other.window().sourceEditor, Qt::Key_F1);
    QVERIFY(debuggerWindows(other).isEmpty());
}

void TestDebuggerWindow::placementIsRememberedBesideTheStateFiles()
{
    AppFixture app;
    app.setTexts(QStringLiteral("价格\\d+"), QStringLiteral("source"));
    DebuggerWindow& window = app.controller->debugger().window();
    app.controller->debugger().open();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(500, 410);
    window.move(37, 53);
    // The window system applies moves asynchronously, so the position is polled.
    QTRY_COMPARE(window.frameGeometry().topLeft(), QPoint(37, 53));
    // Frame position with client size, the same pair compared after the restart.
    const QRect kept(window.frameGeometry().topLeft(), window.size());

    app.restart(); // closing the main window keeps the place of the open debugger window
    const std::string file = nimra::debugger::placementFile(app.folder());
    QVERIFY(nimra::file::exists(file));
    DebuggerWindow& again = app.controller->debugger().window();
    // The size is restored when the window is created; the position only when it is opened.
    QCOMPARE(again.size(), kept.size());
    app.controller->debugger().open();
    QTRY_COMPARE(again.frameGeometry().topLeft(), kept.topLeft());

    // The expression file is what it was: its own section and key only.
    QCOMPARE(QString::fromStdString(app.window().expressionEditor->utf8Text()), QStringLiteral("价格\\d+"));
    const auto iniBytes = nimra::file::readAll(app.folder() + "/ReData.ini");
    QVERIFY(iniBytes);
    // ReDebug is the section the placement is written under, as badPlacementsAreIgnored writes it;
    // it must not appear in the expression file.
    QVERIFY(!QByteArray::fromStdString(*iniBytes).contains("ReDebug"));

    // Closing only the debugger window also keeps its place.
    again.resize(450, 300);
    again.close();
    // Closing writes the placement at once, without waiting for the main window to close.
    QCOMPARE(nimra::debugger::loadPlacement(app.folder())->size(), QSize(450, 300));
}

// With no place kept, the window opens beside the main window, on whichever side has room,
// instead of over its editors.
void TestDebuggerWindow::firstOpenStandsBesideTheMainWindow_data()
{
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QPoint>("place");
    const QRect screen(0, 0, 1920, 1040);
    // The rows rely on a 7-pixel gap and a default size of 621 by 521: right of the main window at
    // 1000+7=1007, left at 900-7-621=272, against the screen edge at 1920-621=1299, and pulled up
    // to 1040-521=519 so the bottom stays on screen.
    QTest::newRow("room on the right") << QRect(0, 0, 1000, 700) << QPoint(1007, 0);
    QTest::newRow("room on the left only") << QRect(900, 100, 1000, 700) << QPoint(272, 100);
    QTest::newRow("no room: the screen's right edge") << QRect(0, 0, 1900, 1000) << QPoint(1299, 0);
    QTest::newRow("kept on the screen") << QRect(0, 900, 800, 700) << QPoint(807, 519);
}

void TestDebuggerWindow::firstOpenStandsBesideTheMainWindow()
{
    QFETCH(QRect, main);
    QFETCH(QPoint, place);
    const QSize size(DebuggerWindow::kDefaultWidth, DebuggerWindow::kDefaultHeight);
    // A fixed screen rectangle makes the result independent of the test machine's screens.
    const QPoint got = nimra::debugger::firstPlace(main, size, QRect(0, 0, 1920, 1040));
    QCOMPARE(got, place);
    // A 1900-wide main window leaves no free side, so overlap is allowed only in that row.
    if (main.width() < 1900)
        QVERIFY(!QRect(got, size).intersects(main));
}

void TestDebuggerWindow::badPlacementsAreIgnored_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("three numbers") << QByteArray("1,2,3");
    QTest::newRow("five numbers") << QByteArray("1,2,300,300,5");
    QTest::newRow("words") << QByteArray("a,b,c,d");
    // Sizes that are too small or too large are rejected, as well as malformed text.
    QTest::newRow("tiny") << QByteArray("10,10,5,5");
    QTest::newRow("huge") << QByteArray("10,10,99999,400");
    QTest::newRow("trailing comma") << QByteArray("1,2,300,300,");
    QTest::newRow("off every screen") << QByteArray("15000,15000,400,300");
}

void TestDebuggerWindow::badPlacementsAreIgnored()
{
    QFETCH(QByteArray, value);
    AppFixture app;
    // Written before the window is first requested, so creating it reads this value; the key name
    // is converted to GB18030 before writing.
    nimra::ini::writeProfileString(nimra::debugger::placementFile(app.folder()), "ReDebug",
                                   nimra::text::utf8ToGb18030("窗口位置"), value.toStdString());
    DebuggerWindow& window = app.controller->debugger().window();
    app.controller->debugger().open();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Each bad value leaves the default size and a window that overlaps the available screen area.
    QCOMPARE(window.size(), QSize(DebuggerWindow::kDefaultWidth, DebuggerWindow::kDefaultHeight));
    const QRect screen = window.screen()->availableGeometry();
    QVERIFY(screen.intersects(window.frameGeometry()));
}

void TestDebuggerWindow::toolbarOptionsAreFollowed()
{
    AppFixture app;
    DebuggerWindow& window = app.controller->debugger().window();
    QSignalSpy changed(&window, &DebuggerWindow::optionsChanged);
    app.setOption(ui::kMultilineMode, true);
    // A change on the main toolbar reaches the window as exactly one optionsChanged.
    QCOMPARE(changed.size(), 1);
    QVERIFY(window.runOptions().multilineMode);
    // The other direction: setting the option in the window checks the main toolbar button.
    window.setRunOption(ui::kIgnoreCase, true);
    QCOMPARE(changed.size(), 2);
    QVERIFY(app.window().mainToolbarButton(ui::kIgnoreCase)->isChecked());
    QVERIFY(window.runOptions().ignoreCaseChecked);
    window.setRunOption(ui::kShowCaptures, true); // not an option of the explanation
    QVERIFY(!app.window().mainToolbarButton(ui::kShowCaptures)->isChecked());
    app.window().mainToolbarButton(ui::kShowCaptures)->trigger();
    // Show captures is not followed either way: the window leaves the button unchecked, and
    // toggling the button emits no optionsChanged.
    QCOMPARE(changed.size(), 2);
}

void TestDebuggerWindow::pagesCanBeAdded()
{
    AppFixture app;
    DebuggerWindow& window = app.controller->debugger().window();
    const int before = window.pages()->count();
    // Created without a parent; the tab widget becomes its parent once it is added.
    auto* page = new QWidget;
    window.addPage(page, QStringLiteral("跟踪"));
    QCOMPARE(window.pages()->count(), before + 1);
    QCOMPARE(window.pages()->tabText(before), QStringLiteral("跟踪"));
    // open selects the tab by its text.
    window.open(QStringLiteral("跟踪"));
    QCOMPARE(window.pages()->currentWidget(), page);
}

QTEST_MAIN(TestDebuggerWindow)
#include "tst_debuggerwindow.moc"
