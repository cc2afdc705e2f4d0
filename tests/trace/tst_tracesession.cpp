#include "trace/TraceSession.h"

#include <QtTest>

using namespace nimra::regex;

namespace {

std::shared_ptr<TraceView> traced(const char* pattern, const char* subject, bool global = false)
{
    TraceOptions o;
    o.caseSensitive = true;
    o.global = global;
    return buildTraceView(pattern, subject, o);
}

TraceSession sessionOver(const char* pattern, const char* subject, bool global = false)
{
    TraceSession s;
    s.adopt(traced(pattern, subject, global));
    return s;
}

// The text of the item the step on show stands at.
std::string itemOnShow(const TraceSession& s)
{
    const Trace& t = s.view()->trace;
    return stepItemText(t, t.steps()[s.current()]);
}

} // namespace

class TestTraceSession : public QObject {
    Q_OBJECT
private slots:
    void everyStepHasItsNode();
    void stepsAndEndsStayInside();
    void matchesAndBacktracks();
    void breakpointsStopOnTheirPartsOnly();
    void aNewTraceKeepsThePlace();
    void breakpointsInsideRepetitions_data();
    void breakpointsInsideRepetitions();
    void breakpointsFollowEdits_data();
    void breakpointsFollowEdits();
    void attemptTexts();
    void positionsCountCharacters();
    void anEmptyTraceMovesNowhere();
};

void TestTraceSession::everyStepHasItsNode()
{
    const auto view = traced("(a|ab)c", "abc");
    QCOMPARE(view->stepNodes.size(), view->trace.steps().size());
    for (std::size_t i = 0; i < view->stepNodes.size(); ++i) {
        const TraceStep& s = view->trace.steps()[i];
        const std::int32_t n = view->stepNodes[i];
        QVERIFY(n >= 0);
        const ExpressionNode& node = view->tree.nodes[static_cast<std::size_t>(n)];
        // The node holds the whole item the engine reported.
        if (s.itemLength > 0) {
            QVERIFY(node.begin <= s.patternPos);
            QVERIFY(node.end >= s.patternPos + s.itemLength);
        }
    }
}

void TestTraceSession::stepsAndEndsStayInside()
{
    // (a|ab)c over abc: nine steps, one of them back into the group for "ab".
    TraceSession s = sessionOver("(a|ab)c", "abc");
    QCOMPARE(s.view()->trace.steps().size(), std::size_t(9));
    QCOMPARE(s.current(), std::size_t(0));
    QVERIFY(!s.stepBack());
    QVERIFY(!s.firstStep());
    QVERIFY(s.stepForward());
    QCOMPARE(s.current(), std::size_t(1));
    QVERIFY(s.lastStep());
    QCOMPARE(s.current(), std::size_t(8));
    QVERIFY(!s.stepForward());
    QVERIFY(!s.lastStep());
    QVERIFY(!s.goToStep(1000)); // past the end is the last step, where it stands
    QCOMPARE(s.current(), std::size_t(8));
    QVERIFY(s.goToStep(3));
    QCOMPARE(itemOnShow(s), std::string("c"));
    QVERIFY(!s.goToStep(3));
}

void TestTraceSession::matchesAndBacktracks()
{
    TraceSession s = sessionOver("x?a", "xab a", true);
    const Trace& t = s.view()->trace;
    QCOMPARE(t.matches().size(), std::size_t(2));
    const auto lastOf = [&](std::size_t m) {
        const TraceAttempt& a = t.attempts()[t.matches()[m].attempt];
        return a.firstStep + a.stepCount - 1;
    };
    QVERIFY(s.nextMatch());
    QCOMPARE(s.current(), lastOf(0));
    QVERIFY(s.nextMatch());
    QCOMPARE(s.current(), lastOf(1));
    QVERIFY(!s.nextMatch());
    QVERIFY(s.previousMatch());
    QCOMPARE(s.current(), lastOf(0));
    QVERIFY(!s.previousMatch());

    TraceSession b = sessionOver("(a|ab)c", "abc");
    QVERIFY(b.nextBacktrack());
    QCOMPARE(b.current(), std::size_t(4));
    QVERIFY(b.view()->trace.steps()[4].backtrack());
    QVERIFY(!b.nextBacktrack());
}

void TestTraceSession::breakpointsStopOnTheirPartsOnly()
{
    TraceSession s = sessionOver("(a|ab)c", "abc");
    QVERIFY(!s.continueToBreakpoint()); // none set
    s.toggleBreakpointAt(6);            // the c
    QCOMPARE(s.breakpointCount(), std::size_t(1));
    QVERIFY(s.continueToBreakpoint());
    QCOMPARE(s.current(), std::size_t(3));
    QVERIFY(s.continueToBreakpoint());
    QCOMPARE(s.current(), std::size_t(7));
    QVERIFY(!s.continueToBreakpoint());
    QVERIFY(s.continueToBreakpoint(false));
    QCOMPARE(s.current(), std::size_t(3));
    QVERIFY(!s.continueToBreakpoint(false));

    // One on the group holds for its parts; toggling again takes it away.
    s.toggleBreakpointAt(6);
    QCOMPARE(s.breakpointCount(), std::size_t(0));
    s.toggleBreakpointAt(0);
    QVERIFY(s.hasBreakpointSpan(0, 6));
    s.firstStep();
    QVERIFY(s.continueToBreakpoint());
    QCOMPARE(s.current(), std::size_t(1));
    QCOMPARE(itemOnShow(s), std::string("a"));

    // A character of a repeated literal stands for the repetition.
    TraceSession r = sessionOver("xa+", "xaa");
    r.toggleBreakpointAt(1);
    QVERIFY(r.hasBreakpointSpan(1, 3));
    // An empty span is no breakpoint.
    r.toggleBreakpointSpan(2, 2);
    QCOMPARE(r.breakpointCount(), std::size_t(1));
}

void TestTraceSession::aNewTraceKeepsThePlace()
{
    TraceSession s = sessionOver("(a|ab)c", "abc");
    s.toggleBreakpointAt(6);
    QVERIFY(s.goToStep(5));
    // The same match one character later: the same step within it.
    s.adopt(traced("(a|ab)c", "xabc"));
    const Trace& t = s.view()->trace;
    QCOMPARE(t.matches().size(), std::size_t(1));
    QCOMPARE(s.current(), t.attempts()[t.matches()[0].attempt].firstStep + 5);
    // The breakpoint carries over to the new trace.
    QVERIFY(s.breaksAt(t.attempts()[t.matches()[0].attempt].firstStep + 3));
    // No match any more: the same attempt, within its steps.
    s.adopt(traced("(a|ab)c", "abbc"));
    QVERIFY(s.view()->trace.matches().empty());
    QCOMPARE(s.current(), std::size_t(5));
    // Nothing to step through: the first step, whatever came before.
    s.adopt(traced("(a|ab)c", "x"));
    QCOMPARE(s.current(), std::size_t(0));
}

void TestTraceSession::breakpointsInsideRepetitions_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<int>("begin"); // the part with the breakpoint
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("item"); // the item the engine reports for it
    QTest::newRow("\\s in \\s+") << QStringLiteral("\\b(\\w+)\\s+\\1\\b") << QStringLiteral("the the")
                               << 7 << 9 << QStringLiteral("\\s+");
    QTest::newRow("\\w in \\w+") << QStringLiteral("\\b(\\w+)\\s+\\1\\b") << QStringLiteral("the the")
                               << 3 << 5 << QStringLiteral("\\w+");
    QTest::newRow("\\d in \\d{4}") << QStringLiteral("\\d{4}") << QStringLiteral("年份：2024-05，以及1999-12")
                                 << 0 << 2 << QStringLiteral("\\d{4}");
    QTest::newRow("[a-z] in [a-z]+") << QStringLiteral("x[a-z]+") << QStringLiteral("xab")
                                     << 1 << 6 << QStringLiteral("[a-z]+");
}

// A breakpoint on a repeated item stops at each step of its repetition, with F8 and Shift+F8.
void TestTraceSession::breakpointsInsideRepetitions()
{
    QFETCH(QString, expression);
    QFETCH(QString, subject);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(QString, item);
    TraceSession s;
    s.adopt(traced(expression.toUtf8().constData(), subject.toUtf8().constData()));
    s.toggleBreakpointSpan(std::size_t(begin), std::size_t(end));
    const std::size_t count = s.view()->trace.steps().size();
    std::size_t hits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!s.breaksAt(i))
            continue;
        ++hits;
        s.goToStep(i);
        QCOMPARE(QString::fromStdString(itemOnShow(s)), item);
    }
    QVERIFY(hits > 0);
    // F8 from the start and Shift+F8 from the end reach them.
    s.goToStep(0);
    QVERIFY(s.breaksAt(0) || s.continueToBreakpoint());
    QCOMPARE(QString::fromStdString(itemOnShow(s)), item);
    s.lastStep();
    QVERIFY(s.breaksAt(count - 1) || s.continueToBreakpoint(false));
    QCOMPARE(QString::fromStdString(itemOnShow(s)), item);
}

void TestTraceSession::breakpointsFollowEdits_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("newBegin"); // -1: the breakpoint is gone
    QTest::addColumn<int>("newEnd");
    const QString words = QStringLiteral("\\b(\\w+)\\s+\\1\\b");
    QTest::newRow("typed before it") << words << 7 << 9 << QStringLiteral("x") + words << 8 << 10;
    QTest::newRow("typed after it") << words << 7 << 9 << words + QStringLiteral("x") << 7 << 9;
    QTest::newRow("chinese typed before it") << words << 7 << 9 << QStringLiteral("年") + words << 10 << 12;
    QTest::newRow("its group grows") << QStringLiteral("(ab)c") << 0 << 4 << QStringLiteral("(abx)c") << 0 << 5;
    QTest::newRow("its part deleted") << words << 7 << 9 << QStringLiteral("\\b(\\w+)+\\1\\b") << -1 << -1;
    QTest::newRow("another expression") << words << 7 << 9 << QStringLiteral("(a|b)*d{2}") << -1 << -1;
    QTest::newRow("half a token left") << QStringLiteral("a\\d") << 1 << 3 << QStringLiteral("a\\\\d") << -1 << -1;
}

// The breakpoint stays on its part while the expression is edited around it, and goes with
// the part.
void TestTraceSession::breakpointsFollowEdits()
{
    QFETCH(QString, before);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(QString, after);
    QFETCH(int, newBegin);
    QFETCH(int, newEnd);
    TraceSession s;
    s.adopt(traced(before.toUtf8().constData(), "the the abx"));
    s.toggleBreakpointSpan(std::size_t(begin), std::size_t(end));
    s.adopt(traced(after.toUtf8().constData(), "the the abx"));
    if (newBegin < 0) {
        QCOMPARE(s.breakpointCount(), std::size_t(0));
        return;
    }
    QCOMPARE(s.breakpointCount(), std::size_t(1));
    QVERIFY(s.hasBreakpointSpan(std::size_t(newBegin), std::size_t(newEnd)));
}

void TestTraceSession::attemptTexts()
{
    const auto view = traced("ab", "acab");
    const Trace& t = view->trace;
    QVERIFY(!t.attempts().empty());
    QCOMPARE(attemptResultText(t, t.attempts()[0]), std::string("失败：b"));
    const auto found = traced("ab", "ab");
    QCOMPARE(attemptResultText(found->trace, found->trace.attempts()[0]), std::string("成功"));
    const TraceStep& last = found->trace.steps().back();
    QCOMPARE(stepItemText(found->trace, last), std::string("（表达式结束）"));

    // A trace stopped at the step cap says so of the attempt it stopped in; the attempts
    // before it did fail.
    TraceOptions capped;
    capped.caseSensitive = true;
    capped.global = true;
    capped.maxSteps = 40;
    const auto cut = buildTraceView("(a+)+$", "aaaaaaaaaaaaaaaaaaaa!", capped);
    QCOMPARE(cut->trace.end(), TraceEnd::StepCap);
    QCOMPARE(attemptResultText(cut->trace, cut->trace.attempts().back()),
             std::string("未完：跟踪到了步数上限"));
    const auto full = traced("ab", "aab", true);
    QCOMPARE(attemptResultText(full->trace, full->trace.attempts().front()), std::string("失败：b"));
}

void TestTraceSession::positionsCountCharacters()
{
    const auto view = traced("\\d{4}-\\d{2}", "年份：2024-05，以及1999-12", true);
    const Trace& t = view->trace;
    QCOMPARE(t.matches().size(), std::size_t(2));
    const TraceAttempt& first = t.attempts()[t.matches()[0].attempt];
    QCOMPARE(first.start, std::size_t(9)); // bytes
    QCOMPARE(view->characterOffset(first.start), std::size_t(3));
    QCOMPARE(positionText(*view, first.start), std::string("3（字节 9）"));
    const TraceAttempt& second = t.attempts()[t.matches()[1].attempt];
    QCOMPARE(view->characterOffset(second.start), std::size_t(13));
    QCOMPARE(view->characterOffset(second.furthest), std::size_t(20));
    // Where bytes and characters agree, the bytes are not repeated.
    const auto ascii = traced("b", "ab");
    QCOMPARE(positionText(*ascii, 1), std::string("1"));

    // Across the blocks the count is kept in, with a character cut by a block's edge.
    std::string text = "a";
    for (int k = 0; k < 5000; ++k)
        text += "字";
    const auto longView = buildTraceView("x", text, TraceOptions{});
    for (std::size_t characters : {0, 1, 1365, 1366, 1367, 2731, 5000, 5001})
        QCOMPARE(longView->characterOffset(characters == 0 ? 0 : 1 + 3 * (characters - 1)),
                 characters);
    QCOMPARE(longView->characterOffset(text.size() + 10), std::size_t(5001));
}

void TestTraceSession::anEmptyTraceMovesNowhere()
{
    TraceSession none;
    QVERIFY(!none.stepForward());
    QVERIFY(!none.nextMatch());
    none.toggleBreakpointAt(0);
    QCOMPARE(none.breakpointCount(), std::size_t(0));

    // A bad expression traces nothing; every move stays put.
    TraceSession bad = sessionOver("(a", "a");
    QVERIFY(bad.view()->trace.steps().empty());
    QVERIFY(!bad.lastStep());
    QVERIFY(!bad.nextBacktrack());
    QVERIFY(!bad.continueToBreakpoint());
}

QTEST_APPLESS_MAIN(TestTraceSession)
#include "tst_tracesession.moc"
