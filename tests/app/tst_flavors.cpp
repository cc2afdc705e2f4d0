#include "AppFixture.h"
#include "debugger/Debugger.h"
#include "debugger/DebuggerWindow.h"
#include "debugger/ExplainPage.h"
#include "debugger/ExpressionErrorMarker.h"
#include "debugger/TracePage.h"
#include "platform/ProfileIni.h"
#include "platform/TextCodec.h"
#include "runs/FlavorChoice.h"
#include "runs/RunMessages.h"

#include <QStatusBar>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <sys/resource.h>

#include <csignal>
#include <optional>

using nimra::engines::Flavor;
using nimra::runs::FlavorChoice;
using nimra::runs::RunFlavor;
using nimra::ui::kGlobalMode;
using nimra::ui::kIgnoreCase;
using nimra::ui::kReplaceMode;

namespace {

int indexOf(AppFixture& app, RunFlavor flavor)
{
    QComboBox& box = *app.window().flavorBox;
    for (int i = 0; i < box.count(); ++i) {
        const int data = box.itemData(i).toInt();
        if ((flavor && data == static_cast<int>(*flavor)) || (!flavor && data < 0))
            return i;
    }
    return -1;
}

void choose(AppFixture& app, RunFlavor flavor)
{
    app.window().flavorBox->setCurrentIndex(indexOf(app, flavor));
}

bool itemEnabled(AppFixture& app, int index)
{
    auto* model = qobject_cast<QStandardItemModel*>(app.window().flavorBox->model());
    return model && model->item(index)->isEnabled();
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// The helper processes this test has started whose command line names `script`.
QList<pid_t> helpersRunning(const QByteArray& script)
{
    QList<pid_t> found;
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile children(tasks.next() + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& word : children.readAll().split(' ')) {
            bool ok = false;
            const pid_t pid = word.trimmed().toInt(&ok);
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (ok && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(script))
                found << pid;
        }
    }
    return found;
}

QString skipReason(Flavor flavor)
{
    return QStringLiteral("no %1 engine here (Debian package %2)")
        .arg(QString::fromUtf8(nimra::engines::flavorInfo(flavor).name),
             QString::fromUtf8(nimra::engines::flavorInfo(flavor).package));
}

#define SKIP_UNLESS_AVAILABLE(flavor)                                                              \
    do {                                                                                           \
        if ((flavor) && !nimra::engines::flavorAvailable(*(flavor)))                               \
            QSKIP(qPrintable(skipReason(*(flavor))));                                              \
    } while (false)

QStringList words(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* w : list)
        out << QString::fromUtf8(w);
    return out;
}

// The most this process has held in memory so far.
long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString replaceView(AppFixture& app)
{
    return QString::fromStdString(app.window().replaceView->utf8Text());
}

// Python's own backtracking on this text outlasts any test, and the deadline is set far beyond
// it: only what the test does ends the run.
void prepareEndlessPythonRun(AppFixture& app)
{
    choose(app, Flavor::Python);
    nimra::regex::SearchLimits limits;
    limits.deadlineMs = 30000;
    app.objects.regex.setLimits(limits);
    app.setTexts(QStringLiteral("(a+)+$"), QString(40, QLatin1Char('a')) + QLatin1Char('b'));
}

} // namespace

Q_DECLARE_METATYPE(RunFlavor)

class TestFlavors : public QObject {
    Q_OBJECT
private slots:
    void boxListsTheFlavorsAfterTheModeBox();
    void missingEngineIsShownDisabled();
    void runsWithTheFlavorsOwnEngine_data();
    void runsWithTheFlavorsOwnEngine();
    void optionsMapToEveryEngine_data();
    void optionsMapToEveryEngine();
    void badExpressionOfAFlavor();
    void choiceSurvivesARestart();
    void defaultFlavorWritesNothing();
    void runtimeGoneBeforeTheFirstRun();
    void hungHelperEndsAtTheDeadline();
    void killedHelperGivesACalmStatus();
    void closingDuringAHelperRunDoesNotWait();
    void debuggerSaysWhereTheFlavorDiffers();
    void listingWrittenAsTheHelperAnswers_data();
    void listingWrittenAsTheHelperAnswers();
    void overlappingGroupsOfAHelperPassTheLimit();
};

void TestFlavors::boxListsTheFlavorsAfterTheModeBox()
{
    AppFixture app;
    QComboBox& box = *app.window().flavorBox;
    QCOMPARE(box.objectName(), QStringLiteral("组合框_风格"));
    QCOMPARE(box.accessibleName(), QStringLiteral("风格"));
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    QCOMPARE(items, (QStringList{QStringLiteral("PCRE2 默认"), QStringLiteral("PHP"),
                                 QStringLiteral("JavaScript"), QStringLiteral("Python"),
                                 QStringLiteral("Java"), QStringLiteral("Go"),
                                 QStringLiteral("Ruby"), QStringLiteral("RE2")}));
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(FlavorChoice::selected(box), RunFlavor());
    // The mode box stays what it was; the flavor box stands at the right end of the status
    // bar, beside part 0, and moves nothing of the top row.
    QCOMPARE(app.window().modeBox->count(), 2);
    QCOMPARE(app.window().modeBox->itemText(0), QStringLiteral("匹配"));
    QCOMPARE(box.parentWidget(), app.window().statusBar);
    QVERIFY(box.isVisible());
    QVERIFY(app.window().statusBar->rect().contains(box.geometry()));
    const QWidget* part0 = app.window().statusBar->findChild<QWidget*>(QStringLiteral("状态条_0"));
    QVERIFY(part0);
    QVERIFY(box.geometry().left() > part0->geometry().right());
    QVERIFY(app.window().mainToolbar->geometry().left() - app.window().modeBox->geometry().right() <= 4);
    QVERIFY(itemEnabled(app, indexOf(app, Flavor::Re2))); // in-process, always there
    // Every name shows whole in the closed box, at the smallest window.
    box.ensurePolished();
    QStyleOptionComboBox option;
    option.initFrom(&box);
    const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
    for (const QString& item : items)
        QVERIFY2(box.fontMetrics().horizontalAdvance(item) <= field.width(),
                 qPrintable(QStringLiteral("%1: %2 > %3").arg(item).arg(box.fontMetrics().horizontalAdvance(item)).arg(field.width())));
}

void TestFlavors::missingEngineIsShownDisabled()
{
    // With nothing on the search path no runtime can be found.
    ScopedEnv path("PATH", "/nonexistent");
    AppFixture app;
    for (Flavor flavor : {Flavor::Python, Flavor::JavaScript, Flavor::Java, Flavor::Ruby}) {
        const int index = indexOf(app, flavor);
        QVERIFY2(!itemEnabled(app, index), qPrintable(app.window().flavorBox->itemText(index)));
        const QString tip = app.window().flavorBox->itemData(index, Qt::ToolTipRole).toString();
        QVERIFY2(tip.contains(QString::fromUtf8(nimra::engines::flavorInfo(flavor).package)),
                 qPrintable(tip));
        QVERIFY2(tip.startsWith(QStringLiteral("需要先安装软件包")), qPrintable(tip));
    }
    QVERIFY(itemEnabled(app, indexOf(app, Flavor::Re2)));
    QVERIFY(app.window().flavorBox->itemData(0, Qt::ToolTipRole).toString().contains(QStringLiteral("PCRE2")));

    // A kept choice whose engine has gone leaves the program's own dialect in force, and the
    // file keeps the choice for when the engine is back.
    const std::string file = FlavorChoice::stateFile(app.folder());
    QVERIFY(nimra::ini::writeProfileString(file, "ReFlavor", nimra::text::utf8ToGb18030("风格"),
                                           "python"));
    app.restart();
    QCOMPARE(app.window().flavorBox->currentIndex(), 0);
    QCOMPARE(
        nimra::ini::readProfileString(file, "ReFlavor", nimra::text::utf8ToGb18030("风格"), ""),
        std::string("python"));
    // The status bar says so.
    QCOMPARE(app.window().statusBar->currentMessage(),
             QStringLiteral("上次选用的风格 Python 的引擎不在了（需要软件包 python3），这次用默认风格 PCRE2。"));
}

void TestFlavors::runsWithTheFlavorsOwnEngine_data()
{
    QTest::addColumn<RunFlavor>("flavor");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("cells"); // row by row, every column
    QTest::addColumn<int>("groups");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("replaced");

    const QString text = QStringLiteral("héllo wörld，汉字 ok");
    // What an engine whose word characters go beyond ASCII finds and makes of the text.
    const QStringList everyWord = words({"héllo", "héllo", "wörld", "wörld", "汉字", "汉字", "ok", "ok"});
    const QString everyWordBracketed = QStringLiteral("[héllo] [wörld]，[汉字] [ok]");
    // The program's own dialect: \w is ASCII, as in JavaScript without u.
    QTest::newRow("default") << RunFlavor() << QStringLiteral("(\\w+)") << text
                             << words({"h", "h", "llo", "llo", "w", "w", "rld", "rld", "ok", "ok"})
                             << 1 << QStringLiteral("[$1]")
                             << QStringLiteral("[h]é[llo] [w]ö[rld]，汉字 [ok]");
    // Python's \w takes every letter; \g<name> is its replacement syntax.
    QTest::newRow("Python") << RunFlavor(Flavor::Python) << QStringLiteral("(?P<w>\\w+)") << text
                            << everyWord
                            << 1 << QStringLiteral("[\\g<w>]")
                            << everyWordBracketed;
    QTest::newRow("JavaScript") << RunFlavor(Flavor::JavaScript) << QStringLiteral("(?<w>\\p{L}+)")
                                << text
                                << everyWord
                                << 1 << QStringLiteral("[$<w>]")
                                << everyWordBracketed;
    QTest::newRow("Java") << RunFlavor(Flavor::Java) << QStringLiteral("(?<w>\\p{L}+)") << text
                          << everyWord
                          << 1 << QStringLiteral("[${w}]")
                          << everyWordBracketed;
    // PHP's preg runs PCRE2 with /u: \w takes every letter; ${1} in the replacement.
    QTest::newRow("PHP") << RunFlavor(Flavor::Php) << QStringLiteral("(?<w>\\w+)") << text
                         << everyWord
                         << 1 << QStringLiteral("[${1}]")
                         << everyWordBracketed;
    QTest::newRow("Go") << RunFlavor(Flavor::Go) << QStringLiteral("(?P<w>\\pL+)") << text
                        << everyWord
                        << 1 << QStringLiteral("[${w}]")
                        << everyWordBracketed;
    QTest::newRow("Ruby") << RunFlavor(Flavor::Ruby) << QStringLiteral("(?<w>\\p{L}+)") << text
                          << everyWord
                          << 1 << QStringLiteral("[\\k<w>]")
                          << everyWordBracketed;
    // RE2: an optional group left unset, and \1 in the replacement.
    QTest::newRow("RE2") << RunFlavor(Flavor::Re2) << QStringLiteral("(\\p{Han}+)(\\d)?")
                         << QStringLiteral("价格：汉字9 和 ok 中文")
                         << words({"价格", "价格", "", "汉字9", "汉字", "9", "和", "和", "", "中文",
                                   "中文", ""})
                         << 2 << QStringLiteral("<\\1>")
                         << QStringLiteral("<价格>：<汉字> <和> ok <中文>");
}

// Match and replace through the real window: the table, the listing, the status and the
// replace view, over text with characters of two and three bytes.
void TestFlavors::runsWithTheFlavorsOwnEngine()
{
    QFETCH(RunFlavor, flavor);
    QFETCH(QString, expression);
    QFETCH(QString, source);
    QFETCH(QStringList, cells);
    QFETCH(int, groups);
    QFETCH(QString, replacement);
    QFETCH(QString, replaced);
    SKIP_UNLESS_AVAILABLE(flavor);

    AppFixture app;
    choose(app, flavor);
    QCOMPARE(FlavorChoice::selected(*app.window().flavorBox), flavor);
    app.setTexts(expression, source);
    app.setOption(kGlobalMode, true);
    app.setOption(kIgnoreCase, true);
    const QString status = app.runForFinishStatus();
    QVERIFY2(status.startsWith(QStringLiteral("匹配完毕，捕获数量：%1   子匹配数：%2   耗时：")
                                   .arg(cells.size() / (groups + 1))
                                   .arg(groups)),
             qPrintable(status));
    QCOMPARE(app.table().columnCount(), groups + 1);
    QStringList shown;
    QByteArray listing;
    for (int row = 0; row < app.table().rowCount(); ++row) {
        listing += QStringLiteral("捕获文本[%1]： %2     \r\n")
                       .arg(row + 1)
                       .arg(app.cell(row, 0))
                       .toUtf8();
        for (int column = 0; column <= groups; ++column) {
            shown << app.cell(row, column);
            if (column > 0)
                listing += QStringLiteral("    匹配文本[%1]： %2\r\n")
                               .arg(column)
                               .arg(app.cell(row, column))
                               .toUtf8();
        }
    }
    QCOMPARE(shown, cells);
    QCOMPARE(app.textView(), listing);

    app.window().modeBox->setCurrentIndex(kReplaceMode);
    app.window().replacementEditor->setUtf8Text(replacement.toStdString());
    const QString replaceStatus = app.runForFinishStatus();
    QVERIFY2(replaceStatus.startsWith(QStringLiteral("数据替换完毕   耗时：")),
             qPrintable(replaceStatus));
    QCOMPARE(replaceView(app), replaced);
}

void TestFlavors::optionsMapToEveryEngine_data()
{
    QTest::addColumn<RunFlavor>("flavor");
    QTest::addColumn<bool>("global");
    QTest::addColumn<bool>("caseChecked");
    QTest::addColumn<QString>("replaced");
    for (RunFlavor flavor :
         {RunFlavor(), RunFlavor(Flavor::Php), RunFlavor(Flavor::JavaScript),
          RunFlavor(Flavor::Python), RunFlavor(Flavor::Java), RunFlavor(Flavor::Go),
          RunFlavor(Flavor::Ruby), RunFlavor(Flavor::Re2)}) {
        const QByteArray name = FlavorChoice::name(flavor).toUtf8();
        // "忽略大小" off ignores case; on tells case apart.
        QTest::addRow("%s first, case ignored", name.constData())
            << flavor << false << false << QStringLiteral("xAA aaa");
        QTest::addRow("%s all, case ignored", name.constData())
            << flavor << true << false << QStringLiteral("xxx xxx");
        QTest::addRow("%s all, case told apart", name.constData())
            << flavor << true << true << QStringLiteral("AAA xxx");
    }
}

void TestFlavors::optionsMapToEveryEngine()
{
    QFETCH(RunFlavor, flavor);
    QFETCH(bool, global);
    QFETCH(bool, caseChecked);
    QFETCH(QString, replaced);
    SKIP_UNLESS_AVAILABLE(flavor);
    AppFixture app;
    choose(app, flavor);
    app.setTexts(QStringLiteral("a"), QStringLiteral("AAA aaa"));
    app.setOption(kGlobalMode, global);
    app.setOption(kIgnoreCase, caseChecked);
    app.window().modeBox->setCurrentIndex(kReplaceMode);
    app.window().replacementEditor->setUtf8Text("x");
    QVERIFY(app.run());
    QCOMPARE(replaceView(app), replaced);
}

void TestFlavors::badExpressionOfAFlavor()
{
    // RE2 has no lookbehind: its refusal reads like any refused expression, and the listing of
    // the last run stays.
    AppFixture app;
    choose(app, Flavor::Re2);
    app.setTexts(QStringLiteral("b"), QStringLiteral("ab"));
    QVERIFY(app.run());
    const QByteArray before = app.textView();
    app.setTexts(QStringLiteral("(?<=a)b"), QStringLiteral("ab"));
    QCOMPARE(app.runForFinishStatus(), nimra::runs::messages::badExpression());
    QCOMPARE(app.table().columnCount(), 0);
    QCOMPARE(app.textView(), before);
    QVERIFY(app.window().runToolbar->isEnabled());
}

void TestFlavors::choiceSurvivesARestart()
{
    AppFixture app;
    choose(app, Flavor::Re2);
    app.setTexts(QStringLiteral("x+"), QStringLiteral("axxb"));
    app.restart();
    QCOMPARE(FlavorChoice::selected(*app.window().flavorBox), RunFlavor(Flavor::Re2));
    // Beside the state files, which keep their own format.
    QVERIFY(QFile::exists(QString::fromStdString(FlavorChoice::stateFile(app.folder()))));
    QCOMPARE(QString::fromStdString(app.window().expressionEditor->utf8Text()),
             QStringLiteral("x+"));
    QVERIFY(app.run());
    QCOMPARE(app.cell(0, 0), QStringLiteral("xx"));

    choose(app, RunFlavor());
    app.restart();
    QCOMPARE(app.window().flavorBox->currentIndex(), 0);
}

void TestFlavors::defaultFlavorWritesNothing()
{
    AppFixture app;
    app.setTexts(QStringLiteral("a"), QStringLiteral("b"));
    app.restart();
    QVERIFY(!QFile::exists(QString::fromStdString(FlavorChoice::stateFile(app.folder()))));
    QStringList files = QDir(QString::fromStdString(app.folder())).entryList(QDir::Files);
    files.sort();
    QCOMPARE(files, (QStringList{QStringLiteral("ReData.ini"), QStringLiteral("ReStd.ini")}));
}

void TestFlavors::runtimeGoneBeforeTheFirstRun()
{
    SKIP_UNLESS_AVAILABLE(RunFlavor(Flavor::Python));
    AppFixture app;
    choose(app, Flavor::Python);
    app.setTexts(QStringLiteral("a"), QStringLiteral("a"));
    {
        // Uninstalled after the program started: the helper cannot start.
        ScopedEnv path("PATH", "/nonexistent");
        QCOMPARE(app.runForFinishStatus(),
                 QStringLiteral("没有找到 Python 的引擎，安装软件包 python3 后再运行试试吧！"));
    }
    QVERIFY(app.window().runToolbar->isEnabled());
    QVERIFY(app.runForFinishStatus().startsWith(QStringLiteral("匹配完毕，捕获数量：1")));
}

// Python's own backtracking never ends on this text: the deadline kills the helper, the
// window goes on painting meanwhile, and the next run starts a new helper.
void TestFlavors::hungHelperEndsAtTheDeadline()
{
    SKIP_UNLESS_AVAILABLE(RunFlavor(Flavor::Python));
    AppFixture app;
    choose(app, Flavor::Python);
    app.setTexts(QStringLiteral("a"), QStringLiteral("a"));
    QVERIFY(app.run()); // the helper is up
    // (The backtracking mark may start a helper of its own for its proof, which stays.)
    const QList<pid_t> runHelpers = helpersRunning("nimra_python.py");
    QVERIFY(!runHelpers.isEmpty());
    nimra::regex::SearchLimits limits;
    limits.deadlineMs = 1500;
    app.objects.regex.setLimits(limits);
    app.setTexts(QStringLiteral("(a+)+$"), QString(40, QLatin1Char('a')) + QLatin1Char('b'));

    QElapsedTimer clock;
    int turns = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { ++turns; });
    ticks.start(10);
    clock.start();
    const QString status = app.runForFinishStatus();
    const qint64 took = clock.elapsed();
    ticks.stop();
    QCOMPARE(status, nimra::runs::messages::runaway(nimra::regex::RunawayCause::TimeLimit, false));
    QVERIFY2(took >= 1400 && took < 20000, qPrintable(QString::number(took)));
    // The window's loop went on turning through the run (about 150 times on a quiet machine;
    // a window held by the run turns once, after it).
    QVERIFY2(turns >= 10, qPrintable(QString::number(turns)));
    for (const pid_t pid : runHelpers)
        QVERIFY(!helpersRunning("nimra_python.py").contains(pid));

    app.setTexts(QStringLiteral("b"), QStringLiteral("ab"));
    QVERIFY(app.runForFinishStatus().startsWith(QStringLiteral("匹配完毕，捕获数量：1")));
}

void TestFlavors::killedHelperGivesACalmStatus()
{
    SKIP_UNLESS_AVAILABLE(RunFlavor(Flavor::Python));
    AppFixture app;
    prepareEndlessPythonRun(app);
    QString atFinish;
    QObject::connect(&app.controller->runs(), &nimra::runs::RunCoordinator::runFinished,
                     [&] { atFinish = app.status(); });
    app.window().runButton->trigger();
    QList<pid_t> helpers;
    QVERIFY(QTest::qWaitFor(
        [&] { return !(helpers = helpersRunning("nimra_python.py")).isEmpty(); }, 10000));
    QTest::qWait(200); // well into the search
    QCOMPARE(::kill(helpers.first(), SIGKILL), 0);
    QVERIFY(QTest::qWaitFor([&] { return !app.controller->runs().isRunning(); }, 5000));
    QCOMPARE(atFinish, nimra::runs::messages::engineFailed(QStringLiteral("Python"), false));
    QVERIFY(app.window().runToolbar->isEnabled());

    app.setTexts(QStringLiteral("b"), QStringLiteral("ab"));
    QVERIFY(app.runForFinishStatus().startsWith(QStringLiteral("匹配完毕，捕获数量：1")));
}

void TestFlavors::closingDuringAHelperRunDoesNotWait()
{
    SKIP_UNLESS_AVAILABLE(RunFlavor(Flavor::Python));
    AppFixture app;
    prepareEndlessPythonRun(app);
    app.window().runButton->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !helpersRunning("nimra_python.py").isEmpty(); }, 10000));
    QElapsedTimer clock;
    clock.start();
    app.window().close();
    app.controller.reset();
    // The run would go on for its thirty seconds.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(helpersRunning("nimra_python.py").isEmpty());
    // The texts were still stored.
    QVERIFY(QFile::exists(QString::fromStdString(app.folder() + "/ReData.ini")));
}

void TestFlavors::debuggerSaysWhereTheFlavorDiffers()
{
    AppFixture app;
    // PCRE2 10.42 refuses a lookbehind of varying length; V8, Java (bounded) and others accept
    // some. While another engine runs the expression the mark claims nothing.
    app.window().expressionEditor->setUtf8Text("(?<=a+)b");
    nimra::debugger::ExpressionErrorMarker& marker = app.controller->debugger().errorMarker();
    QVERIFY(QTest::qWaitFor([&] { return marker.hasMark(); }, 5000));

    nimra::debugger::DebuggerWindow& window = app.controller->debugger().window();
    app.controller->debugger().open();
    auto* explain = window.findChild<nimra::debugger::ExplainPage*>();
    auto* trace = window.findChild<nimra::debugger::TracePage*>();
    QVERIFY(explain && trace);
    QVERIFY(explain->flavorNote()->isHidden());
    QVERIFY(trace->flavorNote()->isHidden());

    // Ruby has a reading of its own for 解释 (\h a hex digit, ...): no note there; the trace
    // steps PCRE2 and says so.
    choose(app, Flavor::Ruby);
    QVERIFY(!marker.hasMark());
    QVERIFY(!marker.isActive());
    QVERIFY(explain->flavorNote()->isHidden());
    QVERIFY(trace->flavorNote()->text().contains(QStringLiteral("单步跟踪只适用于 PCRE2 的风格")));
    QVERIFY(!trace->flavorNote()->isHidden());
    // Typing goes on without a mark.
    app.window().expressionEditor->setUtf8Text("(?<=a+)bc");
    QTest::qWait(nimra::debugger::ExpressionErrorMarker::kDebounceMs * 3);
    QVERIFY(!marker.hasMark());

    // RE2 has a reading of its own for 解释: no note there; the trace still steps PCRE2.
    choose(app, Flavor::Re2);
    QTRY_VERIFY(explain->flavorNote()->isHidden());
    QVERIFY(!trace->flavorNote()->isHidden());

    // PHP's engine is PCRE2: the pages and the mark read as it does.
    choose(app, Flavor::Php);
    QVERIFY(explain->flavorNote()->isHidden());
    QVERIFY(trace->flavorNote()->isHidden());
    QVERIFY(marker.isActive());
    QVERIFY(QTest::qWaitFor([&] { return marker.hasMark(); }, 5000));
    choose(app, RunFlavor());
    QVERIFY(marker.isActive());
}


void TestFlavors::listingWrittenAsTheHelperAnswers_data()
{
    QTest::addColumn<RunFlavor>("flavor");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("groups");
    QTest::newRow("Python") << RunFlavor(Flavor::Python) << QStringLiteral("x|ab") << 0;
    QTest::newRow("JavaScript") << RunFlavor(Flavor::JavaScript) << QStringLiteral("x|ab") << 0;
    QTest::newRow("JavaScript, groups one of which is unset")
        << RunFlavor(Flavor::JavaScript) << QStringLiteral("(x)|(a)b") << 2;
    QTest::newRow("Ruby") << RunFlavor(Flavor::Ruby) << QStringLiteral("x|ab") << 0;
}

// A long find-all's listing is written while the helper still answers: it comes out exactly as
// the program's own dialect lists the same matches, and one that outgrows the result limit on
// the way stops the run with the limit's message, and leaves the helper fit for the next run.
void TestFlavors::listingWrittenAsTheHelperAnswers()
{
    QFETCH(RunFlavor, flavor);
    QFETCH(QString, expression);
    QFETCH(int, groups);
    SKIP_UNLESS_AVAILABLE(flavor);
    AppFixture app;
    QString source;
    for (int k = 0; k < 60000; ++k)
        source += k % 5 ? QStringLiteral("ab x ") : QStringLiteral("中文 x ab ");
    app.setTexts(expression, source);
    app.setOption(kGlobalMode, true);
    const QString finished = QStringLiteral("匹配完毕，捕获数量：120000   子匹配数：%1").arg(groups);
    const QString ownStatus = app.runForFinishStatus();
    QVERIFY2(ownStatus.startsWith(finished), qPrintable(ownStatus));
    const QByteArray ownListing = app.textView();

    choose(app, flavor);
    QVERIFY(app.runForFinishStatus().startsWith(finished));
    QCOMPARE(app.textView(), ownListing);

    app.window().textView->setUtf8Text("before");
    nimra::regex::SearchLimits limits;
    limits.resultBytes = std::size_t{1} << 20;
    app.objects.regex.setLimits(limits);
    QCOMPARE(app.runForFinishStatus(), nimra::runs::messages::resultTooLarge(limits.resultBytes));
    QCOMPARE(app.textView(), QByteArray("before"));

    app.objects.regex.setLimits({});
    QVERIFY(app.runForFinishStatus().startsWith(QStringLiteral("匹配完毕，捕获数量：120000")));
    QCOMPARE(app.textView(), ownListing);
}

// Overlapping groups make a listing grow with the square of the text: a helper's parts are
// measured before their lines are written, and the run stops as the program's own does.
void TestFlavors::overlappingGroupsOfAHelperPassTheLimit()
{
    SKIP_UNLESS_AVAILABLE(RunFlavor(Flavor::JavaScript));
    AppFixture app;
    nimra::regex::SearchLimits limits;
    limits.resultBytes = std::size_t{64} << 20;
    app.objects.regex.setLimits(limits);
    // 20,000 matches whose group runs to the end of the text: about 200 MB of listing.
    app.setTexts(QStringLiteral("(?=(a*))a"), QString(20000, QLatin1Char('a')));
    app.setOption(kGlobalMode, true);
    app.window().textView->setUtf8Text("before");
    const QString tooLarge = nimra::runs::messages::resultTooLarge(limits.resultBytes);
    QCOMPARE(app.runForFinishStatus(), tooLarge);
    choose(app, Flavor::JavaScript);
    const long peakBefore = peakResidentKiB();
    QCOMPARE(app.runForFinishStatus(), tooLarge);
    QCOMPARE(app.textView(), QByteArray("before"));
    // Written first and measured after, the first part alone was some 190 MB of lines.
    QVERIFY2(peakResidentKiB() - peakBefore < 100 * 1024, qPrintable(QString::number(peakResidentKiB() - peakBefore)));
}

QTEST_MAIN(TestFlavors)
#include "tst_flavors.moc"
