// The 测试, 收藏 and 历史 pages at their limits, in the real window offscreen: 10,000 cases
// re-run while an expression is typed, a case of 50 MB, a runaway expression over many cases,
// and a library.json of 100,000 entries (start, search, the write after a run). For each, the
// event loop's longest pause (wall time, and less the machine's own stalls) and how long the
// results took. One line per case, key=value.
//   bench_library
#include "EventLoopWatch.h"
#include "StallProbe.h"
#include "app/MainController.h"
#include "app/ProgramObjects.h"
#include "debugger/Debugger.h"
#include "debugger/DebuggerWindow.h"
#include "debugger/LibraryKeeper.h"
#include "debugger/LibraryListModel.h"
#include "debugger/LibraryPage.h"
#include "debugger/TestsPage.h"
#include "library/LibraryStore.h"
#include "ui/MainWindow.h"
#include "ui/RichEdit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

using nimra::bench::EventLoopWatch;
using nimra::bench::StallProbe;
using nimra::library::Expect;
using nimra::library::TestCase;

// Each case builds its own Program, so it starts from an empty temporary folder and a fresh
// window; members are destroyed in reverse order, so the controller goes before the objects it was
// given and the folder goes last.
struct Program {
    QTemporaryDir dir;
    nimra::app::ProgramObjects objects;
    std::unique_ptr<nimra::app::MainController> controller;

    // The program's folder inside the temporary directory; naming it does not create it, which is
    // why hundredThousandEntries makes it before writing the library there.
    std::string folder() const { return dir.filePath(QStringLiteral("ReStr")).toStdString(); }
    // Must come before main() or page(): both go through controller, which stays empty until here.
    void start()
    {
        controller = std::make_unique<nimra::app::MainController>(objects, nimra::app::MainController::Settings{folder(), {}, {}});
        controller->createWindow();
        controller->window().show();
    }
    nimra::ui::MainWindow& main() { return controller->window(); }
    // Opens the debugger window on the page titled Page::kTitle and returns the first child of
    // that type, relying on open() having created it.
    template <typename Page>
    Page& page()
    {
        auto& window = controller->debugger().window();
        window.open(Page::kTitle);
        return *window.findChild<Page*>();
    }
};

void print(const char* name, double wall, double own, const char* more)
{
    // Flushed at once so a case's line is out before the next, longer case begins.
    std::printf("case=%s longest_pause_ms=%.1f longest_own_pause_ms=%.1f %s\n", name, wall, own, more);
    std::fflush(stdout);
}

// Types text at the end of the expression, a key every 60 ms, and waits for every case's result.
double typeAndWait(Program& p, nimra::debugger::TestsPage& tests, const QString& keys, int timeoutMs)
{
    // Keys go in one at a time, 60 ms apart, each as its own edit; the clock starts after the last
    // key, so the figure is the time from the end of typing to a non-empty summary, or -1 if none
    // came within timeoutMs.
    auto* editor = p.main().expressionEditor;
    editor->setFocus();
    for (const QChar c : keys) {
        QTest::keyClicks(editor, QString(c));
        QTest::qWait(60);
    }
    QElapsedTimer clock;
    clock.start();
    (void)QTest::qWaitFor([&] { return !tests.summary().isEmpty(); }, timeoutMs);
    return tests.summary().isEmpty() ? -1.0 : double(clock.elapsed());
}

void tenThousandCases(const StallProbe& probe)
{
    Program p;
    p.start();
    auto& tests = p.page<nimra::debugger::TestsPage>();
    std::vector<TestCase> cases;
    for (int k = 0; k < 10'000; ++k) {
        TestCase t;
        t.input = "订单 " + std::to_string(k) + " 于 2024-05-" + std::to_string(10 + k % 20) + " 发出";
        // A third of the cases (k = 0, 3, … 9999: 3,334 of them) expect no match although every
        // input holds a date such as 2024-05-13 for k = 3, so those fail under both the starting
        // and the typed expression.
        t.expect = k % 3 == 0 ? Expect::NoMatch : Expect::Match;
        cases.push_back(std::move(t));
    }
    p.main().expressionEditor->setUtf8Text("\\d{4}-\\d{2}");
    EventLoopWatch watch(2, &probe);
    // Started before setCases, so taking the 10,000 cases in counts toward the longest pause.
    watch.start();
    tests.setCases(cases);
    const double results = typeAndWait(p, tests, QStringLiteral("|x"), 120000);
    const double wall = watch.stopMs();
    char more[200];
    std::snprintf(more, sizeof more, "cases=10000 last_results_after_typing_ms=%.0f summary=%s", results,
                  tests.summary().toUtf8().constData());
    print("test page 10k cases", wall, watch.longestOwnMs(), more);
}

void fiftyMegabyteCase(const StallProbe& probe)
{
    Program p;
    p.start();
    auto& tests = p.page<nimra::debugger::TestsPage>();
    TestCase big;
    // 50u << 20 is 52,428,800 bytes; whole lines are appended, so the text ends slightly past it.
    big.input.reserve(50u << 20);
    while (big.input.size() < (50u << 20))
        big.input += "一行日志 2024-05-01 INFO 正常\n";
    big.expect = Expect::Match;
    // No line holds ERROR, so the case starts failing; typing "|INFO" turns it into ERROR|INFO,
    // which matches every line.
    p.main().expressionEditor->setUtf8Text("ERROR");
    // Taking the case in (a copy of 50 MB) is timed apart from the typing after it.
    QElapsedTimer taking;
    taking.start();
    tests.setCases({big});
    const qint64 takeMs = taking.elapsed();
    EventLoopWatch watch(2, &probe);
    watch.start();
    const double results = typeAndWait(p, tests, QStringLiteral("|INFO"), 120000);
    const double wall = watch.stopMs();
    char more[200];
    std::snprintf(more, sizeof more, "case_mb=50 set_cases_ms=%lld last_results_after_typing_ms=%.0f summary=%s",
                  static_cast<long long>(takeMs), results, tests.summary().toUtf8().constData());
    print("test page 50 MB case", wall, watch.longestOwnMs(), more);
}

void runawayCases(const StallProbe& probe)
{
    Program p;
    p.start();
    auto& tests = p.page<nimra::debugger::TestsPage>();
    TestCase t;
    // Forty a's and a closing "!" keep ^(a+)+$ from ever matching, so each of the 500 copies sets
    // the nested quantifier backtracking.
    t.input = std::string(40, 'a') + "!";
    t.expect = Expect::NoMatch;
    p.main().expressionEditor->setUtf8Text("^(a+)+$");
    EventLoopWatch watch(2, &probe);
    watch.start();
    tests.setCases(std::vector<TestCase>(500, t));
    // Gives the runs on the copies a second to get under way before the expression changes.
    QTest::qWait(1000);
    // The next expression: the runaway run is dropped and the new one answers at once.
    const double results = typeAndWait(p, tests, QStringLiteral("!"), 120000);
    const double wall = watch.stopMs();
    char more[200];
    std::snprintf(more, sizeof more, "cases=500 results_after_fix_ms=%.0f summary=%s", results,
                  tests.summary().toUtf8().constData());
    print("test page runaway", wall, watch.longestOwnMs(), more);
}

void hundredThousandEntries(const StallProbe& probe)
{
    Program p;
    // The library is written before start(), so the program reads all 100,000 entries while
    // starting and startMs times that read; the inner block ends the LibraryFile before the clock
    // starts.
    QDir().mkpath(QString::fromStdString(p.folder()));
    {
        nimra::library::LibraryFile file;
        for (int k = 0; k < 100'000; ++k) {
            nimra::library::Entry e;
            e.name = "条目 " + std::to_string(k);
            e.description = "第 " + std::to_string(k) + " 个表达式";
            e.pattern = "(\\d{4})-(\\d{2})-" + std::to_string(k);
            e.flags = "g";
            e.flavor = "pcre2";
            e.tests = {{"2024-05-" + std::to_string(k), Expect::FullMatch, std::nullopt, {}}};
            file.addEntry(e);
        }
        file.write(nimra::library::LibraryStore::pathIn(p.folder()));
    }
    QElapsedTimer clock;
    clock.start();
    p.start();
    const qint64 startMs = clock.elapsed();
    auto& library = p.page<nimra::debugger::LibraryPage>();
    EventLoopWatch watch(2, &probe);
    watch.start();
    library.searchBox().setFocus();
    for (const QChar c : QStringLiteral("99999"))
        QTest::keyClicks(&library.searchBox(), QString(c)), QTest::qWait(60);
    (void)QTest::qWaitFor([&] { return library.model().filter() == QStringLiteral("99999"); }, 10000);
    const double searchWall = watch.stopMs();
    const double searchOwn = watch.longestOwnMs();
    const int found = library.model().rowCount();
    // A run goes into the history, and the file is written a moment later.
    watch.start();
    p.main().expressionEditor->setUtf8Text("x");
    p.main().runButton->trigger();
    QTest::qWait(1500);
    const double saveWall = watch.stopMs();
    char more[200];
    std::snprintf(more, sizeof more, "entries=100000 start_ms=%lld found=%d", static_cast<long long>(startMs), found);
    print("library 100k entries search", searchWall, searchOwn, more);
    print("library 100k entries run and save", saveWall, watch.longestOwnMs(), "entries=100000");
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // One probe serves all four cases, which run one after another, each in a fresh Program.
    StallProbe probe;
    tenThousandCases(probe);
    fiftyMegabyteCase(probe);
    runawayCases(probe);
    hundredThousandEntries(probe);
    return 0;
}
