#include "MainController.h"
#include "ProgramObjects.h"
#include "SignalBridge.h"
#include "ui/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    nimra::app::ProgramObjects objects;
    nimra::app::MainController controller(objects, {{}, QCoreApplication::applicationFilePath(), {}});
    nimra::app::SignalBridge signalBridge;
    QObject::connect(&signalBridge, &nimra::app::SignalBridge::terminationRequested, &controller.window(),
                     [&controller] { controller.window().close(); });
    controller.createWindow();
    controller.window().show();
    return application.exec();
}
