// The backtracking analysis over a collection of expressions known from the ReDoS literature
// and everyday safe ones, each vulnerable verdict put to the program's own engine.

#include "dialect/ExpressionCheck.h"
#include "expression/BacktrackingAnalysis.h"
#include "trace/BacktrackingProof.h"
#include "trace/BacktrackingRewrites.h"

#include <QtTest>

using namespace nimra::regex;

Q_DECLARE_METATYPE(nimra::regex::BacktrackingVerdict)

namespace {

BacktrackingAnalysis analyse(const QByteArray& pattern, bool caseless = false)
{
    DialectOptions options;
    options.caseless = caseless;
    options.reading = EscapeReading::JavaScript; // the program's dialect, which the proof runs
    return analyseBacktracking(readExpression(pattern.toStdString(), options), options);
}

} // namespace

class TestBacktrackingProof : public QObject {
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
    void hotspotsPointAtTheRepetitionsToBlame();
    void theBudgetAnswersUnknownNeverSafe();
    void rewritesRemoveTheGrowthAndKeepTheResults();
    void aRewriteThatChangesResultsSaysHow();
};

void TestBacktrackingProof::verdicts_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<BacktrackingVerdict>("verdict");
    QTest::addColumn<int>("degree"); // polynomial only

    auto row = [](const char* name, const char* pattern) -> QTestData& {
        return QTest::newRow(name) << QByteArray(pattern);
    };
    const auto exp = BacktrackingVerdict::Exponential;
    const auto poly = BacktrackingVerdict::Polynomial;
    const auto safe = BacktrackingVerdict::Safe;
    const auto unknown = BacktrackingVerdict::Unknown;

    // Nested and alternating repetitions (OWASP, Davis et al., the Cloudflare outage).
    row("(a+)+", R"(^(a+)+$)") << exp << 0;
    row("(a|a)*", R"(^(a|a)*$)") << exp << 0;
    row("(a|aa)+", R"(^(a|aa)+$)") << exp << 0;
    row("([a-zA-Z]+)*", R"(^([a-zA-Z]+)*$)") << exp << 0;
    row("(\\w+\\s?)+", R"(^(\w+\s?)+$)") << exp << 0;
    row("(.*a){x} unanchored", R"((\d+)*x)") << exp << 0;
    row("e-mail of the OWASP list", R"(^([a-zA-Z0-9])(([\-.]|[_]+)?([a-zA-Z0-9]+))*(@){1}[a-z0-9]+[.]{1}(([a-z]{2,3})|([a-z]{2,3}[.]{1}[a-z]{2,3}))$)")
        << exp << 0;
    row("lookahead body", R"(^(?=(a+)+b)a)") << exp << 0;
    // \Q and \E are letters to the program's dialect: the group is a real one.
    row("escapes read as the engine reads them", R"(^\Q(a+)+\E$)") << exp << 0;
    // Adjacent repetitions that share their text.
    row("\\d+\\d+ anchored", R"(^\d+\d+!)") << poly << 2;
    row("\\s*$ searched everywhere", R"(\s*$)") << poly << 2;
    row("a*a*a*b anchored", R"(^a*a*a*b)") << poly << 3;
    // The engine starts a leading .* only at line starts, which takes one power off.
    row(".*.*= (Cloudflare)", R"(.*.*=.*)") << poly << 2;
    row("\\w+\\w+= searched everywhere", R"(\w+\w+=)") << poly << 3;
    // Safe: disjoint parts, a single repetition, repetitions that end the match at once.
    row("date", R"(\d{4}-\d{2}-\d{2})") << safe << 0;
    row("anchored word", R"(^[a-z]+$)") << safe << 0;
    row("(a|b)*", R"(^(a|b)*$)") << safe << 0;
    row("(a*)* matches at once", R"((a*)*)") << safe << 0;
    row("e-mail, disjoint parts", R"(^\w+@\w+\.com$)") << safe << 0;
    row("mobile number", R"(^1[3-9]\d{9}$)") << safe << 0;
    row("atomic group keeps the verdict honest", R"(^(?>a+)b$)") << safe << 0;
    // What the automaton cannot say.
    row("backreference", R"(^(a+)\1$)") << unknown << 0;
}

void TestBacktrackingProof::verdicts()
{
    QFETCH(QByteArray, pattern);
    QFETCH(BacktrackingVerdict, verdict);
    QFETCH(int, degree);

    const BacktrackingAnalysis a = analyse(pattern);
    QVERIFY2(a.verdict == verdict, qPrintable(QStringLiteral("got %1 (%2): %3")
                                                  .arg(QLatin1String(verdictKey(a.verdict)))
                                                  .arg(a.degree)
                                                  .arg(QString::fromStdString(a.reason))));
    if (verdict == BacktrackingVerdict::Polynomial)
        QCOMPARE(a.degree, degree);
    if (verdict == BacktrackingVerdict::Safe) {
        QVERIFY(a.pump.empty());
        return;
    }
    if (verdict == BacktrackingVerdict::Unknown) {
        QVERIFY(!a.reason.empty());
        return;
    }
    QVERIFY(!a.reason.empty());
    QVERIFY(!a.hotspots.empty());
    // Every attack given is borne out by the engine: its steps grow as the verdict says.
    ProofOptions o;
    const BacktrackingProof proof = proveBacktracking(pattern.toStdString(), a, o);
    QString rows;
    for (const GrowthRow& r : proof.growth)
        rows += QStringLiteral(" n=%1:%2%3").arg(r.repetitions).arg(r.steps).arg(r.capped ? QStringLiteral("+") : QString());
    QVERIFY2(proof.confirmed, qPrintable(QStringLiteral("attack %1|%2|%3 not confirmed:%4")
                                             .arg(QString::fromStdString(a.prefix),
                                                  QString::fromStdString(a.pump),
                                                  QString::fromStdString(proof.suffix), rows)));
    QCOMPARE(proof.growth.size(), std::size_t{3});
}

void TestBacktrackingProof::hotspotsPointAtTheRepetitionsToBlame()
{
    const std::string pattern = R"(^\w+\w+!)";
    const BacktrackingAnalysis a = analyse(QByteArray::fromStdString(pattern));
    QCOMPARE(a.verdict, BacktrackingVerdict::Polynomial);
    QCOMPARE(a.hotspots.size(), std::size_t{2});
    QCOMPARE(pattern.substr(a.hotspots[0].begin, a.hotspots[0].end - a.hotspots[0].begin), std::string(R"(\w+)"));
    QCOMPARE(a.hotspots[1].begin, std::size_t{4});
    QVERIFY2(a.reason.find("「\\w+」和「\\w+」可以用多种方式分割同一段文字") != std::string::npos, a.reason.c_str());
}

void TestBacktrackingProof::theBudgetAnswersUnknownNeverSafe()
{
    // Hundreds of looping classes one after the other: more than the analysis may look at.
    std::string pattern = "^";
    for (int k = 0; k < 300; ++k)
        pattern += "[a-c]+[b-d]+";
    DialectOptions options;
    BacktrackingLimits limits;
    limits.maxStates = 200;
    const BacktrackingAnalysis a = analyseBacktracking(readExpression(pattern, options), options, limits);
    QVERIFY(a.verdict != BacktrackingVerdict::Safe);
    limits.maxStates = 4000;
    limits.budget = std::chrono::milliseconds(0);
    const BacktrackingAnalysis b = analyseBacktracking(readExpression(pattern, options), options, limits);
    QVERIFY(b.verdict != BacktrackingVerdict::Safe);
}

void TestBacktrackingProof::rewritesRemoveTheGrowthAndKeepTheResults()
{
    const std::string pattern = R"(^(\w+\s?)+$)";
    const BacktrackingAnalysis a = analyse(QByteArray::fromStdString(pattern));
    QCOMPARE(a.verdict, BacktrackingVerdict::Exponential);
    RewriteOptions o;
    o.texts = {"hello world", "hello world!", "a b c d", ""};
    const std::vector<BacktrackingRewrite> rewrites = rewriteBacktracking(pattern, a, o);
    QVERIFY(!rewrites.empty());
    const BacktrackingRewrite& best = rewrites.front();
    QVERIFY2(best.sameResults, best.difference.c_str());
    QVERIFY(!best.what.empty());
    // The attack that proved the original no longer makes the engine's work grow.
    const BacktrackingProof proof = proveBacktracking(best.pattern, a, {});
    QVERIFY(!proof.fittedExponential);
    QVERIFY(proof.fittedDegree <= 1);
}

void TestBacktrackingProof::aRewriteThatChangesResultsSaysHow()
{
    // (\d+)* taken whole leaves nothing for the last \d: a possessive or atomic rewrite
    // no longer matches "123".
    const std::string pattern = R"(^(\d+)*\d$)";
    const BacktrackingAnalysis a = analyse(QByteArray::fromStdString(pattern));
    QCOMPARE(a.verdict, BacktrackingVerdict::Exponential);
    RewriteOptions o;
    o.texts = {"123"};
    const std::vector<BacktrackingRewrite> rewrites = rewriteBacktracking(pattern, a, o);
    QVERIFY(!rewrites.empty());
    for (const BacktrackingRewrite& r : rewrites) {
        QVERIFY2(!r.sameResults, r.pattern.c_str());
        QVERIFY2(r.difference.find("匹配数从 1 变成 0") != std::string::npos, r.difference.c_str());
    }
}

QTEST_GUILESS_MAIN(TestBacktrackingProof)
#include "tst_backtrackingproof.moc"
