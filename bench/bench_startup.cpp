// The program's own start-up and shut-down, step for step as its main(): program objects, the
// window created from the state files of $XDG_CONFIG_HOME/ReStr, shown, and closed again, which
// stores the texts. Prints one JSON line with the milliseconds of each stage; when the caller
// puts the wall-clock nanoseconds of its spawn into NIMRA_BENCH_SPAWN_NS, the first paint is also
// timed from the spawn, process creation and library loading included.

#include "EventLoopWatch.h"
#include "ProcessMemory.h"
#include "app/MainController.h"
#include "app/ProgramObjects.h"
#include "app/SignalBridge.h"
#include "ui/MainWindow.h"
#include "ui/RichEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

double wallNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

class FirstPaint : public QObject {
public:
    std::function<void()> onPainted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && onPainted) {
            // The children paint in the same pass; the pass is over when the loop turns again.
            auto done = std::move(onPainted);
            onPainted = nullptr;
            QTimer::singleShot(0, this, done);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char* argv[])
{
    const double mainNs = wallNs();
    QElapsedTimer clock;
    clock.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const double appMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;

    nimra::app::ProgramObjects objects;
    // No program path: this harness must not rename itself the way the program renames its file.
    nimra::app::MainController controller(objects, {{}, {}, {}});
    nimra::app::SignalBridge signalBridge;
    QObject::connect(&signalBridge, &nimra::app::SignalBridge::terminationRequested, &controller.window(),
                     [&controller] { controller.window().close(); });
    const qint64 createStart = clock.nsecsElapsed();
    controller.createWindow();
    const qint64 createEnd = clock.nsecsElapsed();

    FirstPaint firstPaint;
    qint64 paintedNs = -1;
    double paintedWallNs = 0;
    firstPaint.onPainted = [&] {
        paintedNs = clock.nsecsElapsed();
        paintedWallNs = wallNs();
        // exit, not quit: quit would close the window, and closing is timed on its own below.
        QCoreApplication::exit(0);
    };
    controller.window().installEventFilter(&firstPaint);
    controller.window().show();
    QTimer::singleShot(10000, &application, [] { QCoreApplication::exit(1); });
    application.exec();

    const std::size_t sourceBytes = controller.window().sourceEditor->utf8Length();
    const qint64 closeStart = clock.nsecsElapsed();
    controller.window().close();
    const qint64 closeEnd = clock.nsecsElapsed();

    const double spawnNs = qEnvironmentVariableIsEmpty("NIMRA_BENCH_SPAWN_NS")
                               ? mainNs
                               : qEnvironmentVariable("NIMRA_BENCH_SPAWN_NS").toDouble();
    std::printf("{\"spawn_to_main_ms\": %.1f, \"qapplication_ms\": %.1f, \"create_window_ms\": %.1f, "
                "\"first_paint_ms\": %.1f, \"spawn_to_first_paint_ms\": %.1f, \"save_ms\": %.1f, "
                "\"source_utf8_bytes\": %zu, \"peak_rss_mib\": %.1f}\n",
                (mainNs - spawnNs) / 1e6, appMs, static_cast<double>(createEnd - createStart) / 1e6,
                static_cast<double>(paintedNs) / 1e6, paintedNs < 0 ? -1.0 : (paintedWallNs - spawnNs) / 1e6,
                static_cast<double>(closeEnd - closeStart) / 1e6, sourceBytes, nimra::bench::peakResidentMiB());
    return paintedNs < 0 ? 1 : 0;
}
