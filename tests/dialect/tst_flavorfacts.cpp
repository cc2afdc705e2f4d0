// The table of what the flavors read differently, held against the engines themselves: every
// fact's example is run by every flavor's real engine on this machine, and every note on
// JavaScript by node's RegExp as a browser runs it.
#include "dialect/Explanation.h"
#include "dialect/FlavorFacts.h"
#include "engines/ExpressionRunner.h"
#include "engines/FlavorWords.h"
#include "text/Utf8Check.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace nimra;

namespace {

// Maps option letters to run settings. The letters may appear anywhere and in any order, and
// others are ignored. An empty flavor runs the program's own engine.
engines::RunSettings settingsOf(std::string_view options, std::optional<engines::Flavor> flavor)
{
    engines::RunSettings settings;
    settings.flavor = flavor;
    settings.global = options.find('g') != std::string_view::npos;
    settings.multiline = options.find('m') != std::string_view::npos;
    settings.ignoreCase = options.find('i') != std::string_view::npos;
    return settings;
}

// The spans of the whole matches in code points, or "!" when the engine refuses.
std::string resultOf(engines::ExpressionRunner& runner, const regex::FactExample& example,
                     std::optional<engines::Flavor> flavor, std::string& why)
{
    // A failed search gives "!" only when the engine rejected the expression. Any other kind of
    // failure gives "?" so it cannot pass as an expected refusal, and the engine's message is put
    // in why for the failure report.
    engines::RunProblem problem;
    const auto set = runner.search(example.expression, std::make_shared<const std::string>(example.subject),
                                   settingsOf(example.options, flavor), problem);
    if (!set) {
        why = problem.message;
        return problem.kind == engines::EngineErrorKind::BadExpression ? "!" : "?";
    }
    // The match ends are byte offsets into UTF-8 and are turned into code point counts of the
    // prefix before them. For example, a match of "1" in "é1" spans bytes 2 to 3 and reads "1-2".
    // Matches are joined by ';', and no match at all gives "".
    std::string out;
    for (std::size_t i = 0; i < set->count(); ++i) {
        const auto at = [&](std::size_t byte) {
            return std::to_string(regex::codePointCount(std::string_view(set->subject()).substr(0, byte)));
        };
        out += (out.empty() ? "" : ";") + at(set->start(i)) + "-" + at(set->end(i));
    }
    return out;
}

// Every match and its groups as texts (null for a group that took no part).
QJsonArray textsOf(const regex::MatchSet& set)
{
    // Index 0 is the whole match, so the inner loop runs through groupCount inclusive. A null data
    // pointer becomes JSON null, while an empty group that took part becomes "", which keeps the
    // two distinct when compared with node's answer.
    QJsonArray all;
    for (std::size_t i = 0; i < set.count(); ++i) {
        QJsonArray match;
        for (std::size_t j = 0; j <= set.groupCount(); ++j) {
            const std::string_view g = set.group(i, j);
            match.append(g.data() ? QJsonValue(QString::fromUtf8(g.data(), qsizetype(g.size()))) : QJsonValue());
        }
        all.append(match);
    }
    return all;
}

// With node -e, argv[0] is node itself, so slice(1) gives pattern, subject and flags. Without the
// global flag only the first match is taken. An empty match moves lastIndex on by one code unit so
// the loop ends. Undefined groups become null to line up with textsOf.
const char* kBrowserScript = R"(
const [p, s, f] = process.argv.slice(1);
const re = new RegExp(p, f);
const out = [];
let m;
while ((m = re.exec(s)) !== null) {
    out.push(Array.from(m, (g) => (g === undefined ? null : g)));
    if (!re.global) break;
    if (m[0].length === 0) re.lastIndex++;
}
console.log(JSON.stringify(out));
)";

// Each mark is written as "id@begin-end" in the order portabilityMarks returns them. Offsets are
// positions in the pattern text, so \d+(?<=\w) gives digit@0-2, lookbehind@3-10 and word@7-9.
QStringList marksOf(const std::string& pattern, const regex::DialectOptions& options)
{
    const regex::ExpressionTree tree = regex::readExpression(pattern, options);
    QStringList out;
    for (const regex::PortabilityMark& mark : regex::portabilityMarks(tree, options))
        out << QStringLiteral("%1@%2-%3").arg(QString::fromUtf8(mark.fact->id.data(), qsizetype(mark.fact->id.size())))
                   .arg(mark.begin)
                   .arg(mark.end);
    return out;
}

} // namespace

class TestFlavorFacts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("NIMRA_ENGINE_HELPERS", NIMRA_ENGINE_HELPERS_DIR); }
    void examplesHoldInEveryEngine_data();
    void examplesHoldInEveryEngine();
    void javascriptNotesHoldAgainstTheBrowsersReading_data();
    void javascriptNotesHoldAgainstTheBrowsersReading();
    void marksOnTheTokens_data();
    void marksOnTheTokens();
    void explanationRowsCarryTheMarks();
};

// One row is made for every pair of fact and flavor word. id and word are passed to %s through
// data(), which reads up to a terminating null.
void TestFlavorFacts::examplesHoldInEveryEngine_data()
{
    QTest::addColumn<int>("fact");
    QTest::addColumn<QString>("flavor");
    const auto& facts = regex::flavorFacts();
    for (int f = 0; f < int(facts.size()); ++f)
        for (const std::string_view word : engines::flavorWords())
            QTest::addRow("%s in %s", facts[std::size_t(f)].id.data(), word.data())
                << f << QString::fromUtf8(word.data(), qsizetype(word.size()));
}

// Runs the fact's example in one flavor's real engine and requires exactly the result the fact
// records for that flavor, with "!" standing for a refusal.
void TestFlavorFacts::examplesHoldInEveryEngine()
{
    QFETCH(int, fact);
    QFETCH(QString, flavor);
    const regex::FlavorFact& f = regex::flavorFacts()[std::size_t(fact)];
    // The outer optional is unwrapped on the assumption that every word from flavorWords is known.
    // An empty inner value runs the program's own engine, which is never skipped.
    const std::optional<engines::Flavor> chosen = *engines::flavorFromWord(flavor.toStdString());
    if (chosen && !engines::flavorAvailable(*chosen))
        QSKIP("this flavor's runtime is not installed");
    engines::ExpressionRunner runner;
    std::string why;
    const std::string found = resultOf(runner, f.example, chosen, why);
    QVERIFY2(found == f.example.resultOf(flavor.toStdString()),
             qPrintable(QStringLiteral("found \"%1\" %2").arg(QString::fromStdString(found), QString::fromStdString(why))));
    // A fact names at least one flavor, and never the program's own dialect.
    const std::vector<std::string_view> named = f.flavors();
    QVERIFY(!named.empty());
    QVERIFY(std::find(named.begin(), named.end(), "pcre2") == named.end());
}

void TestFlavorFacts::javascriptNotesHoldAgainstTheBrowsersReading_data()
{
    QTest::addColumn<int>("note");
    for (int n = 0; n < int(regex::javascriptNotes().size()); ++n)
        QTest::addRow("%s", regex::javascriptNotes()[std::size_t(n)].id.data()) << n;
}

// The program finds what the note's example says, and node's RegExp without u finds
// something else, or refuses the expression.
void TestFlavorFacts::javascriptNotesHoldAgainstTheBrowsersReading()
{
    // Before node is asked, the program must give the note's usual result, and the note must name
    // javascript and no other flavor.
    QFETCH(int, note);
    const regex::FlavorFact& f = regex::javascriptNotes()[std::size_t(note)];
    engines::ExpressionRunner runner;
    std::string why;
    QCOMPARE(resultOf(runner, f.example, std::nullopt, why), std::string(f.example.usual));
    QCOMPARE(f.flavors(), std::vector<std::string_view>{"javascript"});

    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        QSKIP("node is not installed (Debian package nodejs)");
    // The example's option letters are passed unchanged as RegExp flags, and u is never added,
    // which is the browser reading being compared.
    QString flags;
    for (const char c : f.example.options)
        flags += QLatin1Char(c);
    QProcess js;
    js.start(node, {QStringLiteral("-e"), QString::fromUtf8(kBrowserScript),
                    QString::fromUtf8(f.example.expression.data(), qsizetype(f.example.expression.size())),
                    QString::fromUtf8(f.example.subject.data(), qsizetype(f.example.subject.size())), flags});
    // If node does not finish within 60 seconds, the row fails.
    QVERIFY(js.waitForFinished(60000));
    const QByteArray answer = js.readAllStandardOutput().trimmed();
    engines::RunProblem problem;
    const auto ours = runner.search(f.example.expression, std::make_shared<const std::string>(f.example.subject),
                                    settingsOf(f.example.options, std::nullopt), problem);
    // The program must accept the expression, since the comparison below needs its matches.
    QVERIFY(ours);
    if (js.exitCode() != 0)
        return; // JavaScript refuses it: a difference
    // The comparison is by texts, not offsets. Any differing match, group text, or null against ""
    // makes the arrays unequal, which is what this test requires.
    QVERIFY2(QJsonDocument::fromJson(answer).array() != textsOf(*ours), answer.constData());
}

void TestFlavorFacts::marksOnTheTokens_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QStringList>("marks");
    // In the expected lists, each entry's offsets are character positions in the pattern, and
    // entries appear in the order they are reported.
    QTest::newRow("nothing to say") << QStringLiteral("ab[x-z]+") << QString() << QStringList{};
    QTest::newRow("classes and a lookbehind")
        << QStringLiteral("\\d+(?<=\\w)") << QString()
        << QStringList{QStringLiteral("digit@0-2"), QStringLiteral("lookbehind@3-10"), QStringLiteral("word@7-9")};
    // Without m, a$ gets two marks, final-newline and ruby-lines. With m in the next row, it gets
    // crlf-lines alone.
    QTest::newRow("$ alone, then in multi-line mode")
        << QStringLiteral("a$") << QString() << QStringList{QStringLiteral("final-newline@1-2"), QStringLiteral("ruby-lines@1-2")};
    QTest::newRow("$ in multi-line mode") << QStringLiteral("a$") << QStringLiteral("m")
                                          << QStringList{QStringLiteral("crlf-lines@1-2")};
    // The Kelvin sign marks appear only when case is ignored; the row after it, with case
    // mattering, expects none.
    QTest::newRow("a Kelvin sign's letter, ignoring case")
        << QStringLiteral("k") << QStringLiteral("i")
        << QStringList{QStringLiteral("ascii-case@0-1"), QStringLiteral("js-case-folds@0-1")};
    QTest::newRow("the same letter, case matters") << QStringLiteral("k") << QString() << QStringList{};
    // The atomic group at 0-7 and the possessive quantifier at 3-6 each carry a second mark,
    // js-refuses, over the same span.
    QTest::newRow("PCRE2's own syntax")
        << QStringLiteral("(?>a++)") << QString()
        << QStringList{QStringLiteral("atomic@0-7"), QStringLiteral("js-refuses@0-7"), QStringLiteral("possessive@3-6"),
                       QStringLiteral("js-refuses@3-6")};
    QTest::newRow("a capture in a repetition, and a dot")
        << QStringLiteral("(?:(a)|.)+") << QString()
        << QStringList{QStringLiteral("js-captures-kept@3-6"), QStringLiteral("dot-line-separator@7-8"),
                       QStringLiteral("js-astral@7-8")};
}

void TestFlavorFacts::marksOnTheTokens()
{
    QFETCH(QString, pattern);
    QFETCH(QString, options);
    QFETCH(QStringList, marks);
    // The fields are given by position: ignore case, multi-line, then the escape reading, which is
    // JavaScript's in every row.
    regex::DialectOptions dialect{options.contains(QLatin1Char('i')), options.contains(QLatin1Char('m')),
                                  regex::EscapeReading::JavaScript};
    QCOMPARE(marksOf(pattern.toStdString(), dialect), marks);
}

// Builds explanations and checks that the portability messages are attached to the rows of the
// tokens they concern. The comparison is on the exact message text.
void TestFlavorFacts::explanationRowsCarryTheMarks()
{
    const auto e = regex::explain("(?<n>a)\\1", {false, false, regex::EscapeReading::JavaScript});
    int group = -1, reference = -1;
    // Rows are found by their text, and a later row with the same text replaces an earlier one.
    for (int r = 0; r < int(e->rows.size()); ++r) {
        if (e->rows[std::size_t(r)].text == "(?<n>a)")
            group = r;
        if (e->rows[std::size_t(r)].text == "\\1")
            reference = r;
    }
    QVERIFY(group >= 0 && reference >= 0);
    QCOMPARE(e->rows[std::size_t(group)].portability,
             std::vector<std::string>{"python、go、re2：不接受 (?<名字>…) 这种命名组写法（Python、Go、RE2 要写 (?P<名字>…)）"});
    // The group is always set where it is referred to: only the engines without references part.
    QCOMPARE(e->rows[std::size_t(reference)].portability, std::vector<std::string>{"go、re2：不支持反向引用"});
    // One that may be left unset is read otherwise by more.
    const auto optional = regex::explain("(a)?\\1", {false, false, regex::EscapeReading::JavaScript});
    // In (a)?\1 the reference is the last row.
    QCOMPARE(optional->rows.back().text, std::string("\\1"));
    // That row carries two messages. Only the start of the second, which names the six flavors
    // that read a reference to an unset group otherwise, is checked.
    QCOMPARE(optional->rows.back().portability.size(), std::size_t{2});
    QVERIFY(optional->rows.back().portability[1].starts_with("php、python、java、go、ruby、re2：引用没有参与匹配的组时"));
}

QTEST_GUILESS_MAIN(TestFlavorFacts)
#include "tst_flavorfacts.moc"
