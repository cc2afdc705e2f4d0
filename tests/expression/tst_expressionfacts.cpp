/*
 * Data-driven Qt tests for analyseExpression. Each row reads a pattern with readExpression,
 * requires the read to succeed, then flattens one fact of the result into a string or bool and
 * compares it with the row. Line-break rows check canMatchLineBreak, literal rows encode the
 * RequiredLiteral list, and overlap rows print each QuantifierOverlap through the tree's textOf. A
 * last test checks the facts given for a pattern that is refused.
 */
#include "expression/ExpressionModel.h"
#include "dialect/ExpressionCheck.h"

#include <QtTest>

using namespace nimra::regex;

namespace {

// Converts with an explicit length, so a view that is not null-terminated, or one holding
// multibyte UTF-8 such as pattern slices, converts whole.
QString q(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// What later work reads off the model: whether a match can hold a line break, the literals every
// match holds, and the quantifiers that can share text (the seed of backtracking warnings).
class TestExpressionFacts : public QObject {
    Q_OBJECT
private slots:
    void lineBreaks_data();
    void lineBreaks();
    void requiredLiterals_data();
    void requiredLiterals();
    void overlaps_data();
    void overlaps();
    void refusedExpressionHasNoFacts();
};

// Rows marked unsure expect true: when the analysis cannot tell whether a line break can be
// matched, it answers that one can.
void TestExpressionFacts::lineBreaks_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("canMatch");

    QTest::newRow("plain text") << "abc" << false;
    QTest::newRow("escaped newline") << "a\\nb" << true;
    QTest::newRow("escaped return in a class") << "[\\r]" << true;
    QTest::newRow("dot") << ".+" << false;
    QTest::newRow("dot matching all") << "(?s).+" << true;
    // (?s:x) scopes dot-all to its own group, so the trailing dot still excludes line ends and the
    // row expects false.
    QTest::newRow("dot all switched off again") << "(?s:x)." << false;
    QTest::newRow("negated class") << "[^a]" << true;
    QTest::newRow("class without line ends") << "[^\\r\\n]+" << false;
    QTest::newRow("white space") << "\\s" << true;
    QTest::newRow("not white space") << "\\S+" << false;
    QTest::newRow("not a word character") << "\\W" << true;
    QTest::newRow("horizontal space") << "\\h" << false;
    QTest::newRow("vertical space") << "\\v" << true;
    QTest::newRow("posix space") << "[[:space:]]" << true;
    QTest::newRow("posix alpha") << "[[:alpha:]]+" << false;
    QTest::newRow("line anchors in multiline") << "(?m)^a$" << false;
    QTest::newRow("newline sequence") << "\\R" << true;
    // A backreference can only repeat what its group matched, so (a+)\1 stays false while (\s)\1
    // is true.
    QTest::newRow("backreference to a group without line ends") << "(a+)\\1" << false;
    QTest::newRow("backreference to a group with them") << "(\\s)\\1" << true;
    // The \n sits in a lookahead and is not consumed, yet the row still expects true.
    QTest::newRow("lookahead sees past the line") << "a(?=\\n)" << true;
    QTest::newRow("unknown property: unsure") << "\\p{L}" << true;
    QTest::newRow("other line ends: unsure") << "(*LF)a" << true;
    // A line end inside a comment, or used as layout in extended mode, is pattern text rather than
    // matched text, so both rows expect false.
    QTest::newRow("comment holding a line end") << "a(?#\n)" << false;
    QTest::newRow("extended-mode layout") << "(?x)a\n b" << false;
    // \n{0} is repeated zero times, so it never reaches the match.
    QTest::newRow("repeated zero times") << "a\\n{0}" << false;
}

void TestExpressionFacts::lineBreaks()
{
    QFETCH(QString, pattern);
    QFETCH(bool, canMatch);
    // Options are left at their defaults, so only inline switches such as (?s) change the answer.
    const ExpressionTree t = readExpression(pattern.toStdString());
    QVERIFY(t.ok);
    QCOMPARE(analyseExpression(t, {}).canMatchLineBreak, canMatch);
}

void TestExpressionFacts::requiredLiterals_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("caseless");
    QTest::addColumn<QString>(
        "expected"); // requirements ";" apart, alternatives "|" apart; "~" caseless

    QTest::newRow("plain text") << "abc" << false << "abc";
    // The small alternation is multiplied out into whole alternatives abd and acd rather than
    // giving the separate requirements a and d.
    QTest::newRow("small alternation multiplies out") << "a(b|c)d" << false << "abd|acd";
    QTest::newRow("text around a class") << "foo\\d+bar" << false << "foo;bar";
    // Case-insensitivity switched on midway makes a requirement that carries the caseless mark; x
    // before (?i) is still folded into the same literal.
    QTest::newRow("inline caseless") << "x(?i)Hello" << false << "xHello~";
    QTest::newRow("toolbar caseless") << "Hello" << true << "Hello~";
    QTest::newRow("top-level alternation") << "cat|dog" << false << "cat|dog";
    QTest::newRow("optional part") << "colou?r" << false << "color|colour";
    // Each branch brings its best literal, foo from foo\d and bar from x+bar, and they come out as
    // bar|foo, not in branch order.
    QTest::newRow("branches bring their best requirement")
        << "(foo\\d|x+bar)" << false << "bar|foo";
    // The branch \d has no literal at all, so nothing is required of every match and the result is
    // empty.
    QTest::newRow("a branch without one: nothing") << "foo|\\d" << false << "";
    // (?:ab)+ must occur at least once, so ab is required, and c is a separate requirement after
    // it.
    QTest::newRow("repeated at least once") << "(?:ab)+c" << false << "ab;c";
    QTest::newRow("exact repeat") << "(ab){2}" << false << "abab";
    QTest::newRow("small class") << "[ab]c" << false << "ac|bc";
    QTest::newRow("quoted text") << "\\Qa.b\\E" << false << "a.b";
    QTest::newRow("may be absent") << "a*" << false << "";
    // Lookahead text, (*ACCEPT) and \K each make the row expect no requirement at all, even for
    // text that does end up in the match.
    QTest::newRow("lookahead text is not in the match") << "(?=abc)\\w+" << false << "";
    QTest::newRow("accept ends a match early") << "a(*ACCEPT)b" << false << "";
    QTest::newRow("\\K moves the start") << "a\\Kb" << false << "";
    QTest::newRow("anchors take no text") << "^ab$" << false << "ab";
}

void TestExpressionFacts::requiredLiterals()
{
    QFETCH(QString, pattern);
    QFETCH(bool, caseless);
    QFETCH(QString, expected);
    // The same caseless flag goes to both the reader and the analysis, so the caseless mark
    // follows the toolbar switch as well as inline (?i).
    const DialectOptions options{caseless, false};
    const ExpressionTree t = readExpression(pattern.toStdString(), options);
    QVERIFY(t.ok);
    QStringList got;
    for (const RequiredLiteral& r : analyseExpression(t, options).required) {
        QStringList alts;
        for (const std::string& a : r.alternatives)
            alts << q(a);
        // One requirement becomes its alternatives joined by '|' plus '~' when caseless; colou?r,
        // for example, gives color|colour.
        got << alts.join(QLatin1Char('|')) + (r.caseless ? QStringLiteral("~") : QString());
    }
    QCOMPARE(got.join(QLatin1Char(';')), expected);
}

void TestExpressionFacts::overlaps_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>(
        "expected"); // outer text > inner text (nested) or outer + inner, then the sample

    // (a+)+ holds a+ directly inside the outer repeat and both can take the same 'a', so one
    // nested overlap with sample a is expected.
    QTest::newRow("repeat of a repeat") << "(a+)+"
                                        << "(a+)+ > a+ : a";
    QTest::newRow("branches matching the same") << "(a|a)*"
                                                << "(a|a)* > a|a : a";
    QTest::newRow("overlapping classes in branches") << "(?:\\w|\\d)+"
                                                     << "(?:\\w|\\d)+ > \\w|\\d : 0";
    // Side-by-side repeats print with ' + ': \d+ and \d* can both take the digit 0.
    QTest::newRow("adjacent repeats") << "\\d+\\d*"
                                      << "\\d+ + \\d* : 0";
    // \s* between the two \d+ can match nothing, so the two repeats still meet and can share the
    // sample 0.
    QTest::newRow("adjacent with optional between") << "\\d+\\s*\\d+"
                                                    << "\\d+ + \\d+ : 0";
    QTest::newRow("optional part beside the inner repeat") << "(\\w+\\s?)*$"
                                                           << "(\\w+\\s?)* > \\w+ : a";
    // .* inside the repeated group can also eat the a that follows it, so the group and .* overlap
    // on a.
    QTest::newRow("inner repeat eats what follows it") << "(.*a){12}"
                                                       << "(.*a){12} > .* : a";
    // The rows from here expect no overlap: the neighbours share no character, a fixed separator
    // fences each iteration, an atomic or possessive form gives nothing back, or the counts are
    // fixed.
    QTest::newRow("distinct neighbours") << "a+b+"
                                         << "";
    QTest::newRow("inner repeat fenced by a separator") << "(a+b)+"
                                                        << "";
    QTest::newRow("separator starts the next iteration") << "(ba+)+"
                                                         << "";
    QTest::newRow("atomic group") << "(?>a+)+"
                                  << "";
    QTest::newRow("possessive inner repeat") << "(a++)+"
                                             << "";
    QTest::newRow("fixed counts") << "a{2}a{3}"
                                  << "";
    QTest::newRow("distinct branches") << "(a|b)*"
                                       << "";
}

void TestExpressionFacts::overlaps()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    const ExpressionTree t = readExpression(pattern.toStdString());
    QVERIFY(t.ok);
    QStringList got;
    // outer and inner are node indices into the tree, so the expected text is exact slices of the
    // pattern as written.
    for (const QuantifierOverlap& o : analyseExpression(t, {}).overlaps) {
        got << q(t.textOf(o.outer)) + (o.nested ? QStringLiteral(" > ") : QStringLiteral(" + ")) +
                   q(t.textOf(o.inner)) + QStringLiteral(" : ") + q(o.sample);
    }
    QCOMPARE(got.join(QLatin1Char(';')), expected);
}

void TestExpressionFacts::refusedExpressionHasNoFacts()
{
    // For a refused expression the facts are the cautious ones: a line break is assumed possible,
    // and no literals or overlaps are reported.
    const ExpressionFacts f = analyseExpression(readExpression("(abc"), {});
    QVERIFY(f.canMatchLineBreak);
    QVERIFY(f.required.empty());
    QVERIFY(f.overlaps.empty());
}

QTEST_GUILESS_MAIN(TestExpressionFacts)
#include "tst_expressionfacts.moc"
