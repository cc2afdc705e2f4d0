#include "DesktopSetup.h"
#include "MainController.h"
#include "ProgramObjects.h"
#include "SignalBridge.h"
#include "platform/Connectivity.h"
#include "ui/MainWindow.h"
#include "update/UpdateCheck.h"

#include <QApplication>
#include <QFile>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    nimra::app::setUpDesktopProgram(application);
    nimra::app::ProgramObjects objects;
#ifdef NIMRA_LOOPBACK_UPDATE_HOST
    // The test build of the program: its update server is on this machine, which counts as on line.
    nimra::app::MainController::UpdateSettings update{nimra::update::manifestUrlForHost(NIMRA_LOOPBACK_UPDATE_HOST),
                                                      QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(),
                                                      [] { return true; }};
#else
    nimra::app::MainController::UpdateSettings update{nimra::update::defaultManifestUrl(),
                                                      QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(),
                                                      &nimra::net::isOnline};
#endif
    nimra::app::MainController controller(objects, {{}, QCoreApplication::applicationFilePath(), update});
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
