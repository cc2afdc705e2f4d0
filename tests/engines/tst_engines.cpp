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
// One row of the differential table: an expression where languages tend to disagree, run by
// every flavor and by each language's own interpreter. Options: g global, m multiline,
// i case-insensitive. A replacement per language (empty pointer: a search row). re2 is what
// RE2's documented semantics give, in the same form as the references (code points).
struct Case {
    const char* name;
    const char* expression;
    const char* subject;
    const char* options;
    const char* python;
    const char* javascript;
    const char* java;
    const char* re2Replacement;
    const char* re2;
};

// clang-format off
const Case kCases[] = {
    {"lookbehind alternatives of two lengths", "(?<=ab|c)x", "abx cx", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"lookbehind with a quantifier", "(?<=a+)b", "aab b", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"fixed lookbehind", "(?<=ab)c", "abc xc", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"negative lookbehind", "(?<!a)b", "ab cb", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"\\d beyond ASCII", "\\d+", "12\u0663\u0664\uff15", "g", nullptr, nullptr, nullptr, nullptr, "0-2"},
    {"\\w beyond ASCII", "\\w+", "na\u00efve \u4e2d\u6587 caf\u00e9", "g", nullptr, nullptr, nullptr, nullptr, "0-2;3-5;9-12"},
    {"\\w case-insensitive on long s and Kelvin", "\\w", "\u017f\u212a", "gi", nullptr, nullptr, nullptr, nullptr, "0-1;1-2"},
    {"\\s on no-break and ideographic space", "\\s", "a\u00a0b\u3000c d", "g", nullptr, nullptr, nullptr, nullptr, "5-6"},
    {"\\b beside an accented letter", "\\b\\w", "caf\u00e9 \u00e9t\u00e9", "g", nullptr, nullptr, nullptr, nullptr, "0-1;6-7"},
    {"$ before a final newline", "a$", "a\n", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"$ multi-line", "a$", "a\nba", "gm", nullptr, nullptr, nullptr, nullptr, "0-1;3-4"},
    {"^ multi-line after CR", "^b", "a\rb\nb", "gm", nullptr, nullptr, nullptr, nullptr, "4-5"},
    {"empty $ positions multi-line", "$", "a\nb\n", "gm", nullptr, nullptr, nullptr, nullptr, "1-1;3-3;4-4"},
    {"\\Z", "a\\Z", "a\na", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"\\z", "a\\z", "a\na", "g", nullptr, nullptr, nullptr, nullptr, "2-3"},
    {"\\A", "\\Aa", "aa", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"sharp s folding", "\u00df", "SS \u1e9e \u00df", "gi", nullptr, nullptr, nullptr, nullptr, "3-4;5-6"},
    {"k folds to the Kelvin sign", "k", "K k \u212a", "gi", nullptr, nullptr, nullptr, nullptr, "0-1;2-3;4-5"},
    {"final sigma folding", "\u03c3", "\u03a3\u03c3\u03c2", "gi", nullptr, nullptr, nullptr, nullptr, "0-1;1-2;2-3"},
    {"dotted capital I folding", "i", "I \u0130 \u0131", "gi", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"Python named group", "(?P<year>\\d{4})", "in 2024", "g", nullptr, nullptr, nullptr, nullptr, "3-7,3-7"},
    {"angle named group", "(?<year>\\d{4})", "in 2024", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"duplicate group names", "(?<a>x)|(?<a>y)", "xy", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"empty matches of a*", "a*", "baaac", "g", nullptr, nullptr, nullptr, nullptr, "0-0;1-4;5-5"},
    {"empty matches between astral characters", "x*", "\U0001F600\U0001F600", "g", nullptr, nullptr, nullptr, nullptr, "0-0;1-1;2-2"},
    {"empty alternative after a match", "a|", "aba", "g", nullptr, nullptr, nullptr, nullptr, "0-1;2-3"},
    {"\\b positions", "\\b", "ab cd", "g", nullptr, nullptr, nullptr, nullptr, "0-0;2-2;3-3;5-5"},
    {"backreference to an unset group", "(a)?b\\1", "b ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"backreference to the other branch", "(a)|b\\1", "b", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"forward reference", "\\1(a)", "aa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"possessive quantifier", "a++b", "aaab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"atomic group", "(?>a+)b", "aaab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"inline flag at the start", "(?i)abc", "ABC", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"inline flag in the middle", "a(?i)bc", "aBC ABC", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"scoped inline flag", "(?i:a)b", "Ab AB", "g", nullptr, nullptr, nullptr, nullptr, "0-2"},
    {"dot-all inline flag", "(?s)a.b", "a\nb", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"verbose inline flag", "(?x) a b # comment", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"Unicode property", "\\p{L}+", "ab\u4e2d1", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"POSIX class", "[[:alpha:]]+", "ab1", "g", nullptr, nullptr, nullptr, nullptr, "0-2"},
    {"braced hex escape", "\\x{41}", "A", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"\\u escape", "\\u0041", "A", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"quantifier without a minimum", "a{,2}", "aaa", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"dot and CR", ".", "\r\n", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"dot and line separator", ".+", "a\u2028b", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"groups set in alternation", "(a)|(b)", "ab", "g", nullptr, nullptr, nullptr, nullptr, "0-1,0-1,-;1-2,-,1-2"},
    {"capture inside lookahead", "(?=(\\w+))", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"quoted literal", "\\Q.*\\E", "a.*", "g", nullptr, nullptr, nullptr, nullptr, "1-3"},
    {"repeated repetition", "x{2}{3}", "xxxxxx", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"class range from an escape", "[\\d-z]+", "1-z", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"first match only", "\\d", "a1b2", "", nullptr, nullptr, nullptr, nullptr, "1-2"},
    {"leftmost alternative", "a|ab", "ab", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"non-ASCII offsets and groups", "(\u4e2d)(\\w*)", "x\u4e2d\u6587y \u4e2d", "g", nullptr, nullptr, nullptr, nullptr, "1-2,1-2,2-2;5-6,5-6,6-6"},
    {"replace numbered groups", "(\\w+)@(\\w+)", "me@host you@there", "g",
     "\\2 at \\1", "$2 at $1", "$2 at $1", "\\2 at \\1", "=host at me there at you"},
    {"replace named group", "(?P<w>\\w+)", "ab cd", "g", "<\\g<w>>", nullptr, nullptr, nullptr, "!"},
    {"replace named group, angle syntax", "(?<w>\\w+)", "ab cd", "g", nullptr, "<$<w>>", "<${w}>", nullptr, "!"},
    {"replace whole match", "\\d+", "a1b22", "g", "[\\g<0>]", "[$&]", "[$0]", "[\\0]", "=a[1]b[22]"},
    {"replace the first only", "o", "foo", "", "0", "0", "0", "0", "=f0o"},
    {"replace empty matches", "x*", "ab", "g", "-", "-", "-", "-", "=-a-b-"},
    {"replace with an unknown group", "(a)", "a", "g", "\\2", "$2", "$2", "\\2", "!"},
    {"replace non-ASCII", "\u00e9", "caf\u00e9 \u00e9t\u00e9", "gi", "E", "E", "E", "E", "=cafE EtE"},
    {"\\h", "\\h+", "ab12 \tg", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"\\K resets the start", "a\\Kb", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"Unicode script class", "\\p{Greek}+", "\u03b1\u03b2 ab", "g", nullptr, nullptr, nullptr, nullptr, "0-2"},
    {"grapheme cluster", "\\X", "e\u0301x", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"\\R line break", "\\R", "a\r\nb\n", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"conditional group", "(a)?(?(1)b|c)", "ab c", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"recursion", "\\((?:[^()]|(?R))*\\)", "(a(b))", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"case-insensitive backreference", "(a)\\1", "aA", "gi", nullptr, nullptr, nullptr, nullptr, "!"},
    {"Kelvin sign and long s in a range", "[a-z]+", "\u212a\u017f", "gi", nullptr, nullptr, nullptr, nullptr, "0-2"},
    {"lazy quantifier", "a+?", "aaa", "g", nullptr, nullptr, nullptr, nullptr, "0-1;1-2;2-3"},
    {"octal escape", "\\101", "A", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"lookahead or the letter", "(?=a)|a", "aa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"inline m flag", "(?m)a.b", "a\nb", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"$ before a final CRLF", "a$", "a\r\n", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"\\Z before a final newline", "a\\Z", "a\n", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"dotless i folding", "\u0131", "I i \u0131", "gi", nullptr, nullptr, nullptr, nullptr, "4-5"},
    {"named backreference", "(?<q>['\"])x\\k<q>", "'x'", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"negated class and a line break", "[^a]", "\n", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"\\b beside a CJK letter", "\\b\u4e2d", "a\u4e2d \u4e2d", "g", nullptr, nullptr, nullptr, nullptr, "1-2"},
    {"groups of a case-folded match", "(\u00df)(x)?", "aSS \u00dfx \u1e9e", "gi", nullptr, nullptr, nullptr, nullptr, "4-6,4-5,5-6;7-8,7-8,-"},
    {"groups after astral characters", "(\\w)(\U0001F600+)", "\U0001F600a\U0001F600\U0001F600b\U0001F600", "g", nullptr, nullptr, nullptr, nullptr, "1-4,1-2,2-4;4-6,4-5,5-6"},
    {"groups between line anchors", "^(\\w*)=(.*)$", "\u00e9=1\nab=\u4e2d\n=x\ncd=", "gm", nullptr, nullptr, nullptr, nullptr, "4-8,4-6,7-8;9-11,9-9,10-11;12-15,12-14,15-15"},
    {"groups between word boundaries", "\\b(\\w)(\\w*)\\b", "\u4e2dab cd \u00e9x", "g", nullptr, nullptr, nullptr, nullptr, "1-3,1-2,2-3;4-6,4-5,5-6;8-9,8-9,9-9"},
    {"groups and lookbehind after astral characters", "(?<=\U0001F600)(\\w)", "\U0001F600a \U0001F600b", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"replace with a literal dollar", "a", "a", "g", "$", "$$", "\\$", "$", "=$"},
    {"replace: Go's $1x names group 1x", "(a)(b)", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"replace: Ruby's named reference and escapes", "(?<w>a)b", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"replace: PHP's references and escapes", "(a)", "a", "g", nullptr, nullptr, nullptr, nullptr, "!"},
};

// The replacements of the flavors added later, by row name; a row named here is a replace row
// for them, and only for them when the first table gives no replacement.
struct MoreReplacements {
    const char* row;
    const char* go;
    const char* ruby;
    const char* php;
};
const MoreReplacements kMoreReplacements[] = {
    {"replace numbered groups", "$2 at $1", "\\2 at \\1", "$2 at \\1"},
    {"replace named group", "<${w}>", "<\\k<w>>", "<$1>"},
    {"replace named group, angle syntax", "<${w}>", "<\\k<w>>", "<${1}>"},
    {"replace whole match", "[${0}]", "[\\0]", "[$0]"},
    {"replace the first only", "0", "0", "0"},
    {"replace empty matches", "-", "-", "-"},
    {"replace with an unknown group", "$2", "\\2", "$2"},
    {"replace non-ASCII", "E", "E", "E"},
    {"replace with a literal dollar", "$$", "$", "\\$"},
    {"replace: Go's $1x names group 1x", "$1x|${1}x", nullptr, nullptr},
    {"replace: Ruby's named reference and escapes", nullptr, "\\k<w>-\\0-\\\\-\\&", nullptr},
    {"replace: PHP's references and escapes", nullptr, nullptr, "\\$1 ${1}0 $10 \\\\1"},
};
// clang-format on

bool has(const char* options, char c) { return std::strchr(options, c) != nullptr; }

SearchOptions optionsOf(const Case& c)
{
    return {has(c.options, 'g'), has(c.options, 'm'), !has(c.options, 'i')};
}

// The unit a language's own offsets count in.
enum class Unit { Bytes, CodePoints, Utf16 };

// Byte offset -> the language's own unit: bytes, code points, or UTF-16 units when astral
// characters count twice.
qint64 unitsBefore(const std::string& subject, std::uint32_t bytes, Unit unit)
{
    if (unit == Unit::Bytes)
        return bytes;
    qint64 units = 0;
    for (std::uint32_t k = 0; k < bytes && k < subject.size(); ++k) {
        const auto b = static_cast<unsigned char>(subject[k]);
        if ((b & 0xC0) != 0x80)
            units += (unit == Unit::Utf16 && b >= 0xF0) ? 2 : 1;
    }
    return units;
}

QString describe(const Outcome<Matches>& result, const std::string& subject, Unit utf16)
{
    if (!result)
        return result.error().kind == EngineErrorKind::BadExpression
                   ? QStringLiteral("!")
                   : QStringLiteral("error: ") + QString::fromStdString(result.error().message);
    const Matches& m = result.value();
    QStringList matches;
    for (std::size_t i = 0; i < m.count(); ++i) {
        QStringList groups;
        for (std::size_t g = 0; g <= m.groupCount; ++g) {
            if (m.start(i, g) == Matches::kUnset)
                groups << QStringLiteral("-");
            else
                groups << QStringLiteral("%1-%2").arg(unitsBefore(subject, m.start(i, g), utf16))
                              .arg(unitsBefore(subject, m.end(i, g), utf16));
        }
        matches << groups.join(QLatin1Char(','));
    }
    return matches.join(QLatin1Char(';'));
}

QString describe(const Outcome<std::string>& result)
{
    if (!result)
        return result.error().kind == EngineErrorKind::BadExpression
                   ? QStringLiteral("!")
                   : QStringLiteral("error: ") + QString::fromStdString(result.error().message);
    return QLatin1Char('=') + QString::fromStdString(result.value());
}

const MoreReplacements* moreReplacements(const Case& c)
{
    for (const auto& r : kMoreReplacements)
        if (std::strcmp(r.row, c.name) == 0)
            return &r;
    return nullptr;
}

const char* replacementFor(const Case& c, Flavor flavor)
{
    const MoreReplacements* more = moreReplacements(c);
    switch (flavor) {
    case Flavor::Go:
        return more ? more->go : nullptr;
    case Flavor::Ruby:
        return more ? more->ruby : nullptr;
    case Flavor::Php:
        return more ? more->php : nullptr;
    case Flavor::Python:
        return c.python;
    case Flavor::JavaScript:
        return c.javascript;
    case Flavor::Java:
        return c.java;
    case Flavor::Re2:
        return c.re2Replacement;
    }
    return nullptr;
}

// A replace row without a replacement for this language is not run for it.
bool applies(const Case& c, Flavor flavor)
{
    return replacementFor(c, flavor) ||
           !(c.python || c.javascript || c.java || c.re2Replacement || moreReplacements(c));
}

// Runs the whole table through one interpreter process; the answers in table order ("" for
// rows that do not apply), or an empty list when the interpreter is missing.
QStringList runReference(const QString& program, const QStringList& arguments, Flavor flavor)
{
    QJsonArray cases;
    for (const Case& c : kCases) {
        const SearchOptions o = optionsOf(c);
        const char* r = replacementFor(c, flavor);
        cases.append(QJsonObject{{QStringLiteral("e"), QString::fromUtf8(c.expression)},
                                 {QStringLiteral("s"), QString::fromUtf8(c.subject)},
                                 {QStringLiteral("g"), o.global},
                                 {QStringLiteral("m"), o.multiline},
                                 {QStringLiteral("cs"), o.caseSensitive},
                                 {QStringLiteral("r"), r ? QJsonValue(QString::fromUtf8(r)) : QJsonValue()}});
    }
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted())
        return {};
    p.write(QJsonDocument(cases).toJson(QJsonDocument::Compact));
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return {};
    QStringList answers;
    for (const auto& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        answers << v.toString();
    return answers;
}

// Where our run differs from the language's own on purpose: the row, what we give, and why.
struct ListedDifference {
    Flavor flavor;
    const char* row;
    const char* ours;
    const char* reason;
};
const ListedDifference kListedDifferences[] = {
    {Flavor::Java, "empty matches between astral characters", "0-0;2-2;4-4",
     "Java also finds empty matches between the two UTF-16 halves of one character; the "
     "program's UTF-8 text has no such position, so the helper leaves them out"},
};

const ListedDifference* listedDifference(Flavor flavor, const char* row)
{
    for (const auto& d : kListedDifferences)
        if (d.flavor == flavor && std::strcmp(d.row, row) == 0)
            return &d;
    return nullptr;
}

QString hexOf(const std::string& s) { return QString::fromLatin1(QByteArray::fromStdString(s).toHex()); }

// Java reads the table as hex lines (Reference.java says why).
QStringList runJavaReference(const QString& java, const QString& source)
{
    QByteArray input;
    for (const Case& c : kCases) {
        const char* r = replacementFor(c, Flavor::Java);
        input += (QStringList{hexOf(c.expression), hexOf(c.subject), hexOf(c.options), r ? hexOf(r) : QStringLiteral("-")}
                      .join(QLatin1Char('\t')) + QLatin1Char('\n')).toLatin1();
    }
    QProcess p;
    p.start(java, {source});
    if (!p.waitForStarted())
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return {};
    QStringList answers;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (answers.size() < qsizetype(std::size(kCases)))
            answers << QString::fromUtf8(QByteArray::fromHex(line));
    return answers;
}
// Skips the test function when the flavor's runtime is not on this machine.
#define SKIP_UNLESS_INSTALLED(flavor)                                                              \
    do {                                                                                           \
        if (!flavorAvailable(flavor))                                                              \
            QSKIP(qPrintable(QString::fromUtf8(flavorInfo(flavor).package) +                       \
                             QStringLiteral(" is not installed")));                                \
    } while (false)

} // namespace

// One flavor's side of the differential table: our engine and the language's own answers.
struct Side {
    std::unique_ptr<Engine> engine;
    QStringList reference;
    Unit unit = Unit::CodePoints;
    QString missing; // why the rows skip: the Debian package that is not installed
};

class TestEngines : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void python_data() { table(Flavor::Python); }
    void python() { compare(Flavor::Python); }
    void javascript_data() { table(Flavor::JavaScript); }
    void javascript() { compare(Flavor::JavaScript); }
    void java_data() { table(Flavor::Java); }
    void java() { compare(Flavor::Java); }
    void go_data() { table(Flavor::Go); }
    void go() { compare(Flavor::Go); }
    void ruby_data() { table(Flavor::Ruby); }
    void ruby() { compare(Flavor::Ruby); }
    void php_data() { table(Flavor::Php); }
    void php() { compare(Flavor::Php); }
    void re2_data() { table(Flavor::Re2); }
    void re2();

    void groupNamesComeBack_data();
    void groupNamesComeBack();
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
    void table(Flavor flavor);
    void compare(Flavor flavor);
    // Our engine for the flavor, started when its runtime is there.
    void prepare(Flavor flavor, Unit unit, const QString& referenceRuntime, const QString& package,
                 const std::function<QStringList()>& runReference);
    HelperLaunch faultLaunch(std::size_t memoryBytes = std::size_t{1} << 30) const;

    std::map<Flavor, Side> m_sides;
    Engine* m_python = nullptr;
    Engine* m_node = nullptr;
};

void TestEngines::prepare(Flavor flavor, Unit unit, const QString& referenceRuntime, const QString& package,
                          const std::function<QStringList()>& runReference)
{
    Side& side = m_sides[flavor];
    side.unit = unit;
    if (!flavorAvailable(flavor)) {
        side.missing = QString::fromUtf8(flavorInfo(flavor).package);
        return;
    }
    if (findRuntime(referenceRuntime.toStdString()).empty()) {
        side.missing = package;
        return;
    }
    side.engine = makeEngine(flavor);
    side.reference = runReference();
    QCOMPARE(side.reference.size(), qsizetype(std::size(kCases)));
}

void TestEngines::initTestCase()
{
    qputenv("NIMRA_ENGINE_HELPERS", NIMRA_ENGINE_HELPERS_DIR);
    const QString dir = QStringLiteral(NIMRA_ENGINE_TESTS_DIR);
    prepare(Flavor::Python, Unit::CodePoints, QStringLiteral("python3"), QStringLiteral("python3"), [&] {
        return runReference(QStringLiteral("python3"), {dir + QStringLiteral("/reference.py")}, Flavor::Python);
    });
    prepare(Flavor::JavaScript, Unit::Utf16, QStringLiteral("node"), QStringLiteral("nodejs"), [&] {
        return runReference(QStringLiteral("node"), {dir + QStringLiteral("/reference.js")}, Flavor::JavaScript);
    });
    prepare(Flavor::Java, Unit::Utf16, QStringLiteral("java"), QStringLiteral("default-jre-headless"), [&] {
        return runJavaReference(QString::fromStdString(findRuntime("java")), dir + QStringLiteral("/Reference.java"));
    });
    // The Go reference is built with the tests, from reference.go, when Go is installed.
    prepare(Flavor::Go, Unit::Bytes, QStringLiteral(NIMRA_GO_REFERENCE), QStringLiteral("golang-go"), [&] {
        return runReference(QStringLiteral(NIMRA_GO_REFERENCE), {}, Flavor::Go);
    });
    prepare(Flavor::Ruby, Unit::CodePoints, QStringLiteral("ruby"), QStringLiteral("ruby"), [&] {
        return runReference(QStringLiteral("ruby"), {dir + QStringLiteral("/reference.rb")}, Flavor::Ruby);
    });
    prepare(Flavor::Php, Unit::Bytes, QStringLiteral("php"), QStringLiteral("php-cli"), [&] {
        return runReference(QStringLiteral("php"), {dir + QStringLiteral("/reference.php")}, Flavor::Php);
    });
    m_python = m_sides[Flavor::Python].engine.get();
    m_node = m_sides[Flavor::JavaScript].engine.get();
}

void TestEngines::table(Flavor flavor)
{
    QTest::addColumn<int>("index");
    for (int k = 0; k < int(std::size(kCases)); ++k)
        if (applies(kCases[k], flavor))
            QTest::newRow(kCases[k].name) << k;
}

void TestEngines::compare(Flavor flavor)
{
    const Side& side = m_sides[flavor];
    if (!side.engine)
        QSKIP(qPrintable(side.missing + QStringLiteral(" is not installed")));
    QFETCH(int, index);
    const Case& c = kCases[index];
    const std::string subject = c.subject;
    const char* replacement = replacementFor(c, flavor);
    const QString ours = replacement
                             ? describe(side.engine->replace(c.expression, subject, replacement, optionsOf(c), {}))
                             : describe(side.engine->search(c.expression, subject, optionsOf(c), {}), subject, side.unit);
    if (const auto* listed = listedDifference(flavor, c.name)) {
        QVERIFY2(side.reference[index] != QString::fromUtf8(listed->ours), "listed difference is gone");
        QCOMPARE(ours, QString::fromUtf8(listed->ours));
        return;
    }
    QCOMPARE(ours, side.reference[index]);
}

void TestEngines::re2()
{
    QFETCH(int, index);
    const Case& c = kCases[index];
    Re2Engine engine;
    const std::string subject = c.subject;
    const QString ours = c.re2Replacement
                             ? describe(engine.replace(c.expression, subject, c.re2Replacement, optionsOf(c), {}))
                             : describe(engine.search(c.expression, subject, optionsOf(c), {}), subject, Unit::CodePoints);
    QCOMPARE(ours, QString::fromUtf8(c.re2));
}

void TestEngines::groupNamesComeBack_data()
{
    QTest::addColumn<int>("flavor");
    QTest::addColumn<QString>("expression");
    QTest::newRow("Python") << int(Flavor::Python) << QStringLiteral("(\\d)(?P<year>\\d+)(?:x)(?P<m>.)?");
    QTest::newRow("JavaScript") << int(Flavor::JavaScript)
                                << QStringLiteral("(\\d)(?<year>\\d+)(?:x)(?<=\\d)[(](?<m>.)?");
    QTest::newRow("Java") << int(Flavor::Java) << QStringLiteral("(\\d)(?<year>\\d+)(?:x)(?<=\\d)[(\\Q(\\E](?<m>.)?");
    QTest::newRow("RE2") << int(Flavor::Re2) << QStringLiteral("(\\d)(?P<year>\\d+)(?:x)(?P<m>.)?");
    QTest::newRow("Go") << int(Flavor::Go) << QStringLiteral("(\\d)(?P<year>\\d+)(?:x)(?P<m>.)?");
    QTest::newRow("PHP") << int(Flavor::Php) << QStringLiteral("(\\d)(?<year>\\d+)(?:x)(?<=\\d)[(](?P<m>.)?");
    // In Ruby an expression with names captures only its named groups.
    QTest::newRow("Ruby") << int(Flavor::Ruby) << QStringLiteral("(?<d>\\d)(?<year>\\d+)(?:x)(?<=\\d)[(](?<m>.)?");
}

void TestEngines::groupNamesComeBack()
{
    QFETCH(int, flavor);
    QFETCH(QString, expression);
    if (!flavorAvailable(Flavor(flavor)))
        QSKIP("the runtime of this flavor is not installed");
    auto engine = makeEngine(Flavor(flavor));
    const auto result = engine->search(expression.toStdString(), "2024", {}, {});
    QVERIFY2(result.ok(), result.ok() ? "" : result.error().message.c_str());
    QCOMPARE(result.value().groupCount, std::size_t{3});
    const std::string first = Flavor(flavor) == Flavor::Ruby ? "d" : "";
    QCOMPARE(result.value().groupNames, (std::vector<std::string>{"", first, "year", "m"}));
}

void TestEngines::laterRunsReuseTheHelper()
{
    if (!m_python)
        QSKIP("python3 is not installed");
    auto& process = static_cast<HelperEngine*>(m_python)->process();
    QVERIFY(m_python->search("a", "a", {}, {}).ok());
    const pid_t first = process.pid();
    QVERIFY(m_python->search("b", "b", {}, {}).ok());
    QCOMPARE(process.pid(), first);
}

void TestEngines::heldSubjectIsNotSentAgain_data()
{
    QTest::addColumn<int>("flavor");
    for (Flavor flavor : {Flavor::Python, Flavor::JavaScript, Flavor::Java, Flavor::Go, Flavor::Ruby})
        QTest::newRow(flavorInfo(flavor).name) << int(flavor);
}

// A caller that names its subject by a version is sent it once per helper: later requests of
// the same version use the text the helper holds, after a refused expression too, and a new
// version or a fresh helper gets the text again. The proof that nothing was sent: given other
// bytes under the held version, the helper still answers for the text it holds.
void TestEngines::heldSubjectIsNotSentAgain()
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

void TestEngines::deadlineKillsAHungEngine_data()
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
void TestEngines::deadlineKillsAHungEngine()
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
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!process.running());
    QCOMPARE(::kill(hung, 0), -1); // reaped, not a zombie
    const auto again = engine->search("a+", "baa", {}, {});
    QVERIFY(again.ok());
    QCOMPARE(again.value().count(), std::size_t{1});
}

void TestEngines::cancelKillsTheHelper()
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
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(m_python->search("a", "a", {}, {}).ok());
}

void TestEngines::helperKilledMidRun_data()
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
void TestEngines::helperKilledMidRun()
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
    QElapsedTimer clock;
    clock.start();
    const auto result = engine->search(expression.toStdString(), std::string(std::size_t(subjectBytes), 'a') + "!",
                                       {}, limits);
    killer.join();
    QVERIFY2(!result.ok(), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(result.error().kind, EngineErrorKind::HelperFailed);
    QVERIFY2(result.error().message.find("crashed") != std::string::npos, result.error().message.c_str());
    QVERIFY(engine->search("a", "a", {}, {}).ok());
}

HelperLaunch TestEngines::faultLaunch(std::size_t memoryBytes) const
{
    return {"python3", {}, NIMRA_ENGINE_TESTS_DIR "/fault_helper.py", {NIMRA_ENGINE_HELPERS_DIR}, "python3",
            memoryBytes};
}

void TestEngines::helperFaults_data()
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
void TestEngines::helperFaults()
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

void TestEngines::memoryCapHolds()
{
    if (findRuntime("python3").empty())
        QSKIP("python3 is not installed");
    HelperEngine engine(faultLaunch(std::size_t{512} << 20));
    const auto result = engine.search("hog", "text", {}, {});
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, EngineErrorKind::HelperFailed);
}

void TestEngines::helpersStartUnderASmallCap_data()
{
    QTest::addColumn<int>("flavor");
    QTest::newRow("Go") << int(Flavor::Go);
    QTest::newRow("Ruby") << int(Flavor::Ruby);
}

// A cap below what a runtime reserves at its start would fail every run of the flavor.
void TestEngines::helpersStartUnderASmallCap()
{
    QFETCH(int, flavor);
    SKIP_UNLESS_INSTALLED(Flavor(flavor));
    const std::size_t cap = std::size_t{256} << 20;
    HelperEngine engine(Flavor(flavor) == Flavor::Go ? goHelperLaunch(cap) : rubyHelperLaunch(cap));
    const auto result = engine.search("a+", "baa", {}, {});
    QVERIFY2(result.ok(), result.ok() ? "" : result.error().message.c_str());
    QCOMPARE(result.value().count(), std::size_t{1});
}

void TestEngines::missingRuntime_data()
{
    QTest::addColumn<int>("flavor");
    QTest::addColumn<QString>("package");
    QTest::newRow("Python") << int(Flavor::Python) << QStringLiteral("python3");
    QTest::newRow("Ruby") << int(Flavor::Ruby) << QStringLiteral("ruby");
    QTest::newRow("Go") << int(Flavor::Go) << QStringLiteral("golang-go");
}

// The flavor's own launch with its runtime (for Go: the helper program itself) gone: the run
// says which package brings it, and nothing is started.
void TestEngines::missingRuntime()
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

void TestEngines::missingHelperScript()
{
    if (findRuntime("python3").empty())
        QSKIP("python3 is not installed");
    HelperEngine engine({"python3", {}, "/nonexistent/nimra_python.py", {}, "python3", 0});
    const auto result = engine.search("a", "a", {}, {});
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, EngineErrorKind::EngineMissing);
}

void TestEngines::inProcessEnginesStopOnCancel()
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
void TestEngines::phpGivesUpLikePhp()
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

void TestEngines::answerOffsetsBecomeBytes_data()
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
void TestEngines::answerOffsetsBecomeBytes()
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

void TestEngines::answerPartsAddUp_data()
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
void TestEngines::answerPartsAddUp()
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

void TestEngines::helpersAnswerInParts_data()
{
    QTest::addColumn<int>("flavor");
    QTest::newRow("Python") << int(Flavor::Python);
    QTest::newRow("JavaScript") << int(Flavor::JavaScript);
    QTest::newRow("Ruby") << int(Flavor::Ruby);
}

// The helpers that answer long find-alls in parts: the caller hears of every match once, in
// order, and the whole answer is the one RE2 gives, characters of every width included. A caller
// that says stop ends the search and the helper; the next search starts a sound one.
void TestEngines::helpersAnswerInParts()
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

QTEST_GUILESS_MAIN(TestEngines)
#include "tst_engines.moc"
