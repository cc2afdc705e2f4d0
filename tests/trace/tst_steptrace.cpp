#include "trace/StepTrace.h"

#include "regex/RegexObject.h"

#include <QtTest>

#include <chrono>
#include <thread>

using namespace nimra::regex;

namespace {

TraceOptions exactCase(bool global = false)
{
    TraceOptions o;
    o.caseSensitive = true;
    o.global = global;
    return o;
}

// One step as "<flag><item>@<offset>": S starts an attempt, B was reached by backtracking.
QString stepsText(const Trace& t)
{
    QStringList out;
    for (const TraceStep& s : t.steps()) {
        const QString flag = s.attemptStart() ? QStringLiteral("S")
                             : s.backtrack()  ? QStringLiteral("B")
                                              : QStringLiteral(".");
        const QString item = QString::fromStdString(t.pattern().substr(s.patternPos, s.itemLength));
        out << flag + item + QLatin1Char('@') + QString::number(s.subjectOffset);
    }
    return out.join(QLatin1Char(' '));
}

// "start-furthest+" for a matched attempt, "start-furthest!item" for a failed one (the item it
// was stuck at).
QString attemptsText(const Trace& t)
{
    QStringList out;
    for (const TraceAttempt& a : t.attempts()) {
        QString s = QString::number(a.start) + QLatin1Char('-') + QString::number(a.furthest);
        if (a.matched)
            s += QLatin1Char('+');
        else
            s += QLatin1Char('!') +
                 QString::fromStdString(t.pattern().substr(a.failPatternPos, a.failItemLength));
        out << s;
    }
    return out.join(QLatin1Char(' '));
}

QString matchesText(const Trace& t)
{
    QStringList out;
    for (const TraceMatch& m : t.matches())
        out << QString::number(m.start) + QLatin1Char('-') + QString::number(m.end);
    return out.join(QLatin1Char(' '));
}

// Group 1 at every step: "-" unset, "s-e" set.
QString group1Text(const Trace& t)
{
    QStringList out;
    for (std::size_t i = 0; i < t.steps().size(); ++i) {
        const CaptureSpan c = t.capture(i, 1);
        out << (c.set() ? QString::number(c.start) + QLatin1Char('-') + QString::number(c.end)
                        : QStringLiteral("-"));
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestStepTrace : public QObject {
    Q_OBJECT
private slots:
    void handWorked_data();
    void handWorked();
    void globalLoopAdvancesAfterEmptyMatch();
    void longerRunTotalsAgreeWithCount();
    void capturesOnlyStoredWhenChanged();
    void stepCapKeepsWhatWasRecorded();
    void memoryCapKeepsWhatWasRecorded();
    void engineLimitEndsTrace();
    void cancelFromAnotherThread();
    void recordingStopsAtTheRunsTimeLimit();
    void largeSubjectCutAtCharacter();
    void badInput_data();
    void badInput();
    void groupNamesAndOptions();
    void agreesWithRun_data();
    void agreesWithRun();
    void compileErrorInUsersText();
};

// Each row was worked out by hand from PCRE2's rules; the items are those the engine reports
// itself at (automatic callouts come before every item and at the end of each alternative).
// The program's engine optimizes as it always does, and the trace shows it: a repetition that
// nothing after it could share characters with is taken whole, with no way back into it.
void TestStepTrace::handWorked_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("group1");
    QTest::addColumn<QString>("attempts");
    QTest::addColumn<QString>("matches");

    // a+ cannot give back to b: taken as a possessive run.
    QTest::newRow("a+b") << "a+b"
                         << "aab"
                         << "Sa+@0 .b@2 .@3"
                         << ""
                         << "0-3+"
                         << "0-3";
    // The first alternative fits, c does not: back into the group for the second one.
    QTest::newRow("(a|ab)c") << "(a|ab)c"
                             << "abc"
                             << "S(@0 .a@0 .|@1 .c@1 Ba@0 .b@1 .)@2 .c@2 .@3"
                             << "- - - 0-1 - - - 0-2 0-2"
                             << "0-3+"
                             << "0-3";
    // No digit is an x, so the lazy repetition is made possessive and takes both digits at once.
    QTest::newRow("\\d+?x") << "\\d+?x"
                            << "12x"
                            << "S\\d+?@0 .x@2 .@3"
                            << ""
                            << "0-3+"
                            << "0-3";
    // \w can be an x: the lazy repetition grows one character at a time, by backtracking.
    QTest::newRow("\\w+?x") << "\\w+?x"
                            << "12x"
                            << "S\\w+?@0 .x@1 Bx@2 .@3"
                            << ""
                            << "0-3+"
                            << "0-3";
    // The engine starts at the b (its first character) and looks one character back.
    QTest::newRow("(?<=a)b") << "(?<=a)b"
                             << "ab"
                             << "S(?<=@1 .a@0 .)@1 .b@1 .@2"
                             << ""
                             << "1-2+"
                             << "1-2";
    QTest::newRow("backreference") << "(a)\\1b"
                                   << "xaab"
                                   << "S(@1 .a@1 .)@2 .\\1@2 .b@3 .@4"
                                   << "- - - 1-2 1-2 1-2"
                                   << "1-4+"
                                   << "1-4";
    // The atomic group keeps its first choice: c fails and nothing goes back into it, and the
    // engine knows no other start can hold an a.
    QTest::newRow("atomic") << "(?>a|ab)c"
                            << "abc"
                            << "S(?>@0 .a@0 .|@1 .c@1"
                            << ""
                            << "0-1!c"
                            << "";
    // Three attempts (a fourth could not hold two characters), each stuck at \d at the end.
    QTest::newRow("failing over aaaa") << "a+\\d"
                                       << "aaaa"
                                       << "Sa+@0 .\\d@4 Sa+@1 .\\d@4 Sa+@2 .\\d@4"
                                       << ""
                                       << "0-4!\\d 1-4!\\d 2-4!\\d"
                                       << "";
    QTest::newRow("repeated group") << "(a|b)+c"
                                    << "abc"
                                    << "S(@0 .a@0 .|@1 .a@1 Bb@1 .)+@2 .a@2 Bb@2 Bc@2 .@3"
                                    << "- - - 0-1 0-1 0-1 1-2 1-2 1-2 1-2"
                                    << "0-3+"
                                    << "0-3";
    QTest::newRow("second alternative") << "(a)|b"
                                        << "b"
                                        << "S(@0 .a@0 Bb@0 .@1"
                                        << "- - - -"
                                        << "0-1+"
                                        << "0-1";
}

void TestStepTrace::handWorked()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(QString, steps);
    QFETCH(QString, group1);
    QFETCH(QString, attempts);
    QFETCH(QString, matches);
    const Trace t = traceExpression(pattern.toStdString(), subject.toStdString(), exactCase());
    QCOMPARE(int(t.end()), int(TraceEnd::Complete));
    QCOMPARE(stepsText(t), steps);
    if (!group1.isEmpty())
        QCOMPARE(group1Text(t), group1);
    QCOMPARE(attemptsText(t), attempts);
    QCOMPARE(matchesText(t), matches);

    // The totals agree with the steps, and every step lies inside its attempt's range.
    std::size_t backtracks = 0, covered = 0;
    for (std::size_t i = 0; i < t.steps().size(); ++i) {
        backtracks += t.steps()[i].backtrack() ? 1 : 0;
        const TraceAttempt& a = t.attempts()[t.attemptOf(i)];
        QVERIFY(i >= a.firstStep && i < a.firstStep + a.stepCount);
        QCOMPARE(t.steps()[i].attemptStart(), i == a.firstStep);
    }
    for (const TraceAttempt& a : t.attempts())
        covered += a.stepCount;
    QCOMPARE(covered, t.steps().size());
    QCOMPARE(t.backtrackCount(), backtracks);
    const StepCount count = countSteps(pattern.toStdString(), subject.toStdString(), exactCase());
    QCOMPARE(count.steps, t.steps().size());
    QCOMPARE(count.backtracks, backtracks);
}

void TestStepTrace::globalLoopAdvancesAfterEmptyMatch()
{
    // As the match run does: an empty match moves the next start on by one character (a whole
    // character, not a byte).
    const Trace t = traceExpression("a*", "b中aa", exactCase(true));
    QCOMPARE(matchesText(t), QStringLiteral("0-0 1-1 4-6 6-6"));
    QCOMPARE(attemptsText(t), QStringLiteral("0-0+ 1-1+ 4-6+ 6-6+"));
    const Trace first = traceExpression("a*", "b中aa", exactCase(false));
    QCOMPARE(matchesText(first), QStringLiteral("0-0"));
}

void TestStepTrace::longerRunTotalsAgreeWithCount()
{
    // A failing search that backtracks a lot: attempts at 0, 1 and 2 (the fourth start cannot
    // hold the two characters the expression needs), each ending stuck at \d.
    const Trace t = traceExpression("(a|aa)+\\d", "aaaa", exactCase());
    QCOMPARE(t.attempts().size(), std::size_t(3));
    QCOMPARE(t.attempts()[0].stepCount, std::size_t(54));
    QCOMPARE(t.attempts()[1].stepCount, std::size_t(31));
    QCOMPARE(t.attempts()[2].stepCount, std::size_t(17));
    QCOMPARE(t.backtrackCount(), std::size_t(23 + 13 + 7));
    for (const TraceAttempt& a : t.attempts()) {
        QVERIFY(!a.matched);
        QCOMPARE(a.furthest, std::size_t(4));
    }
    QVERIFY(t.matches().empty());
    // Going back to a shorter repetition undoes the group's last capture.
    QCOMPARE(t.capture(11, 1).start, std::size_t(3));
    QCOMPARE(t.capture(12, 1).start, std::size_t(2));
}

void TestStepTrace::capturesOnlyStoredWhenChanged()
{
    // Fifty groups over a long run of steps: the capture record grows with the changes, not with
    // steps × groups.
    std::string pattern;
    for (int i = 0; i < 50; ++i)
        pattern += "(x)?";
    pattern += "\\w*?b";
    const std::string subject(20'000, 'a');
    const Trace t = traceExpression(pattern, subject + "b", exactCase());
    QCOMPARE(t.captureCount(), std::size_t(50));
    QVERIFY(t.steps().size() > 20'000);
    QVERIFY2(t.memoryBytes() < t.steps().size() * 40, qPrintable(QString::number(t.memoryBytes())));
    for (std::size_t g = 1; g <= 50; ++g)
        QVERIFY(!t.capture(t.steps().size() - 1, g).set());
}

void TestStepTrace::stepCapKeepsWhatWasRecorded()
{
    TraceOptions o = exactCase();
    o.maxSteps = 5000;
    const Trace t = traceExpression("(a+)+$", std::string(30, 'a') + "!", o);
    QCOMPARE(int(t.end()), int(TraceEnd::StepCap));
    QCOMPARE(t.steps().size(), std::size_t(5000));
    QVERIFY(!t.attempts().empty());
    QVERIFY(t.backtrackCount() > 0);
    QVERIFY(!t.endMessage().empty());
    QVERIFY(t.capture(4999, 1).set());
    const StepCount c = countSteps("(a+)+$", std::string(30, 'a') + "!", o);
    QCOMPARE(int(c.end), int(TraceEnd::StepCap));
    QCOMPARE(c.steps, std::size_t(5000));
}

void TestStepTrace::memoryCapKeepsWhatWasRecorded()
{
    TraceOptions o = exactCase();
    o.maxBytes = 2 << 20;
    const Trace t = traceExpression("(a+)+$", std::string(30, 'a') + "!", o);
    QCOMPARE(int(t.end()), int(TraceEnd::MemoryCap));
    QVERIFY(t.steps().size() > 10'000);
    QVERIFY(t.memoryBytes() < std::size_t(6) << 20);
    QVERIFY(QString::fromStdString(t.endMessage()).contains(QStringLiteral("150 MB")));
}

void TestStepTrace::engineLimitEndsTrace()
{
    TraceOptions o = exactCase();
    o.limits.matchLimit = 1000;
    const Trace t = traceExpression("(a+)+$", std::string(30, 'a') + "!", o);
    QCOMPARE(int(t.end()), int(TraceEnd::EngineLimit));
    QVERIFY(!t.steps().empty());
    QVERIFY(!t.endMessage().empty());
}

void TestStepTrace::cancelFromAnotherThread()
{
    std::atomic<bool> cancel{false};
    TraceOptions o = exactCase();
    o.maxSteps = std::size_t(1) << 40;
    o.maxBytes = std::size_t(1) << 40;
    o.limits.matchLimit = 0xFFFFFFFF;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel = true;
    });
    const auto before = std::chrono::steady_clock::now();
    const StepCount c = countSteps("(a+)+$", std::string(40, 'a') + "!", o, &cancel);
    stopper.join();
    QCOMPARE(int(c.end), int(TraceEnd::Cancelled));
    QVERIFY(std::chrono::steady_clock::now() - before < std::chrono::seconds(5));

    std::atomic<bool> already{true};
    const Trace t = traceExpression("(a+)+$", std::string(40, 'a') + "!", o, &already);
    QCOMPARE(int(t.end()), int(TraceEnd::Cancelled));
    QVERIFY(QString::fromStdString(t.endMessage()).contains(QStringLiteral("取消")));
}

void TestStepTrace::recordingStopsAtTheRunsTimeLimit()
{
    TraceOptions o = exactCase();
    o.maxSteps = std::size_t(1) << 40;
    o.maxBytes = std::size_t(1) << 40;
    o.limits.matchLimit = 0xFFFFFFFF;
    o.limits.deadlineMs = 100;
    const auto before = std::chrono::steady_clock::now();
    const Trace t = traceExpression("(a+)+$", std::string(40, 'a') + "!", o);
    // Thirty times the limit, for a busy machine; without it the recording runs for hours.
    QVERIFY(std::chrono::steady_clock::now() - before < std::chrono::seconds(3));
    QCOMPARE(int(t.end()), int(TraceEnd::TimeLimit));
    QVERIFY(!t.steps().empty());
    QVERIFY(QString::fromStdString(t.endMessage()).contains(QStringLiteral("时间限制")));
}

void TestStepTrace::largeSubjectCutAtCharacter()
{
    // 中 is three bytes: 1 MB is not a whole number of them.
    std::string subject;
    for (int i = 0; i < 400'000; ++i)
        subject += "中";
    subject += "x";
    const Trace t = traceExpression("x|$", subject, exactCase());
    QVERIFY(t.subjectCut());
    QCOMPARE(t.fullSubjectSize(), subject.size());
    QCOMPARE(t.subject().size(), std::size_t(1 << 20) / 3 * 3);
    QVERIFY(!t.cutMessage().empty());
    // The cut text has no x: its only match is the end of what was traced.
    QCOMPARE(matchesText(t), QStringLiteral("%1-%1").arg(t.subject().size()));
    QCOMPARE(int(t.end()), int(TraceEnd::Complete));
    QVERIFY(t.endMessage().empty());
}

void TestStepTrace::badInput_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<int>("end");
    QTest::newRow("unclosed group")
        << QByteArray("(a") << QByteArray("a") << int(TraceEnd::BadExpression);
    QTest::newRow("too large with a callout per item")
        << QByteArray("(.*){1,3000}[bc]") << QByteArray("abc") << int(TraceEnd::TooLargeToTrace);
    QTest::newRow("invalid UTF-8")
        << QByteArray("a") << QByteArray("a\xff") << int(TraceEnd::BadSubject);
    QTest::newRow("empty both") << QByteArray("") << QByteArray("") << int(TraceEnd::Complete);
}

void TestStepTrace::badInput()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, subject);
    QFETCH(int, end);
    const Trace t = traceExpression(pattern.toStdString(), subject.toStdString(), exactCase(true));
    QCOMPARE(int(t.end()), end);
    if (end != int(TraceEnd::Complete)) {
        QVERIFY(t.steps().empty());
        QVERIFY(!t.endMessage().empty());
    } else {
        QCOMPARE(matchesText(t), QStringLiteral("0-0"));
    }
}

void TestStepTrace::groupNamesAndOptions()
{
    TraceOptions o;
    const Trace t = traceExpression("(?<year>\\d+)-(\\d+)", "2024-05", o);
    QCOMPARE(t.captureCount(), std::size_t(2));
    QCOMPARE(t.groupName(1), std::string("year"));
    QCOMPARE(t.groupName(2), std::string());
    const std::size_t last = t.steps().size() - 1;
    QCOMPARE(t.capture(last, 1).end, std::size_t(4));
    QCOMPARE(t.capture(last, 2).start, std::size_t(5));
    QCOMPARE(t.capture(last, 0).end, std::size_t(7));

    // 忽略大小 off (the start state) ignores case; 多行 lets ^ match after a line break.
    QCOMPARE(traceExpression("A", "a", o).matches().size(), std::size_t(1));
    QCOMPARE(traceExpression("A", "a", exactCase()).matches().size(), std::size_t(0));
    o.multiline = true;
    o.global = true;
    QCOMPARE(traceExpression("^b", "a\r\nb", o).matches().size(), std::size_t(1));
}

// The trace compiles what a run compiles: the JavaScript dialect's translation and options. Each
// row reads differently in PCRE2's own terms, so a trace of the raw text would disagree with the
// match run; steps, when given, show items as the user wrote them, not as translated.
void TestStepTrace::agreesWithRun_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("multiline");
    QTest::addColumn<QString>("matches");
    QTest::addColumn<QString>("steps");

    QTest::newRow("\\s is Unicode space") << "\\s" << "a\u3000b" << false << "1-4" << "";
    QTest::newRow("rewritten \\s+ as typed")
        << "a\\s+b" << "a\u3000 b" << false << "0-6" << "Sa@0 .\\s+@1 .b@5 .@6";
    QTest::newRow("rewritten . as typed, U+2028 ends it")
        << "a.c" << "abc a\u2028c" << false << "0-3"
        << "Sa@0 ..@1 .c@2 .@3 Sa@4 ..@5";
    QTest::newRow("^ after a final LF") << "^" << "a\n" << true << "0-0 2-2" << "";
    QTest::newRow("^ and $ at CR") << "^b$" << "a\rb\rc" << true << "2-3" << "";
    QTest::newRow("^$ between CR and LF") << "^$" << "a\r\nb" << true << "2-2" << "";
    // ^ is a lookbehind in the translation: its class, tried on the character before, is
    // still the user's ^.
    QTest::newRow("multiline ^ rewritten, as typed")
        << "^x" << "\u2029x" << true << "3-4" << "S^@3 .^@0 Bx@3 .@4";
    QTest::newRow("\\z is a letter") << "\\z" << "az" << false << "1-2" << "S\\z@1 .@2";
    QTest::newRow("\\A is a letter") << "\\A" << "xA" << false << "1-2" << "";
}

void TestStepTrace::agreesWithRun()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(bool, multiline);
    QFETCH(QString, matches);
    QFETCH(QString, steps);
    TraceOptions o = exactCase(true);
    o.multiline = multiline;
    const Trace t = traceExpression(pattern.toStdString(), subject.toStdString(), o);
    QCOMPARE(int(t.end()), int(TraceEnd::Complete));
    QCOMPARE(t.pattern(), pattern.toStdString());
    QCOMPARE(matchesText(t), matches);

    RegexObject run;
    QVERIFY(run.Search(pattern.toStdString(), subject.toStdString(), true, multiline, true));
    QStringList found;
    for (std::size_t i = 0; i < run.matches()->count(); ++i)
        found << QString::number(run.matches()->start(i)) + QLatin1Char('-') +
                     QString::number(run.matches()->end(i));
    QCOMPARE(found.join(QLatin1Char(' ')), matches);

    if (!steps.isEmpty())
        QCOMPARE(stepsText(t), steps);
    // Every item lies within what the user typed, and stuck points too.
    for (const TraceStep& s : t.steps())
        QVERIFY(s.patternPos + s.itemLength <= t.pattern().size());
    for (const TraceAttempt& a : t.attempts())
        QVERIFY(a.failPatternPos + a.failItemLength <= t.pattern().size());
    const StepCount count = countSteps(pattern.toStdString(), subject.toStdString(), o);
    QCOMPARE(count.steps, t.steps().size());
}

void TestStepTrace::compileErrorInUsersText()
{
    // \s is written out at length in the translation; the error still points into the user's
    // text, where the compile check of the main window points.
    const std::string pattern = "\\s\\s(";
    const Trace t = traceExpression(pattern, "a", exactCase());
    QCOMPARE(int(t.end()), int(TraceEnd::BadExpression));
    QCOMPARE(t.errorOffset(), checkCompile(pattern, true, false).errorOffset);
    QCOMPARE(t.errorOffset(), pattern.size());
    // Said in characters, at the cause: the bracket left open.
    QCOMPARE(QString::fromStdString(t.endMessage()),
             QStringLiteral("表达式无法编译（第 5 个字符：缺少右括号 )），没有可跟踪的步骤。"));
}

QTEST_GUILESS_MAIN(TestStepTrace)
#include "tst_steptrace.moc"
