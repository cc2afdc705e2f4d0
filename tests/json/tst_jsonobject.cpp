#include "json/JsonObject.h"

#include "platform/TextCodec.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace nimra;
using namespace nimra::json;

namespace {

// Source literals are UTF-8; the object speaks GBK (GB18030 for characters GBK lacks).
std::string gbk(const char* utf8)
{
    return text::utf8ToGb18030(utf8);
}

QByteArray bytes(const std::string& s)
{
    return QByteArray::fromStdString(s);
}

std::string str(const QByteArray& b)
{
    return b.toStdString();
}

JsonObject parsed(const QByteArray& json, const JsonLimits& limits = {})
{
    JsonObject object(limits);
    object.Parse(str(json));
    return object;
}

JsonLimits limits(std::size_t memoryBytes, std::uint32_t milliseconds)
{
    JsonLimits l;
    l.memoryBytes = memoryBytes;
    l.scriptMilliseconds = milliseconds;
    return l;
}

QByteArray keysOf(JsonObject& object, const std::string& path)
{
    std::vector<std::string> list{"stale"};
    const int n = object.Keys(list, path);
    if (n != static_cast<int>(list.size()))
        return "count mismatch";
    QByteArray joined;
    for (const auto& k : list)
        joined += bytes(k) + '|';
    return joined;
}

} // namespace

class TestJsonObject : public QObject {
    Q_OBJECT
private slots:
    void freshObjectHoldsAnEmptyObject();
    void parse_data();
    void parse();
    void parseStartsAFreshEngine();
    void getText_data();
    void getText();
    void typeOf_data();
    void typeOf();
    void count_data();
    void count();
    void keys();
    void keysWithAwkwardNames();
    void has_data();
    void has();
    void settersChangeTheDocument();
    void failedScriptsLeaveTheDocument_data();
    void failedScriptsLeaveTheDocument();
    void stringValuesAreStoredExactly_data();
    void stringValuesAreStoredExactly();
    void pushReplacesANonArray();
    void removeItem_data();
    void removeItem();
    void childrenAreIndependent();
    void copiesShareTheEngine();
    void textsCrossAsGbk();
    void withoutAnEngineEverythingIsEmpty();
    void hostileParseTexts_data();
    void hostileParseTexts();
    void deepButAllowedNestingRoundTrips();
    void hugeDocumentsHitTheMemoryCap();
    void callerScriptsAreBoundedInTime();
    void fullHeapRecoversThroughParse();
    void objectsOnSeveralThreads();
};

void TestJsonObject::freshObjectHoldsAnEmptyObject()
{
    JsonObject object;
    QVERIFY(object.hasEngine());
    QCOMPARE(bytes(object.rootName()), QByteArray("da"));
    QCOMPARE(bytes(object.Stringify()), QByteArray("{}"));
    QCOMPARE(object.Count(), 0);
    QCOMPARE(object.TypeOf(), int(kTypeObject));
}

void TestJsonObject::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("stringified");
    QTest::newRow("empty") << QByteArray("") << false << QByteArray("null");
    QTest::newRow("null") << QByteArray("null") << false << QByteArray("null");
    QTest::newRow("{}") << QByteArray("{}") << true << QByteArray("{}");
    QTest::newRow("[]") << QByteArray("[]") << true << QByteArray("[]");
    QTest::newRow("0") << QByteArray("0") << true << QByteArray("0");
    QTest::newRow("false") << QByteArray("false") << true << QByteArray("false");
    QTest::newRow("manifest")
        << QByteArray(" {\"name\":\"Nimra\",\"version\":\"5.2.0\",\"url\":\"http://h/a.exe\"}\r\n")
        << true
        << QByteArray("{\"name\":\"Nimra\",\"version\":\"5.2.0\",\"url\":\"http://h/a.exe\"}");
    // Script literals that are not JSON: the text is never evaluated, so they are refused.
    QTest::newRow("arithmetic") << QByteArray("1+1") << false << QByteArray("null");
    QTest::newRow("unquoted key") << QByteArray("{a:1}") << false << QByteArray("null");
    QTest::newRow("single-quoted") << QByteArray("'x'") << false << QByteArray("null");
    QTest::newRow("array constructor") << QByteArray("new Array()") << false << QByteArray("null");
}

void TestJsonObject::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, result);
    QFETCH(QByteArray, stringified);
    JsonObject object;
    QCOMPARE(object.Parse(str(text)), result);
    QCOMPARE(bytes(object.Stringify()), stringified);
    if (!result)
        QCOMPARE(object.TypeOf(), int(kTypeNull));
}

void TestJsonObject::parseStartsAFreshEngine()
{
    JsonObject object;
    object.SetText("old", "x");
    QVERIFY(object.Parse("{\"new\":1}"));
    QVERIFY(!object.Has("old"));
    QVERIFY(object.Has("new"));

    object.SetText("kept", "y");
    QVERIFY(!object.Parse("not json"));
    QVERIFY(!object.Has("kept")); // gone even when the parse fails
    QVERIFY(!object.Has("new"));
    QVERIFY(object.hasEngine());
}

void TestJsonObject::getText_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("asJson");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("string version") << QByteArray(R"({"version":"5.2.0"})") << QByteArray("version")
                                    << false << QByteArray("5.2.0");
    QTest::newRow("number 5.1") << QByteArray(R"({"version":5.1})") << QByteArray("version")
                                << false << QByteArray("5.1");
    QTest::newRow("number 5") << QByteArray(R"({"version":5})") << QByteArray("version") << false
                              << QByteArray("5");
    QTest::newRow("13 significant digits")
        << QByteArray(R"({"n":3.14159265358979})") << QByteArray("n") << false
        << QByteArray("3.14159265359");
    QTest::newRow("large number") << QByteArray(R"({"n":1e21})") << QByteArray("n") << false
                                  << QByteArray("1e+21");
    QTest::newRow("negative") << QByteArray(R"({"n":-0.25})") << QByteArray("n") << false
                              << QByteArray("-0.25");
    QTest::newRow("absent member")
        << QByteArray(R"({"version":"5"})") << QByteArray("url") << false << QByteArray("");
    QTest::newRow("member under absent")
        << QByteArray("{}") << QByteArray("a.b") << false << QByteArray("");
    QTest::newRow("empty path") << QByteArray(R"({"a":1})") << QByteArray("") << false
                                << QByteArray("");
    QTest::newRow("empty path, JSON")
        << QByteArray(R"({"a":1})") << QByteArray("") << true << QByteArray("");
    QTest::newRow("null member") << QByteArray(R"({"a":null})") << QByteArray("a") << false
                                 << QByteArray("");
    QTest::newRow("boolean") << QByteArray(R"({"b":true})") << QByteArray("b") << false
                             << QByteArray("true");
    QTest::newRow("nested path") << QByteArray(R"({"a":{"b":["x","y"]}})") << QByteArray("a.b[1]")
                                 << false << QByteArray("y");
    QTest::newRow("bracket path on array root")
        << QByteArray(R"(["x","y"])") << QByteArray("[1]") << false << QByteArray("y");
    QTest::newRow("bracket path to a number")
        << QByteArray("[7.5]") << QByteArray("[0]") << false << QByteArray("7.5");
    QTest::newRow("JSON of a string") << QByteArray(R"({"s":"a\"b\nc\\"})") << QByteArray("s")
                                      << true << QByteArray(R"("a\"b\nc\\")");
    QTest::newRow("JSON of an object") << QByteArray(R"({"o":{"x":[1,2]}})") << QByteArray("o")
                                       << true << QByteArray(R"({"x":[1,2]})");
    QTest::newRow("JSON of absent")
        << QByteArray("{}") << QByteArray("nope") << true << QByteArray("");
}

void TestJsonObject::getText()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, path);
    QFETCH(bool, asJson);
    QFETCH(QByteArray, expected);
    JsonObject object = parsed(json);
    QCOMPARE(bytes(object.GetText(str(path), asJson)), expected);
}

void TestJsonObject::typeOf_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("code");
    const QByteArray doc = R"({"n":null,"b":false,"x":1.5,"o":{},"a":[1],"s":"","e":[]})";
    QTest::newRow("absent") << doc << QByteArray("missing") << int(kTypeNull);
    QTest::newRow("null") << doc << QByteArray("n") << int(kTypeNull);
    QTest::newRow("under absent") << doc << QByteArray("missing.deeper") << int(kTypeOther);
    QTest::newRow("boolean") << doc << QByteArray("b") << int(kTypeBoolean);
    QTest::newRow("number") << doc << QByteArray("x") << int(kTypeNumber);
    QTest::newRow("object") << doc << QByteArray("o") << int(kTypeObject);
    QTest::newRow("array") << doc << QByteArray("a") << int(kTypeArray);
    QTest::newRow("empty array") << doc << QByteArray("e") << int(kTypeArray);
    QTest::newRow("string") << doc << QByteArray("s") << int(kTypeString);
    QTest::newRow("root object") << doc << QByteArray("") << int(kTypeObject);
    // The array test reads the JSON text through the bracket-aware path, which is not valid for
    // an empty path: the root array reads as an object.
    QTest::newRow("root array") << QByteArray("[1,2]") << QByteArray("") << int(kTypeObject);
    QTest::newRow("nested array in array")
        << QByteArray("{\"a\":[[1],2]}") << QByteArray("a[0]") << int(kTypeArray);
    QTest::newRow("path starting with [")
        << QByteArray("[1,2]") << QByteArray("[0]") << int(kTypeOther);
}

void TestJsonObject::typeOf()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, path);
    QFETCH(int, code);
    JsonObject object = parsed(json);
    QCOMPARE(object.TypeOf(str(path)), code);
}

void TestJsonObject::count_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("count");
    QTest::newRow("three-element array") << QByteArray(R"({"a":[1,2,3]})") << QByteArray("a") << 3;
    QTest::newRow("two-member object")
        << QByteArray(R"({"o":{"x":1,"y":{"z":2}}})") << QByteArray("o") << 2;
    QTest::newRow("root array") << QByteArray("[[],[],{}]") << QByteArray("") << 3;
    QTest::newRow("bracket path") << QByteArray("[[1,2],[]]") << QByteArray("[0]") << 2;
    QTest::newRow("empty object") << QByteArray(R"({"o":{}})") << QByteArray("o") << 0;
    // Nothing to count is 0, never a negative count.
    QTest::newRow("absent") << QByteArray("{}") << QByteArray("nope") << 0;
    QTest::newRow("null") << QByteArray(R"({"n":null})") << QByteArray("n") << 0;
    QTest::newRow("bad path") << QByteArray("{}") << QByteArray("a.b.c") << 0;
}

void TestJsonObject::count()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, path);
    QFETCH(int, count);
    JsonObject object = parsed(json);
    QCOMPARE(object.Count(str(path)), count);
}

void TestJsonObject::keys()
{
    JsonObject object;
    QCOMPARE(keysOf(object, ""), QByteArray("")); // fresh root: empty list, stale entry gone
    object.SetNumber("b", 1);
    object.SetNumber("a", 2);
    QCOMPARE(keysOf(object, ""), QByteArray("b|a|"));

    JsonObject doc = parsed(R"({"o":{"y":1,"x":{"deep":1}},"e":{},"arr":["p","q"]})");
    QCOMPARE(keysOf(doc, "o"), QByteArray("y|x|"));
    QCOMPARE(keysOf(doc, "e"), QByteArray(""));
    QCOMPARE(keysOf(doc, "arr"), QByteArray("0|1|"));
    QCOMPARE(keysOf(doc, "missing"), QByteArray(""));
    QCOMPARE(keysOf(doc, "missing.deeper"), QByteArray(""));
    // The helper variable of the listing does not stay in the document's engine.
    QCOMPARE(bytes(doc.GetText("o.y")), QByteArray("1"));
}

// Names that a comma-joined listing would split or cut: each comes back whole, once.
void TestJsonObject::keysWithAwkwardNames()
{
    JsonObject doc = parsed(
        R"({"a,b":1,"xtoJSONString":2,"parseJSON":3,"back\\slash":4,"":5,"toJSONString,":6,"x\\,":7})");
    QCOMPARE(keysOf(doc, ""),
             QByteArray("a,b|xtoJSONString|parseJSON|back\\slash||toJSONString,|x\\,|"));
    JsonObject empty = parsed(R"({"":{}})");
    QCOMPARE(keysOf(empty, ""), QByteArray("|"));
}

void TestJsonObject::has_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("result");
    QTest::newRow("0") << QByteArray("zero") << true;
    QTest::newRow("false") << QByteArray("no") << true;
    QTest::newRow("empty string") << QByteArray("empty") << true;
    QTest::newRow("null") << QByteArray("nothing") << false;
    QTest::newRow("absent") << QByteArray("absent") << false;
    QTest::newRow("under absent") << QByteArray("absent.x") << false;
}

void TestJsonObject::has()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, result);
    JsonObject object = parsed(R"({"zero":0,"no":false,"empty":"","nothing":null})");
    QCOMPARE(object.Has(str(key)), result);
}

void TestJsonObject::settersChangeTheDocument()
{
    JsonObject object;
    object.SetText("s", "text");
    object.SetText("o", "", true); // an empty script value counts as {}
    object.SetText("list", "[1,2]", true);
    object.SetValue("sum", "1+2");
    object.SetNumber("n", 5.1);
    QCOMPARE(bytes(object.Stringify()),
             QByteArray(R"({"s":"text","o":{},"list":[1,2],"sum":3,"n":5.1})"));
    QCOMPARE(object.GetNumber("n"), 5.1);
    QCOMPARE(object.GetNumber("s"), 0.0);
    QCOMPARE(object.GetNumber("absent"), 0.0);
    QCOMPARE(bytes(object.GetJson("list")), QByteArray("[1,2]"));
    QCOMPARE(bytes(object.GetItemText(1, "list")), QByteArray("2"));
    QCOMPARE(bytes(object.GetItemText(0, "list", true)), QByteArray("1"));
    QCOMPARE(bytes(object.GetItemText(5, "list")), QByteArray(""));

    object.Reset(kTypeArray);
    QCOMPARE(bytes(object.Stringify()), QByteArray("[]"));
    object.SetItem(0, "a");
    object.SetItem(1, "{\"k\":2}", true);
    object.SetItem(2, "c");
    QCOMPARE(bytes(object.Stringify()), QByteArray(R"(["a",{"k":2},"c"])"));
    QCOMPARE(bytes(object.GetItemText(1, "", true)), QByteArray(R"({"k":2})"));
    object.RemoveAt(1);
    QCOMPARE(bytes(object.Stringify()), QByteArray(R"(["a","c"])"));
    object.Reset(6); // not a code Reset knows: nothing happens
    QCOMPARE(bytes(object.Stringify()), QByteArray(R"(["a","c"])"));
    object.Reset(kTypeNull);
    QCOMPARE(bytes(object.Stringify()), QByteArray("{}"));

    object.SetRoot("plain");
    QCOMPARE(bytes(object.Stringify()), QByteArray("\"plain\""));
    object.SetRoot("[true]", true);
    QCOMPARE(bytes(object.Stringify()), QByteArray("[true]"));
    object.Clear();
    QCOMPARE(bytes(object.Stringify()), QByteArray("{}"));
}

void TestJsonObject::failedScriptsLeaveTheDocument_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QByteArray>("argument");
    QTest::newRow("SetValue, syntax error") << 0 << QByteArray("1+");
    QTest::newRow("SetValue, throws") << 0 << QByteArray("(function(){throw 1})()");
    QTest::newRow("SetText, key not an identifier") << 1 << QByteArray("a b");
    QTest::newRow("SetText, member of undefined") << 1 << QByteArray("none.x");
    QTest::newRow("SetNumber, bad key") << 2 << QByteArray("-");
    QTest::newRow("Push, bad path") << 3 << QByteArray("a.");
    QTest::newRow("SetRoot, bad script") << 4 << QByteArray("{{");
}

void TestJsonObject::failedScriptsLeaveTheDocument()
{
    QFETCH(int, operation);
    QFETCH(QByteArray, argument);
    const QByteArray doc = R"({"a":[1,{"b":"c"}],"n":2})";
    JsonObject object = parsed(doc);
    const std::string arg = str(argument);
    switch (operation) {
    case 0:
        object.SetValue("a", arg);
        break;
    case 1:
        object.SetText(arg, "v");
        break;
    case 2:
        object.SetNumber(arg, 1);
        break;
    case 3:
        object.Push("v", arg);
        break;
    case 4:
        object.SetRoot(arg, true);
        break;
    }
    QCOMPARE(bytes(object.Stringify()), doc);
}

void TestJsonObject::stringValuesAreStoredExactly_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("apostrophe") << QByteArray("it's");
    QTest::newRow("quote breaking out") << QByteArray("';da.pwned=1;'");
    QTest::newRow("concatenation") << QByteArray("a'+'b");
    QTest::newRow("line breaks") << QByteArray("one\r\ntwo\nthree\r");
    QTest::newRow("backslashes") << QByteArray("C:\\temp\\x.exe \\u0041 \\");
    QTest::newRow("loop attempt") << QByteArray("'+(function(){while(1){}})()+'");
    QTest::newRow("double quotes") << QByteArray("say \"hi\"");
    QTest::newRow("empty") << QByteArray("");
}

void TestJsonObject::stringValuesAreStoredExactly()
{
    QFETCH(QByteArray, value);
    const std::string v = str(value);
    JsonObject object;
    object.SetText("k", v);
    QCOMPARE(bytes(object.GetText("k")), value);
    QCOMPARE(object.TypeOf("k"), int(kTypeString));
    object.Push(v, "list");
    QCOMPARE(bytes(object.GetItemText(0, "list")), value);
    QVERIFY(!object.Has("pwned"));

    JsonObject root;
    root.SetRoot(v);
    QCOMPARE(root.TypeOf(), int(kTypeString));
    root.Reset(kTypeArray);
    root.SetItem(0, v);
    QCOMPARE(bytes(root.GetItemText(0)), value);
}

void TestJsonObject::pushReplacesANonArray()
{
    JsonObject object = parsed(R"({"a":5,"b":[1],"c":{"x":1}})");
    object.Push("x", "a");
    object.Push("2", "b");
    object.Push("2", "b", true);
    object.Push("{\"k\":1}", "c", true);
    object.Push("new", "d");
    QCOMPARE(bytes(object.Stringify()),
             QByteArray(R"({"a":["x"],"b":[1,"2",2],"c":[{"k":1}],"d":["new"]})"));

    JsonObject root;
    root.Push("first");
    QCOMPARE(bytes(root.Stringify()), QByteArray(R"(["first"])"));
}

void TestJsonObject::removeItem_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("middle") << QByteArray("list[1]")
                            << QByteArray(R"({"list":[10,30],"o":{"k":1}})");
    QTest::newRow("first") << QByteArray("list[0]")
                           << QByteArray(R"({"list":[20,30],"o":{"k":1}})");
    QTest::newRow("past the end") << QByteArray("list[9]")
                                  << QByteArray(R"({"list":[10,20,30],"o":{"k":1}})");
    QTest::newRow("no number is 0")
        << QByteArray("list[x]") << QByteArray(R"({"list":[20,30],"o":{"k":1}})");
    QTest::newRow("no [") << QByteArray("list") << QByteArray(R"({"list":[10,20,30],"o":{"k":1}})");
    QTest::newRow("no ]") << QByteArray("list[2") << QByteArray(R"({"list":[20,30],"o":{"k":1}})");
    QTest::newRow("not an array") << QByteArray("o[0]")
                                  << QByteArray(R"({"list":[10,20,30],"o":{"k":1}})");
    QTest::newRow("empty") << QByteArray("") << QByteArray(R"({"list":[10,20,30],"o":{"k":1}})");
}

void TestJsonObject::removeItem()
{
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, after);
    JsonObject object = parsed(R"({"list":[10,20,30],"o":{"k":1}})");
    object.RemoveItem(str(entry));
    QCOMPARE(bytes(object.Stringify()), after);
}

void TestJsonObject::childrenAreIndependent()
{
    JsonObject object = parsed(R"({"a":{"v":1},"b":[10,{"w":2}]})");
    JsonObject first = object.GetChild("a");
    JsonObject second = object.GetChild("a");
    QVERIFY(first.engine() != object.engine());
    QVERIFY(first.engine() != second.engine());
    first.SetNumber("v", 7);
    QCOMPARE(bytes(first.GetText("v")), QByteArray("7"));
    QCOMPARE(bytes(second.GetText("v")), QByteArray("1"));
    QCOMPARE(bytes(object.GetText("a.v")), QByteArray("1"));
    object.Clear();
    QCOMPARE(bytes(second.Stringify()), QByteArray(R"({"v":1})"));

    JsonObject source = parsed(R"({"b":[10,{"w":2}]})");
    JsonObject item = source.GetItemChild(1, "b");
    QCOMPARE(bytes(item.Stringify()), QByteArray(R"({"w":2})"));
    QCOMPARE(bytes(source.GetItemChild(0, "b").Stringify()), QByteArray("10"));
    QCOMPARE(bytes(source.GetChild("b[1].w").Stringify()), QByteArray("2"));
    // Nothing at the path: a child whose root is null.
    JsonObject none = source.GetChild("missing");
    QVERIFY(none.hasEngine());
    QCOMPARE(none.TypeOf(), int(kTypeNull));
}

void TestJsonObject::copiesShareTheEngine()
{
    JsonObject object = parsed(R"({"a":1})");
    JsonObject copy = object.Copy();
    QCOMPARE(copy.engine(), object.engine());
    copy.SetText("b", "two");
    QCOMPARE(bytes(object.GetText("b")), QByteArray("two"));
    object.SetNumber("a", 3);
    QCOMPARE(bytes(copy.GetText("a")), QByteArray("3"));

    // The engine lives on while a reference is left.
    object.Destroy();
    QVERIFY(!object.hasEngine());
    QCOMPARE(bytes(object.GetText("a")), QByteArray(""));
    QCOMPARE(bytes(copy.GetText("a")), QByteArray("3"));

    // Parse through one copy starts a new engine for that copy only.
    JsonObject other = copy.Copy();
    QVERIFY(other.Parse("[1]"));
    QCOMPARE(bytes(copy.Stringify()), QByteArray(R"({"a":3,"b":"two"})"));
    QCOMPARE(bytes(other.Stringify()), QByteArray("[1]"));
}

void TestJsonObject::textsCrossAsGbk()
{
    JsonObject object;
    QVERIFY(object.Parse(
        gbk(R"({"名称":"正则调试","list":["甲","乙"],"emoji":"\ud83d\ude00","smile":"😀"})")));
    QCOMPARE(bytes(object.GetText(gbk("名称"))), bytes(gbk("正则调试")));
    QCOMPARE(bytes(object.GetItemText(1, "list")), bytes(gbk("乙")));
    QCOMPARE(keysOf(object, ""), bytes(gbk("名称|list|emoji|smile|")));
    // Characters GBK lacks come out as GB18030, from escapes and from raw text alike.
    const QByteArray smile("\x94\x39\xFC\x36"); // U+1F600
    QCOMPARE(bytes(object.GetText("emoji")), smile);
    QCOMPARE(bytes(object.GetText("smile")), smile);
    object.SetText("set", gbk("值"));
    QCOMPARE(bytes(object.GetJson("set")), bytes(gbk("\"值\"")));
    QCOMPARE(object.Count("set"), 1);
}

void TestJsonObject::withoutAnEngineEverythingIsEmpty()
{
    // A heap cannot be made in 4 KiB: construction leaves the object without an engine.
    JsonObject object(limits(4096, 1000));
    QVERIFY(!object.hasEngine());
    QVERIFY(!object.Parse("{}"));
    QCOMPARE(bytes(object.GetText("a")), QByteArray(""));
    QCOMPARE(bytes(object.GetText("a", true)), QByteArray(""));
    QCOMPARE(bytes(object.Stringify()), QByteArray(""));
    QCOMPARE(object.GetNumber("a"), 0.0);
    QCOMPARE(object.Count(), 0);
    QCOMPARE(object.TypeOf("a"), int(kTypeOther));
    QVERIFY(!object.Has("a"));
    std::vector<std::string> list{"x"};
    QCOMPARE(object.Keys(list), 0);
    QVERIFY(list.empty());
    object.SetText("a", "b");
    object.RemoveItem("a[0]");
    JsonObject child = object.GetChild("a");
    QVERIFY(!child.hasEngine());

    // Destroyed: the same, until Init starts a new engine.
    JsonObject destroyed;
    destroyed.Destroy();
    QVERIFY(!destroyed.Parse("{}"));
    destroyed.Init();
    QVERIFY(destroyed.Parse("{\"a\":1}"));
    QCOMPARE(bytes(destroyed.GetText("a")), QByteArray("1"));
}

void TestJsonObject::hostileParseTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("loop") << QByteArray("1;while(1){}");
    QTest::newRow("loop in an expression") << QByteArray("(function(){for(;;){}})()");
    QTest::newRow("function call") << QByteArray("(function(){da={evil:1};return 1})()");
    QTest::newRow("allocation bomb") << QByteArray("new Array(1e9).join('x')");
    QTest::newRow("growing string") << QByteArray("(function(){var s='x';for(;;)s+=s})()");
    QTest::newRow("closing the eval call") << QByteArray("0);while(1){}//");
    QTest::newRow("assignment to the root") << QByteArray("da={\"evil\":1}");
    QTest::newRow("10,000-deep nesting") << QByteArray(10'000, '[') + QByteArray(10'000, ']');
    QTest::newRow("10,000-deep objects")
        << QByteArray("{\"a\":").repeated(10'000) + "1" + QByteArray(10'000, '}');
    QTest::newRow("unclosed deep nesting") << QByteArray(1'000'000, '[');
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 256);
    QTest::newRow("binary garbage") << garbage;
    QTest::newRow("json then script") << QByteArray("{}\n;for(;;){}");
}

void TestJsonObject::hostileParseTexts()
{
    QFETCH(QByteArray, text);
    JsonObject object;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!object.Parse(str(text)));
    // It ends: a script that ran would loop for ever. Generous for a busy machine.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(object.TypeOf(), int(kTypeNull));
    QVERIFY(!object.Has("evil"));
    // The object is still fully usable.
    QVERIFY(object.Parse("{\"version\":\"5.2.0\"}"));
    QCOMPARE(bytes(object.GetText("version")), QByteArray("5.2.0"));
}

void TestJsonObject::deepButAllowedNestingRoundTrips()
{
    const QByteArray deep = QByteArray(500, '[') + "7" + QByteArray(500, ']');
    JsonObject object;
    QVERIFY(object.Parse(str(deep)));
    QCOMPARE(bytes(object.Stringify()), deep);
    QCOMPARE(object.Count(), 1);
    QCOMPARE(bytes(object.GetText("[0]", true)), deep.mid(1, deep.size() - 2));
}

void TestJsonObject::hugeDocumentsHitTheMemoryCap()
{
    const JsonLimits small = limits(4u << 20, 2000);

    // A string bigger than the heap may be.
    const QByteArray huge = "{\"s\":\"" + QByteArray(6u << 20, 'x') + "\"}";
    JsonObject object(small);
    QVERIFY(!object.Parse(str(huge)));
    QVERIFY(object.engine()->memoryInUse() <= small.memoryBytes);

    // Valid JSON that is small as text but large as engine values.
    QByteArray many = "[";
    for (int i = 0; i < 100'000; ++i)
        many += "[],";
    many += "{}]";
    QVERIFY(many.size() < int(small.memoryBytes));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!object.Parse(str(many)));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(object.engine()->memoryInUse() <= small.memoryBytes);

    // Under the default cap the same documents are fine.
    JsonObject roomy;
    QVERIFY(roomy.Parse(str(huge)));
    QCOMPARE(roomy.GetText("s").size(), std::size_t(6u << 20));
    QVERIFY(roomy.Parse(str(many)));
    QCOMPARE(roomy.Count(), 100'001);
}

void TestJsonObject::callerScriptsAreBoundedInTime()
{
    if (!ScriptEngine::boundsTime())
        QSKIP("this build of the engine has no execution time-out");
    JsonObject object(limits(8u << 20, 200));
    object.SetText("a", "kept");
    QElapsedTimer timer;
    timer.start();
    object.SetValue("a", "(function(){while(1){}})()");
    object.SetText("b", "(function(){for(;;){}})()", true);
    object.Push("(function(){for(;;){}})()", "list", true);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // Push's text makes the path an array before it evaluates the value.
    QCOMPARE(bytes(object.Stringify()), QByteArray(R"({"a":"kept","list":[]})"));
}

void TestJsonObject::fullHeapRecoversThroughParse()
{
    JsonObject object(limits(4u << 20, 2000));
    // A value that keeps what it could build before memory ran out fills the heap for good.
    object.SetValue("fill", "(function(){var a=[],b=new Array(4096).join('x');"
                            "try{for(var i=0;i<1500;i++)a.push(b+i)}catch(e){}return a})()");
    QVERIFY(object.engine()->memoryInUse() > (3u << 20));
    object.Push("more", "fill");
    object.GetText("fill[0]");
    QVERIFY(!object.engine()->broken());
    // Parse starts over with a new heap.
    QVERIFY(object.Parse("{\"version\":\"1.0\"}"));
    QCOMPARE(bytes(object.GetText("version")), QByteArray("1.0"));
    QVERIFY(object.engine()->memoryInUse() < (1u << 20));
}

void TestJsonObject::objectsOnSeveralThreads()
{
    // Each thread owns its objects, as the update thread does; nothing is shared between heaps.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &good] {
            for (int round = 0; round < 20; ++round) {
                JsonObject object;
                const std::string version = std::to_string(t) + "." + std::to_string(round);
                if (!object.Parse("{\"version\":\"" + version + "\",\"n\":[1,2,3]}"))
                    return;
                if (object.GetText("version") != version || object.Count("n") != 3)
                    return;
                object.Destroy();
            }
            ++good;
        });
    }
    for (auto& thread : threads)
        thread.join();
    QCOMPARE(good.load(), 4);
}

QTEST_GUILESS_MAIN(TestJsonObject)
#include "tst_jsonobject.moc"
