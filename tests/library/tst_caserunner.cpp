/*
 * Drives CaseRunner through an ExpressionRunner and checks the CaseOutcome it returns: passed,
 * runFailed, got and difference. Each test builds an Entry (pattern, flags, flavor, replacement)
 * and a TestCase (input, expect, optional groups, output), hands both to run and reads the
 * outcome. The data-driven tests repeat one date expression in every flavor whose runtime is
 * present, with a passing and a failing row for each kind of expectation. The other tests cover
 * refused or runaway expressions, the size of reports, a runtime missing from PATH and the wording
 * that points at the first difference.
 */
#include "library/CaseRunner.h"

#include "engines/FlavorWords.h"

#include <QtTest>

using nimra::library::Expect;

namespace {

// The replacement "second group / first group" in each flavor's own syntax.
std::string swapIn(std::string_view flavor)
{
    // Python, Ruby and re2 take backslash back-references, and every other flavor word falls
    // through to the dollar form; with the date expression, 2024-05 becomes 05/2024 either way.
    if (flavor == "python" || flavor == "ruby" || flavor == "re2")
        return "\\2/\\1";
    return "$2/$1";
}

} // namespace

// Each private slot is one test; a slot with a _data twin runs once for every row that twin adds.
class TestCaseRunner : public QObject {
    Q_OBJECT

private slots:
    void everyKindInEveryFlavor_data();
    void everyKindInEveryFlavor();
    void aFailedRunFailsTheCase();
    void longTextsAreCutInReports();
    void aMissingRuntimeSaysWhichPackage();
    void aFailurePointsAtTheFirstDifference_data();
    void aFailurePointsAtTheFirstDifference();
};

void TestCaseRunner::everyKindInEveryFlavor_data()
{
    QTest::addColumn<QString>("flavor");
    QTest::addColumn<int>("expect");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("groups"); // "<null>" for an unset group
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("passes");
    for (const std::string_view word : nimra::engines::flavorWords()) {
        // The dereferenced result is tested again: when it is empty the word is kept regardless,
        // and when it holds a flavor that flavorAvailable denies, the word's rows are skipped
        // rather than failing.
        const auto flavor = *nimra::engines::flavorFromWord(word);
        if (flavor && !nimra::engines::flavorAvailable(*flavor))
            continue;
        const QString f = QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
        // Row names are "<flavor word> <case>", so a failure names both.
        const auto row = [&](const char* what) { return (f + QStringLiteral(" ") + QString::fromUtf8(what)).toUtf8(); };
        const int match = int(Expect::Match), none = int(Expect::NoMatch), full = int(Expect::FullMatch),
                  repl = int(Expect::Replace);
        QTest::newRow(row("match")) << f << match << QStringLiteral("x 2024-05 y") << QStringList() << QString() << true;
        QTest::newRow(row("match fails")) << f << match << QStringLiteral("abc") << QStringList() << QString() << false;
        QTest::newRow(row("no-match")) << f << none << QStringLiteral("abc") << QStringList() << QString() << true;
        QTest::newRow(row("no-match fails")) << f << none << QStringLiteral("2024-05") << QStringList() << QString() << false;
        QTest::newRow(row("full-match")) << f << full << QStringLiteral("2024-05") << QStringList() << QString() << true;
        // The trailing space lies outside what the expression can match, so a full match fails.
        QTest::newRow(row("full-match fails on more text"))
            << f << full << QStringLiteral("2024-05 ") << QStringList() << QString() << false;
        // The expression has three groups, and the last, an optional "(x)", never takes part in
        // these inputs, so the expected third value is null; the date here also follows non-ASCII
        // text.
        QTest::newRow(row("groups")) << f << match << QStringLiteral("年 2024-05")
                                     << QStringList{QStringLiteral("2024"), QStringLiteral("05"), QStringLiteral("<null>")}
                                     << QString() << true;
        // The capture is the same, but the third group is expected as an empty string; an unset
        // group must not compare equal to an empty one, so this row fails.
        QTest::newRow(row("groups differ")) << f << match << QStringLiteral("2024-05")
                                            << QStringList{QStringLiteral("2024"), QStringLiteral("05"), QStringLiteral("")}
                                            << QString() << false;
        // Flag g replaces both dates, 2024-05 to 05/2024 and 2023-01 to 01/2023, and keeps the
        // text between them.
        QTest::newRow(row("replace")) << f << repl << QStringLiteral("2024-05 和 2023-01") << QStringList()
                                      << QStringLiteral("05/2024 和 01/2023") << true;
        // The expected text keeps the groups in their old order, while the replacement gives
        // 05/2024, so the case fails.
        QTest::newRow(row("replace differs")) << f << repl << QStringLiteral("2024-05") << QStringList()
                                              << QStringLiteral("2024/05") << false;
    }
}

void TestCaseRunner::everyKindInEveryFlavor()
{
    QFETCH(QString, flavor);
    QFETCH(int, expect);
    QFETCH(QString, input);
    QFETCH(QStringList, groups);
    QFETCH(QString, output);
    nimra::library::Entry entry;
    entry.pattern = "(\\d{4})-(\\d{2})(x)?";
    entry.flags = "g";
    entry.flavor = flavor.toStdString();
    entry.replacement = swapIn(entry.flavor);
    nimra::library::TestCase test;
    test.input = input.toStdString();
    test.expect = static_cast<Expect>(expect);
    // Rows that list no groups leave test.groups unset.
    if (!groups.isEmpty()) {
        std::vector<std::optional<std::string>> values;
        for (const QString& g : groups)
            values.push_back(g == QStringLiteral("<null>") ? std::nullopt : std::optional(g.toStdString()));
        test.groups = values;
    }
    test.output = output.toStdString();
    nimra::engines::ExpressionRunner engines;
    nimra::library::CaseRunner runner(engines);
    const nimra::library::CaseOutcome outcome = runner.run(entry, test);
    QTEST(outcome.passed, "passes");
    // A failed case must always say what it actually got.
    if (!outcome.passed)
        QVERIFY(!outcome.got.empty());
}

void TestCaseRunner::aFailedRunFailsTheCase()
{
    nimra::engines::ExpressionRunner engines;
    nimra::library::CaseRunner runner(engines);
    nimra::library::Entry entry;
    nimra::library::TestCase test;
    test.expect = Expect::NoMatch;
    test.input = "abc";
    // A refused expression is no "no match": the case fails with the reason and the place of
    // its cause, the bracket left open.
    entry.pattern = "a(";
    nimra::library::CaseOutcome outcome = runner.run(entry, test);
    QVERIFY(!outcome.passed);
    QCOMPARE(outcome.got, std::string("第 2 个字符：缺少右括号 )"));
    // A runaway is no answer either.
    entry.pattern = "(a+)+$";
    test.input = std::string(40, 'a') + "!";
    outcome = runner.run(entry, test);
    QVERIFY(!outcome.passed);
    QVERIFY2(outcome.got.find("已停下") != std::string::npos, outcome.got.c_str());
}

void TestCaseRunner::longTextsAreCutInReports()
{
    // quotedText wraps the text in double quotes and escapes the quote and the newline with
    // backslashes, leaving the non-ASCII character as it is.
    QCOMPARE(nimra::library::quotedText("a\"b\n中"), std::string("\"a\\\"b\\n中\""));
    // A case of megabytes must not make a report of megabytes.
    nimra::engines::ExpressionRunner engines;
    nimra::library::CaseRunner runner(engines);
    nimra::library::Entry entry;
    entry.pattern = "x";
    entry.flags = "g";
    entry.replacement = "y";
    nimra::library::TestCase test;
    test.expect = Expect::Replace;
    // Each of the three million x's becomes y, so the result differs from "z"; the report must
    // stay under 400 bytes yet still give the full length, 3000000 characters.
    test.input = std::string(3'000'000, 'x');
    test.output = "z";
    const nimra::library::CaseOutcome outcome = runner.run(entry, test);
    QVERIFY(!outcome.passed);
    QVERIFY(outcome.got.size() < 400);
    QVERIFY(outcome.got.find("共 3000000 个字符") != std::string::npos);
}

void TestCaseRunner::aMissingRuntimeSaysWhichPackage()
{
    // No runtime on the PATH: every case of the flavor fails with the package to install, and
    // the same cases still run in the program's own dialect.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    nimra::engines::ExpressionRunner engines;
    nimra::library::CaseRunner runner(engines);
    nimra::library::Entry entry;
    entry.pattern = "a";
    entry.flavor = "python";
    nimra::library::TestCase test;
    test.input = "a";
    test.expect = Expect::FullMatch;
    const nimra::library::CaseOutcome missing = runner.run(entry, test);
    // The same case in pcre2, which must pass while PATH still points nowhere.
    entry.flavor = "pcre2";
    const nimra::library::CaseOutcome own = runner.run(entry, test);
    // PATH is put back before any check, because a failing QVERIFY returns from the slot and would
    // leave PATH broken for the tests after it.
    qputenv("PATH", path);
    // runFailed tells a runtime that could not run apart from a case whose result merely differed.
    QVERIFY(!missing.passed && missing.runFailed);
    QVERIFY2(missing.got.find("python3") != std::string::npos, missing.got.c_str());
    QVERIFY(own.passed);
}

void TestCaseRunner::aFailurePointsAtTheFirstDifference_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("expect");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("difference");
    const int match = int(Expect::Match), full = int(Expect::FullMatch), repl = int(Expect::Replace);
    // Counted in characters, not bytes: the difference after two Chinese characters is the third.
    QTest::newRow("replace") << QStringLiteral("年") << repl << QStringLiteral("中文年份") << QStringList()
                             << QStringLiteral("中文年") << QStringLiteral("第 3 个字符起不同：应为 \"年\"，实为 \"-份\"");
    // With replacement "-", "ab" becomes "a-", one character shorter than "a-x", so at the third
    // character the actual text has already ended.
    QTest::newRow("replace shorter") << QStringLiteral("b") << repl << QStringLiteral("ab") << QStringList()
                                     << QStringLiteral("a-x") << QStringLiteral("第 3 个字符起不同：应为 \"x\"，实为 （结束）");
    // \d+ on "123a" matches only "123"; a full match must cover the whole input, so the fourth
    // character "a" is set against the end of the match.
    QTest::newRow("full match stops early") << QStringLiteral("\\d+") << full << QStringLiteral("123a") << QStringList()
                                            << QString() << QStringLiteral("第 4 个字符起不同：应为 \"a\"，实为 （结束）");
    // Here the match 123 begins at the second character, and that is reported instead of a
    // character difference.
    QTest::newRow("full match starts late") << QStringLiteral("\\d+") << full << QStringLiteral("a123") << QStringList()
                                            << QString() << QStringLiteral("匹配从第 2 个字符开始，不是从头");
    // The optional second group takes no part on input "1", so it is null where "2" is expected.
    QTest::newRow("second group") << QStringLiteral("(\\d)(\\d)?") << match << QStringLiteral("1") 
                                  << QStringList{QStringLiteral("1"), QStringLiteral("2")} << QString()
                                  << QStringLiteral("第 2 组不同：应为 \"2\"，实为 null");
    // The expression has one group but two are expected; the missing one is reported, not compared
    // with null.
    QTest::newRow("a group too many") << QStringLiteral("(\\d)") << match << QStringLiteral("1")
                                      << QStringList{QStringLiteral("1"), QStringLiteral("2")} << QString()
                                      << QStringLiteral("缺少第 2 组：应为 \"2\"");
}

void TestCaseRunner::aFailurePointsAtTheFirstDifference()
{
    QFETCH(QString, pattern);
    QFETCH(int, expect);
    QFETCH(QString, input);
    QFETCH(QStringList, groups);
    QFETCH(QString, output);
    nimra::library::Entry entry;
    entry.pattern = pattern.toStdString();
    // Every row uses "-" as the replacement, which is where the "-" in the expected actual texts
    // comes from.
    entry.replacement = "-";
    nimra::library::TestCase test;
    test.input = input.toStdString();
    test.expect = static_cast<Expect>(expect);
    test.output = output.toStdString();
    if (!groups.isEmpty()) {
        // All expected groups here are set strings; this table has no null marker.
        test.groups.emplace();
        for (const QString& g : groups)
            test.groups->push_back(g.toStdString());
    }
    nimra::engines::ExpressionRunner engines;
    nimra::library::CaseRunner runner(engines);
    const nimra::library::CaseOutcome outcome = runner.run(entry, test);
    // A difference belongs to a case that ran and disagreed, so runFailed must be false.
    QVERIFY(!outcome.passed && !outcome.runFailed);
    QTEST(QString::fromStdString(outcome.difference), "difference");
}

QTEST_GUILESS_MAIN(TestCaseRunner)
#include "tst_caserunner.moc"
