#include "engines/Engine.h"
#include "engines/HelperEngine.h"
#include "engines/HelperProtocol.h"
#include "engines/Re2Engine.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <signal.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include <thread>

using namespace nimra::engines;

namespace {

// Skips the test function when the flavor's runtime is not on this machine.
#define SKIP_UNLESS_INSTALLED(flavor)                                                              \
    do {                                                                                           \
        if (!flavorAvailable(flavor))                                                              \
            QSKIP(qPrintable(QString::fromUtf8(flavorInfo(flavor).package) +                       \
                             QStringLiteral(" is not installed")));                                \
    } while (false)

} // namespace

// One helper process's life: started once and reused, the subject held between runs, killed by
// the deadline, a cancel or a fault, started again after, and kept under its memory cap.
class TestHelperProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void laterRunsReuseTheHelper();
    void heldSubjectIsNotSentAgain_data();
    void heldSubjectIsNotSentAgain();

    void deadlineKillsAHungEngine_data();
    void deadlineKillsAHungEngine();
    void cancelKillsTheHelper();
    void helperKilledMidRun_data();
    void helperKilledMidRun();
    void helperFaults_data();
    void helperFaults();
    void memoryCapHolds();
    void helpersStartUnderASmallCap_data();
    void helpersStartUnderASmallCap();
    void missingRuntime_data();
    void missingRuntime();
    void missingHelperScript();
    void inProcessEnginesStopOnCancel();
    void phpGivesUpLikePhp();
    void answerOffsetsBecomeBytes_data();
    void answerOffsetsBecomeBytes();
    void answerPartsAddUp_data();
    void answerPartsAddUp();
    void helpersAnswerInParts_data();
    void helpersAnswerInParts();

private:
    HelperLaunch faultLaunch(std::size_t memoryBytes = std::size_t{1} << 30) const;

    std::unique_ptr<Engine> m_pythonEngine;
    Engine* m_python = nullptr;
};

void TestHelperProcess::initTestCase()
{
    qputenv("NIMRA_ENGINE_HELPERS", NIMRA_ENGINE_HELPERS_DIR);
    if (flavorAvailable(Flavor::Python) && !findRuntime("python3").empty()) {
        m_pythonEngine = makeEngine(Flavor::Python);
        m_python = m_pythonEngine.get();
    }
}

void TestHelperProcess::laterRunsReuseTheHelper()
{
    if (!m_python)
        QSKIP("python3 is not installed");
    auto& process = static_cast<HelperEngine*>(m_python)->process();
    QVERIFY(m_python->search("a", "a", {}, {}).ok());
    const pid_t first = process.pid();
    QVERIFY(m_python->search("b", "b", {}, {}).ok());
    QCOMPARE(process.pid(), first);
}

void TestHelperProcess::heldSubjectIsNotSentAgain_data()
{
    QTest::addColumn<int>("flavor");
    for (Flavor flavor : {Flavor::Python, Flavor::JavaScript, Flavor::Java, Flavor::Go, Flavor::Ruby})
        QTest::newRow(flavorInfo(flavor).name) << int(flavor);
}

// A caller that names its subject by a version is sent it once per helper: later requests of
// the same version use the text the helper holds, after a refused expression too, and a new
// version or a fresh helper gets the text again. The proof that nothing was sent: given other
// bytes under the held version, the helper still answers for the text it holds.
void TestHelperProcess::heldSubjectIsNotSentAgain()
{
    QFETCH(int, flavor);
    SKIP_UNLESS_INSTALLED(Flavor(flavor));
    auto engine = makeEngine(Flavor(flavor));
    auto& process = static_cast<HelperEngine*>(engine.get())->process();
    const std::string held = "ab 12 cd 345";
    const std::string other = "xyz 9 w 0000";
    SearchOptions version7;
    version7.subjectVersion = 7;
    auto spans = [&](const std::string& expression, const std::string& subject, const SearchOptions& options) {
        const auto found = engine->search(expression, subject, options, {});
        return found ? found.value().offsets : std::vector<std::uint32_t>{0xDEAD};
    };
    const std::vector<std::uint32_t> digits{3, 5, 9, 12};
    const std::vector<std::uint32_t> letters{0, 2, 6, 8};
    QCOMPARE(spans("[0-9]+", held, version7), digits);
    QCOMPARE(spans("[a-z]+", other, version7), letters);
    QCOMPARE(engine->search("(", other, version7, {}).error().kind, EngineErrorKind::BadExpression);
    QCOMPARE(spans("[0-9]+", other, version7), digits);
    QCOMPARE(engine->replace("[0-9]+", other, "#", version7, {}).value(), std::string("ab # cd #"));

    SearchOptions version8;
    version8.subjectVersion = 8;
    const std::vector<std::uint32_t> otherLetters{0, 3, 6, 7};
    QCOMPARE(spans("[0-9]+", other, version8), (std::vector<std::uint32_t>{4, 5, 8, 12}));
    QCOMPARE(spans("[a-z]+", held, version8), otherLetters);
    // A fresh helper holds nothing: it is sent the text again.
    process.stop();
    QCOMPARE(spans("[a-z]+", held, version8), letters);
    // Without a version every request carries its text.
    QCOMPARE(spans("[a-z]+", other, {}), otherLetters);
}

void TestHelperProcess::deadlineKillsAHungEngine_data()
{
    QTest::addColumn<int>("flavor");
    QTest::addColumn<QString>("expression");
    QTest::newRow("Python") << int(Flavor::Python) << QStringLiteral("(a+)+$");
    QTest::newRow("JavaScript") << int(Flavor::JavaScript) << QStringLiteral("(a+)+$");
    // Java remembers where a greedy loop failed, which defeats the plain nested quantifier.
    QTest::newRow("Java") << int(Flavor::Java) << QStringLiteral("^(a+)+\\1$");
    QTest::newRow("Ruby") << int(Flavor::Ruby) << QStringLiteral("(a+)+$");
}

// A catastrophic expression runs for years in these engines; the deadline ends it by killing
// the helper, and the next run gets a fresh one.
void TestHelperProcess::deadlineKillsAHungEngine()
{
    QFETCH(int, flavor);
    QFETCH(QString, expression);
    if (!flavorAvailable(Flavor(flavor)))
        QSKIP("the runtime of this flavor is not installed");
    auto engine = makeEngine(Flavor(flavor));
    auto& process = static_cast<HelperEngine*>(engine.get())->process();
    QVERIFY(engine->search("a", "a", {}, {}).ok());
    const pid_t hung = process.pid();
    QElapsedTimer clock;
    clock.start();
    SearchLimits limits;
    limits.deadlineMs = 300;
    const auto result = engine->search(expression.toStdString(), std::string(40, 'a') + "!", {}, limits);
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, EngineErrorKind::Runaway);
    // Left alone, (a+)+$ over 40 letters runs for hours: ending within many times the
    // deadline shows the helper was stopped.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!process.running());
    QCOMPARE(::kill(hung, 0), -1); // reaped, not a zombie
    const auto again = engine->search("a+", "baa", {}, {});
    QVERIFY(again.ok());
    QCOMPARE(again.value().count(), std::size_t{1});
}

void TestHelperProcess::cancelKillsTheHelper()
{
    if (!m_python)
        QSKIP("python3 is not installed");
    std::atomic<bool> cancel{false};
    SearchLimits limits;
    limits.cancel = &cancel;
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    QElapsedTimer clock;
    clock.start();
    const auto result = m_python->search("(a+)+$", std::string(40, 'a') + "!", {}, limits);
    raiser.join();
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, EngineErrorKind::Cancelled);
    QVERIFY(clock.elapsed() < 10000); // hours if the cancel were not heard
    QVERIFY(m_python->search("a", "a", {}, {}).ok());
}

void TestHelperProcess::helperKilledMidRun_data()
{
    QTest::addColumn<int>("flavor");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("subjectBytes");
    QTest::newRow("JavaScript") << int(Flavor::JavaScript) << QStringLiteral("(a+)+$") << 40;
    QTest::newRow("Ruby") << int(Flavor::Ruby) << QStringLiteral("(a+)+$") << 40;
    // Go's matcher is linear: what keeps it busy is a long text and a wide expression.
    QTest::newRow("Go") << int(Flavor::Go) << QStringLiteral("(?:(\\pL|\\pN){1,60}\\s){1,10}!") << (64 << 20);
}

// Someone else kills the helper while it works: the run ends with a message, not a hang, and
// the next run starts a fresh helper.
void TestHelperProcess::helperKilledMidRun()
{
    QFETCH(int, flavor);
    QFETCH(QString, expression);
    QFETCH(int, subjectBytes);
    SKIP_UNLESS_INSTALLED(Flavor(flavor));
    auto engine = makeEngine(Flavor(flavor));
    auto& process = static_cast<HelperEngine*>(engine.get())->process();
    QVERIFY(engine->search("a", "a", {}, {}).ok());
    const pid_t pid = process.pid();
    std::thread killer([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, SIGKILL);
    });
    SearchLimits limits;
    limits.deadlineMs = 60000;
    // The deadline is far off: the search ends because its helper died, not because time ran out.
    const auto result = engine->search(expression.toStdString(), std::string(std::size_t(subjectBytes), 'a') + "!",
                                       {}, limits);
    killer.join();
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, EngineErrorKind::HelperFailed);
    QVERIFY2(result.error().message.find("crashed") != std::string::npos, result.error().message.c_str());
    QVERIFY(engine->search("a", "a", {}, {}).ok());
}

HelperLaunch TestHelperProcess::faultLaunch(std::size_t memoryBytes) const
{
    return {"python3", {}, NIMRA_ENGINE_TESTS_DIR "/fault_helper.py", {NIMRA_ENGINE_HELPERS_DIR}, "python3",
            memoryBytes};
}

void TestHelperProcess::helperFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("crash") << QStringLiteral("crash") << QStringLiteral("crashed");
    QTest::newRow("flood") << QStringLiteral("flood") << QStringLiteral("more than the limit");
    QTest::newRow("bytes after the answer") << QStringLiteral("overrun") << QStringLiteral("past its answer");
    QTest::newRow("not an answer") << QStringLiteral("garbage") << QStringLiteral("out of protocol");
    QTest::newRow("hang") << QStringLiteral("hang") << QStringLiteral("deadline");
    QTest::newRow("endless parts") << QStringLiteral("parts") << QStringLiteral("more than the limit");
    QTest::newRow("a part, then nothing") << QStringLiteral("parthang") << QStringLiteral("deadline");
}

// Each fault ends the run within its limits with a message; the next run starts a sound helper.
void TestHelperProcess::helperFaults()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    if (findRuntime("python3").empty())
        QSKIP("python3 is not installed");
    HelperEngine engine(faultLaunch());
    SearchLimits limits;
    limits.deadlineMs = 1500;
    limits.resultBytes = 1 << 20;
    QElapsedTimer clock;
    clock.start();
    const auto result = engine.search(fault.toStdString(), "text", {}, limits);
    QVERIFY(!result.ok());
    QVERIFY2(result.error().message.find(message.toStdString()) != std::string::npos,
             result.error().message.c_str());
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!engine.process().running());
    const auto again = engine.search("fine", "text", {}, {});
    QVERIFY2(again.ok(), again.ok() ? "" : again.error().message.c_str());
}

void TestHelperProcess::memoryCapHolds()
{
    if (findRuntime("python3").empty())
        QSKIP("python3 is not installed");
    HelperEngine engine(faultLaunch(std::size_t{512} << 20));
    const auto result = engine.search("hog", "text", {}, {});
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, EngineErrorKind::HelperFailed);
}

void TestHelperProcess::helpersStartUnderASmallCap_data()
{
    QTest::addColumn<int>("flavor");
    QTest::newRow("Go") << int(Flavor::Go);
    QTest::newRow("Ruby") << int(Flavor::Ruby);
}

// A cap below what a runtime reserves at its start would fail every run of the flavor.
void TestHelperProcess::helpersStartUnderASmallCap()
{
    QFETCH(int, flavor);
    SKIP_UNLESS_INSTALLED(Flavor(flavor));
    const std::size_t cap = std::size_t{256} << 20;
    HelperEngine engine(Flavor(flavor) == Flavor::Go ? goHelperLaunch(cap) : rubyHelperLaunch(cap));
    const auto result = engine.search("a+", "baa", {}, {});
    QVERIFY2(result.ok(), result.ok() ? "" : result.error().message.c_str());
    QCOMPARE(result.value().count(), std::size_t{1});
}

void TestHelperProcess::missingRuntime_data()
{
    QTest::addColumn<int>("flavor");
    QTest::addColumn<QString>("package");
    QTest::newRow("Python") << int(Flavor::Python) << QStringLiteral("python3");
    QTest::newRow("Ruby") << int(Flavor::Ruby) << QStringLiteral("ruby");
    QTest::newRow("Go") << int(Flavor::Go) << QStringLiteral("golang-go");
}

// The flavor's own launch with its runtime (for Go: the helper program itself) gone: the run
// says which package brings it, and nothing is started.
void TestHelperProcess::missingRuntime()
{
    QFETCH(int, flavor);
    QFETCH(QString, package);
    HelperLaunch launch = Flavor(flavor) == Flavor::Python ? pythonHelperLaunch()
                          : Flavor(flavor) == Flavor::Ruby ? rubyHelperLaunch()
                                                            : goHelperLaunch();
    launch.runtime = Flavor(flavor) == Flavor::Go ? "/nonexistent/nimra_go" : "nimra-no-such-runtime";
    HelperEngine engine(launch);
    const auto result = engine.search("a", "a", {}, {});
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, EngineErrorKind::EngineMissing);
    QVERIFY2(result.error().message.find(package.toStdString()) != std::string::npos, result.error().message.c_str());
    const auto replaced = engine.replace("a", "a", "b", {}, {});
    QVERIFY(!replaced.ok());
    QCOMPARE(replaced.error().kind, EngineErrorKind::EngineMissing);
    QVERIFY(!engine.process().running());
}

void TestHelperProcess::missingHelperScript()
{
    if (findRuntime("python3").empty())
        QSKIP("python3 is not installed");
    HelperEngine engine({"python3", {}, "/nonexistent/nimra_python.py", {}, "python3", 0});
    const auto result = engine.search("a", "a", {}, {});
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, EngineErrorKind::EngineMissing);
}

void TestHelperProcess::inProcessEnginesStopOnCancel()
{
    for (Flavor flavor : {Flavor::Re2, Flavor::Php}) {
        auto engine = makeEngine(flavor);
        std::atomic<bool> cancel{true};
        SearchLimits limits;
        limits.cancel = &cancel;
        const auto result = engine->search("a", std::string(1 << 20, 'a'), {}, limits);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().kind, EngineErrorKind::Cancelled);
        const auto replaced = engine->replace("a", std::string(1 << 20, 'a'), "b", {}, limits);
        QVERIFY(!replaced.ok());
        QCOMPARE(replaced.error().kind, EngineErrorKind::Cancelled);
    }
}

// A catastrophic expression gives up in PHP at its backtrack limit; it gives up here the same
// way, as a runaway with PHP's own words, within moments and not after years.
void TestHelperProcess::phpGivesUpLikePhp()
{
    auto engine = makeEngine(Flavor::Php);
    QElapsedTimer clock;
    clock.start();
    const auto result = engine->search("(a+)+$", std::string(40, 'a') + "!", {}, {});
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, EngineErrorKind::Runaway);
    QCOMPARE(result.error().message, std::string("Backtrack limit exhausted"));
    QVERIFY(clock.elapsed() < 5000);
    const auto bad = engine->search("(a", "a", {}, {});
    QVERIFY(!bad.ok());
    QCOMPARE(bad.error().kind, EngineErrorKind::BadExpression);
    QCOMPARE(bad.error().message, std::string("missing closing parenthesis at offset 2"));
}

void TestHelperProcess::answerOffsetsBecomeBytes_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QList<uint>>("offsets");
    QTest::addColumn<QString>("bytes"); // "!" when the answer must be refused
    QTest::addColumn<QString>("subjectText"); // empty: "aé😀b"
    // The subject is "aé😀b": bytes 0 1 3 7 8, code points 0 1 2 3 4, UTF-16 0 1 2 4 5.
    QTest::newRow("code points") << 1 << QList<uint>{1, 3, 0, 4} << QStringLiteral("1-7;0-8") << QString();
    QTest::newRow("UTF-16 units") << 2 << QList<uint>{2, 4, 4, 5} << QStringLiteral("3-7;7-8") << QString();
    QTest::newRow("UTF-16 between surrogate halves") << 2 << QList<uint>{3, 4} << QStringLiteral("!") << QString();
    QTest::newRow("bytes") << 0 << QList<uint>{1, 3} << QStringLiteral("1-3") << QString();
    QTest::newRow("bytes inside a character") << 0 << QList<uint>{2, 3} << QStringLiteral("!") << QString();
    QTest::newRow("beyond the end") << 1 << QList<uint>{0, 5} << QStringLiteral("!") << QString();
    QTest::newRow("unset group") << 1 << QList<uint>{0xFFFFFFFFu, 0xFFFFFFFFu} << QStringLiteral("-") << QString();
    // Long ASCII runs are passed eight bytes at a time; the characters after them are not.
    // Bytes: é at 17, 😀 at 19, q at 24; UTF-16: é 17, 😀 18, q 21; code points: é 17, 😀 18, q 20.
    const QString mixed = QStringLiteral("abcdefghijklmnop é😀 qrstuvwxyz0123456789");
    QTest::newRow("UTF-16 over ASCII") << 2 << QList<uint>{2, 9, 10, 16} << QStringLiteral("2-9;10-16") << mixed;
    QTest::newRow("UTF-16 past wide characters") << 2 << QList<uint>{17, 18, 21, 29}
                                                 << QStringLiteral("17-19;24-32") << mixed;
    QTest::newRow("code points past wide characters") << 1 << QList<uint>{0, 16, 18, 19, 20, 40}
                                                      << QStringLiteral("0-16;19-23;24-44") << mixed;
    QTest::newRow("UTF-16 between halves after ASCII") << 2 << QList<uint>{19, 20} << QStringLiteral("!") << mixed;
}

// A helper's offsets in its language's unit come out as bytes; offsets that fall outside the
// subject or inside a character are a broken helper, not a match.
void TestHelperProcess::answerOffsetsBecomeBytes()
{
    QFETCH(int, unit);
    QFETCH(QList<uint>, offsets);
    QFETCH(QString, bytes);
    QFETCH(QString, subjectText);
    const std::string subject = subjectText.isEmpty() ? std::string("a\u00e9\U0001F600b") : subjectText.toStdString();
    std::string body{char(0), char(unit)};
    auto u32 = [&body](std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            body.push_back(char((v >> (8 * k)) & 0xFF));
    };
    u32(0);
    u32(std::uint32_t(offsets.size() / 2));
    for (uint v : offsets)
        u32(v);
    const auto result = protocol::decodeSearchAnswer(body, subject);
    if (bytes == QStringLiteral("!")) {
        QVERIFY(!result.ok());
        QCOMPARE(result.error().kind, EngineErrorKind::HelperFailed);
        return;
    }
    QVERIFY2(result.ok(), result.ok() ? "" : result.error().message.c_str());
    QStringList spans;
    for (std::size_t i = 0; i < result.value().count(); ++i)
        spans << (result.value().start(i, 0) == Matches::kUnset
                      ? QStringLiteral("-")
                      : QStringLiteral("%1-%2").arg(result.value().start(i, 0)).arg(result.value().end(i, 0)));
    QCOMPARE(spans.join(QLatin1Char(';')), bytes);
}

void TestHelperProcess::answerPartsAddUp_data()
{
    // Each frame: unit, groups, then its offsets; the last frame is the answer, the others parts.
    QTest::addColumn<QList<QList<uint>>>("frames");
    QTest::addColumn<QString>("bytes"); // "!" when the answer must be refused
    // "abcdefghijklmnop é😀 qrstuvwxyz0123456789": UTF-16 é 17, 😀 18, q 21; bytes 17, 19, 24.
    QTest::newRow("parts and answer in order") << QList<QList<uint>>{{2, 0, 2, 9}, {2, 0, 10, 16}, {2, 0, 17, 18, 21, 29}}
                                               << QStringLiteral("2-9;10-16;17-19;24-32");
    QTest::newRow("a later part before an earlier") << QList<QList<uint>>{{2, 0, 21, 29}, {2, 0, 17, 18}}
                                                    << QStringLiteral("24-32;17-19");
    QTest::newRow("answer with no matches of its own") << QList<QList<uint>>{{1, 0, 0, 16}, {1, 0}}
                                                       << QStringLiteral("0-16");
    QTest::newRow("groups in parts") << QList<QList<uint>>{{0, 1, 0, 4, 1, 2}, {0, 1, 5, 9, 0xFFFFFFFFu, 0xFFFFFFFFu}}
                                     << QStringLiteral("0-4;5-9");
    QTest::newRow("a part in another unit") << QList<QList<uint>>{{2, 0, 2, 9}, {1, 0, 10, 16}} << QStringLiteral("!");
    QTest::newRow("parts with other groups") << QList<QList<uint>>{{0, 0, 2, 9}, {0, 1, 0, 4, 1, 2}, {0, 1}}
                                             << QStringLiteral("!");
    QTest::newRow("a part short of its offsets") << QList<QList<uint>>{{0, 0, 2}, {0, 0}} << QStringLiteral("!");
    QTest::newRow("a part inside a character") << QList<QList<uint>>{{0, 0, 17, 18}, {0, 0}} << QStringLiteral("!");
}

// A helper may answer a search in parts: they add up to one answer, each offset turned into
// bytes from where the part before left off, and a part unlike the others is a broken helper.
void TestHelperProcess::answerPartsAddUp()
{
    QFETCH(QList<QList<uint>>, frames);
    QFETCH(QString, bytes);
    const std::string subject = QStringLiteral("abcdefghijklmnop é😀 qrstuvwxyz0123456789").toStdString();
    protocol::SearchAnswerDecoder decoder(subject);
    std::optional<Outcome<Matches>> result;
    for (int f = 0; f < frames.size() && !result; ++f) {
        const QList<uint>& frame = frames[f];
        const bool last = f + 1 == frames.size();
        // A frame whose offsets do not fill its matches says so by the count.
        const auto stride = 2 * (frame[1] + 1);
        const auto count = std::uint32_t((frame.size() - 2 + stride - 1) / stride);
        std::string body{char(last ? protocol::Ok : protocol::Part), char(frame[0])};
        auto u32 = [&body](std::uint32_t v) {
            for (int k = 0; k < 4; ++k)
                body.push_back(char((v >> (8 * k)) & 0xFF));
        };
        u32(frame[1]);
        if (last)
            for (uint g = 0; g < frame[1]; ++g)
                u32(0); // an unnamed group
        u32(count);
        for (int k = 2; k < frame.size(); ++k)
            u32(frame[k]);
        if (last)
            result = decoder.finish(body);
        else if (auto error = decoder.part(body))
            result = Outcome<Matches>(*error);
    }
    QVERIFY(result);
    if (bytes == QStringLiteral("!")) {
        QVERIFY(!result->ok());
        QCOMPARE(result->error().kind, EngineErrorKind::HelperFailed);
        return;
    }
    QVERIFY2(result->ok(), result->ok() ? "" : result->error().message.c_str());
    QStringList spans;
    for (std::size_t i = 0; i < result->value().count(); ++i)
        spans << QStringLiteral("%1-%2").arg(result->value().start(i, 0)).arg(result->value().end(i, 0));
    QCOMPARE(spans.join(QLatin1Char(';')), bytes);
}

void TestHelperProcess::helpersAnswerInParts_data()
{
    QTest::addColumn<int>("flavor");
    QTest::newRow("Python") << int(Flavor::Python);
    QTest::newRow("JavaScript") << int(Flavor::JavaScript);
    QTest::newRow("Ruby") << int(Flavor::Ruby);
}

// The helpers that answer long find-alls in parts: the caller hears of every match once, in
// order, and the whole answer is the one RE2 gives, characters of every width included. A caller
// that says stop ends the search and the helper; the next search starts a sound one.
void TestHelperProcess::helpersAnswerInParts()
{
    QFETCH(int, flavor);
    SKIP_UNLESS_INSTALLED(Flavor(flavor));
    auto engine = makeEngine(Flavor(flavor));
    std::string subject;
    for (int k = 0; k < 100000; ++k)
        subject += k % 7 ? "ab " : "é😀x中 ";
    const auto reference = Re2Engine().search("x|ab", subject, {}, {});
    QVERIFY(reference.ok());

    std::size_t heard = 0;
    int parts = 0;
    SearchLimits limits;
    limits.partial = [&](const Matches& soFar, std::size_t firstNew) {
        ++parts;
        const bool inOrder = firstNew == heard && soFar.count() >= heard;
        heard = soFar.count();
        return inOrder;
    };
    const auto result = engine->search("x|ab", subject, {}, limits);
    QVERIFY2(result.ok(), result.ok() ? "" : result.error().message.c_str());
    QVERIFY(parts > 1);
    QVERIFY(heard < result.value().count());
    QCOMPARE(result.value().offsets, reference.value().offsets);

    limits.partial = [](const Matches&, std::size_t) { return false; };
    const auto stopped = engine->search("x|ab", subject, {}, limits);
    QVERIFY(!stopped.ok());
    QCOMPARE(stopped.error().kind, EngineErrorKind::Cancelled);
    QVERIFY(!static_cast<HelperEngine*>(engine.get())->process().running());
    const auto again = engine->search("x|ab", subject, {}, {});
    QVERIFY(again.ok());
    QCOMPARE(again.value().offsets, reference.value().offsets);
}

QTEST_GUILESS_MAIN(TestHelperProcess)
#include "tst_helperprocess.moc"
