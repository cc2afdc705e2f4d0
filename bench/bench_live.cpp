// Live matching in the real window (offscreen), three cases, each printing key=value figures:
//   bench_live keystroke CORPUS_1M   "live keystroke 1 MB": a key typed in the expression over a
//       1 MB source, to the status line and the colours of its result. Timed twice: from the
//       end of the quiet time (quiet time 0: what the run costs) and from the key (quiet time as
//       shipped, 80 ms, which it includes).
//   bench_live typing CORPUS_10M     "live typing 10 MB": 100 characters typed at 20 a second
//       into the expression over 10 MiB with 全局模式 on, in groups of ten with a pause after
//       each; the longest pause of the window's thread, the first results after each pause, and
//       whether the final view equals a fresh run's.
//   bench_live memory CORPUS_1M      "live memory": 1,000 live runs over 1 MB; resident memory
//       after them less what it was after the first 50.

#include "EventLoopWatch.h"
#include "ProcessMemory.h"
#include "WindowClick.h"
#include "app/MainController.h"
#include "app/ProgramObjects.h"
#include "runs/LiveMatching.h"
#include "runs/RunCoordinator.h"
#include "ui/MainWindow.h"
#include "ui/ResultsTableModel.h"
#include "ui/RichEdit.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace nimra;

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

void sendKey(ui::RichEdit& editor, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&editor, &press);
    QCoreApplication::sendEvent(&editor, &release);
}

struct Window {
    QTemporaryDir dir;
    app::ProgramObjects objects;
    app::MainController controller;

    explicit Window(const QString& corpus)
        : controller(objects, {dir.filePath(QStringLiteral("ReStr")).toStdString(), {}, {}})
    {
        controller.createWindow();
        ui::MainWindow& w = controller.window();
        w.show();
        QFile file(corpus);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(corpus));
            std::exit(2);
        }
        const QByteArray bytes = file.readAll();
        w.sourceEditor->setUtf8Text(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        w.mainToolbarButton(ui::kGlobalMode)->trigger();
        bench::handlePendingEvents();
    }
    ui::MainWindow& window() { return controller.window(); }
    runs::LiveMatching& live() { return controller.liveMatching(); }
    void setExpression(const std::string& text)
    {
        window().expressionEditor->setUtf8Text(text);
        window().expressionEditor->setFocus();
        window().expressionEditor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    }
    // Switches live matching on and waits for the answer to what is on screen.
    void switchOn()
    {
        QEventLoop loop;
        auto c = QObject::connect(&controller.runs(), &runs::RunCoordinator::liveResultShown, &loop, &QEventLoop::quit);
        window().liveButton->trigger();
        loop.exec();
        QObject::disconnect(c);
    }
    // Types a key and waits for the result of the texts it leaves; ms from the key to the
    // status and colours set, and (painted) to the window's next idle moment after.
    double keyToResult(int key, const QString& text, double* painted = nullptr)
    {
        QEventLoop loop;
        QElapsedTimer clock;
        double ms = -1;
        auto c = QObject::connect(&controller.runs(), &runs::RunCoordinator::liveResultShown, &loop, [&] {
            ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        });
        clock.start();
        sendKey(*window().expressionEditor, key, text);
        loop.exec();
        QObject::disconnect(c);
        QCoreApplication::processEvents();
        if (painted)
            *painted = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        return ms;
    }
    double typeOrErase(int k, double* painted = nullptr)
    {
        return k % 2 == 0 ? keyToResult(0, QStringLiteral("m"), painted) : keyToResult(Qt::Key_Backspace, {}, painted);
    }
};

int keystroke(const QString& corpus)
{
    Window w(corpus);
    w.setExpression("(\\w+)@(\\w+)\\.co");
    w.switchOn();
    std::vector<double> run, painted, fromKey;
    w.live().scheduler().setQuietMilliseconds(0);
    for (int k = 0; k < 10; ++k) // warm-up
        w.typeOrErase(k);
    for (int k = 0; k < 100; ++k) {
        double idle = 0;
        run.push_back(w.typeOrErase(k, &idle));
        painted.push_back(idle);
    }
    w.live().scheduler().setQuietMilliseconds(runs::LiveScheduler::kQuietMs);
    for (int k = 0; k < 40; ++k)
        fromKey.push_back(w.typeOrErase(k));
    std::printf("case=live keystroke 1 MB\nmedian_ms=%.1f\np95_ms=%.1f\nmax_ms=%.1f\n"
                "painted_median_ms=%.1f\npainted_p95_ms=%.1f\n"
                "with_quiet_time_median_ms=%.1f\nwith_quiet_time_p95_ms=%.1f\nrows=%d\n",
                percentile(run, 0.5), percentile(run, 0.95), percentile(run, 1.0), percentile(painted, 0.5),
                percentile(painted, 0.95), percentile(fromKey, 0.5),
                percentile(fromKey, 0.95), w.window().tableModel->rowCount());
    return 0;
}

bool equalsFreshRun(Window& w)
{
    const auto& shown = w.window().tableModel->matches();
    regex::RegexObject fresh;
    const ui::RunOptions& o = w.objects.runOptions;
    if (!fresh.Search(w.window().expressionEditor->utf8Text(), w.window().sourceEditor->utf8Text(),
                      o.ignoreCaseChecked, o.multilineMode, o.globalMode))
        return !shown;
    const auto& expected = *fresh.matches();
    if (!shown || shown->count() != expected.count())
        return false;
    for (std::size_t i = 0; i < expected.count(); ++i)
        if (shown->start(i) != expected.start(i) || shown->end(i) != expected.end(i))
            return false;
    return shown->subject() == w.window().sourceEditor->utf8Text();
}

int typing(const QString& corpus)
{
    Window w(corpus);
    w.setExpression("storm");
    w.switchOn();
    // Ten groups of ten, each ending in a letter: a pause never leaves an expression ending in
    // "|", whose empty alternative matches at every position of the text.
    const QString typed = QStringLiteral("|alpha|river|storm|garden|silver|Nimra|bing|ed|ous|tion|ment"
                                         "|stra|chan|plex|gran|trick|step|zone|end");
    constexpr int kKeyMs = 50; // 20 a second
    constexpr int kGroup = 10;
    constexpr int kPauseMs = 600;
    std::vector<double> firstResults, fullResults;
    QElapsedTimer sinceLastKey;
    bool waitingForFirst = false, waitingForFull = false;
    // From the end of the quiet time after the last key (the timer may end it a little early).
    auto sincePause = [&] {
        return std::max(0.0, static_cast<double>(sinceLastKey.nsecsElapsed()) / 1e6 - runs::LiveScheduler::kQuietMs);
    };
    auto first = [&] {
        if (waitingForFirst)
            firstResults.push_back(sincePause());
        waitingForFirst = false;
    };
    auto c = QObject::connect(&w.controller.runs(), &runs::RunCoordinator::liveResultShown, [&] {
        first();
        if (waitingForFull)
            fullResults.push_back(sincePause());
        waitingForFull = false;
    });
    auto c2 = QObject::connect(&w.controller.runs(), &runs::RunCoordinator::liveFirstMatchesShown, first);
    bench::EventLoopWatch watch;
    QEventLoop loop;
    QTimer keys;
    keys.setTimerType(Qt::PreciseTimer);
    int position = 0;
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (position == typed.size()) {
            keys.stop();
            QTimer::singleShot(3000, &loop, &QEventLoop::quit);
            return;
        }
        if (waitingForFirst)
            firstResults.push_back(-1); // the pause passed without a result
        waitingForFirst = waitingForFull = false;
        sendKey(*w.window().expressionEditor, 0, typed.mid(position++, 1));
        sinceLastKey.start();
        const bool pauseNext = position % kGroup == 0;
        waitingForFirst = waitingForFull = pauseNext || position == typed.size();
        keys.setInterval(pauseNext ? kPauseMs : kKeyMs);
    });
    watch.start();
    keys.start(kKeyMs);
    loop.exec();
    const double longest = watch.stopMs();
    QObject::disconnect(c);
    QObject::disconnect(c2);
    std::vector<double> measured;
    int missing = 0;
    for (double ms : firstResults) {
        if (ms < 0)
            ++missing;
        else
            measured.push_back(ms);
    }
    std::printf("case=live typing 10 MB\nlongest_pause_ms=%.1f\nfirst_results_ms=%.1f\nfirst_results_median_ms=%.1f\n"
                "full_results_ms=%.1f\nfull_results_median_ms=%.1f\n"
                "pauses=%zu\npauses_without_result=%d\nfinal_equal=%d\nrows=%d\n",
                longest, percentile(measured, 1.0), percentile(measured, 0.5), percentile(fullResults, 1.0),
                percentile(fullResults, 0.5), firstResults.size(), missing,
                equalsFreshRun(w) ? 1 : 0, w.window().tableModel->rowCount());
    return 0;
}

int memory(const QString& corpus)
{
    Window w(corpus);
    w.setExpression("(\\w+)@(\\w+)\\.co");
    w.switchOn();
    w.live().scheduler().setQuietMilliseconds(0);
    for (int k = 0; k < 50; ++k)
        w.typeOrErase(k);
    bench::waitQuiet(200);
    const double before = bench::residentMiB();
    for (int k = 0; k < 1000; ++k)
        w.typeOrErase(k);
    bench::waitQuiet(200);
    const double after = bench::residentMiB();
    std::printf("case=live memory\nruns=1000\nstart_mb=%.1f\nend_mb=%.1f\ngrowth_mb=%.1f\n", before, after, after - before);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_live keystroke|typing|memory CORPUS\n");
        return 2;
    }
    const QString corpus = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(argv[1], "keystroke") == 0)
        return keystroke(corpus);
    if (std::strcmp(argv[1], "typing") == 0)
        return typing(corpus);
    if (std::strcmp(argv[1], "memory") == 0)
        return memory(corpus);
    return 2;
}
