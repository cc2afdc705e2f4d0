#pragma once

#include "EventLoopWatch.h"
#include "app/MainController.h"
#include "runs/RunCoordinator.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// Driving the real window the way the window benchmarks all do.
namespace nimra::bench {

// Lets the window handle what is queued now (a show, a text put in), without waiting for more.
inline void handlePendingEvents(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Runs the event loop for ms: the window as a user finds it on clicking a moment after the text
// went in, with what it does once the text stops changing done.
inline void waitQuiet(int ms)
{
    QEventLoop idle;
    QTimer::singleShot(ms, &idle, &QEventLoop::quit);
    idle.exec();
    QCoreApplication::processEvents();
}

// One click on the run button, timed from the click to the finished status and to the window's
// next idle moment (the views have painted what the run gave them), with the longest pause of
// the event loop meanwhile.
struct Click {
    double statusMs = 0;
    double idleMs = 0;
    double pauseMs = 0;
};

inline Click clickRunAndWait(app::MainController& controller)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 statusNs = -1;
    auto connection = QObject::connect(&controller.runs(), &runs::RunCoordinator::runFinished, &loop, [&] {
        statusNs = clock.nsecsElapsed();
        loop.quit();
    });
    EventLoopWatch watch;
    watch.start();
    clock.start();
    controller.window().runButton->trigger();
    if (controller.runs().isRunning())
        loop.exec();
    QObject::disconnect(connection);
    QCoreApplication::processEvents();
    const qint64 idleNs = clock.nsecsElapsed();
    return {static_cast<double>(statusNs) / 1e6, static_cast<double>(idleNs) / 1e6, watch.stopMs()};
}

} // namespace nimra::bench
