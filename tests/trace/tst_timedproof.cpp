// The attacks of the backtracking analysis put to the engines of the other languages, which
// count no steps: each vulnerable verdict is borne out by the growth of the time one search
// takes, in every flavor the machine has (or said to be stopped by the engine's own guard).

#include "dialect/ExpressionCheck.h"
#include "engines/FlavorReading.h"
#include "engines/FlavorRunner.h"
#include "expression/BacktrackingAnalysis.h"
#include "trace/TimedBacktrackingProof.h"

#include <QtTest>

using namespace nimra::regex;
using nimra::engines::Flavor;

// Registering both enums with Qt's meta-type system is what lets addColumn and QFETCH carry them
// as row data.
Q_DECLARE_METATYPE(nimra::regex::BacktrackingVerdict)
Q_DECLARE_METATYPE(nimra::engines::Flavor)

class TestTimedProof : public QObject {
    Q_OBJECT

private slots:
    void attacksGrowInEveryFlavor_data();
    void attacksGrowInEveryFlavor();
};

// Rows are the cross product of four flavors and seven cases, twenty-eight in all, each named
// "<word> <name>", e.g. "java (a+)+".
void TestTimedProof::attacksGrowInEveryFlavor_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<Flavor>("flavor");
    QTest::addColumn<BacktrackingVerdict>("verdict");
    QTest::addColumn<int>("degree");
    QTest::addColumn<bool>("borneOut"); // false: the engine guards against it, and says so

    const auto exp = BacktrackingVerdict::Exponential;
    const auto poly = BacktrackingVerdict::Polynomial;
    // Exponential cases carry degree 0; polynomial ones carry the power the analysis should
    // report, e.g. three a* in a row give degree 3.
    const struct {
        const char* name;
        const char* pattern;
        BacktrackingVerdict verdict;
        int degree;
    } collection[] = {
        {"(a+)+", R"(^(a+)+$)", exp, 0},
        {"(a|aa)+", R"(^(a|aa)+$)", exp, 0},
        {"(\\w+\\s?)+", R"(^(\w+\s?)+$)", exp, 0},
        {"(\\d+)*x unanchored", R"((\d+)*x)", exp, 0},
        {"\\d+\\d+", R"(^\d+\d+!)", poly, 2},
        {"\\s*$ searched everywhere", R"(\s*$)", poly, 2},
        {"a*a*a*b", R"(^a*a*a*b)", poly, 3},
    };
    const struct {
        const char* word;
        Flavor flavor;
    } flavors[] = {{"python", Flavor::Python}, {"javascript", Flavor::JavaScript}, {"java", Flavor::Java},
                   {"ruby", Flavor::Ruby}};
    for (const auto& f : flavors)
        for (const auto& c : collection) {
            // Java remembers where a repeated group failed: none of the exponential cases grows.
            const bool borneOut = !(f.flavor == Flavor::Java && c.verdict == exp);
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(f.word), QLatin1String(c.name))))
                << QByteArray(c.pattern) << f.flavor << c.verdict << c.degree << borneOut;
        }
}

void TestTimedProof::attacksGrowInEveryFlavor()
{
    QFETCH(QByteArray, pattern);
    QFETCH(Flavor, flavor);
    QFETCH(BacktrackingVerdict, verdict);
    QFETCH(int, degree);
    QFETCH(bool, borneOut);
    // The row is skipped rather than failed when the flavor's engine is missing, so a machine
    // without it reports nothing for that flavor.
    if (!nimra::engines::flavorAvailable(flavor))
        QSKIP("this flavor's engine is not installed");

    // The pattern is read with the flavor's own escape reading, so verdict and degree are checked
    // against the row before any timing starts.
    DialectOptions options;
    options.reading = nimra::engines::escapeReadingOf(flavor);
    const BacktrackingAnalysis a = analyseBacktracking(readExpression(pattern.toStdString(), options), options);
    QCOMPARE(a.verdict, verdict);
    QCOMPARE(a.degree, degree);

    nimra::engines::FlavorRunner runner;
    // Timing uses the analysis's prefix and pump, with the last argument left default-constructed.
    const BacktrackingProof proof = proveBacktrackingByTime(runner, flavor, pattern.toStdString(), a, {});
    QString rows;
    // Growth rows are formatted as " n=<repetitions>:<steps>µs", with "+" on capped ones, and
    // appear only in the failure message.
    for (const GrowthRow& r : proof.growth)
        rows += QStringLiteral(" n=%1:%2µs%3").arg(r.repetitions).arg(r.steps).arg(r.capped ? QStringLiteral("+") : QString());
    QVERIFY(proof.timed);
    QVERIFY2(proof.confirmed == borneOut, qPrintable(QStringLiteral("attack %1|%2|%3:%4")
                                                         .arg(QString::fromStdString(a.prefix),
                                                              QString::fromStdString(a.pump),
                                                              QString::fromStdString(proof.suffix), rows)));
    // A guarded row must come with a non-empty explanation from engineProtection, and a borne-out
    // row must have none.
    QCOMPARE(engineProtection(flavor, a, proof).empty(), borneOut);
    // A growing polynomial row passes with an exponential fit or a fitted degree at least the
    // analysed one, e.g. degree 2 accepts 2 or 3.
    if (borneOut && verdict == BacktrackingVerdict::Polynomial)
        QVERIFY(proof.fittedExponential || proof.fittedDegree >= degree);
}

QTEST_GUILESS_MAIN(TestTimedProof)
#include "tst_timedproof.moc"
