// The literal-first search against the plain loop over a corpus like the benchmark's: every
// match, every group, in every option combination, must be the same.
#include "regex/LiteralPrefilter.h"
#include "regex/RegexObject.h"

#include <QtTest>

#include <random>

using nimra::regex::prefilterFor;
using nimra::regex::RegexObject;

namespace {

// Words, e-mail addresses, dates, numbers, Chinese, the alternation words in three spellings
// (and with the Kelvin sign and long s that ignore-case matches for k and s), with LF, CRLF and
// lone CR line ends.
std::string makeCorpus(std::size_t size)
{
    std::mt19937 rng(20260101);
    const std::vector<std::string> syllables = {"ba", "ke", "si", "str", "th", "an", "ous", "ri", "ver", "al", "pha"};
    const std::vector<std::string> endings = {"", "", "s", "ed", "ing", "er", "ly"};
    const std::vector<std::string> special = {"alpha", "River", "STORM", "garden", "silver", "Nimra", "\xC5\xBFilver",
                                              "\xE2\x84\xAA" "elvin", "kelvin", "Silver.com", "正则", "表达式，",
                                              "@", ".com", "-", "--", "2024-", "ing", "(", ")", "\xC3\xA9t\xC3\xA9"};
    auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
    std::string text;
    while (text.size() < size) {
        const unsigned kind = rng() % 100;
        if (kind < 70) {
            std::string word = pick(syllables) + (rng() % 2 ? pick(syllables) : "") + pick(endings);
            if (rng() % 12 == 0)
                word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            text += word;
        } else if (kind < 80) {
            text += pick(special);
        } else if (kind < 85) {
            text += pick(syllables) + std::to_string(rng() % 100) + "@" + pick(syllables) +
                    (rng() % 3 ? ".com" : ".org");
        } else if (kind < 90) {
            char date[16];
            std::snprintf(date, sizeof date, "%04u-%02u-%02u", unsigned(1990 + rng() % 40), unsigned(1 + rng() % 12),
                          unsigned(1 + rng() % 28));
            text += date;
        } else {
            text += std::to_string(rng() % 100000);
        }
        const unsigned gap = rng() % 40;
        text += gap == 0 ? "\r\n" : gap == 1 ? "\n" : gap == 2 ? "\r" : gap == 3 ? "\n\n" : gap == 4 ? ", " : " ";
    }
    return text;
}

// Every offset of every group of every match, or the failure.
std::vector<std::size_t> outcome(RegexObject& re, const std::string& pattern, const std::string& text,
                                 bool caseSensitive, bool multiline, bool global)
{
    if (!re.Search(pattern, text, caseSensitive, multiline, global))
        return {static_cast<std::size_t>(-2), static_cast<std::size_t>(re.lastError())};
    const auto set = re.matches();
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < set->count(); ++i)
        for (std::size_t j = 0; j <= set->groupCount(); ++j) {
            const std::string_view g = set->group(i, j);
            offsets.push_back(g.data() ? static_cast<std::size_t>(g.data() - set->subject().data()) : 0);
            offsets.push_back(g.size());
        }
    offsets.push_back(set->count());
    return offsets;
}

} // namespace

class TestPrefilterDifferential : public QObject {
    Q_OBJECT
private slots:
    void sameMatches_data();
    void sameMatches();
    void prefilterIsUsedWhereItShould_data();
    void prefilterIsUsedWhereItShould();
};

void TestPrefilterDifferential::sameMatches_data()
{
    QTest::addColumn<QString>("pattern");
    const char* patterns[] = {
        // The benchmark's six.
        "\\w+", "\\b\\w+ing\\b", "(\\w+)@(\\w+)\\.com", "(\\d{4})-(\\d{2})-(\\d{2})", "alpha|river|storm|garden|silver",
        "Nimra",
        // Anchors and boundaries that look outside the candidate line.
        "^alpha", "silver$", "^\\w+ing$", "\\bsilver\\b", "\\Bver", "ver\\B", "^-", "-$", "^\\d{4}-\\d\\d",
        // Case partners outside ASCII, Chinese, several literals, optional parts.
        "kelvin|silver", "s", "表达式", "正则|表达", "é", "Nim(ra)?", "x?Nimra", "a.c", "str.{0,3}ing", "\\.com|\\.org",
        "(al|ri)pha", "[a-z]+@", "ba[a-z]*ing", "(\\w+)@(\\w+)\\.com$", "-\\d+", "ing\\b", "(?:ke|si)ver",
        // Expressions that may match a line break or match empty: the plain loop either way.
        "[^a]ing", "\\s+ing", "x*", "a|", "(?<=-)\\d+", "(?=ing)\\w",
    };
    for (const char* p : patterns)
        QTest::newRow(p) << QString::fromUtf8(p);
}

void TestPrefilterDifferential::sameMatches()
{
    QFETCH(QString, pattern);
    static const std::string corpus = makeCorpus(300 * 1024);
    const std::string p = pattern.toStdString();
    // The plain loop with one engine call over all starts, as PCRE2 runs it alone.
    RegexObject plain;
    plain.setLiteralPrefilter(false);
    nimra::regex::SearchLimits oneCall;
    oneCall.startsPerCall = 0;
    plain.setLimits(oneCall);
    RegexObject literalFirst;
    // Both ways again, with engine calls split into a few starts each, and a share of steps per
    // start so small that most starts are tried again alone with the whole match limit.
    nimra::regex::SearchLimits tiny;
    tiny.startsPerCall = 5;
    tiny.stepsPerCall = 40;
    RegexObject plainSplit;
    plainSplit.setLiteralPrefilter(false);
    plainSplit.setLimits(tiny);
    RegexObject literalFirstSplit;
    literalFirstSplit.setLimits(tiny);
    for (int options = 0; options < 8; ++options) {
        const bool caseSensitive = options & 1, multiline = options & 2, global = options & 4;
        const auto expected = outcome(plain, p, corpus, caseSensitive, multiline, global);
        for (RegexObject* other : {&literalFirst, &plainSplit, &literalFirstSplit}) {
            const auto got = outcome(*other, p, corpus, caseSensitive, multiline, global);
            QVERIFY2(expected == got, qPrintable(QStringLiteral("options %1, way %2: %3 offsets against %4")
                                                     .arg(options)
                                                     .arg(other == &literalFirst ? 1 : other == &plainSplit ? 2 : 3)
                                                     .arg(got.size())
                                                     .arg(expected.size())));
        }
    }
    // Short texts put the candidates at the very start and end of the subject.
    for (const std::string& text : {std::string("silver"), std::string("\nsilver\n"), std::string("a@b.com"),
                                   std::string("2024-01-02\r\n"), std::string("Nimra\rNimra"), std::string("-")}) {
        for (int options = 0; options < 8; ++options) {
            const bool caseSensitive = options & 1, multiline = options & 2, global = options & 4;
            const auto expected = outcome(plain, p, text, caseSensitive, multiline, global);
            QVERIFY(expected == outcome(literalFirst, p, text, caseSensitive, multiline, global));
            QVERIFY(expected == outcome(plainSplit, p, text, caseSensitive, multiline, global));
            QVERIFY(expected == outcome(literalFirstSplit, p, text, caseSensitive, multiline, global));
        }
    }
}

void TestPrefilterDifferential::prefilterIsUsedWhereItShould_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("caseless");
    QTest::addColumn<bool>("used");
    QTest::newRow("e-mail") << "(\\w+)@(\\w+)\\.com" << false << true;
    QTest::newRow("date") << "(\\d{4})-(\\d{2})-(\\d{2})" << false << true;
    QTest::newRow("alternation ignoring case") << "alpha|river|storm|garden|silver" << true << true;
    QTest::newRow("literal") << "Nimra" << false << true;
    QTest::newRow("no literal") << "\\w+" << false << false;
    QTest::newRow("a branch without literal") << "alpha|\\d+" << false << false;
    QTest::newRow("may match a line break") << "a\\s+b" << false << false;
    QTest::newRow("negated class") << "a[^x]b" << false << false;
    QTest::newRow("lookbehind within the line") << "(?<=a)b" << false << true;
    QTest::newRow("lookbehind at a line break") << "(?<=\\n)b" << false << false;
    QTest::newRow("match start reset") << "a\\Kb" << false << false;
    QTest::newRow("only letters with case partners") << "ks" << true << false;
}

void TestPrefilterDifferential::prefilterIsUsedWhereItShould()
{
    QFETCH(QString, pattern);
    QFETCH(bool, caseless);
    QFETCH(bool, used);
    QCOMPARE(prefilterFor(pattern.toStdString(), caseless, false) != nullptr, used);
}

QTEST_GUILESS_MAIN(TestPrefilterDifferential)
#include "tst_prefilterdifferential.moc"
