/*
 * Drives HttpRequest, both the short form taking a URL and a time-out and the form taking an
 * options struct, against the loopback servers, and checks what reaches the wire and what comes
 * back. The echo RawServer returns the exact request as the body, so parse() can split that body
 * or lastRequest() into request line, header lines and body, and compare them with what the
 * program reported in its headers out-parameter. The cookie, redirect, large-body and certificate
 * tests use cpp-httplib routes instead. RequestObject carries time-outs, an interrupt and a body
 * limit across calls, and several tests pass their own to check what it keeps.
 */
#include "web/HttpRequest.h"

#include "LoopbackServers.h"
#include "TestText.h"
#include "platform/TextCodec.h"
#include "web/TransferInterrupt.h"

#include <QElapsedTimer>
#include <QtTest>

#include <thread>

using namespace nimra::web;
using nimra::test::HttpServer;
using nimra::test::RawServer;

namespace {

// The default User-Agent line sent with each request, compared word for word.
const QByteArray kUserAgent("User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");

struct RawRequest {
    QByteArray requestLine;
    QByteArrayList headers; // in wire order, without the two libcurl adds by itself
    QByteArray body;
};

// Splits at the first blank line; with none, the whole text counts as head and the body stays
// empty. Lines split on \n with a trailing \r trimmed, so a bare \n inside a value would show up
// as a line of its own. Host and Proxy-Connection are dropped as the lines libcurl adds.
RawRequest parse(const std::string& raw)
{
    RawRequest r;
    const QByteArray all = bytes(raw);
    const qsizetype end = all.indexOf("\r\n\r\n");
    const QByteArrayList lines = all.left(end < 0 ? all.size() : end).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        if (i == 0)
            r.requestLine = line;
        else if (!line.startsWith("Host:") && !line.startsWith("Proxy-Connection:"))
            r.headers << line;
    }
    if (end >= 0)
        r.body = all.mid(end + 4);
    return r;
}

// The four lines the program sets for every request, in its order; the Referer is the request URL
// itself.
QByteArrayList defaultLines(const std::string& url)
{
    return {"Accept: */*", "Referer: " + bytes(url), "Accept-Language: zh-cn", kUserAgent};
}

QByteArray headerValue(const QByteArrayList& headers, const QByteArray& name)
{
    for (const QByteArray& line : headers)
        if (line.toLower().startsWith(name.toLower() + ":"))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

// A port on which nothing listens.
int closedPort()
{
    // The probe is destroyed on return, so nothing listens on the port it had.
    RawServer probe(RawServer::answer({}));
    return probe.port();
}

} // namespace

class TestHttpRequest : public QObject {
    Q_OBJECT
private slots:
    void shortCallReturnsTheBody();
    void methodTable_data();
    void methodTable();
    void defaultHeadersOnTheWire_data();
    void defaultHeadersOnTheWire();
    void callerLinesKeepTheirOrder();
    void refusedHeaderLinesAreNotSent();
    void bodyBytesWinOverBodyText();
    void proxy_data();
    void proxy();
    void tunnelledCredentialsGoOnlyToTheProxy();
    void cookiesAreRewrittenExtractedAndMerged();
    void cookiesLeftOutAreNotMerged();
    void mergeWithoutResponseCookies();
    void redirects();
    void timeoutValues_data();
    void timeoutValues();
    void stalledServerIsGivenUp();
    void interruptEndsAWaitingRequestAtOnce();
    void callersObjectServesAndStays();
    void brokenServers_data();
    void brokenServers();
    void largeBodyArrivesWhole();
    void failureWritesEmptyResults();
    void faultyCertificateIsAccepted();
};

void TestHttpRequest::shortCallReturnsTheBody()
{
    HttpServer server;
    server.http.Get("/ver", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"name\":\"x\"}", "text/plain");
    });
    server.start();
    QCOMPARE(bytes(HttpRequest(server.url("/ver"), 5)), QByteArray("{\"name\":\"x\"}"));
}

void TestHttpRequest::methodTable_data()
{
    // 0 to 7 index the names below.
    QTest::addColumn<int>("method"); // -100: left out
    QTest::addColumn<QByteArray>("sent");
    const char* names[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    for (int i = 0; i < 8; ++i)
        QTest::addRow("%d", i) << i << QByteArray(names[i]);
    // Numbers outside 0 to 7, and no method at all, fall back to GET.
    QTest::newRow("9 is GET") << 9 << QByteArray("GET");
    QTest::newRow("-1 is GET") << -1 << QByteArray("GET");
    QTest::newRow("left out is GET") << -100 << QByteArray("GET");
}

void TestHttpRequest::methodTable()
{
    QFETCH(int, method);
    QFETCH(QByteArray, sent);
    RawServer server(RawServer::echo());
    int status = 0;
    HttpRequest({.url = server.url("/m"),
                 .method = method == -100 ? std::nullopt : std::optional<int>(method),
                 .status = &status,
                 .timeoutSeconds = 5});
    QCOMPARE(status, 200);
    // The echo server answers 200 with the request as the body; lastRequest() is the same text as
    // read on the server side.
    QCOMPARE(parse(server.lastRequest()).requestLine, sent + " /m HTTP/1.1");
}

void TestHttpRequest::defaultHeadersOnTheWire_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("post");
    QTest::newRow("GET: four lines") << 0 << false;
    QTest::newRow("POST: five lines") << 1 << true;
}

void TestHttpRequest::defaultHeadersOnTheWire()
{
    QFETCH(int, method);
    QFETCH(bool, post);
    RawServer server(RawServer::echo());
    const std::string url = server.url("/d");
    std::string headers;
    const std::string body = HttpRequest({.url = url,
                                          .method = method,
                                          .bodyText = nimra::text::utf8ToGbk("名=值"),
                                          .headers = &headers,
                                          .timeoutSeconds = 5});

    // The headers out-parameter receives the program's own lines joined by \r\n, with Content-Type
    // added only for POST.
    QByteArrayList expected = defaultLines(url);
    if (post)
        expected << "Content-Type: application/x-www-form-urlencoded";
    QCOMPARE(bytes(headers), expected.join("\r\n"));

    const RawRequest wire = parse(body);
    // The echoed body is byte for byte what the server read.
    QCOMPARE(bytes(body), bytes(server.lastRequest()));
    // What the program set, in its order, then only the body length: no Expect, no form type
    // that libcurl would add by itself.
    expected << "Content-Length: 7";
    // Even the GET row sends the body. The 7 is its UTF-8 length: two three-byte characters and
    // the equals sign.
    QCOMPARE(wire.headers, expected);
    QCOMPARE(wire.body, QByteArray("名=值")); // bodyText goes out as UTF-8
}

void TestHttpRequest::callerLinesKeepTheirOrder()
{
    RawServer server(RawServer::echo());
    const std::string url = server.url("/o");
    // The caller's text holds an empty line and a value with a second colon; the empty line is not
    // sent, and the others go out as given.
    std::string headers = "X-One: 1\r\n\r\naccept: text/html\r\nX-Two: a: b\r\n";
    const RawRequest wire =
        parse(HttpRequest({.url = url, .headers = &headers, .timeoutSeconds = 5}));
    const QByteArrayList expected{"X-One: 1", "accept: text/html", "X-Two: a: b"};
    // The out-parameter gets the caller's text unchanged, empty line included, followed by the
    // default lines.
    QCOMPARE(bytes(headers),
             "X-One: 1\r\n\r\naccept: text/html\r\nX-Two: a: b\r\n\r\nAccept: */*\r\n"
             "Referer: " +
                 bytes(url) + "\r\nAccept-Language: zh-cn\r\n" + kUserAgent);
    // The lower-case accept was set first; the default Accept line does not replace it.
    const QByteArrayList defaults{"Referer: " + bytes(url), "Accept-Language: zh-cn", kUserAgent};
    // The default Accept is missing from the wire because a caller line with the same name in
    // another case came first; the other defaults follow the caller's lines.
    QCOMPARE(wire.headers, expected + defaults);
}

void TestHttpRequest::refusedHeaderLinesAreNotSent()
{
    RawServer server(RawServer::echo());
    // Lines with a bare \n inside, with no colon or with no name are not sent, while X-Empty with
    // nothing after the colon still is. Neither part of the line with the bare \n may reach the
    // wire, so one value can never become two header lines.
    std::string headers = "X-Ok: 1\r\nX-Bad: 1\nInjected: yes\r\nno colon line\r\n: no name\r\n"
                          "X-Empty:";
    const RawRequest wire =
        parse(HttpRequest({.url = server.url("/i"), .headers = &headers, .timeoutSeconds = 5}));
    QCOMPARE(wire.requestLine, QByteArray("GET /i HTTP/1.1"));
    QVERIFY(wire.headers.contains("X-Ok: 1"));
    QVERIFY(wire.headers.contains("X-Empty:"));
    for (const QByteArray& line : wire.headers)
        QVERIFY2(!line.contains("Injected") && !line.contains("X-Bad") && !line.contains("no "),
                 line.constData());
}

void TestHttpRequest::bodyBytesWinOverBodyText()
{
    RawServer server(RawServer::echo());
    // Four bytes including a zero byte, so the length is given explicitly instead of being read up
    // to a terminator.
    const std::string raw("\x00\xFF\r\n", 4);
    const RawRequest wire = parse(HttpRequest({.url = server.url("/b"),
                                               .method = 3,
                                               .bodyText = "text",
                                               .bodyBytes = raw,
                                               .timeoutSeconds = 5}));
    // Method 3 is PUT in the table above; bodyBytes goes out as it is, bodyText is ignored, and no
    // Content-Type is sent with it.
    QCOMPARE(wire.requestLine, QByteArray("PUT /b HTTP/1.1"));
    QCOMPARE(wire.body, bytes(raw));
    QCOMPARE(headerValue(wire.headers, "Content-Type"), QByteArray());
}

void TestHttpRequest::proxy_data()
{
    QTest::addColumn<bool>("viaProxy");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("proxyAuth"); // -100: left out
    QTest::addColumn<QByteArray>("credentials");
    // Without a proxy the credentials are not used at all. An unset proxyAuth gives credentials
    // just as 1 does, 0 and 2 give none, no user gives none even with a password, and an empty
    // password still sends the user with a colon.
    QTest::newRow("no proxy: user ignored")
        << false << QByteArray("user") << QByteArray("pw") << 1 << QByteArray();
    QTest::newRow("proxy with credentials") << true << QByteArray("user") << QByteArray("pw")
                                            << -100 << QByteArray("Basic dXNlcjpwdw==");
    QTest::newRow("proxyAuth 1") << true << QByteArray("user") << QByteArray() << 1
                                 << QByteArray("Basic dXNlcjo=");
    QTest::newRow("proxyAuth 0: proxy, no credentials")
        << true << QByteArray("user") << QByteArray("pw") << 0 << QByteArray();
    QTest::newRow("proxyAuth 2: no credentials")
        << true << QByteArray("user") << QByteArray("pw") << 2 << QByteArray();
    QTest::newRow("no user: no credentials")
        << true << QByteArray() << QByteArray("pw") << 1 << QByteArray();
    QTest::newRow("GBK user name as bytes")
        << true << gbk("用户") << QByteArray("1") << 1 << "Basic " + gbk("用户:1").toBase64();
}

void TestHttpRequest::proxy()
{
    QFETCH(bool, viaProxy);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(int, proxyAuth);
    QFETCH(QByteArray, credentials);
    // The same RawServer plays the origin in the direct rows and the proxy in the proxy rows, and
    // answers every row with the same fixed text.
    RawServer server(RawServer::answer(RawServer::response("200 OK", "answered")));
    // Through the proxy the origin is never contacted: nothing listens on its port.
    const std::string url = viaProxy ? "http://127.0.0.1:" + std::to_string(closedPort()) + "/p?q=1"
                                     : server.url("/p?q=1");
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(server.port());
    int status = 0;
    const std::string body = HttpRequest(
        {.url = url,
         .status = &status,
         .proxy = viaProxy ? proxyAddress : std::string(),
         .timeoutSeconds = 5,
         .proxyUser = user.toStdString(),
         .proxyPassword = password.toStdString(),
         .proxyAuth = proxyAuth == -100 ? std::nullopt : std::optional<int>(proxyAuth)});
    QCOMPARE(bytes(body), QByteArray("answered"));
    QCOMPARE(status, 200);
    const RawRequest wire = parse(server.lastRequest());
    // Through a proxy the request line carries the absolute URL; directly, only the path and
    // query.
    QCOMPARE(wire.requestLine,
             viaProxy ? "GET " + bytes(url) + " HTTP/1.1" : QByteArray("GET /p?q=1 HTTP/1.1"));
    QCOMPARE(headerValue(wire.headers, "Proxy-Authorization"), credentials);
    if (!credentials.isEmpty())
        QCOMPARE(wire.headers.first(), "Proxy-Authorization: " + credentials);
}

void TestHttpRequest::tunnelledCredentialsGoOnlyToTheProxy()
{
    // The proxy refuses the tunnel, so the call ends there with an empty body and status 0, not
    // 403.
    RawServer proxy(RawServer::answer(RawServer::response("403 Forbidden", "")));
    const std::string origin = "127.0.0.1:" + std::to_string(closedPort());
    std::string cookies = "a=1";
    int status = -1;
    const std::string body = HttpRequest({.url = "https://" + origin + "/s",
                                          .cookies = &cookies,
                                          .status = &status,
                                          .proxy = "127.0.0.1:" + std::to_string(proxy.port()),
                                          .timeoutSeconds = 5,
                                          .proxyUser = "u",
                                          .proxyPassword = "p"});
    QCOMPARE(bytes(body), QByteArray());
    QCOMPARE(status, 0);
    const RawRequest wire = parse(proxy.lastRequest());
    // For https through a proxy, a CONNECT naming host and port is sent first, and it is the only
    // request the proxy gets.
    QCOMPARE(wire.requestLine, "CONNECT " + bytes(origin) + " HTTP/1.1");
    QCOMPARE(headerValue(wire.headers, "Proxy-Authorization"), QByteArray("Basic dTpw"));
    // The server's headers (the cookies above all) are not the proxy's business.
    QCOMPARE(headerValue(wire.headers, "Cookie"), QByteArray());
    QCOMPARE(headerValue(wire.headers, "Referer"), QByteArray());
}

namespace {
void addCookieRoutes(HttpServer& server)
{
    // Set-Cookie in three spellings; "old=deleted" removes old from the caller's cookies.
    server.http.Get("/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "sid=42; Path=/; HttpOnly");
        res.set_header("set-cookie", "lang=cn");
        res.set_header("SET-COOKIE", "old=deleted; Path=/");
        res.set_content("set", "text/plain");
    });
    server.http.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
        // One value with a space and one with attributes; responseCookies must drop the
        // attributes.
        res.set_header("Set-Cookie", "x=a b");
        res.set_header("set-cookie", "lang=cn; Path=/");
        res.set_content("plain", "text/plain");
    });
    server.http.Get("/none", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("none", "text/plain");
    });
    // Echoes the Cookie header the client sent, so the test can read it back.
    server.http.Get("/show", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
}
} // namespace

void TestHttpRequest::cookiesAreRewrittenExtractedAndMerged()
{
    HttpServer server;
    addCookieRoutes(server);
    server.start();
    // old=5 must vanish and keep=1 stay. responseCookies starts as junk to show that it is
    // overwritten, not appended to.
    std::string cookies = "keep=1; old=5";
    std::string responseCookies = "junk";
    std::string responseHeaders;
    const std::string body = HttpRequest({.url = server.url("/set"),
                                          .cookies = &cookies,
                                          .responseCookies = &responseCookies,
                                          .responseHeaders = &responseHeaders,
                                          .timeoutSeconds = 5});
    QCOMPARE(bytes(body), QByteArray("set"));
    // Header lines only: no status line, no empty line at the end.
    QVERIFY(!bytes(responseHeaders).startsWith("HTTP/"));
    QVERIFY(!bytes(responseHeaders).endsWith("\r\n"));
    const QByteArrayList lines = bytes(responseHeaders).replace("\r\n", "\n").split('\n');
    // The server wrote the three names in three spellings.
    QVERIFY(lines.contains("Set-Cookie: sid=42; Path=/; HttpOnly"));
    QVERIFY(lines.contains("Set-Cookie: lang=cn"));
    QVERIFY(lines.contains("Set-Cookie: old=deleted; Path=/"));
    // Content-Length 3 is the length of the body "set".
    QVERIFY(lines.contains("Content-Length: 3"));
    // Response cookies first, the deleted one gone with its old value, the rest of the old.
    QCOMPARE(bytes(cookies), QByteArray("sid=42; lang=cn; keep=1"));
    // With merging on, responseCookies gets the merged string, not only the server's cookies.
    QCOMPARE(bytes(responseCookies), bytes(cookies));

    // The same variable carries them to the next request.
    QCOMPARE(
        bytes(HttpRequest({.url = server.url("/show"), .cookies = &cookies, .timeoutSeconds = 5})),
        QByteArray("sid=42; lang=cn; keep=1"));
}

void TestHttpRequest::cookiesLeftOutAreNotMerged()
{
    HttpServer server;
    addCookieRoutes(server);
    server.start();
    std::string responseCookies;
    HttpRequest(
        {.url = server.url("/plain"), .responseCookies = &responseCookies, .timeoutSeconds = 5});
    // Only the name=value parts are kept, joined with "; "; the value with a space is kept whole.
    QCOMPARE(bytes(responseCookies), QByteArray("x=a b; lang=cn"));

    std::string cookies = "y=2";
    HttpRequest({.url = server.url("/plain"),
                 .cookies = &cookies,
                 .responseCookies = &responseCookies,
                 .timeoutSeconds = 5,
                 .autoMerge = false});
    // With autoMerge false the caller's cookies are left as they were, while responseCookies still
    // gets the server's.
    QCOMPARE(bytes(cookies), QByteArray("y=2"));
    QCOMPARE(bytes(responseCookies), QByteArray("x=a b; lang=cn"));
}

void TestHttpRequest::mergeWithoutResponseCookies()
{
    HttpServer server;
    addCookieRoutes(server);
    server.start();
    // Duplicates keep the first value (a=1) and deleted ones go. "c = 3" is written without the
    // spaces and then counts as the same cookie as c=3, which leaves "a=1; c=3".
    std::string cookies = "a=1; a=2; b=deleted; c = 3; c=3";
    std::string responseCookies = "junk";
    HttpRequest({.url = server.url("/none"),
                 .cookies = &cookies,
                 .responseCookies = &responseCookies,
                 .timeoutSeconds = 5});
    QCOMPARE(bytes(cookies), QByteArray("a=1; c=3"));
    // Merging runs even when the response sets no cookies, and its result goes to responseCookies
    // as well.
    QCOMPARE(bytes(responseCookies), QByteArray("a=1; c=3"));

    // Given but empty still counts as given: merged (to nothing) and written.
    std::string empty;
    responseCookies = "junk";
    HttpRequest({.url = server.url("/none"),
                 .cookies = &empty,
                 .responseCookies = &responseCookies,
                 .timeoutSeconds = 5});
    QCOMPARE(bytes(empty), QByteArray());
    QCOMPARE(bytes(responseCookies), QByteArray());
}

void TestHttpRequest::redirects()
{
    HttpServer server;
    server.http.Get("/from", [](const httplib::Request&, httplib::Response& res) {
        // set_redirect answers with a Location of /to. The X-Hop of this hop must not reach
        // responseHeaders.
        res.set_redirect("/to");
        res.set_header("X-Hop", "first");
    });
    server.http.Get("/to", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Hop", "final");
        res.set_content("arrived", "text/plain");
    });
    server.http.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/loop");
    });
    server.start();

    int status = 0;
    std::string responseHeaders;
    QCOMPARE(bytes(HttpRequest({.url = server.url("/from"),
                                .responseHeaders = &responseHeaders,
                                .status = &status,
                                .timeoutSeconds = 5})),
             QByteArray("arrived"));
    QCOMPARE(status, 200);
    // After redirects are followed, only the headers of the last response are reported.
    QVERIFY(bytes(responseHeaders).contains("X-Hop: final"));
    QVERIFY(!bytes(responseHeaders).contains("X-Hop: first"));

    // With noRedirect the 302 itself is the result, Location included.
    HttpRequest({.url = server.url("/from"),
                 .responseHeaders = &responseHeaders,
                 .status = &status,
                 .noRedirect = true,
                 .timeoutSeconds = 5});
    QCOMPARE(status, 302);
    QVERIFY(bytes(responseHeaders).contains("Location: /to"));

    QElapsedTimer timer;
    timer.start();
    status = -1;
    // A redirect loop ends with an empty body and status 0, and the 5000 ms bound below shows it
    // ends before the 5 s time-out would.
    QCOMPARE(
        bytes(HttpRequest({.url = server.url("/loop"), .status = &status, .timeoutSeconds = 5})),
        QByteArray());
    QCOMPARE(status, 0);
    QVERIFY(timer.elapsed() < 5000);
}

void TestHttpRequest::timeoutValues_data()
{
    QTest::addColumn<int>("seconds"); // -100: left out
    QTest::addColumn<int>("expectedMs");
    // Left out, 0 and negatives other than -1 give 15000 ms; a positive value counts as seconds,
    // so 2 gives 2000; -1 keeps the object's 1234 ms.
    QTest::newRow("left out") << -100 << 15000;
    QTest::newRow("0") << 0 << 15000;
    QTest::newRow("2") << 2 << 2000;
    QTest::newRow("-5") << -5 << 15000;
    QTest::newRow("-1 keeps the object's own") << -1 << 1234;
}

void TestHttpRequest::timeoutValues()
{
    QFETCH(int, seconds);
    QFETCH(int, expectedMs);
    RawServer server(RawServer::echo());
    RequestObject object;
    // All four time-outs get a value no row would produce, so the -1 row shows they were kept.
    object.SetTimeouts(1234, 1234, 1234, 1234);
    int status = 0;
    HttpRequest({.url = server.url("/t"),
                 .status = &status,
                 .timeoutSeconds = seconds == -100 ? std::nullopt : std::optional<int>(seconds),
                 .requestObject = &object});
    QCOMPARE(status, 200);
    const RequestTimeouts expected{expectedMs, expectedMs, expectedMs, expectedMs};
    // All four time-outs end up with the same value.
    QVERIFY(object.timeouts() == expected);
}

void TestHttpRequest::stalledServerIsGivenUp()
{
    RawServer server(RawServer::stall());
    // Starting from junk shows that a failed call clears responseHeaders.
    std::string responseHeaders = "junk";
    int status = -1;
    QElapsedTimer timer;
    timer.start();
    const std::string body = HttpRequest({.url = server.url("/stall"),
                                          .responseHeaders = &responseHeaders,
                                          .status = &status,
                                          .timeoutSeconds = 1});
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(bytes(body), QByteArray());
    QCOMPARE(status, 0);
    QCOMPARE(bytes(responseHeaders), QByteArray());
    // About one second: the 900 ms lower bound shows the time-out ran its course, and the upper
    // bound shows nothing waited for the five-minute stall.
    QVERIFY2(elapsed >= 900 && elapsed < 10000, QByteArray::number(elapsed).constData());
}

// A program that closes must not wait for a silent server: raised from another thread, the
// interrupt ends the request at once, and the object serves again once it is cleared.
void TestHttpRequest::interruptEndsAWaitingRequestAtOnce()
{
    RawServer stalled(RawServer::stall());
    RawServer echo(RawServer::echo());
    // Shared between threads: raiser raises it while the request waits on the stalled server.
    TransferInterrupt interrupt;
    RequestObject object;
    object.setInterrupt(&interrupt);
    int status = -1;
    QElapsedTimer timer;
    timer.start();
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        interrupt.Raise();
    });
    const std::string body = HttpRequest(
        {.url = stalled.url("/wait"), .status = &status, .timeoutSeconds = 30, .requestObject = &object});
    const qint64 elapsed = timer.elapsed();
    raiser.join();
    QCOMPARE(bytes(body), QByteArray());
    QCOMPARE(status, 0);
    // Long before the request's own thirty seconds.
    QVERIFY2(elapsed >= 250 && elapsed < 10000, QByteArray::number(elapsed).constData());

    // Still raised: nothing is even sent.
    QCOMPARE(bytes(HttpRequest({.url = echo.url("/again"), .requestObject = &object})), QByteArray());
    // No request at the echo server: a raised interrupt stops the call before it connects.
    QCOMPARE(echo.requests().size(), std::size_t(0));
    interrupt.Clear();
    // After Clear the same object reaches the server, and the echoed body starts with the request
    // line.
    QVERIFY(HttpRequest({.url = echo.url("/again"), .requestObject = &object}).rfind("GET /again ", 0) == 0);
}

void TestHttpRequest::callersObjectServesAndStays()
{
    // The object may hold a kept-alive connection to the server: it goes first.
    HttpServer server;
    server.http.Get(
        "/from", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to"); });
    server.http.Get("/to", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("to", "text/plain");
    });
    server.start();
    RawServer stalled(RawServer::stall());
    RawServer echo(RawServer::echo());
    RequestObject object;

    // The first call leaves 1 s time-outs in the object; -1 then keeps them.
    HttpRequest({.url = echo.url("/1"), .timeoutSeconds = 1, .requestObject = &object});
    QElapsedTimer timer;
    timer.start();
    // -1 keeps the 1 s from the call above, so the stalled server is given up within 3 s; the 15 s
    // default would exceed the bound.
    HttpRequest({.url = stalled.url("/2"), .timeoutSeconds = -1, .requestObject = &object});
    QVERIFY2(timer.elapsed() < 3000, QByteArray::number(timer.elapsed()).constData());

    // After a failure the object still serves, and keeps the last response for its owner.
    int status = 0;
    // Method 1 is POST, which the echoed request line confirms below.
    const std::string body = HttpRequest(
        {.url = echo.url("/3"), .method = 1, .status = &status, .requestObject = &object});
    QCOMPARE(status, 200);
    QCOMPARE(object.Status(), 200);
    // The object keeps the status and body of the last response for its owner to read after the
    // call.
    QCOMPARE(bytes(object.ResponseBody()), bytes(body));
    QCOMPARE(parse(body).requestLine, QByteArray("POST /3 HTTP/1.1"));

    // A noRedirect of an earlier call does not stick to the object.
    HttpRequest({.url = server.url("/from"),
                 .status = &status,
                 .noRedirect = true,
                 .requestObject = &object});
    QCOMPARE(status, 302);
    // Without noRedirect the same object follows the redirect again.
    QCOMPARE(bytes(HttpRequest(
                 {.url = server.url("/from"), .status = &status, .requestObject = &object})),
             QByteArray("to"));
    QCOMPARE(status, 200);
}

void TestHttpRequest::brokenServers_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("garbage instead of HTTP") << 0;
    QTest::newRow("closes in the middle of the body") << 1;
    QTest::newRow("closes before answering") << 2;
    QTest::newRow("endless body") << 3;
    QTest::newRow("trickles one byte at a time") << 4;
    QTest::newRow("stalls in the middle of the body") << 5;
}

void TestHttpRequest::brokenServers()
{
    QFETCH(int, kind);
    RawServer::Handler handler;
    switch (kind) {
    case 0:
        // Each case breaks the exchange in another way; in every one the result must be an empty
        // body, status 0 and no headers.
        handler = RawServer::answer("this is not HTTP at all\r\n\r\n\x01\x02");
        break;
    case 1:
        // Promises 100 bytes, sends 5 and closes.
        handler = RawServer::answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
        break;
    case 2:
        handler = RawServer::answer({});
        break;
    case 3:
        handler = [](int fd, const std::string&, RawServer&) {
            RawServer::sendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            // Sends 64 KiB chunks until a send fails; with no Content-Length, the body ends only
            // when the connection does.
            const std::string chunk(1 << 16, 'x');
            while (RawServer::sendAll(fd, chunk)) {
            }
        };
        break;
    case 4:
        handler = [](int fd, const std::string&, RawServer& server) {
            RawServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            // One byte every 100 ms, far too slow for 100000 bytes; the loop ends when a send
            // fails or the server stops.
            while (RawServer::sendAll(fd, "x") &&
                   !server.waitForStop(std::chrono::milliseconds(100))) {
            }
        };
        break;
    case 5:
        handler = [](int fd, const std::string&, RawServer& server) {
            RawServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome");
            // Holds the connection open after part of the body until the destructor wakes it.
            server.waitForStop(std::chrono::minutes(5));
        };
        break;
    }
    RawServer server(handler);
    RequestObject object;
    // A body limit of 8 << 20 = 8,388,608 bytes, set on the object the call uses.
    object.setMaxBodyBytes(8 << 20);
    std::string responseHeaders = "junk";
    int status = -1;
    QElapsedTimer timer;
    timer.start();
    const std::string body = HttpRequest({.url = server.url("/x"),
                                          .responseHeaders = &responseHeaders,
                                          .status = &status,
                                          .timeoutSeconds = 1,
                                          .requestObject = &object});
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(bytes(body), QByteArray());
    QCOMPARE(status, 0);
    // junk replaced by an empty string shows that a failed call clears the headers, even those
    // that arrived.
    QCOMPARE(bytes(responseHeaders), QByteArray());
    // One second per phase: a stall ends after about 1 s, a trickle after the 4 s of all four.
    QVERIFY2(elapsed < 6000, QByteArray::number(elapsed).constData());
}

void TestHttpRequest::largeBodyArrivesWhole()
{
    // 100 << 20 = 104,857,600 bytes, sent in pieces of at most 64 KiB, so at least 1600 of them.
    constexpr std::size_t kSize = 100u << 20;
    HttpServer server;
    server.http.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            kSize, "application/octet-stream",
            [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // static, so one 64 KiB block serves every call and is cut to the length asked
                // for.
                static const std::string block(1 << 16, 'b');
                std::string chunk = block.substr(0, std::min(length, block.size()));
                // Only the very first byte of the body is 'B', so front() shows the body starts at
                // offset 0.
                if (offset == 0)
                    chunk[0] = 'B';
                sink.write(chunk.data(), chunk.size());
                return true;
            });
    });
    server.start();
    int status = 0;
    const std::string body =
        HttpRequest({.url = server.url("/big"), .status = &status, .timeoutSeconds = 10});
    QCOMPARE(status, 200);
    QCOMPARE(body.size(), kSize);
    QCOMPARE(body.front(), 'B');
    QCOMPARE(body.back(), 'b');
}

void TestHttpRequest::failureWritesEmptyResults()
{
    // Nothing listens on this port, so the connection fails at once; elapsed < 5000 shows the call
    // did not wait out the time-out.
    const int port = closedPort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/gone";
    std::string cookies = "a=1; a=2";
    std::string responseCookies = "junk";
    std::string headers;
    std::string responseHeaders = "junk";
    int status = -1;
    QElapsedTimer timer;
    timer.start();
    const std::string body = HttpRequest({.url = url,
                                          .cookies = &cookies,
                                          .responseCookies = &responseCookies,
                                          .headers = &headers,
                                          .responseHeaders = &responseHeaders,
                                          .status = &status,
                                          .timeoutSeconds = 5});
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(bytes(body), QByteArray());
    QCOMPARE(status, 0);
    QCOMPARE(bytes(responseHeaders), QByteArray());
    // The headers out-parameter still reports the default lines although nothing was sent.
    QCOMPARE(bytes(headers), defaultLines(url).join("\r\n"));
    QCOMPARE(bytes(cookies), QByteArray("a=1")); // merging still runs
    QCOMPARE(bytes(responseCookies), QByteArray("a=1"));

    // Only http and https: a file URL or a malformed one reads nothing.
    status = -1;
    // The scheme is checked, so a file URL reads nothing and status stays 0.
    QCOMPARE(
        bytes(HttpRequest({.url = "file:///etc/hostname", .status = &status, .timeoutSeconds = 5})),
        QByteArray());
    QCOMPARE(status, 0);
    // The short form with a malformed or empty URL returns an empty body as well.
    QCOMPARE(bytes(HttpRequest("not a url at all", 5)), QByteArray());
    QCOMPARE(bytes(HttpRequest("", 5)), QByteArray());
}

// The fixture certificate is self-signed and names another host than 127.0.0.1.
void TestHttpRequest::faultyCertificateIsAccepted()
{
    // The data directory comes from NIMRA_TEST_DATA when set, otherwise from data beside the test
    // sources.
    QByteArray data = qgetenv("NIMRA_TEST_DATA");
    if (data.isEmpty())
        data = QT_TESTCASE_SOURCEDIR "/../data";
    data += "/web/";
    nimra::test::HttpsServer server((data + "selfsigned-cert.pem").constData(),
                                    (data + "selfsigned-key.pem").constData());
    // is_valid() is false when the certificate or key could not be loaded; checking it here keeps
    // a later failure from pointing elsewhere.
    QVERIFY(server.http.is_valid());
    server.http.Get("/s", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure", "text/plain");
    });
    server.start();

    // Without the option the same request is refused, so the acceptance is the option's doing.
    RequestObject strict;
    strict.SetTimeouts(5000, 5000, 5000, 5000);
    strict.Open("GET", server.url("/s"));
    // A RequestObject used directly, without HttpRequest, refuses the certificate: Send fails and
    // the status stays 0.
    QVERIFY(!strict.Send({}));
    QCOMPARE(strict.Status(), 0);

    int status = 0;
    // The same URL through HttpRequest is answered with the body and status 200.
    QCOMPARE(bytes(HttpRequest({.url = server.url("/s"), .status = &status, .timeoutSeconds = 5})),
             QByteArray("secure"));
    QCOMPARE(status, 200);
}

QTEST_GUILESS_MAIN(TestHttpRequest)
#include "tst_httprequest.moc"
