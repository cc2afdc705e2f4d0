// The exchange of program files seen from outside: a real program process in a folder of its
// own, a loopback update server, and the files the process leaves behind.
#include "LoopbackServer.h"
#include "ReleaseKey.h"

#include <QtTest>

namespace {

const std::string manifestPath = "/Sondex/NimraVer.txt";

// The new program the server hands out: records that it ran.
std::string newProgram()
{
    return "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/started.tmp\"\n"
           "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started\"\n";
}

// The maker's key of these tests, made when they run.
const ReleaseKey& makerKey()
{
    static const ReleaseKey key;
    return key;
}

// The manifest the maker publishes for the new program under version.
std::string manifest(const std::string& version, const std::string& url)
{
    return "{\"name\":\"Nimra\",\"version\":\"" + version + "\",\"url\":\"" + url +
           "\",\"signature\":\"" + makerKey().signRelease(version, newProgram()) + "\"}";
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestExchange : public QObject {
    Q_OBJECT
private slots:
    void init();
    void newVersionReplacesRunningProgram();
    void secondStartFinishesLeftoverExchange();
    void newProgramUnderDownloadNameTakesProgramName();

private:
    // Copies the program into the run folder under the given name and runs it to its end.
    int runProgramAs(const QString& name, const std::string& manifestUrl);
    QString runFile(const char* name) const { return m_dir->filePath(QString::fromUtf8(name)); }
    QString programFile() const { return runFile("Nimra正则调试.exe"); }
    QString downloadFile() const { return runFile("temp.exe"); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestExchange::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

int TestExchange::runProgramAs(const QString& name, const std::string& manifestUrl)
{
    const QString target = m_dir->filePath(name);
    if (!QFile::exists(target) && !QFile::copy(QStringLiteral(NIMRA_UPDATE_DRIVER), target))
        return -1;
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.start(target, {QString::fromStdString(manifestUrl),
                           QString::fromStdString(makerKey().publicKeyHex())});
    if (!process.waitForFinished(30000))
        return -2;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
}

void TestExchange::newVersionReplacesRunningProgram()
{
    LoopbackServer server;
    server.serveFile(manifestPath, manifest("5.2.0", server.url("/dl/Nimra.exe")));
    server.serveFile("/dl/Nimra.exe", newProgram());

    QCOMPARE(runProgramAs(QString::fromUtf8("Nimra正则调试.exe"), server.url(manifestPath)), 0);
    QVERIFY(!QFile::exists(programFile())); // the old program deleted its own file
    QCOMPARE(readFile(downloadFile()), QByteArray::fromStdString(newProgram()));
    QTRY_VERIFY(QFile::exists(runFile("started")));
    QCOMPARE(readFile(runFile("started")).trimmed(), downloadFile().toUtf8());
}

void TestExchange::secondStartFinishesLeftoverExchange()
{
    // An earlier exchange left a complete temp.exe; the server already lists our version.
    LoopbackServer server;
    server.serveFile(manifestPath, manifest("5.1.0", server.url("/dl/Nimra.exe")));
    QFile leftover(downloadFile());
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.write(QByteArray::fromStdString(newProgram()));
    leftover.close();
    QVERIFY(leftover.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QCOMPARE(runProgramAs(QString::fromUtf8("Nimra正则调试.exe"), server.url(manifestPath)), 0);
    QTRY_VERIFY(QFile::exists(runFile("started")));
    QVERIFY(!QFile::exists(programFile()));
    QCOMPARE(server.hitCount("/dl/Nimra.exe"), std::size_t(0));
}

void TestExchange::newProgramUnderDownloadNameTakesProgramName()
{
    // The new program starts as temp.exe while the old file is still there, so its start-up
    // cannot take the program name. Its check finishes the exchange instead of starting yet
    // another copy of itself, and a further start finds nothing left to do.
    LoopbackServer server;
    server.serveFile(manifestPath, manifest("5.1.0", server.url("/dl/Nimra.exe")));
    QFile old(programFile());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old program");
    old.close();

    QCOMPARE(runProgramAs(QStringLiteral("temp.exe"), server.url(manifestPath)), 3);
    QVERIFY(!QFile::exists(downloadFile()));
    QCOMPARE(readFile(programFile()), readFile(QStringLiteral(NIMRA_UPDATE_DRIVER)));

    QCOMPARE(runProgramAs(QString::fromUtf8("Nimra正则调试.exe"), server.url(manifestPath)), 3);
    QVERIFY(QFile::exists(programFile()));
    QVERIFY(!QFile::exists(downloadFile()));
}

QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
