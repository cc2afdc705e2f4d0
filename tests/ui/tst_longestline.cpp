/*
 * Checks that LongestLine, fed a text in pieces, gives the same longest-line length as a scan of
 * the whole text, with CR and LF each ending a line. A byte-by-byte count serves as the reference.
 * Each row is checked first through longestLineOf on the whole string, then through every pair of
 * cut points.
 */
#include "ui/LongestLine.h"

#include <QtTest>

#include <string>

using nimra::ui::LongestLine;

namespace {

// The longest line the slow way: every byte looked at.
std::size_t bruteForce(const std::string& text)
{
    // A CRLF yields an extra empty line, which can never raise the maximum. The last line counts
    // even with no break after it.
    std::size_t longest = 0, current = 0;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            longest = std::max(longest, current);
            current = 0;
        } else {
            ++current;
        }
    }
    return std::max(longest, current);
}

} // namespace

class TestLongestLine : public QObject {
    Q_OBJECT
private slots:
    void everySplitGivesTheWholeTextsAnswer_data();
    void everySplitGivesTheWholeTextsAnswer();
};

void TestLongestLine::everySplitGivesTheWholeTextsAnswer_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line") << QByteArray("abcdef");
    QTest::newRow("LF lines") << QByteArray("ab\nabcd\nabc\n");
    QTest::newRow("CR inside a long LF line") << QByteArray("ab\nabcdef\rabcdefg\nabc");
    QTest::newRow("CRLF") << QByteArray("abc\r\nabcdef\r\nab");
    QTest::newRow("lone CRs only") << QByteArray("a\rabcd\rab\rabcdefgh");
    QTest::newRow("short line after a CR, unfinished") << QByteArray("abcdefgh\nab\rabc");
    QTest::newRow("breaks only") << QByteArray("\r\n\n\r\r");
    QTest::newRow("longest last, no break") << QByteArray("a\nab\rabcdefghij");
}

void TestLongestLine::everySplitGivesTheWholeTextsAnswer()
{
    QFETCH(QByteArray, text);
    const std::string s = text.toStdString();
    const std::size_t expected = bruteForce(s);
    QCOMPARE(nimra::ui::longestLineOf(s), expected);
    // A loader is fed in pieces; any two cuts give the same answer.
    for (std::size_t a = 0; a <= s.size(); ++a) {
        for (std::size_t b = a; b <= s.size(); ++b) {
            LongestLine counter;
            counter.feed(std::string_view(s).substr(0, a));
            counter.feed(std::string_view(s).substr(a, b - a));
            counter.feed(std::string_view(s).substr(b));
            QVERIFY2(counter.value() == expected, qPrintable(QStringLiteral("cuts at %1 and %2").arg(a).arg(b)));
        }
    }
}

QTEST_APPLESS_MAIN(TestLongestLine)
#include "tst_longestline.moc"
