/*
 * Checks the built-in library that commonLibrary returns. Each entry must be complete, with
 * accepting and refusing cases. Every case must pass through CaseRunner in each flavor the entry
 * lists whose runtime is present. The identity-number entry's matching examples must carry correct
 * check characters.
 */
#include "library/CaseRunner.h"
#include "library/CommonLibrary.h"

#include "engines/FlavorWords.h"

#include <QtTest>

using nimra::library::commonLibrary;
using nimra::library::Expect;

// The 常用 section is shipped: every entry's cases must pass in every flavor it is marked for.
class TestCommonLibrary : public QObject {
    Q_OBJECT

private slots:
    void everyEntryIsComplete();
    void everyCasePassesInItsFlavors_data();
    void everyCasePassesInItsFlavors();
    void theIdNumbersHaveTheirCheckCharacters();
};

void TestCommonLibrary::everyEntryIsComplete()
{
    const auto& entries = commonLibrary().entries();
    QVERIFY(entries.size() >= 15);
    for (const auto& e : entries) {
        // The pattern labels this failure because the name may be the empty part.
        QVERIFY2(!e.name.empty() && !e.description.empty(), e.pattern.c_str());
        QVERIFY2(!e.flavors.empty(), e.name.c_str());
        bool matches = false, refuses = false;
        for (const auto& t : e.tests) {
            // Any expectation other than NoMatch counts as a case the expression accepts.
            matches = matches || t.expect != Expect::NoMatch;
            refuses = refuses || t.expect == Expect::NoMatch;
        }
        QVERIFY2(matches && refuses, e.name.c_str()); // cases on both sides of the line
    }
}

void TestCommonLibrary::everyCasePassesInItsFlavors_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("flavor");
    const auto& entries = commonLibrary().entries();
    for (std::size_t k = 0; k < entries.size(); ++k)
        for (const std::string& word : entries[k].flavors) {
            const auto flavor = *nimra::engines::flavorFromWord(word);
            if (flavor && !nimra::engines::flavorAvailable(*flavor))
                continue;
            // A row carries the entry's index rather than the entry itself and is named by entry
            // name and flavor word.
            QTest::newRow((entries[k].name + " " + word).c_str()) << int(k) << QString::fromStdString(word);
        }
}

void TestCommonLibrary::everyCasePassesInItsFlavors()
{
    QFETCH(int, entry);
    QFETCH(QString, flavor);
    // A copy, because the flavor is set per row and the shared library must stay as it is.
    nimra::library::Entry e = commonLibrary().entries()[std::size_t(entry)];
    e.flavor = flavor.toStdString();
    nimra::engines::ExpressionRunner engines;
    nimra::library::CaseRunner runner(engines);
    for (const auto& test : e.tests) {
        const auto outcome = runner.run(e, test);
        // The failure message gives the input, the expected outcome and what was got.
        QVERIFY2(outcome.passed, (test.input + " — " + nimra::library::CaseRunner::expectation(test) + "：" + outcome.got).c_str());
    }
}

void TestCommonLibrary::theIdNumbersHaveTheirCheckCharacters()
{
    // The expression cannot compute the check character (ISO 7064 MOD 11-2); the cases that
    // are meant to be real numbers must have the right one, so the examples teach no wrong ID.
    const auto& entries = commonLibrary().entries();
    const auto id = std::find_if(entries.begin(), entries.end(),
                                 [](const auto& e) { return e.name.find("身份证") != std::string::npos; });
    QVERIFY(id != entries.end());
    const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int checked = 0;
    bool withX = false;
    for (const auto& test : id->tests) {
        // Cases expected not to match are skipped, since they need not be valid numbers.
        if (test.expect == Expect::NoMatch)
            continue;
        QCOMPARE(test.input.size(), 18u);
        int sum = 0;
        for (int k = 0; k < 17; ++k)
            sum += (test.input[std::size_t(k)] - '0') * weights[k];
        // The weighted sum of the first seventeen digits modulo 11 indexes the check character; a
        // remainder of 0 gives '1' and a remainder of 2 gives 'X'.
        const char expected = "10X98765432"[sum % 11];
        // toupper lets a lowercase x in the input count as X.
        QCOMPARE(char(std::toupper(test.input[17])), expected);
        withX = withX || expected == 'X';
        ++checked;
    }
    // At least three valid numbers are required, one of them ending in X.
    QVERIFY(checked >= 3 && withX);
}

QTEST_GUILESS_MAIN(TestCommonLibrary)
#include "tst_commonlibrary.moc"
