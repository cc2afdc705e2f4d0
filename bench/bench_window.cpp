// The real main window, offscreen, driven like a user: load a source text, set the expression
// and "全局模式", click the run button, and time the run from the click to its finished status.
//   bench_window match FILE PATTERN
//   bench_window replace FILE PATTERN REPLACEMENT
//   bench_window paste FILE
// The paste case puts FILE's text on the clipboard and presses Ctrl+V in the source editor; its
// times run from the key press to the pasted text painted.
// Prints one JSON line: click-to-status and click-to-idle milliseconds, the longest pause of the
// event loop during the run, resident memory of the idle window and its peak during the run.

#include "ProcessMemory.h"
#include "WindowClick.h"
#include "app/MainController.h"
#include "app/ProgramObjects.h"
#include "platform/FileIo.h"
#include "runs/RunCoordinator.h"
#include "ui/MainWindow.h"
#include "ui/ResultsTableModel.h"
#include "ui/RichEdit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

QString jsonString(const QString& s)
{
    QString out = s;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const bool replace = argc == 5 && std::strcmp(argv[1], "replace") == 0;
    const bool paste = argc == 3 && std::strcmp(argv[1], "paste") == 0;
    if (!(argc == 4 && std::strcmp(argv[1], "match") == 0) && !replace && !paste) {
        std::fprintf(stderr, "usage: bench_window match FILE PATTERN | replace FILE PATTERN REPLACEMENT | paste FILE\n");
        return 2;
    }
    const auto source = nimra::file::readAll(argv[2]);
    if (!source) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }

    // The input comes a second after the text went in, as a user's would (NIMRA_BENCH_NO_PAUSE:
    // at once).
    const int quietMs = qEnvironmentVariableIsSet("NIMRA_BENCH_NO_PAUSE") ? 0 : 1000;

    QTemporaryDir storage;
    nimra::app::ProgramObjects objects;
    nimra::app::MainController controller(
        objects, {QDir(storage.path()).filePath(QStringLiteral("ReStr")).toStdString(), {}, {}});
    controller.createWindow();
    nimra::ui::MainWindow& window = controller.window();
    window.show();
    if (paste) {
        QApplication::clipboard()->setText(QString::fromUtf8(source->data(), static_cast<qsizetype>(source->size())));
        window.sourceEditor->setFocus();
        nimra::bench::waitQuiet(quietMs);
        const double idleMiB = nimra::bench::residentMiB();
        nimra::bench::resetPeakResident();
        nimra::bench::EventLoopWatch watch;
        QElapsedTimer clock;
        watch.start();
        clock.start();
        QCoreApplication::postEvent(window.sourceEditor, new QKeyEvent(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier));
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            window.sourceEditor->viewport()->repaint();
        }
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const double pauseMs = watch.stopMs();
        const double peakMiB = nimra::bench::peakResidentMiB();
        std::printf("{\"click_to_status_ms\": %.1f, \"click_to_idle_ms\": %.1f, \"max_pause_ms\": %.1f, "
                    "\"idle_rss_mib\": %.1f, \"peak_rss_mib\": %.1f, \"above_idle_mib\": %.1f, \"rows\": 0, "
                    "\"listing_bytes\": 0, \"replaced_bytes\": %zu, \"status\": %s}\n",
                    ms, ms, pauseMs, idleMiB, peakMiB, peakMiB - idleMiB, window.sourceEditor->utf8Length(),
                    jsonString(window.statusText()).toUtf8().constData());
        std::fflush(stdout);
        window.sourceEditor->setUtf8Text({});
        window.close();
        return 0;
    }
    window.expressionEditor->setUtf8Text(argv[3]);
    window.sourceEditor->setUtf8Text(*source);
    if (replace) {
        window.modeBox->setCurrentIndex(nimra::ui::kReplaceMode);
        window.replacementEditor->setUtf8Text(argv[4]);
    }
    window.mainToolbarButton(nimra::ui::kGlobalMode)->trigger();
    // NIMRA_BENCH_REPEAT=n runs n times before the measured run (a warm window).
    nimra::bench::waitQuiet(quietMs);
    for (int r = qEnvironmentVariableIntValue("NIMRA_BENCH_REPEAT"); r > 0; --r)
        nimra::bench::clickRunAndWait(controller);

    const double idleMiB = nimra::bench::residentMiB();
    nimra::bench::resetPeakResident();
    const nimra::bench::Click click = nimra::bench::clickRunAndWait(controller);
    const double peakMiB = nimra::bench::peakResidentMiB();

    const QString status = window.statusText();
    const long rows = window.tableModel->rowCount();
    std::printf("{\"click_to_status_ms\": %.1f, \"click_to_idle_ms\": %.1f, \"max_pause_ms\": %.1f, "
                "\"idle_rss_mib\": %.1f, \"peak_rss_mib\": %.1f, \"above_idle_mib\": %.1f, \"rows\": %ld, "
                "\"listing_bytes\": %zu, \"replaced_bytes\": %zu, \"status\": %s}\n",
                click.statusMs, click.idleMs, click.pauseMs, idleMiB, peakMiB,
                peakMiB - idleMiB, rows, window.textView->utf8Length(), window.replaceView->utf8Length(),
                jsonString(status).toUtf8().constData());
    std::fflush(stdout);
    // The state files are no part of this measurement.
    window.sourceEditor->setUtf8Text({});
    window.close();
    return 0;
}
