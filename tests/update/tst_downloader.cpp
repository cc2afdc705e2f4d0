/*
 * Tests the update downloader (Downloader) directly, with no UI: how Open checks and encodes a
 * URL, where it opens the target file and how far it picks up an existing one; the exact request
 * text sent; chunked writing with progress calls; resuming by Range and judging the server's
 * reply; stopping or destroying it mid-transfer; and its clock helpers. Most tests go through a
 * LoopbackServer on 127.0.0.1. RawCapture, defined here, serves the tests that must see the
 * request bytes exactly as they were sent. Each test function gets a fresh temporary folder from
 * init, and every target file lives in it.
 */
#include "update/Downloader.h"

#include "LoopbackServer.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>

using nimra::update::Downloader;

namespace {

// Reads the whole file as raw bytes. If the file cannot be opened, the stream iterator starts at
// its end and the result is empty.
std::string readFile(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content, because the stream is opened with trunc, so each test sets up
// exactly the bytes it names.
void writeFile(const QString& path, const std::string& bytes)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Accepts one connection on 127.0.0.1, keeps the request exactly as it arrived and answers
// with an empty 200, so the request header text can be checked byte by byte.
class RawCapture {
public:
    // The address is zeroed, so sin_port is 0 and the kernel picks a free port at bind;
    // getsockname then reads back which port it chose.
    RawCapture()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // One connection is served, on a thread of its own, so that the test thread can block in
        // Download while the request arrives.
        m_thread = std::thread([this] {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            std::string request;
            char buffer[4096];
            // Only the header block is collected: reading stops at the first blank line. It also
            // stops when the peer closes or recv fails, and whatever had arrived by then is kept.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            [[maybe_unused]] auto sent = ::send(connection, reply.data(), reply.size(), 0);
            ::close(connection);
            // The promise is fulfilled only after the reply has been sent and the socket closed,
            // so request() returns once the downloader has already had its answer.
            m_request.set_value(request);
        });
    }
    // If no client ever connected, shutting the listener down makes the pending accept fail on
    // Linux, and the thread leaves through the connection < 0 branch. The promise is then never
    // set, and join does not hang.
    ~RawCapture()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Blocks until the request has been captured. A promise hands out its future only once, so
    // call this at most once per capture.
    std::string request() { return m_request.get_future().get(); }

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::promise<std::string> m_request;
};

} // namespace

class TestDownloader : public QObject {
    Q_OBJECT
private slots:
    void init();

    void openAcceptsOnlyHttpAndHttps_data();
    void openAcceptsOnlyHttpAndHttps();
    void refusedOpenChangesNothing();
    void openWithoutPathUsesProgramFolder();
    void openContinuesExistingFile();
    void requestHeaderTextIsExact_data();
    void requestHeaderTextIsExact();

    void bodyArrivesInChunksOf10240();
    void resumesAfterExistingBytes();
    void bodyWithoutContentLength();
    void resumption_data();
    void resumption();
    void resumeDecisionTable_data();
    void resumeDecisionTable();
    void cutOffBodyIsKeptAndContinuedLater();
    void stopFromAnotherThreadEndsTransfer();
    void destroyingWaitsForRunningTransfer();
    void downloadWithoutOpenFileFails();

    void filesOver2GBAreCountedIn64Bits();
    void percentIsZeroWithoutTotal();
    void localEpochIsEightOClock();

private:
    // Replaced by init before every test function, so files never carry over between tests or
    // between data rows.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
};

// Qt runs init before each test function and each data row. QVERIFY here fails that test early if
// no temporary folder could be made.
void TestDownloader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Rows with opened false expect every text to be empty. The "no path" row takes the host as the
// file name, has no extension, and asks for "/". Per the row names, the request URL
// percent-encodes every byte of the path, slashes included, and the GBK row expects the name to be
// sent as UTF-8 escapes.
void TestDownloader::openAcceptsOnlyHttpAndHttps_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("extension");
    QTest::addColumn<QByteArray>("requestUrl");
    QTest::newRow("http, every byte of the path encoded")
        << QByteArray("http://host/dir/app.exe") << true << QByteArray("app.exe")
        << QByteArray(".exe") << QByteArray("http://host/%64%69%72%2F%61%70%70%2E%65%78%65");
    QTest::newRow("https keeps the host readable")
        << QByteArray("https://example.com:8443/a b.zip") << true << QByteArray("a b.zip")
        << QByteArray(".zip") << QByteArray("https://example.com:8443/%61%20%62%2E%7A%69%70");
    QTest::newRow("GBK name goes out as UTF-8")
        << QByteArray("http://h/\xD6\xD0.exe") << true << QByteArray("\xD6\xD0.exe")
        << QByteArray(".exe") << QByteArray("http://h/%E4%B8%AD%2E%65%78%65");
    QTest::newRow("no path asks for the root")
        << QByteArray("http://host") << true << QByteArray("host") << QByteArray()
        << QByteArray("http://host/");
    QTest::newRow("ftp refused") << QByteArray("ftp://host/a.exe") << false << QByteArray()
                                 << QByteArray() << QByteArray();
    QTest::newRow("capital scheme refused")
        << QByteArray("HTTP://host/a.exe") << false << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("empty refused")
        << QByteArray() << false << QByteArray() << QByteArray() << QByteArray();
}

void TestDownloader::openAcceptsOnlyHttpAndHttps()
{
    QFETCH(QByteArray, url);
    QFETCH(bool, opened);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, extension);
    QFETCH(QByteArray, requestUrl);

    Downloader d;
    std::string local = path(QStringLiteral("target.bin")).toStdString();
    // With true, the given local path is used as the target. A refused URL must leave the file
    // uncreated, LocalPath empty and DoneBytes 0.
    QCOMPARE(d.Open(url.toStdString(), local, true), opened);
    QCOMPARE(QByteArray::fromStdString(d.FileName()), name);
    QCOMPARE(QByteArray::fromStdString(d.FileExtension()), extension);
    QCOMPARE(QByteArray::fromStdString(d.RequestUrl()), requestUrl);
    QCOMPARE(QFile::exists(path(QStringLiteral("target.bin"))), opened);
    QCOMPARE(d.LocalPath(), opened ? local : std::string());
    QCOMPARE(d.DoneBytes(), std::int64_t(0));
}

// A URL refused for its scheme must keep every text from the earlier successful Open and create no
// file.
void TestDownloader::refusedOpenChangesNothing()
{
    Downloader d;
    std::string local = path(QStringLiteral("a.exe")).toStdString();
    QVERIFY(d.Open("http://host/x/a.exe", local, true));
    std::string other = path(QStringLiteral("b.exe")).toStdString();
    QVERIFY(!d.Open("ftp://host/b.exe", other, true));
    QCOMPARE(d.FileName(), std::string("a.exe"));
    QCOMPARE(d.RequestUrl(), std::string("http://host/%78%2F%61%2E%65%78%65"));
    QCOMPARE(d.LocalPath(), local);
    QVERIFY(!QFile::exists(path(QStringLiteral("b.exe"))));

    // A target that cannot be opened (a folder) fails after the texts were set.
    std::string folder = m_dir->path().toStdString();
    // A folder passes the URL checks but cannot be opened as a file. FileName has already changed
    // to c.exe at that point, while LocalPath still holds the earlier target.
    QVERIFY(!d.Open("http://host/c.exe", folder, true));
    QCOMPARE(d.FileName(), std::string("c.exe"));
    QCOMPARE(d.LocalPath(), local);
}

// With false and an empty path, Open writes the path it chose back into local: the application
// folder plus the name taken from the URL.
void TestDownloader::openWithoutPathUsesProgramFolder()
{
    Downloader d;
    // The process id keeps concurrent runs from sharing one file in the application folder. That
    // file lies outside the temporary folder and has to be removed by hand.
    const std::string name = "nimra-open-" + std::to_string(::getpid()) + ".exe";
    std::string local;
    QVERIFY(d.Open("http://host/dir/" + name, local, false));
    const std::string expected = QCoreApplication::applicationDirPath().toStdString() + "/" + name;
    QCOMPARE(local, expected);
    QCOMPARE(d.LocalPath(), expected);
    // Stop closes the open file before it is removed.
    d.Stop();
    QVERIFY(QFile::remove(QString::fromStdString(expected)));
}

void TestDownloader::openContinuesExistingFile()
{
    const std::string old = LoopbackServer::bytes(1000);
    writeFile(path(QStringLiteral("t.exe")), old);
    Downloader d;
    std::string local = path(QStringLiteral("t.exe")).toStdString();
    QVERIFY(d.Open("http://host/t.exe", local, true));
    // An existing 1000-byte file sets DoneBytes to 1000, and the next request starts from there.
    QCOMPARE(d.DoneBytes(), std::int64_t(1000));
    d.Stop();
    QCOMPARE(readFile(path(QStringLiteral("t.exe"))), old); // nothing truncated
}

void TestDownloader::requestHeaderTextIsExact_data()
{
    QTest::addColumn<int>("existing");
    QTest::newRow("new file asks from 0") << 0;
    QTest::newRow("1000 bytes there") << 1000;
}

void TestDownloader::requestHeaderTextIsExact()
{
    QFETCH(int, existing);
    writeFile(path(QStringLiteral("h.exe")), LoopbackServer::bytes(std::size_t(existing)));
    RawCapture capture;
    Downloader d;
    std::string local = path(QStringLiteral("h.exe")).toStdString();
    QVERIFY(d.Open(capture.url("/d/h.exe"), local, true));
    // Empty callbacks are allowed. The result is not checked, because the capture always answers
    // with an empty 200 whatever range was asked for.
    d.Download({}, {});
    const std::string request = capture.request();

    // An rfind at position 0 tests for a prefix: the request line must come first, with the path
    // percent-encoded byte by byte.
    QVERIFY2(request.rfind("GET /%64%2F%68%2E%65%78%65 HTTP/1.1\r\n", 0) == 0, request.c_str());
    const std::string expected =
        "Accept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: no-gzip, deflate\r\n"
        "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR "
        "1.1.4322)\r\nRange:bytes=" +
        std::to_string(existing) + "-\r\n";
    QVERIFY2(request.find(expected) != std::string::npos, request.c_str());
    // RequestHeaderText gives the same lines without the final CRLF. Note that "Range:bytes=" has
    // no space after the colon, and the Range is sent even when existing is 0.
    QCOMPARE(Downloader::RequestHeaderText(existing) + "\r\n", expected);
    // No cache on the way may answer from its copy.
    QVERIFY2(request.find("\r\nPragma: no-cache\r\n") != std::string::npos, request.c_str());
    QVERIFY2(request.find("\r\nCache-Control: no-cache\r\n") != std::string::npos, request.c_str());
}

// 25000 bytes in chunks of 10240 give two full chunks and a last one of 4560, with one progress
// call after each chunk.
void TestDownloader::bodyArrivesInChunksOf10240()
{
    const std::string body = LoopbackServer::bytes(25000);
    LoopbackServer server;
    server.serveFile("/app.exe", body);
    Downloader d;
    std::string local = path(QStringLiteral("app.exe")).toStdString();
    QVERIFY(d.Open(server.url("/app.exe"), local, true));

    std::vector<std::int64_t> doneAtProgress;
    std::vector<qint64> fileSizeAtProgress;
    int stopped = 0;
    // Both callbacks run on this thread inside Download. The first runs after each chunk, the
    // second only when a transfer is stopped, so stopped must stay 0 here.
    const bool ok = d.Download(
        [&] {
            doneAtProgress.push_back(d.DoneBytes());
            fileSizeAtProgress.push_back(QFileInfo(QString::fromStdString(local)).size());
            QCOMPARE(d.TotalBytes(), std::int64_t(25000));
        },
        [&] { ++stopped; });

    QVERIFY(ok);
    QCOMPARE(doneAtProgress, (std::vector<std::int64_t>{10240, 20480, 25000}));
    // Each chunk is in the file before the progress routine runs.
    QCOMPARE(fileSizeAtProgress, (std::vector<qint64>{10240, 20480, 25000}));
    QCOMPARE(stopped, 0);
    QCOMPARE(d.DoneBytes(), std::int64_t(25000));
    QCOMPARE(d.Percent(), 100);
    // IsDownloading is 0 after a transfer that completed. The failing tests below show it stays 1
    // when a transfer is cut off, refused or stopped.
    QCOMPARE(d.IsDownloading(), 0);
    QVERIFY(d.ElapsedSeconds() >= 0);
    QVERIFY(readFile(QString::fromStdString(local)) == body);
    // A new file still sends a Range, starting at 0.
    QCOMPARE(server.hits().at(0).range, std::string("bytes=0-"));
}

// 1000 bytes are already there, so the server gets bytes=1000- and answers with the remaining
// 24000.
void TestDownloader::resumesAfterExistingBytes()
{
    const std::string body = LoopbackServer::bytes(25000);
    writeFile(path(QStringLiteral("app.exe")), body.substr(0, 1000));
    LoopbackServer server;
    server.serveFile("/app.exe", body);
    Downloader d;
    std::string local = path(QStringLiteral("app.exe")).toStdString();
    QVERIFY(d.Open(server.url("/app.exe"), local, true));
    QCOMPARE(d.DoneBytes(), std::int64_t(1000));

    std::vector<int> percents;
    // DoneBytes counts from 1000: 11240, 21480, then 25000.
    QVERIFY(d.Download([&] { percents.push_back(d.Percent()); }, {}));
    QCOMPARE(server.hits().at(0).range, std::string("bytes=1000-"));
    QCOMPARE(d.TotalBytes(), std::int64_t(25000)); // content length 24000 plus the 1000 there
    // 11240 and 21480 of 25000, truncated.
    QCOMPARE(percents, (std::vector<int>{44, 85, 100}));
    QVERIFY(readFile(QString::fromStdString(local)) == body);
}

// With no Content-Length, TotalBytes is only the count already done when the transfer began. For a
// new file that is 0, so Percent reports 0 at every chunk while the body is still written in full.
void TestDownloader::bodyWithoutContentLength()
{
    const std::string body = LoopbackServer::bytes(25000);
    LoopbackServer server;
    server.serveWithoutLength("/app.exe", body);
    Downloader d;
    std::string local = path(QStringLiteral("app.exe")).toStdString();
    QVERIFY(d.Open(server.url("/app.exe"), local, true));
    std::vector<int> percents;
    QVERIFY(d.Download([&] { percents.push_back(d.Percent()); }, {}));
    QCOMPARE(d.TotalBytes(), std::int64_t(0)); // done at the start
    QCOMPARE(percents, (std::vector<int>{0, 0, 0}));
    QCOMPARE(d.DoneBytes(), std::int64_t(25000));
    QVERIFY(readFile(QString::fromStdString(local)) == body);

    // Continued without a length: the total is the 1000 bytes there, and the transfer still
    // completes when the body ends.
    writeFile(path(QStringLiteral("more.exe")), body.substr(0, 1000));
    LoopbackServer rest;
    rest.serveWithoutLength("/more.exe", body);
    std::string more = path(QStringLiteral("more.exe")).toStdString();
    // A downloader that has finished a transfer can be opened again for another target.
    QVERIFY(d.Open(rest.url("/more.exe"), more, true));
    QVERIFY(d.Download({}, {}));
    // Here TotalBytes is 1000, what was already on disk, even though 24000 more bytes followed.
    QCOMPARE(d.TotalBytes(), std::int64_t(1000));
    QVERIFY(readFile(QString::fromStdString(more)) == body);
}

// Every row starts from the existing bytes, replies with the given status and Content-Range, and
// expects the file afterwards. A refused reply must leave the file exactly as it was, and an error
// page must never be appended.
void TestDownloader::resumption_data()
{
    const std::string body = LoopbackServer::bytes(25000);
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("fileAfter");

    const QByteArray whole = QByteArray::fromStdString(body);
    const QByteArray junk(1000, 'j');
    QTest::newRow("206 from done appended")
        << whole.left(1000) << 206 << QByteArray("bytes 1000-24999/25000") << whole.mid(1000)
        << true << whole;
    // A 200 means the whole body came from byte 0, so the 1000 junk bytes are dropped and the file
    // is rewritten from the start.
    QTest::newRow("200 to a range above 0 restarts the file")
        << junk << 200 << QByteArray() << whole << true << whole;
    QTest::newRow("416 on a complete file completes")
        << whole << 416 << QByteArray("bytes */25000") << QByteArray() << true << whole;
    // The range starts at 0, not at the 1000 bytes already done, so appending it would corrupt the
    // file.
    QTest::newRow("206 from elsewhere refused")
        << whole.left(1000) << 206 << QByteArray("bytes 0-24999/25000") << whole << false
        << whole.left(1000);
    QTest::newRow("206 without Content-Range refused")
        << whole.left(1000) << 206 << QByteArray() << whole.mid(1000) << false << whole.left(1000);
    // A 416 counts as complete only when the length in Content-Range equals what is on disk. Here
    // that is 25000 against 1000.
    QTest::newRow("416 for another length refused")
        << whole.left(1000) << 416 << QByteArray("bytes */25000") << QByteArray("no") << false
        << whole.left(1000);
    QTest::newRow("404 page not appended")
        << whole.left(1000) << 404 << QByteArray() << QByteArray("<html>not found</html>") << false
        << whole.left(1000);
    QTest::newRow("500 on an empty file leaves it empty")
        << QByteArray() << 500 << QByteArray() << QByteArray("oops") << false << QByteArray();
}

void TestDownloader::resumption()
{
    QFETCH(QByteArray, existing);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(QByteArray, reply);
    QFETCH(bool, result);
    QFETCH(QByteArray, fileAfter);

    writeFile(path(QStringLiteral("app.exe")), existing.toStdString());
    LoopbackServer server;
    httplib::Headers headers;
    if (!contentRange.isEmpty())
        headers.emplace("Content-Range", contentRange.toStdString());
    server.serveRaw("/app.exe", status, headers, reply.toStdString());

    Downloader d;
    std::string local = path(QStringLiteral("app.exe")).toStdString();
    QVERIFY(d.Open(server.url("/app.exe"), local, true));
    QCOMPARE(d.Download({}, {}), result);
    QCOMPARE(QByteArray::fromStdString(readFile(QString::fromStdString(local))), fileAfter);
    // A refused transfer leaves IsDownloading at 1 and the file untouched. Only a success reports
    // 100 percent.
    QCOMPARE(d.IsDownloading(), result ? 0 : 1);
    if (result) {
        QCOMPARE(d.DoneBytes(), std::int64_t(fileAfter.size()));
        QCOMPARE(d.Percent(), 100);
    }
}

// Resume covers the four outcomes: Append, Restart, AlreadyComplete and Refuse. For a 206, the
// range start must equal done. A 200 is Append at 0 and Restart above it. A 416 needs a total
// equal to done. Any other status is refused.
void TestDownloader::resumeDecisionTable_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<qlonglong>("done");
    QTest::addColumn<int>("decision");
    using R = Downloader::Resume;
    QTest::newRow("206 at done") << 206 << QByteArray("bytes 5-9/10") << 5LL << int(R::Append);
    // The unit word is matched without regard to case, and a total of * is accepted.
    QTest::newRow("206 unit in capitals")
        << 206 << QByteArray("BYTES 5-9/*") << 5LL << int(R::Append);
    QTest::newRow("206 elsewhere") << 206 << QByteArray("bytes 4-9/10") << 5LL << int(R::Refuse);
    QTest::newRow("206 garbage") << 206 << QByteArray("bytes x-9/10") << 5LL << int(R::Refuse);
    // A start of 3000000000 is above the 32-bit signed limit of 2147483647, so it must be parsed
    // as 64-bit to equal done.
    QTest::newRow("206 above 2 GB") << 206 << QByteArray("bytes 3000000000-3000000009/3000000010")
                                    << 3000000000LL << int(R::Append);
    QTest::newRow("200 at 0") << 200 << QByteArray() << 0LL << int(R::Append);
    QTest::newRow("200 above 0") << 200 << QByteArray() << 7LL << int(R::Restart);
    QTest::newRow("416 complete") << 416 << QByteArray("bytes */10") << 10LL
                                  << int(R::AlreadyComplete);
    // A 416 that repeats a range is accepted when its total, 10, equals done.
    QTest::newRow("416 repeating the range")
        << 416 << QByteArray("bytes 10-9/10") << 10LL << int(R::AlreadyComplete);
    QTest::newRow("416 without length") << 416 << QByteArray() << 10LL << int(R::Refuse);
    QTest::newRow("416 shorter file") << 416 << QByteArray("bytes */10") << 4LL << int(R::Refuse);
    QTest::newRow("302 left over") << 302 << QByteArray() << 0LL << int(R::Refuse);
}

void TestDownloader::resumeDecisionTable()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(qlonglong, done);
    QFETCH(int, decision);
    // resumeDecision is static, so the table is checked without a connection.
    QCOMPARE(int(Downloader::resumeDecision(status, contentRange.toStdString(), done)), decision);
}

// The first block ends before the second server starts, so the cut-off server and downloader are
// gone before the file is opened again.
void TestDownloader::cutOffBodyIsKeptAndContinuedLater()
{
    const std::string body = LoopbackServer::bytes(25000);
    std::string local = path(QStringLiteral("app.exe")).toStdString();
    {
        LoopbackServer server;
        server.serveCutOff("/app.exe", body, 15000);
        Downloader d;
        QVERIFY(d.Open(server.url("/app.exe"), local, true));
        int progress = 0;
        QVERIFY(!d.Download([&] { ++progress; }, {}));
        QCOMPARE(progress, 1); // one full chunk; the rest arrived but made no full chunk
        QCOMPARE(d.DoneBytes(), std::int64_t(15000));
        // A cut-off body fails, yet all 15000 bytes that arrived stay in the file, and DoneBytes
        // counts them.
        QCOMPARE(d.IsDownloading(), 1);
        QVERIFY(readFile(QString::fromStdString(local)) == body.substr(0, 15000));
    }
    LoopbackServer server;
    server.serveFile("/app.exe", body);
    Downloader d;
    // The new Open finds the 15000 bytes and continues from there, which the server sees as
    // bytes=15000-.
    QVERIFY(d.Open(server.url("/app.exe"), local, true));
    QVERIFY(d.Download({}, {}));
    QCOMPARE(server.hits().at(0).range, std::string("bytes=15000-"));
    QVERIFY(readFile(QString::fromStdString(local)) == body);
}

// Download runs on a std::async thread while Stop is called from the test thread.
void TestDownloader::stopFromAnotherThreadEndsTransfer()
{
    const std::string body = LoopbackServer::bytes(50000);
    LoopbackServer server;
    server.serveStalling("/app.exe", body, 10240);
    Downloader d;
    std::string local = path(QStringLiteral("app.exe")).toStdString();
    QVERIFY(d.Open(server.url("/app.exe"), local, true));

    std::atomic<int> stopped{0};
    std::atomic<int> progress{0};
    auto transfer = std::async(std::launch::async,
                               [&] { return d.Download([&] { ++progress; }, [&] { ++stopped; }); });
    // QTRY_COMPARE keeps the event loop turning until the first progress call, which means the
    // first 10240 bytes are written.
    QTRY_COMPARE(progress.load(), 1); // the first chunk is in, the server now holds back
    d.Stop();
    QCOMPARE(transfer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    QVERIFY(!transfer.get());
    // The stop callback runs exactly once, the transfer returns false, and only the first chunk is
    // on disk.
    QCOMPARE(stopped.load(), 1);
    QCOMPARE(d.IsDownloading(), 1);
    QCOMPARE(d.DoneBytes(), std::int64_t(10240));
    QCOMPARE(readFile(QString::fromStdString(local)).size(), std::size_t(10240));
    server.release();
}

// Destroying the downloader while Download blocks on a stalled server must stop the transfer and
// return only after Download has left the object.
void TestDownloader::destroyingWaitsForRunningTransfer()
{
    const std::string body = LoopbackServer::bytes(50000);
    LoopbackServer server;
    server.serveStalling("/app.exe", body, 20480);
    auto d = std::make_unique<Downloader>();
    std::string local = path(QStringLiteral("app.exe")).toStdString();
    QVERIFY(d->Open(server.url("/app.exe"), local, true));

    std::atomic<int> progress{0};
    std::atomic<bool> returned{false};
    std::atomic<bool> result{true};
    // The raw pointer is captured because the unique_ptr itself is reset on the test thread while
    // the worker is still inside Download.
    std::thread worker([&, raw = d.get()] {
        result = raw->Download([&] { ++progress; }, {});
        returned = true;
    });
    // Two progress calls mean the server's first 20480 bytes are in the file, and the file must
    // stay at that size.
    QTRY_COMPARE(progress.load(), 2);
    d.reset(); // must not return while Download still uses the object
    worker.join();
    QVERIFY(returned.load());
    QVERIFY(!result.load());
    QCOMPARE(readFile(QString::fromStdString(local)).size(), std::size_t(20480));
    server.release();
}

// Download before any Open, and after Stop has closed the file, fails without sending a request.
void TestDownloader::downloadWithoutOpenFileFails()
{
    LoopbackServer server;
    server.serveFile("/app.exe", "abc");
    Downloader d;
    QVERIFY(!d.Download({}, {}));
    QCOMPARE(server.hits().size(), std::size_t(0));

    std::string local = path(QStringLiteral("app.exe")).toStdString();
    QVERIFY(d.Open(server.url("/app.exe"), local, true));
    d.Stop(); // an idle downloader closes its file at once
    QVERIFY(!d.Download({}, {}));
    QCOMPARE(server.hits().size(), std::size_t(0));
}

// QFile::resize makes a 3 GiB file of zeros without writing data, so Open must read its size as
// 3221225472 in 64 bits.
void TestDownloader::filesOver2GBAreCountedIn64Bits()
{
    const std::int64_t size = 3LL * 1024 * 1024 * 1024; // sparse: takes no disk space
    const QString name = path(QStringLiteral("big.exe"));
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(size));
    }
    LoopbackServer server;
    // The 416 names the same length as on disk, so the reply is taken as AlreadyComplete and
    // nothing is written.
    server.serveRaw("/big.exe", 416, {{"Content-Range", "bytes */" + std::to_string(size)}}, "");
    Downloader d;
    std::string local = name.toStdString();
    QVERIFY(d.Open(server.url("/big.exe"), local, true));
    QCOMPARE(d.DoneBytes(), size);
    QVERIFY(d.Download({}, {}));
    QCOMPARE(server.hits().at(0).range, "bytes=" + std::to_string(size) + "-");
    QCOMPARE(d.TotalBytes(), size);
    QCOMPARE(d.Percent(), 100);
    QCOMPARE(QFileInfo(name).size(), size);
}

// A downloader never opened has no total, so Percent avoids dividing by zero and reports 0.
void TestDownloader::percentIsZeroWithoutTotal()
{
    Downloader d;
    QCOMPARE(d.Percent(), 0);
    QCOMPARE(d.TotalBytes(), std::int64_t(0));
    QCOMPARE(d.IsDownloading(), 0);
    QCOMPARE(d.FileName(), std::string());
}

// NowSeconds equals the Unix time in a UTC+8 zone and is 8 hours less in UTC. It therefore counts
// local wall-clock seconds from 08:00 on 1 January 1970. TimeFromSeconds turns such a count back
// into that calendar time.
void TestDownloader::localEpochIsEightOClock()
{
    // The zone is saved so it can be restored, since setenv changes it for the whole process.
    const QByteArray oldTz = qgetenv("TZ");
    auto readNow = [] {
        const std::int64_t before = std::time(nullptr);
        const std::int64_t now = Downloader::NowSeconds();
        const std::int64_t after = std::time(nullptr);
        return std::tuple{before, now, after};
    };

    qputenv("TZ", "CST-8"); // UTC+8: the count is the Unix time
    ::tzset();
    auto [b1, n1, a1] = readNow();
    QVERIFY(b1 <= n1 && n1 <= a1);

    qputenv("TZ", "UTC0"); // eight hours behind the epoch's zone
    ::tzset();
    auto [b2, n2, a2] = readNow();
    // In UTC the count is 28800 seconds below the Unix time read just before and just after it.
    QVERIFY(b2 - 8 * 3600 <= n2 && n2 <= a2 - 8 * 3600);

    // The caller's zone is restored before TimeFromSeconds is checked, so those expectations must
    // hold whatever zone the test runs in.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    ::tzset();

    // 0 is 08:00:00 on 1 January. 86400 + 3600 + 61 adds one day, one hour, one minute and one
    // second, giving 09:01:01 on 2 January. -28800 goes back to midnight on 1 January.
    std::tm t = Downloader::TimeFromSeconds(0);
    QCOMPARE(std::tuple(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec),
             std::tuple(1970, 1, 1, 8, 0, 0));
    t = Downloader::TimeFromSeconds(86400 + 3600 + 61);
    QCOMPARE(std::tuple(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec),
             std::tuple(1970, 1, 2, 9, 1, 1));
    t = Downloader::TimeFromSeconds(-8 * 3600);
    QCOMPARE(std::tuple(t.tm_year + 1900, t.tm_hour), std::tuple(1970, 0));
}

QTEST_GUILESS_MAIN(TestDownloader)
#include "tst_downloader.moc"
