#include "update/UpdateCheck.h"

#include "update/Downloader.h"

#include "LoopbackServer.h"
#include "ReleaseKey.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using nimra::update::Downloader;
using nimra::update::UpdateCheck;

namespace {

// The manifest path that every test server serves and every check is pointed at.
const std::string manifestPath = "/Sondex/NimraVer.txt";

std::string readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

void writeFile(const QString& path, const std::string& bytes, int mode = 0644)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), qint64(bytes.size()));
    f.close();
    QCOMPARE(::chmod(path.toLocal8Bit().constData(), mode_t(mode)), 0);
}

// Looks only at the owner's execute bit, and a missing file counts as not executable.
bool isExecutable(const QString& path)
{
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 && (st.st_mode & S_IXUSR);
}

// The "new program": records that it ran, with which command line, in which folder.
// Padded behind its exit so that the download takes three chunks.
std::string newProgram(std::size_t size = 25000)
{
    // When run, the script writes its $0, its argument count and its working folder to "started"
    // next to itself, then exits.
    std::string script =
        "#!/bin/sh\necho \"$0 $# $(pwd)\" > \"$(dirname \"$0\")/started\"\nexit 0\n";
    // The '#' padding follows exit and makes one long shell comment line. The default of 25000
    // bytes arrives in chunks ending at 10240, 20480 and 25000, which gives progress 40, 81 and
    // 100.
    script.resize(size, '#');
    return script;
}

std::string manifest(const std::string& version, const std::string& url,
                     const std::string& extra = {})
{
    // The version is pasted in unquoted, so "\"5.2.0\"" makes a JSON string and "5.1" makes a
    // number. The extra text is placed just before the closing brace.
    return "{\"name\":\"Nimra\",\"version\":" + version + ",\"url\":\"" + url + "\"" + extra + "}";
}

// The maker's key of these tests, made when they run; the check under test carries its
// public half.
const ReleaseKey& makerKey()
{
    static const ReleaseKey key;
    return key;
}

// The manifest member that signs file for version (a JSON string or number, as the check
// reads it).
std::string signatureMember(const std::string& version, const std::string& file)
{
    // A quoted version has its quotes stripped, so the signed text matches what the check reads:
    // "\"5.2.0\"" signs 5.2.0, while 5.1 is signed as it stands.
    std::string text = version;
    if (text.size() >= 2 && text.front() == '"')
        text = text.substr(1, text.size() - 2);
    return ",\"signature\":\"" + makerKey().signRelease(text, file) + "\"";
}

// A manifest the maker published for file.
std::string signedManifest(const std::string& version, const std::string& url,
                           const std::string& file = newProgram(), const std::string& extra = {})
{
    // By default this signs newProgram() at 25000 bytes, so a test that serves a different file
    // must pass that file here as well.
    return manifest(version, url, signatureMember(version, file) + extra);
}

} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void manifestAddress_data();
    void manifestAddress();

    void offlineStartDoesNothing();
    void silentServerNeverBlocksTheWindow();
    void probeWithoutNameStartsNothing_data();
    void probeWithoutNameStartsNothing();
    void equalVersionWithoutDownloadFile();
    void equalVersionStartsLeftoverDownloadFile();
    void differingVersionDownloadsStartsAndQuits_data();
    void differingVersionDownloadsStartsAndQuits();
    void incompleteDownloadIsNotStartedAndContinuesNextTime();
    void partialLeftoverLosesExecutePermission();
    void checksumDecidesWhetherDownloadIsStarted_data();
    void checksumDecidesWhetherDownloadIsStarted();
    void runningAsDownloadFileFinishesExchangeInPlace();
    void runningAsDownloadFileInLockedFolderStartsNothing();
    void identicalCopyOfRunningProgramIsNotStarted();
    void destroyingDuringDownloadStopsAndWaits();
    void onlySignedDownloadsAreStarted_data();
    void onlySignedDownloadsAreStarted();
    void leftoverIsStartedOnlyWhenItVerifies_data();
    void leftoverIsStartedOnlyWhenItVerifies();
    void withoutUsableKeyNothingIsAsked_data();
    void withoutUsableKeyNothingIsAsked();
    void unwritableRunFolderNothingIsAsked();

private:
    // What one check reported: its status texts in order, each requested exit code, and how many
    // finished and probeRejected signals arrived.
    struct Outcome {
        QStringList messages;
        QList<int> exitCodes;
        int finished = 0;
        int rejected = 0;
        // Stays true only while every statusMessage and quitRequested handler ran on the
        // application's main thread.
        bool allOnGuiThread = true;
    };
    // Runs a whole check against the server and waits for its end.
    Outcome runCheck(LoopbackServer& server, const std::function<void(UpdateCheck&)>& prepare = {});
    QString runFile(const char* name) const { return m_dir->filePath(QString::fromUtf8(name)); }
    QString programFile() const { return runFile("Nimra正则调试.exe"); }
    QString downloadFile() const { return runFile("temp.exe"); }
    QString marker() const { return runFile("started"); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// Every test starts with an executable "old program" under the program's name. The tests check for
// it afterwards to see whether an exchange deleted it.
void TestUpdateCheck::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The running program's file in the run folder, which a finished exchange deletes.
    writeFile(programFile(), "old program", 0755);
}

// Deletes the run folder after each test, together with anything a started script wrote into it.
void TestUpdateCheck::cleanup()
{
    m_dir.reset();
}

// The check holds a reference to downloader, and downloader is declared first so that it is
// destroyed after the check. The last constructor argument returns true here;
// offlineStartDoesNothing shows that false keeps the check from contacting the server.
TestUpdateCheck::Outcome TestUpdateCheck::runCheck(LoopbackServer& server,
                                                   const std::function<void(UpdateCheck&)>& prepare)
{
    Outcome outcome;
    Downloader downloader;
    UpdateCheck check(downloader, server.url(manifestPath), m_dir->path().toStdString(),
                      makerKey().publicKeyHex(), [] { return true; });
    // prepare runs before the signals are connected and before the start, so setRunningProgram
    // takes effect for this run.
    if (prepare)
        prepare(check);
    connect(&check, &UpdateCheck::statusMessage, this, [&](const QString& text) {
        outcome.messages << text;
        outcome.allOnGuiThread &= QThread::currentThread() == qApp->thread();
    });
    connect(&check, &UpdateCheck::quitRequested, this, [&](int code) {
        outcome.exitCodes << code;
        outcome.allOnGuiThread &= QThread::currentThread() == qApp->thread();
    });
    connect(&check, &UpdateCheck::finished, this, [&] { ++outcome.finished; });
    connect(&check, &UpdateCheck::probeRejected, this, [&] { ++outcome.rejected; });
    check.StartUpdateCheck();
    // When no thread was started, nothing is awaited. Otherwise the test waits up to 20 s for
    // finished, probeRejected or a quit request, whichever comes first.
    if (check.threadStarted())
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(outcome.finished + outcome.rejected + outcome.exitCodes.size() > 0, 20000);
        }();
    // Delivers signals that were queued from the update thread after the ending signal was seen.
    QCoreApplication::processEvents();
    return outcome;
}

// A host may be given bare or with a scheme. The manifest path is appended once, even when the
// host ends in a slash.
void TestUpdateCheck::manifestAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("url");
    QTest::newRow("bare host") << QStringLiteral("update.example.com")
                               << QStringLiteral("http://update.example.com/Sondex/NimraVer.txt");
    QTest::newRow("host with scheme")
        << QStringLiteral("http://nimra.update.invalid")
        << QStringLiteral("http://nimra.update.invalid/Sondex/NimraVer.txt");
    QTest::newRow("https and trailing slash")
        << QStringLiteral("https://h:8080/")
        << QStringLiteral("https://h:8080/Sondex/NimraVer.txt");
}

void TestUpdateCheck::manifestAddress()
{
    QFETCH(QString, host);
    QFETCH(QString, url);
    QCOMPARE(QString::fromStdString(nimra::update::manifestUrlForHost(host.toStdString())), url);
    QVERIFY(QString::fromStdString(nimra::update::defaultManifestUrl())
                .endsWith(QStringLiteral("/Sondex/NimraVer.txt")));
}

void TestUpdateCheck::offlineStartDoesNothing()
{
    LoopbackServer server;
    server.serveFile(manifestPath, signedManifest("\"5.2.0\"", server.url("/dl/new.exe")));
    Downloader downloader;
    // With false as the last argument, StartUpdateCheck must return at once, without a thread,
    // without a request and without a message.
    UpdateCheck check(downloader, server.url(manifestPath), m_dir->path().toStdString(),
                      makerKey().publicKeyHex(), [] { return false; });
    QSignalSpy messages(&check, &UpdateCheck::statusMessage);
    QElapsedTimer timer;
    timer.start();
    check.StartUpdateCheck();
    QVERIFY(timer.elapsed() < 3000); // nothing asked of the server, nothing waited for
    QCoreApplication::processEvents();
    QVERIFY(!check.threadStarted());
    QCOMPARE(server.hits().size(), std::size_t(0));
    QCOMPARE(messages.count(), 0);
}

void TestUpdateCheck::silentServerNeverBlocksTheWindow()
{
    LoopbackServer server;
    // A stall point of 0 keeps the whole manifest back.
    server.serveStalling(manifestPath, "{\"name\":1}", 0);
    Downloader downloader;
    UpdateCheck check(downloader, server.url(manifestPath), m_dir->path().toStdString(),
                      makerKey().publicKeyHex(), [] { return true; });
    QSignalSpy rejected(&check, &UpdateCheck::probeRejected);
    QElapsedTimer timer;
    timer.start();
    check.StartUpdateCheck();
    // Well below the probe's five seconds.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    // The probe gives up after its five seconds and the check ends quietly.
    QVERIFY(rejected.wait(8000));
}

// The probe accepts a reply only if it carries a member spelled exactly "name", case included.
// Each of these rows ends in probeRejected after one request, with no message shown.
void TestUpdateCheck::probeWithoutNameStartsNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no name member") << 200 << QByteArray("{\"version\":\"5.2.0\"}");
    QTest::newRow("name in other case") << 200 << QByteArray("{\"Name\":1,\"version\":\"5.2.0\"}");
    QTest::newRow("error page") << 404 << QByteArray("<html>Not Found</html>");
    QTest::newRow("empty") << 200 << QByteArray();
}

void TestUpdateCheck::probeWithoutNameStartsNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    LoopbackServer server;
    server.serveRaw(manifestPath, status, {}, body.toStdString());
    const Outcome outcome = runCheck(server);
    QCOMPARE(server.hitCount(manifestPath), std::size_t(1)); // the probe only
    QVERIFY(outcome.messages.isEmpty());
    QVERIFY(outcome.exitCodes.isEmpty());
    QCOMPARE(outcome.finished, 0);
    QCOMPARE(outcome.rejected, 1);
}

void TestUpdateCheck::equalVersionWithoutDownloadFile()
{
    LoopbackServer server;
    server.serveFile(manifestPath, manifest("\"5.1.0\"", server.url("/dl/new.exe")));
    server.serveFile("/dl/new.exe", newProgram());
    const Outcome outcome = runCheck(server);
    QCOMPARE(outcome.messages, QStringList{UpdateCheck::upToDateText()});
    QCOMPARE(outcome.finished, 1);
    QVERIFY(outcome.exitCodes.isEmpty());
    // The manifest is asked for twice: once by the probe and once by the thread. With an equal
    // version nothing is downloaded, so no signature is needed.
    QCOMPARE(server.hitCount(manifestPath), std::size_t(2)); // probe, then the thread's fetch
    QCOMPARE(server.hitCount("/dl/new.exe"), std::size_t(0));
    QVERIFY(!QFile::exists(downloadFile()));
    QVERIFY(QFile::exists(programFile()));
}

// A complete, executable temp.exe whose signature matches the manifest's version is started
// without being downloaded again. The check then asks to quit with 0, and the old program file is
// gone.
void TestUpdateCheck::equalVersionStartsLeftoverDownloadFile()
{
    LoopbackServer server;
    server.serveFile(manifestPath, signedManifest("\"5.1.0\"", server.url("/dl/new.exe")));
    writeFile(downloadFile(), newProgram(), 0755); // a completed download of an earlier run
    const Outcome outcome = runCheck(server);
    QCOMPARE(outcome.exitCodes, QList<int>{0});
    QVERIFY(outcome.messages.isEmpty());
    QTRY_VERIFY(QFile::exists(marker()));
    QVERIFY(!QFile::exists(programFile()));
    QCOMPARE(server.hitCount("/dl/new.exe"), std::size_t(0));
}

// Any version that differs from the program's own, whether higher, lower or a number, leads to a
// download; the versions are compared as text.
void TestUpdateCheck::differingVersionDownloadsStartsAndQuits_data()
{
    QTest::addColumn<QByteArray>("body");    // the manifest; %1 stands for the download address
    QTest::addColumn<QByteArray>("address"); // the address the manifest gives
    QTest::addColumn<QByteArray>("served");  // the path the server sees
    // %2 stands for the signature member over the version as the check reads it.
    QTest::addColumn<QByteArray>("version");
    // %1 and %2 are filled by a single two-argument QString::arg, so percent signs inside the
    // address are not taken for markers.
    const QByteArray plain = "{\"name\":\"Nimra\",\"version\":\"5.2.0\",\"url\":\"%1\"%2}";
    QTest::newRow("newer version")
        << plain << QByteArray("/dl/new.exe") << QByteArray("/dl/new.exe") << QByteArray("5.2.0");
    // 5.1 is a JSON number and differs from 5.1.0 as text, so this row downloads too. It is signed
    // over 5.1, which is how signatureMember leaves an unquoted version.
    QTest::newRow("number 5.1 is not 5.1.0")
        << QByteArray("{\"name\":\"N\",\"version\":5.1,\"url\":\"%1\"%2}")
        << QByteArray("/dl/new.exe") << QByteArray("/dl/new.exe") << QByteArray("5.1");
    QTest::newRow("lower version")
        << QByteArray("{\"name\":\"N\",\"version\":\"5.0.9\",\"url\":\"%1\"%2}")
        << QByteArray("/dl/new.exe") << QByteArray("/dl/new.exe") << QByteArray("5.0.9");
    // A UTF-8 byte-order mark in front of the JSON must not stop the manifest from parsing.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + plain
                                     << QByteArray("/dl/new.exe") << QByteArray("/dl/new.exe")
                                     << QByteArray("5.2.0");
    // The server must receive the address with its question mark removed, not a query string.
    QTest::newRow("question mark dropped from the address")
        << plain << QByteArray("/dl/new.exe?v=2") << QByteArray("/dl/new.exev=2")
        << QByteArray("5.2.0");
    // The address's percent escapes reach the server as the characters they encode. A
    // percent-encoded name still counts as present.
    QTest::newRow("percent-encoded text in the manifest")
        << QByteArray("{\"name\":\"%E5%8A%A9%E6%89%8B\",\"version\":\"5.2.0\",\"url\":\"%1\"%2}")
        << QByteArray("/dl/%E6%96%B0.exe") << QByteArray("/dl/新.exe") << QByteArray("5.2.0");
}

void TestUpdateCheck::differingVersionDownloadsStartsAndQuits()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, served);
    QFETCH(QByteArray, version);
    LoopbackServer server;
    const std::string url = server.url(address.toStdString());
    server.serveFile(manifestPath,
                     QString::fromUtf8(body)
                         .arg(QString::fromStdString(url),
                              QString::fromStdString(
                                  signatureMember(version.toStdString(), newProgram())))
                         .toUtf8()
                         .toStdString());
    server.serveFile(served.toStdString(), newProgram());

    const Outcome outcome = runCheck(server);
    QCOMPARE(server.hitCount(served.toStdString()), std::size_t(1));
    QCOMPARE(outcome.exitCodes, QList<int>{0});
    QCOMPARE(outcome.finished, 0);
    // quitRequested and the progress texts are emitted from the update thread's work, yet every
    // handler has to run on the main thread.
    QVERIFY(outcome.allOnGuiThread);
    // 10240, 20480 and 25000 of 25000 bytes.
    QCOMPARE(outcome.messages,
             (QStringList{UpdateCheck::newVersionText(), UpdateCheck::progressText(40),
                          UpdateCheck::progressText(81), UpdateCheck::progressText(100)}));
    QVERIFY(readFile(downloadFile()) == newProgram());
    // Only a download that completed and verified is given the execute bit before it is started.
    QVERIFY(isExecutable(downloadFile()));
    QTRY_VERIFY(QFile::exists(marker()));
    // Started with its full path alone, in the run folder.
    QCOMPARE(QString::fromUtf8(readFile(marker())).trimmed(),
             downloadFile() + QStringLiteral(" 0 ") + m_dir->path());
    QVERIFY(!QFile::exists(programFile()));
}

void TestUpdateCheck::incompleteDownloadIsNotStartedAndContinuesNextTime()
{
    const std::string program = newProgram();
    {
        // The first server cuts the file off at 15000 bytes and is destroyed with this block,
        // before the second server starts.
        LoopbackServer server;
        server.serveFile(manifestPath, signedManifest("\"5.2.0\"", server.url("/dl/new.exe")));
        server.serveCutOff("/dl/new.exe", program, 15000);
        const Outcome outcome = runCheck(server);
        QVERIFY(outcome.exitCodes.isEmpty());
        QCOMPARE(outcome.messages.last(), UpdateCheck::notCompletedText());
        QCOMPARE(readFile(downloadFile()).size(), std::size_t(15000));
        // An unfinished download stays non-executable, which keeps it from ever being started as a
        // leftover.
        QVERIFY(!isExecutable(downloadFile()));
        QVERIFY(!QFile::exists(marker()));
        QVERIFY(QFile::exists(programFile()));
    }
    LoopbackServer server;
    server.serveFile(manifestPath, signedManifest("\"5.2.0\"", server.url("/dl/new.exe")));
    server.serveFile("/dl/new.exe", program);
    const Outcome outcome = runCheck(server);
    QCOMPARE(outcome.exitCodes, QList<int>{0});
    const auto hits = server.hits();
    // The second run continues the file from its 15000 bytes instead of fetching it again from the
    // start.
    QVERIFY(std::any_of(hits.begin(), hits.end(),
                        [](const auto& hit) { return hit.range == "bytes=15000-"; }));
    QVERIFY(readFile(downloadFile()) == program);
    QTRY_VERIFY(QFile::exists(marker()));
}

void TestUpdateCheck::partialLeftoverLosesExecutePermission()
{
    // An earlier run left the start of a file that happens to be executable; the server is
    // down for the rest, so what is there must not be started, whatever its permissions.
    const std::string program = newProgram();
    // The leftover is executable on purpose, to show that a failed continuation takes the execute
    // bit away.
    writeFile(downloadFile(), program.substr(0, 1000), 0755);
    LoopbackServer server;
    server.serveFile(manifestPath, signedManifest("\"5.2.0\"", server.url("/dl/new.exe")));
    // The manifest is signed for the full program, but the server refuses the rest, so the 1000
    // bytes can never verify.
    server.serveRaw("/dl/new.exe", 503, {}, "busy");
    const Outcome outcome = runCheck(server);
    QVERIFY(outcome.exitCodes.isEmpty());
    QVERIFY(!isExecutable(downloadFile()));
    QVERIFY(!QFile::exists(marker()));
    QCOMPARE(readFile(downloadFile()).size(), std::size_t(1000));
}

// The optional sha256 member is checked on top of the signature. Its hex is compared without
// regard to case, and a mismatch stops the start.
void TestUpdateCheck::checksumDecidesWhetherDownloadIsStarted_data()
{
    const QByteArray program = QByteArray::fromStdString(newProgram());
    const QByteArray right = QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex();
    QTest::addColumn<QByteArray>("sha256");
    QTest::addColumn<bool>("started");
    QTest::newRow("matching") << right << true;
    QTest::newRow("matching in capitals") << right.toUpper() << true;
    QTest::newRow("wrong") << QByteArray(64, 'a') << false;
}

void TestUpdateCheck::checksumDecidesWhetherDownloadIsStarted()
{
    QFETCH(QByteArray, sha256);
    QFETCH(bool, started);
    LoopbackServer server;
    server.serveFile(manifestPath,
                     signedManifest("\"5.2.0\"", server.url("/dl/new.exe"), newProgram(),
                                    ",\"sha256\":\"" + sha256.toStdString() + "\""));
    server.serveFile("/dl/new.exe", newProgram());
    const Outcome outcome = runCheck(server);
    // A start deletes the old program file. A refusal keeps it, deletes temp.exe, and ends with
    // the not-completed text.
    QCOMPARE(outcome.exitCodes.size(), started ? 1 : 0);
    QCOMPARE(QFile::exists(programFile()), !started);
    if (started) {
        QTRY_VERIFY(QFile::exists(marker()));
    } else {
        // A wrong file would only be continued and found wrong again: it goes.
        QVERIFY(!QFile::exists(downloadFile()));
        QCOMPARE(outcome.messages.last(), UpdateCheck::notCompletedText());
    }
}

// The version is equal and the manifest unsigned, yet temp.exe still replaces the old program
// file. Running as temp.exe means the exchange is finished by renaming, not by starting another
// copy.
void TestUpdateCheck::runningAsDownloadFileFinishesExchangeInPlace()
{
    // The new program runs as temp.exe because the old file was still there at its start.
    LoopbackServer server;
    server.serveFile(manifestPath, manifest("\"5.1.0\"", server.url("/dl/new.exe")));
    writeFile(downloadFile(), newProgram(), 0755);
    const Outcome outcome = runCheck(server, [this](UpdateCheck& check) {
        check.setRunningProgram(downloadFile().toStdString());
    });
    QVERIFY(outcome.exitCodes.isEmpty());
    QCOMPARE(outcome.messages, QStringList{UpdateCheck::upToDateText()});
    QVERIFY(!QFile::exists(marker())); // no copy of itself started
    QVERIFY(!QFile::exists(downloadFile()));
    // The old program file now holds the new program's bytes, and temp.exe no longer exists.
    QVERIFY(readFile(programFile()) == newProgram());
}

void TestUpdateCheck::runningAsDownloadFileInLockedFolderStartsNothing()
{
    // The old program file cannot be deleted (here: it is a folder with content), so neither
    // the deletion nor the rename can ever take effect: nothing may be restarted, or every
    // start would start the next one.
    QVERIFY(QFile::remove(programFile()));
    // A folder with content under the program's name cannot be deleted or overwritten by a rename.
    QVERIFY(QDir(m_dir->path()).mkpath(programFile() + QStringLiteral("/keep")));
    LoopbackServer server;
    server.serveFile(manifestPath, signedManifest("\"5.2.0\"", server.url("/dl/new.exe")));
    server.serveFile("/dl/new.exe", newProgram());
    writeFile(downloadFile(), newProgram(), 0755);
    const Outcome outcome = runCheck(server, [this](UpdateCheck& check) {
        check.setRunningProgram(downloadFile().toStdString());
    });
    // With the exchange impossible, the check ends through finished, starts nothing, and keeps
    // temp.exe.
    QVERIFY(outcome.exitCodes.isEmpty());
    QCOMPARE(outcome.finished, 1);
    QVERIFY(!QFile::exists(marker()));
    QVERIFY(QFile::exists(downloadFile()));
    QVERIFY(QFileInfo(programFile()).isDir());
}

void TestUpdateCheck::identicalCopyOfRunningProgramIsNotStarted()
{
    // A manifest whose version never equals ours (5.1 against 5.1.0) would otherwise have
    // every new start download and start the same program again.
    const QString running = m_dir->filePath(QStringLiteral("running"));
    writeFile(running, newProgram(), 0755);
    LoopbackServer server;
    // A bare 5.1 never equals 5.1.0 as text, so the check downloads. The download matches the
    // running file byte for byte, so it is not started and temp.exe is removed.
    server.serveFile(manifestPath, signedManifest("5.1", server.url("/dl/new.exe")));
    server.serveFile("/dl/new.exe", newProgram());
    const Outcome outcome = runCheck(
        server, [&](UpdateCheck& check) { check.setRunningProgram(running.toStdString()); });
    QVERIFY(outcome.exitCodes.isEmpty());
    QCOMPARE(outcome.finished, 1);
    QVERIFY(!QFile::exists(marker()));
    QVERIFY(!QFile::exists(downloadFile()));
    QVERIFY(QFile::exists(programFile()));
}

void TestUpdateCheck::destroyingDuringDownloadStopsAndWaits()
{
    LoopbackServer server;
    server.serveFile(manifestPath, signedManifest("\"5.2.0\"", server.url("/dl/new.exe"),
                                                  newProgram(60000)));
    // 10240 of 60000 bytes arrive before the server holds back: 10240 * 100 / 60000 is 17 after
    // truncation.
    server.serveStalling("/dl/new.exe", newProgram(60000), 10240);
    Downloader downloader;
    QStringList messages;
    int exits = 0;
    auto check = std::make_unique<UpdateCheck>(downloader, server.url(manifestPath),
                                               m_dir->path().toStdString(),
                                               makerKey().publicKeyHex(), [] { return true; });
    connect(check.get(), &UpdateCheck::statusMessage, this,
            [&](const QString& text) { messages << text; });
    connect(check.get(), &UpdateCheck::quitRequested, this, [&] { ++exits; });
    check->StartUpdateCheck();
    QVERIFY(check->threadStarted());
    // 10240 of 60000 bytes are in; the server holds the rest back.
    QTRY_VERIFY(messages.contains(UpdateCheck::progressText(17)));
    // Messages seen before the reset are cleared, so the checks below see only what came after it.
    messages.clear();

    QElapsedTimer timer;
    timer.start();
    check.reset(); // as at shut-down: stops the transfer and waits for the update thread
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCoreApplication::processEvents();
    QCOMPARE(exits, 0);
    QVERIFY(messages.isEmpty()); // nothing is started or reported after the stop
    QVERIFY(!QFile::exists(marker()));
    QVERIFY(!isExecutable(downloadFile()));
    // The downloader outlives the check. Its count shows the transfer stopped after the first
    // chunk.
    QCOMPARE(downloader.DoneBytes(), std::int64_t(10240));
    QVERIFY(QFile::exists(programFile()));
    server.release();
}

// The signature covers the version and the file's exact bytes together. Rows with fetched false
// are refused while the manifest is read, before any download. Rows with fetched true are
// downloaded, fail verification and are deleted.
void TestUpdateCheck::onlySignedDownloadsAreStarted_data()
{
    QTest::addColumn<QByteArray>("served");    // the file the server hands out
    QTest::addColumn<QByteArray>("signature"); // the manifest's signature member, if any
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("fetched"); // whether the file is asked for at all
    const std::string program = newProgram();
    const QByteArray file = QByteArray::fromStdString(program);
    const auto member = [](const std::string& hex) {
        return QByteArray::fromStdString(",\"signature\":\"" + hex + "\"");
    };
    const std::string genuine = makerKey().signRelease("5.2.0", program);
    const ReleaseKey otherKey;

    QTest::newRow("signed by the maker") << file << member(genuine) << true << true;
    QTest::newRow("signed, hex in capitals")
        << file << member(QByteArray::fromStdString(genuine).toUpper().toStdString()) << true
        << true;
    // 128 hex characters of the right form and length pass the early check, so the file is fetched
    // and only then found wrong.
    QTest::newRow("wrong signature") << file << member(std::string(128, 'a')) << false << true;
    QTest::newRow("signed by another key")
        << file << member(otherKey.signRelease("5.2.0", program)) << false << true;
    QTest::newRow("signed for another version")
        << file << member(makerKey().signRelease("5.1.9", program)) << false << true;
    // A signature over the file alone, without the version, must not verify.
    QTest::newRow("file alone signed") << file << member(makerKey().sign(program)) << false << true;
    QTest::newRow("truncated file")
        << file.left(file.size() - 1) << member(genuine) << false << true;
    // One trailing zero byte is enough to break the match.
    QTest::newRow("extended file") << file + '\0' << member(genuine) << false << true;
    // A missing, non-hex, shortened or non-string signature member stops the check before the
    // download is requested.
    QTest::newRow("no signature member") << file << QByteArray() << false << false;
    QTest::newRow("garbled signature")
        << file << member("g" + genuine.substr(1)) << false << false;
    QTest::newRow("signature cut short") << file << member(genuine.substr(2)) << false << false;
    QTest::newRow("signature as a number")
        << file << QByteArray(",\"signature\":12") << false << false;
}

// The manifest comes over plain HTTP: only the file the maker signed for the version it names
// is made executable and started. Anything else is deleted (or never fetched), and the
// program goes on with a calm message of its own.
void TestUpdateCheck::onlySignedDownloadsAreStarted()
{
    QFETCH(QByteArray, served);
    QFETCH(QByteArray, signature);
    QFETCH(bool, started);
    QFETCH(bool, fetched);
    LoopbackServer server;
    server.serveFile(manifestPath,
                     manifest("\"5.2.0\"", server.url("/dl/new.exe"), signature.toStdString()));
    server.serveFile("/dl/new.exe", served.toStdString());

    const Outcome outcome = runCheck(server);
    // The hit count shows whether the refusal came before or after the download.
    QCOMPARE(server.hitCount("/dl/new.exe"), std::size_t(fetched ? 1 : 0));
    if (started) {
        QCOMPARE(outcome.exitCodes, QList<int>{0});
        QTRY_VERIFY(QFile::exists(marker()));
        return;
    }
    QVERIFY(outcome.exitCodes.isEmpty());
    QCOMPARE(outcome.finished, 1);
    // A refusal ends with finished and the refused text, and leaves the old program untouched.
    QCOMPARE(outcome.messages.last(), UpdateCheck::refusedText());
    QVERIFY(!QFile::exists(downloadFile()));
    QVERIFY(!QFile::exists(marker()));
    QCOMPARE(readFile(programFile()), std::string("old program"));
}

// The manifest names 5.1.0, the program's own version, so nothing is downloaded. Only an
// executable leftover is verified: it is started if it verifies and deleted if not. A
// non-executable one is kept for a later download to continue.
void TestUpdateCheck::leftoverIsStartedOnlyWhenItVerifies_data()
{
    QTest::addColumn<QByteArray>("leftover"); // what an earlier start left as temp.exe
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QString>("outcome"); // started, deleted or kept
    const std::string program = newProgram();
    const QByteArray file = QByteArray::fromStdString(program);
    const auto member = [](const std::string& hex) {
        return QByteArray::fromStdString(",\"signature\":\"" + hex + "\"");
    };
    const QByteArray genuine = member(makerKey().signRelease("5.1.0", program));
    QTest::newRow("signed for the published version")
        << file << 0755 << genuine << QStringLiteral("started");
    QTest::newRow("signed for another version")
        << file << 0755 << member(makerKey().signRelease("5.2.0", program))
        << QStringLiteral("deleted");
    QTest::newRow("signed by another key")
        << file << 0755 << member(ReleaseKey().signRelease("5.1.0", program))
        << QStringLiteral("deleted");
    QTest::newRow("no signature in the manifest")
        << file << 0755 << QByteArray() << QStringLiteral("deleted");
    QTest::newRow("changed since it was signed")
        << file + "#" << 0755 << genuine << QStringLiteral("deleted");
    // Not executable: a download still to be completed, left for the next one to continue.
    QTest::newRow("incomplete") << file.left(1000) << 0644 << genuine << QStringLiteral("kept");
}

void TestUpdateCheck::leftoverIsStartedOnlyWhenItVerifies()
{
    QFETCH(QByteArray, leftover);
    QFETCH(int, mode);
    QFETCH(QByteArray, signature);
    QFETCH(QString, outcome);
    LoopbackServer server;
    server.serveFile(manifestPath,
                     manifest("\"5.1.0\"", server.url("/dl/new.exe"), signature.toStdString()));
    writeFile(downloadFile(), leftover.toStdString(), mode);

    const Outcome result = runCheck(server);
    // With an equal version, no row ever asks for the download.
    QCOMPARE(server.hitCount("/dl/new.exe"), std::size_t(0));
    if (outcome == QLatin1String("started")) {
        QCOMPARE(result.exitCodes, QList<int>{0});
        QTRY_VERIFY(QFile::exists(marker()));
        return;
    }
    QVERIFY(result.exitCodes.isEmpty());
    QVERIFY(!QFile::exists(marker()));
    QCOMPARE(readFile(programFile()), std::string("old program"));
    // A deleted leftover leaves the refused text as the only message. A kept one leaves the
    // up-to-date text and stays without the execute bit.
    if (outcome == QLatin1String("deleted")) {
        QVERIFY(!QFile::exists(downloadFile()));
        QCOMPARE(result.messages, QStringList{UpdateCheck::refusedText()});
    } else {
        QVERIFY(readFile(downloadFile()) == leftover.toStdString());
        QVERIFY(!isExecutable(downloadFile()));
        QCOMPARE(result.messages, QStringList{UpdateCheck::upToDateText()});
    }
}

// None of these rows gives a usable public key: an empty key, a key that is not hex, one shortened
// by one byte, and a signature passed where the key belongs.
void TestUpdateCheck::withoutUsableKeyNothingIsAsked_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("no key") << QString();
    QTest::newRow("not hex") << QString(64, QLatin1Char('z'));
    QTest::newRow("too short") << QString::fromStdString(makerKey().publicKeyHex().substr(2));
    QTest::newRow("a signature, not a key")
        << QString::fromStdString(makerKey().signRelease("5.2.0", newProgram()));
}

// A build without the maker's key could never trust a download: it asks nothing, starts no
// thread and shows nothing, even with a signed update waiting on the server.
void TestUpdateCheck::withoutUsableKeyNothingIsAsked()
{
    QFETCH(QString, key);
    LoopbackServer server;
    server.serveFile(manifestPath, signedManifest("\"5.2.0\"", server.url("/dl/new.exe")));
    server.serveFile("/dl/new.exe", newProgram());
    writeFile(downloadFile(), newProgram(), 0755); // not even a leftover is looked at
    Downloader downloader;
    int asked = 0;
    UpdateCheck check(downloader, server.url(manifestPath), m_dir->path().toStdString(),
                      key.toStdString(), [&] { return ++asked, true; });
    QSignalSpy messages(&check, &UpdateCheck::statusMessage);
    check.StartUpdateCheck();
    QVERIFY(!check.threadStarted());
    QCOMPARE(asked, 0);
    // The 300 ms wait lets anything queued show up before the test checks that nothing was
    // requested or reported.
    QTest::qWait(300);
    QCOMPARE(server.hits().size(), std::size_t(0));
    QCOMPARE(messages.count(), 0);
    QVERIFY(!QFile::exists(marker()));
    QVERIFY(QFile::exists(programFile()));
}

// An installed copy lives in a folder its user cannot write: nothing could be downloaded or
// exchanged there, so nothing is asked, started or shown.
void TestUpdateCheck::unwritableRunFolderNothingIsAsked()
{
    // The test cannot work as root, because root can write into a folder with mode 0555.
    if (::geteuid() == 0)
        QSKIP("root writes into every folder; tst_selfupdate runs the program as another user");
    LoopbackServer server;
    server.serveFile(manifestPath, signedManifest("\"5.2.0\"", server.url("/dl/new.exe")));
    server.serveFile("/dl/new.exe", newProgram());
    writeFile(downloadFile(), newProgram(), 0755);
    // 0555 takes away write permission on the run folder, so neither temp.exe nor the program file
    // could be changed there.
    QCOMPARE(::chmod(m_dir->path().toLocal8Bit().constData(), 0555), 0);
    Downloader downloader;
    UpdateCheck check(downloader, server.url(manifestPath), m_dir->path().toStdString(),
                      makerKey().publicKeyHex(), [] { return true; });
    QSignalSpy messages(&check, &UpdateCheck::statusMessage);
    check.StartUpdateCheck();
    const bool started = check.threadStarted();
    // The folder is made writable again before the first check, because a failing QVERIFY returns
    // at once and the temporary folder must stay removable.
    QTest::qWait(300);
    ::chmod(m_dir->path().toLocal8Bit().constData(), 0755);
    QVERIFY(!started);
    QCOMPARE(server.hits().size(), std::size_t(0));
    QCOMPARE(messages.count(), 0);
    QVERIFY(!QFile::exists(marker()));
}

// Runs the tests with a QCoreApplication and no GUI. The included moc output provides the Q_OBJECT
// code for the test class.
QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
