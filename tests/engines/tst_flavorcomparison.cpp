#include "engines/FlavorComparison.h"
#include "engines/FlavorWords.h"
#include "engines/RunFailures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace nimra::engines;

namespace {

std::optional<Flavor> flavorOf(const QString& word) { return *flavorFromWord(word.toStdString()); }

bool installed(std::optional<Flavor> flavor) { return !flavor || flavorAvailable(*flavor); }

const FlavorOutcome& rowOf(const std::vector<FlavorOutcome>& rows, std::optional<Flavor> flavor)
{
    for (const FlavorOutcome& row : rows)
        if (row.flavor == flavor)
            return row;
    qFatal("no row for a flavor");
}

ComparisonRequest request(const QString& pattern, const QString& subject, const QString& options = QStringLiteral("g"),
                          std::optional<Flavor> chosen = std::nullopt)
{
    ComparisonRequest r;
    r.pattern = pattern.toStdString();
    r.subject = std::make_shared<const std::string>(subject.toStdString());
    r.global = options.contains(QLatin1Char('g'));
    r.multiline = options.contains(QLatin1Char('m'));
    r.ignoreCase = options.contains(QLatin1Char('i'));
    r.chosen = chosen;
    return r;
}

// Sets an environment variable for one test and puts it back after.
auto scopedEnv(const char* name, const QByteArray& value)
{
    const bool had = qEnvironmentVariableIsSet(name);
    const QByteArray old = qgetenv(name);
    qputenv(name, value);
    return qScopeGuard([=] { had ? qputenv(name, old) : qunsetenv(name); });
}

} // namespace

class TestFlavorComparison : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("NIMRA_ENGINE_HELPERS", NIMRA_ENGINE_HELPERS_DIR); }
    void oneRowPerFlavorInTheBoxOrder();
    void rowsAgainstTheChosenFlavor_data();
    void rowsAgainstTheChosenFlavor();
    void refusedExpressionIsItsRowOnly();
    void missingRuntimesSaySoAndTheRestRun();
    void faultyHelperFailsItsRowOnly_data();
    void faultyHelperFailsItsRowOnly();
    void runawayInSomeFlavorsEndsAtTheDeadline();
    void cancelEndsEveryRow();
    void failedChosenFlavorMakesNoRowTheSame();
    void severalTextsShowTheFirstThatDiffers();
    void aNewTextReachesEveryHelper();
    void differenceForPeople_data();
    void differenceForPeople();
};

void TestFlavorComparison::oneRowPerFlavorInTheBoxOrder()
{
    FlavorComparison comparison;
    const auto rows = comparison.compare(request(QStringLiteral("b"), QStringLiteral("abc")));
    QCOMPARE(rows.size(), flavorWords().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QCOMPARE(flavorWord(rows[i].flavor), flavorWords()[i]);
        if (!installed(rows[i].flavor))
            continue;
        QVERIFY2(rows[i].matches, rows[i].problem ? rows[i].problem->message.c_str() : "");
        QCOMPARE(rows[i].matches->count(), std::size_t{1});
        QVERIFY(rows[i].same);
        QVERIFY(!rows[i].difference);
    }
    // The helpers stay up: a second comparison gives the same rows.
    const auto again = comparison.compare(request(QStringLiteral("b"), QStringLiteral("abc")));
    for (std::size_t i = 0; i < rows.size(); ++i)
        QCOMPARE(again[i].same, rows[i].same);
}

// The first difference names the match, the group, both texts and where the other flavor's
// text lies; "-" stands for no text (no such match, or a group that took no part).
void TestFlavorComparison::rowsAgainstTheChosenFlavor_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("flavor");
    QTest::addColumn<int>("match");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("chosenText");
    QTest::addColumn<QString>("otherText");
    QTest::addColumn<int>("otherStart");

    const QString arabic = QString::fromUtf8("\u0661\u0662\u0663");
    QTest::newRow("Python's \\d takes Arabic-Indic digits")
        << QStringLiteral("\\d+") << QStringLiteral("x ") + arabic + QStringLiteral(" 42") << QStringLiteral("g")
        << QStringLiteral("pcre2") << QStringLiteral("python") << 0 << 0 << QStringLiteral("42") << arabic << 2;
    QTest::newRow("JavaScript's \\d does not")
        << QStringLiteral("\\d+") << QStringLiteral("x ") + arabic + QStringLiteral(" 42") << QStringLiteral("g")
        << QStringLiteral("pcre2") << QStringLiteral("javascript") << -1 << -1 << QString() << QString() << -1;
    QTest::newRow("Python's $ before a final newline: same text, other place")
        << QStringLiteral("$") << QStringLiteral("a\n") << QStringLiteral("g") << QStringLiteral("pcre2")
        << QStringLiteral("python") << 0 << 0 << QString() << QString() << 1;
    QTest::newRow("a group JavaScript leaves unset")
        << QStringLiteral("(?:(a)|b)+") << QStringLiteral("ab") << QStringLiteral("g") << QStringLiteral("pcre2")
        << QStringLiteral("javascript") << 0 << 1 << QStringLiteral("a") << QStringLiteral("-") << -1;
    QTest::newRow("a longer match in Python")
        << QStringLiteral("\\w+") << QStringLiteral("ab caf\u00e9") << QStringLiteral("g") << QStringLiteral("ruby")
        << QStringLiteral("python") << 1 << 0 << QStringLiteral("caf") << QString::fromUtf8("caf\u00e9") << 3;
    QTest::newRow("a match the chosen flavor lacks")
        << QStringLiteral("\\w") << QString::fromUtf8("a\u00e9") << QStringLiteral("g") << QStringLiteral("pcre2")
        << QStringLiteral("python") << 1 << 0 << QStringLiteral("-") << QString::fromUtf8("\u00e9") << 1;
    QTest::newRow("the chosen flavor itself") << QStringLiteral("\\d+") << arabic << QStringLiteral("g")
                                              << QStringLiteral("java") << QStringLiteral("java") << -1 << -1
                                              << QString() << QString() << -1;
}

void TestFlavorComparison::rowsAgainstTheChosenFlavor()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(QString, options);
    QFETCH(QString, chosen);
    QFETCH(QString, flavor);
    QFETCH(int, match);
    QFETCH(int, group);
    QFETCH(QString, chosenText);
    QFETCH(QString, otherText);
    QFETCH(int, otherStart);
    if (!installed(flavorOf(chosen)) || !installed(flavorOf(flavor)))
        QSKIP("a runtime of this row is not installed");

    FlavorComparison comparison;
    const auto rows = comparison.compare(request(pattern, subject, options, flavorOf(chosen)));
    const FlavorOutcome& row = rowOf(rows, flavorOf(flavor));
    QVERIFY2(row.matches, row.problem ? row.problem->message.c_str() : "");
    if (match < 0) {
        QVERIFY(row.same);
        QVERIFY(!row.difference);
        return;
    }
    QVERIFY(!row.same);
    QVERIFY(row.difference);
    const ResultDifference& d = *row.difference;
    QCOMPARE(int(d.match), match);
    QCOMPARE(int(d.group), group);
    const auto textOf = [](const ResultDifference::Side& side) {
        return side.text ? QString::fromStdString(*side.text) : QStringLiteral("-");
    };
    QCOMPARE(textOf(d.chosen), chosenText);
    QCOMPARE(textOf(d.other), otherText);
    if (otherStart >= 0)
        QCOMPARE(int(d.other.start), int(subject.left(otherStart).toUtf8().size()));
}

void TestFlavorComparison::refusedExpressionIsItsRowOnly()
{
    FlavorComparison comparison;
    const auto rows = comparison.compare(request(QStringLiteral("(?<=a)b"), QStringLiteral("ab cb")));
    for (const auto flavor : {Flavor::Go, Flavor::Re2}) {
        const FlavorOutcome& row = rowOf(rows, flavor);
        if (!installed(flavor))
            continue;
        QVERIFY(!row.matches);
        QVERIFY(!row.same);
        QCOMPARE(row.problem->kind, EngineErrorKind::BadExpression);
        QVERIFY(!row.problem->message.empty());
    }
    for (const auto flavor : {std::optional<Flavor>(), std::optional(Flavor::Python), std::optional(Flavor::Java),
                              std::optional(Flavor::JavaScript), std::optional(Flavor::Php)}) {
        if (!installed(flavor))
            continue;
        const FlavorOutcome& row = rowOf(rows, flavor);
        QVERIFY(row.matches);
        QCOMPARE(row.matches->count(), std::size_t{1});
        QVERIFY(row.same);
    }
}

void TestFlavorComparison::missingRuntimesSaySoAndTheRestRun()
{
    QTemporaryDir empty;
    const auto restore = scopedEnv("PATH", empty.path().toUtf8());
    FlavorComparison comparison;
    const auto rows = comparison.compare(request(QStringLiteral("a"), QStringLiteral("bab")));
    for (const auto flavor : {Flavor::Python, Flavor::JavaScript, Flavor::Java, Flavor::Ruby}) {
        const FlavorOutcome& row = rowOf(rows, flavor);
        QVERIFY(!row.matches);
        QCOMPARE(row.problem->kind, EngineErrorKind::EngineMissing);
        QCOMPARE(row.problem->message, messages::engineMissing(flavorInfo(flavor).name, flavorInfo(flavor).package));
    }
    for (const auto flavor : {std::optional<Flavor>(), std::optional(Flavor::Re2), std::optional(Flavor::Php)}) {
        QVERIFY(rowOf(rows, flavor).matches);
        QVERIFY(rowOf(rows, flavor).same);
    }
}

void TestFlavorComparison::faultyHelperFailsItsRowOnly_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("kind");
    QTest::newRow("crash") << QStringLiteral("crash") << int(EngineErrorKind::HelperFailed);
    QTest::newRow("garbage") << QStringLiteral("garbage") << int(EngineErrorKind::HelperFailed);
    QTest::newRow("hang") << QStringLiteral("hang") << int(EngineErrorKind::Runaway);
}

// The Python helper is replaced by one that misbehaves on the expression naming its fault; the
// other flavors read that expression as a word and find it.
void TestFlavorComparison::faultyHelperFailsItsRowOnly()
{
    QFETCH(QString, fault);
    QFETCH(int, kind);
    if (!installed(Flavor::Python))
        QSKIP("python3 is not installed");
    QTemporaryDir helpers;
    const QDir real(QStringLiteral(NIMRA_ENGINE_HELPERS_DIR));
    for (const QString& file : real.entryList(QDir::Files))
        QVERIFY(QFile::link(real.filePath(file), helpers.filePath(file)));
    QFile::remove(helpers.filePath(QStringLiteral("nimra_python.py")));
    QFile wrapper(helpers.filePath(QStringLiteral("nimra_python.py")));
    QVERIFY(wrapper.open(QIODevice::WriteOnly));
    wrapper.write("import runpy, sys\nsys.argv = [sys.argv[0], " + QByteArray("'" NIMRA_ENGINE_HELPERS_DIR "'") +
                  "]\nrunpy.run_path('" NIMRA_ENGINE_TESTS_DIR "/fault_helper.py', run_name='__main__')\n");
    wrapper.close();
    const auto restore = scopedEnv("NIMRA_ENGINE_HELPERS", helpers.path().toUtf8());

    nimra::regex::SearchLimits limits;
    limits.deadlineMs = 3000;
    FlavorComparison comparison(limits);
    QElapsedTimer timer;
    timer.start();
    const auto rows = comparison.compare(request(fault, QStringLiteral("a ") + fault, QStringLiteral("g"), Flavor::Re2));
    // Bounded by the deadline, with room for a slow machine: the hang is killed, not waited for.
    QVERIFY2(timer.elapsed() < 30000, QByteArray::number(timer.elapsed()).constData());
    const FlavorOutcome& python = rowOf(rows, Flavor::Python);
    QVERIFY(!python.matches);
    QVERIFY(!python.same);
    QCOMPARE(int(python.problem->kind), kind);
    QVERIFY(!python.problem->message.empty());
    for (const FlavorOutcome& row : rows) {
        if (row.flavor == Flavor::Python || !installed(row.flavor))
            continue;
        QVERIFY2(row.matches, flavorWord(row.flavor).data());
        QCOMPARE(row.matches->count(), std::size_t{1});
        QVERIFY(row.same);
    }
}

void TestFlavorComparison::runawayInSomeFlavorsEndsAtTheDeadline()
{
    nimra::regex::SearchLimits limits;
    limits.deadlineMs = 1500;
    FlavorComparison comparison(limits);
    QElapsedTimer timer;
    timer.start();
    const auto rows = comparison.compare(
        request(QStringLiteral("(a+)+$"), QString(40, QLatin1Char('a')) + QStringLiteral("!"), QStringLiteral("g"), Flavor::Re2));
    QVERIFY2(timer.elapsed() < 30000, QByteArray::number(timer.elapsed()).constData());
    // The linear engines finish (no match), and agree.
    for (const auto flavor : {Flavor::Re2, Flavor::Go}) {
        if (!installed(flavor))
            continue;
        QVERIFY(rowOf(rows, flavor).matches);
        QCOMPARE(rowOf(rows, flavor).matches->count(), std::size_t{0});
        QVERIFY(rowOf(rows, flavor).same);
    }
    // The backtracking ones say they were stopped (Java's engine sees through this one).
    for (const auto flavor : {std::optional<Flavor>(), std::optional(Flavor::Python), std::optional(Flavor::Php),
                              std::optional(Flavor::JavaScript)}) {
        if (!installed(flavor))
            continue;
        const FlavorOutcome& row = rowOf(rows, flavor);
        QVERIFY2(!row.matches, flavorWord(flavor).data());
        QCOMPARE(row.problem->kind, EngineErrorKind::Runaway);
        QVERIFY(!row.problem->message.empty());
        QVERIFY(!row.same);
    }
}

void TestFlavorComparison::cancelEndsEveryRow()
{
    nimra::regex::SearchLimits limits;
    limits.deadlineMs = 120000;
    limits.matchLimit = 4'000'000'000u;
    FlavorComparison comparison(limits);
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        comparison.requestCancel();
    });
    QElapsedTimer timer;
    timer.start();
    const auto rows = comparison.compare(
        request(QStringLiteral("(a+)+$"), QString(60, QLatin1Char('a')) + QStringLiteral("!"), QStringLiteral("g")));
    QVERIFY2(timer.elapsed() < 60000, QByteArray::number(timer.elapsed()).constData());
    for (const FlavorOutcome& row : rows) {
        if (row.flavor == Flavor::Php || !installed(row.flavor))
            continue; // PHP's own backtrack limit may stop it first
        QVERIFY2(!row.matches, flavorWord(row.flavor).data());
        QCOMPARE(row.problem->kind, EngineErrorKind::Cancelled);
        QVERIFY(!row.same);
    }
    // The next comparison runs again.
    canceller.join();
    const auto after = comparison.compare(request(QStringLiteral("a"), QStringLiteral("a")));
    QVERIFY(rowOf(after, std::nullopt).same);
    QVERIFY(rowOf(after, Flavor::Re2).same);
}

void TestFlavorComparison::failedChosenFlavorMakesNoRowTheSame()
{
    FlavorComparison comparison;
    const auto rows = comparison.compare(request(QStringLiteral("(?<=a)b"), QStringLiteral("ab"), QStringLiteral("g"), Flavor::Re2));
    QVERIFY(rowOf(rows, Flavor::Re2).problem);
    for (const FlavorOutcome& row : rows) {
        QVERIFY(!row.same);
        QVERIFY(!row.difference);
    }
}

void TestFlavorComparison::severalTextsShowTheFirstThatDiffers()
{
    if (!installed(Flavor::Python))
        QSKIP("python3 is not installed");
    FlavorComparison comparison;
    const std::vector<std::shared_ptr<const std::string>> texts{
        std::make_shared<const std::string>("12"), std::make_shared<const std::string>("3"),
        std::make_shared<const std::string>("\u0663"), std::make_shared<const std::string>("\u0664")};
    const auto rows = comparison.compare(request(QStringLiteral("\\d"), QString()), texts);
    const FlavorOutcome& python = rowOf(rows, Flavor::Python);
    QVERIFY(!python.same);
    QCOMPARE(python.text, std::size_t{2});
    QCOMPARE(python.difference->other.text, std::string("\u0663"));
    const FlavorOutcome& re2 = rowOf(rows, Flavor::Re2);
    QVERIFY(re2.same);
    QCOMPARE(re2.text, std::size_t{0});
    QCOMPARE(re2.matches->count(), std::size_t{2});
}

// The helpers keep the last text; a new one (or the old one again) must still be what they search.
void TestFlavorComparison::aNewTextReachesEveryHelper()
{
    FlavorComparison comparison;
    ComparisonRequest r = request(QStringLiteral("a"), QStringLiteral("aaa"));
    const auto first = r.subject;
    for (const auto& [subject, count] : {std::pair{first, 3}, std::pair{std::make_shared<const std::string>("a"), 1},
                                         std::pair{first, 3}, std::pair{std::make_shared<const std::string>("aaa"), 3}}) {
        r.subject = subject;
        for (const FlavorOutcome& row : comparison.compare(r)) {
            if (!installed(row.flavor))
                continue;
            QVERIFY2(row.matches, flavorWord(row.flavor).data());
            QCOMPARE(int(row.matches->count()), count);
        }
    }
}

void TestFlavorComparison::differenceForPeople_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("flavor");
    QTest::addColumn<QString>("text");
    QTest::newRow("a match the chosen flavor lacks")
        << QStringLiteral("\\w") << QString::fromUtf8("a\u00e9") << QStringLiteral("pcre2") << QStringLiteral("python")
        << QString::fromUtf8("第 2 个匹配：pcre2 没有这个匹配，python 为 \"\u00e9\"");
    QTest::newRow("the same text elsewhere, line breaks written out")
        << QStringLiteral("\\s$") << QStringLiteral("a\n\n") << QStringLiteral("pcre2") << QStringLiteral("python")
        << QString::fromUtf8("第 1 个匹配：pcre2 为 \"\\n\"，python 为 \"\\n\"（位置不同）");
    QTest::newRow("a long text cut")
        << QStringLiteral("[\\d\\s]+") << QStringLiteral("1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2 3 4 \u0663")
        << QStringLiteral("pcre2") << QStringLiteral("python")
        << QString::fromUtf8("第 1 个匹配：pcre2 为 \"1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2 …\"，python 为 \"1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2 …\"");
}

void TestFlavorComparison::differenceForPeople()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(QString, chosen);
    QFETCH(QString, flavor);
    QFETCH(QString, text);
    if (!installed(flavorOf(flavor)))
        QSKIP("the runtime of this row is not installed");
    FlavorComparison comparison;
    const auto rows = comparison.compare(request(pattern, subject, QStringLiteral("g"), flavorOf(chosen)));
    const FlavorOutcome& row = rowOf(rows, flavorOf(flavor));
    QVERIFY(row.difference);
    QCOMPARE(QString::fromStdString(differenceText(*row.difference, chosen.toStdString(), flavor.toStdString())), text);
}

QTEST_GUILESS_MAIN(TestFlavorComparison)
#include "tst_flavorcomparison.moc"
