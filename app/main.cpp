#include "DesktopSetup.h"
#include "MainController.h"
#include "ProgramObjects.h"
#include "SignalBridge.h"
#include "platform/Connectivity.h"
#include "ui/MainWindow.h"
#include "update/UpdateCheck.h"

#include <QApplication>
#include <QFile>

#include <optional>

// 0 in a packaged build: a program the package manager installed is updated by it, never by
// replacing its own file.
#ifndef NIMRA_PROGRAM_UPDATE_CHECK
#define NIMRA_PROGRAM_UPDATE_CHECK 1
#endif

namespace {

std::optional<nimra::app::MainController::UpdateSettings> updateSettings()
{
#if NIMRA_PROGRAM_UPDATE_CHECK
    const std::string runDirectory = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
#ifdef NIMRA_LOOPBACK_UPDATE_HOST
    // The test builds of the program: the update server is on this machine, which counts as on
    // line, and the key is the one the test build made for itself. The tests' server takes a
    // free port from the system and names it in NIMRA_LOOPBACK_UPDATE_PORT.
    std::string host = NIMRA_LOOPBACK_UPDATE_HOST;
    if (const QByteArray port = qgetenv("NIMRA_LOOPBACK_UPDATE_PORT"); !port.isEmpty() && port.toInt() > 0)
        host = "http://127.0.0.1:" + std::to_string(port.toInt());
    return nimra::app::MainController::UpdateSettings{nimra::update::manifestUrlForHost(host), runDirectory,
                                                      [] { return true; }, NIMRA_LOOPBACK_PUBLIC_KEY};
#else
    return nimra::app::MainController::UpdateSettings{nimra::update::defaultManifestUrl(), runDirectory,
                                                      &nimra::net::isOnline, nimra::update::defaultPublicKey()};
#endif
#else
    return std::nullopt;
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    nimra::app::setUpDesktopProgram(application);
    nimra::app::ProgramObjects objects;
    nimra::app::MainController controller(objects, {{}, QCoreApplication::applicationFilePath(), updateSettings()});
    nimra::app::SignalBridge signalBridge;
    QObject::connect(&signalBridge, &nimra::app::SignalBridge::terminationRequested, &controller.window(),
                     [&controller] {
                         // Closing stores the texts; exit() also ends a modal window's loop.
                         controller.window().close();
                         QCoreApplication::exit(0);
                     });
    controller.createWindow();
    controller.window().show();
    return application.exec();
}
