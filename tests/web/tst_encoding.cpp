/*
 * Checks the byte-level encoders of web/Encoding.h with data-driven Qt tests: each _data slot
 * fills a table, and the slot of the same name fetches a row and compares through bytes(), so
 * mismatches print as byte arrays. UrlEncode is fed GBK and must escape every byte of the UTF-8
 * form, letters included, or return an empty string when the input is not valid GBK. UrlDecode
 * turns well-formed %XX escapes into bytes and leaves broken ones as written. When asked, it also
 * converts the result from UTF-8 to GBK, with ? for what cannot be converted.
 */
#include "web/Encoding.h"

#include "TestText.h"
#include "platform/TextCodec.h"

#include <QtTest>

using namespace nimra::web;

class TestEncoding : public QObject {
    Q_OBJECT
private slots:
    void base64_data();
    void base64();
    void base64LengthForEveryRemainder();
    void urlEncode_data();
    void urlEncode();
    void urlDecode_data();
    void urlDecode();
    void urlDecodeNeverReadsPastTheEnd();
    void urlRoundTrip();
};

void TestEncoding::base64_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("single zero byte") << QByteArray(1, '\0') << QByteArray("AA==");
    QTest::newRow("FF FF FF") << QByteArray("\xFF\xFF\xFF") << QByteArray("////");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("YWJj");
    QTest::newRow("ab") << QByteArray("ab") << QByteArray("YWI=");
    QTest::newRow("a") << QByteArray("a") << QByteArray("YQ==");
    QTest::newRow("proxy credentials")
        << QByteArray("user:pa:ss") << QByteArray("dXNlcjpwYTpzcw==");
    // All four 6-bit groups of these three bytes are 62, and all groups of FF FF FF are 63: the
    // two values the alphabet writes as + and /.
    QTest::newRow("high bytes use + and /") << QByteArray("\xFB\xEF\xBE") << QByteArray("++++");
    QTest::newRow("GBK text as bytes") << gbk("中") << QByteArray("1tA=");
    // 60 bytes give 80 output characters with no line break inserted, past the 76 at which
    // MIME-style encoders would wrap.
    QTest::newRow("no line breaks") << QByteArray(60, 'x') << QByteArray("eHh4").repeated(20);
}

void TestEncoding::base64()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes(Base64Encode(input.toStdString())), expected);
}

void TestEncoding::base64LengthForEveryRemainder()
{
    std::string input;
    for (int n = 0; n < 10; ++n) {
        const std::string out = Base64Encode(input);
        // Four output characters for every started group of three input bytes. Examples: n = 4
        // gives (4 + 2) / 3 * 4 = 8, n = 3 gives 4 and n = 0 gives 0, so remainders 0, 1 and 2,
        // and with them the padding, are all covered.
        QCOMPARE(out.size(), std::size_t((n + 2) / 3 * 4));
        // n * 37 runs past the char range, so the later bytes include high ones.
        input += static_cast<char>(n * 37);
    }
}

void TestEncoding::urlEncode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("space") << QByteArray(" ") << QByteArray("%20");
    QTest::newRow("GBK 中 becomes its UTF-8 bytes")
        << QByteArray("\xD6\xD0") << QByteArray("%E4%B8%AD");
    // Even unreserved characters are escaped, so the output always has three characters per UTF-8
    // byte.
    QTest::newRow("letters are encoded too") << QByteArray("abc") << QByteArray("%61%62%63");
    QTest::newRow("slash is encoded") << QByteArray("a/b") << QByteArray("%61%2F%62");
    QTest::newRow("full-width space") << QByteArray("\xA1\xA1") << QByteArray("%E3%80%80");
    QTest::newRow("GB18030 four-byte character U+20000")
        << QByteArray("\x95\x32\x82\x36") << QByteArray("%F0%A0%80%80");
    // Invalid GBK input yields an empty string rather than a partial encoding.
    QTest::newRow("lone lead byte at the end is not GBK") << QByteArray("a\xD6") << QByteArray();
    QTest::newRow("bad trail byte is not GBK") << QByteArray("\xD6\x20") << QByteArray();
    QTest::newRow("0xFF is not GBK") << QByteArray("a\xFF") << QByteArray();
}

void TestEncoding::urlEncode()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes(UrlEncode(input.toStdString())), expected);
}

void TestEncoding::urlDecode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("fromUtf8");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("no percent unchanged") << QByteArray("a+b c") << false << QByteArray("a+b c");
    QTest::newRow("%41%42") << QByteArray("%41%42") << false << QByteArray("AB");
    QTest::newRow("lower-case hex") << QByteArray("%4a") << false << QByteArray("J");
    // An escaped zero byte is dropped instead of being placed in the string.
    QTest::newRow("%00 adds nothing") << QByteArray("a%00b") << false << QByteArray("ab");
    QTest::newRow("UTF-8 kept as bytes")
        << QByteArray("%E4%B8%AD") << false << QByteArray("\xE4\xB8\xAD");
    QTest::newRow("UTF-8 to GBK") << QByteArray("%E4%B8%AD") << true << QByteArray("\xD6\xD0");
    QTest::newRow("raw UTF-8 to GBK")
        << QByteArray("x\xE4\xB8\xADy") << true << QByteArray("x\xD6\xD0y");
    QTest::newRow("byte-order mark becomes ?")
        << QByteArray("%EF%BB%BF{\"a\":1}") << true << QByteArray("?{\"a\":1}");
    QTest::newRow("character GBK lacks becomes ?")
        << QByteArray("%F0%9F%98%80!") << true << QByteArray("?!");
    QTest::newRow("invalid UTF-8 byte becomes ?")
        << QByteArray("a%FFb") << true << QByteArray("a?b");
    QTest::newRow("cut UTF-8 character becomes ?")
        << QByteArray("a%E4%B8") << true << QByteArray("a??");
    QTest::newRow("lone percent at the end") << QByteArray("100%") << false << QByteArray("100%");
    QTest::newRow("one digit at the end") << QByteArray("a%4") << false << QByteArray("a%4");
    QTest::newRow("non-hex digits kept") << QByteArray("%zz%4g") << false << QByteArray("%zz%4g");
    // The first % is kept because the byte after it is not a hex digit, and %41 then decodes to A.
    QTest::newRow("percent before an escape") << QByteArray("%%41") << false << QByteArray("%A");
    // + is never read as a space, whether it is raw or decoded from %2B.
    QTest::newRow("plus stays plus") << QByteArray("a+%2B") << false << QByteArray("a++");
}

void TestEncoding::urlDecode()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, fromUtf8);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes(UrlDecode(input.toStdString(), fromUtf8)), expected);
}

// Views that end in the middle of an escape, cut out of a larger buffer: a read past the end
// would see the hex digits that follow and decode them.
void TestEncoding::urlDecodeNeverReadsPastTheEnd()
{
    const std::string buffer = "ab%41%42";
    const char* expected[] = {"", "a", "ab", "ab%", "ab%4", "abA", "abA%", "abA%4", "abAB"};
    // Each prefix of the buffer is passed as a view with no terminator after it. n = 4 ends the
    // view at "ab%4", where one more byte would be '1' and give 'A'; the expected text therefore
    // keeps the escape as written.
    for (std::size_t n = 0; n <= buffer.size(); ++n)
        QCOMPARE(UrlDecode(std::string_view(buffer.data(), n)), std::string(expected[n]));
}

void TestEncoding::urlRoundTrip()
{
    const std::string text = nimra::text::utf8ToGbk("更新/版本 v5.1.txt");
    // UrlEncode goes from GBK to UTF-8 escapes, and UrlDecode with fromUtf8 goes back to GBK, so
    // the pair must return the original bytes, slash, space and dots included.
    QCOMPARE(bytes(UrlDecode(UrlEncode(text), true)), bytes(text));
}

QTEST_GUILESS_MAIN(TestEncoding)
#include "tst_encoding.moc"
