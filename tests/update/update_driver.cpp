// A stand-in for the program in the process-level tests of the exchange: it starts the way the
// program does (takes the program name when it runs under another one, then runs the update
// check) and ends the way the program does (with the code the check asks for). The manifest
// address and the maker's public key come from the command line, since the test's server is
// on a port of its own and its key is made when the test runs.
// Exit codes: what quitRequested gives; 3 when the check ended without replacing the program;
// 4 when no check was started.
#include "platform/FileIo.h"
#include "update/Downloader.h"
#include "update/UpdateCheck.h"

#include <QCoreApplication>
#include <QFileInfo>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QFileInfo self(QCoreApplication::applicationFilePath());
    const std::string runDirectory = self.absolutePath().toStdString();
    if (self.fileName() != QString::fromUtf8(nimra::update::programFileName))
        nimra::file::renameNoReplace(self.absoluteFilePath().toStdString(),
                                     runDirectory + "/" + nimra::update::programFileName);

    nimra::update::Downloader downloader;
    nimra::update::UpdateCheck check(downloader, argv[1], runDirectory, argv[2], [] { return true; });
    QObject::connect(&check, &nimra::update::UpdateCheck::quitRequested, &app,
                     [&](int code) { app.exit(code); });
    QObject::connect(&check, &nimra::update::UpdateCheck::finished, &app, [&] { app.exit(3); });
    check.StartUpdateCheck();
    if (!check.threadStarted())
        return 4;
    return app.exec();
}
