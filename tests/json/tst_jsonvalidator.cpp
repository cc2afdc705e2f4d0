/*
 * Table-driven checks that isStrictJson accepts exactly one standard JSON value with optional
 * whitespace around it. It must refuse script, the shortcuts that script literals allow, bad
 * escapes and malformed UTF-8. Other tests pin the default nesting limit and the optional explicit
 * depth argument. They also check that very deep or very long inputs are answered without
 * recursing. QtTest pairs texts_data with texts by name, so each row added there becomes one run
 * of texts.
 */
#include "json/JsonValidator.h"

#include <QtTest>

#include <string>

using namespace nimra::json;

namespace {
// Opens depth brackets and closes as many, so nested(3) is "[[[]]]": a valid array exactly depth
// levels deep.
std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}
} // namespace

class TestJsonValidator : public QObject {
    Q_OBJECT
private slots:
    void texts_data();
    void texts();
    void depthLimit();
    void hugeInputsAreScannedWithoutRecursion();
};

void TestJsonValidator::texts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");

    // Accepted: exactly one standard value, whitespace around it.
    QTest::newRow("empty object") << QByteArray("{}") << true;
    QTest::newRow("empty array") << QByteArray("[]") << true;
    QTest::newRow("zero") << QByteArray("0") << true;
    QTest::newRow("false") << QByteArray("false") << true;
    QTest::newRow("null") << QByteArray("null") << true;
    // -0 and 0.0 pass while "01" and "1." below fail, so a zero may start a number but may not be
    // followed by another digit, and a dot needs digits after it.
    QTest::newRow("numbers") << QByteArray("[-0,1.5,-2e10,3E+2,4e-3,0.0]") << true;
    QTest::newRow("escapes") << QByteArray(R"(["\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"])") << true;
    QTest::newRow("manifest") << QByteArray(" \r\n{\"name\":\"Nimra\", \"version\" : \"5.2.0\",\n"
                                            "\t\"url\":\"http://h/x.exe\"}\n ")
                              << true;
    QTest::newRow("nested") << QByteArray(R"({"a":[{"b":{}},[],[null,true]],"c":{"d":[1]}})")
                            << true;
    // Raw multibyte UTF-8, including a four-byte sequence, is accepted inside keys and values.
    QTest::newRow("utf-8 text") << QByteArray(
                                       "{\"\xE5\x90\x8D\":\"\xE5\x80\xBC \xF0\x9F\x98\x80\"}")
                                << true;

    // Refused: script, and the liberties script literals take.
    QTest::newRow("nothing") << QByteArray("") << false;
    QTest::newRow("whitespace only") << QByteArray(" \n ") << false;
    QTest::newRow("loop after value") << QByteArray("1;while(1){}") << false;
    QTest::newRow("function call") << QByteArray("(function(){return 1})()") << false;
    QTest::newRow("allocation bomb") << QByteArray("new Array(1e9).join('x')") << false;
    QTest::newRow("arithmetic") << QByteArray("1+1") << false;
    QTest::newRow("assignment") << QByteArray("da=1") << false;
    QTest::newRow("two values") << QByteArray("{} {}") << false;
    QTest::newRow("single quotes") << QByteArray("['a']") << false;
    QTest::newRow("unquoted key") << QByteArray("{a:1}") << false;
    QTest::newRow("trailing comma in array") << QByteArray("[1,]") << false;
    QTest::newRow("trailing comma in object") << QByteArray("{\"a\":1,}") << false;
    QTest::newRow("missing value") << QByteArray("{\"a\":}") << false;
    QTest::newRow("missing colon") << QByteArray("{\"a\" 1}") << false;
    QTest::newRow("leading comma") << QByteArray("[,1]") << false;
    QTest::newRow("comment") << QByteArray("/*x*/{}") << false;
    QTest::newRow("leading zero") << QByteArray("01") << false;
    QTest::newRow("bare minus") << QByteArray("-") << false;
    QTest::newRow("dot without digits") << QByteArray("1.") << false;
    QTest::newRow("exponent without digits") << QByteArray("1e+") << false;
    QTest::newRow("plus sign") << QByteArray("+1") << false;
    QTest::newRow("hex") << QByteArray("0x10") << false;
    QTest::newRow("NaN") << QByteArray("NaN") << false;
    QTest::newRow("Infinity") << QByteArray("[Infinity]") << false;
    QTest::newRow("undefined") << QByteArray("undefined") << false;
    QTest::newRow("truncated literal") << QByteArray("tru") << false;
    QTest::newRow("capital literal") << QByteArray("True") << false;
    QTest::newRow("unclosed array") << QByteArray("[1,2") << false;
    QTest::newRow("unclosed string") << QByteArray("\"abc") << false;
    QTest::newRow("mismatched brackets") << QByteArray("[}") << false;
    QTest::newRow("raw line break in string") << QByteArray("\"a\nb\"") << false;
    QTest::newRow("raw tab in string") << QByteArray("\"a\tb\"") << false;
    QTest::newRow("unknown escape") << QByteArray(R"("\x41")") << false;
    QTest::newRow("short unicode escape") << QByteArray(R"("\u12")") << false;
    // The explicit length of 3 keeps the trailing NUL byte, which the plain char* constructor
    // would stop at.
    QTest::newRow("nul after value") << QByteArray("{}\0", 3) << false;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << false;
    QTest::newRow("invalid utf-8 in string") << QByteArray("\"\xFF\"") << false;
    QTest::newRow("overlong utf-8") << QByteArray("\"\xC0\xAF\"") << false;
    QTest::newRow("encoded surrogate") << QByteArray("\"\xED\xA0\x80\"") << false;
    QTest::newRow("cut utf-8 at end") << QByteArray("\"\xE5\x90") << false;
    // The length is given so the leading zero byte does not cut the array short.
    QTest::newRow("binary garbage") << QByteArray("\x00\x01\xFE\xFF{[\"", 7) << false;
}

void TestJsonValidator::texts()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    // Passes the bytes with an explicit size so embedded NUL bytes reach the validator instead of
    // ending the string.
    QCOMPARE(
        isStrictJson(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))),
        valid);
}

void TestJsonValidator::depthLimit()
{
    // Exactly kMaxJsonDepth levels pass and one more fails, so the default limit is inclusive.
    QVERIFY(isStrictJson(nested(kMaxJsonDepth)));
    QVERIFY(!isStrictJson(nested(kMaxJsonDepth + 1)));
    // The text nests object, object, array: three levels, so a limit of 3 passes and 2 fails.
    QVERIFY(isStrictJson("{\"a\":{\"b\":[1]}}", 3));
    QVERIFY(!isStrictJson("{\"a\":{\"b\":[1]}}", 2));
    QVERIFY(isStrictJson("[[],[],[]]", 2)); // depth, not the number of containers
}

void TestJsonValidator::hugeInputsAreScannedWithoutRecursion()
{
    // Would overflow the stack of a recursive parser long before the depth check mattered.
    QVERIFY(!isStrictJson(std::string(10'000'000, '[')));
    // Balanced, otherwise valid, so the refusal comes from the depth limit alone.
    QVERIFY(!isStrictJson(nested(10'000)));
    std::string big = "[";
    // Each element is 15 bytes, giving about three million bytes of shallow valid JSON; the final
    // "0]" avoids a trailing comma.
    for (int i = 0; i < 200'000; ++i)
        big += "{\"k\":[1,\"v\"]},";
    big += "0]";
    QVERIFY(isStrictJson(big));
}

// Runs the tests without a GUI application; the moc include is needed because a Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestJsonValidator)
#include "tst_jsonvalidator.moc"
