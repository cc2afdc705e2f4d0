/*
 * Tests the code generator without a window: the per-target templates, placeholder substitution,
 * snippet building, the 易语言 quoting and the status prefix. templateShape checks each template's
 * exact GBK size, line breaks and placeholders, and the later slots feed expressions through
 * substitutePlaceholder, quoteForEyuyan and buildSnippet. templateWith() builds expected output by
 * splicing a literal into the template by hand, so buildSnippet is checked against independent
 * work. Results are compared through show(), which turns UTF-8 into QString so a failure prints
 * readable text.
 */
#include "codegen/CodeTemplates.h"
#include "codegen/Snippet.h"
#include "platform/TextCodec.h"

#include <QtTest>

#include <string>
#include <string_view>

using namespace nimra::codegen;

// Needed so Target and std::string can be used as data columns and read with QFETCH.
Q_DECLARE_METATYPE(nimra::codegen::Target)
Q_DECLARE_METATYPE(std::string)

namespace {

// Counts non-overlapping occurrences by searching on from the end of each match, so "aaa" holds
// "aa" once.
std::size_t countOf(std::string_view text, std::string_view piece)
{
    std::size_t count = 0;
    for (auto pos = text.find(piece); pos != std::string_view::npos;
         pos = text.find(piece, pos + piece.size()))
        ++count;
    return count;
}

// The template with its placeholder written as the given literal, built by hand from the two
// halves so the test does not lean on the substitution it checks.
std::string templateWith(Target target, std::string_view literal)
{
    // Only the first occurrence of the placeholder is replaced, which matches a template that
    // holds it once; the 易语言 target's placeholder is its own one.
    const std::string& templ = templateText(target);
    const std::string_view placeholder = targetInfo(target).placeholder;
    const auto pos = templ.find(placeholder);
    return templ.substr(0, pos) + std::string(literal) + templ.substr(pos + placeholder.size());
}

// fromStdString decodes UTF-8, so Chinese text shows as characters in a failure message.
QString show(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

class TestSnippet : public QObject {
    Q_OBJECT

private slots:
    void templateShape_data();
    void templateShape();
    void substitution_data();
    void substitution();
    void plainTargetsInsertExpressionUnchanged_data();
    void plainTargetsInsertExpressionUnchanged();
    void javaKeepsBackslashAsTyped();
    void pythonEmptyExpression();
    void eyuyanQuoting_data();
    void eyuyanQuoting();
    void eyuyanEmptyExpressionGivesNothing();
    void messagePrefix_data();
    void messagePrefix();
};

void TestSnippet::templateShape_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<int>("gbkBytes");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("breakAfterLast");

    // Sizes are GBK bytes. Only E4A and 易语言 end with a line break.
    QTest::newRow("Java") << Target::Java << 314 << 15 << false;
    QTest::newRow("Python") << Target::Python << 86 << 4 << false;
    QTest::newRow("Golang") << Target::Golang << 162 << 12 << false;
    QTest::newRow("PHP") << Target::Php << 101 << 3 << false;
    QTest::newRow("JS") << Target::Js << 72 << 3 << false;
    QTest::newRow("C#") << Target::CSharp << 416 << 22 << false;
    QTest::newRow("Ruby") << Target::Ruby << 54 << 3 << false;
    QTest::newRow("E4A") << Target::E4a << 518 << 13 << true;
    QTest::newRow("易语言") << Target::Eyuyan << 923 << 24 << true;
}

// The byte count catches a lost or extra space, tab or line break; the line count and the
// line-break checks tell which kind of slip it was.
void TestSnippet::templateShape()
{
    QFETCH(Target, target);
    QFETCH(int, gbkBytes);
    QFETCH(int, lines);
    QFETCH(bool, breakAfterLast);

    const std::string& text = templateText(target);
    // Any lost or added space, tab or line break changes this byte count.
    QCOMPARE(nimra::text::gbkLength(text), std::size_t(gbkBytes));

    // Every \n and every \r must belong to a \r\n pair, so the three counts are equal.
    const std::size_t breaks = countOf(text, "\r\n");
    QCOMPARE(countOf(text, "\n"), breaks);
    QCOMPARE(countOf(text, "\r"), breaks);
    QCOMPARE(text.ends_with("\r\n"), breakAfterLast);
    // Lines are breaks plus one unless the text ends with a break: Java has 14 breaks and 15
    // lines, and E4A has 13 breaks and 13 lines.
    QCOMPARE(breaks + (breakAfterLast ? 0 : 1), std::size_t(lines));

    // Every character has its GBK bytes: nothing turns into "?" on the way.
    QCOMPARE(show(nimra::text::gbkToUtf8(nimra::text::utf8ToGbk(text))), show(text));

    // The 易语言 template holds its own placeholder once and the plain one eight times; the other
    // templates hold the plain placeholder once and never the 易语言 one.
    if (target == Target::Eyuyan) {
        QCOMPARE(countOf(text, kEyuyanPlaceholder), std::size_t(1));
        QCOMPARE(countOf(text, kPlaceholder), std::size_t(8));
    } else {
        QCOMPARE(countOf(text, kPlaceholder), std::size_t(1));
        QCOMPARE(countOf(text, kEyuyanPlaceholder), std::size_t(0));
    }
}

void TestSnippet::substitution_data()
{
    QTest::addColumn<std::string>("templ");
    QTest::addColumn<std::string>("placeholder");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("expected");

    // Substitution works on UTF-8 bytes, and p is five three-byte characters.
    const std::string p = "正则表达式";
    QTest::newRow("every occurrence")
        << "a" + p + "b" + p + "c" << p << std::string("X") << std::string("aXbXc");
    QTest::newRow("at both ends") << p + "中" + p << p << std::string("<>")
                                  << std::string("<>中<>");
    QTest::newRow("empty text removes it")
        << "x" + p + "y" << p << std::string() << std::string("xy");
    // Text put in is not searched again, so doubling the placeholder inside it leaves two copies.
    QTest::newRow("inserted text not rescanned")
        << "[" + p + "]" << p << p + p << "[" + p + p + "]";
    // The match at byte 0 consumes "aa", and the remaining "a" is too short, so "aaa" becomes
    // "ba".
    QTest::newRow("left to right, no overlap")
        << std::string("aaa") << std::string("aa") << std::string("b") << std::string("ba");
    QTest::newRow("case-sensitive")
        << std::string("ABC abc") << std::string("abc") << std::string("x") << std::string("ABC x");
    // Replacing the longer placeholder leaves the bare prefix standing on its own untouched.
    QTest::newRow("longer placeholder wins over its prefix")
        << "(" + p + "_替换, " + p + ")" << p + "_替换" << std::string("\"e\"")
        << "(\"e\", " + p + ")";
    QTest::newRow("no placeholder")
        << std::string("plain") << p << std::string("x") << std::string("plain");
    QTest::newRow("empty template") << std::string() << p << std::string("x") << std::string();
    // An empty placeholder leaves the template as it is instead of inserting at every position.
    QTest::newRow("empty placeholder")
        << std::string("abc") << std::string() << std::string("x") << std::string("abc");
    // "正" is E6 AD A3: its tail bytes must not be taken for a placeholder that starts there.
    QTest::newRow("not inside a character")
        << std::string("正") << std::string("\xAD\xA3") << std::string("x") << std::string("正");
    // A stray lead byte just before the placeholder does not stop it being found.
    QTest::newRow("damaged byte right before")
        << "\xE6" + p << p << std::string("x") << std::string("\xE6x");
    // The template ends with the first two bytes of the placeholder character; a partial match at
    // the end is no match.
    QTest::newRow("cut character at the end")
        << std::string("ab\xE6\xAD") << std::string("\xE6\xAD\xA3") << std::string("x")
        << std::string("ab\xE6\xAD");
}

void TestSnippet::substitution()
{
    QFETCH(std::string, templ);
    QFETCH(std::string, placeholder);
    QFETCH(std::string, text);
    QFETCH(std::string, expected);

    // The readable comparison comes first for the message; the byte comparison follows because
    // decoding can hide a difference between invalid bytes.
    QCOMPARE(show(substitutePlaceholder(templ, placeholder, text)), show(expected));
    QCOMPARE(substitutePlaceholder(templ, placeholder, text), expected);
}

void TestSnippet::plainTargetsInsertExpressionUnchanged_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<std::string>("expression");

    // Chinese, both quotes, backslash, slash, tab, CR LF and $1 together show that nothing is
    // escaped or expanded.
    const std::string awkward = "正则表达式\"'\\/\t\r\n$1";
    for (const Target target : kAllTargets) {
        if (target == Target::Eyuyan)
            continue;
        // Row names come from each target's caption, so they stay unique.
        const QByteArray name(targetInfo(target).caption.data());
        QTest::newRow((name + " empty").constData()) << target << std::string();
        QTest::newRow((name + " \\d+").constData()) << target << std::string("\\d+");
        QTest::newRow((name + " awkward").constData()) << target << awkward;
    }
}

// No escaping, no rescanning, whatever the expression holds; an empty one just drops the
// placeholder (10 GBK bytes).
void TestSnippet::plainTargetsInsertExpressionUnchanged()
{
    QFETCH(Target, target);
    QFETCH(std::string, expression);

    const auto snippet = buildSnippet(target, expression);
    QVERIFY(snippet.has_value());
    QCOMPARE(show(*snippet), show(templateWith(target, expression)));
    // The placeholder's five Chinese characters take 2 GBK bytes each, hence the 10.
    QCOMPARE(nimra::text::gbkLength(*snippet), nimra::text::gbkLength(templateText(target)) - 10 +
                                                   nimra::text::gbkLength(expression));
}

void TestSnippet::javaKeepsBackslashAsTyped()
{
    const auto snippet = buildSnippet(Target::Java, "\\d+");
    QVERIFY(snippet.has_value());
    // The C++ literal is \d+, so the generated Java code holds a single backslash, not a doubled
    // one.
    QVERIFY2(snippet->find("\r\n\t\tString pattern = \"\\d+\";\r\n") != std::string::npos,
             qPrintable(show(*snippet)));
}

void TestSnippet::pythonEmptyExpression()
{
    const auto snippet = buildSnippet(Target::Python, "");
    QVERIFY(snippet.has_value());
    // The empty expression leaves ur'' and u'' with nothing between the quotes.
    QCOMPARE(show(*snippet), QStringLiteral("import re\r\n"
                                            "pattern = re.compile(ur'')\r\n"
                                            "str = u''\r\n"
                                            "print(pattern.search(str))"));
}

void TestSnippet::eyuyanQuoting_data()
{
    QTest::addColumn<std::string>("expression");
    QTest::addColumn<std::string>("literal");

    // Each double quote closes the literal, adds #引号 and opens a new literal, so a quote at either
    // end leaves an empty "" piece; a""b gives two joins with "" between them.
    QTest::newRow("no quotes") << std::string("\\d+") << std::string("\"\\d+\"");
    QTest::newRow("a lone quote") << std::string("\"") << std::string("\"\"+#引号+\"\"");
    QTest::newRow("quote at the start") << std::string("\"ab") << std::string("\"\"+#引号+\"ab\"");
    QTest::newRow("quote at the end") << std::string("ab\"") << std::string("\"ab\"+#引号+\"\"");
    QTest::newRow("two quotes together")
        << std::string("a\"\"b") << std::string("\"a\"+#引号+\"\"+#引号+\"b\"");
    QTest::newRow("Chinese and quotes")
        << std::string("名字=\"(.*?)\"") << std::string("\"名字=\"+#引号+\"(.*?)\"+#引号+\"\"");
    // Single quote, backslashes and the placeholder text itself pass through unchanged, only
    // wrapped in quotes.
    QTest::newRow("other characters untouched")
        << std::string("'\\\\ 正则表达式_替换") << std::string("\"'\\\\ 正则表达式_替换\"");
}

// Only the placeholder changes: the seven bare 正则表达式 of the template's own code stay.
void TestSnippet::eyuyanQuoting()
{
    QFETCH(std::string, expression);
    QFETCH(std::string, literal);

    // The quoting is checked on its own first, then as the text that buildSnippet puts into the
    // template.
    QCOMPARE(show(quoteForEyuyan(expression)), show(literal));

    const auto snippet = buildSnippet(Target::Eyuyan, expression);
    QVERIFY(snippet.has_value());
    QCOMPARE(show(*snippet), show(templateWith(Target::Eyuyan, literal)));
    // The quoted literal must end up as the first argument of the 创建 call.
    const std::string line = ".如果真 (局_正则表达式.创建 (" + literal + ", 假) ＝ 假)\r\n";
    QVERIFY2(snippet->find(line) != std::string::npos, qPrintable(show(*snippet)));
}

void TestSnippet::eyuyanEmptyExpressionGivesNothing()
{
    // Only a truly empty expression is refused; a single space already gives a snippet.
    QVERIFY(!buildSnippet(Target::Eyuyan, "").has_value());
    QVERIFY(buildSnippet(Target::Eyuyan, " ").has_value());
}

void TestSnippet::messagePrefix_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Java") << Target::Java << QStringLiteral("Java代码生成完毕！   代码：  ");
    QTest::newRow("Python") << Target::Python << QStringLiteral("Python代码生成完毕！   代码：  ");
    QTest::newRow("Golang") << Target::Golang << QStringLiteral("Golang代码生成完毕！   代码：  ");
    QTest::newRow("PHP") << Target::Php << QStringLiteral("PHP代码生成完毕！   代码：  ");
    QTest::newRow("JS") << Target::Js << QStringLiteral("JS代码生成完毕！   代码：  ");
    QTest::newRow("C#") << Target::CSharp << QStringLiteral("C#代码生成完毕！   代码：  ");
    QTest::newRow("Ruby") << Target::Ruby << QStringLiteral("Ruby代码生成完毕！   代码：  ");
    QTest::newRow("E4A") << Target::E4a << QStringLiteral("E4A代码生成完毕！   代码：  ");
    QTest::newRow("易语言") << Target::Eyuyan << QStringLiteral("易语言代码生成完毕！   代码：  ");
}

void TestSnippet::messagePrefix()
{
    QFETCH(Target, target);
    QFETCH(QString, expected);
    // The dialog's status message is this prefix followed by the snippet.
    QCOMPARE(show(nimra::codegen::messagePrefix(target)), expected);
}

QTEST_GUILESS_MAIN(TestSnippet)
#include "tst_snippet.moc"
