// The default dialect against JavaScript itself: every case is answered by node's RegExp (one
// node process for the whole run) and by RegexObject, and the offsets of every match and group
// and the replaced text must be the same. A hand-picked table walks through JavaScript's
// features; a seeded generator adds thousands of random expressions and subjects.
#include "regex/RegexObject.h"

#include "JsDifferentialCases.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <map>

using namespace nimra::regex;
using namespace nimra::regex::jsdiff;

namespace {

// Offsets of every group of every match, -1 for a group that did not take part.
using Offsets = std::vector<std::vector<long long>>;

// ok false means the engine refused the expression. error then holds the message and its offset
// and is shown in reports, but operator== ignores it.
struct Outcome {
    bool ok = false;
    Offsets matches;
    std::string replaced;
    std::string error;
};

// Two refusals are equal whatever their messages say. Matches and replaced text are compared only
// when both sides accepted.
bool operator==(const Outcome& a, const Outcome& b)
{
    if (a.ok != b.ok)
        return false;
    return !a.ok || (a.matches == b.matches && a.replaced == b.replaced);
}

// Engine calls as small as they get: three start positions each, with a share of steps so
// small that most starts are tried again alone with the whole match limit.
nimra::regex::SearchLimits tinyCalls()
{
    // A step share of 12 is far below what most searches need, so most calls run out and their
    // starts are retried alone. That exercises the retry path that resultsDoNotDependOnTheJit
    // compares.
    nimra::regex::SearchLimits limits;
    limits.startsPerCall = 3;
    limits.stepsPerCall = 12;
    return limits;
}

// Runs one case through RegexObject and records the offsets and the substituted text. With default
// limits the search runs as RegexObject sets it up.
Outcome runOurs(const Case& c, bool jitAllowed = true, const nimra::regex::SearchLimits& limits = {})
{
    RegexObject re;
    re.setJitAllowed(jitAllowed);
    re.setLimits(limits);
    Outcome out;
    // Search is given !ignoreCase as its case argument.
    out.ok = re.Search(c.pattern, c.subject, !c.ignoreCase, c.multiline, c.global);
    if (!out.ok) {
        // The text is "message at offset". randomExpressions cuts it at the last " at " to group
        // refusals by message.
        out.error = re.errorMessage() + " at " + std::to_string(re.errorOffset());
        return out;
    }
    const auto set = re.matches();
    for (std::size_t i = 0; i < set->count(); ++i) {
        // Each row is [start, end, then a start and end for every group]. For example, (a)(x)?b on
        // "ab" gives [0,2,0,1,-1,-1].
        std::vector<long long> row{static_cast<long long>(set->start(i)),
                                   static_cast<long long>(set->end(i))};
        for (std::size_t j = 1; j <= set->groupCount(); ++j) {
            const std::string_view g = set->group(i, j);
            if (g.data() == nullptr) {
                row.push_back(-1);
                row.push_back(-1);
            } else {
                // A group's offset comes from pointer subtraction against the subject, so group
                // views must point into set->subject().
                const auto s = static_cast<long long>(g.data() - set->subject().data());
                row.push_back(s);
                row.push_back(s + static_cast<long long>(g.size()));
            }
        }
        out.matches.push_back(std::move(row));
    }
    // Substitution runs on the matches just found, so it depends on this search having succeeded.
    out.replaced = re.Substitute(c.replacement);
    return out;
}

// Reads one entry of the oracle's answer with the keys ok, e, m and r. A missing key yields false
// or empty values. Offsets arrive as JSON numbers and are exact only up to 2^53.
Outcome fromJson(const QJsonObject& o)
{
    Outcome out;
    out.ok = o.value(QStringLiteral("ok")).toBool();
    out.error = o.value(QStringLiteral("e")).toString().toStdString();
    for (const QJsonValue& row : o.value(QStringLiteral("m")).toArray()) {
        std::vector<long long> offsets;
        for (const QJsonValue& v : row.toArray())
            offsets.push_back(static_cast<long long>(v.toDouble()));
        out.matches.push_back(std::move(offsets));
    }
    out.replaced = o.value(QStringLiteral("r")).toString().toStdString();
    return out;
}

// Gives either "refused (message)" or rows like "[0,2,0,1] [3,5,-1,-1] → "text"" for failure
// reports.
QString show(const Outcome& o)
{
    if (!o.ok)
        return QStringLiteral("refused (%1)").arg(QString::fromStdString(o.error));
    QStringList rows;
    for (const auto& row : o.matches) {
        QStringList cells;
        for (long long v : row)
            cells << QString::number(v);
        rows << QLatin1Char('[') + cells.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return rows.join(QLatin1Char(' ')) + QStringLiteral(" → \"") +
           QString::fromStdString(o.replaced) + QLatin1Char('"');
}

// Flags are written in the order g, i, m. Only \r and \n in the subject are escaped, so that a
// case stays on one line of the report.
QString describeCase(const Case& c)
{
    QString flags;
    if (c.global)
        flags += QLatin1Char('g');
    if (c.ignoreCase)
        flags += QLatin1Char('i');
    if (c.multiline)
        flags += QLatin1Char('m');
    const QString subject = QString::fromStdString(c.subject)
                                .replace(QLatin1Char('\r'), QStringLiteral("\\r"))
                                .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QStringLiteral("/%1/%2 on \"%3\" with \"%4\"")
        .arg(QString::fromStdString(c.pattern), flags, subject,
             QString::fromStdString(c.replacement));
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (b < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + '"';
}

// node (or Debian's nodejs), unless NIMRA_NODE names another.
QString findNode()
{
    // When NIMRA_NODE is set, nothing else is searched. A path that is not executable returns
    // empty, and the comparisons are then skipped.
    const QString given = qEnvironmentVariable("NIMRA_NODE");
    if (!given.isEmpty())
        return QFileInfo(given).isExecutable() ? given : QString();
    for (const auto* name : {"node", "nodejs"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// All cases in one node process: thousands of processes would dominate the run.
std::optional<std::vector<Outcome>> askJavaScript(const QString& node,
                                                  const std::vector<Case>& cases, QString& why)
{
    // Written by hand: QString drops a byte-order mark at the start of a text, and a subject
    // may start with one.
    std::string input = "[";
    for (const Case& c : cases) {
        // The size is above one once an entry follows the opening bracket, so a comma goes before
        // every entry but the first.
        if (input.size() > 1)
            input += ',';
        input += "{\"p\":" + jsonString(c.pattern) + ",\"s\":" + jsonString(c.subject) +
                 ",\"r\":" + jsonString(c.replacement) +
                 ",\"i\":" + (c.ignoreCase ? "true" : "false") +
                 ",\"m\":" + (c.multiline ? "true" : "false") +
                 ",\"g\":" + (c.global ? "true" : "false") + "}";
    }
    input += "]";
    QProcess process;
    // NIMRA_JS_ORACLE is the oracle script's path, fixed at build time, and it reads the whole
    // array from standard input.
    process.start(node, {QStringLiteral(NIMRA_JS_ORACLE)});
    if (!process.waitForStarted(30000)) {
        why = QStringLiteral("node did not start: ") + process.errorString();
        return std::nullopt;
    }
    process.write(input.data(), static_cast<qint64>(input.size()));
    // Closing the write channel gives the script end of input. Without it, the script would wait
    // and the run would hit the timeout.
    process.closeWriteChannel();
    // The three-minute limit covers the whole batch, table and random cases together.
    if (!process.waitForFinished(180000) || process.exitCode() != 0) {
        why = QStringLiteral("node failed: ") + QString::fromUtf8(process.readAllStandardError());
        process.kill();
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument answer = QJsonDocument::fromJson(process.readAllStandardOutput(), &error);
    // Answers are matched to cases by position, so anything other than one entry per case is
    // rejected.
    if (error.error != QJsonParseError::NoError || !answer.isArray() ||
        answer.array().size() != static_cast<qsizetype>(cases.size())) {
        why = QStringLiteral("node's answer is not one entry per case: ") + error.errorString();
        return std::nullopt;
    }
    std::vector<Outcome> out;
    for (const QJsonValue& v : answer.array())
        out.push_back(fromJson(v.toObject()));
    return out;
}

} // namespace

class TestJsDifferential : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void table_data();
    void table();
    void tableFigures();
    void randomExpressions();
    void resultsDoNotDependOnTheJit();

private:
    // m_tableJs and m_randomJs run parallel to m_table and m_random by index. They stay empty when
    // node is missing, and m_skipReason then says so.
    std::vector<Case> m_table;
    std::vector<Case> m_random;
    std::vector<Outcome> m_tableJs;
    std::vector<Outcome> m_randomJs;
    QString m_skipReason;
};

// All cases go to node in one batch, table first. The answers are then split at m_table.size(). A
// failing QVERIFY2 here stops the remaining test functions.
void TestJsDifferential::initTestCase()
{
    m_table = tableCases();
    m_random = randomCases(kRandomSeed, kRandomCount);
    const QString node = findNode();
    if (node.isEmpty()) {
        m_skipReason =
            QStringLiteral("node is not installed (Debian package nodejs); the comparison "
                           "with JavaScript's RegExp is skipped");
        return;
    }
    std::vector<Case> all = m_table;
    all.insert(all.end(), m_random.begin(), m_random.end());
    QString why;
    const auto answers = askJavaScript(node, all, why);
    QVERIFY2(answers.has_value(), qPrintable(why));
    m_tableJs.assign(answers->begin(),
                     answers->begin() + static_cast<std::ptrdiff_t>(m_table.size()));
    m_randomJs.assign(answers->begin() + static_cast<std::ptrdiff_t>(m_table.size()),
                      answers->end());
}

// Indices refer to m_table, which initTestCase fills from the same tableCases(), so both calls
// must produce the same order.
void TestJsDifferential::table_data()
{
    QTest::addColumn<int>("index");
    for (std::size_t k = 0; k < tableCases().size(); ++k)
        QTest::newRow(
            qPrintable(QString::number(k) + QLatin1Char(' ') + describeCase(tableCases()[k])))
            << static_cast<int>(k);
}

// Every row agrees with JavaScript, except the rows of the documented differences, which must
// still differ (a row that starts to agree is a change worth knowing about).
void TestJsDifferential::table()
{
    if (!m_skipReason.isEmpty())
        QSKIP(qPrintable(m_skipReason));
    QFETCH(int, index);
    const Case& c = m_table[static_cast<std::size_t>(index)];
    const Outcome ours = runOurs(c);
    const Outcome& js = m_tableJs[static_cast<std::size_t>(index)];
    const QString both = QStringLiteral("\n   ours: %1\n     js: %2").arg(show(ours), show(js));
    // A row without a documented reason must agree with JavaScript. A documented row must still
    // differ.
    if (c.knownDifference == nullptr)
        QVERIFY2(ours == js, qPrintable(QStringLiteral("differs from JavaScript") + both));
    else
        QVERIFY2(!(ours == js),
                 qPrintable(QStringLiteral("documented difference (%1) no longer differs")
                                .arg(QString::fromUtf8(c.knownDifference)) +
                            both));
}

// The table as a whole: how many rows agree, and that every row that does not is documented.
void TestJsDifferential::tableFigures()
{
    if (!m_skipReason.isEmpty())
        QSKIP(qPrintable(m_skipReason));
    // The percentages are reported both over all rows and over the rows both sides accept, where
    // refusals cannot count as agreement.
    std::size_t agree = 0, bothAccept = 0, agreeBothAccept = 0;
    std::map<std::string, int> reasons;
    for (std::size_t k = 0; k < m_table.size(); ++k) {
        const Outcome ours = runOurs(m_table[k]);
        const bool same = ours == m_tableJs[k];
        agree += same ? 1 : 0;
        if (ours.ok && m_tableJs[k].ok) {
            ++bothAccept;
            agreeBothAccept += same ? 1 : 0;
        }
        if (!same) {
            // Any disagreeing row without a documented reason fails here.
            QVERIFY2(m_table[k].knownDifference != nullptr, qPrintable(describeCase(m_table[k])));
            ++reasons[m_table[k].knownDifference];
        }
    }
    qInfo("table: %zu rows, %zu agree (%.1f%%); both accept %zu, of them %zu agree (%.1f%%)",
          m_table.size(), agree,
          100.0 * static_cast<double>(agree) / static_cast<double>(m_table.size()), bothAccept,
          agreeBothAccept,
          100.0 * static_cast<double>(agreeBothAccept) / static_cast<double>(bothAccept));
    // The map prints reasons in text order, each with its count of rows.
    for (const auto& [reason, count] : reasons)
        qInfo("  differs by decision, %d rows: %s", count, reason.c_str());
}

void TestJsDifferential::randomExpressions()
{
    if (!m_skipReason.isEmpty())
        QSKIP(qPrintable(m_skipReason));
    // Cases refused by both sides fall into none of the branches below and are counted only in the
    // total.
    std::size_t bothAccept = 0, agree = 0, onlyOurs = 0, onlyJs = 0;
    QStringList differences;
    // What PCRE2 says where only JavaScript accepts, with the first such case.
    std::map<std::string, std::pair<int, QString>> refusals;
    for (std::size_t k = 0; k < m_random.size(); ++k) {
        const Outcome ours = runOurs(m_random[k]);
        const Outcome& js = m_randomJs[k];
        if (ours.ok && js.ok) {
            ++bothAccept;
            if (ours == js)
                ++agree;
            else if (differences.size() < 40)
                differences
                    << describeCase(m_random[k]) +
                           QStringLiteral("\n   ours: %1\n     js: %2").arg(show(ours), show(js));
        } else if (ours.ok) {
            ++onlyOurs;
            if (differences.size() < 40)
                differences
                    << describeCase(m_random[k]) +
                           QStringLiteral("\n   ours: %1\n     js: %2").arg(show(ours), show(js));
        } else if (js.ok) {
            ++onlyJs;
            // The key drops the " at offset" tail, so refusals that differ only in position share
            // one entry. The first case that creates the entry is kept as its example.
            auto& [count, example] = refusals[ours.error.substr(0, ours.error.rfind(" at "))];
            if (count++ == 0)
                example = describeCase(m_random[k]);
        }
    }
    const double ratio =
        bothAccept == 0 ? 0.0 : static_cast<double>(agree) / static_cast<double>(bothAccept);
    qInfo("random set: %zu cases, both accept %zu, agree %zu (%.2f%%); only ours accepts %zu, only "
          "JavaScript accepts %zu",
          m_random.size(), bothAccept, agree, 100.0 * ratio, onlyOurs, onlyJs);
    for (const auto& [reason, seen] : refusals)
        qInfo("only JavaScript accepts, %d times: %s, as in %s", seen.first, reason.c_str(),
              qPrintable(seen.second));
    for (const QString& d : differences)
        qInfo("%s", qPrintable(d));
    // At least half the random cases must be accepted by both sides, so the ratio below rests on
    // enough cases.
    QVERIFY(bothAccept >= m_random.size() / 2);
    // An agreement of 99.5% allows, for example, 50 disagreements in 10000 cases accepted by both.
    QVERIFY2(ratio >= 0.995,
             qPrintable(QStringLiteral("agreement %1%").arg(100.0 * ratio, 0, 'f', 2)));
}

// The JIT and the interpreter give the same answers over the whole table and random set, and
// so do engine calls split into the smallest stretches of start positions.
void TestJsDifferential::resultsDoNotDependOnTheJit()
{
    std::vector<Case> all = m_table;
    all.insert(all.end(), m_random.begin(), m_random.end());
    // startsPerCall = 0 is the unsplit baseline that split runs are compared with.
    nimra::regex::SearchLimits oneCall;
    oneCall.startsPerCall = 0;
    // This test does not look at m_skipReason, because it compares the program with itself and
    // needs no node.
    for (const Case& c : all) {
        const Outcome withJit = runOurs(c, true, oneCall);
        const Outcome without = runOurs(c, false, oneCall);
        QVERIFY2(withJit == without,
                 qPrintable(describeCase(c) + QStringLiteral("\n   jit: %1\n interp: %2")
                                                  .arg(show(withJit), show(without))));
        for (const bool jit : {true, false}) {
            const Outcome split = runOurs(c, jit, tinyCalls());
            // The split run must equal the JIT baseline, and it must also give exactly the refusal
            // message of the unsplit run with the same JIT setting. The messages may therefore
            // differ between the JIT and the interpreter, but not between split and unsplit runs.
            QVERIFY2(split == withJit && split.error == (jit ? withJit : without).error,
                     qPrintable(describeCase(c) + QStringLiteral("\n   one call: %1\n   split (%2): %3")
                                                      .arg(show(withJit), jit ? QStringLiteral("jit") : QStringLiteral("interpreter"), show(split))));
        }
    }
}

// The test runs without a GUI application object.
QTEST_GUILESS_MAIN(TestJsDifferential)
#include "tst_jsdifferential.moc"
