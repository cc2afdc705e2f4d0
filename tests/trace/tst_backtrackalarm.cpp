#include "trace/BacktrackAlarm.h"
#include "dialect/ExpressionCheck.h"

#include <QtTest>

using namespace nimra::regex;

namespace {

AlarmOptions exactCase()
{
    AlarmOptions o;
    o.caseSensitive = true;
    return o;
}

QString partsText(const std::string& pattern, const BacktrackAlarm& a)
{
    QStringList out;
    for (const AlarmPart& p : a.parts)
        out << QString::fromStdString(pattern.substr(p.begin, p.end - p.begin));
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestBacktrackAlarm : public QObject {
    Q_OBJECT
private slots:
    void knownBad_data();
    void knownBad();
    void growthIsFittedAndSaid_data();
    void growthIsFittedAndSaid();
    void knownSafe_data();
    void knownSafe();
    void leadingDotStarIsBoundedByTheEngine();
    void traceEvidenceAloneRaisesIt();
    void stepsMapToNodes();
};

void TestBacktrackAlarm::knownBad_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("part"); // one of the parts named
    const char* rows[][2] = {
        {"(a+)+$", "(a+)+"},
        {"(a|a)*$", "(a|a)*"},
        {"(\\w+\\s?)*$", "(\\w+\\s?)*"},
        {"^(\\d+)*$", "(\\d+)*"},
        {"\\d+\\d+\\d+x", "\\d+"},
        {"(a|aa)+$", "(a|aa)+"},
        {"(x+x+)+y", "(x+x+)+"},
        {"^(a+)+$", "(a+)+"},
        {"(\\d+|\\d+\\.\\d+)*$", "(\\d+|\\d+\\.\\d+)*"},
        {"^(([a-z])+.)+[A-Z]([a-z])+$", "(([a-z])+.)+"},
        {"(\\w+)*@", "(\\w+)*"},
        {"^([a-zA-Z0-9])(([\\-.]|[_]+)?([a-zA-Z0-9]+))*(@){1}[a-z0-9]+[.]{1}(([a-z]{2,3})|([a-z]{2,"
         "3}[.]{1}[a-z]{2,3}))$",
         "(([\\-.]|[_]+)?([a-zA-Z0-9]+))*"},
        {"(a*)*b", "(a*)*"},
        {"(a?){25}a{25}", "(a?){25}"},
        {"(\\s*,?\\s*)*$", "(\\s*,?\\s*)*"},
        {"([a-z]+)*=", "([a-z]+)*"},
        {"(.+)+x", "(.+)+"},
        {"(\\d*)*x", "(\\d*)*"},
        {"(a|b|c|a)*d", "(a|b|c|a)*"},
        {"(ab|a|b)*\\n", "(ab|a|b)*"},
        {"(a|b|ab)*c", "(a|b|ab)*"},
    };
    for (const auto& r : rows)
        QTest::newRow(r[0]) << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1]);
}

// Every expression known to blow up is flagged, names the part that divides the text, and
// comes with an input that really blows up: checked here again, independently of the alarm's
// own verdict, with the program's engine and limits or the interpreter's count.
void TestBacktrackAlarm::knownBad()
{
    QFETCH(QString, pattern);
    QFETCH(QString, part);
    const std::string p = pattern.toStdString();
    const BacktrackAlarm a = examineBacktracking(p, exactCase());
    QVERIFY(a.raised);
    QCOMPARE(QString::fromStdString(a.headline), QStringLiteral("可能出现灾难性回溯"));
    QVERIFY(a.verified);
    QVERIFY2(partsText(p, a).split(QLatin1Char(' ')).contains(part), qPrintable(partsText(p, a)));
    QVERIFY(a.input.size() < 4096);
    QCOMPARE(
        a.input, a.prefix + [&] {
            std::string s;
            for (std::size_t i = 0; i < a.repetitions; ++i)
                s += a.pump;
            return s;
        }() + a.suffix);

    RegexObject engine;
    engine.Search(p, a.input, true, false, false);
    if (engine.lastError() != SearchError::Runaway) {
        TraceOptions o;
        o.caseSensitive = true;
        o.limits.matchLimit = 0xFFFFFFFFu;
        o.maxSteps = 100'000'000;
        const StepCount c = countSteps(p, a.input, o);
        QVERIFY2(c.steps > kStepsPerCharacter * a.input.size(),
                 qPrintable(QString::number(c.steps)));
    }

    // The growth: at least three counts measured below the cap, in increasing sizes, never
    // shrinking, and at most one at the cap (the last).
    std::size_t below = 0;
    for (std::size_t i = 0; i < a.growth.size(); ++i) {
        below += a.growth[i].capped ? 0 : 1;
        QVERIFY(!a.growth[i].capped || i + 1 == a.growth.size());
        if (i > 0) {
            QVERIFY(a.growth[i].repetitions > a.growth[i - 1].repetitions);
            QVERIFY(a.growth[i].steps >= a.growth[i - 1].steps);
        }
    }
    // (Unless a single repetition already reaches the cap.)
    QVERIFY2(below >= 3 || a.growth.front().repetitions == 1, qPrintable(QString::number(below)));
    QCOMPARE(a.growthCap, std::size_t(1'000'000));
    QVERIFY(!a.growthKind.empty());
}

// The kind of growth is fitted on the measured counts: exponential with its factor, or
// polynomial with its degree.
void TestBacktrackAlarm::growthIsFittedAndSaid_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("kind");
    QTest::newRow("nested") << QStringLiteral("(a+)+$") << QStringLiteral("指数增长（每多重复一次，步数约乘以 ");
    QTest::newRow("alternatives that overlap") << QStringLiteral("^(a|a)*$") << QStringLiteral("指数增长（每多重复一次，步数约乘以 ");
    QTest::newRow("three in a row") << QStringLiteral("\\d*\\d*\\d*x") << QStringLiteral("多项式增长（约 n^");
}

void TestBacktrackAlarm::growthIsFittedAndSaid()
{
    QFETCH(QString, pattern);
    QFETCH(QString, kind);
    const BacktrackAlarm a = examineBacktracking(pattern.toStdString(), exactCase());
    QVERIFY(a.raised);
    QVERIFY2(QString::fromStdString(a.growthKind).startsWith(kind), a.growthKind.c_str());
    QVERIFY(QString::fromStdString(a.reason).contains(QString::fromStdString(a.growthKind)));
}

void TestBacktrackAlarm::knownSafe_data()
{
    QTest::addColumn<QString>("pattern");
    for (const char* p : {"\\w+@\\w+\\.com",
                          "^\\d{4}-\\d{2}-\\d{2}$",
                          "(?:a|b)*c",
                          "^[a-z0-9_-]{3,16}$",
                          "^#?([a-f0-9]{6}|[a-f0-9]{3})$",
                          "^(\\d+)$",
                          "a+b",
                          "\\bfoo\\b",
                          "^\\s+|\\s+$",
                          "[A-Z][a-z]+",
                          "(\\d+)-(\\d+)",
                          "^https?://[^\\s/$.?#].[^\\s]*$",
                          "<([a-z]+)[^>]*>",
                          "^(?:\\d{1,3}\\.){3}\\d{1,3}$",
                          "\"[^\"]*\"",
                          "(?>a+)+$",
                          "(a++)+$",
                          "^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$",
                          "(\\w+)\\s(\\w+)",
                          "x*y*z*",
                          "^(?:[a-z]+\\s)*[a-z]+$",
                          "(a|b)*c",
                          ".*foo",
                          "^(?:a|b)+$",
                          "\\d+(?:\\.\\d+)?"})
        QTest::newRow(p) << QString::fromUtf8(p);
}

void TestBacktrackAlarm::knownSafe()
{
    QFETCH(QString, pattern);
    const BacktrackAlarm a = examineBacktracking(pattern.toStdString(), exactCase());
    QVERIFY2(!a.raised, a.input.c_str());
    QVERIFY(a.parts.empty());
}

void TestBacktrackAlarm::leadingDotStarIsBoundedByTheEngine()
{
    // Listed among the classic blow-ups, but the program's engine anchors an expression that
    // starts with .* (failing at a line's start, it cannot match later on that line), so one
    // attempt per line tries at most 2^11 ways of placing eleven a's, each a scan of the line:
    // about 2,000 steps per character however the text is made, far below the alarm's bound.
    TraceOptions o;
    o.caseSensitive = true;
    o.maxSteps = 100'000'000;
    const StepCount eleven = countSteps("(.*a){12}", "aaaaaaaaaaa!", o);
    QVERIFY(eleven.steps > 5'000 && eleven.steps < 20'000);
    const std::string longer = "aaaaaaaaaaa" + std::string(5000, 'b');
    const StepCount scan = countSteps("(.*a){12}", longer, o);
    QVERIFY(scan.steps / longer.size() > 1'000 && scan.steps / longer.size() < kStepsPerCharacter);
    RegexObject engine;
    QVERIFY(engine.Search("(.*a){12}", longer, true, false, true));
    QVERIFY(!examineBacktracking("(.*a){12}", exactCase()).raised);
}

void TestBacktrackAlarm::traceEvidenceAloneRaisesIt()
{
    // A user's trace that ran into its cap raises the alarm even for an expression whose blow-up
    // the input search does not find: the trace is evidence enough.
    TraceOptions o;
    o.caseSensitive = true;
    o.maxSteps = 20'000;
    const std::string pattern = "(a+)+$";
    const Trace t = traceExpression(pattern, std::string(25, 'a') + "!", o);
    QCOMPARE(int(t.end()), int(TraceEnd::StepCap));
    const BacktrackAlarm a = examineBacktracking(pattern, exactCase(), &t);
    QVERIFY(a.raised);
    QVERIFY(QString::fromStdString(a.reason).contains(QStringLiteral("上限")));
    QCOMPARE(partsText(pattern, a).split(QLatin1Char(' ')).first(), QStringLiteral("(a+)+"));

    // A calm trace of a safe expression raises nothing.
    const Trace calm = traceExpression("\\d+", "abc 123", o);
    QVERIFY(!examineBacktracking("\\d+", exactCase(), &calm).raised);
}

void TestBacktrackAlarm::stepsMapToNodes()
{
    const std::string pattern = "(a|ab)c";
    const ExpressionTree tree = readExpression(pattern);
    TraceOptions o;
    o.caseSensitive = true;
    const Trace t = traceExpression(pattern, "abc", o);
    QStringList texts;
    for (const TraceStep& s : t.steps())
        texts << QString::fromStdString(
            std::string(tree.textOf(nodeForItem(tree, s.patternPos, s.itemLength))));
    // "(" and ")" are the group, "|" the alternation, the end of the expression the whole of it;
    // "ab" is one literal.
    QCOMPARE(texts.join(QLatin1Char(' ')),
             QStringLiteral("(a|ab) a a|ab c ab ab (a|ab) c (a|ab)c"));
}

QTEST_GUILESS_MAIN(TestBacktrackAlarm)
#include "tst_backtrackalarm.moc"
