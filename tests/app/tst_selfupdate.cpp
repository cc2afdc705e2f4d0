// The whole exchange of program files, with the real program in its own process against an
// update server on 127.0.0.1 (the program's test builds look for their server there, and carry
// the public half of the release key the test build made). Releases are signed the way the
// maker signs them: with scripts/sign-release.sh.

#include "ReleaseKey.h"

#include "platform/FileIo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

namespace {

const QString kProgramName = QStringLiteral("Nimra正则调试.exe");
// The port the server took from the system, which the test builds of the program read from
// the environment; 0 before a server is bound.
int serverPort = 0;
std::string downloadUrl() { return "http://127.0.0.1:" + std::to_string(serverPort) + "/dl/new.exe"; }

// Serves the manifest and the new program; what it serves can change between starts. Held,
// the manifest's answer does not come until the server goes.
class UpdateServer {
public:
    UpdateServer()
    {
        m_server.Get("/Sondex/NimraVer.txt", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(m_mutex);
            ++m_manifestRequests;
            m_changed.notify_all();
            // Bounded, so that a broken test cannot keep the server for ever.
            m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return !m_holding; });
            response.set_content(m_manifest, "text/plain");
        });
        m_server.Get("/dl/new.exe", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            ++m_downloads;
            response.set_content(m_program, "application/octet-stream");
        });
        const int port = m_server.bind_to_any_port("127.0.0.1");
        m_bound = port > 0;
        if (m_bound) {
            serverPort = port;
            // Every program the test starts inherits it.
            qputenv("NIMRA_LOOPBACK_UPDATE_PORT", QByteArray::number(port));
            m_thread = std::thread([this] { m_server.listen_after_bind(); });
        }
    }
    ~UpdateServer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
            m_changed.notify_all();
        }
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool bound() const { return m_bound; }
    void serve(const std::string& manifest, const std::string& program)
    {
        std::lock_guard lock(m_mutex);
        m_manifest = manifest;
        m_program = program;
    }
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    int manifestRequests() const
    {
        std::lock_guard lock(m_mutex);
        return m_manifestRequests;
    }
    int downloads() const
    {
        std::lock_guard lock(m_mutex);
        return m_downloads;
    }

private:
    httplib::Server m_server;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_manifest;
    std::string m_program;
    bool m_holding = false;
    int m_manifestRequests = 0;
    int m_downloads = 0;
    bool m_bound = false;
    std::thread m_thread;
};

// A new "program" that only records that it ran, and where.
std::string recorderProgram(const QString& marker)
{
    return "#!/bin/sh\necho \"$0\" > '" + marker.toStdString() + "'\n";
}

// The manifest scripts/sign-release.sh prints for program, published as version and signed
// with the key in keyFile; empty when the script failed.
std::string signedManifest(const std::string& program, const QString& version, const QString& keyFile)
{
    QTemporaryDir maker;
    const QString release = maker.filePath(QStringLiteral("release.exe"));
    if (!nimra::file::writeAtomically(release.toStdString(), program))
        return {};
    QProcess script;
    script.start(QStringLiteral("bash"), {QStringLiteral(NIMRA_SIGN_RELEASE), release, version, keyFile,
                                          QString::fromStdString(downloadUrl())});
    if (!script.waitForFinished(30000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return {};
    return script.readAllStandardOutput().trimmed().toStdString();
}

} // namespace

class TestSelfUpdate : public QObject {
    Q_OBJECT
private slots:
    void newVersionIsDownloadedStartedAndReplacesTheProgram();
    void leftoverExchangeIsFinishedAtTheNextStart();
    void updateSignedByAnotherKeyIsRefused();
    void programsThatMustNotAskForUpdates_data();
    void programsThatMustNotAskForUpdates();
    void closingWhileTheProbeWaitsEndsAtOnce();

private:
    // Starts the program file in dir (as user nobody when asked) with its texts in dir/config.
    void startProgram(QProcess& program, const QTemporaryDir& dir, bool asNobody = false);
    // Starts the program file in dir and waits for it to end by itself.
    int runProgram(const QTemporaryDir& dir);
    // Asks a running program to close the way a logout does: its window closes normally.
    static int closeProgram(QProcess& program);
};

void TestSelfUpdate::startProgram(QProcess& program, const QTemporaryDir& dir, bool asNobody)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setWorkingDirectory(dir.path());
    if (asNobody) {
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                  QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                                  dir.filePath(kProgramName)});
    } else {
        program.setProcessEnvironment(env);
        program.start(dir.filePath(kProgramName), {});
    }
}

int TestSelfUpdate::runProgram(const QTemporaryDir& dir)
{
    QProcess program;
    startProgram(program, dir);
    if (!program.waitForStarted(5000))
        return -1;
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
        return -2;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -3;
}

int TestSelfUpdate::closeProgram(QProcess& program)
{
    if (program.state() != QProcess::Running)
        return -4;
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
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
    QVERIFY2(server.bound(), "no free port on 127.0.0.1");
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("started"));
    const std::string manifest =
        signedManifest(recorderProgram(marker), QStringLiteral("5.2.0"), QStringLiteral(NIMRA_TEST_RELEASE_KEY));
    QVERIFY(!manifest.empty());
    server.serve(manifest, recorderProgram(marker));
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
    // the server now names the program's own version, signed for that file.
    UpdateServer server;
    QVERIFY2(server.bound(), "no free port on 127.0.0.1");
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("started"));
    const std::string manifest =
        signedManifest(recorderProgram(marker), QStringLiteral("5.1.0"), QStringLiteral(NIMRA_TEST_RELEASE_KEY));
    QVERIFY(!manifest.empty());
    server.serve(manifest, "unused");
    QVERIFY(QFile::copy(QStringLiteral(NIMRA_LOOPBACK_PROGRAM), dir.filePath(kProgramName)));
    QVERIFY(nimra::file::writeAtomically(dir.filePath(QStringLiteral("temp.exe")).toStdString(),
                                         recorderProgram(marker)));
    QFile::setPermissions(dir.filePath(QStringLiteral("temp.exe")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(runProgram(dir), 0);
    QTRY_VERIFY(QFile::exists(marker));
    QVERIFY(!QFile::exists(dir.filePath(kProgramName)));
}

void TestSelfUpdate::updateSignedByAnotherKeyIsRefused()
{
    // Someone on the way serves a program of their own with a manifest signed by their key.
    UpdateServer server;
    QVERIFY2(server.bound(), "no free port on 127.0.0.1");
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("started"));
    const QString otherKey = dir.filePath(QStringLiteral("other.pem"));
    QVERIFY(nimra::file::writeAtomically(otherKey.toStdString(), ReleaseKey().privateKeyPem()));
    const std::string manifest = signedManifest(recorderProgram(marker), QStringLiteral("5.2.0"), otherKey);
    QVERIFY(!manifest.empty());
    server.serve(manifest, recorderProgram(marker));
    QVERIFY(QFile::copy(QStringLiteral(NIMRA_LOOPBACK_PROGRAM), dir.filePath(kProgramName)));

    QProcess program;
    startProgram(program, dir);
    QVERIFY(program.waitForStarted(5000));
    // Fetched, refused and deleted; the program keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(server.downloads() == 1 && !QFile::exists(dir.filePath(QStringLiteral("temp.exe"))),
                             20000);
    QCOMPARE(program.state(), QProcess::Running);
    QCOMPARE(closeProgram(program), 0);
    QVERIFY(!QFile::exists(marker));
    QVERIFY(QFile::exists(dir.filePath(kProgramName)));
}

void TestSelfUpdate::programsThatMustNotAskForUpdates_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("built without a key") << QStringLiteral(NIMRA_LOOPBACK_NOKEY_PROGRAM) << false;
    QTest::newRow("built with the update check off") << QStringLiteral(NIMRA_LOOPBACK_NOCHECK_PROGRAM) << false;
    QTest::newRow("run folder not writable") << QStringLiteral(NIMRA_LOOPBACK_PROGRAM) << true;
}

// A signed update waits on the server, but these programs ask for nothing, download nothing
// and start nothing.
void TestSelfUpdate::programsThatMustNotAskForUpdates()
{
    QFETCH(QString, program);
    QFETCH(bool, readOnlyFolder);
    UpdateServer server;
    QVERIFY2(server.bound(), "no free port on 127.0.0.1");
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("started"));
    const std::string manifest =
        signedManifest(recorderProgram(marker), QStringLiteral("5.2.0"), QStringLiteral(NIMRA_TEST_RELEASE_KEY));
    QVERIFY(!manifest.empty());
    server.serve(manifest, recorderProgram(marker));
    QVERIFY(QFile::copy(program, dir.filePath(kProgramName)));

    // An installed program: the folder belongs to root and only its owner may write it. Root
    // itself writes every folder, so the program then runs as user nobody.
    const bool asNobody = readOnlyFolder && ::geteuid() == 0;
    if (readOnlyFolder) {
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("config")));
        QFile::setPermissions(dir.filePath(QStringLiteral("config")), QFile::Permissions(0x7777));
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther);
        if (!asNobody)
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    }
    QProcess running;
    startProgram(running, dir, asNobody);
    QVERIFY(running.waitForStarted(5000));
    // The probe of a program that checks comes within milliseconds of its start.
    QTest::qWait(2000);
    const int closed = closeProgram(running);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(closed, 0);
    QCOMPARE(server.manifestRequests(), 0);
    QCOMPARE(server.downloads(), 0);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("temp.exe"))));
    QVERIFY(!QFile::exists(marker));
    QVERIFY(QFile::exists(dir.filePath(kProgramName)));
    // It did run, and closed normally.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("config/ReStr/ReStd.ini"))));
}

void TestSelfUpdate::closingWhileTheProbeWaitsEndsAtOnce()
{
    // The server takes the probe and does not answer: the window closed meanwhile ends the
    // program at once, with its texts stored, instead of after the probe's five seconds.
    UpdateServer server;
    QVERIFY2(server.bound(), "no free port on 127.0.0.1");
    server.hold();
    QTemporaryDir dir;
    QVERIFY(QFile::copy(QStringLiteral(NIMRA_LOOPBACK_PROGRAM), dir.filePath(kProgramName)));
    QProcess program;
    startProgram(program, dir);
    QVERIFY(program.waitForStarted(5000));
    QTRY_COMPARE_WITH_TIMEOUT(server.manifestRequests(), 1, 20000);
    QTest::qWait(300);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(closeProgram(program), 0);
    // Well below the probe's five seconds, and many times what a close takes.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("config/ReStr/ReStd.ini"))));
}

QTEST_GUILESS_MAIN(TestSelfUpdate)
#include "tst_selfupdate.moc"
