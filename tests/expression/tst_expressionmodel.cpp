/*
 * Checks readExpression's tree against PCRE2 and against fixed pictures of it. agreesWithPcre2
 * runs each pattern through both the model and pcre2Verdict and requires the same acceptance,
 * capture count, error code and error offset, plus a tree that passes brokenShape's structural
 * checks. shapes compares the compact string built by shape, for refused patterns too. Other tests
 * cover group names by number, innermostAt, error details under options, very deep nesting, and
 * the text describeNode gives each node.
 */
#include "expression/ExpressionModel.h"
#include "dialect/ExpressionCheck.h"

#include "Pcre2Reference.h"

#include <QtTest>

using namespace nimra::regex;

namespace {

// Explicit-length UTF-8 conversion, needed for multibyte patterns and for slices that do not end
// in a null.
QString q(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A compact picture of the tree: kinds with their main details and their children.
QString shape(const ExpressionTree& t, int n)
{
    // Works from node n: its own token first, then '!' if the reader marked it invalid, then its
    // children's pictures in brackets, so abc+ gives seq["ab" {1,-1}g["c"]].
    const ExpressionNode& e = t.nodes[static_cast<std::size_t>(n)];
    QString s;
    switch (e.kind) {
    case NodeKind::Sequence:
        s = QStringLiteral("seq");
        break;
    case NodeKind::Alternation:
        s = QStringLiteral("alt");
        break;
    case NodeKind::Literal:
        s = QLatin1Char('"') + q(e.text) + QLatin1Char('"');
        break;
    case NodeKind::CharClass:
        // An unbracketed class is a lone escape such as \W or \p{Greek}, shown by its first item's
        // text; a bracketed one shows the word class followed by its items.
        s = e.bracketed ? QStringLiteral("class") : q(e.items.front().text);
        if (e.negated)
            s += QLatin1Char('^');
        // Items are listed only for bracketed classes. Chars and ranges print as hex code points,
        // so [a-z] becomes 61-7a.
        for (const ClassItem& i : e.items) {
            if (!e.bracketed)
                break;
            s += QLatin1Char(' ');
            switch (i.kind) {
            case ClassItem::Kind::Char:
                s += QString::number(i.first, 16);
                break;
            case ClassItem::Kind::Range:
                s += QString::number(i.first, 16) + QLatin1Char('-') + QString::number(i.last, 16);
                break;
            case ClassItem::Kind::Escape:
                s += q(i.text);
                break;
            case ClassItem::Kind::Posix:
                // A POSIX item prints as a colon and its name, with '^' after it for a negated one
                // such as [:^digit:].
                s += QLatin1Char(':') + q(i.text) + (i.negated ? QStringLiteral("^") : QString());
                break;
            }
        }
        break;
    case NodeKind::AnyChar:
        s = QStringLiteral("any");
        break;
    case NodeKind::Anchor:
        // Anchors print as their numeric value; the shapes rows fix the mapping, with ^ as
        // anchor0, $ as anchor1, \A as anchor2, \z as anchor3, \Z as anchor4 and \G as anchor5.
        s = QStringLiteral("anchor") + QString::number(static_cast<int>(e.anchor));
        break;
    case NodeKind::WordBoundary:
        s = e.negated ? QStringLiteral("nb") : QStringLiteral("b");
        break;
    case NodeKind::Group: {
        // Names are looked up by GroupKind's numeric value, so their order here must follow that
        // enum's order.
        static const char* const kinds[] = {"cap", "nc", "atomic", "la", "nla", "lb", "nlb"};
        s = QLatin1String(kinds[static_cast<int>(e.group)]);
        if (e.group == GroupKind::Capturing)
            s += QLatin1Char('#') + QString::number(e.number);
        if (!e.name.empty())
            s += QLatin1Char('<') + q(e.name) + QLatin1Char('>');
        // A group's own text holds its option letters or the branch-reset bar, shown in
        // parentheses, as in nc(-i) and nc(|).
        if (!e.text.empty())
            s += QLatin1Char('(') + q(e.text) + QLatin1Char(')');
        break;
    }
    case NodeKind::Quantifier: {
        // Letters stand for greedy, lazy and possessive, taken by the mode's numeric value; an
        // unbounded max prints as -1, so a+ shows as {1,-1}g.
        static const char modes[] = {'g', 'l', 'p'};
        s = QStringLiteral("{%1,%2}%3")
                .arg(e.min)
                .arg(e.max)
                .arg(QLatin1Char(modes[static_cast<int>(e.mode)]));
        break;
    }
    case NodeKind::Backreference:
        s = QStringLiteral("ref#") + QString::number(e.number);
        break;
    case NodeKind::InlineOptions:
        s = QStringLiteral("opt(") + q(e.text) + QLatin1Char(')');
        break;
    case NodeKind::Unexplained:
        // Unexplained nodes print '?' and their raw pattern text, such as ?(*UTF) or ?\K.
        s = QStringLiteral("?") + q(t.textOf(n));
        break;
    }
    // The '!' is appended after a class's items, which is why [z-a] pictures as class 7a-61!.
    if (!e.valid)
        s += QLatin1Char('!');
    if (!e.children.empty()) {
        QStringList kids;
        for (const int c : e.children)
            kids << shape(t, c);
        s += QLatin1Char('[') + kids.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
    return s;
}

QString shape(const ExpressionTree& t)
{
    // Pictures the whole tree, starting from the root.
    return shape(t, t.root);
}

// The tree holds together: pre-order, parents, spans nested in order inside their parent.
QString brokenShape(const ExpressionTree& t)
{
    // Returns an empty string when the tree holds together, otherwise a description of the first
    // problem. Node 0 must be the root, spanning the whole pattern with no parent.
    if (t.nodes.empty() || t.root != 0)
        return QStringLiteral("no root");
    const ExpressionNode& r = t.nodes.front();
    if (r.begin != 0 || r.end != t.pattern.size() || r.parent != -1)
        return QStringLiteral("root does not span the expression");
    // Per node: its span lies within the pattern, and its children come later in the array, name
    // it as parent, and sit left to right inside its span without overlapping.
    for (std::size_t k = 0; k < t.nodes.size(); ++k) {
        const ExpressionNode& n = t.nodes[k];
        if (n.begin > n.end || n.end > t.pattern.size())
            return QStringLiteral("bad span at node %1").arg(k);
        std::size_t at = n.begin;
        for (const int c : n.children) {
            // Requiring every child index above its parent's keeps the array in pre-order and
            // rules out cycles.
            if (c <= static_cast<int>(k) || static_cast<std::size_t>(c) >= t.nodes.size())
                return QStringLiteral("child out of order at node %1").arg(k);
            const ExpressionNode& ch = t.nodes[static_cast<std::size_t>(c)];
            if (ch.parent != static_cast<int>(k))
                return QStringLiteral("wrong parent at node %1").arg(c);
            // at starts at the parent's begin and moves to each child's end, so a child beginning
            // before at would overlap its left sibling.
            if (ch.begin < at || ch.end > n.end)
                return QStringLiteral("child span outside or overlapping at node %1").arg(c);
            at = ch.end;
        }
        // Alternation branches are always wrapped in Sequence nodes, even an empty branch such as
        // the last one in a|bc|.
        if (n.kind == NodeKind::Alternation) {
            for (const int c : n.children) {
                if (t.nodes[static_cast<std::size_t>(c)].kind != NodeKind::Sequence)
                    return QStringLiteral("alternation holds a non-sequence at node %1").arg(k);
            }
        }
        // A group holds exactly one child; a quantifier holds at least one, the repeated item, and
        // may also hold a following comment, as in ab(?#n)+.
        if ((n.kind == NodeKind::Group && n.children.size() != 1) ||
            (n.kind == NodeKind::Quantifier && n.children.empty()))
            return QStringLiteral("wrong number of children at node %1").arg(k);
        // Literals must carry at least one byte; an empty run is not a node.
        if (n.kind == NodeKind::Literal && n.text.empty())
            return QStringLiteral("empty literal at node %1").arg(k);
    }
    return {};
}

} // namespace

class TestExpressionModel : public QObject {
    Q_OBJECT
private slots:
    void agreesWithPcre2_data();
    void agreesWithPcre2();
    void shapes_data();
    void shapes();
    void groupNamesByNumber();
    void innermostAt_data();
    void innermostAt();
    void errorIsPcre2s();
    void deepNestingDoesNotExhaustTheStack();
    void descriptions_data();
    void descriptions();
    void everyNodeIsDescribed();
};

void TestExpressionModel::agreesWithPcre2_data()
{
    QTest::addColumn<QString>("pattern");
    const char* const patterns[] = {
        // ordinary expressions
        "",
        "abc",
        "a|b|",
        "(a)(b(c))",
        "(?:a)(b)",
        "(?<year>\\d{4})-(?<m>\\d\\d)",
        "(?'q'x)(?P<r>y)",
        "[a-z0-9_]+@[a-z]+\\.com",
        "^\\s*#include\\s+[<\"]([^>\"]+)[>\"]",
        "\\bfoo\\B",
        "a{2,5}?b{3}+c{2,}",
        "(a)\\1\\g{-1}\\k<n>(?<n>b)",
        "[]a]",
        "[^]",
        "[\\]]",
        "[a\\-z]",
        "[\\w-]",
        "[-\\d]",
        "x{,3}",
        "x{ 2}",
        "\\x41\\x4",
        "\\u0041\\u{1F600}\\u12",
        "\\U",
        "\\cA\\c[",
        "\\0\\07\\012\\0777",
        "(a)\\12",
        "\\o{101}",
        "\\Qa(b)\\E(c)",
        "\\Q(",
        "a\\Q\\E*",
        "a(?#(x)*",
        "(?x) a + (b) # (c)\n d",
        "(?x)[ (]",
        "(?xx)[ a ]",
        "(?|(a)|(b)(c))(d)",
        "(?|(?<n>a)|(?<n>b))",
        "(?n)(a)(?<k>b)(c)",
        "(?n:(a))(b)",
        "(?i)a(?-i)b(?^)c",
        "(?i:a)*",
        "(?=a)*(?!b)?(?<=c)(?<!d)",
        "(?>a+)b",
        "(*pla:a)(*nlb:b)(*atomic:c)",
        "(*napla:(a))",
        "(?*(a))(?<*b)",
        "(*ACCEPT)?",
        "(*MARK:x(y)z)",
        "(*:x)(*PRUNE)(*SKIP:y)(*THEN)(*COMMIT)(*F)",
        "(*UTF)(*LF)(*LIMIT_MATCH=10)a",
        "(*UCP)\\w",
        "(?(1)a|b)(c)",
        "(?(DEFINE)(?<d>a))(?&d)",
        "(?(?=x)(a)|(b))",
        "(?(<n>)a)(?<n>b)",
        "(?R)?",
        "(a(?1)?)",
        "\\g<1>(a)",
        "(?C1)(?C\"x(y)\")a",
        "\\R\\X\\C\\K",
        "\\p{L}\\P{Greek}\\pN[\\p{Lu}\\d]",
        "[[:alpha:][:^digit:]]",
        "[[:<:]]a[[:>:]]",
        "\\N\\N{3}\\N{U+41}",
        "a\\E*",
        "[\\Qa]\\E]",
        "[a-\\Q\\E]",
        "中文+(汉字)",
        "\xc3\xa9{2}",
        "(?<é>a)",
        "[\\Q0-(\\E]",
        "(?(?=a)b|(c))",
        "a(?i)b|c",
        "(a(?i)b|c)d",
        "[\\b]",
        "[\\8]",
        "\\8(a)",
        "a#b",
        "(?x)a#b\nc",
        // refused
        "(",
        ")",
        "a)",
        "(a",
        "[a",
        "[z-a]",
        "[\\d-z]",
        "[a-\\d]",
        "*a",
        "a**",
        "a{2}{3}",
        "^*",
        "\\b+",
        "(?i)*",
        "a|*",
        "\\",
        "\\i",
        "\\L",
        "\\c",
        "\\k",
        "\\g",
        "\\o",
        "\\p",
        "\\p{Foo}",
        "x{2,1}",
        "x{65536}",
        "(?<1a>x)",
        "(?<a>x)(?<a>y)",
        "(?P=none)",
        "\\2(a)",
        "\\k<zz>",
        "(?#x",
        "(?z)",
        "(*FOO)",
        "(*mark:x)",
        "(*MARK)",
        "a(*UTF)",
        "(?(1)a|b|c)",
        "(?<=a+)",
        "[:alpha:]",
        "[[.a.]]",
        "\\u{110000}",
        "\\ud800",
        "\xff",
        "(?C1)*",
        "\\K*",
        "[a-\\Q]\\E]",
        "(?(?&x)a|(b))",
        "(?<=\\K)",
    };
    // The pattern text doubles as the row name.
    for (const char* p : patterns)
        QTest::newRow(p) << QString::fromUtf8(p);
}

void TestExpressionModel::agreesWithPcre2()
{
    QFETCH(QString, pattern);
    const std::string p = pattern.toStdString();
    // pcre2Verdict is called with caseless and multiline off, and readExpression without options,
    // so both sides use their defaults.
    const auto verdict = nimra::test::pcre2Verdict(p);
    const ExpressionTree t = readExpression(p);
    // Structure is checked first, so even a refused pattern must yield a well-formed tree.
    QCOMPARE(brokenShape(t), QString());
    QCOMPARE(t.ok, verdict.ok);
    if (verdict.ok) {
        // readCleanly must hold for every accepted pattern; on failure the tree's picture is
        // printed to show which piece went wrong.
        QVERIFY2(t.readCleanly, qPrintable(shape(t)));
        QCOMPARE(t.captureCount, verdict.captures);
        // groupNames has one slot per group plus slot 0 for the whole match, hence captureCount +
        // 1.
        QCOMPARE(t.groupNames.size(), static_cast<std::size_t>(t.captureCount) + 1);
    } else {
        // A refusal must report PCRE2's own error code and offset and carry a non-empty message.
        QCOMPARE(t.errorCode, verdict.errorCode);
        QCOMPARE(t.errorOffset, verdict.errorOffset);
        QVERIFY(!t.errorMessage.empty());
    }
}

void TestExpressionModel::shapes_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");

    QTest::newRow("literal run") << "abc"
                                 << "seq[\"abc\"]";
    // A quantifier binds only to the last character, splitting the literal run abc into "ab" and a
    // repeated "c".
    QTest::newRow("quantifier takes the last character") << "abc+"
                                                         << "seq[\"ab\" {1,-1}g[\"c\"]]";
    QTest::newRow("alternation of sequences") << "a|bc|"
                                              << "alt[seq[\"a\"] seq[\"bc\"] seq]";
    QTest::newRow("groups and numbers")
        << "(a)(?:b)(?<n>c)"
        << "seq[cap#1[seq[\"a\"]] nc[seq[\"b\"]] cap#2<n>[seq[\"c\"]]]";
    QTest::newRow("lazy, possessive, braces")
        << "a*?b++c{2,3}d{4,}?"
        << "seq[{0,-1}l[\"a\"] {1,-1}p[\"b\"] {2,3}g[\"c\"] {4,-1}l[\"d\"]]";
    // (?U) swaps the defaults: a* becomes lazy and a*? becomes greedy.
    QTest::newRow("ungreedy swaps") << "(?U)a*b*?"
                                    << "seq[opt(U) {0,-1}l[\"a\"] {0,-1}g[\"b\"]]";
    // a{,2} is read as no quantifier here, so the brace text stays part of the literal.
    QTest::newRow("brace that is no quantifier") << "a{,2}"
                                                 << "seq[\"a{,2}\"]";
    // The expected string has no seq prefix, so only the class is compared; 61-7a is a-z, 5f is _
    // and 5d is the escaped ].
    QTest::newRow("class members") << "[^a-z\\d_[:alpha:]\\]]"
                                   << "class^ 61-7a \\d 5f :alpha 5d";
    // In (?xx) mode spaces inside a class are ignored, so a - c is still the range 61-63.
    QTest::newRow("range with spaces in xx mode") << "(?xx)[a - c]"
                                                  << "seq[opt(xx) class 61-63]";
    QTest::newRow("empty class and any") << "[][^]"
                                         << "seq[class class^]";
    QTest::newRow("class escape alone") << "\\W\\p{Greek}"
                                        << "seq[\\W^ \\p{Greek}]";
    QTest::newRow("escaped literals join") << "\\x41\\u0042\\n\\."
                                           << "seq[\"AB\n.\"]";
    // Quoted text still lets a following quantifier take only its last character, b.
    QTest::newRow("quoted text") << "\\Qa+b\\E+"
                                 << "seq[\"a+\" {1,-1}g[\"b\"]]";
    QTest::newRow("anchors and boundaries")
        << "^\\A\\b\\B\\z\\Z\\G$"
        << "seq[anchor0 anchor2 b nb anchor3 anchor4 anchor5 anchor1]";
    QTest::newRow("lookarounds")
        << "(?=a)(?!b)(?<=c)(?<!d)(?>e)"
        << "seq[la[seq[\"a\"]] nla[seq[\"b\"]] lb[seq[\"c\"]] nlb[seq[\"d\"]] atomic[seq[\"e\"]]]";
    QTest::newRow("backreferences")
        << "(a)\\1\\g{-1}\\g1(?<n>b)\\k<n>(?P=n)\\k{n}"
        << "seq[cap#1[seq[\"a\"]] ref#1 ref#1 ref#1 cap#2<n>[seq[\"b\"]] ref#2 ref#2 ref#2]";
    // With only one group, \12 is an octal escape: octal 12 is 10, a newline.
    QTest::newRow("octal when there are not that many groups") << "(a)\\12"
                                                               << "seq[cap#1[seq[\"a\"]] \"\n\"]";
    QTest::newRow("inline options") << "a(?i)b(?-i:c)"
                                    << "seq[\"a\" opt(i) \"b\" nc(-i)[seq[\"c\"]]]";
    QTest::newRow("options reach later branches")
        << "(a(?i)b|c)"
        << "seq[cap#1[alt[seq[\"a\" opt(i) \"b\"] seq[\"c\"]]]]";
    // Both branches of the branch reset number their group 1, so the group after it is 2.
    QTest::newRow("branch reset numbers")
        << "(?|(a)|(b))(c)"
        << "seq[nc(|)[alt[seq[cap#1[seq[\"a\"]]] seq[cap#1[seq[\"b\"]]]]] cap#2[seq[\"c\"]]]";
    // With (?n) a bare (a) no longer captures, so the named group becomes number 1.
    QTest::newRow("no auto capture") << "(?n)(a)(?<k>b)"
                                     << "seq[opt(n) nc[seq[\"a\"]] cap#1<k>[seq[\"b\"]]]";
    // In extended mode spaces vanish and a # comment up to the line end becomes an unexplained
    // node.
    QTest::newRow("extended mode") << "(?x) a b + # note\n c"
                                   << "seq[opt(x) \"a\" {1,-1}g[\"b\"] ?# note\n \"c\"]";
    QTest::newRow("comment between item and quantifier") << "ab(?#n)+"
                                                         << "seq[\"a\" {1,-1}g[\"b\" ?(?#n)]]";
    // A comment between a quantifier and its lazy mark is kept inside the quantifier, and the mark
    // still makes it lazy.
    QTest::newRow("comments between quantifier and mark")
        << "(?x)a+ #n\n?b"
        << "seq[opt(x) {1,-1}l[\"a\" ?#n\n] \"b\"]";
    QTest::newRow("unexplained pieces") << "(*UTF)\\K(?R)(*SKIP)"
                                        << "seq[?(*UTF) ?\\K ?(?R) ?(*SKIP)]";
    // A conditional is an unexplained node that still holds its branches as an alternation, or, on
    // an assertion, the assertion followed by the branch.
    QTest::newRow("conditional keeps its branches")
        << "(a)(?(1)b|c)"
        << "seq[cap#1[seq[\"a\"]] ?(?(1)b|c)[alt[seq[\"b\"] seq[\"c\"]]]]";
    QTest::newRow("conditional on an assertion") << "(?(?=a)b)"
                                                 << "seq[?(?(?=a)b)[la[seq[\"a\"]] seq[\"b\"]]]";
    QTest::newRow("multibyte character repeated") << "中文+"
                                                  << "seq[\"中\" {1,-1}g[\"文\"]]";
    // What could be read of refused expressions.
    QTest::newRow("missing parenthesis") << "(ab"
                                         << "seq[cap#1![seq[\"ab\"]]]";
    QTest::newRow("stray parenthesis") << "a)b"
                                       << "seq[\"a\" ?)! \"b\"]";
    QTest::newRow("nothing to repeat") << "*a"
                                       << "seq[?*! \"a\"]";
    QTest::newRow("range out of order") << "[z-a]"
                                        << "seq[class 7a-61!]";
}

void TestExpressionModel::shapes()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    const ExpressionTree t = readExpression(pattern.toStdString());
    QCOMPARE(brokenShape(t), QString());
    QString got = shape(t);
    // Rows whose expected picture starts with neither seq nor alt describe the first node under
    // the root alone.
    if (!expected.startsWith(QLatin1String("seq")) && !expected.startsWith(QLatin1String("alt")))
        got = shape(t, t.nodes[0].children.at(0)); // one class compared alone
    QCOMPARE(got, expected);
}

void TestExpressionModel::groupNamesByNumber()
{
    // Names are indexed by group number; (?:c) takes no number, so second is group 3 and slot 0
    // stays empty.
    const ExpressionTree t = readExpression("(a)(?<first>b)(?:c)(?P<second>d)(e)");
    QVERIFY(t.ok);
    QCOMPARE(t.captureCount, 4);
    const std::vector<std::string> expected{"", "", "first", "second", ""};
    QCOMPARE(t.groupNames, expected);
}

void TestExpressionModel::innermostAt_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text"); // of the innermost node

    // Offsets are byte offsets into the pattern, and the innermost node whose span holds that byte
    // is expected.
    QTest::newRow("literal in a group") << "x(ab)+y" << 2 << "ab";
    QTest::newRow("the parenthesis belongs to the group") << "x(ab)+y" << 1 << "(ab)";
    QTest::newRow("the quantifier mark") << "x(ab)+y" << 5 << "(ab)+";
    QTest::newRow("class") << "a[0-9]b" << 3 << "[0-9]";
    QTest::newRow("bar belongs to the alternation") << "ab|cd" << 2 << "ab|cd";
    // An offset of 99 lies past the end, yet the node of the last character, cd, is returned.
    QTest::newRow("past the end reads the last character") << "ab|cd" << 99 << "cd";
    // Each of these characters takes 3 bytes in UTF-8, so byte 4 falls inside the second and the
    // literal 中文 is returned.
    QTest::newRow("multibyte") << "中文|x" << 4 << "中文";
}

void TestExpressionModel::innermostAt()
{
    QFETCH(QString, pattern);
    QFETCH(int, offset);
    QFETCH(QString, text);
    const ExpressionTree t = readExpression(pattern.toStdString());
    const int n = t.innermostAt(static_cast<std::size_t>(offset));
    QVERIFY(n >= 0);
    QCOMPARE(q(t.textOf(n)), text);
    // On an empty pattern, innermostAt(0) gives the root, index 0.
    QCOMPARE(readExpression("").innermostAt(0), 0);
}

void TestExpressionModel::errorIsPcre2s()
{
    // The options decide acceptance too: (?<=\K) is refused either way, but the error offset
    // and code come from PCRE2 for the options given.
    const ExpressionTree t = readExpression("ab(c", DialectOptions{true, true});
    QVERIFY(!t.ok);
    // Offset 4 is the end of ab(c, where the open group is found unclosed.
    QCOMPARE(t.errorOffset, std::size_t{4});
    QCOMPARE(t.errorCode, nimra::test::pcre2Verdict("ab(c", true, true).errorCode);
    QVERIFY(!t.readCleanly);
}

void TestExpressionModel::deepNestingDoesNotExhaustTheStack()
{
    // PCRE2 refuses nesting deeper than 250; the model still reads it whole, without recursion.
    const std::string deep = std::string(200000, '(') + "a" + std::string(200000, ')');
    const ExpressionTree t = readExpression(deep);
    QVERIFY(!t.ok);
    // readCleanly and ok differ here: every node is read, though the expression as a whole is
    // refused.
    QVERIFY(t.readCleanly);
    // Every one of the nested groups still gets its own capture number.
    QCOMPARE(t.captureCount, 200000);
    QCOMPARE(q(t.textOf(t.innermostAt(200000))), QStringLiteral("a"));
}

void TestExpressionModel::descriptions_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("node"); // the text of the node described (the deepest with it)
    QTest::addColumn<bool>("caseless");
    QTest::addColumn<bool>("multiline");
    QTest::addColumn<QString>("expected");

    // Each row names the node by its text and gives the expected describeNode output under the
    // row's caseless and multiline options.
    QTest::newRow("capturing group") << "(a)"
                                     << "(a)" << false << false << "捕获组 #1";
    QTest::newRow("named group") << "(?<year>\\d+)"
                                 << "(?<year>\\d+)" << false << false << "捕获组 #1（名称 year）";
    QTest::newRow("range") << "[a-z]"
                           << "[a-z]" << false << false << "字符集：a 到 z 之间的任意一个字符";
    QTest::newRow("negated range")
        << "[^a-z]"
        << "[^a-z]" << false << false << "排除型字符集：不在 a 到 z 之间的任意一个字符";
    QTest::newRow("range ignoring case")
        << "[a-z]"
        << "[a-z]" << true << false << "字符集：a 到 z 之间的任意一个字符，不区分大小写";
    // Caseless adds its note only where case exists: digits and Chinese characters never get it,
    // while Latin and Greek do.
    QTest::newRow("digits have no case")
        << "[0-9]"
        << "[0-9]" << true << false << "字符集：0 到 9 之间的任意一个字符";
    QTest::newRow("chinese has no case")
        << "[\\u4e00-\\u9fa5]"
        << "[\\u4e00-\\u9fa5]" << true << false << "字符集：常用汉字（U+4E00–U+9FA5） 之间的任意一个字符";
    QTest::newRow("not chinese") << "[^\\u4e00-\\u9fa5]"
                                 << "[^\\u4e00-\\u9fa5]" << false << false
                                 << "排除型字符集：不在 常用汉字（U+4E00–U+9FA5） 之间的任意一个字符";
    QTest::newRow("greek has case")
        << "[α-ω]"
        << "[α-ω]" << true << false << "字符集：α 到 ω（U+03B1–U+03C9） 之间的任意一个字符，不区分大小写";
    QTest::newRow("a chinese literal has no case") << "价格"
                                                   << "价格" << true << false << "文本：“价格”";
    QTest::newRow("any character") << "[\\s\\S]"
                                   << "[\\s\\S]" << false << false << "任意字符（含换行）";
    // The lookahead's text is cut after 24 characters and an ellipsis is added.
    QTest::newRow("a long lookahead is cut")
        << "(?=abcdefghijklmnopqrstuvwxyz)"
        << "(?=abcdefghijklmnopqrstuvwxyz)" << false << false
        << "零宽正向先行断言：后面必须是 “abcdefghijklmnopqrstuvwx”…";
    QTest::newRow("class members")
        << "[\\d_x]"
        << "[\\d_x]" << false << false << "字符集：数字 0 到 9、_、x 中的任意一个字符";
    QTest::newRow("invisible members named")
        << "[ \\t]"
        << "[ \\t]" << false << false << "字符集：空格、制表符 \\t 中的任意一个字符";
    QTest::newRow("posix member") << "[[:alpha:][:^digit:]]"
                                  << "[[:alpha:][:^digit:]]" << false << false
                                  << "字符集：字母、非数字 中的任意一个字符";
    QTest::newRow("empty class") << "[]"
                                 << "[]" << false << false << "空字符集：不匹配任何字符";
    QTest::newRow("optional") << "a?"
                              << "a?" << false << false << "重复 0 到 1 次，尽可能多（贪婪）";
    QTest::newRow("lazy star") << "a*?"
                               << "a*?" << false << false << "重复 0 次或更多次，尽可能少（懒惰）";
    QTest::newRow("possessive plus")
        << "a++"
        << "a++" << false << false << "重复 1 次或更多次，尽可能多且不回退（占有）";
    QTest::newRow("fixed count") << "a{3}"
                                 << "a{3}" << false << false << "重复 3 次";
    QTest::newRow("at least") << "a{2,}"
                              << "a{2,}" << false << false << "重复 2 次或更多次，尽可能多（贪婪）";
    // The node described is a+ alone, whose greediness is flipped by the (?U) before it.
    QTest::newRow("ungreedy option")
        << "(?U)a+"
        << "a+" << false << false << "重复 1 次或更多次，尽可能少（懒惰）";
    QTest::newRow("word boundary") << "\\b"
                                   << "\\b" << false << false << "单词边界";
    QTest::newRow("not a word boundary") << "\\B"
                                         << "\\B" << false << false << "非单词边界";
    QTest::newRow("backreference")
        << "(a)\\1"
        << "\\1" << false << false << "反向引用 #1：与该组匹配到的文本相同";
    QTest::newRow("backreference ignoring case")
        << "(a)\\k<x>(?<x>b)"
        << "\\k<x>" << true << false
        << "反向引用 #2（名称 x）：与该组匹配到的文本相同，不区分大小写";
    QTest::newRow("lookahead") << "(?=x)"
                               << "(?=x)" << false << false << "零宽正向先行断言：后面必须是 “x”";
    QTest::newRow("negative lookahead")
        << "(?!x)"
        << "(?!x)" << false << false << "零宽负向先行断言：后面不能是 “x”";
    QTest::newRow("lookbehind") << "(?<=x)"
                                << "(?<=x)" << false << false << "零宽正向后行断言：前面必须是 “x”";
    QTest::newRow("negative lookbehind")
        << "(?<!x)"
        << "(?<!x)" << false << false << "零宽负向后行断言：前面不能是 “x”";
    QTest::newRow("caret") << "^"
                           << "^" << false << false << "文本开头";
    // The multiline option or an inline (?m) changes what ^ and $ describe; an inline (?-m)
    // overrides multiline passed in the options.
    QTest::newRow("caret in multiline") << "^"
                                        << "^" << false << true << "行首：文本开头或换行符之后";
    QTest::newRow("caret after (?m)") << "(?m)^"
                                      << "^" << false << false << "行首：文本开头或换行符之后";
    QTest::newRow("dollar") << "$"
                            << "$" << false << false << "文本末尾";
    QTest::newRow("dollar in multiline") << "$"
                                         << "$" << false << true << "行尾：文本末尾或换行符之前";
    QTest::newRow("dollar after (?-m)") << "(?-m)$"
                                        << "$" << false << true << "文本末尾";
    QTest::newRow("text") << "abc"
                          << "abc" << false << false << "文本：“abc”";
    QTest::newRow("text ignoring case") << "abc"
                                        << "abc" << true << false << "文本：“abc”，不区分大小写";
    QTest::newRow("case of digits does not matter") << "(?i)12"
                                                    << "12" << false << false << "文本：“12”";
    QTest::newRow("case switched back") << "(?-i)abc"
                                        << "abc" << true << false << "文本：“abc”";
    QTest::newRow("one character") << "a"
                                   << "a" << false << false << "字符：a";
    QTest::newRow("newline") << "\\n"
                             << "\\n"
                             << false << false << "字符：换行符 \\n";
    QTest::newRow("space") << " "
                           << " " << false << false << "字符：空格";
    QTest::newRow("text with a tab") << "a\\tb"
                                     << "a\\tb" << false << false << "文本：“a\\tb”";
    QTest::newRow("dot") << "."
                         << "." << false << false << "任意一个字符（换行符除外）";
    QTest::newRow("dot matching all") << "(?s)."
                                      << "." << false << false << "任意一个字符（包括换行符）";
    QTest::newRow("digit escape") << "\\d"
                                  << "\\d" << false << false
                                  << "数字：0 到 9 之间的任意一个字符（仅 ASCII）";
    QTest::newRow("property") << "\\p{Han}"
                              << "\\p{Han}" << false << false << "属于汉字（Han）的任意一个字符";
    QTest::newRow("negated property")
        << "\\P{L}"
        << "\\P{L}" << false << false << "不属于字母（L）的任意一个字符";
    QTest::newRow("alternation") << "a|b"
                                 << "a|b" << false << false
                                 << "多选：从左到右尝试 2 个分支，匹配其中之一";
    QTest::newRow("sequence") << "a.b"
                              << "a.b" << false << false << "依次匹配 3 项";
    QTest::newRow("inline option")
        << "(?i)"
        << "(?i)" << false << false << "选项：不区分大小写（直到所在组结束）";
    QTest::newRow("options on a group")
        << "(?i-s:x)"
        << "(?i-s:x)" << false << false << "非捕获组，组内选项：不区分大小写、点号不匹配换行符";
    QTest::newRow("non-capturing group") << "(?:x)"
                                         << "(?:x)" << false << false << "非捕获组";
    QTest::newRow("atomic group") << "(?>x)"
                                  << "(?>x)" << false << false << "原子组：匹配成功后不再回溯进入";
    QTest::newRow("branch reset") << "(?|(a)|(b))"
                                  << "(?|(a)|(b))" << false << false
                                  << "分支重置组：每个分支里的捕获组都从同一个编号开始";
    QTest::newRow("verb") << "(*SKIP)"
                          << "(*SKIP)" << false << false
                          << "回溯控制：此后失败就从此处重新开始查找";
    QTest::newRow("comment") << "a(?#note)"
                             << "(?#note)" << false << false << "注释：不参与匹配";
    QTest::newRow("subroutine call")
        << "(?1)(a)"
        << "(?1)" << false << false << "调用子模式 (?1)：在此处按该组的规则再匹配一次";
    // Refused pieces are described too: a stray parenthesis, a quantifier with nothing to repeat,
    // a group left open.
    QTest::newRow("stray parenthesis")
        << "a)"
        << ")" << false << false << "多余的右括号：前面没有与之配对的左括号";
    QTest::newRow("nothing to repeat") << "*"
                                       << "*" << false << false << "量词前面没有可以重复的内容";
    QTest::newRow("group missing its parenthesis")
        << "(a"
        << "(a" << false << false << "捕获组 #1（缺少右括号）";
}

void TestExpressionModel::descriptions()
{
    QFETCH(QString, pattern);
    QFETCH(QString, node);
    QFETCH(bool, caseless);
    QFETCH(bool, multiline);
    QFETCH(QString, expected);
    const DialectOptions options{caseless, multiline};
    const ExpressionTree t = readExpression(pattern.toStdString(), options);
    int found = -1;
    // Keeps the last node whose text matches, so when a sequence and its only literal share the
    // same text, the deeper one, later in pre-order, is chosen.
    for (int k = 0; k < static_cast<int>(t.nodes.size()); ++k) {
        if (q(t.textOf(k)) == node)
            found = k;
    }
    QVERIFY2(found >= 0, qPrintable(shape(t)));
    // The same options used for reading are passed to describeNode, since inline and toolbar
    // options both change the text.
    QCOMPARE(q(describeNode(t, found, options)), expected);
}

void TestExpressionModel::everyNodeIsDescribed()
{
    // The pattern mixes anchors, a named group, classes, quantifiers, alternation, a lookbehind
    // and a word boundary in one accepted expression.
    const std::string p =
        "^(?<word>[A-Za-z_]\\w*)\\s*(?:=|:)\\s*(\"[^\"]*\"|\\d+(?:\\.\\d+)?)(?<=\\S)\\b$";
    const ExpressionTree t = readExpression(p);
    QVERIFY(t.ok);
    for (int k = 0; k < static_cast<int>(t.nodes.size()); ++k) {
        const QString d = q(describeNode(t, k, {}));
        // Every node must get a non-empty description that lacks the word marking an unexplained
        // piece; on failure the node's text and description are printed.
        QVERIFY2(!d.isEmpty() && !d.contains(QStringLiteral("未解释")),
                 qPrintable(q(t.textOf(k)) + QLatin1String(": ") + d));
    }
    // Indices outside the tree, -1 or one past the end, give an empty string.
    QCOMPARE(describeNode(t, -1, {}), std::string());
    QCOMPARE(describeNode(t, static_cast<int>(t.nodes.size()), {}), std::string());
}

QTEST_GUILESS_MAIN(TestExpressionModel)
#include "tst_expressionmodel.moc"
