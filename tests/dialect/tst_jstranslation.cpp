// The default dialect's own rules, pinned without node: where lines end, what the replacement's
// $<name> gives, the differences kept on purpose, compile errors pointing into the user's text,
// the JIT's fault avoided, and which nodes of the expression model JavaScript lacks.
#include "expression/ExpressionModel.h"
#include "dialect/ExpressionCheck.h"
#include "dialect/JsTranslation.h"
#include "regex/RegexObject.h"

#include <QtTest>

#include <random>

using namespace nimra::regex;

namespace {

// "start-end" of every match, groups after a colon ("u" for a group that did not take part),
// matches separated by spaces; "refused" when the expression does not compile.
QString offsets(RegexObject& re, const QString& pattern, const QString& subject,
                const QString& flags, bool jit = true)
{
    // Set on every call, so one RegexObject can run an expression with the JIT and then without
    // it, as the backreference rows do; the mode never depends on what an earlier call left.
    re.setJitAllowed(jit);
    // The letters map onto the three flags: no 'i' means case-sensitive, 'm' turns on multiline
    // and 'g' asks for every match instead of the first. A false return is read as a compile
    // failure and becomes "refused", the form the kept-differences rows use for rejected
    // expressions.
    if (!re.Search(pattern.toStdString(), subject.toStdString(), !flags.contains(QLatin1Char('i')),
                   flags.contains(QLatin1Char('m')), flags.contains(QLatin1Char('g'))))
        return QStringLiteral("refused");
    const auto set = re.matches();
    QStringList rows;
    // With no match the loop never runs and the result is "", which rows use for "compiled, found
    // nothing", apart from "refused".
    for (std::size_t i = 0; i < set->count(); ++i) {
        QString row = QStringLiteral("%1-%2").arg(set->start(i)).arg(set->end(i));
        // Groups are numbered from 1; the whole match is already written as the row's start-end.
        for (std::size_t j = 1; j <= set->groupCount(); ++j) {
            const std::string_view g = set->group(i, j);
            // A group that did not take part has a null data pointer; one that matched empty text
            // still points into the subject and prints as ":0-0". Offsets are the distance from
            // the start of the match set's own subject, so the views must point into that buffer.
            row += g.data() == nullptr
                       ? QStringLiteral(":u")
                       : QStringLiteral(":%1-%2")
                             .arg(g.data() - set->subject().data())
                             .arg(g.data() - set->subject().data() + static_cast<long>(g.size()));
        }
        rows << row;
    }
    // Matches are joined by single spaces: "0-0 2-2 3-3" for three empty matches.
    return rows.join(QLatin1Char(' '));
}

// The node of tree whose span is exactly the first occurrence of text in the expression.
std::vector<int> nodesSpanning(const ExpressionTree& tree, const std::string& text)
{
    // Only the first occurrence counts, so a row must name text that first appears where the
    // wanted node is. Absent text gives npos, and callers treat an empty result as a failed row.
    const std::size_t begin = tree.pattern.find(text);
    std::vector<int> out;
    // Every node with exactly this span is kept, not just the first, and the callers pass a row if
    // any of them has the property; for "a++b" and "a++" the span is bytes 0 to 3.
    for (std::size_t k = 0; k < tree.nodes.size(); ++k)
        if (tree.nodes[k].begin == begin && tree.nodes[k].end == begin + text.size())
            out.push_back(static_cast<int>(k));
    return out;
}

} // namespace

// Qt's data-driven form: each name_data slot declares columns and rows, and the slot of the same
// name runs once per row after QFETCH reads it. The two slots without a _data partner build their
// own inputs.
class TestJsTranslation : public QObject {
    Q_OBJECT
private slots:
    void lineTerminators_data();
    void lineTerminators();
    void javascriptMeaning_data();
    void javascriptMeaning();
    void keptDifferences_data();
    void keptDifferences();
    void namedGroupsInReplacements_data();
    void namedGroupsInReplacements();
    void errorPointsIntoTheUsersText_data();
    void errorPointsIntoTheUsersText();
    void quantifiedBackreferenceDoesNotDependOnTheJit_data();
    void quantifiedBackreferenceDoesNotDependOnTheJit();
    void plainExpressionsPassUnchanged();
    void anyExpressionIsHandledCalmly();
    void javascriptLacks_data();
    void javascriptLacks();
    void javascriptReadsAsLetter_data();
    void javascriptReadsAsLetter();
};

// LF, CR, U+2028 and U+2029 each end a line, and CR LF is two of them, exactly as in JavaScript:
// every position between two terminators is a line start and a line end, the one between CR and
// LF included, for ^ and $ as for the step after an empty match, \B and lookarounds.
void TestJsTranslation::lineTerminators_data()
{
    // The expected column is in offsets()'s format: byte offsets, matches separated by spaces.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("expected");

    // In "a\n" the LF at byte 1 makes byte 2, the end of the text, a line start too, so ^ finds 0
    // and 2.
    QTest::newRow("^ after a final line break") << "^"
                                                << "a\n"
                                                << "gm"
                                                << "0-0 2-2";
    // Trace over "a\r\nb": 0 is the text start, 2 follows the CR at byte 1, 3 follows the LF at
    // byte 2; byte 1 follows 'a' and is no line start.
    QTest::newRow("^ between CR and LF") << "^"
                                         << "a\r\nb"
                                         << "gm"
                                         << "0-0 2-2 3-3";
    // With the pair at the very start, bytes 1 and 2 both follow a terminator, so ^ adds them to
    // 0.
    QTest::newRow("^ at a leading CR LF") << "^"
                                          << "\r\nx"
                                          << "gm"
                                          << "0-0 1-1 2-2";
    // $ holds before the CR (1), before the LF (2) and at the end (4); byte 3 is followed by 'b'.
    QTest::newRow("$ before CR and before LF") << "$"
                                               << "a\r\nb"
                                               << "gm"
                                               << "1-1 2-2 4-4";
    // Bytes are a 0, CR 1, LF 2, CR 3, LF 4, b 5; ^$ needs a terminator or an end on both sides,
    // which holds at 2, 3 and 4.
    QTest::newRow("empty lines of CR LF text") << "^$"
                                               << "a\r\n\r\nb"
                                               << "gm"
                                               << "2-2 3-3 4-4";
    // The anchors fall on the pair's edges, so "ab" at 0-2 and "cd" at 4-6 come back whole; at 2
    // and 3 \w+ finds no letter.
    QTest::newRow("whole lines of CR LF text") << "^\\w+$"
                                               << "ab\r\ncd"
                                               << "gm"
                                               << "0-2 4-6";
    // Bytes: 'a' 0, U+2028 1-3, 'b' 4, U+2029 5-7, 'c' 8, U+0085 9-10, 'd' 11. Line starts come at
    // 4 and 8, and 11 is absent because U+0085 does not end a line here.
    QTest::newRow("U+2028 and U+2029 end lines")
        << "^" << QStringLiteral("a\u2028b\u2029c\u0085d") << "gm"
        << "0-0 4-4 8-8";
    // The text holds no word character, so no position is a word boundary and \B matches at 0, 1
    // and 2, the middle of the pair included.
    QTest::newRow("\\B inside CR LF") << "\\B"
                                      << "\r\n"
                                      << "g"
                                      << "0-0 1-1 2-2";
    // Only byte 2 is followed by an LF; the CR at byte 1 does not satisfy the lookahead.
    QTest::newRow("lookahead at the LF of CR LF") << "(?=\\n)"
                                                  << "a\r\nb"
                                                  << "g"
                                                  << "2-2";
    // After the empty match at 0 the search moves on to 1, between CR and LF, instead of stepping
    // over the pair, and then to the end at 2.
    QTest::newRow("empty matches step into CR LF") << "x*"
                                                   << "\r\n"
                                                   << "g"
                                                   << "0-0 1-1 2-2";
    // Bytes: CR 0, LF 1, U+2028 2-4, U+2029 5-7, U+0085 8-9. The dot refuses the first four and
    // takes only U+0085, giving 8-10.
    QTest::newRow("dot stops at every terminator")
        << "." << QStringLiteral("\r\n\u2028\u2029\u0085") << "g"
        << "8-10";
    // Over LF-only text PCRE2's own ., ^ and $ stand in for the rewritten ones: same answers.
    QTest::newRow("lines of LF-only text") << "^\\w+$"
                                           << "ab\ncd\n"
                                           << "gm"
                                           << "0-2 3-5";
    // "a\n\n" has line starts at 0, 2 between the two LFs, and 3, the end after the final LF.
    QTest::newRow("^ after a final LF in LF-only text") << "^"
                                                        << "a\n\n"
                                                        << "gm"
                                                        << "0-0 2-2 3-3";
    // ".+" takes "ab" (0-2), stops at the LF, then runs over the three-byte CJK character (3-5)
    // and U+0085 (6-7) to 8, since U+0085 does not stop it.
    QTest::newRow("dot over LF-only text") << ".+" << QStringLiteral("ab\n中\u0085") << "g"
                                           << "0-2 3-8";
    // Without m, $ is only the end of the text, so the 'a' before the LF is passed over and only
    // the final 'a' at 2-3 matches.
    QTest::newRow("$ without multiline only at the very end") << "a$"
                                                              << "a\na"
                                                              << "g"
                                                              << "2-3";
}

void TestJsTranslation::lineTerminators()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(QString, flags);
    QFETCH(QString, expected);
    RegexObject re;
    // A fresh RegexObject for each row, with the JIT allowed since offsets() defaults to it.
    QCOMPARE(offsets(re, pattern, subject, flags), expected);
}

void TestJsTranslation::javascriptMeaning_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("expected");

    // U+3000 is three bytes, so \s finds 1-4 and nothing at the 'a'.
    QTest::newRow("\\s is JavaScript's white space") << "\\s" << QStringLiteral("a\u3000") << "g"
                                                     << "1-4";
    // U+00A0 (two bytes), U+FEFF (three) and U+202F (three) are all white space here, one run of 8
    // bytes.
    QTest::newRow("\\s takes no-break and byte-order mark")
        << "\\s+" << QStringLiteral("\u00a0\ufeff\u202f") << "g"
        << "0-8";
    QTest::newRow("\\S in a class leaves U+3000 out")
        << "[a\\S]+" << QStringLiteral("a\u3000b") << "g"
        << "0-1 4-5";
    // Negating \S gives white space: the ideographic space (1-4) and the ASCII space (4-5) join
    // into 1-5.
    QTest::newRow("[^\\S] is white space") << "[^\\S]+" << QStringLiteral("a\u3000 b") << "g"
                                           << "1-5";
    // \v takes the vertical tab at byte 1 and neither LF nor CR.
    QTest::newRow("\\v is only U+000B") << "\\v"
                                        << "\n\x0b\r"
                                        << "g"
                                        << "1-2";
    // Escapes with no meaning here stand for their letter: \z is the 'z' at 2-3.
    QTest::newRow("\\z is the letter") << "\\z"
                                       << "a z"
                                       << "g"
                                       << "2-3";
    QTest::newRow("\\A\\h\\K are letters") << "\\A\\h\\K"
                                           << "AhK"
                                           << "g"
                                           << "0-3";
    // \Q starts no quoting: it is the letter Q and the dot stays a wildcard, so "Qabc" matches
    // whole.
    QTest::newRow("\\Q quotes nothing") << "\\Qa.c"
                                        << "Qabc"
                                        << "g"
                                        << "0-4";
    // \p{L} is 'p' followed by the literal "{L}", found at 2-6.
    QTest::newRow("\\p{L} is p{L}") << "\\p{L}"
                                    << "a p{L}"
                                    << "g"
                                    << "2-6";
    QTest::newRow("\\c before a digit is a backslash and c") << "\\c1"
                                                             << "\\c1"
                                                             << "g"
                                                             << "0-3";
    // With no group defined, \1 is an octal escape for the byte 0x01.
    QTest::newRow("\\1 without groups is octal") << "\\1"
                                                 << "\x01"
                                                 << "g"
                                                 << "0-1";
    QTest::newRow("\\u{41} repeats u") << "\\u{2}"
                                       << "Auu"
                                       << "g"
                                       << "1-3";
    // An empty class matches nothing; under * it is taken zero times, leaving "ab".
    QTest::newRow("repeated empty class") << "a[]*b"
                                          << "ab"
                                          << "g"
                                          << "0-2";
    // A negative lookbehind of a class that matches nothing always succeeds, so the 'a' matches.
    QTest::newRow("empty class in lookbehind") << "(?<![])a"
                                               << "a"
                                               << "g"
                                               << "0-1";
    QTest::newRow("[^] matches line breaks") << "a[^]b"
                                             << "a\nb"
                                             << "g"
                                             << "0-3";
    // A hyphen right after \d cannot close a range, so it is a literal and the class takes '1',
    // '-' and 'z'.
    QTest::newRow("hyphen beside a class escape") << "[\\d-z]+"
                                                  << "1-z"
                                                  << "g"
                                                  << "0-3";
    // "[[:alpha:]" is one class of its characters and the final ']' is literal, so "a]" is a
    // single match.
    QTest::newRow("[[:alpha:]] is a class and a ]") << "[[:alpha:]]"
                                                    << "a]"
                                                    << "g"
                                                    << "0-2";
    // Inside (*pla: \z is still the letter: the lookahead needs a 'z' next, so only the 'a' at 1
    // matches.
    QTest::newRow("escapes in (*pla: are letters") << "a(*pla:\\z)"
                                                   << "aaz"
                                                   << "g"
                                                   << "1-2";
    // The group inside (*pla: is group 1: it captures 0-1 without consuming, then \1 takes that
    // 'a', giving match 0-1 with group 0-1.
    QTest::newRow("a group in (*pla: counts for backreferences") << "(*pla:(a))\\1"
                                                                 << "ab"
                                                                 << "g"
                                                                 << "0-1:0-1";
}

void TestJsTranslation::javascriptMeaning()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(QString, flags);
    QFETCH(QString, expected);
    RegexObject re;
    QCOMPARE(offsets(re, pattern, subject, flags), expected);
}

// Where the program still differs from JavaScript, by decision (README, dialect section).
void TestJsTranslation::keptDifferences_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("javascript");

    // Without g only the first match counts: the loop's first pass captures 'a' at 0-1, the second
    // takes 'b', and group 1 keeps 0-1 where JavaScript leaves it unset.
    QTest::newRow("captures are not reset on each repetition") << "(?:(a)|b)+"
                                                               << "ab"
                                                               << ""
                                                               << "0-2:0-1"
                                                               << "0-2:u";
    // On "b", (a*) matches empty at 0; that empty pass ends the loop and the group keeps 0-0.
    QTest::newRow("an empty iteration ends a loop, keeping its capture") << "(a*)*"
                                                                         << "b"
                                                                         << ""
                                                                         << "0-0:0-0"
                                                                         << "0-0:u";
    // U+212A is three bytes, so the case-insensitive 'k' matches 0-3.
    QTest::newRow("ignoring case folds the Kelvin sign") << "k" << QStringLiteral("\u212a") << "gi"
                                                         << "0-3"
                                                         << "";
    QTest::newRow("ignoring case folds long s") << "s" << QStringLiteral("\u017f") << "gi"
                                                << "0-2"
                                                << "";
    // The emoji is one character of four bytes, so one dot takes 0-4.
    QTest::newRow("a character beyond U+FFFF is one character")
        << "." << QStringLiteral("\U0001F600") << "g"
        << "0-4"
        << "two halves";
    QTest::newRow("lookbehind must have a bounded length") << "(?<=a+)b"
                                                           << "aab"
                                                           << "g"
                                                           << "refused"
                                                           << "2-3";
    QTest::newRow("possessive quantifiers are accepted") << "a++b"
                                                         << "aab"
                                                         << "g"
                                                         << "0-3"
                                                         << "refused";
    // Accepted, yet nothing is found in "abc": the atomic group settles on 'a', 'c' then fails at
    // 'b' and "ab" is never tried, so the expected string is empty.
    QTest::newRow("atomic groups are accepted") << "(?>a|ab)c"
                                                << "abc"
                                                << "g"
                                                << ""
                                                << "refused";
    QTest::newRow("inline options are accepted") << "(?i)a"
                                                 << "A"
                                                 << "g"
                                                 << "0-1"
                                                 << "refused";
}

void TestJsTranslation::keptDifferences()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(QString, flags);
    QFETCH(QString, expected);
    RegexObject re;
    QCOMPARE(offsets(re, pattern, subject, flags), expected);
}

void TestJsTranslation::namedGroupsInReplacements_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");

    // "$<n>" puts 'b' back in its place, leaving the text unchanged.
    QTest::newRow("named group") << "(?<n>b)"
                                 << "abc"
                                 << "$<n>"
                                 << "abc";
    // Names can be used in any order: "2026-12" becomes "12/2026".
    QTest::newRow("names in any order") << "(?<y>\\d{4})-(?<m>\\d\\d)"
                                        << "2026-12"
                                        << "$<m>/$<y>"
                                        << "12/2026";
    QTest::newRow("unknown name is nothing") << "(?<n>b)"
                                             << "abc"
                                             << "[$<m>]"
                                             << "a[]c";
    // (?<n>x)? takes no part before 'b', so $<n> yields nothing between the brackets.
    QTest::newRow("unset group is nothing") << "(?<n>x)?b"
                                            << "abc"
                                            << "[$<n>]"
                                            << "a[]c";
    // Without a closing '>' the text "$<n" is copied as it stands.
    QTest::newRow("without a closing > it stays") << "(?<n>b)"
                                                  << "abc"
                                                  << "$<n"
                                                  << "a$<nc";
    // In an expression with no named groups "$<n>" is plain text.
    QTest::newRow("without named groups it stays") << "(b)"
                                                   << "abc"
                                                   << "$<n>"
                                                   << "a$<n>c";
    // Names and text beyond ASCII work alike: the matched character is replaced by two copies of
    // itself.
    QTest::newRow("Chinese name") << QStringLiteral("(?<名>中)") << QStringLiteral("中文")
                                  << QStringLiteral("$<名>$<名>") << QStringLiteral("中中文");
}

void TestJsTranslation::namedGroupsInReplacements()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    RegexObject re;
    // Case-sensitive, not multiline, global; Search must return true before Substitute rewrites
    // the subject with the replacement.
    QVERIFY(re.Search(pattern.toStdString(), subject.toStdString(), true, false, true));
    QCOMPARE(QString::fromStdString(re.Substitute(replacement.toStdString())), expected);
}

// Each rewritten expression fails at the same place as a plain one of the same layout: the error
// offset is the user's, not the translation's.
void TestJsTranslation::errorPointsIntoTheUsersText_data()
{
    // plain has the same layout as pattern, each byte of a rewritten construct written as 'x', so
    // a faithful error offset lands on the same byte in both.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<bool>("multiline");

    // Both texts are six bytes ending in the same unclosed group.
    QTest::newRow("missing ) after \\s") << "\\s\\S.("
                                         << "xxxxx(" << false;
    QTest::newRow("range out of order after rewrites") << "\\s\\z[z-a]"
                                                       << "xxxx[z-a]" << false;
    // "[\s]" and "[xx]" have the same length, as do "\S z-a" and "xx z-a", so the bad range sits
    // at the same bytes.
    QTest::newRow("class with \\s then a bad range") << "[\\s][\\S z-a]"
                                                     << "[xx][xx z-a]" << false;
    QTest::newRow("lookbehind after anchors") << "^.$(?<=a+)"
                                              << "xxx(?<=a+)" << true;
    // "[]" and "xx" are two bytes each before the bad {2,1}.
    QTest::newRow("empty class before a bad quantifier") << "[]a{2,1}"
                                                         << "xxa{2,1}" << false;
    QTest::newRow("unmatched ) at the end") << "\\v\\h)"
                                            << "xxxx)" << false;
}

void TestJsTranslation::errorPointsIntoTheUsersText()
{
    QFETCH(QString, pattern);
    QFETCH(QString, plain);
    QFETCH(bool, multiline);
    RegexObject re;
    // The plain text is compiled first; its offset and message are what the rewritten one must
    // report. An empty subject and no g are used, since only compilation is tested.
    QVERIFY(!re.Search(plain.toStdString(), "", true, multiline, false));
    const std::size_t expected = re.errorOffset();
    const std::string message = re.errorMessage();
    // Same multiline flag for both compiles, so the expression text is the only difference.
    QVERIFY(!re.Search(pattern.toStdString(), "", true, multiline, false));
    QCOMPARE(re.errorMessage(), message);
    QCOMPARE(re.errorOffset(), expected);
    // The offset must also lie within the user's own UTF-8 bytes, the end included.
    QVERIFY(re.errorOffset() <= static_cast<std::size_t>(pattern.toUtf8().size()));
}

// PCRE2 10.42's JIT finds no match for a repeated backreference to an unset group where the
// interpreter and JavaScript match; such expressions run in the interpreter.
void TestJsTranslation::quantifiedBackreferenceDoesNotDependOnTheJit_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("expected");

    // Group 1 is unset, the repeated \1 matches empty, and 'b' gives 0-1 with group "u".
    QTest::newRow("\\1+") << "(a)?\\1+b"
                          << "b"
                          << "0-1:u";
    QTest::newRow("\\1*") << "(a)?\\1*b"
                          << "b"
                          << "0-1:u";
    // {2,} needs two repetitions at least, which empty matches of the unset reference still
    // supply.
    QTest::newRow("\\1{2,}") << "(a)?\\1{2,}c"
                             << "c"
                             << "0-1:u";
    QTest::newRow("named") << "(?<n>a)?\\k<n>+b"
                           << "b"
                           << "0-1:u";
    // With the group set: (a) at 0-1, \1+ takes 1-2, 'b' 2-3, giving 0-3 with group 0-1.
    QTest::newRow("set group") << "(a)?\\1+b"
                               << "aab"
                               << "0-3:0-1";
}

void TestJsTranslation::quantifiedBackreferenceDoesNotDependOnTheJit()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(QString, expected);
    RegexObject re;
    // The same RegexObject runs first with the JIT allowed, then without; both must give the row's
    // answer.
    QCOMPARE(offsets(re, pattern, subject, QString(), true), expected);
    QCOMPARE(offsets(re, pattern, subject, QString(), false), expected);
}

void TestJsTranslation::plainExpressionsPassUnchanged()
{
    for (const char* plain :
         {"abc(d)|e", "(?<n>\\d+)\\k<n>", "[a-z\\w]+?\\b", "x{2,3}(?=y)(?<!z)\\u4e2d\\x41"}) {
        // Expressions with nothing to rewrite come back byte for byte, and the span list stays
        // empty.
        const JsTranslation t = translateJavaScript(plain, true);
        QCOMPARE(t.text, std::string(plain));
        QVERIFY(t.spans.empty());
    }
}

// Random text made of the dialect's own pieces: nothing crashes, a refusal points inside the
// expression, and an accepted one has the groups the expression model counts (where the
// model's PCRE2 reading and JavaScript's agree on what a group is).
void TestJsTranslation::anyExpressionIsHandledCalmly()
{
    // Pieces are syntax characters, letters that form escapes after a backslash, digits for counts
    // and references, a multi-byte character, CR and LF.
    static const char* const pieces[] = {"a",  "\\", "(", ")", "[", "]", "^", "$", ".",
                                         "*",  "+",  "?", "{", "}", "1", "2", ",", "|",
                                         "-",  ":",  "<", ">", "=", "!", "n", "s", "S",
                                         "v",  "c",  "u", "k", "z", "p", "0", "8", "\xE4\xB8\xAD",
                                         "\r", "\n"};
    // The fixed seed gives the same 20000 patterns on every run, so a failing pattern recurs and
    // QVERIFY2 prints it.
    std::mt19937 random(7);
    RegexObject re;
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string pattern;
        // Each pattern has 1 to 12 pieces; multi-byte pieces make its byte length larger.
        const int length = std::uniform_int_distribution<int>(1, 12)(random);
        for (int k = 0; k < length; ++k)
            pattern += pieces[std::uniform_int_distribution<int>(0, std::size(pieces) - 1)(random)];
        // Odd rounds compile as multiline, even rounds not.
        const bool multiline = (round & 1) != 0;
        // The subject holds CR LF, a space, a digit and a multi-byte character, so line, word and
        // class rewrites all meet matching input.
        if (!re.Search(pattern, "a\r\nb 1\xE4\xB8\xAD", true, multiline, true)) {
            // A refusal only has its offset checked: within the pattern's bytes, the end included.
            QVERIFY2(re.errorOffset() <= pattern.size(), pattern.c_str());
            continue;
        }
        ++accepted;
        // Patterns with \Q or "[:" are left out of the group comparison, as are those the model
        // cannot read.
        const ExpressionTree tree = readExpression(pattern, {false, multiline});
        const bool comparable = tree.ok && pattern.find("\\Q") == std::string::npos &&
                                pattern.find("[:") == std::string::npos;
        // Counts are compared only when a match set exists.
        if (comparable && re.matches())
            QVERIFY2(re.matches()->groupCount() == static_cast<std::size_t>(tree.captureCount),
                     pattern.c_str());
    }
    // At least 1000 accepted patterns keep the group comparison from passing on a handful of
    // samples.
    QVERIFY(accepted > 1000);
}

void TestJsTranslation::javascriptLacks_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("lacks");

    // Contrasting rows sit side by side: "a++" is flagged, "a+" and "a+?" are not.
    QTest::newRow("possessive") << "a++b"
                                << "a++" << true;
    QTest::newRow("greedy") << "a+b"
                            << "a+" << false;
    QTest::newRow("lazy") << "a+?b"
                          << "a+?" << false;
    QTest::newRow("atomic group") << "(?>ab)c"
                                  << "(?>ab)" << true;
    QTest::newRow("non-capturing group") << "(?:ab)c"
                                         << "(?:ab)" << false;
    QTest::newRow("named group") << "(?<n>ab)"
                                 << "(?<n>ab)" << false;
    QTest::newRow("Python-style named group") << "(?P<n>ab)"
                                              << "(?P<n>ab)" << true;
    QTest::newRow("inline options") << "(?i)a"
                                    << "(?i)" << true;
    QTest::newRow("group with options") << "(?i:a)"
                                        << "(?i:a)" << true;
    QTest::newRow("comment") << "a(?#note)b"
                             << "(?#note)" << true;
    QTest::newRow("conditional") << "(a)?(?(1)b|c)"
                                 << "(?(1)b|c)" << true;
    QTest::newRow("verb") << "a(*FAIL)"
                          << "(*FAIL)" << true;
    QTest::newRow("recursion") << "a(?R)?"
                               << "(?R)" << true;
    // A repeated lookbehind is flagged while the repeated lookahead two rows down is not.
    QTest::newRow("repeated lookbehind") << "(?<=a)*b"
                                         << "(?<=a)*" << true;
    QTest::newRow("repeated lookahead") << "(?=a)*a"
                                        << "(?=a)*" << false;
    QTest::newRow("lookbehind") << "(?<=a)b"
                                << "(?<=a)" << false;
    QTest::newRow("backreference") << "(a)\\1"
                                   << "\\1" << false;
    QTest::newRow("Python-style backreference") << "(?<n>a)(?P=n)"
                                                << "(?P=n)" << true;
    // \K is read as the letter, so nothing here is lacking.
    QTest::newRow("\\K is only a letter") << "a\\Kb"
                                          << "\\K" << false;
}

void TestJsTranslation::javascriptLacks()
{
    QFETCH(QString, pattern);
    QFETCH(QString, node);
    QFETCH(bool, lacks);
    // The expression is read with default options, unlike the fuzz test's multiline reading.
    const ExpressionTree tree = readExpression(pattern.toStdString());
    const std::vector<int> nodes = nodesSpanning(tree, node.toStdString());
    QVERIFY2(!nodes.empty(), "no node has that span");
    bool any = false;
    // The row passes if any node sharing the span has the property.
    for (int n : nodes)
        any = any || nimra::regex::javascriptLacks(tree, n);
    QCOMPARE(any, lacks);
}

void TestJsTranslation::javascriptReadsAsLetter_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("letter");

    QTest::newRow("\\z") << "a\\z"
                         << "\\z" << true;
    QTest::newRow("\\A") << "\\Aa"
                         << "\\A" << true;
    QTest::newRow("\\h") << "\\h"
                         << "\\h" << true;
    QTest::newRow("\\p{L}") << "\\p{L}"
                            << "\\p{L}" << true;
    QTest::newRow("\\e") << "\\e"
                         << "\\e" << true;
    QTest::newRow("\\d") << "\\d"
                         << "\\d" << false;
    QTest::newRow("\\s") << "\\s"
                         << "\\s" << false;
    QTest::newRow("\\u4e2d") << "\\u4e2d"
                             << "\\u4e2d" << false;
    QTest::newRow("\\cJ") << "\\cJ"
                          << "\\cJ" << false;
    // A class counts as soon as it holds such an escape: "[a\h]" is flagged, "[a\w]" is not.
    QTest::newRow("class with \\h") << "[a\\h]"
                                    << "[a\\h]" << true;
    QTest::newRow("class with \\w") << "[a\\w]"
                                    << "[a\\w]" << false;
    // ^ is an anchor in both dialects, never a letter.
    QTest::newRow("^") << "^a"
                       << "^" << false;
}

void TestJsTranslation::javascriptReadsAsLetter()
{
    QFETCH(QString, pattern);
    QFETCH(QString, node);
    QFETCH(bool, letter);
    const ExpressionTree tree = readExpression(pattern.toStdString());
    const std::vector<int> nodes = nodesSpanning(tree, node.toStdString());
    QVERIFY2(!nodes.empty(), "no node has that span");
    bool any = false;
    for (int n : nodes)
        any = any || nimra::regex::javascriptReadsAsLetter(tree, n);
    QCOMPARE(any, letter);
}

// Defines main, which runs the slots of TestJsTranslation in the order they are declared.
QTEST_GUILESS_MAIN(TestJsTranslation)
#include "tst_jstranslation.moc"
