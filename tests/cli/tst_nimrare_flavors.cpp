/*
 * Checks the flavors, check --portability and convert subcommands of nimra-re by running it
 * through NimRe::run. flavors --json prints one JSON line per flavor: objects parses those lines,
 * rowOf picks one out by its word, and runtimeMissing marks rows whose engine's runtime is not
 * installed so they can be skipped. A row that can be compared is checked against match --json for
 * that flavor alone. The other slots check exit codes, first-difference reports, portability marks
 * and converted patterns.
 */
#include "NimReProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString s(const char* text) { return QString::fromUtf8(text); }
QByteArray u8(const char* text) { return QByteArray(text); }

// This is the order in which flavors must print its rows. jsonRowsAreMatchJsonPlusSame compares
// the rows by position.
const QStringList kWords{s("pcre2"), s("php"), s("javascript"), s("python"), s("java"), s("go"), s("ruby"), s("re2")};

// A line that is not JSON is warned about but still adds an empty object, so the row count stays
// equal to the number of non-empty lines.
QList<QJsonObject> objects(const QByteArray& out)
{
    QList<QJsonObject> all;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError)
            qWarning("not JSON: %s", line.constData());
        all.append(doc.object());
    }
    return all;
}

// Returns an empty object when no row has that word, so a later value("same").toBool() reads
// false.
QJsonObject rowOf(const QList<QJsonObject>& rows, const QString& word)
{
    for (const QJsonObject& row : rows)
        if (row.value(s("flavor")).toString() == word)
            return row;
    return {};
}

// A row counts as a missing runtime only when it failed and its error message contains the word
// searched for here.
bool runtimeMissing(const QJsonObject& row)
{
    return !row.value(s("ok")).toBool() && row.value(s("error")).toObject().value(s("message")).toString().contains(s("安装"));
}

} // namespace

class TestNimReFlavors : public QObject {
    Q_OBJECT

private slots:
    void jsonRowsAreMatchJsonPlusSame();
    void firstDifferenceInJsonAndText();
    void exitCodes_data();
    void exitCodes();
    void missingRuntimeIsNotADifference();
    void checkSaysWhatOtherFlavorsReadOtherwise();
    void convertWritesForAnotherFlavor();
};

// Each row carries what `match --json` gives for that flavor on the same input.
void TestNimReFlavors::jsonRowsAreMatchJsonPlusSame()
{
    // The three Arabic-Indic digits match \d only in some flavors, so the flavors disagree.
    const QByteArray input = u8("x \u0661\u0662\u0663 42 (a)\n");
    const QString pattern = s("(\\d)\\d*|\\((\\w)\\)");
    const NimRe r = NimRe::run({s("flavors"), s("-g"), s("--json"), pattern}, input);
    QCOMPARE(r.exitCode, 1); // Python and PHP take the Arabic-Indic digits
    const QList<QJsonObject> rows = objects(r.out);
    QCOMPARE(rows.size(), kWords.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows[i];
        QCOMPARE(row.value(s("flavor")).toString(), kWords[i]);
        QCOMPARE(row.value(s("file")).toString(), s("-"));
        QVERIFY(row.contains(s("same")));
        if (runtimeMissing(row))
            continue;
        // Each row that ran must equal what match --json gives for that flavor alone, in both "ok"
        // and "matches".
        const NimRe own = NimRe::run({s("match"), s("-g"), s("--json"), s("--flavor"), kWords[i], pattern}, input);
        const QJsonObject alone = objects(own.out).value(0);
        QCOMPARE(row.value(s("ok")).toBool(), alone.value(s("ok")).toBool());
        QCOMPARE(row.value(s("matches")).toArray(), alone.value(s("matches")).toArray());
    }
    // pcre2 is the reference, so its own row is always the same. Python's row must differ unless
    // its runtime is missing.
    QVERIFY(rowOf(rows, s("pcre2")).value(s("same")).toBool());
    QVERIFY(rowOf(rows, s("javascript")).value(s("same")).toBool());
    if (!runtimeMissing(rowOf(rows, s("python"))))
        QVERIFY(!rowOf(rows, s("python")).value(s("same")).toBool());
}

void TestNimReFlavors::firstDifferenceInJsonAndText()
{
    const QByteArray input = u8("ab\n");
    // On "ab", (?:(a)|b)+ repeats twice. pcre2 keeps "a" in group 1 from the first pass, while in
    // javascript the group is unset after the "b" pass.
    const NimRe json = NimRe::run({s("flavors"), s("--json"), s("(?:(a)|b)+")}, input);
    const QJsonObject js = rowOf(objects(json.out), s("javascript"));
    if (runtimeMissing(js))
        QSKIP("node is not installed");
    QVERIFY(!js.value(s("same")).toBool());
    const QJsonObject d = js.value(s("difference")).toObject();
    // The difference is the first one found: match 0, group 1. "chosen" is pcre2's value and
    // "other" is null because javascript left the group unset.
    QCOMPARE(d.value(s("match")).toInt(), 0);
    QCOMPARE(d.value(s("group")).toInt(), 1);
    QCOMPARE(d.value(s("chosen")).toObject(), (QJsonObject{{s("text"), s("a")}, {s("start"), 0}, {s("end"), 1}}));
    QVERIFY(d.value(s("other")).isNull());

    const NimRe text = NimRe::run({s("flavors"), s("(?:(a)|b)+")}, input);
    // The text form also gives one line per flavor, and pcre2's line comes first.
    QCOMPARE(text.out.count('\n'), kWords.size());
    QVERIFY2(text.out.contains(u8("javascript: 1 个匹配，不同，第 1 个匹配的第 1 组：pcre2 为 \"a\"，javascript 中未参与\n")),
             text.out.constData());
    QVERIFY(text.out.startsWith(u8("pcre2: 1 个匹配，对照\n")));

    // A refusal says why in Chinese where the table of facts knows, then the engine's words.
    const NimRe refused = NimRe::run({s("flavors"), s("a++")}, input);
    QVERIFY2(refused.out.contains(u8("\nre2: 出错：第 1 个字符 a++：不支持占有量词（a++、a*+）；RE2 的引擎不接受这个表达式：")),
             refused.out.constData());
}

void TestNimReFlavors::exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");
    // The exit code is 0 when every flavor agrees and 1 when any flavor refuses or differs. It is
    // 2 when the flavor held against refuses, the flavor name is unknown, or an input file is
    // missing.
    QTest::newRow("every flavor agrees") << QStringList{s("flavors"), s("-g"), s("b+")} << 0 << QByteArray();
    QTest::newRow("a flavor refuses") << QStringList{s("flavors"), s("(?<=a)b")} << 1 << QByteArray();
    QTest::newRow("held against Go, which refuses")
        << QStringList{s("flavors"), s("--flavor"), s("go"), s("(?<=a)b")} << 2 << QByteArray();
    QTest::newRow("unknown flavor") << QStringList{s("flavors"), s("--flavor"), s("perl"), s("a")} << 2
                                    << u8("nimra-re: 不认识的风格 \"perl\"");
    QTest::newRow("missing file") << QStringList{s("flavors"), s("a"), s("/nonexistent/x.log")} << 2
                                  << u8("nimra-re: /nonexistent/x.log: ");
}

void TestNimReFlavors::exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);
    const NimRe r = NimRe::run(arguments, u8("abbb\n"));
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.startsWith(err), r.err.constData());
}

void TestNimReFlavors::missingRuntimeIsNotADifference()
{
    QTemporaryDir empty;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // PATH points to an empty directory, so only python3 is checked as missing here. Its row fails
    // and is not "same", yet the exit code stays 0 because a missing runtime does not count as a
    // difference.
    environment.insert(s("PATH"), empty.path());
    const NimRe r = NimRe::run({s("flavors"), s("--json"), s("b")}, u8("ab"), environment);
    QCOMPARE(r.exitCode, 0);
    const QJsonObject python = rowOf(objects(r.out), s("python"));
    QVERIFY(!python.value(s("ok")).toBool());
    QVERIFY(!python.value(s("same")).toBool());
    QVERIFY2(python.value(s("error")).toObject().value(s("message")).toString().contains(s("python3")),
             r.out.constData());
    QVERIFY(rowOf(objects(r.out), s("re2")).value(s("same")).toBool());
}

// Only when asked: the check's output stays as it was without the option.
void TestNimReFlavors::checkSaysWhatOtherFlavorsReadOtherwise()
{
    const QString pattern = s("中(?<y>\\d)");
    const NimRe plain = NimRe::run({s("check"), s("--json"), pattern});
    // Without --portability, the JSON has no "portability" key at all.
    QVERIFY(!QJsonDocument::fromJson(plain.out).object().contains(s("portability")));
    const NimRe r = NimRe::run({s("check"), s("--json"), s("--portability"), pattern});
    QCOMPARE(r.exitCode, 0);
    const QJsonArray marks = QJsonDocument::fromJson(r.out).object().value(s("portability")).toArray();
    QCOMPARE(marks.size(), 2);
    const QJsonObject group = marks[0].toObject();
    // "(?<y>\d)" is 8 code points long and starts after "中", so it spans 1 to 9.
    QCOMPARE(group.value(s("start")).toInt(), 1); // code points
    QCOMPARE(group.value(s("end")).toInt(), 9);
    QCOMPARE(group.value(s("text")).toString(), s("(?<y>\\d)"));
    QCOMPARE(group.value(s("flavors")).toArray(), (QJsonArray{s("python"), s("go"), s("re2")}));
    const QJsonObject digit = marks[1].toObject();
    QCOMPARE(digit.value(s("text")).toString(), s("\\d"));
    QCOMPARE(digit.value(s("flavors")).toArray(), (QJsonArray{s("php"), s("python")}));
    QVERIFY(!digit.value(s("reason")).toString().isEmpty());

    const NimRe text = NimRe::run({s("check"), s("--portability"), s("a++")});
    QVERIFY2(text.out.contains(u8("兼容：第 1 个字符 a++，javascript、go、re2：不支持占有量词")), text.out.constData());
    QVERIFY(text.out.contains(u8("兼容：第 1 个字符 a++，javascript：JavaScript 不接受这种写法")));
}

void TestNimReFlavors::convertWritesForAnotherFlavor()
{
    QTemporaryDir dir;
    QFile text(dir.filePath(s("t.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(u8("2024-05 \u0662\u0660\u0662\u0664-05\n"));
    text.close();
    // Converted to Python, the named group becomes (?P<y>…), \d becomes [0-9] and $ becomes \Z.
    // The result is then run on the file and compared with pcre2.
    const NimRe python = NimRe::run({s("convert"), s("-g"), s("--to"), s("python"), s("(?<y>\\d{4})-\\d+$"), text.fileName()});
    QCOMPARE(python.exitCode, 0);
    QCOMPARE(python.out, u8("(?P<y>[0-9]{4})-[0-9]+\\Z\n验证：在 ") + text.fileName().toUtf8() + u8(" 上与 pcre2 的结果相同\n"));

    // Without a text nothing is run; what Go cannot carry is said, and the status says so.
    const NimRe go = NimRe::run({s("convert"), s("--to"), s("go"), s("(?<=a)b")});
    // Go cannot take a lookbehind. The pattern is printed unchanged with the reason, and the exit
    // code is 1.
    QCOMPARE(go.exitCode, 1);
    QCOMPARE(go.out, u8("(?<=a)b\n无法转换：第 1 个字符 (?<=a)：不支持后行断言 (?<=…)、(?<!…)\n"));

    // Converting to pcre2 and converting a pattern that does not compile both exit with 2.
    QCOMPARE(NimRe::run({s("convert"), s("--to"), s("pcre2"), s("a")}).exitCode, 2);
    const NimRe bad = NimRe::run({s("convert"), s("--to"), s("python"), s("a(")});
    QCOMPARE(bad.exitCode, 2);
    QVERIFY(bad.err.startsWith(u8("nimra-re: 表达式有误：")));
}

QTEST_GUILESS_MAIN(TestNimReFlavors)
#include "tst_nimrare_flavors.moc"
