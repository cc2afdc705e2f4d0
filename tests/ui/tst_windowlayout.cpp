// The main window's layout as the user meets it: after a mode switch, with the search box
// shown, at extreme sizes, and framed by a window manager.

#include "ui/MainWindow.h"
#include "ui/RichEdit.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

using nimra::ui::MainWindow;

namespace {

// Every control the layout places, by name, with its place relative to the window.
QMap<QString, QRect> places(MainWindow& w)
{
    QMap<QString, QRect> out;
    const QList<QWidget*> controls{w.expressionGroup, w.expressionEditor, w.sourceGroup, w.sourceEditor,
                                   w.searchBox,       w.replaceGroup,     w.replacementEditor,
                                   w.resultGroup,     w.tabs,             w.table,
                                   w.replaceView,     w.textView,         w.exportButton};
    for (QWidget* c : controls)
        out.insert(c->objectName(), QRect(c->mapTo(&w, QPoint(0, 0)), c->size()));
    return out;
}

void settle() { QTest::qWait(50); }

} // namespace

class TestWindowLayout : public QObject {
    Q_OBJECT
private slots:
    void modeSwitchLaysOutLikeAResize_data();
    void modeSwitchLaysOutLikeAResize();
    void exportButtonLeavesTheScrollBarFree();
    void searchBoxCoversNoText();
    void sizeIsCapped();
    void statusLineShowsWhatFits();
    void framedStartUp();
};

void TestWindowLayout::modeSwitchLaysOutLikeAResize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("745 x 552") << QSize(745, 552);
    QTest::newRow("1000 x 700") << QSize(1000, 700);
}

void TestWindowLayout::modeSwitchLaysOutLikeAResize()
{
    QFETCH(QSize, size);
    MainWindow w;
    w.resize(size);
    w.show();
    settle();
    for (int mode : {1, 0, 1}) {
        w.modeBox->setCurrentIndex(mode);
        settle();
        const auto afterSwitch = places(w);
        w.resize(size + QSize(37, 23));
        settle();
        w.resize(size);
        settle();
        const auto afterResize = places(w);
        for (auto it = afterResize.begin(); it != afterResize.end(); ++it)
            QVERIFY2(afterSwitch.value(it.key()) == it.value(),
                     qPrintable(QStringLiteral("mode %1: %2 differs").arg(mode).arg(it.key())));
    }
}

void TestWindowLayout::exportButtonLeavesTheScrollBarFree()
{
    // The button sits in the result group's corner, below the replace view, not on it.
    MainWindow w;
    w.resize(745, 552);
    w.show();
    settle();
    w.modeBox->setCurrentIndex(1);
    settle();
    const QRect button = w.exportButton->geometry();
    const QRect group = w.resultGroup->geometry();
    QVERIFY(group.contains(button));
    QCOMPARE(w.tabs->width(), w.resultGroup->width() - 18);
    for (QWidget* view : {static_cast<QWidget*>(w.table), static_cast<QWidget*>(w.replaceView),
                          static_cast<QWidget*>(w.textView)}) {
        const QRect place(view->mapTo(&w, QPoint(0, 0)), view->size());
        QVERIFY2(!place.intersects(button), qPrintable(view->objectName() + QStringLiteral(" lies under the button")));
        QVERIFY2(place.right() <= group.right(), qPrintable(view->objectName() + QStringLiteral(" leaves its group")));
        QVERIFY(view->height() > group.height() / 2);
    }
}

void TestWindowLayout::searchBoxCoversNoText()
{
    MainWindow w;
    w.resize(745, 552);
    w.show();
    settle();
    const QRect full = w.sourceEditor->geometry();
    w.searchBox->show();
    settle();
    QVERIFY(!w.searchBox->geometry().intersects(w.sourceEditor->geometry()));
    QCOMPARE(w.sourceEditor->geometry().bottom(), full.bottom());
    QVERIFY(w.sourceEditor->height() > full.height() - 40);
    // Placed again by a resize, it stays clear of the box.
    w.resize(900, 650);
    settle();
    QVERIFY(!w.searchBox->geometry().intersects(w.sourceEditor->geometry()));
    w.searchBox->hide();
    w.resize(745, 552);
    settle();
    QCOMPARE(w.sourceEditor->geometry(), full);
}

void TestWindowLayout::sizeIsCapped()
{
    MainWindow w;
    w.show();
    w.resize(32767, 32767);
    settle();
    QVERIFY(w.width() <= MainWindow::kMaximumWidth);
    QVERIFY(w.height() <= MainWindow::kMaximumHeight);
    // A large but sane size is still taken as it is.
    w.resize(1920, 1080);
    settle();
    QCOMPARE(w.size(), QSize(1920, 1080));
}

void TestWindowLayout::statusLineShowsWhatFits()
{
    // A caret report carries up to 8,187 bytes of its line; the label lays out only what its
    // width can show, while the whole message stays the status text.
    MainWindow w;
    w.resize(745, 552);
    w.show();
    settle();
    const QString message = QStringLiteral("行文本：") + QString(8000, QLatin1Char('w')) + QStringLiteral("\r\nend");
    w.showStatus(message);
    QCOMPARE(w.statusText(), message);
    const auto* label = w.statusBar->findChild<QLabel*>(QStringLiteral("状态条_0"));
    QVERIFY(label);
    QVERIFY(label->text().startsWith(QStringLiteral("行文本：www")));
    QVERIFY(label->text().size() < 1000);
    w.showStatus(QStringLiteral("a\nb"));
    QCOMPARE(label->text(), QStringLiteral("a b"));
}

void TestWindowLayout::framedStartUp()
{
    // Only a real display with a window manager frames the window (for example Xvfb with
    // openbox); offscreen there is no frame to take into account.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display with a window manager");
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(w.frameGeometry().size() != w.size(), 3000);
    settle();
    QCOMPARE(w.frameGeometry().size(), QSize(MainWindow::kInitialWidth, MainWindow::kInitialHeight));
    const QRect available = w.screen()->availableGeometry();
    QVERIFY(qAbs(w.frameGeometry().center().x() - available.center().x()) <= 1);
    QVERIFY(qAbs(w.frameGeometry().center().y() - available.center().y()) <= 1);
    const auto first = places(w);
    w.resize(w.size() + QSize(40, 30));
    settle();
    w.resize(w.size() - QSize(40, 30));
    settle();
    const auto afterResize = places(w);
    for (auto it = afterResize.begin(); it != afterResize.end(); ++it)
        QVERIFY2(first.value(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(" differs")));
}

QTEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
