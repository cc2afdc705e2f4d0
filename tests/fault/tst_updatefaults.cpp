// The update path against hostile servers: downloads cut at random points, trickling or
// sending more than they announce, manifests that are huge, deeply nested or garbage, and the
// window closed while a download works or while the probe waits on a server that never
// answers. Nothing is started that should not be, no byte of the download file is ever
// wrong, and closing is never held up.
#include "AppFixture.h"

#include "LoopbackServer.h"
#include "ReleaseKey.h"
#include "platform/FileIo.h"
#include "update/Downloader.h"
#include "update/UpdateCheck.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <random>

using nimra::update::Downloader;
using nimra::update::UpdateCheck;

namespace {

const std::string kManifestPath = "/Sondex/NimraVer.txt";

const ReleaseKey& makerKey()
{
    static const ReleaseKey key;
    return key;
}

std::string readFile(const QString& path)
{
    const auto bytes = nimra::file::readAll(path.toStdString());
    return bytes ? *bytes : std::string("<missing>");
}

// Answers every connection with the same raw bytes, whatever was asked: for replies no HTTP
// library would send, such as a body longer than its Content-Length.
class RawServer {
public:
    explicit RawServer(std::string reply) : m_reply(std::move(reply))
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_socket, 8);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int client = ::accept(m_socket, nullptr, nullptr);
                if (client < 0 || m_stopping)
                    break;
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    request.append(buffer, static_cast<std::size_t>(n));
                }
                ::send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
                ::shutdown(client, SHUT_RDWR);
                ::close(client);
            }
        });
    }
    ~RawServer()
    {
        m_stopping = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    std::string m_reply;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// Takes every request and never finishes its answer: silent (not a byte back) or trickling (a
// reply that announces a long body and sends one byte of it every 100 ms), until destroyed.
class HoldingServer {
public:
    enum Mode { Silent, Trickling };

    explicit HoldingServer(Mode mode) : m_mode(mode)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_socket, 8);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int client = ::accept(m_socket, nullptr, nullptr);
                if (client < 0 || m_stopping) {
                    if (client >= 0)
                        ::close(client);
                    break;
                }
                std::lock_guard lock(m_mutex);
                m_clients.emplace_back([this, client] { hold(client); });
            }
        });
    }
    ~HoldingServer()
    {
        m_stopping = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
        std::lock_guard lock(m_mutex);
        for (std::thread& client : m_clients)
            client.join();
    }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int requests() const { return m_requests.load(); }

private:
    void hold(int client)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        ++m_requests;
        if (m_mode == Trickling) {
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{\"name\":\"";
            ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
        }
        while (!m_stopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (m_mode == Trickling && ::send(client, "n", 1, MSG_NOSIGNAL) != 1)
                break;
        }
        ::close(client);
    }

    Mode m_mode;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::vector<std::thread> m_clients;
    std::thread m_thread;
};

// Honours "Range: bytes=N-" with a 206, but drops the connection after a random number of
// bytes of every reply.
void serveDroppingAtRandom(LoopbackServer& server, const std::string& path, std::string body, unsigned seed)
{
    auto random = std::make_shared<std::mt19937>(seed);
    auto mutex = std::make_shared<std::mutex>();
    server.server().Get(path, [=](const httplib::Request& req, httplib::Response& res) {
        std::size_t from = 0;
        if (!req.ranges.empty() && req.ranges.front().first > 0)
            from = static_cast<std::size_t>(req.ranges.front().first);
        const_cast<httplib::Request&>(req).ranges.clear();
        std::size_t cut;
        {
            std::lock_guard lock(*mutex);
            cut = from + std::uniform_int_distribution<std::size_t>(0, 30000)(*random);
        }
        if (from > 0) {
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                std::to_string(body.size() - 1) + "/" +
                                                std::to_string(body.size()));
        }
        res.set_content_provider(body.size() - from, "application/octet-stream",
                                 [=](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     const std::size_t at = from + offset;
                                     if (at >= cut && at < body.size())
                                         return false; // the connection drops here
                                     const std::size_t end = std::min(cut, body.size());
                                     sink.write(body.data() + at, std::min<std::size_t>(end - at, 4096));
                                     return true;
                                 });
    });
}

struct CheckOutcome {
    QStringList messages;
    int ended = 0;
    int quits = 0;
};

CheckOutcome runCheck(const std::string& manifestUrl, const QString& runFolder)
{
    CheckOutcome outcome;
    Downloader downloader;
    UpdateCheck check(downloader, manifestUrl, runFolder.toStdString(), makerKey().publicKeyHex(),
                      [] { return true; });
    QObject context;
    QObject::connect(&check, &UpdateCheck::statusMessage, &context,
                     [&](const QString& text) { outcome.messages << text; });
    QObject::connect(&check, &UpdateCheck::finished, &context, [&] { ++outcome.ended; });
    QObject::connect(&check, &UpdateCheck::probeRejected, &context, [&] { ++outcome.ended; });
    QObject::connect(&check, &UpdateCheck::quitRequested, &context, [&] { ++outcome.quits; });
    check.StartUpdateCheck();
    (void)QTest::qWaitFor([&] { return outcome.ended + outcome.quits > 0; }, 30000);
    return outcome;
}

} // namespace

class TestUpdateFaults : public QObject {
    Q_OBJECT
private slots:
    void downloadDroppedAtRandomPointsEndsWhole();
    void slowServerStillDeliversAndStops();
    void moreBytesThanAnnouncedAreNotKept();
    void hostileManifests_data();
    void hostileManifests();
    void closingTheWindowDuringADownload();
    void closingTheWindowWhileTheProbeWaits_data();
    void closingTheWindowWhileTheProbeWaits();
};

void TestUpdateFaults::downloadDroppedAtRandomPointsEndsWhole()
{
    QTemporaryDir dir;
    const std::string body = LoopbackServer::bytes(200000, 7);
    LoopbackServer server;
    serveDroppingAtRandom(server, "/temp.exe", body, 20240611);
    std::string local = dir.filePath(QStringLiteral("temp.exe")).toStdString();
    bool complete = false;
    int attempts = 0;
    while (!complete && attempts < 200) {
        ++attempts;
        Downloader d;
        QVERIFY(d.Open(server.url("/temp.exe"), local, true));
        complete = d.Download({}, {});
        // Whatever arrived is kept, and it is always the start of the file.
        const std::string sofar = readFile(QString::fromStdString(local));
        QVERIFY2(body.compare(0, sofar.size(), sofar) == 0, qPrintable(QString::number(sofar.size())));
    }
    QVERIFY2(complete, qPrintable(QStringLiteral("%1 attempts").arg(attempts)));
    QVERIFY(attempts > 1);
    QVERIFY(readFile(QString::fromStdString(local)) == body);
}

void TestUpdateFaults::slowServerStillDeliversAndStops()
{
    QTemporaryDir dir;
    const std::string body = LoopbackServer::bytes(30000, 3);
    LoopbackServer server;
    std::atomic<bool> serverStop{false};
    // 1 KiB every 10 ms: slow, but never silent long enough for a time-out.
    server.server().Get("/slow.exe", [&, body](const httplib::Request& req, httplib::Response& res) {
        const_cast<httplib::Request&>(req).ranges.clear();
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [&, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (serverStop)
                                         return false;
                                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     sink.write(body.data() + offset, std::min<std::size_t>(1024, body.size() - offset));
                                     return true;
                                 });
    });
    std::string local = dir.filePath(QStringLiteral("slow.exe")).toStdString();
    {
        Downloader d;
        QVERIFY(d.Open(server.url("/slow.exe"), local, true));
        QVERIFY(d.Download({}, {}));
        QVERIFY(readFile(QString::fromStdString(local)) == body);
    }
    // The same trickle, stopped halfway from another thread: the transfer ends at once.
    QVERIFY(::unlink(local.c_str()) == 0);
    Downloader d;
    QVERIFY(d.Open(server.url("/slow.exe"), local, true));
    std::atomic<int> chunks{0};
    std::atomic<bool> result{true};
    std::thread transfer([&] { result = d.Download([&] { ++chunks; }, {}); });
    QTRY_VERIFY(chunks.load() >= 1);
    QElapsedTimer timer;
    timer.start();
    d.Stop();
    transfer.join();
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!result.load());
    const std::string kept = readFile(QString::fromStdString(local));
    QVERIFY(!kept.empty() && body.compare(0, kept.size(), kept) == 0);
    serverStop = true;
}

void TestUpdateFaults::moreBytesThanAnnouncedAreNotKept()
{
    QTemporaryDir dir;
    const std::string body = LoopbackServer::bytes(5000, 9);
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 3000\r\nConnection: close\r\n\r\n" + body);
    std::string local = dir.filePath(QStringLiteral("temp.exe")).toStdString();
    Downloader d;
    QVERIFY(d.Open(server.url("/temp.exe"), local, true));
    d.Download({}, {});
    // Only the announced bytes may land in the file; the surplus is not part of it.
    QVERIFY(readFile(QString::fromStdString(local)) == body.substr(0, 3000));
    QCOMPARE(d.DoneBytes(), std::int64_t(3000));
}

void TestUpdateFaults::hostileManifests_data()
{
    QTest::addColumn<QByteArray>("manifest");
    // Each one holds "name", so the probe lets the check go on to read it.
    QTest::newRow("100 MB") << "{\"name\":\"" + QByteArray(100 << 20, 'n') + "\",\"version\":\"9\",\"url\":\"x\"}";
    QTest::newRow("10,000-deep nesting") << "{\"name\":" + QByteArray(10000, '[') + QByteArray(10000, ']') + "}";
    QByteArray garbage = "name";
    std::mt19937 random(5);
    for (int i = 0; i < 65536; ++i)
        garbage += char(random());
    QTest::newRow("binary garbage") << garbage;
    QTest::newRow("script") << QByteArray("{\"name\":1,\"version\":(function(){while(1){}})()}");
    QTest::newRow("percent-encoded script")
        << QByteArray("%7B%22name%22%3A1%7D%3Bwhile(1)%7B%7D");
}

// A manifest that is no manifest: the check ends calmly, downloads nothing and starts nothing.
void TestUpdateFaults::hostileManifests()
{
    QFETCH(QByteArray, manifest);
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("Nimra正则调试.exe"));
    QVERIFY(nimra::file::writeAtomically(program.toStdString(), "old program"));
    LoopbackServer server;
    server.serveFile(kManifestPath, manifest.toStdString());

    QElapsedTimer timer;
    timer.start();
    const CheckOutcome outcome = runCheck(server.url(kManifestPath), dir.path());
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(outcome.ended, 1);
    QCOMPARE(outcome.quits, 0);
    for (const LoopbackServer::Hit& hit : server.hits())
        QCOMPARE(hit.path, kManifestPath);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("temp.exe"))));
    QCOMPARE(readFile(program), std::string("old program"));
}

void TestUpdateFaults::closingTheWindowDuringADownload()
{
    QTemporaryDir runFolder;
    const std::string body = LoopbackServer::bytes(60000, 11);
    LoopbackServer server;
    server.serveFile(kManifestPath, "{\"name\":\"Nimra\",\"version\":\"9.9.9\",\"url\":\"" +
                                        server.url("/new.exe") + "\",\"signature\":\"" +
                                        makerKey().signRelease("9.9.9", body) + "\"}");
    server.serveStalling("/new.exe", body, 20480);

    QTemporaryDir configFolder;
    nimra::app::ProgramObjects objects;
    auto controller = std::make_unique<nimra::app::MainController>(
        objects, nimra::app::MainController::Settings{
                     configFolder.filePath(QStringLiteral("ReStr")).toStdString(), {},
                     nimra::app::MainController::UpdateSettings{server.url(kManifestPath),
                                                                runFolder.path().toStdString(),
                                                                [] { return true; },
                                                                makerKey().publicKeyHex()}});
    controller->createWindow();
    controller->window().show();
    controller->window().sourceEditor->setUtf8Text("typed during the download");
    // The first two chunks are in: the server now holds the rest back.
    QTRY_VERIFY_WITH_TIMEOUT(objects.downloader.DoneBytes() >= 20480, 20000);

    QElapsedTimer timer;
    timer.start();
    controller->window().close();
    controller.reset();
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    server.release();

    const auto source = nimra::file::readAll(configFolder.filePath(QStringLiteral("ReStr/ReStd.ini")).toStdString());
    QVERIFY(source);
    QCOMPARE(*source, std::string("typed during the download"));
    // The partial download stays for the next start, not startable, and nothing was started.
    const QString partial = runFolder.filePath(QStringLiteral("temp.exe"));
    QCOMPARE(readFile(partial), body.substr(0, 20480));
    QVERIFY(!QFileInfo(partial).isExecutable());
}

void TestUpdateFaults::closingTheWindowWhileTheProbeWaits_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("silent server") << int(HoldingServer::Silent);
    QTest::newRow("trickling server") << int(HoldingServer::Trickling);
}

// The probe may wait five seconds on a silent server and twenty on a trickling one; the user
// who closes the window meanwhile must not wait for either.
void TestUpdateFaults::closingTheWindowWhileTheProbeWaits()
{
    QFETCH(int, mode);
    HoldingServer server(static_cast<HoldingServer::Mode>(mode));
    QTemporaryDir runFolder;
    QTemporaryDir configFolder;
    nimra::app::ProgramObjects objects;
    auto controller = std::make_unique<nimra::app::MainController>(
        objects, nimra::app::MainController::Settings{
                     configFolder.filePath(QStringLiteral("ReStr")).toStdString(), {},
                     nimra::app::MainController::UpdateSettings{server.url(kManifestPath),
                                                                runFolder.path().toStdString(),
                                                                [] { return true; },
                                                                makerKey().publicKeyHex()}});
    controller->createWindow();
    controller->window().show();
    controller->window().sourceEditor->setUtf8Text("typed while the probe waits");
    QTRY_COMPARE(server.requests(), 1);
    QTest::qWait(300); // well into the wait (and a few trickled bytes)

    QElapsedTimer timer;
    timer.start();
    controller->window().close();
    controller.reset();
    // Well below the probe's five seconds, and many times what a close takes.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));

    const auto source = nimra::file::readAll(configFolder.filePath(QStringLiteral("ReStr/ReStd.ini")).toStdString());
    QVERIFY(source);
    QCOMPARE(*source, std::string("typed while the probe waits"));
    QCOMPARE(server.requests(), 1);
    QVERIFY(!QFile::exists(runFolder.filePath(QStringLiteral("temp.exe"))));
}

QTEST_MAIN(TestUpdateFaults)
#include "tst_updatefaults.moc"
