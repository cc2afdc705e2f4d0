/*
 * Runs the built nimra-re as a child process through NimRe::run, feeding it standard input or
 * temporary files, and checks its standard output, standard error and exit code. Where the exact
 * output depends on the program's own libraries, the expected value is computed in this process
 * from the same code: engineMatches for match results, searchesByLine, buildSnippet, and the
 * messages functions for error text. Each slot named X_data builds rows that the slot X fetches by
 * column name. Rows and branches for optional flavors such as Python are added only when
 * flavorAvailable reports that flavor's engine.
 */
#include "NimReProcess.h"

#include "cli/MatchCommand.h"
#include "codegen/Snippet.h"
#include "engines/FlavorRunner.h"
#include "engines/FlavorWords.h"
#include "engines/RunFailures.h"
#include "regex/RegexObject.h"
#include "regex/Substitution.h"
#include "text/Utf8Check.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "engines/Engine.h"

#include <QtTest>

using nimra::engines::Flavor;

namespace {

// Copies the bytes only up to the first NUL, so a row that needs a NUL byte builds its QByteArray
// with an explicit length instead, as badInputsAreToldAndOthersGoOn does.
QByteArray u8(const char* text) { return QByteArray(text); }
QString s(const char* text) { return QString::fromUtf8(text); }

// Returns the full path inside dir, or an empty string if the file cannot be opened or fewer bytes
// than given are written.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// The matches the window's engine finds, as match --json writes them.
QJsonArray engineMatches(const std::string& pattern, const std::string& subject, std::optional<Flavor> flavor,
                         bool multiline, bool ignoreCase)
{
    // Both search paths take the subject as a shared pointer, so the subject is copied into one
    // here before either path runs.
    auto shared = std::make_shared<const std::string>(subject);
    std::shared_ptr<const nimra::regex::MatchSet> set;
    // flavorFromWord gives an empty inner optional for the default word, so that word is searched
    // by RegexObject and every other word by FlavorRunner. In either path a failed search returns
    // an empty array, which the caller rejects with QVERIFY(!expected.isEmpty()).
    if (flavor) {
        nimra::engines::FlavorRunner runner;
        auto found = runner.search(*flavor, pattern, shared, {true, multiline, !ignoreCase, 0}, {});
        if (!found)
            return {};
        set = found.value();
    } else {
        nimra::regex::RegexObject regex;
        if (!regex.Search(pattern, shared, !ignoreCase, multiline, true))
            return {};
        set = regex.matches();
    }
    QJsonArray matches;
    // Groups are numbered from 1, because group 0 is the whole match. A group that took no part
    // has a null data pointer and is written as JSON null, not as an empty string.
    for (std::size_t i = 0; i < set->count(); ++i) {
        QJsonArray groups;
        for (std::size_t j = 1; j <= set->groupCount(); ++j) {
            const std::string_view g = set->group(i, j);
            groups.append(g.data() ? QJsonValue(QString::fromUtf8(g.data(), static_cast<qsizetype>(g.size())))
                                   : QJsonValue(QJsonValue::Null));
        }
        // Offsets are turned from bytes into code points by counting the code points of the
        // subject's prefix. For a match of "ab" at byte 3 of "中ab", start is 1, and end is 1 + 2 =
        // 3.
        const auto start = static_cast<qint64>(nimra::regex::codePointCount(std::string_view(subject).substr(0, set->start(i))));
        const std::string_view text = set->match(i);
        matches.append(QJsonObject{{QStringLiteral("start"), start},
                                   {QStringLiteral("end"), start + static_cast<qint64>(nimra::regex::codePointCount(text))},
                                   {QStringLiteral("text"), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))},
                                   {QStringLiteral("groups"), groups}});
    }
    return matches;
}

} // namespace

// Each private slot is one QtTest function. QtTest runs them in declaration order, and a slot
// named X_data supplies the rows for X.
class TestNimRe : public QObject {
    Q_OBJECT

private slots:
    void outputs_data();
    void outputs();
    void jsonEqualsTheWindowsEngine_data();
    void jsonEqualsTheWindowsEngine();
    void whichExpressionsGoByPieces_data();
    void whichExpressionsGoByPieces();
    void piecesOfALongFileFindWhatTheWholeDoes_data();
    void piecesOfALongFileFindWhatTheWholeDoes();
    void badInputsAreToldAndOthersGoOn();
    void closedPipeEndsQuietly();
    void aPipeIsSearchedAsItsLinesCome();
    void runawayStopsWithTheWindowsWords();
    void missingEngineNamesItsPackage();
    void colours();
    void replaceReadsAFile();
    void check_data();
    void check();
    void checkFindsCatastrophicBacktracking();
    void explain();
    void codegenEqualsTheGenerator();
    void commandLineErrorsAndHelp();
};

// Each row gives the arguments and the standard input. It also gives the exact standard output
// expected and the exit code: 0 when something matched, 1 when nothing did.
void TestNimRe::outputs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    const QByteArray text = u8("x 2024-05 y\n中文 2023-01\n");
    QTest::newRow("first match, groups") << QStringList{s("match"), s("(\\d{4})-(\\d{2})")} << text
                                         << u8("-:1:3: 2024-05\t$1=2024\t$2=05\n") << 0;
    QTest::newRow("all matches, column in characters")
        << QStringList{s("match"), s("-g"), s("\\d{4}")} << text << u8("-:1:3: 2024\n-:2:4: 2023\n") << 0;
    // $1 did not take part in matching "b", so the program prints a placeholder for it rather than
    // an empty value.
    QTest::newRow("unset group") << QStringList{s("match"), s("(a)|(b)")} << u8("b")
                                 << u8("-:1:1: b\t$1=（未参与）\t$2=b\n") << 0;
    QTest::newRow("line break in a match shown as an escape")
        << QStringList{s("match"), s("a\\nb")} << u8("a\nb") << u8("-:1:1: a\\nb\n") << 0;
    QTest::newRow("-o") << QStringList{s("match"), s("-g"), s("-o"), s("\\d+")} << text
                        << u8("2024\n05\n2023\n01\n") << 0;
    // With -g, \d+ finds 2024, 05, 2023 and 01, so the count is 4. Without -g, only the first
    // match is counted.
    QTest::newRow("--count") << QStringList{s("match"), s("-g"), s("--count"), s("\\d+")} << text << u8("4\n")
                             << 0;
    QTest::newRow("--count without -g: the first") << QStringList{s("match"), s("--count"), s("\\d+")} << text
                                                   << u8("1\n") << 0;
    // A search with no match prints nothing on standard output and exits with 1.
    QTest::newRow("nothing matched") << QStringList{s("match"), s("zzz")} << text << QByteArray() << 1;
    QTest::newRow("case matters by default") << QStringList{s("match"), s("-o"), s("A")} << u8("a") << QByteArray()
                                             << 1;
    QTest::newRow("-i ignores case") << QStringList{s("match"), s("-i"), s("-o"), s("A")} << u8("a") << u8("a\n")
                                     << 0;
    // With -m, ^ matches after every line feed, so both "a" and "c" are found. The next row shows
    // that without -m only "a" is found.
    QTest::newRow("-m") << QStringList{s("match"), s("-g"), s("-m"), s("-o"), s("^\\w")} << u8("ab\ncd")
                        << u8("a\nc\n") << 0;
    QTest::newRow("without -m, ^ is the text's start")
        << QStringList{s("match"), s("-g"), s("-o"), s("^\\w")} << u8("ab\ncd") << u8("a\n") << 0;
    // The "--" ends option parsing, so "-x" is read as the pattern.
    QTest::newRow("-- before a pattern starting with -")
        << QStringList{s("match"), s("-g"), s("-o"), s("--"), s("-x")} << u8("a-xb-x") << u8("-x\n-x\n") << 0;
    // The two Arabic-Indic digits do not match \d in the default dialect, so only the ASCII 3 is
    // counted.
    QTest::newRow("the default dialect reads \\d as ASCII")
        << QStringList{s("match"), s("--count"), s("-g"), s("\\d")} << u8("١٢3") << u8("1\n") << 0;

    // replace writes the whole text, rewritten.
    const QByteArray dates = u8("2024-05, 2023-01\n");
    // Without -g, only the first date is rewritten. In the template, $2 and $1 are groups, $& is
    // the whole match, and $$ is a literal dollar sign.
    QTest::newRow("first, JavaScript's $ rules")
        << QStringList{s("replace"), s("(\\d+)-(\\d+)"), s("$2/$1 [$&] $$")} << dates << u8("05/2024 [2024-05] $, 2023-01\n") << 0;
    QTest::newRow("-g") << QStringList{s("replace"), s("-g"), s("(\\d+)-(\\d+)"), s("$2/$1")} << dates
                        << u8("05/2024, 01/2023\n") << 0;
    // When nothing matches, replace still writes the whole input unchanged, but it exits with 1.
    QTest::newRow("nothing matched: the text as it was")
        << QStringList{s("replace"), s("x"), s("y")} << dates << dates << 1;
    // -i lets ^A match the "a" line, and -m lets it match at the start of the second line, so both
    // lines are rewritten.
    QTest::newRow("-m -i") << QStringList{s("replace"), s("-g"), s("-m"), s("-i"), s("^A"), s(">")}
                           << u8("ab\nAb\n") << u8(">b\n>b\n") << 0;
    // Python's template syntax uses \2 and \g<1> for groups. This row is added only where a Python
    // engine can be run.
    if (nimra::engines::flavorAvailable(Flavor::Python))
        QTest::newRow("python's \\1") << QStringList{s("replace"), s("-g"), s("--flavor"), s("python"),
                                                     s("(\\d+)-(\\d+)"), s("\\2/\\g<1>")}
                                      << dates << u8("05/2024, 01/2023\n") << 0;
}

// Standard error must be empty for every row, including the rows where nothing matched.
void TestNimRe::outputs()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    const NimRe r = NimRe::run(arguments, input);
    QCOMPARE(r.err, QByteArray());
    QTEST(r.out, "out");
    QTEST(r.exitCode, "exitCode");
}

// Each flavor word gets four rows. They cover groups, a word class with case ignored, $ in
// multiline mode, and empty matches.
void TestNimRe::jsonEqualsTheWindowsEngine_data()
{
    QTest::addColumn<QString>("flavor");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<bool>("multiline");
    QTest::addColumn<bool>("ignoreCase");
    // The subject mixes 3-byte CJK characters, full-width punctuation, a \r\n line end and a
    // 4-byte emoji. Byte offsets and code-point offsets therefore differ by different amounts
    // along the text.
    const QByteArray mixed = u8("价格 ¥12.50，日期 2024-05-06；E-mail: Li.Ming@example.cn\r\n第二行 😀 ab AB\n");
    for (const std::string_view word : nimra::engines::flavorWords()) {
        const QString flavor = QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
        // The outer optional is dereferenced without a check, so every word from flavorWords must
        // parse. An empty inner value is the default flavor, which needs no availability check.
        const auto f = *nimra::engines::flavorFromWord(word);
        if (f && !nimra::engines::flavorAvailable(*f))
            continue;
        const QByteArray tag = flavor.toUtf8();
        QTest::newRow((tag + " groups").constData()) << flavor << s("(\\d+)-(\\d+)(?:-(x))?") << mixed << false << false;
        QTest::newRow((tag + " words").constData()) << flavor << s("[A-Za-z]+") << mixed << false << true;
        QTest::newRow((tag + " line ends").constData()) << flavor << s("b$") << mixed << true << true;
        // x* matches the empty string at every position. The search must step over the emoji as
        // one code point, so "a😀b" gives matches at code points 0 to 3.
        QTest::newRow((tag + " empty matches").constData()) << flavor << s("x*") << u8("a😀b") << false << false;
    }
}

void TestNimRe::jsonEqualsTheWindowsEngine()
{
    QFETCH(QString, flavor);
    QFETCH(QString, pattern);
    QFETCH(QByteArray, subject);
    QFETCH(bool, multiline);
    QFETCH(bool, ignoreCase);
    QStringList arguments{s("match"), s("-g"), s("--json"), s("--flavor"), flavor};
    if (multiline)
        arguments << s("-m");
    if (ignoreCase)
        arguments << s("-i");
    arguments << s("--") << pattern;
    const NimRe r = NimRe::run(arguments, subject);
    QCOMPARE(r.err, QByteArray());
    // There is one input, standard input, which JSON reports as file "-". It must give exactly one
    // line of JSON.
    QCOMPARE(r.out.count('\n'), 1);
    const QJsonObject object = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(object.value(s("ok")).toBool(), true);
    QCOMPARE(object.value(s("flavor")).toString(), flavor);
    QCOMPARE(object.value(s("file")).toString(), s("-"));
    // The expected matches come from the same engine code running in this process, with the same
    // flavor and flags.
    const QJsonArray expected = engineMatches(pattern.toStdString(), subject.toStdString(),
                                              *nimra::engines::flavorFromWord(flavor.toStdString()), multiline,
                                              ignoreCase);
    // An empty expected array would let an empty "matches" compare equal, so this check stops the
    // test from passing when nothing was found.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(object.value(s("matches")).toArray(), expected);
    QCOMPARE(r.exitCode, 0);
}

void TestNimRe::whichExpressionsGoByPieces_data()
{
    // The rows of the next test hold both kinds, so that each way of reading is held against
    // one search over the whole.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("multiline");
    QTest::addColumn<bool>("byPieces");
    // Patterns whose matches stay inside one line are searched by pieces. Patterns that can cross
    // or look past a line feed are not: \n, \W in a lookbehind, and [^a] can each take the line
    // feed. A $ without -m depends on the text's end, and a backtracking verb also keeps the whole
    // text.
    QTest::newRow("words") << s("\\w+") << false << true;
    QTest::newRow("^ of 多行模式") << s("^") << true << true;
    QTest::newRow("inline (?m)") << s("(?m)^b|b$") << false << true;
    QTest::newRow("negative lookbehind") << s("(?<![a-z])1") << false << true;
    QTest::newRow("a line break") << s("9\\n1") << false << false;
    QTest::newRow("$ of the text") << s("\\d$") << false << false;
    QTest::newRow("lookbehind that may see the line feed") << s("(?<=\\W)b") << false << false;
    QTest::newRow("negated class") << s("[^a]b") << false << false;
    QTest::newRow("a verb") << s("a(*SKIP)b") << false << false;
}

// The first check compares against the row's byPieces value. The second checks that the Php flavor
// is never searched by pieces, whatever the pattern.
void TestNimRe::whichExpressionsGoByPieces()
{
    QFETCH(QString, pattern);
    QFETCH(bool, multiline);
    nimra::engines::RunSettings settings;
    settings.multiline = multiline;
    QTEST(nimra::cli::searchesByLine(pattern.toStdString(), settings), "byPieces");
    settings.flavor = Flavor::Php;
    QVERIFY(!nimra::cli::searchesByLine(pattern.toStdString(), settings));
}

// Each row is counted once by the program, which may stream the file in pieces, and once by a
// single RegexObject search over the whole text. The two counts must agree.
void TestNimRe::piecesOfALongFileFindWhatTheWholeDoes_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("multiline");
    QTest::newRow("words") << s("\\w+") << false;
    QTest::newRow("empty line starts") << s("^") << true;
    QTest::newRow("empty line ends") << s("$") << true;
    QTest::newRow("a match across a line break") << s("9\\n1") << false;
    QTest::newRow("the text's end") << s("\\d$") << false;
    QTest::newRow("lookahead past the line") << s("\\d(?=\\n\\d)") << false;
    QTest::newRow("lookbehind that may see the line feed") << s("(?<=\\W)b") << false;
    QTest::newRow("negative lookbehind") << s("(?<![a-z])1") << false;
    QTest::newRow("word boundaries") << s("\\bb|\\Bb") << false;
    QTest::newRow("lookahead at a line's end") << s("b(?!\\w)") << false;
    QTest::newRow("inline multiline") << s("(?m)^b|b$") << false;
    QTest::newRow("an empty branch") << s("b|$") << true;
    QTest::newRow("negated class") << s("[^a]b") << false;
    QTest::newRow("ignoring case inline") << s("(?i)B+") << false;
}

void TestNimRe::piecesOfALongFileFindWhatTheWholeDoes()
{
    // Far more than one piece of the streamed search, with lines of every length so that the
    // pieces end at many kinds of places.
    QFETCH(QString, pattern);
    QFETCH(bool, multiline);
    std::string text;
    std::uint32_t seed = 20261213;
    // A fixed-seed linear congruential generator makes every run build the same text. The shift
    // drops the low bits, which vary least.
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    const char* const pieces[] = {"a", "b", "1", " ", "-", "\t", "中", "\r"};
    // Lines are added until the text reaches 6 MiB. Every seventh line draws up to 1999 pieces and
    // the others up to 39, so line lengths vary widely. The pieces include a 3-byte character and
    // a carriage return.
    for (int line = 0; text.size() < (6u << 20); ++line) {
        for (std::uint32_t k = next() % (line % 7 == 0 ? 2000 : 40); k > 0; --k)
            text += pieces[next() % 8];
        text += "\n";
    }
    // The text ends without a line feed, so the last line is unterminated and "\d$" must match its
    // final 1.
    text += "tail 1";
    QTemporaryDir dir;
    const QString path = writeFile(dir, s("long.txt"), QByteArray::fromStdString(text));
    QStringList arguments{s("match"), s("-g"), s("--count")};
    if (multiline)
        arguments << s("-m");
    const NimRe r = NimRe::run(arguments << s("--") << pattern << path);
    nimra::regex::RegexObject regex;
    nimra::regex::SearchLimits limits;
    // The whole-text reference search gets a 600000 ms deadline, because it runs over 6 MiB in one
    // call.
    limits.deadlineMs = 600000;
    regex.setLimits(limits);
    QVERIFY(regex.Search(pattern.toStdString(), text, true, multiline, true));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, QByteArray::number(regex.MatchCount()) + "\n");

    // The text of the matches too, where they are few enough to compare.
    if (regex.MatchCount() < 2000000 && !multiline) {
        const NimRe only = NimRe::run({s("match"), s("-g"), s("-o"), s("--"), pattern, path});
        QByteArray expected;
        for (int i = 1; i <= regex.MatchCount(); ++i)
            expected += QByteArray::fromStdString(regex.MatchText(i)) + "\n";
        QVERIFY(only.out == expected);
    }
}

void TestNimRe::badInputsAreToldAndOthersGoOn()
{
    QTemporaryDir dir;
    const QString good = writeFile(dir, s("good.txt"), u8("abc\n"));
    // The NUL byte marks this file as binary. The explicit length keeps the NUL and the bytes
    // after it.
    const QString binary = writeFile(dir, s("binary.bin"), QByteArray("ab\0c\n", 5));
    // \xe9 is the 4th byte of the file and cannot start a valid UTF-8 sequence here, so the second
    // complaint must name byte 4.
    const QString latin1 = writeFile(dir, s("latin1.txt"), u8("caf\xe9 abc\n"));
    const QString missing = dir.filePath(s("missing.txt"));
    // The inputs are a binary file, a non-UTF-8 file, a missing path, a directory and one good
    // file, in that order. Only the good file can give a match.
    const NimRe r = NimRe::run({s("match"), s("b"), binary, latin1, missing, dir.path(), good});
    QCOMPARE(r.out, (good + s(":1:2: b\n")).toUtf8());
    const QStringList told = QString::fromUtf8(r.err).split(s("\n"), Qt::SkipEmptyParts);
    // There is one complaint per bad input, in argument order.
    QCOMPARE(told.size(), 4);
    QVERIFY(told[0].startsWith(s("nimra-re: ") + binary + s(": ")) && told[0].contains(s("二进制")));
    QVERIFY(told[1].contains(s("UTF-8")) && told[1].contains(s("第 4 个字节")));
    QVERIFY(told[2].endsWith(s("文件不存在")));
    QVERIFY(told[3].contains(s("文件夹")));
    // Any failed input makes the exit code 2, even though the good file matched.
    QCOMPARE(r.exitCode, 2);

    // In JSON each input says what became of it.
    const NimRe json = NimRe::run({s("match"), s("--json"), s("b"), missing, good});
    const QList<QByteArray> lines = json.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject failed = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(failed.value(s("ok")).toBool(true), false);
    QCOMPARE(failed.value(s("error")).toObject().value(s("message")).toString(), s("文件不存在"));
    QCOMPARE(QJsonDocument::fromJson(lines[1]).object().value(s("ok")).toBool(), true);
    QCOMPARE(json.exitCode, 2);

    // A fault far into a long file: what was found before it stands, and the input is told
    // as failed.
    QByteArray lateFault;
    // About 2 MiB of matching lines come before the invalid byte, so the fault is found long after
    // matches have been written out.
    while (lateFault.size() < (2 << 20))
        lateFault += "b line\n";
    lateFault += "\xff\n";
    const QString late = writeFile(dir, s("late.txt"), lateFault);
    const NimRe streamed = NimRe::run({s("match"), s("-g"), s("--json"), s("b"), late});
    QCOMPARE(streamed.exitCode, 2);
    const QJsonObject partial = QJsonDocument::fromJson(streamed.out).object();
    QCOMPARE(partial.value(s("ok")).toBool(true), false);
    // More than 1000 matches found before the fault are kept in the output, while "ok" is false.
    QVERIFY(partial.value(s("matches")).toArray().size() > 1000);
    QVERIFY(partial.value(s("error")).toObject().value(s("message")).toString().contains(s("UTF-8")));
}

void TestNimRe::closedPipeEndsQuietly()
{
    QTemporaryDir dir;
    std::string many;
    // Two million numbered lines give far more output than head reads. The program is therefore
    // still writing when the pipe closes.
    for (int i = 0; i < 2000000; ++i)
        many += std::to_string(i) + "\n";
    const QString path = writeFile(dir, s("many.txt"), QByteArray::fromStdString(many));
    QProcess shell;
    // bash receives the program path as $0 and the file as $1. PIPESTATUS[0] is the exit status of
    // the program, not of head. The program must end with status 0 and print nothing on standard
    // error.
    shell.start(s("bash"), {s("-c"), s("\"$0\" match -g -o '\\d+' \"$1\" | head -1; echo \"status ${PIPESTATUS[0]}\""),
                             QStringLiteral(NIMRA_RE), path});
    QVERIFY(shell.waitForFinished(120000));
    QCOMPARE(shell.readAllStandardError(), QByteArray());
    QCOMPARE(shell.readAllStandardOutput(), u8("0\nstatus 0\n"));

    // A device that refuses the output is an error, told once.
    QProcess full;
    // Every write to /dev/full fails, so writing the output must fail. The program must exit with
    // 2 and report it in exactly one line.
    full.setStandardOutputFile(s("/dev/full"));
    full.start(QStringLiteral(NIMRA_RE), {s("match"), s("-g"), s("-o"), s("\\d+"), path});
    QVERIFY(full.waitForFinished(120000));
    QCOMPARE(full.exitCode(), 2);
    QCOMPARE(full.readAllStandardError(), QByteArray("nimra-re: 写入标准输出失败\n"));
}

void TestNimRe::aPipeIsSearchedAsItsLinesCome()
{
    // `tail -f log | nimra-re match`: a line's matches come out while the writer still writes.
    QProcess process;
    process.start(QStringLiteral(NIMRA_RE), {s("match"), s("-g"), s("-o"), s("b\\d")});
    QVERIFY(process.waitForStarted(30000));
    // Standard input stays open after two full lines. Output must come out before the writer
    // closes, or the loop runs into its 60 second deadline.
    process.write("a b1 c\nno\n");
    QByteArray seen;
    QDeadlineTimer deadline(60000);
    while (!seen.contains('\n') && !deadline.hasExpired()) {
        process.waitForReadyRead(1000);
        seen += process.readAllStandardOutput();
    }
    // Only "b1" may appear before input closes, because the line "no" has no match.
    QCOMPARE(seen, QByteArray("b1\n"));
    // "b2" arrives without a line feed and " b3\n" completes that line. Both matches come out only
    // after that, and the check reads them after standard input is closed.
    process.write("b2");
    process.write(" b3\n");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.readAllStandardOutput(), QByteArray("b2\nb3\n"));
    QCOMPARE(process.exitCode(), 0);
}

void TestNimRe::runawayStopsWithTheWindowsWords()
{
    // Forty 'a's followed by '!' make (a+)+$ backtrack exponentially, so the search has to be
    // stopped by one of its limits.
    const QByteArray subject = QByteArray(40, 'a') + "!";
    const NimRe r = NimRe::run({s("match"), s("(a+)+$")}, subject);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QByteArray());
    bool known = false;
    // Any of the three stop causes is accepted. Standard error must equal that cause's message
    // exactly, prefixed with "nimra-re: -: " because the input is standard input.
    for (const auto cause : {nimra::regex::RunawayCause::StepLimit, nimra::regex::RunawayCause::TimeLimit,
                             nimra::regex::RunawayCause::Memory})
        known = known || r.err == "nimra-re: -: " + QByteArray::fromStdString(nimra::engines::messages::runaway(cause, false)) + "\n";
    QVERIFY2(known, r.err.constData());
}

void TestNimRe::missingEngineNamesItsPackage()
{
    // Without python3 on the PATH, the Python flavor has no engine.
    QTemporaryDir empty;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // PATH points to an empty temporary directory, so python3 cannot be found. The message must
    // match engineMissing("Python", "python3").
    environment.insert(s("PATH"), empty.path());
    const NimRe r = NimRe::run({s("match"), s("--flavor"), s("python"), s("a")}, u8("a"), environment);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.err, "nimra-re: " + QByteArray::fromStdString(nimra::engines::messages::engineMissing("Python", "python3")) + "\n");
}

void TestNimRe::colours()
{
    const QByteArray text = u8("x ab\n");
    const NimRe plain = NimRe::run({s("match"), s("(a)b")}, text);
    // Standard output is a pipe here, so the default adds no colour.
    QCOMPARE(plain.out, u8("-:1:3: ab\t$1=a\n"));
    const NimRe always = NimRe::run({s("match"), s("--color=always"), s("(a)b")}, text);
    // With --color=always, the standard SGR codes appear: magenta for the file, green for
    // line:column, bold red for the match and cyan for the group.
    QCOMPARE(always.out, u8("\x1b[35m-\x1b[0m:\x1b[32m1:3\x1b[0m: \x1b[1;31mab\x1b[0m\t\x1b[36m$1=a\x1b[0m\n"));
    // -o is the matched text alone: what a script reads, never painted.
    QCOMPARE(NimRe::run({s("match"), s("-o"), s("--color=always"), s("ab")}, text).out, u8("ab\n"));
    QCOMPARE(NimRe::run({s("match"), s("--color=never"), s("(a)b")}, text).out, plain.out);
    // Control sequences in a file never reach the terminal as they are.
    QCOMPARE(NimRe::run({s("match"), s("a.b")}, u8("a\x1b" "b")).out, u8("-:1:1: a\\x1bb\n"));
    // On a terminal (script(1) gives it one) auto paints, unless NO_COLOR is set.
    if (!QStandardPaths::findExecutable(s("script")).isEmpty()) {
        QTemporaryDir dir;
        const QString path = writeFile(dir, s("ab.txt"), text);
        // script is given -q (quiet), -e (return the child's status), -f (flush) and -c (run a
        // command). The typescript goes to /dev/null, so only the terminal output is read.
        const QStringList onTerminal{s("-qefc"), QStringLiteral(NIMRA_RE) + s(" match b ") + path, s("/dev/null")};
        QProcess terminal;
        terminal.start(s("script"), onTerminal);
        QVERIFY(terminal.waitForFinished(60000));
        QVERIFY(terminal.readAllStandardOutput().contains("\x1b[1;31mb\x1b[0m"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(s("NO_COLOR"), s("1"));
        terminal.setProcessEnvironment(environment);
        terminal.start(s("script"), onTerminal);
        QVERIFY(terminal.waitForFinished(60000));
        // The terminal turns each line feed into \r\n. The "b" of "x ab" is at column 4, and with
        // NO_COLOR set the line carries no escape codes.
        QCOMPARE(terminal.readAllStandardOutput(), (path + s(":1:4: b\r\n")).toUtf8());
    }
    // An unknown --color value is a command-line error, which exits with 2.
    const NimRe bad = NimRe::run({s("match"), s("--color=sometimes"), s("a")}, text);
    QCOMPARE(bad.exitCode, 2);
    QVERIFY(bad.err.contains("--color"));
}

void TestNimRe::replaceReadsAFile()
{
    // A file gives what standard input gives.
    const QStringList arguments{s("replace"), s("-g"), s("(\\d+)-(\\d+)"), s("$2/$1")};
    // The text has no final line feed, and the rewritten output keeps it that way.
    const QByteArray text = u8("2024-05\n中 2023-01");
    QTemporaryDir dir;
    const NimRe fromFile = NimRe::run(QStringList(arguments) << writeFile(dir, s("in.txt"), text));
    QCOMPARE(fromFile.out, u8("05/2024\n中 01/2023"));
    // Standard input must give the same bytes as the file.
    QCOMPARE(NimRe::run(arguments, text).out, fromFile.out);
}

void TestNimRe::check_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QByteArray>("json");
    // "said" is standard output on success and standard error on failure. "json" is the single
    // line that --json prints.
    QTest::newRow("compiles") << QStringList{s("check"), s("(\\d+)")} << 0 << s("表达式没有问题\n回溯：安全\n")
                              << u8("{\"ok\":true,\"flavor\":\"pcre2\",\"error\":null,\"verdict\":\"safe\",\"reason\":\"\","
                                    "\"confirmed\":null,\"hotspots\":[],\"rewrites\":[]}\n");
    // In "中文(a" the error is at the "(", which is code point offset 2 in JSON. The text message
    // counts from 1, so it says character 3.
    QTest::newRow("missing parenthesis, place in characters")
        << QStringList{s("check"), s("中文(a")} << 2 << s("nimra-re: 第 3 个字符：缺少右括号 )\n")
        << u8("{\"ok\":false,\"flavor\":\"pcre2\",\"error\":{\"offset\":2,\"message\":\"缺少右括号 )\"}}\n");
}

void TestNimRe::check()
{
    // The Python checks are tied to one row so that they run only once. They show that an engine's
    // own error gives a null offset in JSON but a non-empty message.
    if (QByteArray(QTest::currentDataTag()) == "missing parenthesis, place in characters" &&
        nimra::engines::flavorAvailable(Flavor::Python)) {
        // A flavor's engine says it in its own words, and which engine it was.
        const NimRe python = NimRe::run({s("check"), s("--flavor"), s("python"), s("a(")});
        QCOMPARE(python.exitCode, 2);
        QVERIFY2(python.err.startsWith("nimra-re: Python 的引擎不接受这个表达式："), python.err.constData());
        const QJsonObject json = QJsonDocument::fromJson(
            NimRe::run({s("check"), s("--json"), s("--flavor"), s("python"), s("a(")}).out).object();
        QVERIFY(json.value(s("error")).toObject().value(s("offset")).isNull());
        QVERIFY(!json.value(s("error")).toObject().value(s("message")).toString().isEmpty());
    }
    QFETCH(QStringList, arguments);
    const NimRe r = NimRe::run(arguments);
    QTEST(r.exitCode, "exitCode");
    // On success the text goes to standard output, and on failure to standard error, so the stream
    // is chosen by the exit code.
    QTEST(QString::fromUtf8(r.exitCode == 0 ? r.out : r.err), "said");
    const NimRe json = NimRe::run(QStringList(arguments) << s("--json"));
    QTEST(json.out, "json");
    QTEST(json.exitCode, "exitCode");
}

void TestNimRe::checkFindsCatastrophicBacktracking()
{
    const NimRe r = NimRe::run({s("check"), s("--json"), s("--"), s("^(a+)+$")});
    // Exit code 1 means the verdict shows backtracking. A run that finds no such problem exits
    // with 0.
    QCOMPARE(r.exitCode, 1); // bore out by the engine: a CI step fails on it
    const QJsonObject json = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(json.value(s("ok")).toBool(), true);
    QCOMPARE(json.value(s("verdict")).toString(), s("exponential"));
    QCOMPARE(json.value(s("confirmed")).toBool(), true);
    const QJsonArray hotspots = json.value(s("hotspots")).toArray();
    QCOMPARE(hotspots.size(), 2);
    // In "^(a+)+$" the first hotspot spans code points 1 to 6, which is "(a+)+".
    QCOMPARE(hotspots[0].toObject().value(s("start")).toInt(), 1);
    QCOMPARE(hotspots[0].toObject().value(s("end")).toInt(), 6);
    QVERIFY(!json.value(s("attack")).toObject().value(s("pump")).toString().isEmpty());
    QVERIFY(!json.value(s("rewrites")).toArray().isEmpty());
    // A rewrite it offers is itself safe.
    const QString rewrite = json.value(s("rewrites")).toArray().first().toString();
    // The first offered rewrite is checked again and must exit with 0.
    const NimRe again = NimRe::run({s("check"), s("--json"), s("--"), rewrite});
    QCOMPARE(again.exitCode, 0);

    // \w+\w+ splits the same run of word characters in two ways, which gives the polynomial
    // verdict and exit code 1.
    const NimRe polynomial = NimRe::run({s("check"), s("-i"), s("^\\w+\\w+!")});
    QCOMPARE(polynomial.exitCode, 1);
    QVERIFY2(polynomial.out.contains(u8("回溯：多项式回溯（n^2）")), polynomial.out.constData());

    // An engine that never backtracks is safe by construction.
    const NimRe re2 = NimRe::run({s("check"), s("--json"), s("--flavor"), s("re2"), s("^(a+)+$")});
    QCOMPARE(re2.exitCode, 0);
    const QJsonObject linear = QJsonDocument::fromJson(re2.out).object();
    QCOMPARE(linear.value(s("verdict")).toString(), s("safe"));
    QCOMPARE(linear.value(s("confirmed")).toBool(), true);

    // Another language's engine bears the attack out by its time; Java's guards against it.
    if (nimra::engines::flavorAvailable(nimra::engines::Flavor::Python)) {
        // With Python, the check is confirmed by running the pattern and exits with 1. With Java,
        // the run is not confirmed, exits with 0 and names a protection.
        const NimRe python = NimRe::run({s("check"), s("--json"), s("--flavor"), s("python"), s("^(a|aa)+$")});
        QCOMPARE(python.exitCode, 1);
        QCOMPARE(QJsonDocument::fromJson(python.out).object().value(s("confirmed")).toBool(), true);
    }
    if (nimra::engines::flavorAvailable(nimra::engines::Flavor::Java)) {
        const NimRe java = NimRe::run({s("check"), s("--json"), s("--flavor"), s("java"), s("^(a|aa)+$")});
        QCOMPARE(java.exitCode, 0);
        const QJsonObject guarded = QJsonDocument::fromJson(java.out).object();
        QCOMPARE(guarded.value(s("confirmed")).toBool(), false);
        QVERIFY(guarded.value(s("protection")).toString().startsWith(s("Java 9 起")));
    }
}

void TestNimRe::explain()
{
    const NimRe r = NimRe::run({s("explain"), s("(\\d{4})|x")});
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = QString::fromUtf8(r.out).split(s("\n"), Qt::SkipEmptyParts);
    // There is one line per tree node, and each level is indented by two more spaces. The \d
    // inside the quantifier inside the group is three levels down, behind six spaces.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].startsWith(s("(\\d{4})|x    ")));
    QVERIFY(lines[1].startsWith(s("  (\\d{4})    ")) && lines[1].contains(s("捕获组")));
    QVERIFY(lines[3].startsWith(s("      \\d    ")) && lines[3].contains(s("数字")));

    const NimRe json = NimRe::run({s("explain"), s("--json"), s("中(a)")});
    const QJsonObject object = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(object.value(s("ok")).toBool(), true);
    const QJsonObject top = object.value(s("rows")).toArray().at(0).toObject();
    QCOMPARE(top.value(s("text")).toString(), s("中(a)"));
    const QJsonObject group = top.value(s("children")).toArray().at(1).toObject();
    QCOMPARE(group.value(s("text")).toString(), s("(a)"));
    // Offsets are in code points, so the group "(a)" after "中" spans 1 to 4.
    QCOMPARE(group.value(s("start")).toInt(), 1);
    QCOMPARE(group.value(s("end")).toInt(), 4);

    // -m reads ^ as 多行模式 does, as the page does with the toolbar's button on.
    const QByteArray plainCaret = NimRe::run({s("explain"), s("^")}).out;
    const QByteArray lineCaret = NimRe::run({s("explain"), s("-m"), s("^")}).out;
    QVERIFY(!plainCaret.isEmpty() && !lineCaret.isEmpty());
    // The two outputs must differ, which shows that -m changes how ^ is explained.
    QVERIFY(plainCaret != lineCaret);

    const NimRe bad = NimRe::run({s("explain"), s("a(")});
    QCOMPARE(bad.exitCode, 2);
    QVERIFY(bad.err.contains("第 2 个字符")); // the bracket left open
}

void TestNimRe::codegenEqualsTheGenerator()
{
    const NimRe list = NimRe::run({s("codegen"), s("--list")});
    const QList<QByteArray> words = list.out.trimmed().split('\n');
    // --list prints one line per target, with the word before a tab. The lines are in kAllTargets
    // order, so line k gives the word for target k.
    QCOMPARE(words.size(), 9);
    const std::string pattern = "^(\"中\")\\d+$";
    for (std::size_t k = 0; k < nimra::codegen::kAllTargets.size(); ++k) {
        const auto target = nimra::codegen::kAllTargets[k];
        const QByteArray word = words[static_cast<qsizetype>(k)].split('\t').first();
        const NimRe r = NimRe::run({s("codegen"), s("--lang"), QString::fromUtf8(word), s("--"),
                                    QString::fromStdString(pattern)});
        QCOMPARE(r.exitCode, 0);
        // Each snippet must equal buildSnippet's output for the same target and pattern, byte for
        // byte.
        QCOMPARE(r.out, QByteArray::fromStdString(*nimra::codegen::buildSnippet(target, pattern)));
    }
    const NimRe unknown = NimRe::run({s("codegen"), s("--lang"), s("cobol"), s("a")});
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY(unknown.err.contains("易语言"));
}

void TestNimRe::commandLineErrorsAndHelp()
{
    const NimRe help = NimRe::run({s("--help")});
    QCOMPARE(help.exitCode, 0);
    for (const char* command : {"match", "replace", "explain", "check", "codegen", "test"})
        QVERIFY(help.out.contains(command));
    QVERIFY(help.out.contains("用法"));
    const NimRe matchHelp = NimRe::run({s("match"), s("--help")});
    QVERIFY(matchHelp.out.contains("--flavor") && matchHelp.out.contains("全局模式"));
    // The help text for a subcommand must not contain "Options", so it holds only the program's
    // own wording.
    QVERIFY(!matchHelp.out.contains("Options"));
    QCOMPARE(NimRe::run({s("--version")}).out, u8("nimra-re 5.1.0\n"));

    struct Bad {
        QStringList arguments;
        const char* said;
    };
    // Each bad command line must exit with 2, print nothing on standard output, and print an error
    // prefixed "nimra-re: " that contains the given text.
    for (const Bad& bad : {Bad{{}, "缺少命令"}, Bad{{s("match")}, "缺少必需的参数 PATTERN"},
                           Bad{{s("match"), s("-x"), s("a")}, "-x"},
                           Bad{{s("match"), s("-o"), s("--count"), s("a")}, "不能同时使用"},
                           Bad{{s("match"), s("--flavor"), s("perl"), s("a")}, "不认识的风格 \"perl\""}}) {
        const NimRe r = NimRe::run(bad.arguments, u8("a"));
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith("nimra-re: ") && r.err.contains(bad.said), r.err.constData());
        QCOMPARE(r.out, QByteArray());
    }
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestNimRe)
#include "tst_nimrare.moc"
