/*
 * Tests ScriptEngine through its public calls. These are eval, read back as text, number or
 * boolean, plus decodeJsonInto and runUnprotected, under the memory and time caps given in
 * JsonLimits. Each test builds its own engine with create, which returns null when the heap cannot
 * be made. An ordinary script failure must leave the engine usable. After a fatal error the engine
 * reports broken and every later call fails, while other engines keep working. The helpers in the
 * anonymous namespace build limits, provide two native callbacks that fail with no protected call
 * around them, and convert results to QByteArray for comparison.
 */
#include "json/ScriptEngine.h"

#include <duktape.h>

#include <QElapsedTimer>
#include <QtTest>

using namespace nimra::json;

namespace {

using ReadAs = ScriptEngine::ReadAs;

// Starts from the default JsonLimits and changes only the memory cap and the time allowance.
JsonLimits limits(std::size_t memoryBytes, std::uint32_t milliseconds)
{
    JsonLimits l;
    l.memoryBytes = memoryBytes;
    l.scriptMilliseconds = milliseconds;
    return l;
}

// duk_eval_string throws with no protected call around it, so under runUnprotected the error
// becomes fatal for the heap.
int throwOutsideAnyCatch(duk_context* ctx, void*)
{
    duk_eval_string(ctx, "throw new Error('nobody catches this')");
    return 0;
}

// duk_fatal does not return; the return statement only satisfies the callback signature.
int callFatal(duk_context* ctx, void*)
{
    duk_fatal(ctx, "fatal on purpose");
    return 0;
}

QByteArray bytes(const std::string& s)
{
    return QByteArray::fromStdString(s);
}

} // namespace

class TestScriptEngine : public QObject {
    Q_OBJECT
private slots:
    void readsCompletionValues_data();
    void readsCompletionValues();
    void failedScriptsGiveEmptyValues_data();
    void failedScriptsGiveEmptyValues();
    void fatalErrorsLeaveTheProcessRunning_data();
    void fatalErrorsLeaveTheProcessRunning();
    void runawayScriptsStopAtTheTimeLimit_data();
    void runawayScriptsStopAtTheTimeLimit();
    void memoryCapStopsAllocationBombs_data();
    void memoryCapStopsAllocationBombs();
    void heapFullOfLiveDataFailsCalmly();
    void heapThatCannotFitIsNotCreated();
    void decodeUsesTheJsonDecoder();
};

void TestScriptEngine::readsCompletionValues_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("number");
    QTest::addColumn<bool>("boolean");
    // Each row gives the expected text, number and boolean readings of one completion value; for
    // example, '4.5' reads as text 4.5, number 4.5, and true as a non-empty string.
    QTest::newRow("number") << QByteArray("2+3") << QByteArray("5") << 5.0 << true;
    QTest::newRow("string") << QByteArray("'4.5'") << QByteArray("4.5") << 4.5 << true;
    QTest::newRow("statements, last value")
        << QByteArray("var q=1; q+1") << QByteArray("2") << 2.0 << true;
    // undefined and null read as empty text, 0.0 and false, and the call still counts as ok.
    QTest::newRow("undefined") << QByteArray("undefined") << QByteArray("") << 0.0 << false;
    QTest::newRow("null") << QByteArray("null") << QByteArray("") << 0.0 << false;
    // A string that is not a number reads as 0.0 here.
    QTest::newRow("not a number") << QByteArray("'abc'") << QByteArray("abc") << 0.0 << true;
    QTest::newRow("false") << QByteArray("1>2") << QByteArray("false") << 0.0 << false;
    // A surrogate pair written as two escapes must come out as one four-byte UTF-8 sequence.
    QTest::newRow("surrogate pair joined")
        << QByteArray("'\\ud83d\\ude00'") << QByteArray("\xF0\x9F\x98\x80") << 0.0 << true;
}

void TestScriptEngine::readsCompletionValues()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, text);
    QFETCH(double, number);
    QFETCH(bool, boolean);
    // Empty braces give default limits; the pointer is checked because create can fail.
    auto engine = ScriptEngine::create({});
    QVERIFY(engine);
    const std::string s = script.toStdString();
    // The same script runs three times in one engine; reruns are harmless because each run
    // reassigns any variables it declares.
    const auto asText = engine->eval(s, ReadAs::Text);
    QVERIFY(asText.ok);
    QCOMPARE(bytes(asText.text), text);
    QCOMPARE(engine->eval(s, ReadAs::Number).number, number);
    QCOMPARE(engine->eval(s, ReadAs::Boolean).boolean, boolean);
}

void TestScriptEngine::failedScriptsGiveEmptyValues_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("syntax error") << QByteArray("da.");
    QTest::newRow("throws") << QByteArray("throw 5");
    QTest::newRow("member of undefined") << QByteArray("nothing.here");
    // Here the conversion to text itself throws, which must also give ok false and empty text.
    QTest::newRow("toString throws") << QByteArray("({toString:function(){throw 1}})");
}

void TestScriptEngine::failedScriptsGiveEmptyValues()
{
    QFETCH(QByteArray, script);
    auto engine = ScriptEngine::create({});
    const auto value = engine->eval(script.toStdString(), ReadAs::Text);
    QVERIFY(!value.ok);
    QVERIFY(value.text.empty());
    // An ordinary script error leaves the engine usable, as the next eval shows.
    QVERIFY(!engine->broken());
    QCOMPARE(bytes(engine->eval("'still here'", ReadAs::Text).text), QByteArray("still here"));
}

void TestScriptEngine::fatalErrorsLeaveTheProcessRunning_data()
{
    QTest::addColumn<bool>("direct");
    QTest::newRow("uncaught error") << false;
    QTest::newRow("duk_fatal") << true;
}

void TestScriptEngine::fatalErrorsLeaveTheProcessRunning()
{
    QFETCH(bool, direct);
    auto engine = ScriptEngine::create({});
    // Defines a global so that the later failed read of kept shows the heap is no longer reached.
    QVERIFY(engine->eval("var kept=1", ReadAs::Nothing).ok);
    // runUnprotected returns false when the callback ends in a fatal error.
    QVERIFY(!engine->runUnprotected(direct ? callFatal : throwOutsideAnyCatch, nullptr));
    QVERIFY(engine->broken());
    // The heap is never touched again: every later call fails calmly.
    QVERIFY(!engine->eval("kept", ReadAs::Number).ok);
    QVERIFY(!engine->decodeJsonInto("{}", "da"));
    // Another engine is unaffected.
    auto other = ScriptEngine::create({});
    QCOMPARE(other->eval("1+1", ReadAs::Number).number, 2.0);
}

void TestScriptEngine::runawayScriptsStopAtTheTimeLimit_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("endless loop") << QByteArray("for(;;){}");
    QTest::newRow("loop that catches the timeout")
        << QByteArray("while(true){try{while(true){}}catch(e){}}");
    QTest::newRow("loop in a finally") << QByteArray("try{for(;;){}}finally{for(;;){}}");
    QTest::newRow("loop inside toString") << QByteArray("({toString:function(){for(;;){}}})");
}

void TestScriptEngine::runawayScriptsStopAtTheTimeLimit()
{
    if (!ScriptEngine::boundsTime())
        QSKIP("this build of the engine has no execution time-out");
    QFETCH(QByteArray, script);
    // 8 MiB cap and 200 ms allowance; the 3000 ms bound leaves room for slow machines but still
    // fails if there is no time-out.
    auto engine = ScriptEngine::create(limits(8u << 20, 200));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!engine->eval(script.toStdString(), ReadAs::Text).ok);
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(engine->lastCallTimedOut());
    // The next call gets a fresh time allowance.
    QCOMPARE(engine->eval("6*7", ReadAs::Number).number, 42.0);
    QVERIFY(!engine->lastCallTimedOut());
}

void TestScriptEngine::memoryCapStopsAllocationBombs_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("doubling string") << QByteArray("(function(){var s='x'; for(;;) s+=s})()");
    QTest::newRow("growing array")
        << QByteArray("(function(){var a=[]; for(;;) a.push({k:[1,2,3]})})()");
    QTest::newRow("one huge join") << QByteArray("new Array(1e9).join('x')");
    QTest::newRow("huge buffer") << QByteArray("new Uint8Array(1e9)");
    QTest::newRow("huge JSON text") << QByteArray("JSON.stringify(new Array(1e7))");
}

void TestScriptEngine::memoryCapStopsAllocationBombs()
{
    QFETCH(QByteArray, script);
    // 4 MiB cap; a fresh heap must already use some memory, but less than the cap.
    const std::size_t cap = 4u << 20;
    auto engine = ScriptEngine::create(limits(cap, 5000));
    const std::size_t before = engine->memoryInUse();
    QVERIFY(before > 0 && before < cap);
    QVERIFY(!engine->eval(script.toStdString(), ReadAs::Nothing).ok);
    QVERIFY(engine->memoryInUse() <= cap);
    QVERIFY(!engine->broken());
    // What the bomb built is garbage now: the heap is back to its size and works again.
    QCOMPARE(engine->eval("new Array(1000).join('y').length", ReadAs::Number).number, 999.0);
    // After collection, use stays below twice the starting size.
    QVERIFY(engine->memoryInUse() < before * 2);
}

void TestScriptEngine::heapFullOfLiveDataFailsCalmly()
{
    const std::size_t cap = 4u << 20;
    auto engine = ScriptEngine::create(limits(cap, 5000));
    // The loop catches its own out-of-memory errors and keeps everything it made reachable.
    engine->eval("var keep=[], block=new Array(4096).join('x');"
                 "for(var i=0;i<1500;i++){try{keep.push(block+i)}catch(e){}}",
                 ReadAs::Nothing);
    // More than three quarters of the cap stays reachable, so the heap really is nearly full.
    QVERIFY(engine->memoryInUse() > cap * 3 / 4);
    QVERIFY(engine->memoryInUse() <= cap);
    for (int i = 0; i < 20; ++i)
        engine->eval("keep.push('more'+keep.length)", ReadAs::Text);
    QVERIFY(!engine->broken());
    QVERIFY(engine->memoryInUse() <= cap);
}

void TestScriptEngine::heapThatCannotFitIsNotCreated()
{
    // A 4096-byte cap, and a zero cap, are too small for a heap, so create returns null.
    QVERIFY(!ScriptEngine::create(limits(4096, 1000)));
    QVERIFY(!ScriptEngine::create(limits(0, 1000)));
}

void TestScriptEngine::decodeUsesTheJsonDecoder()
{
    auto engine = ScriptEngine::create({});
    // The "__proto__" key survives a JSON.stringify round trip.
    QVERIFY(engine->decodeJsonInto(R"({"__proto__":{"x":1},"a":[1,"b"]})", "doc"));
    QCOMPARE(bytes(engine->eval("JSON.stringify(doc)", ReadAs::Text).text),
             QByteArray(R"({"__proto__":{"x":1},"a":[1,"b"]})"));
    // doc.x is false, so the decoded "__proto__" member is an own property and did not become
    // doc's prototype.
    QVERIFY(!engine->eval("doc.x", ReadAs::Boolean).boolean); // an own member, not a prototype
    // Script text is refused and never runs, so the global ran stays undefined.
    QVERIFY(!engine->decodeJsonInto("(function(){ran=1})()", "doc2"));
    QVERIFY(!engine->eval("typeof ran!=='undefined'", ReadAs::Boolean).boolean);
}

QTEST_GUILESS_MAIN(TestScriptEngine)
#include "tst_scriptengine.moc"
