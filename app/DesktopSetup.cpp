#include "DesktopSetup.h"

#include "ui/FontFaces.h"
#include "ui/StockTexts.h"

#include <QApplication>
#include <QIcon>

// Resources of a static library are registered by name, outside any namespace.
static void registerIconResources() { Q_INIT_RESOURCE(nimra_icons); }

namespace nimra::app {

void setUpDesktopProgram(QApplication& application)
{
    registerIconResources();
    // The class of the windows on X11 and the application id on Wayland, so the desktop ties
    // the running windows to the menu entry whatever the program file is called.
    QCoreApplication::setApplicationName(QString::fromLatin1(kLauncherName));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.1.0"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    QIcon icon;
    for (const char* file : {"nimra-regex.svg", "nimra-regex-48.png", "nimra-regex-128.png", "nimra-regex-256.png"})
        icon.addFile(QStringLiteral(":/nimra/") + QString::fromLatin1(file));
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(kDesktopId), icon));
    ui::installChineseStockTexts(application);
    ui::substituteWindowsFaces();
}

} // namespace nimra::app
