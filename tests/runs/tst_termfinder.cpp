/*
 * Tests how "|||"-separated highlight terms are split and made distinct, and how each term's
 * case-insensitive occurrences in UTF-8 text are found as byte ranges. The helpers turn Qt strings
 * into std::string, split and dedupe the terms, and run TermFinder::findAll in one call. Other
 * cases drive a TermFinder through repeated scan calls that resume at its position, and check they
 * give the same occurrences as findAll.
 */
#include "runs/TermFinder.h"

#include <QTest>

#include <string>
#include <vector>

using nimra::runs::Occurrence;
using nimra::runs::TermFinder;

namespace {

// Occurrences as "start-end" byte ranges, in the order found.
QStringList ranges(const std::vector<Occurrence>& found)
{
    // Each occurrence becomes "start-end" in bytes, so one at bytes 4 to 7 reads "4-7".
    QStringList out;
    for (const Occurrence& o : found)
        out << QStringLiteral("%1-%2").arg(o.start).arg(o.end);
    return out;
}

std::vector<std::string_view> termsOf(const std::string& highlightTerms)
{
    // The pieces are views into highlightTerms, so the caller must keep that string alive while
    // the terms are used.
    return nimra::runs::distinctTerms(nimra::runs::splitHighlightTerms(highlightTerms));
}

// The views and occurrences refer to the strings they were made from: the text lives in *keep,
// owned by the caller, and the terms in a static string that each call overwrites.
std::vector<Occurrence> find(const QString& text, const QString& highlightTerms, std::string* keep)
{
    *keep = text.toStdString();
    static std::string terms;
    terms = highlightTerms.toStdString();
    return TermFinder::findAll(*keep, termsOf(terms));
}

} // namespace

// Each slot ending in _data fills the rows that QTest feeds, one at a time, to the slot of the
// same name without the suffix.
class TestTermFinder : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void finds_data();
    void finds();
    void finalSelectionIsLastOccurrenceOfLastTerm();
    void sliceSizeDoesNotChangeTheResult();
    void distinctTermsKeepTheLastPlace();
    void matchedTextsAreAppendedOnce();
    void badBytesAndLongTermsAreHarmless();
    void manyTermsInOneSweep();
};

// A separator ends a piece without starting an empty one, but a leading one yields an empty first
// piece. Bars are taken from the left, so "a||||" gives "a" and then "|".
void TestTermFinder::split_data()
{
    QTest::addColumn<QString>("terms");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("one term") << QStringLiteral("foo|||") << QStringList{QStringLiteral("foo")};
    QTest::newRow("two terms") << QStringLiteral("foo|||bar|||") << QStringList{QStringLiteral("foo"), QStringLiteral("bar")};
    QTest::newRow("leading separator") << QStringLiteral("|||foo|||") << QStringList{QString(), QStringLiteral("foo")};
    QTest::newRow("no final separator") << QStringLiteral("a|||b") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("separator only") << QStringLiteral("|||") << QStringList{QString()};
    QTest::newRow("four bars") << QStringLiteral("a||||") << QStringList{QStringLiteral("a"), QStringLiteral("|")};
    QTest::newRow("chinese") << QStringLiteral("中文|||字") << QStringList{QStringLiteral("中文"), QStringLiteral("字")};
}

void TestTermFinder::split()
{
    QFETCH(QString, terms);
    QFETCH(QStringList, pieces);
    // The pieces are split from the UTF-8 bytes, so "中文|||字" splits after byte 6.
    const std::string utf8 = terms.toStdString();
    QStringList got;
    for (std::string_view piece : nimra::runs::splitHighlightTerms(utf8))
        got << QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
    QCOMPARE(got, pieces);
}

// Ranges count UTF-8 bytes. In "ÄÖ äö" each letter takes two bytes, giving 0-4 and then 5-9 after
// the space. Each Chinese character takes three, so "中文中文x中文" gives 0-6, 6-12 and 13-19.
void TestTermFinder::finds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("terms");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("two terms") << QStringLiteral("foo bar foo") << QStringLiteral("foo|||bar|||")
                               << QStringList{QStringLiteral("0-3"), QStringLiteral("4-7"), QStringLiteral("8-11")};
    // Matches of one term do not overlap: after "aa" at 0-2 the search resumes at 2, so "aaa" has
    // one match and "aaaa" has two.
    QTest::newRow("no overlap") << QStringLiteral("aaa") << QStringLiteral("aa|||") << QStringList{QStringLiteral("0-2")};
    QTest::newRow("aaaa gives two") << QStringLiteral("aaaa") << QStringLiteral("aa|||")
                                    << QStringList{QStringLiteral("0-2"), QStringLiteral("2-4")};
    QTest::newRow("case ignored") << QStringLiteral("xAbx") << QStringLiteral("ab|||") << QStringList{QStringLiteral("1-3")};
    QTest::newRow("upper term") << QStringLiteral("xabx") << QStringLiteral("AB|||") << QStringList{QStringLiteral("1-3")};
    QTest::newRow("non-ascii case") << QStringLiteral("ÄÖ äö") << QStringLiteral("äö|||")
                                    << QStringList{QStringLiteral("0-4"), QStringLiteral("5-9")};
    QTest::newRow("chinese back to back") << QStringLiteral("中文中文x中文") << QStringLiteral("中文|||")
                                          << QStringList{QStringLiteral("0-6"), QStringLiteral("6-12"), QStringLiteral("13-19")};
    QTest::newRow("chinese not across characters") << QStringLiteral("文中") << QStringLiteral("中文|||") << QStringList{};
    QTest::newRow("leading separator") << QStringLiteral("xfoo") << QStringLiteral("|||foo|||") << QStringList{QStringLiteral("1-4")};
    QTest::newRow("missing term") << QStringLiteral("abc") << QStringLiteral("zz|||") << QStringList{};
    QTest::newRow("no terms") << QStringLiteral("abc") << QString() << QStringList{};
    QTest::newRow("empty text") << QString() << QStringLiteral("a|||") << QStringList{};
    QTest::newRow("line breaks kept") << QStringLiteral("a\r\nb a\r\nb") << QStringLiteral("a\r\nb|||")
                                      << QStringList{QStringLiteral("0-4"), QStringLiteral("5-9")};
    // Each term is searched on its own: "ab" and "bc" both colour in "abc".
    QTest::newRow("terms overlap each other") << QStringLiteral("abc") << QStringLiteral("ab|||bc|||")
                                              << QStringList{QStringLiteral("0-2"), QStringLiteral("1-3")};
}

void TestTermFinder::finds()
{
    QFETCH(QString, text);
    QFETCH(QString, terms);
    QFETCH(QStringList, found);
    std::string keep;
    // keep holds the text for as long as the returned occurrences are compared.
    QCOMPARE(ranges(find(text, terms, &keep)), found);
}

void TestTermFinder::finalSelectionIsLastOccurrenceOfLastTerm()
{
    const std::string text = "bar foo bar foo";
    std::string terms = "foo|||bar|||zzz|||";
    TermFinder finder(termsOf(terms));
    std::vector<Occurrence> found;
    // The second argument is the slice in bytes; a slice the size of the whole text finishes in
    // one call, which returns true.
    QVERIFY(finder.scan(text, text.size(), found));
    // "zzz" does not occur, so the pass ends on the last "bar".
    QVERIFY(finder.finalSelection().has_value());
    QCOMPARE(finder.finalSelection()->start, std::size_t{8});
    QCOMPARE(finder.finalSelection()->end, std::size_t{11});

    // The same found vector is reused; only finalSelection is checked here.
    TermFinder none(termsOf(std::string("zzz|||")));
    QVERIFY(none.scan(text, text.size(), found));
    QVERIFY(!none.finalSelection().has_value());
}

void TestTermFinder::sliceSizeDoesNotChangeTheResult()
{
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "中文 Foo 中文中文 foo\r\n";
    const std::string terms = "中文|||foo|||文 F|||";
    const std::vector<Occurrence> whole = TermFinder::findAll(text, termsOf(terms));
    // With a one-byte slice every call stops inside a three-byte character, yet the result must
    // equal the one-call result.
    for (std::size_t slice : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        TermFinder finder(termsOf(terms));
        std::vector<Occurrence> found;
        while (!finder.scan(text, slice, found)) {
        }
        QCOMPARE(ranges(found), ranges(whole));
    }
    // A call whose time is up stops early, but never before its first characters and never
    // inside one: the occurrences are the same.
    TermFinder finder(termsOf(terms));
    std::vector<Occurrence> found;
    std::size_t calls = 0;
    for (std::size_t before = 0;; before = finder.position()) {
        // A deadline of now is already past when the call starts, so each call does the least work
        // it allows.
        const bool done = finder.scan(text, text.size(), found, std::chrono::steady_clock::now());
        QVERIFY(finder.position() > before);
        // A byte of the form 10xxxxxx continues a UTF-8 character, so position must stay on a lead
        // byte or the end of the text.
        QVERIFY(finder.position() == text.size() || (static_cast<unsigned char>(text[finder.position()]) & 0xC0) != 0x80);
        ++calls;
        if (done)
            break;
    }
    QCOMPARE(ranges(found), ranges(whole));
    // Each line is 29 bytes, so the text is 14,500 bytes; more than 100 calls shows an expired
    // call stops long before the end.
    QVERIFY(calls > 100);
    QCOMPARE(whole.size(), std::size_t{500 * 7}); // "文 F" also occurs as "文 f"
}

void TestTermFinder::distinctTermsKeepTheLastPlace()
{
    // Splitting gives a, B, an empty piece, b, c and A. The empty piece is dropped, and B and b
    // count as the same term as A and a, so only the last spelling and place of each is kept.
    const std::string terms = "a|||B||||||b|||c|||A|||";
    QStringList got;
    for (std::string_view t : termsOf(terms))
        got << QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    QCOMPARE(got, (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("A")}));
}

void TestTermFinder::matchedTextsAreAppendedOnce()
{
    nimra::regex::RegexObject regex;
    QVERIFY(regex.Search("\\w+|(?=!)", "ab cd ab ab cd ef!", true, false, true));
    // The matches are ab cd ab ab cd ef, whose last places order them ab, cd, ef. The "cd" already
    // in terms moves to its new place, which leaves zz first.
    std::string terms = "cd|||zz|||";
    nimra::runs::appendMatchedTexts(terms, *regex.matches());
    // Earlier terms stay; each text comes once, at the place of its last appearance, and the
    // empty match adds nothing.
    QCOMPARE(QString::fromStdString(terms), QStringLiteral("zz|||ab|||cd|||ef|||"));
}

void TestTermFinder::badBytesAndLongTermsAreHarmless()
{
    // The explicit length of 7 covers 'a', a stray byte, a cut-off three-byte sequence, a space,
    // 'a' and a cut-off two-byte sequence.
    const std::string text("a\xff\xe4\xb8 a\xc3", 7);
    std::string terms = "a|||\xe4\xb8\xad|||a very long term that cannot fit|||";
    // Only the two a's match: the three-byte term cannot match the two bytes cut off before the
    // space, and the long term is longer than the text.
    QCOMPARE(ranges(TermFinder::findAll(text, termsOf(terms))), (QStringList{QStringLiteral("0-1"), QStringLiteral("5-6")}));
}

void TestTermFinder::manyTermsInOneSweep()
{
    std::string text;
    std::string terms;
    for (int i = 0; i < 20000; ++i) {
        text += "w" + std::to_string(i) + " ";
        terms += "W" + std::to_string(i) + "|||";
    }
    const std::vector<Occurrence> found = TermFinder::findAll(text, termsOf(terms));
    // Every word is found, and "w1" also inside "w10", "w11", ... since each term stands alone.
    QVERIFY(found.size() > 20000);
    std::size_t exact = 0;
    for (const Occurrence& o : found)
        exact += (o.start == 0 || text[o.start - 1] == ' ') && text[o.end] == ' ' ? 1 : 0;
    QCOMPARE(exact, std::size_t{20000});
}

QTEST_GUILESS_MAIN(TestTermFinder)
#include "tst_termfinder.moc"
