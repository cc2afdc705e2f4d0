#include "regex/DeadlineWatch.h"
#include "regex/Substitution.h"
#include "regex/RegexObject.h"

#include <QElapsedTimer>
#include <QtTest>

#include <thread>

using nimra::regex::RegexObject;
using nimra::regex::SearchError;

namespace {
// Rows of "match|group1|group2..." for every match, ";" between matches; unset groups empty.
QString describe(const RegexObject& re)
{
    QStringList rows;
    for (int i = 1; i <= re.MatchCount(); ++i) {
        QStringList cells{QString::fromStdString(re.MatchText(i))};
        for (int j = 1; j <= re.SubMatchCount(); ++j)
            cells << QString::fromStdString(re.SubMatchText(i, j));
        rows << cells.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char(';'));
}
} // namespace

class TestRegexObject : public QObject {
    Q_OBJECT
private slots:
    void matchSetFromOffsets_data();
    void matchSetFromOffsets();
    void runawayNamesItsCause_data();
    void runawayNamesItsCause();
    void search_data();
    void search();
    void badExpressionHoldsNothing();
    void secondSearchForgetsTheFirst();
    void substitute_data();
    void substitute();
    void runawayEndsQuickly_data();
    void runawayEndsQuickly();
    void slowFailureAtEveryStartStopsAtTheDeadline_data();
    void slowFailureAtEveryStartStopsAtTheDeadline();
    void oneLongAttemptStopsAtTheDeadline_data();
    void oneLongAttemptStopsAtTheDeadline();
    void splitCallsFindWhatOneCallFinds_data();
    void splitCallsFindWhatOneCallFinds();
    void cancelStopsASearch();
    void firstMatchesAreHandedOffOnceAndFinal_data();
    void firstMatchesAreHandedOffOnceAndFinal();
    void manyMatchesKeepEveryOffset();
    void invalidUtf8SubjectIsRefused_data();
    void invalidUtf8SubjectIsRefused();
    void resultsBeyondTheLimitAreRefused_data();
    void resultsBeyondTheLimitAreRefused();
    void matchTableBeyondTheLimitIsRefused();
    void deadlineWatchesComeAndGo();
    void deadlineRaisedWhetherTheTimerIsWokenOrNot();
    void substitutionSlicesMakeTheWhole();
};

void TestRegexObject::search_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("multiline");
    QTest::addColumn<bool>("global");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("groups");

    QTest::newRow("first match only") << "\\d+" << "1 22 333" << false << false << false << "1" << 0;
    QTest::newRow("global finds all") << "\\d+" << "1 22 333" << false << false << true << "1;22;333" << 0;
    QTest::newRow("optional group unset") << "([a-z])(\\d)?" << "a1 b" << false << false << true
                                          << "a1|a|1;b|b|" << 2;
    QTest::newRow("no match") << "x" << "abc" << false << false << true << "" << 0;
    QTest::newRow("case ignored by default") << "A" << "a" << false << false << false << "a" << 0;
    QTest::newRow("case sensitive") << "A" << "a" << true << false << false << "" << 0;
    QTest::newRow("dollar only at end without multiline") << "^\\w+$" << "ab\ncd" << false << false
                                                          << true << "" << 0;
    QTest::newRow("multiline over CRLF") << "^\\w+$" << "ab\r\ncd" << false << true << true
                                         << "ab;cd" << 0;
    QTest::newRow("empty matches advance one character") << "x*" << "a中" << false << false << true
                                                         << ";;" << 0;
    QTest::newRow("word class is ASCII") << "\\w+" << "ab中文cd" << false << false << true << "ab;cd" << 0;
    QTest::newRow("unicode escape") << "\\u4e2d" << "中" << false << false << false << "中" << 0;
    QTest::newRow("spaces only expression") << " " << "a b" << false << false << false << " " << 0;
    QTest::newRow("backreference to unset group matches empty") << "(a)?\\1b" << "b" << false << false
                                                                 << false << "b|" << 1;
}

void TestRegexObject::search()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, multiline);
    QFETCH(bool, global);
    QFETCH(QString, expected);
    QFETCH(int, groups);

    RegexObject re;
    QVERIFY(re.Search(pattern.toStdString(), subject.toStdString(), caseSensitive, multiline, global));
    QCOMPARE(describe(re), expected);
    QCOMPARE(re.SubMatchCount(), groups);
    QCOMPARE(re.lastError(), SearchError::None);
}

void TestRegexObject::badExpressionHoldsNothing()
{
    RegexObject re;
    QVERIFY(re.Search("(a)", "a", false, false, true));
    QVERIFY(!re.Search("(a", "a", false, false, true));
    QCOMPARE(re.lastError(), SearchError::BadExpression);
    QCOMPARE(re.MatchCount(), 0);
    QCOMPARE(re.SubMatchCount(), 0);
    QCOMPARE(re.MatchText(1), std::string());
    QCOMPARE(re.Substitute("x"), std::string());
    QVERIFY(!re.errorMessage().empty());
}

void TestRegexObject::secondSearchForgetsTheFirst()
{
    RegexObject re;
    QVERIFY(re.Search("(b)(c)", "abc abc", true, false, true));
    QCOMPARE(re.MatchCount(), 2);
    const auto firstResults = re.matches();
    QVERIFY(re.Search("z", "xyz", true, false, true));
    QCOMPARE(re.MatchCount(), 1);
    QCOMPARE(re.SubMatchCount(), 0);
    QCOMPARE(re.Substitute("Q"), std::string("xyQ"));
    // Results handed out earlier stay intact for whoever still shows them.
    QCOMPARE(firstResults->count(), std::size_t(2));
    QCOMPARE(std::string(firstResults->group(1, 2)), std::string("c"));
}

void TestRegexObject::substitute_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("global");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first only, case ignored") << "a" << "AAA aaa" << false << false << "x" << "xAA aaa";
    QTest::newRow("global") << "a" << "AAA aaa" << false << true << "x" << "xxx xxx";
    QTest::newRow("global, case sensitive") << "a" << "AAA aaa" << true << true << "x" << "AAA xxx";
    QTest::newRow("empty replacement removes") << "b+" << "abbbc" << false << true << "" << "ac";
    QTest::newRow("no match keeps subject") << "z" << "abc" << false << true << "x" << "abc";
    QTest::newRow("tokens") << "(\\d)(\\d)" << "a12b" << false << false << "[$2$1|$&|$`|$'|$$]"
                            << "a[21|12|a|b|$]b";
    QTest::newRow("$0 and unknown groups stay literal") << "(a)" << "a" << false << false << "$0$2$x$"
                                                        << "$0$2$x$";
    QTest::newRow("two digits only when that group exists") << "(a)" << "a" << false << false << "$10"
                                                            << "a0";
    QTest::newRow("two-digit group") << "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)" << "abcdefghijk" << false
                                     << false << "$11$01" << "ka";
    QTest::newRow("unset group is empty") << "(x)?y" << "y" << false << false << "<$1>" << "<>";
    QTest::newRow("empty matches in Chinese text") << "" << "中文" << false << true << "-" << "-中-文-";
}

void TestRegexObject::substitute()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, global);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);

    RegexObject re;
    QVERIFY(re.Search(pattern.toStdString(), subject.toStdString(), caseSensitive, false, global));
    QCOMPARE(QString::fromStdString(re.Substitute(replacement.toStdString())), expected);
}

void TestRegexObject::runawayEndsQuickly_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::newRow("nested quantifier") << "(a+)+$" << QString(30, QLatin1Char('a')) + QLatin1Char('b');
    QTest::newRow("deep alternation") << "(?:(a)|b)*$" << QString(200000, QLatin1Char('a'));
    QTest::newRow("nested quantifier, global over many lines")
        << "(\\w+\\s?)+$" << QString::fromLatin1("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!\n").repeated(50);
    // Each match backtracks for a tenth of a second below the match limit before it succeeds;
    // a hundred of them must still stop at the deadline, not after ten seconds.
    QTest::newRow("many slow matches") << "(a+)+c|a+b"
                                       << (QString(23, QLatin1Char('a')) + QLatin1Char('b')).repeated(100);
}

void TestRegexObject::runawayEndsQuickly()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    RegexObject re;
    QElapsedTimer timer;
    timer.start();
    const bool ok = re.Search(pattern.toStdString(), subject.toStdString(), false, false, true);
    // Finishing is as good as giving up, as long as it is quick and says which it was.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    if (!ok)
        QCOMPARE(re.lastError(), SearchError::Runaway);
}

// Expressions that fail slowly at every start of a long text: each start stays far below the
// match limit, so only the deadline ends the search, and it must, with the JIT, without it
// and on the literal-first path. PCRE2 tries every start within one call of its own.
void TestRegexObject::slowFailureAtEveryStartStopsAtTheDeadline_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("jit");
    QTest::addColumn<bool>("prefilter");
    const QString ab100k = QStringLiteral("ab").repeated(50'000) + QStringLiteral("xc");
    const QString ab1m = QStringLiteral("ab").repeated(500'000) + QStringLiteral("xc");
    const QString lines = (QStringLiteral("ab").repeated(20'000) + QStringLiteral("xc\n")).repeated(5);
    const QString chinese = QStringLiteral("正则").repeated(30'000) + QStringLiteral("xc");
    for (const bool jit : {false, true}) {
        for (const bool prefilter : {false, true}) {
            const QString mode = jit ? (prefilter ? QStringLiteral(" (jit, literal first)") : QStringLiteral(" (jit)"))
                                     : (prefilter ? QStringLiteral(" (interpreter, literal first)")
                                                  : QStringLiteral(" (interpreter)"));
            auto row = [&](const char* name, const QString& pattern, const QString& subject) {
                QTest::newRow(qPrintable(QString::fromLatin1(name) + mode)) << pattern << subject << jit << prefilter;
            };
            row("captured alternation, 100 KB", QStringLiteral("(?:(a)|b)*c"), ab100k);
            row("alternation, 100 KB", QStringLiteral("(a|b)*c"), ab100k);
            row("overlapping alternation, 100 KB", QStringLiteral("(?:a|ab)*c"), ab100k);
            row("five long lines", QStringLiteral("(?:(a)|b)*c"), lines);
            row("Chinese text", QStringLiteral("(?:正|则)*c"), chinese);
            if (jit)
                row("captured alternation, 1 MB", QStringLiteral("(?:(a)|b)*c"), ab1m);
        }
    }
    // Run in the interpreter whatever the setting: the JIT fails a repeated backreference.
    QTest::newRow("quantified backreference")
        << QStringLiteral("(?:(a)\\1?|b)*c") << QStringLiteral("ab").repeated(50000) + QStringLiteral("xc") << true
        << false;
}

void TestRegexObject::slowFailureAtEveryStartStopsAtTheDeadline()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(bool, jit);
    QFETCH(bool, prefilter);
    RegexObject re;
    re.setJitAllowed(jit);
    re.setLiteralPrefilter(prefilter);
    nimra::regex::SearchLimits limits;
    limits.deadlineMs = 200;
    re.setLimits(limits);
    const std::string text = subject.toStdString();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!re.Search(pattern.toStdString(), text, false, false, true));
    const qint64 elapsed = timer.elapsed();
    qInfo("%lld ms", elapsed);
    QCOMPARE(re.lastError(), SearchError::Runaway);
    QCOMPARE(re.runawayCause(), nimra::regex::RunawayCause::TimeLimit);
    QCOMPARE(re.MatchCount(), 0);
    // Generous for a busy machine: without the bound these take minutes.
    QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));

    // A cancel ends it as soon.
    limits.deadlineMs = 60'000;
    re.setLimits(limits);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        re.requestCancel();
    });
    timer.restart();
    const bool ok = re.Search(pattern.toStdString(), text, false, false, true);
    canceller.join();
    QVERIFY(!ok);
    QCOMPARE(re.lastError(), SearchError::Cancelled);
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
}

// One start that backtracks without end holds a single engine call: the step limit is set far
// out of reach here, so only the deadline can end it, inside the call.
void TestRegexObject::oneLongAttemptStopsAtTheDeadline_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("mustStop"); // false: may also end with its answer
    QTest::addColumn<bool>("jit");
    const QString as(40, QLatin1Char('a'));
    for (const bool jit : {true, false}) {
        const char* engine = jit ? "JIT" : "interpreter";
        QTest::addRow("anchored, %s", engine) << "^(a|a)*\\d" << as << true << jit;
        QTest::addRow("first of many starts, %s", engine) << "(a|a)*\\d" << as + QStringLiteral(" b") << true << jit;
        QTest::addRow("calls not split (a verb), %s", engine) << "(a|a)*\\d|(*PRUNE)x" << as << true << jit;
        QTest::addRow("slow failure at every start, %s", engine)
            << "(?:(a)|b)*c" << QStringLiteral("ab").repeated(50000) << false << jit;
    }
}

void TestRegexObject::oneLongAttemptStopsAtTheDeadline()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(bool, mustStop);
    QFETCH(bool, jit);
    RegexObject re;
    re.setJitAllowed(jit);
    nimra::regex::SearchLimits limits;
    limits.matchLimit = 4'000'000'000;
    limits.deadlineMs = 100;
    re.setLimits(limits);
    QElapsedTimer timer;
    timer.start();
    const bool ok = re.Search(pattern.toStdString(), subject.toStdString(), false, false, true);
    const qint64 elapsed = timer.elapsed();
    qInfo("%lld ms", elapsed);
    if (mustStop || !ok) {
        QVERIFY(!ok);
        QCOMPARE(re.lastError(), SearchError::Runaway);
        QCOMPARE(re.runawayCause(), nimra::regex::RunawayCause::TimeLimit);
    }
    // Thirty times the limit, for a busy machine; without a stop inside the call this takes
    // more than a minute.
    QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));

    // A cancel ends such a call as well.
    limits.deadlineMs = 60'000;
    re.setLimits(limits);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        re.requestCancel();
    });
    timer.restart();
    const bool done = re.Search(pattern.toStdString(), subject.toStdString(), false, false, true);
    canceller.join();
    if (mustStop || !done)
        QCOMPARE(re.lastError(), SearchError::Cancelled);
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

// Engine calls split into the smallest blocks of starts find what one call over every start
// finds, also where the expression steers the engine's own walk over the starts: verbs that end
// or skip it, an empty match refused at the first start, a CR LF newline stepped over whole.
void TestRegexObject::splitCallsFindWhatOneCallFinds_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("multiline");
    QTest::newRow("commit ends the search") << "a+(*COMMIT)b" << "aaac aab ab" << false;
    QTest::newRow("skip jumps ahead") << "aaa(*SKIP)(*FAIL)|a" << "aaaa aaaaaaa a" << false;
    QTest::newRow("skip to a mark") << "a(*MARK:m)a+(*SKIP:m)(*FAIL)|a." << "aaaab aab" << false;
    QTest::newRow("prune") << "a+(*PRUNE)b|." << "aaac aab" << false;
    QTest::newRow("then") << "a+(*THEN)b|." << "aaac aab" << false;
    QTest::newRow("no empty match at the start") << "(*NOTEMPTY_ATSTART)x*" << "abxxc" << false;
    QTest::newRow("CR LF newline") << "(*CRLF)^|$" << "a\r\nb\r\n\r\nc" << true;
    QTest::newRow("any newline") << "(*ANY)^x?" << "a\r\nx\r\n\nx" << true;
    QTest::newRow("empty matches in Chinese") << "x*" << "正则x表达式" << false;
    QTest::newRow("lookbehind across blocks") << "(?<=正则)表" << "正则表达式正则表" << false;
    QTest::newRow("line starts of .*") << ".*b" << "aaab\naab\nb" << false;
    QTest::newRow("repeated backreference") << "(a)?\\1+b|c" << "aaab c ab" << false;
    QTest::newRow("step limit inside the expression") << "(*LIMIT_MATCH=30)(a|b)*c" << "ababc abababababababc" << false;
}

void TestRegexObject::splitCallsFindWhatOneCallFinds()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(bool, multiline);
    auto outcome = [&](std::size_t startsPerCall, bool jit) {
        RegexObject re;
        nimra::regex::SearchLimits limits;
        limits.startsPerCall = startsPerCall;
        limits.stepsPerCall = 4;
        re.setLimits(limits);
        re.setJitAllowed(jit);
        const bool ok = re.Search(pattern.toStdString(), subject.toStdString(), true, multiline, true);
        QStringList starts;
        for (std::size_t i = 0; ok && i < re.matches()->count(); ++i)
            starts << QStringLiteral("%1-%2").arg(re.matches()->start(i)).arg(re.matches()->end(i));
        return QStringLiteral("%1 %2: %3").arg(ok).arg(int(re.runawayCause())).arg(starts.join(QLatin1Char(' ')));
    };
    for (const bool jit : {true, false}) {
        const QString expected = outcome(0, jit);
        QCOMPARE(outcome(1, jit), expected);
        QCOMPARE(outcome(2, jit), expected);
        QCOMPARE(outcome(64 * 1024, jit), expected);
    }
}

void TestRegexObject::matchSetFromOffsets_data()
{
    constexpr uint u = 0xFFFFFFFFu;
    QTest::addColumn<QList<uint>>("offsets"); // (group 0, group 1) pairs per match
    QTest::addColumn<QStringList>("texts");   // every group of every match
    QTest::addColumn<bool>("accepted");
    // "价格：汉字9": 价格 is bytes 0..6, 汉字9 is 9..16.
    QTest::newRow("two matches") << QList<uint>{0, 6, 0, 6, 9, 16, 15, 16}
                                 << QStringList{QStringLiteral("价格"), QStringLiteral("价格"), QStringLiteral("汉字9"),
                                                QStringLiteral("9")}
                                 << true;
    QTest::newRow("unset group") << QList<uint>{0, 6, u, u} << QStringList{QStringLiteral("价格"), QString()} << true;
    QTest::newRow("no match") << QList<uint>{} << QStringList{} << true;
    QTest::newRow("past the end") << QList<uint>{0, 17, 0, 6} << QStringList{} << false;
    QTest::newRow("backwards") << QList<uint>{6, 0, u, u} << QStringList{} << false;
    QTest::newRow("half a pair unset") << QList<uint>{0, 6, 0, u} << QStringList{} << false;
    QTest::newRow("whole match unset") << QList<uint>{u, u, 0, 6} << QStringList{} << false;
    QTest::newRow("a pair short") << QList<uint>{0, 6, 0} << QStringList{} << false;
}

// Another engine's offsets become a set the views read like the program's own; offsets that
// would make them read outside the subject are refused.
void TestRegexObject::matchSetFromOffsets()
{
    QFETCH(QList<uint>, offsets);
    QFETCH(QStringList, texts);
    QFETCH(bool, accepted);
    const std::vector<std::uint32_t> raw(offsets.begin(), offsets.end());
    const auto set = nimra::regex::MatchSet::fromOffsets(
        std::make_shared<const std::string>(QStringLiteral("价格：汉字9").toStdString()), 1, {"", "n"}, raw,
                                                         0xFFFFFFFFu);
    QCOMPARE(set != nullptr, accepted);
    if (!set)
        return;
    QStringList shown;
    for (std::size_t i = 0; i < set->count(); ++i)
        for (std::size_t j = 0; j <= set->groupCount(); ++j)
            shown << QString::fromStdString(std::string(set->group(i, j)));
    QCOMPARE(shown, texts);
    QCOMPARE(set->groupNumber("n"), std::size_t{1});
}

void TestRegexObject::runawayNamesItsCause_data()
{
    using nimra::regex::RunawayCause;
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<int>("cause");
    QTest::newRow("one attempt takes too many steps")
        << "(a+)+$" << QString(30, QLatin1Char('a')) + QLatin1Char('b') << int(RunawayCause::StepLimit);
    // The interpreter keeps a frame on the heap for every repetition it may have to undo.
    QTest::newRow("backtracking frames pass the heap limit")
        << "(*NO_JIT)(?:(a)|b)*c" << QString::fromLatin1("ab").repeated(50000) + QStringLiteral("dc")
        << int(RunawayCause::Memory);
    QTest::newRow("many slow matches pass the deadline")
        << "(a+)+c|a+b" << (QString(22, QLatin1Char('a')) + QLatin1Char('b')).repeated(200) << int(RunawayCause::TimeLimit);
    QTest::newRow("a search that ends") << "a+" << "aaa b" << int(RunawayCause::None);
}

void TestRegexObject::runawayNamesItsCause()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(int, cause);
    RegexObject re;
    nimra::regex::SearchLimits limits;
    limits.matchLimit = cause == int(nimra::regex::RunawayCause::StepLimit) ? 100'000 : 50'000'000;
    limits.heapLimitKiB = 64;
    limits.deadlineMs = 100;
    re.setLimits(limits);
    const bool ok = re.Search(pattern.toStdString(), subject.toStdString(), false, false, true);
    QCOMPARE(ok, cause == int(nimra::regex::RunawayCause::None));
    QCOMPARE(int(re.runawayCause()), cause);
    if (!ok)
        QCOMPARE(re.lastError(), SearchError::Runaway);
}

void TestRegexObject::cancelStopsASearch()
{
    RegexObject re;
    nimra::regex::SearchLimits limits;
    limits.deadlineMs = 60000;
    re.setLimits(limits);
    std::string big(20'000'000, 'a');
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        re.requestCancel();
    });
    const bool ok = re.Search("a", big, false, false, true);
    canceller.join();
    // Either the search was quicker than the cancel or it reports the cancel; never a
    // half-filled result.
    if (!ok) {
        QCOMPARE(re.lastError(), SearchError::Cancelled);
        QCOMPARE(re.MatchCount(), 0);
    } else {
        QCOMPARE(re.MatchCount(), 20'000'000);
    }
}

void TestRegexObject::firstMatchesAreHandedOffOnceAndFinal_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("jit");
    // Groups (some unset), empty matches, a lookbehind across the matches, many matches at once.
    const QString words = QStringLiteral("ab1 c 22 ddd333 中文4 ").repeated(5000);
    QTest::newRow("groups, jit") << QStringLiteral("([a-z]+)|(\\d+)") << words << true;
    QTest::newRow("groups, interpreter") << QStringLiteral("([a-z]+)|(\\d+)") << words << false;
    QTest::newRow("empty matches") << QStringLiteral("\\b|x*") << words << true;
    QTest::newRow("lookbehind") << QStringLiteral("(?<=\\d)(?<name>\\s)") << words << true;
    QTest::newRow("one byte each") << QStringLiteral("a") << QString(100000, QLatin1Char('a')) << true;
}

// The first matches of a find-all go out once, while it works, and equal the start of what
// it finds in the end; a later search hands off again; a search that ends first hands off nothing.
void TestRegexObject::firstMatchesAreHandedOffOnceAndFinal()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(bool, jit);
    RegexObject re;
    re.setJitAllowed(jit);
    std::vector<std::shared_ptr<const nimra::regex::MatchSet>> handed;
    re.setFirstMatchesHandOff(100, 60000, [&](std::shared_ptr<const nimra::regex::MatchSet> first) { handed.push_back(first); });
    for (int round = 0; round < 2; ++round) {
        QVERIFY(re.Search(pattern.toStdString(), subject.toStdString(), true, false, true));
        QCOMPARE(handed.size(), std::size_t(round + 1));
        const auto& first = *handed.back();
        const auto& all = *re.matches();
        QVERIFY(first.count() >= 100 && first.count() <= all.count());
        QCOMPARE(first.groupCount(), all.groupCount());
        for (std::size_t i = 0; i < first.count(); ++i)
            for (std::size_t j = 0; j <= all.groupCount(); ++j) {
                QCOMPARE(first.group(i, j).data(), all.group(i, j).data());
                QCOMPARE(first.group(i, j).size(), all.group(i, j).size());
            }
        QCOMPARE(first.groupNumber("name"), all.groupNumber("name"));
    }
    QVERIFY(re.Search(pattern.toStdString(), "a1", true, false, true));
    QCOMPARE(handed.size(), std::size_t(2));
}

void TestRegexObject::invalidUtf8SubjectIsRefused_data()
{
    QTest::addColumn<QByteArray>("subject");
    QTest::newRow("lone continuation byte") << QByteArray("a\x80" "b");
    QTest::newRow("lead byte cut off at the end") << QByteArray("abc\xF0");
    QTest::newRow("three-byte character cut short") << QByteArray("\xE4\xB8");
    QTest::newRow("overlong zero") << QByteArray("\xC0\x80");
    QTest::newRow("byte never used in UTF-8") << QByteArray("\xFF");
}

// The engine's compiled fast path reads a subject as UTF-8 without checking it; bytes that are
// not UTF-8 must be refused before matching ever starts, or it reads past the subject's end.
void TestRegexObject::invalidUtf8SubjectIsRefused()
{
    QFETCH(QByteArray, subject);
    RegexObject re;
    QVERIFY(!re.Search("[^x]*$", subject.toStdString(), false, false, true));
    QCOMPARE(re.lastError(), SearchError::BadExpression);
    QCOMPARE(re.MatchCount(), 0);
    QCOMPARE(re.Substitute("y"), std::string());
    // A later valid subject is matched as usual.
    QVERIFY(re.Search("[^x]*$", "ab", false, false, true));
    QCOMPARE(re.MatchCount(), 2);
}

void TestRegexObject::resultsBeyondTheLimitAreRefused_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<int>("subjectLength");
    QTest::addColumn<bool>("fits");

    // Each empty match copies the rest of the subject: about n * n / 2 bytes.
    QTest::newRow("$' after every character") << "" << "$'" << 2000 << false;
    QTest::newRow("$` before every character") << "" << "$`" << 2000 << false;
    QTest::newRow("one match, the subject many times") << "^" << QString(QStringLiteral("$'")).repeated(400)
                                                         << 5000 << false;
    QTest::newRow("group many times") << "(a+)" << QString(QStringLiteral("$1")).repeated(300) << 5000 << false;
    QTest::newRow("just below the limit") << "^" << "$'$'" << 4000 << true;
}

// A replacement that copies the subject at every match grows quadratically; past the limit the
// result is refused instead of taking memory until the program dies.
void TestRegexObject::resultsBeyondTheLimitAreRefused()
{
    QFETCH(QString, pattern);
    QFETCH(QString, replacement);
    QFETCH(int, subjectLength);
    QFETCH(bool, fits);

    RegexObject re;
    nimra::regex::SearchLimits limits;
    limits.resultBytes = 1'000'000;
    re.setLimits(limits);
    const std::string subject(static_cast<std::size_t>(subjectLength), 'a');
    QVERIFY(re.Search(pattern.toStdString(), subject, false, false, true));
    const std::optional<std::string> result = re.trySubstitute(replacement.toStdString());
    QCOMPARE(result.has_value(), fits);
    if (fits) {
        QCOMPARE(result->size(), std::size_t(12000));
        QCOMPARE(re.Substitute(replacement.toStdString()), *result);
    } else {
        QCOMPARE(re.Substitute(replacement.toStdString()), std::string());
    }
    // The matches themselves stay usable.
    QCOMPARE(re.Substitute("$&"), subject);
}

// Many groups times many matches: the table of offsets alone would outgrow memory.
void TestRegexObject::matchTableBeyondTheLimitIsRefused()
{
    RegexObject re;
    nimra::regex::SearchLimits limits;
    limits.resultBytes = 1'000'000;
    re.setLimits(limits);
    std::string pattern;
    for (int i = 0; i < 500; ++i)
        pattern += "()";
    QVERIFY(!re.Search(pattern, std::string(1000, 'a'), false, false, true));
    QCOMPARE(re.lastError(), SearchError::TooLarge);
    QCOMPARE(re.MatchCount(), 0);
    QVERIFY(re.Search(pattern, std::string(10, 'a'), false, false, true));
    QCOMPARE(re.MatchCount(), 11);
}

void TestRegexObject::deadlineWatchesComeAndGo()
{
    // Watches made and dropped from two threads at once, many of them expiring while others
    // are dropped (the timer thread must never read a dropped watch): a passed deadline always
    // raises its flag, a far one never does.
    using namespace std::chrono;
    auto churn = [] {
        int raised = 0;
        for (int i = 0; i < 3000; ++i) {
            std::atomic<bool> expired{false};
            const nimra::regex::DeadlineWatch watch(steady_clock::now() + microseconds(i % 7 * 50), expired);
            if (i % 100 == 0) {
                const auto until = steady_clock::now() + seconds(2);
                while (!expired.load() && steady_clock::now() < until)
                    std::this_thread::yield();
                raised += expired.load() ? 1 : 0;
            }
        }
        return raised;
    };
    std::atomic<int> other{0};
    std::thread second([&] { other = churn(); });
    const int raised = churn();
    second.join();
    QCOMPARE(raised, 30);
    QCOMPARE(other.load(), 30);
    std::atomic<bool> far{false};
    {
        const nimra::regex::DeadlineWatch watch(steady_clock::now() + hours(1), far);
        QTest::qWait(20);
    }
    QVERIFY(!far.load());
}

void TestRegexObject::deadlineRaisedWhetherTheTimerIsWokenOrNot()
{
    // The timer thread is not woken for a deadline after the time it looks anyway, and sleeps
    // without a time once searches have stopped for a while: a deadline must be raised on
    // time in either state.
    using namespace std::chrono;
    auto raisedAt = [](steady_clock::duration after) {
        std::atomic<bool> expired{false};
        const auto deadline = steady_clock::now() + after;
        const nimra::regex::DeadlineWatch watch(deadline, expired);
        while (!expired.load() && steady_clock::now() < deadline + seconds(5))
            std::this_thread::sleep_for(milliseconds(1));
        return expired.load() ? steady_clock::now() - deadline : steady_clock::duration::max();
    };
    QVERIFY(raisedAt(milliseconds(1)) < seconds(1));
    // Just after a watch went: the thread looks again within the second, before this deadline.
    const auto lateBeyondItsLook = raisedAt(milliseconds(1500));
    QVERIFY(lateBeyondItsLook >= steady_clock::duration::zero());
    QVERIFY(lateBeyondItsLook < seconds(1));
    // After a quiet while the thread sleeps until woken.
    std::this_thread::sleep_for(milliseconds(1300));
    QVERIFY(raisedAt(milliseconds(20)) < seconds(1));
}

// Offsets are stored in blocks; matches whose entries straddle a block boundary, and unset
// groups among them, must read back exactly as the engine reported them.
void TestRegexObject::manyMatchesKeepEveryOffset()
{
    std::string subject;
    const int count = 50'000; // 6 entries each: several blocks, with boundaries inside matches
    for (int i = 0; i < count; ++i)
        subject += (i % 3 == 0) ? "k1=v;" : "ab=;";
    RegexObject regex;
    QVERIFY(regex.Search("(\\w+)=(\\w)?;", subject, true, false, true));
    QCOMPARE(regex.MatchCount(), count);
    QCOMPARE(regex.SubMatchCount(), 2);
    const auto set = regex.matches();
    std::size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        const bool withValue = i % 3 == 0;
        const std::size_t length = withValue ? 5 : 4;
        if (set->start(i) != pos || set->end(i) != pos + length)
            QFAIL(qPrintable(QStringLiteral("match %1 at %2..%3, expected %4").arg(i).arg(set->start(i)).arg(set->end(i)).arg(pos)));
        if (set->group(i, 1) != (withValue ? "k1" : "ab") || set->group(i, 2) != (withValue ? "v" : ""))
            QFAIL(qPrintable(QStringLiteral("groups of match %1").arg(i)));
        pos += length;
    }
    QCOMPARE(regex.SubMatchText(count, 1), std::string("ab"));
    QCOMPARE(regex.SubMatchText(count, 2), std::string());
}

// A replace run's result is written slice by slice beside the view that takes it: the slices,
// each of its announced size, make exactly the result, with the text after the last match in
// the last one. Matches with unset groups, names and the parts around the match straddle the
// slices' edges.
void TestRegexObject::substitutionSlicesMakeTheWhole()
{
    using nimra::regex::Substitution;
    std::string subject = "head ";
    std::string expected = "head ";
    const std::size_t matches = 2 * Substitution::kMatchesPerSlice + 5;
    for (std::size_t i = 0; i < matches; ++i) {
        const bool digit = i % 3 == 0;
        subject += digit ? "x7;" : "xy;";
        expected += digit ? "<7|x7|$>;" : "<|xy|$>;";
    }
    subject += " tail";
    expected += " tail";
    RegexObject re;
    QVERIFY(re.Search("x(?<d>\\d)?y?", subject, true, false, true));
    const std::optional<Substitution> substitution = Substitution::plan(re.matches(), "<$<d>|$&|$$>", 1u << 30);
    QVERIFY(substitution);
    QCOMPARE(substitution->sliceCount(), std::size_t(3));
    std::string joined;
    for (std::size_t slice = 0; slice < substitution->sliceCount(); ++slice) {
        std::string out(substitution->sliceSize(slice), '?');
        substitution->writeSlice(out.data(), slice);
        joined += out;
    }
    QCOMPARE(joined, expected);
    QCOMPARE(substitution->whole(), expected);
    QCOMPARE(substitution->size(), expected.size());
    // The exact size fits the limit; a byte less does not.
    QVERIFY(Substitution::plan(re.matches(), "<$<d>|$&|$$>", expected.size()));
    QVERIFY(!Substitution::plan(re.matches(), "<$<d>|$&|$$>", expected.size() - 1));
    // Without a match the one slice is the subject.
    QVERIFY(re.Search("z", subject, true, false, true));
    const std::optional<Substitution> none = Substitution::plan(re.matches(), "[$&]", 1u << 30);
    QVERIFY(none);
    QCOMPARE(none->sliceCount(), std::size_t(1));
    QCOMPARE(none->whole(), subject);
}

QTEST_GUILESS_MAIN(TestRegexObject)
#include "tst_regexobject.moc"
