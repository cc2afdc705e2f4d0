#include "AppFixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

using namespace nimra::ui;

namespace {
QString accessibleName(QObject* object)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<no interface>");
}
} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void optionsFollowTheToggleAction_data();
    void optionsFollowTheToggleAction();
    void toggledGlobalModeFindsEveryMatch();
    void everyControlHasAName();
    void editorsAreCalledByTheirGroup_data();
    void editorsAreCalledByTheirGroup();
    void tabOrderFollowsTheLayout();
};

void TestAccessibility::optionsFollowTheToggleAction_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("flag"); // 0 global, 1 multiline, 2 ignore case, 3 captures
    QTest::newRow("全局模式") << int(kGlobalMode) << 0;
    QTest::newRow("多行模式") << int(kMultilineMode) << 1;
    QTest::newRow("忽略大小") << int(kIgnoreCase) << 2;
    QTest::newRow("显示捕获") << int(kShowCaptures) << 3;
}

// A screen reader toggles a check button through its accessibility action, without a click.
void TestAccessibility::optionsFollowTheToggleAction()
{
    QFETCH(int, index);
    QFETCH(int, flag);
    AppFixture app;
    const RunOptions& options = app.objects.runOptions;
    auto flagOn = [&] {
        const bool flags[] = {options.globalMode, options.multilineMode, options.ignoreCaseChecked, options.showCaptures};
        return flags[flag];
    };
    QAction* action = app.window().mainToolbarButton(index);
    QWidget* button = app.window().mainToolbar->widgetForAction(action);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
    QVERIFY(face && face->actionInterface());
    QVERIFY(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    for (bool expected : {true, false, true}) {
        face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(action->isChecked(), expected);
        QCOMPARE(flagOn(), expected);
    }
}

void TestAccessibility::toggledGlobalModeFindsEveryMatch()
{
    AppFixture app;
    QWidget* button = app.window().mainToolbar->widgetForAction(app.window().mainToolbarButton(kGlobalMode));
    QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(
        QAccessibleActionInterface::toggleAction());
    app.setTexts(QStringLiteral("\\d"), QStringLiteral("1 2 3"));
    QVERIFY(app.run());
    QCOMPARE(app.table().rowCount(), 3);
}

void TestAccessibility::everyControlHasAName()
{
    AppFixture app;
    app.window().modeBox->setCurrentIndex(kReplaceMode);
    const QList<QWidget*> controls = app.window().findChildren<QWidget*>();
    int named = 0;
    for (QWidget* control : controls) {
        const QString name = control->objectName();
        // Qt's own inner parts (viewports, scroll bars) are named by Qt and spoken through
        // their owner.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        // The status line is named by the message it shows; before the first there is none.
        if (control == app.window().statusBar->findChild<QLabel*>(QStringLiteral("状态条_0")))
            continue;
        ++named;
        QVERIFY2(!accessibleName(control).trimmed().isEmpty(), qPrintable(name));
    }
    QVERIFY(named >= 18);
    // On Linux a combo box is spoken by its current item, and by its own name as the label.
    QCOMPARE(app.window().modeBox->accessibleName(), QStringLiteral("模式"));
    for (int index : {kGenerateCode, kGlobalMode, kMultilineMode, kIgnoreCase, kShowCaptures, kClearData, kAbout})
        QCOMPARE(accessibleName(app.window().mainToolbar->widgetForAction(app.window().mainToolbarButton(index))),
                 app.window().mainToolbarButton(index)->text());
    QCOMPARE(accessibleName(app.window().runToolbar->widgetForAction(app.window().runButton)),
             QStringLiteral("正则替换"));
}

void TestAccessibility::editorsAreCalledByTheirGroup_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("expression") << "超级编辑框_正则" << "表达式";
    QTest::newRow("source") << "超级编辑框_源文本" << "源文本";
    QTest::newRow("replacement") << "超级编辑框_替换数据" << "替换";
    QTest::newRow("replace view") << "超级编辑框_替换" << "结果 替换";
    QTest::newRow("text view") << "超级编辑框_文本" << "结果 文本";
    QTest::newRow("table") << "超级列表框" << "结果 表格";
    QTest::newRow("search box") << "编辑框_搜索" << "查找";
}

void TestAccessibility::editorsAreCalledByTheirGroup()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    AppFixture app;
    QWidget* widget = app.window().findChild<QWidget*>(control);
    QVERIFY(widget);
    QCOMPARE(accessibleName(widget), name);
}

// Tab goes through the controls as they lie: the top row, the expression, the replacement
// beside it, the search box and the source below, then the results, the export button and the
// flavor box in the status bar.
void TestAccessibility::tabOrderFollowsTheLayout()
{
    AppFixture app;
    MainWindow& w = app.window();
    QList<QWidget*> expected;
    expected << w.modeBox << w.expressionEditor << w.replacementEditor << w.searchBox << w.sourceEditor << w.tabs
             << w.table << w.replaceView << w.tree << w.textView << w.exportButton << w.flavorBox;
    QList<QWidget*> chain;
    QWidget* next = w.modeBox;
    do {
        if (expected.contains(next) && !chain.contains(next))
            chain.append(next);
        next = next->nextInFocusChain();
    } while (next != w.modeBox && chain.size() < expected.size());
    QCOMPARE(chain, expected);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
