// The step tracer and the 跟踪 page at their limit: a trace of 1,000,000 steps (time and peak
// memory, beside the same search counting its steps without recording them), and every
// navigation key on such a trace, from the key press to the repainted views.
#include <cstdlib> // before ProcessMemory.h, which uses std::atof

#include "ProcessMemory.h"
#include "app/MainController.h"
#include "app/ProgramObjects.h"
#include "debugger/Debugger.h"
#include "debugger/DebuggerWindow.h"
#include "debugger/TracePage.h"
#include "trace/StepTrace.h"
#include "ui/MainWindow.h"
#include "ui/RichEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// (a+)+$ over forty a's and a "!": the engine would take about 2^40 steps; the trace stops at
// its cap of one million.
const std::string kPattern = "(a+)+$";
const std::string kSubject = std::string(40, 'a') + "!";

// Runs the work once and returns its wall time in milliseconds from the steady clock, so changes
// to the system clock during the run cannot skew it.
double millisecondsOf(auto&& work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Takes its own copy so the caller's order is kept, and picks the upper middle: four values give
// index 2, the third smallest. Callers always pass at least one value, since main keeps rounds at
// 1 or more.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each round times a recorded trace and then the same search that only counts steps. The step
// count and recording size come from the last round, and the peak is the whole process's peak so
// far, not only this loop's.
void benchTrace(int rounds)
{
    nimra::regex::TraceOptions options;
    options.caseSensitive = true;
    std::vector<double> traced, counted;
    std::size_t steps = 0, bytes = 0;
    const double before = nimra::bench::residentMiB();
    for (int r = 0; r < rounds; ++r) {
        traced.push_back(millisecondsOf([&] {
            // The Trace lives only inside the timed lambda, so its release is counted in the
            // traced time as well.
            const nimra::regex::Trace t =
                nimra::regex::traceExpression(kPattern, kSubject, options);
            steps = t.steps().size();
            bytes = t.memoryBytes();
        }));
        counted.push_back(
            millisecondsOf([&] { nimra::regex::countSteps(kPattern, kSubject, options); }));
    }
    const double peak = nimra::bench::peakResidentMiB();
    std::printf("trace %zu steps: median %.0f ms (target <= 1000), recording %.1f MiB, process "
                "peak %.1f MiB "
                "(%.1f MiB before; target <= 200)\n",
                steps, median(traced), static_cast<double>(bytes) / (1 << 20), peak, before);
    // The ratio is of the two medians; for example, 900 ms traced over 300 ms counted prints 3.00.
    std::printf("  the same search counting steps without recording: median %.0f ms (trace / count "
                "= %.2f)\n",
                median(counted), median(traced) / median(counted));
}

// Builds a window whose state lives in a temporary directory, loads the pattern and subject, opens
// the trace page and waits for its trace before timing any key.
void benchKeys(int rounds)
{
    QTemporaryDir dir;
    nimra::app::ProgramObjects objects;
    nimra::app::MainController controller(
        objects, {dir.filePath(QStringLiteral("ReStr")).toStdString(), {}, {}});
    controller.createWindow();
    nimra::ui::MainWindow& main = controller.window();
    main.show();
    QAction* ignoreCase = main.mainToolbarButton(nimra::ui::kIgnoreCase);
    // Triggering a checkable action flips it, so it is triggered only when not already checked.
    if (!ignoreCase->isChecked())
        ignoreCase->trigger();
    main.expressionEditor->setUtf8Text(kPattern);
    main.sourceEditor->setUtf8Text(kSubject);
    nimra::debugger::DebuggerWindow& window = controller.debugger().window();
    auto* page = window.findChild<nimra::debugger::TracePage*>(QStringLiteral("页面_跟踪"));
    // The spy is attached before the page opens, so a signal sent while the trace is still being
    // built is not missed.
    QSignalSpy alarm(page, &nimra::debugger::TracePage::alarmChecked);
    window.open(QStringLiteral("跟踪"));
    (void)QTest::qWaitForWindowExposed(&window);
    // The wait gives up after 120 s and returns false; a page without a view has no trace to
    // navigate.
    if (!alarm.wait(120000) || !page->view()) {
        std::printf("keys: the trace did not finish\n");
        return;
    }
    page->toggleBreakpointAt(4);
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    } keys[] = {{"End", Qt::Key_End, {}},
                {"Left", Qt::Key_Left, {}},
                {"Home", Qt::Key_Home, {}},
                {"Right", Qt::Key_Right, {}},
                {"B (next backtrack)", Qt::Key_B, {}},
                {"F8", Qt::Key_F8, {}},
                {"Shift+F8", Qt::Key_F8, Qt::ShiftModifier},
                {"Ctrl+Right (match)", Qt::Key_Right, Qt::ControlModifier}};
    auto* source = window.findChild<nimra::ui::RichEdit*>(QStringLiteral("跟踪_源文本"));
    auto* expression = window.findChild<nimra::ui::RichEdit*>(QStringLiteral("跟踪_表达式"));
    std::printf("keys on a trace of %zu steps (press to repainted page), median / worst of %d:\n",
                page->view()->trace.steps().size(), rounds);
    double worstMedian = 0;
    for (const auto& k : keys) {
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            // Left and F8 start from the last step, End and Home from wherever the previous round
            // left off, and the rest from step r × 37,000, e.g. step 518,000 in round 14.
            if (k.key == Qt::Key_Left || k.key == Qt::Key_F8)
                page->lastStep();
            else if (k.key != Qt::Key_End && k.key != Qt::Key_Home)
                page->goToStep(r * 37'000);
            // Pending work from the jump is handled first, so it is not counted as the key's cost.
            QCoreApplication::processEvents();
            times.push_back(millisecondsOf([&] {
                QTest::keyClick(page, k.key, k.mods);
                // repaint paints at once rather than scheduling it, so the timed span ends only
                // after the views are drawn.
                source->viewport()->repaint();
                expression->viewport()->repaint();
                page->repaint();
            }));
        }
        const double m = median(times);
        worstMedian = std::max(worstMedian, m);
        std::printf("  %-20s %6.2f ms / %6.2f ms\n", k.name, m,
                    *std::max_element(times.begin(), times.end()));
    }
    std::printf("slowest key's median: %.2f ms (target <= 16)\n", worstMedian);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A missing argument gives 5 rounds, and a zero or unreadable one gives 1; the key benchmark
    // always gets at least 15.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    benchTrace(rounds);
    benchKeys(std::max(rounds, 15));
    return 0;
}
