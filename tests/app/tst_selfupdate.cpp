// The whole exchange of program files, with the real program in its own process against an
// update server on 127.0.0.1 (the program's test build looks for its server there).

#include "platform/FileIo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <thread>

namespace {

constexpr int kPort = 47613;
const QString kProgramName = QStringLiteral("Nimra正则调试.exe");

// Serves the manifest and the new program; what it serves can change between starts.
class UpdateServer {
public:
    UpdateServer()
    {
        m_server.Get("/Sondex/NimraVer.txt", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            response.set_content(m_manifest, "text/plain");
        });
        m_server.Get("/dl/new.exe", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            response.set_content(m_program, "application/octet-stream");
        });
        m_bound = m_server.bind_to_port("127.0.0.1", kPort);
        if (m_bound)
            m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~UpdateServer()
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool bound() const { return m_bound; }
    void serve(const std::string& version, const std::string& program)
    {
        std::lock_guard lock(m_mutex);
        m_manifest = R"({"name":"Nimra","version":")" + version + R"(","url":"http://127.0.0.1:)" +
                     std::to_string(kPort) + R"(/dl/new.exe"})";
        m_program = program;
    }

private:
    httplib::Server m_server;
    std::mutex m_mutex;
    std::string m_manifest;
    std::string m_program;
    bool m_bound = false;
    std::thread m_thread;
};

// A new "program" that only records that it ran, and where.
std::string recorderProgram(const QString& marker)
{
    return "#!/bin/sh\necho \"$0\" > '" + marker.toStdString() + "'\n";
}

} // namespace

class TestSelfUpdate : public QObject {
    Q_OBJECT
private slots:
    void newVersionIsDownloadedStartedAndReplacesTheProgram();
    void leftoverExchangeIsFinishedAtTheNextStart();

private:
    // Starts the program file in dir and waits for it to end by itself.
    int runProgram(const QTemporaryDir& dir);
};

int TestSelfUpdate::runProgram(const QTemporaryDir& dir)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.start(dir.filePath(kProgramName), {});
    if (!program.waitForStarted(5000))
        return -1;
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
        return -2;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -3;
}

void TestSelfUpdate::newVersionIsDownloadedStartedAndReplacesTheProgram()
{
    UpdateServer server;
    QVERIFY2(server.bound(), "port 47613 on 127.0.0.1 is taken");
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("started"));
    server.serve("5.2.0", recorderProgram(marker));
    QVERIFY(QFile::copy(QStringLiteral(NIMRA_LOOPBACK_PROGRAM), dir.filePath(kProgramName)));

    QCOMPARE(runProgram(dir), 0);
    QVERIFY(!QFile::exists(dir.filePath(kProgramName))); // the old program file is gone
    QTRY_VERIFY(QFile::exists(marker));                   // the new one ran, as temp.exe
    QFile started(marker);
    QVERIFY(started.open(QIODevice::ReadOnly));
    QCOMPARE(started.readAll().trimmed(), dir.filePath(QStringLiteral("temp.exe")).toUtf8());
    // The texts were stored on the way out.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("config/ReStr/ReStd.ini"))));
}

void TestSelfUpdate::leftoverExchangeIsFinishedAtTheNextStart()
{
    // The last exchange left "temp.exe" beside the program (its rename found the old file);
    // the server now names the program's own version.
    UpdateServer server;
    QVERIFY2(server.bound(), "port 47613 on 127.0.0.1 is taken");
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("started"));
    server.serve("5.1.0", "unused");
    QVERIFY(QFile::copy(QStringLiteral(NIMRA_LOOPBACK_PROGRAM), dir.filePath(kProgramName)));
    QVERIFY(nimra::file::writeAtomically(dir.filePath(QStringLiteral("temp.exe")).toStdString(),
                                         recorderProgram(marker)));
    QFile::setPermissions(dir.filePath(QStringLiteral("temp.exe")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(runProgram(dir), 0);
    QTRY_VERIFY(QFile::exists(marker));
    QVERIFY(!QFile::exists(dir.filePath(kProgramName)));
}

QTEST_GUILESS_MAIN(TestSelfUpdate)
#include "tst_selfupdate.moc"
