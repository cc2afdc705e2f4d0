/*
 * Runs the command-line tool's `test` subcommand on a library file and checks what a CI step would
 * see: stdout, stderr, exit code and, when asked for, a JUnit report. Each slot writes its JSON
 * through write(), runs NimRe::run with the arguments and inspects the returned out, err and
 * exitCode. The exit codes checked are 0 when every case passes, 1 when some fail, and 2 when the
 * file is missing or invalid. All slots share m_dir, and write() always uses the name
 * library.json, so each slot overwrites the file the previous one left.
 */
#include "NimReProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

// `nimra-re test`: the library file's cases run as a CI step runs them.
class TestNimReLibrary : public QObject {
    Q_OBJECT

private slots:
    void failuresSayWhatCameOut();
    void allPassing();
    void brokenFileIsToldAndKept();

private:
    // Returns the path it wrote to, or an empty QString when the file cannot be opened, in which
    // case the slot runs the tool on an empty path.
    QString write(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("library.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return path;
    }
    // Lives as long as the test object, so report.xml and library.json from one slot are still
    // there in the next; QTemporaryDir removes the directory when it is destroyed.
    QTemporaryDir m_dir;
};

void TestNimReLibrary::failuresSayWhatCameOut()
{
    // Cases 1, 2 and 4 pass ("$2/$1" on 2024-05 gives 05/2024). Case 3 fails because group 2 is
    // "05", not "06", and case 5 fails because "x 2024-05" is not a full match, which gives 3
    // passed and 2 failed.
    const QString path = write(R"json({"format": "nimra-regex-library", "version": 1,
 "entries": [{"name": "日期", "description": "", "pattern": "(\\d{4})-(\\d{2})", "flags": "g",
              "flavor": "pcre2", "replacement": "$2/$1",
              "tests": [{"input": "2024-05", "expect": "full-match"},
                        {"input": "abc", "expect": "no-match"},
                        {"input": "x 2024-05 y", "expect": "match", "groups": ["2024", "06"]},
                        {"input": "2024-05", "expect": "replace", "output": "05/2024"},
                        {"input": "x 2024-05", "expect": "full-match"}]}],
 "history": []})json");
    const QString junit = m_dir.filePath(QStringLiteral("report.xml"));
    const NimRe r = NimRe::run({QStringLiteral("test"), path, QStringLiteral("--junit"), junit});
    // Failed cases are a normal outcome: nothing goes to stderr, and only the exit code 1 tells CI
    // apart from success.
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 1);
    const QString out = QString::fromUtf8(r.out);
    QVERIFY2(out.endsWith(QStringLiteral("3 passed, 2 failed\n")), r.out.constData());
    QVERIFY(out.contains(QStringLiteral("失败：日期 / 用例 3：\"x 2024-05 y\"")));
    // The match "2024-05" begins at the 3rd character of "x 2024-05 y" and is 7 long. The groups
    // differ from the 2nd character of "06" against "05".
    QVERIFY(out.contains(QStringLiteral("期望匹配，分组为 [\"2024\",\"06\"]，实际匹配了 \"2024-05\"（从第 3 个字符起，共 7 个字符），分组为 [\"2024\",\"05\"]；第 2 组不同：第 2 个字符起不同：应为 \"6\"，实为 \"5\"")));
    QVERIFY(out.contains(QStringLiteral("失败：日期 / 用例 5")));

    QFile file(junit);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    int testcases = 0, failures = 0;
    // Only start tags are counted, so the check holds whatever the nesting or attributes of the
    // report are.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QStringLiteral("testcase"))
            ++testcases;
        if (xml.name() == QStringLiteral("failure"))
            ++failures;
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(testcases, 5);
    QCOMPARE(failures, 2);
}

void TestNimReLibrary::allPassing()
{
    // Entry a matches "a" at the start of the second line only because of the m and i flags. Entry
    // b has no tests and adds nothing to the totals.
    const QString path = write(R"json({"format": "nimra-regex-library", "version": 1, "entries": [
 {"name": "a", "pattern": "^A", "flags": "mi", "tests": [{"input": "x\na", "expect": "match"}]},
 {"name": "b", "pattern": "b", "tests": []}]})json");
    const NimRe r = NimRe::run({QStringLiteral("test"), path});
    QCOMPARE(r.out, QByteArray("1 passed, 0 failed\n"));
    QCOMPARE(r.exitCode, 0);
}

void TestNimReLibrary::brokenFileIsToldAndKept()
{
    // "maybe" is not an expect value the tool accepts. The error must name the JSON path of the
    // bad field, and the file must stay byte for byte as written.
    const QByteArray broken = R"json({"format": "nimra-regex-library", "version": 1, "entries": [{"pattern": "a", "tests": [{"input": "a", "expect": "maybe"}]}]})json";
    const QString path = write(broken);
    const NimRe r = NimRe::run({QStringLiteral("test"), path});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("entries[0].tests[0].expect"), r.err.constData());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), broken);

    // A file that cannot be read gets the same exit code 2 as a file that is invalid.
    const NimRe missing = NimRe::run({QStringLiteral("test"), m_dir.filePath(QStringLiteral("none.json"))});
    QCOMPARE(missing.exitCode, 2);
    QVERIFY(missing.err.contains("无法读取"));
}

QTEST_GUILESS_MAIN(TestNimReLibrary)
#include "tst_nimrare_library.moc"
