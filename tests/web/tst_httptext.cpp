/*
 * Table-driven Qt tests for the HTTP text helpers in nimra::web. Each _data slot adds rows of
 * input and expected bytes. The matching slot fetches one row, hands the input to a helper as
 * std::string and compares the result, converted back with bytes(), byte for byte. GBK text built
 * with gbk() therefore reaches the helpers as raw bytes. The rows fix the edge cases callers rely
 * on: the two-byte full-width space, matches that must not start on the second byte of a
 * character, empty input, letter case, and where a search may start.
 */
#include "web/HttpText.h"

#include "TestText.h"
#include "platform/TextCodec.h"

#include <QtTest>

using namespace nimra::web;

namespace {
// Two bytes that the header, trim and cookie rows treat as one blank, in addition to the ASCII
// space.
const QByteArray kFullWidthSpace("\xA1\xA1");
// Passed to ComposeRequestHeaders in every row, so it reappears as the value of the expected
// default Referer line.
const char* const kUrl = "http://127.0.0.1/x";
const QByteArray kDefaultTail =
    QByteArray("Referer: ") + kUrl +
    "\r\nAccept-Language: zh-cn"
    "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
} // namespace

// QtTest runs every private slot, and a slot with a matching _data slot runs once per row added
// there.
class TestHttpText : public QObject {
    Q_OBJECT
private slots:
    void headerNameAndValue_data();
    void headerNameAndValue();
    void trimStopsAtCharacterBoundaries();
    void splitText_data();
    void splitText();
    void textBetween_data();
    void textBetween();
    void cookieMerge_data();
    void cookieMerge();
    void composeRequestHeaders_data();
    void composeRequestHeaders();
    void responseCookies_data();
    void responseCookies();
};

// The name is the text before the first colon and the value is everything after it. Both drop
// ASCII and full-width spaces at their ends. A line with no colon, an empty line or a lone colon
// gives an empty name and an empty value.
void TestHttpText::headerNameAndValue_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("plain") << QByteArray("Accept: */*") << QByteArray("Accept")
                           << QByteArray("*/*");
    QTest::newRow("later colons stay in the value")
        << QByteArray("Host: a:8080") << QByteArray("Host") << QByteArray("a:8080");
    QTest::newRow("ASCII spaces trimmed")
        << QByteArray("  X  :  v w  ") << QByteArray("X") << QByteArray("v w");
    QTest::newRow("full-width spaces trimmed") << kFullWidthSpace + "X" + kFullWidthSpace + ":" +
                                                      kFullWidthSpace + gbk("值") + kFullWidthSpace
                                               << QByteArray("X") << gbk("值");
    // Only the ASCII space and the full-width space count as blanks, so the tab stays at the front
    // of the value.
    QTest::newRow("tab is no space") << QByteArray("X:\tv") << QByteArray("X") << QByteArray("\tv");
    QTest::newRow("no colon") << QByteArray("NoColon") << QByteArray() << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("colon only") << QByteArray(":") << QByteArray() << QByteArray();
}

void TestHttpText::headerNameAndValue()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QCOMPARE(bytes(HeaderName(line.toStdString())), name);
    QCOMPARE(bytes(HeaderValue(line.toStdString())), value);
}

// C4 A1 is one character; the A1 behind it is a lone byte. Cutting A1 A1 off the end would
// split the character in two.
void TestHttpText::trimStopsAtCharacterBoundaries()
{
    // Three bytes: C4 A1 is one character and the lone A1 after it cannot form a full-width space,
    // so nothing is trimmed.
    QCOMPARE(bytes(TrimSpaces("\xC4\xA1\xA1")), QByteArray("\xC4\xA1\xA1"));
    // Four bytes: after the character C4 A1, the pair A1 A1 is a whole full-width space and is
    // trimmed, which leaves two bytes.
    QCOMPARE(bytes(TrimSpaces("\xC4\xA1\xA1\xA1")), QByteArray("\xC4\xA1"));
    // RemoveSpaces drops blanks anywhere, not only at the ends. The literal is split because
    // "\xA1a" would be read as a single hex escape that swallows the letter.
    QCOMPARE(bytes(RemoveSpaces("\xC4\xA1\xA1\xA1 a")), QByteArray("\xC4\xA1"
                                                                   "a"));
    // Input made only of blanks trims to empty.
    QCOMPARE(bytes(TrimSpaces("  ")), QByteArray());
}

// Empty pieces between separators or before the first one are kept. Only a single empty piece at
// the very end is dropped, so "a;;" gives "a" and "", and empty text gives no pieces at all.
void TestHttpText::splitText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::newRow("empty gives none") << QByteArray() << QByteArrayList();
    QTest::newRow("two") << QByteArray("a;b") << QByteArrayList{"a", "b"};
    QTest::newRow("doubled separator") << QByteArray("a;;b") << QByteArrayList{"a", "", "b"};
    QTest::newRow("leading separator") << QByteArray(";a") << QByteArrayList{"", "a"};
    QTest::newRow("final empty dropped") << QByteArray("a;") << QByteArrayList{"a"};
    QTest::newRow("only the last empty dropped") << QByteArray("a;;") << QByteArrayList{"a", ""};
}

void TestHttpText::splitText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, pieces);
    QByteArrayList actual;
    for (const std::string& piece : SplitText(text.toStdString(), ";"))
        actual << bytes(piece);
    QCOMPARE(actual, pieces);
}

// The position is 1-based, and any value of 1 or less starts at the beginning. A position past the
// end gives an empty result. The end marker is searched only after the start marker. Letter case
// matters unless ignoreCase is set, and then it applies to both markers.
void TestHttpText::textBetween_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << QByteArray("a[b]c") << QByteArray("[") << QByteArray("]") << 0
                           << false << QByteArray("b");
    // "#引号" in a marker matches the double quote in the text, on its own or inside a longer marker
    // such as name=#引号.
    QTest::newRow("quote markers") << QByteArray("name=\"x\" v=\"y\"") << gbk("#引号")
                                   << gbk("#引号") << 0 << false << QByteArray("x");
    QTest::newRow("quote marker inside a longer marker")
        << QByteArray("v=\"y\" name=\"x\"") << gbk("name=#引号") << gbk("#引号") << 0 << false
        << QByteArray("x");
    QTest::newRow("start position 1 is the beginning")
        << QByteArray("[a][b]") << QByteArray("[") << QByteArray("]") << 1 << false
        << QByteArray("a");
    QTest::newRow("negative start position") << QByteArray("[a][b]") << QByteArray("[")
                                             << QByteArray("]") << -3 << false << QByteArray("a");
    // Position 4 in "[a][b]" is index 3, the second "[", so the search skips "a" and returns "b".
    QTest::newRow("start position on the marker")
        << QByteArray("[a][b]") << QByteArray("[") << QByteArray("]") << 4 << false
        << QByteArray("b");
    QTest::newRow("start position past the end")
        << QByteArray("[a]") << QByteArray("[") << QByteArray("]") << 9 << false << QByteArray();
    // "<title>" does not match "<TITLE>" here. The next row finds it only with ignoreCase, even
    // though its end marker is also in a different case.
    QTest::newRow("case matters by default")
        << QByteArray("<TITLE>x</title>") << QByteArray("<title>") << QByteArray("</title>") << 0
        << false << QByteArray();
    QTest::newRow("ignore case") << QByteArray("<TITLE>x</title>") << QByteArray("<title>")
                                 << QByteArray("</TITLE>") << 0 << true << QByteArray("x");
    QTest::newRow("start missing")
        << QByteArray("abc") << QByteArray("[") << QByteArray("c") << 0 << false << QByteArray();
    QTest::newRow("end missing") << QByteArray("[abc") << QByteArray("[") << QByteArray("]") << 0
                                 << false << QByteArray();
    // The nearest "]" closes the match right after "[", so the result is empty rather than "]x".
    QTest::newRow("end follows at once")
        << QByteArray("[]x]") << QByteArray("[") << QByteArray("]") << 0 << false << QByteArray();
    // The same marker for start and end works because the end search begins after the start
    // marker: "a=b=c" gives "b".
    QTest::newRow("end searched after the start marker")
        << QByteArray("a=b=c") << QByteArray("=") << QByteArray("=") << 0 << false
        << QByteArray("b");
    // B0 41 is one character whose second byte is "A": no match may start there.
    QTest::newRow("no match on a second byte") << QByteArray("\xB0\x41=1;A=2;") << QByteArray("A=")
                                               << QByteArray(";") << 0 << false << QByteArray("2");
    // The literal is split so that 'A' is not read as part of the \x41 escape. Position 2 lands on
    // byte 41, the second byte of B0 41. The row expects the match at the real "A" after that
    // character, giving "x" rather than "Ax".
    QTest::newRow("start position inside a character")
        << QByteArray("\xB0\x41"
                      "Ax;")
        << QByteArray("A") << QByteArray(";") << 2 << false << QByteArray("x");
    QTest::newRow("GBK text between markers")
        << gbk("【中文】") << gbk("【") << gbk("】") << 0 << false << gbk("中文");
}

void TestHttpText::textBetween()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, end);
    QFETCH(int, position);
    QFETCH(bool, ignoreCase);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes(TextBetween(text.toStdString(), start.toStdString(), end.toStdString(), position,
                               ignoreCase)),
             expected);
}

// Rows fix the merge rules. Response items come first, followed by old items whose name the
// response does not set. Items valued "deleted" are dropped, together with any old item of that
// name. In old text the first of two equal names wins. Repeated response items appear once. ASCII
// and full-width spaces vanish everywhere, even inside values. Example: old "a=1; b=2" and new
// "b=3; c=deleted" give b=3 from the response, then a=1, joined as "b=3; a=1".
void TestHttpText::cookieMerge_data()
{
    QTest::addColumn<QByteArray>("oldCookies");
    QTest::addColumn<QByteArray>("newCookies");
    QTest::addColumn<QByteArray>("merged");
    QTest::addColumn<QByteArray>("newAfter");
    QTest::newRow("response first, deleted dropped")
        << QByteArray("a=1; b=2") << QByteArray("b=3; c=deleted") << QByteArray("b=3; a=1")
        << QByteArray("b=3;c=deleted");
    QTest::newRow("first of two old items survives")
        << QByteArray("a=1; a=2") << QByteArray() << QByteArray("a=1") << QByteArray();
    QTest::newRow("repeated response items once")
        << QByteArray() << QByteArray("x=1; x=1") << QByteArray("x=1") << QByteArray("x=1;x=1");
    QTest::newRow("deleted removes the old one too")
        << QByteArray("sid=9; lang=cn") << QByteArray("sid=deleted") << QByteArray("lang=cn")
        << QByteArray("sid=deleted");
    QTest::newRow("space inside a value is lost")
        << QByteArray("x=a b") << QByteArray() << QByteArray("x=ab") << QByteArray();
    QTest::newRow("full-width spaces removed") << kFullWidthSpace + "k=v" + kFullWidthSpace
                                               << QByteArray() << QByteArray("k=v") << QByteArray();
    QTest::newRow("both empty") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("item without =") << QByteArray("flag; a=1") << QByteArray("flag=1")
                                    << QByteArray("flag=1; a=1") << QByteArray("flag=1");
}

void TestHttpText::cookieMerge()
{
    QFETCH(QByteArray, oldCookies);
    QFETCH(QByteArray, newCookies);
    QFETCH(QByteArray, merged);
    QFETCH(QByteArray, newAfter);
    std::string oldText = oldCookies.toStdString();
    std::string newText = newCookies.toStdString();
    // CookieMerge rewrites both arguments. The old text must equal the merged result afterwards.
    // The new text only loses its blanks, which keeps duplicates and "deleted" items and joins
    // them by ";" with no space.
    const std::string result = CookieMerge(oldText, newText);
    QCOMPARE(bytes(result), merged);
    QCOMPARE(bytes(oldText), merged);
    QCOMPARE(bytes(newText), newAfter);
}

// Method 0 is GET, 1 is POST, and 3 (PUT) gets no Content-Type. Accept, then the three default
// lines, are appended after the caller's text in that order when missing. Only POST gains the form
// Content-Type line, and only when the caller did not give one. The presence test is
// case-sensitive, so "accept:" still gets an Accept line added.
void TestHttpText::composeRequestHeaders_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty GET: four lines") << QByteArray() << 0 << "Accept: */*\r\n" + kDefaultTail;
    QTest::newRow("empty POST: five lines")
        << QByteArray() << 1
        << "Accept: */*\r\n" + kDefaultTail + "\r\nContent-Type: application/x-www-form-urlencoded";
    QTest::newRow("lower-case accept does not count")
        << QByteArray("accept: text/html") << 0
        << "accept: text/html\r\nAccept: */*\r\n" + kDefaultTail;
    QTest::newRow("caller's Content-Type on POST")
        << QByteArray("Content-Type: application/json") << 1
        << "Content-Type: application/json\r\nAccept: */*\r\n" + kDefaultTail;
    QTest::newRow("no Content-Type on PUT")
        << QByteArray() << 3 << "Accept: */*\r\n" + kDefaultTail;
    // A header name counts as present wherever it occurs in the text, here inside one X-Note
    // value, so nothing is appended.
    QTest::newRow("found anywhere, not only at a line start")
        << QByteArray("X-Note: Accept:Referer:Accept-Language:User-Agent:") << 0
        << QByteArray("X-Note: Accept:Referer:Accept-Language:User-Agent:");
    // With Referer and Accept already given, only Accept-Language and User-Agent are added.
    QTest::newRow("caller's Referer kept")
        << QByteArray("Referer: http://a/\r\nAccept: */*") << 0
        << QByteArray("Referer: http://a/\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                      "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
}

void TestHttpText::composeRequestHeaders()
{
    QFETCH(QByteArray, headers);
    QFETCH(int, method);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes(ComposeRequestHeaders(headers.toStdString(), kUrl, method)), expected);
}

// NormalizeSetCookie respells "set-cookie" in any case as "Set-Cookie", even inside a longer name
// such as X-sEt-CoOkIe-Note. ExtractResponseCookies takes the name=value before the first ";" of
// each Set-Cookie line, keeps inner spaces and joins the items with "; ". The X-Set-Cookie-Note
// line contributes nothing.
void TestHttpText::responseCookies_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QByteArray>("normalised");
    QTest::addColumn<QByteArray>("cookies");
    QTest::newRow("attributes left out")
        << QByteArray("Set-Cookie: sid=42; path=/; HttpOnly\r\nSet-Cookie: lang=cn")
        << QByteArray("Set-Cookie: sid=42; path=/; HttpOnly\r\nSet-Cookie: lang=cn")
        << QByteArray("sid=42; lang=cn");
    QTest::newRow("lower-case name") << QByteArray("set-cookie: x=1; Path=/")
                                     << QByteArray("Set-Cookie: x=1; Path=/") << QByteArray("x=1");
    QTest::newRow("upper-case name, no attributes")
        << QByteArray("Content-Type: text/plain\r\nSET-COOKIE: y=2")
        << QByteArray("Content-Type: text/plain\r\nSet-Cookie: y=2") << QByteArray("y=2");
    QTest::newRow("space inside the value kept")
        << QByteArray("Set-Cookie: x=a b") << QByteArray("Set-Cookie: x=a b")
        << QByteArray("x=a b");
    QTest::newRow("no Set-Cookie lines")
        << QByteArray("Content-Length: 0\r\nServer: t")
        << QByteArray("Content-Length: 0\r\nServer: t") << QByteArray();
    QTest::newRow("another header naming Set-Cookie sets nothing")
        << QByteArray("X-sEt-CoOkIe-Note: a=1\r\nSet-cookie: b=2")
        << QByteArray("X-Set-Cookie-Note: a=1\r\nSet-Cookie: b=2") << QByteArray("b=2");
}

void TestHttpText::responseCookies()
{
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, normalised);
    QFETCH(QByteArray, cookies);
    // Extraction is fed the rewritten text, so lower- and upper-case spellings in the raw headers
    // reach it already as "Set-Cookie".
    const std::string rewritten = NormalizeSetCookie(headers.toStdString());
    QCOMPARE(bytes(rewritten), normalised);
    QCOMPARE(bytes(ExtractResponseCookies(rewritten)), cookies);
}

// Builds main() around a QCoreApplication, because these tests need no GUI.
QTEST_GUILESS_MAIN(TestHttpText)
#include "tst_httptext.moc"
