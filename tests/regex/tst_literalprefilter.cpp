/*
 * Tests the UTF-8 checkers and the literal finder. isValidUtf8 and isValidUtf8Portable are
 * compared with PCRE2's verdict in three ways: on fixed cases, on faults placed at every offset of
 * an ASCII run, and on random texts. CheckedUtf8::check must leave failed text untouched.
 * LiteralFinder::create is compared with a brute-force search on random texts and needles and
 * checked against the non-ASCII case partners of k and s. It must also refuse unusable choices,
 * and LiteralFinder::best must pick the rarer literal.
 */
#include "regex/LiteralPrefilter.h"
#include "text/Utf8Check.h"

// PCRE2's header requires the code unit width to be defined before inclusion; 8 selects the
// byte-oriented functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QtTest>

#include <random>

using nimra::regex::CheckedUtf8;
using nimra::regex::isValidUtf8;
using nimra::regex::isValidUtf8Portable;
using nimra::regex::LiteralChoice;
using nimra::regex::LiteralFinder;

namespace {

// PCRE2's own verdict on a subject, the one the checker must agree with.
bool pcre2SaysValid(const std::string& text)
{
    // The pattern x is compiled once in UTF mode. PCRE2 checks the subject's UTF-8 before
    // matching, so whether x occurs makes no difference.
    static pcre2_code* code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        return pcre2_compile(reinterpret_cast<PCRE2_SPTR>("x"), 1, PCRE2_UTF, &error, &offset, nullptr);
    }();
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, PCRE2_NO_JIT,
                               data, nullptr);
    pcre2_match_data_free(data);
    // A match or a plain no-match means the subject passed the check; any other negative code
    // counts as invalid.
    return rc >= 0 || rc == PCRE2_ERROR_NOMATCH;
}

// The first occurrence by brute force: ASCII letters compared folded when caseless.
std::size_t naiveFind(const std::string& text, const std::vector<std::string>& needles, bool caseless,
                      std::size_t from)
{
    // c | 0x20 folds ASCII letters only: 'K' (0x4B) becomes 'k' (0x6B). '@' (0x40) would become
    // 0x60, which lies outside a..z, so it stays '@'. Bytes of multibyte characters are compared
    // as they are.
    auto fold = [&](char c) { return caseless && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? char(c | 0x20) : c; };
    for (std::size_t j = from; j < text.size(); ++j)
        for (const std::string& n : needles) {
            // A needle longer than what remains from j cannot occur there. The check also keeps
            // text[j + k] in range.
            if (n.size() > text.size() - j)
                continue;
            bool same = true;
            for (std::size_t k = 0; k < n.size() && same; ++k)
                same = fold(text[j + k]) == fold(n[k]);
            // Positions are tried in order and every needle is tried at each one, so the result is
            // the earliest start over all needles.
            if (same)
                return j;
        }
    return std::string::npos;
}

} // namespace

class TestLiteralPrefilter : public QObject {
    Q_OBJECT
private slots:
    void utf8Verdicts_data();
    void utf8Verdicts();
    void utf8AgreesWithPcre2AtEveryPlace();
    void checkedTextKeepsFailedTextInPlace();
    void finderAgreesWithBruteForce();
    void caselessLettersWithPartnersOutsideAscii();
    void unusableChoices();
    void bestChoiceIsTheRarer();
};

void TestLiteralPrefilter::utf8Verdicts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("ascii") << QByteArray("plain text\r\n") << true;
    QTest::newRow("chinese") << QByteArray("正则表达式") << true;
    QTest::newRow("four-byte") << QByteArray("\xF0\x9F\x98\x80") << true;
    QTest::newRow("largest code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("last before surrogates") << QByteArray("\xED\x9F\xBF") << true;
    QTest::newRow("overlong two-byte") << QByteArray("\xC1\xBF") << false;
    QTest::newRow("overlong three-byte") << QByteArray("\xE0\x9F\xBF") << false;
    QTest::newRow("overlong four-byte") << QByteArray("\xF0\x8F\xBF\xBF") << false;
    QTest::newRow("lone continuation") << QByteArray("abc\x80") << false;
    QTest::newRow("cut at the end") << QByteArray("abc\xE4\xB8") << false;
    QTest::newRow("lead byte F5") << QByteArray("\xF5\x80\x80\x80") << false;
    // The explicit length keeps the NUL byte.
    QTest::newRow("NUL is a character") << QByteArray("a\0b", 3) << true;
}

void TestLiteralPrefilter::utf8Verdicts()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const std::string s = text.toStdString();
    QCOMPARE(isValidUtf8(s), valid);
    QCOMPARE(isValidUtf8Portable(s), valid);
    QCOMPARE(pcre2SaysValid(s), valid);
}

void TestLiteralPrefilter::utf8AgreesWithPcre2AtEveryPlace()
{
    // A fault hidden among long ASCII runs, at every offset around the checker's 16- and 64-byte
    // steps, and in mixed texts of random characters and bytes.
    const std::vector<std::string> faults = {"\x80", "\xC3", "\xE4\xB8", "\xED\xB0\x80", "\xF0\x80\x80\x80",
                                             "\xFF", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    for (const std::string& fault : faults)
        for (std::size_t at = 0; at < 140; ++at) {
            // The replacement has the fault's own length, so the text stays 160 bytes. Every fault
            // ends inside it, since at most 139 plus 4 is 143. The list also holds whole valid
            // characters, so both verdicts are exercised.
            std::string text(160, 'a');
            text.replace(at, fault.size(), fault);
            QVERIFY2(isValidUtf8(text) == pcre2SaysValid(text), qPrintable(QString::number(at)));
            QVERIFY2(isValidUtf8Portable(text) == pcre2SaysValid(text), qPrintable(QString::number(at)));
        }
    // A fixed seed gives the same texts on every run, so a failure repeats.
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {"a", "bc ", "\n", "中", "é", "\xF0\x9F\x98\x80", "\x80", "\xE4",
                                             "\xED\xA0\x80", "\xC0\xAF", std::string(40, 'x')};
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int n = static_cast<int>(random() % 120);
        for (int i = 0; i < n; ++i) {
            // Mostly valid pieces, so valid texts are common too.
            const std::size_t k = random() % 10 < 8 ? random() % 6 : random() % pieces.size();
            // An invalid piece (index 6 to 9) is kept only one time in four and is otherwise
            // replaced by a. Index 10, forty x bytes, is valid and always kept.
            text += pieces[k == 6 || k == 7 || k == 8 || k == 9 ? (random() % 4 == 0 ? k : 0) : k];
        }
        // On failure the text is printed in hex.
        QVERIFY2(isValidUtf8(text) == pcre2SaysValid(text), QByteArray::fromStdString(text).toHex().constData());
        QVERIFY2(isValidUtf8Portable(text) == pcre2SaysValid(text),
                 QByteArray::fromStdString(text).toHex().constData());
    }
}

void TestLiteralPrefilter::checkedTextKeepsFailedTextInPlace()
{
    std::string bad = "ab\xE4";
    // On invalid text check returns a false result, and the string must be left exactly as it was.
    QVERIFY(!CheckedUtf8::check(bad));
    QCOMPARE(bad, std::string("ab\xE4"));
    std::string good = "ab中";
    const auto checked = CheckedUtf8::check(good);
    QVERIFY(checked);
    // On success the checked object gives back the same text.
    QCOMPARE(checked->text(), std::string("ab中"));
}

void TestLiteralPrefilter::finderAgreesWithBruteForce()
{
    std::mt19937 random(11);
    // The first 13 bytes are ASCII without blank or line break. Texts are built one byte at a
    // time, so they can also hold line breaks, blanks and stray bytes of 中's three-byte form.
    const std::string alphabet = "abcdeABCDE-@.\n 中";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t length = random() % 300;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        // Up to nine needles of up to six bytes: both filters, and the change between them.
        std::vector<std::string> needles(1 + random() % 9);
        for (std::string& needle : needles) {
            const std::size_t n = 1 + random() % 6;
            for (std::size_t i = 0; i < n; ++i)
                needle += alphabet[random() % 13]; // ASCII only, no line break or space
        }
        const bool caseless = random() % 2;
        const auto finder = LiteralFinder::create({needles, caseless});
        QVERIFY(finder);
        // The start ranges from 0 up to and including text.size(), so the very end is a start too.
        // An empty text starts at 0.
        const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
        const std::size_t expected = naiveFind(text, needles, caseless, from);
        const std::size_t found = finder->find(text, from);
        QVERIFY2(found == expected, qPrintable(QString::fromStdString(text + " / " + needles[0])));
    }
}

void TestLiteralPrefilter::caselessLettersWithPartnersOutsideAscii()
{
    // /kelvin/i matches the Kelvin sign and /sun/i the long s in PCRE2: the finder must stop at
    // them too, so it searches only for the part without k or s.
    const std::string text = std::string(50, '.') + "\xE2\x84\xAA" "ELVIN and \xC5\xBF" "un";
    // Searching caselessly for elvin alone finds ELVIN at 53, right after the 50 dots and the
    // three-byte Kelvin sign.
    const auto kelvin = LiteralFinder::create({{"kelvin"}, true});
    QVERIFY(kelvin);
    QCOMPARE(kelvin->find(text, 0), std::size_t{53});
    const auto sun = LiteralFinder::create({{"sun"}, true});
    QVERIFY(sun);
    // Only an upper bound is checked: the finder may stop anywhere up to the un at the end, but it
    // must not pass it.
    QVERIFY(sun->find(text, 0) <= text.size() - 2);
    // Case-sensitive literals are plain bytes.
    const auto exact = LiteralFinder::create({{"\xE2\x84\xAA"}, false});
    QVERIFY(exact);
    // Case-sensitive, the Kelvin sign's own three bytes are found at 50.
    QCOMPARE(exact->find(text, 0), std::size_t{50});
}

void TestLiteralPrefilter::unusableChoices()
{
    // An empty list is refused, and so is a list containing an empty needle.
    QVERIFY(!LiteralFinder::create({{}, false}));
    QVERIFY(!LiteralFinder::create({{"a", ""}, false}));
    QVERIFY(!LiteralFinder::create({{"sk"}, true}));          // every letter has a partner
    QVERIFY(!LiteralFinder::create({{"中文"}, true}));          // folding outside ASCII
    QVERIFY(LiteralFinder::create({{"中文"}, false}));
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i)
        many.push_back("w" + std::to_string(i));
    // Forty needles are refused. Up to nine always pass in the random test, so the limit lies
    // somewhere between nine and forty.
    QVERIFY(!LiteralFinder::create({many, false}));
}

void TestLiteralPrefilter::bestChoiceIsTheRarer()
{
    // Every e-mail holds "@" and ".com": both are rare, "e" is not.
    const auto chosen = LiteralFinder::best({{{"e"}, false}, {{"@"}, false}});
    QVERIFY(chosen);
    // With @ chosen the search lands at 5 in hello@x; with e it would have stopped at 1.
    QCOMPARE(chosen->find("hello@x", 0), std::size_t{5});
    // An empty list of choices gives no finder.
    QVERIFY(!LiteralFinder::best({}));
}

QTEST_GUILESS_MAIN(TestLiteralPrefilter)
#include "tst_literalprefilter.moc"
