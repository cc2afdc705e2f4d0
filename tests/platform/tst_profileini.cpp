/*
 * Tests the ini reader and writer, both on text held in memory and on files. The reader looks up
 * one key in a named section and returns a default when the key is missing. The writer replaces or
 * adds one key and keeps every other line as it was. A value is quoted whenever the reader's
 * trimming would otherwise change it. The reader caps a returned value without splitting a
 * two-byte character. A failed atomic write leaves the old file in place. Several tests pass the
 * writer's output back through ini::profileStringFromText, so the reader checks the writer.
 */
#include "platform/FileIo.h"
#include "platform/ProfileIni.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace nimra;

class TestProfileIni : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void write_data();
    void write();
    void longValueIsCutOnACharacter();
    void fileRoundTrip();
    void valuesComeBackWhole_data();
    void valuesComeBackWhole();
    void quotedLongValueKeepsTheLimit();
    void failedWriteKeepsTheOldFile();
};

void TestProfileIni::read_data()
{
    // Each row reads key k of section ReData with the default dflt, so an expected dflt means the
    // key was not found.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << QByteArray("[ReData]\r\nk=v\r\n") << QByteArray("v");
    // Section and key names match regardless of case. Blanks around the key and the value are
    // dropped, and a pair of enclosing quotes is removed.
    QTest::newRow("case of names, spaces, quotes") << QByteArray("[redata]\n K = \"a b\" \n") << QByteArray("a b");
    QTest::newRow("other section") << QByteArray("[X]\nk=v\n") << QByteArray("dflt");
    // Only the first of two equal keys counts.
    QTest::newRow("first of two") << QByteArray("[ReData]\nk=1\nk=2\n") << QByteArray("1");
    // Only the first equals sign separates key from value.
    QTest::newRow("equals inside value") << QByteArray("[ReData]\nk=a=b\n") << QByteArray("a=b");
    // The explicit length of 9 keeps the leading NUL, where the char* constructor would stop. No
    // ReData section can be read from these bytes, so the default comes back.
    QTest::newRow("binary garbage") << QByteArray("\x00\xFF[\x01]\n=\n\xFE", 9) << QByteArray("dflt");
    QTest::newRow("empty file") << QByteArray() << QByteArray("dflt");
}

void TestProfileIni::read()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(ini::profileStringFromText(ini.toStdString(), "ReData", "k", "dflt")),
             expected);
}

void TestProfileIni::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");
    // A new file gets CRLF line ends. The next rows show that an edited file keeps its LF ends.
    QTest::newRow("new file") << QByteArray() << QByteArray("v") << QByteArray("[ReData]\r\nk=v\r\n");
    QTest::newRow("replace keeps the rest")
        << QByteArray("; c\n[A]\nx=1\n[ReData]\nk=old\ny=2\n") << QByteArray("new")
        << QByteArray("; c\n[A]\nx=1\n[ReData]\nk=new\ny=2\n");
    // The new key goes after the section's last key line, ahead of the blank line before the next
    // section. A last line without a line end is given one.
    QTest::newRow("add to existing section before the next")
        << QByteArray("[ReData]\ny=2\n\n[B]\nz=3") << QByteArray("v")
        << QByteArray("[ReData]\ny=2\nk=v\n\n[B]\nz=3\n");
    // Only the value's first line is stored, so a line break inside the value cannot add a section
    // or a key.
    QTest::newRow("value is one line") << QByteArray() << QByteArray("a\r\n[Evil]\nk=x")
                                       << QByteArray("[ReData]\r\nk=a\r\n");
}

void TestProfileIni::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);
    QCOMPARE(QByteArray::fromStdString(ini::withProfileString(before.toStdString(), "ReData", "k",
                                                              value.toStdString())),
             after);
}

void TestProfileIni::longValueIsCutOnACharacter()
{
    // 10,238 ASCII bytes and then a two-byte character: the character would end at byte 10,240,
    // beyond what the buffer gives back, so it goes whole.
    const std::string value = std::string(10238, 'x') + "\xD6\xD0" + "tail";
    const std::string ini = "[ReData]\nk=" + value + "\n";
    QCOMPARE(ini::profileStringFromText(ini, "ReData", "k", ""), std::string(10238, 'x'));
    const std::string ascii(20000, 'y');
    // With single-byte characters the cap is exact: 20,000 bytes come back as 10,239. A value
    // whose line has no line end at the end of the text is still read.
    QCOMPARE(ini::profileStringFromText("[ReData]\nk=" + ascii, "ReData", "k", "").size(), std::size_t(10239));
}

void TestProfileIni::fileRoundTrip()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("a/ReData.ini")).toStdString();
    // The write fails instead of creating the missing folder, so makePath must come first.
    QVERIFY(!ini::writeProfileString(path, "ReData", "k", "v")); // no folder yet
    QVERIFY(file::makePath(dir.filePath(QStringLiteral("a")).toStdString()));
    // Key and value are stored as the given bytes, not as ASCII.
    QVERIFY(ini::writeProfileString(path, "ReData", "\xB1\xED", "\xD6\xD0"));
    QCOMPARE(ini::readProfileString(path, "ReData", "\xB1\xED", ""), std::string("\xD6\xD0"));
    QCOMPARE(QDir(dir.filePath(QStringLiteral("a"))).entryList(QDir::Files).size(), 1); // no temp left
}

void TestProfileIni::valuesComeBackWhole_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("stored"); // the line as a Windows-style reader meets it
    // A value is written bare unless the reader would change it: blanks at either end, or matching
    // double or single quotes at both ends. In those cases the whole value gets one more pair of
    // double quotes.
    QTest::newRow("plain stays bare") << QByteArray("a+b") << QByteArray("k=a+b");
    QTest::newRow("spaces and quotes") << QByteArray("  \"a+b\"  ") << QByteArray("k=\"  \"a+b\"  \"");
    QTest::newRow("leading space") << QByteArray(" x") << QByteArray("k=\" x\"");
    QTest::newRow("trailing tab") << QByteArray("x\t") << QByteArray("k=\"x\t\"");
    QTest::newRow("enclosed in quotes") << QByteArray("\"x\"") << QByteArray("k=\"\"x\"\"");
    QTest::newRow("two quotes") << QByteArray("\"\"") << QByteArray("k=\"\"\"\"");
    QTest::newRow("single quotes") << QByteArray("'x'") << QByteArray("k=\"'x'\"");
    // A lone quote, or a quote at one end only, is not a pair, so the reader strips nothing and
    // the value stays bare.
    QTest::newRow("one quote alone stays bare") << QByteArray("\"") << QByteArray("k=\"");
    QTest::newRow("quote at one end stays bare") << QByteArray("\"x") << QByteArray("k=\"x");
    QTest::newRow("only spaces") << QByteArray("   ") << QByteArray("k=\"   \"");
    QTest::newRow("blank, quoted, blank") << QByteArray(" \"(\\d+)\" ") << QByteArray("k=\" \"(\\d+)\" \"");
}

void TestProfileIni::valuesComeBackWhole()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, stored);
    const std::string ini = ini::withProfileString("", "ReData", "k", value.toStdString());
    // The stored line must appear whole and end in CRLF; on failure the whole text is printed.
    QVERIFY2(ini.find(stored.toStdString() + "\r\n") != std::string::npos, ini.c_str());
    QCOMPARE(QByteArray::fromStdString(ini::profileStringFromText(ini, "ReData", "k", "dflt")), value);
    // The same over a file that holds the key already.
    const std::string over = ini::withProfileString("[ReData]\r\nk=old\r\n", "ReData", "k", value.toStdString());
    QCOMPARE(QByteArray::fromStdString(ini::profileStringFromText(over, "ReData", "k", "dflt")), value);
}

void TestProfileIni::quotedLongValueKeepsTheLimit()
{
    // The quotes are the file's, not the value's: the reader still gives back at most 10,239
    // bytes of the value itself.
    const std::string value = " " + std::string(12000, 'z');
    // The leading blank forces quoting, so 12,001 value bytes sit between the quotes. The reader
    // still returns only the first 10,239 bytes, blank included.
    const std::string ini = ini::withProfileString("", "ReData", "k", value);
    QCOMPARE(ini::profileStringFromText(ini, "ReData", "k", ""), value.substr(0, 10239));
}

void TestProfileIni::failedWriteKeepsTheOldFile()
{
    if (::geteuid() == 0)
        QSKIP("root writes into read-only folders; the full-disk test covers this path");
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("f")).toStdString();
    QVERIFY(file::writeAtomically(path, "old"));
    ::chmod(dir.path().toLocal8Bit().constData(), 0500);
    QVERIFY(!file::writeAtomically(path, "new"));
    ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    // The old content is still there, whole.
    QCOMPARE(*file::readAll(path), std::string("old"));
}

QTEST_GUILESS_MAIN(TestProfileIni)
#include "tst_profileini.moc"
