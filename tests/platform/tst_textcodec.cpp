/*
 * Tests conversion between UTF-8 and the GB encodings. utf8ToGb18030 and gbkToUtf8 must round-trip
 * text. gbkLength must give exactly the size utf8ToGb18030 produces, for any input including
 * damaged UTF-8. utf8ToGbk writes ? for what GBK cannot hold, and gbkToUtf8 turns bad bytes into
 * U+FFFD. gbkCharBoundary steps back to the start of a whole character.
 */
#include "platform/TextCodec.h"

#include <QtTest>

using namespace nimra::text;

class TestTextCodec : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void gbkProperMarksMissingCharacters();
    void damagedBytesStillLoad();
    void characterBoundaries();
    void lengthAgreesWithConversion_data();
    void lengthAgreesWithConversion();
    void lengthAgreesForEveryBmpCharacter();
};

void TestTextCodec::roundTrip_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("gb18030");
    QTest::newRow("ascii and line breaks") << QByteArray("a\r\nb\rc\n") << QByteArray("a\r\nb\rc\n");
    QTest::newRow("chinese") << QByteArray("中文") << QByteArray("\xD6\xD0\xCE\xC4");
    QTest::newRow("mixed") << QByteArray("x中y") << QByteArray("x\xD6\xD0y");
    // GBK lacks these; GB18030 keeps them in four bytes, so nothing typed is lost.
    QTest::newRow("emoji") << QByteArray("\xF0\x9F\x98\x80") << QByteArray("\x94\x39\xFC\x36");
    // A byte order mark is converted like any other character, not dropped.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") << QByteArray("\x84\x31\x95\x33");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestTextCodec::roundTrip()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, gb18030);
    const std::string encoded = utf8ToGb18030(utf8.toStdString());
    QCOMPARE(QByteArray::fromStdString(encoded), gb18030);
    // gbkLength counts the encoded size without building the encoded text.
    QCOMPARE(gbkLength(utf8.toStdString()), std::size_t(gb18030.size()));
    QCOMPARE(QByteArray::fromStdString(gbkToUtf8(encoded)), utf8);
}

void TestTextCodec::lengthAgreesWithConversion_data()
{
    QTest::addColumn<QByteArray>("utf8");
    // Damaged input must be counted the same way the converter handles it, whatever it puts in
    // place of the bad bytes.
    QTest::newRow("damaged bytes") << QByteArray("a\xFF\xFE\x80" "b");
    QTest::newRow("cut sequence before ASCII") << QByteArray("\xE4\xB8x\xE4");
    QTest::newRow("overlong forms") << QByteArray("\xC0\x80\xE0\x80\x80\xF0\x80\x80\x80");
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80中");
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80\xF7\xBF\xBF\xBF");
    QTest::newRow("last plane and private use") << QByteArray("\xF4\x8F\xBF\xBF\xEE\x80\x80\xEF\xBF\xBF");
    // The explicit length keeps the NUL, where the char* constructor would stop.
    QTest::newRow("NUL between characters") << QByteArray("中\0文", 7);
}

void TestTextCodec::lengthAgreesWithConversion()
{
    QFETCH(QByteArray, utf8);
    QCOMPARE(gbkLength(utf8.toStdString()), utf8ToGb18030(utf8.toStdString()).size());
}

void TestTextCodec::lengthAgreesForEveryBmpCharacter()
{
    // Counted one character at a time, each as the converter counts it alone.
    for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
        // Surrogate code points have no UTF-8 form of their own, so they are skipped.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const QByteArray utf8 = QString(QChar(char16_t(cp))).toUtf8();
        const std::size_t expected = utf8ToGb18030(utf8.toStdString()).size();
        // The failure names the first code point that disagrees, as four hex digits.
        if (gbkLength(utf8.toStdString()) != expected)
            QFAIL(qPrintable(QStringLiteral("U+%1").arg(uint(cp), 4, 16, QLatin1Char('0'))));
    }
}

void TestTextCodec::gbkProperMarksMissingCharacters()
{
    // The byte order mark and the four-byte character each become one ?, while the braces and 中
    // pass through unchanged.
    QCOMPARE(utf8ToGbk("a\xEF\xBB\xBF{中}\xF0\x9F\x98\x80"), std::string("a?{\xD6\xD0}?"));
    QCOMPARE(utf8ToGbk("bad \xFF byte"), std::string("bad ? byte"));
}

void TestTextCodec::damagedBytesStillLoad()
{
    // A lone lead byte, a byte no encoding uses, and a cut-off character at the end.
    const std::string out = gbkToUtf8(std::string("a\x81 b\xFF c\xD6", 8));
    QCOMPARE(QString::fromUtf8(out), QString::fromUtf8("a\xEF\xBF\xBD b\xEF\xBF\xBD c\xEF\xBF\xBD"));
}

void TestTextCodec::characterBoundaries()
{
    // The layout is: a at 0, a two-byte character at 1..2, b at 3, and a four-byte character at
    // 4..7, giving 8 bytes in all.
    const std::string text("a\xD6\xD0" "b\x94\x39\xFC\x36", 8);
    // The result is the largest boundary not past the offset. Offset 2 falls inside the two-byte
    // character and goes back to 1. Offset 7 goes back to 4. Offset 100 gives the length, 8.
    QCOMPARE(gbkCharBoundary(text, 2), std::size_t(1));
    QCOMPARE(gbkCharBoundary(text, 3), std::size_t(3));
    QCOMPARE(gbkCharBoundary(text, 7), std::size_t(4));
    QCOMPARE(gbkCharBoundary(text, 100), std::size_t(8));
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
