/*
 * Checks that the explanation of an expression, built with each flavor's escape reading, agrees
 * with what that flavor's engine actually does. Each row gives the expected explanation rows, a
 * subject, and either the first match, （无匹配） for no match, or （拒绝） for an expression the engine
 * refuses. A refused row must show a faulty node in the explanation and get no result from the
 * engine. Any other row must have no fault, no error text and exactly the expected match. Rows
 * whose engine is not installed are skipped.
 */
#include "dialect/Explanation.h"
#include "engines/Engine.h"
#include "engines/FlavorReading.h"
#include "regex/RegexObject.h"

#include <QtTest>

using namespace nimra::regex;
using nimra::engines::Flavor;

namespace {

// What 解释 says of an expression: every row as "text＝description", in order.
QString saying(const Explanation& e)
{
    // Text and description are joined by a full-width ＝ and rows by ' | ', so the expected strings
    // in the data table must use exactly this form.
    QStringList rows;
    for (const ExplainRow& r : e.rows)
        rows << QString::fromStdString(r.text + "＝" + r.description);
    return rows.join(QStringLiteral(" | "));
}

// Whether any part is read as a fault (shown red).
bool anyFault(const Explanation& e)
{
    // One invalid node anywhere in the tree is enough; the explanation's error text is checked
    // separately.
    for (const ExpressionNode& n : e.tree.nodes)
        if (!n.valid)
            return true;
    return false;
}

// The first match of the flavor's engine: the program's own for the default dialect.
std::optional<std::string> engineMatch(std::optional<Flavor> flavor, const std::string& pattern,
                                       const std::string& subject)
{
    // nullopt means refused: the search failed or no engine could be made. A compiled expression
    // with no match returns '（无匹配）' instead, as in the python \Z row. The program's own engine
    // reads its match with MatchText(1), while other engines use match 0, group 0.
    if (!flavor) {
        RegexObject re;
        if (!re.Search(pattern, subject, true, false, false))
            return std::nullopt;
        return re.MatchCount() > 0 ? re.MatchText(1) : std::string("（无匹配）");
    }
    auto engine = nimra::engines::makeEngine(*flavor);
    if (!engine)
        return std::nullopt;
    nimra::engines::SearchOptions options;
    options.caseSensitive = true;
    const auto found = engine->search(pattern, subject, options, nimra::engines::SearchLimits{});
    if (!found)
        return std::nullopt;
    const auto& m = found.value();
    if (m.count() == 0)
        return std::string("（无匹配）");
    // The match's byte offsets into the subject give the substring from start to end.
    return subject.substr(m.start(0, 0), m.end(0, 0) - m.start(0, 0));
}

} // namespace

class TestExplainReadings : public QObject {
    Q_OBJECT
private slots:
    void explanationAgreesWithTheEngine_data();
    void explanationAgreesWithTheEngine();
};

void TestExplainReadings::explanationAgreesWithTheEngine_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("flavor"); // -1 the program's own dialect, else an engines::Flavor
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("match");
    // -1 means no flavor, which becomes nullopt in the test so the program's own engine and
    // reading are used.
    const int own = -1;
    const int php = int(Flavor::Php);
    const int python = int(Flavor::Python);
    // Every column is converted from UTF-8 so Chinese descriptions and subjects such as ١٢٣ stay
    // intact.
    const auto row = [](const char* name, const char* expression, int flavor, const char* says,
                        const char* subject, const char* match) {
        QTest::newRow(name) << QString::fromUtf8(expression) << flavor << QString::fromUtf8(says)
                            << QString::fromUtf8(subject) << QString::fromUtf8(match);
    };
    // In the own dialect these escapes are plain letters, so runs of them merge into single text
    // rows around the dot, and the leading x in the subject is skipped.
    row("pcre2 escapes are letters", "\\A\\h\\R\\z\\Q.\\E\\k<x>\\8", own, "\\A\\h\\R\\z\\Q.\\E\\k<x>\\8＝依次匹配 3 项 | \\A\\h\\R\\z\\Q＝文本：“AhRzQ” | .＝任意一个字符（换行符除外） | \\E\\k<x>\\8＝文本：“Ek<x>8”",
        "xAhRzQ.Ek<x>8", "AhRzQ.Ek<x>8");
    row("\\k names a group where one is named", "(?<x>a)\\k<x>", own, "(?<x>a)\\k<x>＝依次匹配 2 项 | (?<x>a)＝捕获组 #1（名称 x） | a＝字符：a | \\k<x>＝反向引用 #1（名称 x）：与该组匹配到的文本相同",
        "aa", "aa");
    row("\\1 before its group", "\\1(a)", own, "\\1(a)＝依次匹配 2 项 | \\1＝反向引用 #1：与该组匹配到的文本相同 | (a)＝捕获组 #1 | a＝字符：a",
        "a", "a");
    // With only one group, \12 cannot be a backreference and is read as octal 12, which is 10, a
    // newline.
    row("a number above the groups is octal", "(a)\\12", own, "(a)\\12＝依次匹配 2 项 | (a)＝捕获组 #1 | a＝字符：a | \\12＝字符：换行符 \\n",
        "a\n", "a\n");
    row("\\8 and \\9 are digits", "\\8\\9", own, "\\8\\9＝文本：“89”",
        "89", "89");
    row("\\p{L} is p and {L}", "\\p{L}", own, "\\p{L}＝文本：“p{L}”",
        "ap{L}", "p{L}");
    row("\\u{41} repeats u", "x\\u{2}", own, "x\\u{2}＝依次匹配 2 项 | x＝字符：x | \\u{2}＝重复 2 次 | \\u＝字符：u",
        "xuu", "xuu");
    row("\\c before a digit", "\\c1", own, "\\c1＝文本：“\\c1”",
        "a\\c1", "\\c1");
    // In a class, \c before a digit takes the digit's code modulo 32: 0x31 mod 32 = 0x11. Outside
    // a class, the previous row shows \c1 staying literal.
    row("\\c1 in a class", "[\\c1]", own, "[\\c1]＝字符集：控制字符 U+0011 中的任意一个字符",
        "a\x11", "\x11");
    row("a hyphen beside \\d", "[\\d-z]+", own, "[\\d-z]+＝重复 1 次或更多次，尽可能多（贪婪） | [\\d-z]＝字符集：数字 0 到 9、-、z 中的任意一个字符",
        "a-z", "-z");
    // [[:alpha:] is a class of its eight characters, followed by a literal ], so in 'b:]' the
    // match is ':]'.
    row("posix names are characters", "[[:alpha:]]", own, "[[:alpha:]]＝依次匹配 2 项 | [[:alpha:]＝字符集：[、:、a、l、p、h、a、: 中的任意一个字符 | ]＝字符：]",
        "b:]", ":]");
    row("\\B in a class is B", "[\\B]", own, "[\\B]＝字符集：B 中的任意一个字符",
        "aB", "B");
    row("\\e and \\a", "\\e\\a", own, "\\e\\a＝文本：“ea”",
        "ea", "ea");
    row("php reads pcre2 escapes", "\\A\\h\\d", php, "\\A\\h\\d＝依次匹配 3 项 | \\A＝文本开头（不受多行模式影响） | \\h＝水平空白：空格、制表符等中的任意一个 | \\d＝数字：任意一种文字的任意一个十进制数字（如 0 到 9、١、३）",
        "\t1 \t2", "\t1");
    row("php quotes with \\Q", "\\Q.+\\E", php, ".+＝文本：“.+”",
        "a.+", ".+");
    row("php \\p{L}", "\\p{L}", php, "\\p{L}＝属于字母（L）的任意一个字符",
        "1é", "é");
    row("php \\d is every digit", "\\d+", php, "\\d+＝重复 1 次或更多次，尽可能多（贪婪） | \\d＝数字：任意一种文字的任意一个十进制数字（如 0 到 9、١、३）",
        "x١٢٣", "١٢٣");
    row("python \\d is every digit", "\\d+", python, "\\d+＝重复 1 次或更多次，尽可能多（贪婪） | \\d＝数字：任意一种文字的任意一个十进制数字（如 0 到 9、١、३）",
        "x١٢٣", "١٢٣");
    // Python's \Z matches only at the very end, so 'a\n' gives no match; that is a result, not a
    // refusal.
    row("python \\Z is the very end", "a\\Z", python, "a\\Z＝依次匹配 2 项 | a＝字符：a | \\Z＝文本末尾（不受多行模式影响）",
        "a\n", "（无匹配）");
    row("python \\v is one character", "\\v", python, "\\v＝字符：垂直制表符 \\v",
        "a\x0b", "\x0b");
    // Escapes a flavor refuses show up as a faulty part in the explanation and as no result from
    // its engine.
    row("python has no \\h", "a\\h", python, "a\\h＝依次匹配 2 项 | a＝字符：a | \\h＝有误的部分：\\h",
        "a ", "（拒绝）");
    row("python has no \\z", "a\\z", python, "a\\z＝依次匹配 2 项 | a＝字符：a | \\z＝有误的部分：\\z",
        "a", "（拒绝）");
    row("python has no \\p{L}", "\\p{L}", python, "\\p{L}＝依次匹配 2 项 | \\p＝有误的部分：\\p | {L}＝文本：“{L}”",
        "a", "（拒绝）");
    const int re2 = int(Flavor::Re2);
    const int go = int(Flavor::Go);
    const int java = int(Flavor::Java);
    row("re2 \\A and \\z", "\\Aa\\z", re2, "\\Aa\\z＝依次匹配 3 项 | \\A＝文本开头（不受多行模式影响） | a＝字符：a | \\z＝文本末尾（不受多行模式影响）",
        "a", "a");
    row("re2 has no backreferences", "(a)\\1", re2, "(a)\\1＝依次匹配 2 项 | (a)＝捕获组 #1 | a＝字符：a | \\1＝有误的部分：\\1",
        "aa", "（拒绝）");
    row("re2 has no \\Z", "a\\Z", re2, "a\\Z＝依次匹配 2 项 | a＝字符：a | \\Z＝有误的部分：\\Z",
        "a", "（拒绝）");
    row("re2 \\x{…}", "\\x{4E2D}", re2, "\\x{4E2D}＝字符：中",
        "中", "中");
    row("go \\p{Han}", "\\p{Han}+", go, "\\p{Han}+＝重复 1 次或更多次，尽可能多（贪婪） | \\p{Han}＝属于汉字（Han）的任意一个字符",
        "ab中文", "中文");
    row("go has no \\h", "\\h", go, "\\h＝有误的部分：\\h",
        " ", "（拒绝）");
    row("java \\h and \\R", "a\\h\\R", java, "a\\h\\R＝依次匹配 3 项 | a＝字符：a | \\h＝水平空白：空格、制表符等中的任意一个 | \\R＝换行序列：\\r\\n、\\n、\\r 等中的任意一种",
        "a \n", "a \n");
    row("java \\Q quotes", "\\Q.*\\E", java, ".*＝文本：“.*”",
        "x.*", ".*");
    row("java has no \\K", "a\\Kb", java, "a\\Kb＝依次匹配 3 项 | a＝字符：a | \\K＝有误的部分：\\K | b＝字符：b",
        "ab", "（拒绝）");
    row("java \\d is ASCII", "\\d+", java, "\\d+＝重复 1 次或更多次，尽可能多（贪婪） | \\d＝数字：0 到 9 之间的任意一个字符（仅 ASCII）",
        "١٢٣45", "45");
    const int node = int(Flavor::JavaScript);
    row("node \\p{L} is a property", "\\p{L}+", node, "\\p{L}+＝重复 1 次或更多次，尽可能多（贪婪） | \\p{L}＝属于字母（L）的任意一个字符",
        "ab1", "ab");
    row("node \\u{…}", "\\u{4E2D}", node, "\\u{4E2D}＝字符：中",
        "中", "中");
    row("node has no \\h", "\\h", node, "\\h＝有误的部分：\\h",
        "h", "（拒绝）");
    row("node refuses \\- outside a class", "a\\-", node, "a\\-＝依次匹配 2 项 | a＝字符：a | \\-＝有误的部分：\\-",
        "a-", "（拒绝）");
    row("node \\- in a class", "[a\\-]+", node, "[a\\-]+＝重复 1 次或更多次，尽可能多（贪婪） | [a\\-]＝字符集：a、- 中的任意一个字符",
        "x-a", "-a");
    const int ruby = int(Flavor::Ruby);
    row("ruby \\h is a hex digit", "\\h+", ruby, "\\h+＝重复 1 次或更多次，尽可能多（贪婪） | \\h＝十六进制数字：0 到 9、a 到 f、A 到 F 中的任意一个", "xyz 0fA9 ", "0fA9");
    row("ruby [\\h] in a class", "[\\h_]+", ruby, "[\\h_]+＝重复 1 次或更多次，尽可能多（贪婪） | [\\h_]＝字符集：十六进制数字、_ 中的任意一个字符", "g_fF0z", "_fF0");
    row("ruby \\v is one character", "a\\v", ruby, "a\\v＝文本：“a\\x{000B}”", "a\vb", "a\v");
    row("ruby takes unknown letters as they are", "\\y\\Q\\N", ruby, "\\y\\Q\\N＝文本：“yQN”", "yQN", "yQN");
    // \x takes at most two hex digits, so \x41 is A and the B after it is literal.
    row("ruby \\x takes one or two digits", "\\x41B", ruby, "\\x41B＝文本：“AB”", "AB", "AB");
    row("ruby \\u{…}", "\\u{4E2D}", ruby, "\\u{4E2D}＝字符：中", "中", "中");
    row("ruby has no \\x{…}", "\\x{41}", ruby, "\\x{41}＝依次匹配 2 项 | \\x{＝有误的部分：\\x{ | 41}＝文本：“41}”", "A", "（拒绝）");
    row("ruby \\d is ASCII", "\\d+", ruby, "\\d+＝重复 1 次或更多次，尽可能多（贪婪） | \\d＝数字：0 到 9 之间的任意一个字符（仅 ASCII）", "١٢٣45", "45");
    // Unlike the PHP and Python rows, the own dialect's \d matches only ASCII digits, so the
    // Arabic-Indic digits are skipped.
    row("the default \\d is ASCII", "\\d+", own, "\\d+＝重复 1 次或更多次，尽可能多（贪婪） | \\d＝数字：0 到 9 之间的任意一个字符（仅 ASCII）",
        "١٢٣45", "45");
}

void TestExplainReadings::explanationAgreesWithTheEngine()
{
    QFETCH(QString, expression);
    QFETCH(int, flavor);
    QFETCH(QString, says);
    QFETCH(QString, subject);
    QFETCH(QString, match);
    // A negative flavor column maps to nullopt, which both escapeReadingOf and engineMatch take as
    // the program's own dialect.
    const std::optional<Flavor> engineFlavor =
        flavor < 0 ? std::nullopt : std::optional<Flavor>(static_cast<Flavor>(flavor));
    if (engineFlavor && !nimra::engines::flavorAvailable(*engineFlavor))
        QSKIP("this flavor's engine is not installed");
    DialectOptions options;
    options.caseless = false;
    options.reading = nimra::engines::escapeReadingOf(engineFlavor);
    const auto explanation = explain(expression.toStdString(), options);
    QCOMPARE(saying(*explanation), says);
    const auto found = engineMatch(engineFlavor, expression.toStdString(), subject.toStdString());
    // What the engine refuses is marked as a fault; what it runs is not.
    const bool refused = match == QStringLiteral("（拒绝）");
    QCOMPARE(anyFault(*explanation), refused);
    // found is empty exactly when engineMatch returned nullopt, that is, when the engine refused
    // the expression.
    QCOMPARE(!found, refused);
    if (refused)
        return;
    // The explanation must carry no error text only for expressions the engine accepts.
    QVERIFY(explanation->error.empty());
    QCOMPARE(QString::fromStdString(*found), match);
}

QTEST_GUILESS_MAIN(TestExplainReadings)
#include "tst_explainreadings.moc"
