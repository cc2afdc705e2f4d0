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
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") << QByteArray("\x84\x31\x95\x33");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestTextCodec::roundTrip()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, gb18030);
    const std::string encoded = utf8ToGb18030(utf8.toStdString());
    QCOMPARE(QByteArray::fromStdString(encoded), gb18030);
    QCOMPARE(gbkLength(utf8.toStdString()), std::size_t(gb18030.size()));
    QCOMPARE(QByteArray::fromStdString(gbkToUtf8(encoded)), utf8);
}

void TestTextCodec::gbkProperMarksMissingCharacters()
{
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
    const std::string text("a\xD6\xD0" "b\x94\x39\xFC\x36", 8);
    QCOMPARE(gbkCharBoundary(text, 2), std::size_t(1));
    QCOMPARE(gbkCharBoundary(text, 3), std::size_t(3));
    QCOMPARE(gbkCharBoundary(text, 7), std::size_t(4));
    QCOMPARE(gbkCharBoundary(text, 100), std::size_t(8));
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
