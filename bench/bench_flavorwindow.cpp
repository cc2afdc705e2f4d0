// The flavor box in the real main window, offscreen: for every flavor whose engine is there,
// switch the box to it and click the run button (the first run, helper start included), then
// click again ROUNDS times (the warm engine). Times run from the click to the finished status.
//   bench_flavorwindow FILE [ROUNDS] [PATTERN]
// The deadline of a run is raised to a minute so that a slow engine is timed, not stopped; the
// status shows whether the program's own two seconds would have sufficed (warm_ms below 2000).
// Prints one JSON line per flavor.

#include "WindowClick.h"
#include "app/MainController.h"
#include "app/ProgramObjects.h"
#include "platform/FileIo.h"
#include "runs/FlavorChoice.h"
#include "runs/RunCoordinator.h"
#include "ui/MainWindow.h"
#include "ui/ResultsTableModel.h"
#include "ui/RichEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>


int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_flavorwindow FILE [ROUNDS] [PATTERN]\n");
        return 2;
    }
    const auto source = nimra::file::readAll(argv[1]);
    if (!source) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const char* pattern = argc > 3 ? argv[3] : "\\w+";

    QTemporaryDir storage;
    nimra::app::ProgramObjects objects;
    nimra::regex::SearchLimits limits;
    limits.deadlineMs = 60000;
    objects.regex.setLimits(limits);
    nimra::app::MainController controller(
        objects, {QDir(storage.path()).filePath(QStringLiteral("ReStr")).toStdString(), {}, {}});
    controller.createWindow();
    nimra::ui::MainWindow& window = controller.window();
    window.show();
    window.expressionEditor->setUtf8Text(pattern);
    window.sourceEditor->setUtf8Text(*source);
    window.mainToolbarButton(nimra::ui::kGlobalMode)->trigger();
    nimra::bench::handlePendingEvents();

    QComboBox& box = *window.flavorBox;
    const auto* model = qobject_cast<const QStandardItemModel*>(box.model());
    // NIMRA_BENCH_FLAVORS=JavaScript,Ruby times those alone (as the box names them), after the
    // default dialect.
    const QStringList only = qEnvironmentVariable("NIMRA_BENCH_FLAVORS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int item = 0; item < box.count(); ++item) {
        if (model && !model->item(item)->isEnabled())
            continue;
        if (!only.isEmpty() && item > 0 && !only.contains(box.itemText(item)))
            continue;
        QElapsedTimer switching;
        switching.start();
        box.setCurrentIndex(item);
        nimra::bench::handlePendingEvents();
        const double switchMs = static_cast<double>(switching.nsecsElapsed()) / 1e6;
        const nimra::bench::Click first = nimra::bench::clickRunAndWait(controller);
        std::vector<double> warm;
        double pause = first.pauseMs;
        for (int r = 0; r < rounds; ++r) {
            const nimra::bench::Click c = nimra::bench::clickRunAndWait(controller);
            warm.push_back(c.statusMs);
            pause = std::max(pause, c.pauseMs);
        }
        std::sort(warm.begin(), warm.end());
        const QByteArray name = nimra::runs::FlavorChoice::name(nimra::runs::FlavorChoice::selected(box)).toUtf8();
        std::printf("{\"flavor\": \"%s\", \"switch_ms\": %.1f, \"first_run_ms\": %.1f, \"warm_ms\": %.1f, "
                    "\"max_pause_ms\": %.1f, \"rows\": %d, \"status\": \"%s\"}\n",
                    name.constData(), switchMs, first.statusMs, warm[warm.size() / 2], pause, window.tableModel->rowCount(),
                    window.statusText().toUtf8().constData());
        std::fflush(stdout);
    }
    window.sourceEditor->setUtf8Text({});
    window.close();
    return 0;
}
