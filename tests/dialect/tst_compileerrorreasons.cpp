/*
 * Checks the compile errors that checkCompile reports: each reachable code needs a Chinese reason,
 * and the error position must point at the character that causes it. A data-driven table produces
 * each reachable code from a concrete expression and records it in m_shown.
 * codesThatCannotOccurKeepEnglish then walks every code from 101 to 199 and reads that set, so it
 * depends on QtTest running slots in declaration order. Other slots sweep escapes and class syntax
 * for codes that cannot occur, check the lookbehind and invalid UTF-8 reasons, and check how byte
 * offsets turn into 1-based character numbers and cause spans.
 */
#include "dialect/CompileErrorReasons.h"
#include "regex/RegexObject.h"

#include <QtTest>

#include <set>

using namespace nimra::regex;

namespace {

// Builds the long expressions that hit limits, e.g. repeated("(?:", 300) gives 900 bytes of groups
// that are never closed.
QByteArray repeated(const char* unit, int n) { return QByteArray(unit).repeated(n); }

// A reason counts as translated when any UTF-16 unit lies in U+4E00..U+9FFF, so full-width
// punctuation alone does not count.
bool hasChinese(const std::string& text)
{
    const QString s = QString::fromStdString(text);
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

// Codes with a Chinese reason that no expression typed into the editor shows here: running out
// of memory, a callout string past 4 GiB, and two workspace guards of PCRE2 that the nesting
// limit of 250 reaches first.
const std::set<int> kPossibleButNotShown = {121, 172, 184, 186};

} // namespace

class TestCompileErrorReasons : public QObject {
    Q_OBJECT
private slots:
    void everyPossibleCodeHasAnExpression_data();
    void everyPossibleCodeHasAnExpression();
    void codesThatCannotOccurKeepEnglish();
    void escapesAndClassesNeverGiveACodeThatCannotOccur();
    void lookbehindOfUnboundedLengthIsExplained();
    void invalidUtf8HasAReason();
    void characterNumbers_data();
    void characterNumbers();
    void errorPointText();
    void errorPointsAtItsCause_data();
    void errorPointsAtItsCause();

private:
    // Codes produced by rows of everyPossibleCodeHasAnExpression, filled as those rows run and
    // read by codesThatCannotOccurKeepEnglish, which therefore has to be declared after it.
    std::set<int> m_shown;
};

// Each row pairs an expression with the exact error code checkCompile must give; most are short
// literals, while the limit errors below are built by repetition.
void TestCompileErrorReasons::everyPossibleCodeHasAnExpression_data()
{
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<int>("code");

    const struct {
        const char* expression;
        int code;
    } rows[] = {
        {"a\\", 101}, {"a{3,2}", 104}, {"a{70000}", 105}, {"[a", 106}, {"[z-a]", 108}, {"*a", 109},
        {"(?Z)", 111}, {"(a", 114}, {"(?<a>x)\\k<b>", 115}, {"(?#abc", 118}, {"a)", 122},
        {"(?(1a)b)", 124}, {"(?<=a+)", 125}, {"(?+0)", 126}, {"(a)(?(1)a|b|c)", 127},
        {"(?(?x)a)", 128}, {"(?+a)", 129}, {"(?C256)", 138}, {"(?C12", 139}, {"(?Pa)", 141},
        {"(?<abc", 142}, {"(?<a>x)(?<a>y)", 143}, {"(?<1a>x)", 144}, {"(?(DEFINE)a|b)", 154},
        {"(?Ra)", 158}, {"(*FOO)", 160}, {"(?65536)", 161}, {"(?&)", 162},
        {"(?|(?<a>x)|(?<b>y))", 165}, {"(*MARK)", 166}, {"(?<a>x)\\kabc", 169}, {"\\ud800", 173},
        {"(?(VERSION=x)a)", 179}, {"(?C\"abc)", 181}, {"(?Cx)", 182}, {"(?^i-)", 194},
        {"(*foo:a)", 195}, {"(?(*napla:a)b)", 198},
    };
    for (const auto& row : rows)
        QTest::addRow("%d %s", row.code, row.expression) << QByteArray(row.expression) << row.code;

    // 300 nested groups go past the nesting limit of 250 named in the comment on
    // kPossibleButNotShown.
    QTest::addRow("119 nesting") << repeated("(?:", 300) << 119;
    // 30000 copies of a 9-byte unit make an expression of 270000 bytes.
    QTest::addRow("120 too large") << repeated("(?:ab){3}", 30000) << 120;
    QTest::addRow("135 lookbehind too complicated") << "(?<=" + repeated("(?:a|b)", 2100) + ")" << 135;
    QTest::addRow("148 long name") << "(?<" + repeated("n", 33) + ">x)" << 148;
    QByteArray named;
    // i runs from 0 to 10000 inclusive, so 10001 distinct names n0 through n10000 are defined,
    // each on its own group.
    for (int i = 0; i <= 10000; ++i)
        named += "(?<n" + QByteArray::number(i) + ">a)";
    QTest::addRow("149 many names") << named << 149;
    QTest::addRow("176 long mark") << "(*MARK:" + repeated("a", 256) + ")" << 176;
    // a{65535} followed by b gives a lookbehind of fixed length 65536 characters.
    QTest::addRow("187 lookbehind too long") << QByteArray("(?<=a{65535}b)") << 187;
    QTest::addRow("197 many groups") << repeated("()", 65536) << 197;
}

// The expression must fail with exactly the row's code, and that code's reason must contain
// Chinese; QVERIFY2 prints the reason itself when it does not. Only after both checks pass is the
// code recorded for the later slot.
void TestCompileErrorReasons::everyPossibleCodeHasAnExpression()
{
    QFETCH(QByteArray, expression);
    QFETCH(int, code);
    const CompileCheck check = checkCompile(expression.toStdString(), false, false);
    QVERIFY(!check.ok);
    QCOMPARE(check.errorCode, code);
    QVERIFY2(hasChinese(compileErrorReason(code)), compileErrorReason(code).c_str());
    m_shown.insert(code);
}

void TestCompileErrorReasons::codesThatCannotOccurKeepEnglish()
{
    // Runs after the table: every code from 101 to 199 was either produced by an expression,
    // is one of the few possible ones no expression shows, or cannot occur.
    const std::vector<int> cannot = compileErrorCodesThatCannotOccur();
    // A set copy is used for the per-code lookups below, while the vector keeps its order for the
    // exact comparison.
    const std::set<int> cannotSet(cannot.begin(), cannot.end());
    // Besides PCRE2's internal errors and options the program never sets, the escapes and class
    // syntax of PCRE2 that JavaScript reads as letters or characters: \c \i \L \o \g \N \p \C
    // \K \u{...}, a range from \d, [:alpha:] and [.a.].
    QCOMPARE(cannot, (std::vector<int>{102, 103, 107, 110, 112, 113, 116, 117, 123, 130, 131, 132, 133, 134,
                                       136, 137, 140, 145, 146, 147, 150, 151, 152, 153, 155, 156, 157, 159,
                                       163, 164, 167, 168, 170, 171, 174, 175, 177, 178, 180, 183, 185, 188,
                                       189, 190, 191, 192, 193, 196, 199}));
    // Every code in the range needs some reason text. Codes that cannot occur must never have been
    // produced and must keep English text; every other code needs Chinese plus either a table row
    // or a place in kPossibleButNotShown. For example, 121 passes through kPossibleButNotShown
    // even though m_shown lacks it.
    for (int code = 101; code <= 199; ++code) {
        const std::string reason = compileErrorReason(code);
        QVERIFY2(!reason.empty(), qPrintable(QString::number(code)));
        if (cannotSet.count(code)) {
            QVERIFY2(!m_shown.count(code), qPrintable(QString::number(code)));
            QVERIFY2(!hasChinese(reason), reason.c_str());
        } else {
            QVERIFY2(hasChinese(reason), qPrintable(QString::number(code)));
            QVERIFY2(m_shown.count(code) || kPossibleButNotShown.count(code),
                     qPrintable(QStringLiteral("no expression shows %1").arg(code)));
        }
    }
    // A code outside 101..199 still gets a non-empty reason.
    QVERIFY(!compileErrorReason(12345).empty());
}

void TestCompileErrorReasons::escapesAndClassesNeverGiveACodeThatCannotOccur()
{
    // Every escape of one ASCII character, in the places where PCRE2 would read it as its own
    // syntax, and PCRE2's class syntax: what fails, fails with a code that has a Chinese reason.
    const std::vector<int> cannot = compileErrorCodesThatCannotOccur();
    const std::set<int> cannotSet(cannot.begin(), cannot.end());
    // %1 becomes the character under test. The templates put it bare, before braces or angle
    // brackets, inside a class or at either end of a range, in lookarounds (including the
    // (*pla:...) and (*nlb:...) spellings), after a group where it could be a backreference, and
    // between POSIX class brackets.
    const char* places[] = {"\\%1", "\\%1{", "\\%1{}", "\\%1{zz}", "\\%1{110000}", "\\%1{U+zz}",
                            "\\%1<b>", "[\\%1]", "[\\%1-z]", "[a-\\%1]", "(?<=\\%1)", "(?=a\\%1)",
                            "(*pla:\\%1)", "(*nlb:[\\%1])", "(a)\\%1", "[[:%1:]]", "[[.%1.]]", "[:%1:]"};
    // c covers printable ASCII 0x20..0x7E; the < test leaves out 0x7F, so char never overflows.
    for (char c = 0x20; c < 0x7F; ++c) {
        for (const char* place : places) {
            const QByteArray expression = QString::fromLatin1(place).arg(QChar::fromLatin1(c)).toUtf8();
            const CompileCheck check = checkCompile(expression.toStdString(), false, false);
            QVERIFY2(check.ok || !cannotSet.count(check.errorCode),
                     qPrintable(QStringLiteral("%1 gives %2").arg(QString::fromUtf8(expression)).arg(check.errorCode)));
            // The reported offset must not pass the end of the expression, because errorPointText
            // and errorCause take it as a position inside the pattern.
            QVERIFY2(check.errorOffset <= static_cast<std::size_t>(expression.size()), expression.constData());
        }
    }
    // Examples of the syntax listed earlier as read by JavaScript as characters, including \c
    // before a two-byte UTF-8 letter: each must compile rather than fail.
    for (const char* expression : {"\\c\xc3\xa9", "[\\c\xc3\xa9]", "[[:alpha:]]", "[\\d-\\w]", "(*pla:[[:foo:]])"})
        QVERIFY2(checkCompile(expression, false, false).ok, expression);
}

// The four expressions vary in length through a quantifier, a star, a group of lengths 1 and 2,
// and a backreference. Each must fail with a reason that names the unfixed length; these calls
// pass true as the second argument.
void TestCompileErrorReasons::lookbehindOfUnboundedLengthIsExplained()
{
    for (const char* expression : {"(?<=a+)b", "(?<!\\d*)x", "(?<=(a|bc))", "(a)(?<=\\1)"}) {
        const CompileCheck check = checkCompile(expression, true, false);
        QVERIFY(!check.ok);
        const QString reason = QString::fromStdString(compileErrorReason(check.errorCode));
        QVERIFY2(reason.contains(QStringLiteral("后行断言的长度不固定")), expression);
    }
    // Branches of different fixed lengths are allowed.
    QVERIFY(checkCompile("(?<=a|bc)d", true, false).ok);
}

// 0xFF cannot occur in UTF-8, so the check fails with a negative code outside 101..199, and that
// code still maps to a fixed Chinese reason.
void TestCompileErrorReasons::invalidUtf8HasAReason()
{
    const CompileCheck check = checkCompile("a\xff", false, false);
    QVERIFY(!check.ok);
    QVERIFY(check.errorCode < 0);
    QCOMPARE(QString::fromStdString(compileErrorReason(check.errorCode)), QStringLiteral("表达式中有无效的 UTF-8 字节"));
}

// Each row pairs a byte offset with the expected 1-based character number. '￥' is three bytes, so
// offset 3 in '￥(' is character 2. Byte 2 of 'a￥' lies inside '￥' and counts as that character, 2.
// A four-byte sequence makes offset 4 character 2. An offset equal to the length gives one past
// the last character, and empty text gives 1.
void TestCompileErrorReasons::characterNumbers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("number");
    QTest::newRow("start") << QByteArray("abc") << 0 << 1;
    QTest::newRow("ascii") << QByteArray("abc") << 2 << 3;
    QTest::newRow("end") << QByteArray("abc") << 3 << 4;
    QTest::newRow("after chinese") << QByteArray("￥(") << 3 << 2;
    QTest::newRow("inside chinese") << QByteArray("a￥") << 2 << 2;
    QTest::newRow("after four-byte") << QByteArray("\xf0\x9f\x98\x80x") << 4 << 2;
    QTest::newRow("empty") << QByteArray() << 0 << 1;
}

void TestCompileErrorReasons::characterNumbers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, offset);
    QFETCH(int, number);
    QCOMPARE(characterNumberAt(std::string_view(text.constData(), text.size()), offset), std::size_t(number));
}

void TestCompileErrorReasons::errorPointText()
{
    const std::string pattern = "（价格）(\\d+";
    // The four full-width characters take 3 bytes each, so the unclosed '(' sits at byte 12, which
    // is character 5.
    const CompileCheck check = checkCompile(pattern, false, false);
    QVERIFY(!check.ok);
    QCOMPARE(QString::fromStdString(nimra::regex::errorPointText(pattern, check.errorOffset, check.errorCode)),
             QStringLiteral("第 5 个字符：缺少右括号 )")); // the "(" left open
}

// Each expression fails in the program's engine; the text names the character that causes it,
// which is always inside the expression.
void TestCompileErrorReasons::errorPointsAtItsCause_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("begin"); // byte span of the cause
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("text");
    QTest::newRow("open bracket") << QStringLiteral("(a|b") << 0 << 1 << QStringLiteral("第 1 个字符：缺少右括号 )");
    // Two groups close and the one at byte 3 stays open, so the cause is that bracket rather than
    // the end of the expression.
    QTest::newRow("the inner open one") << QStringLiteral("(a)(b(c)") << 3 << 4
                                        << QStringLiteral("第 4 个字符：缺少右括号 )");
    // The '(' inside [ ] and the escaped \( open no group, so only the bracket at byte 0 is left
    // unclosed.
    QTest::newRow("brackets in a class and escaped do not count")
        << QStringLiteral("([(]\\(x") << 0 << 1 << QStringLiteral("第 1 个字符：缺少右括号 )");
    // The two Chinese characters take 6 bytes, so the bracket at byte 6 is character 3.
    QTest::newRow("after chinese") << QStringLiteral("价格(\\d+") << 6 << 7
                                   << QStringLiteral("第 3 个字符：缺少右括号 )");
    // Byte 12 is the n of the second (?<n>, the 13th character; the first use of the name is not
    // the cause.
    QTest::newRow("duplicate name") << QStringLiteral("ab(?<n>x)(?<n>y)") << 12 << 13
                                    << QStringLiteral("第 13 个字符：两个命名分组使用了相同的名称：n");
    // The second 年 occupies bytes 15..17, so the span covers all three bytes of one character,
    // which is the 14th.
    QTest::newRow("duplicate chinese name") << QStringLiteral("(?<年>\\d+)-(?<年>\\d+)") << 15 << 18
                                            << QStringLiteral("第 14 个字符：两个命名分组使用了相同的名称：年");
    QTest::newRow("backslash at the end") << QStringLiteral("ab\\") << 2 << 3
                                          << QStringLiteral("第 3 个字符：表达式以单独的反斜杠 \\ 结尾，\\ 后面缺少要转义的字符");
    QTest::newRow("class left open") << QStringLiteral("a[(b") << 1 << 2
                                     << QStringLiteral("第 2 个字符：字符集缺少右方括号 ]");
    // Byte 5 is the closing brace, before the trailing b: the cause lies inside the expression,
    // not at its end.
    QTest::newRow("stops inside the expression") << QStringLiteral("a{3,2}b") << 5 << 6
                                                 << QStringLiteral("第 6 个字符：{} 量词中的数字顺序颠倒：最少次数大于最多次数");
}

// The same offset and code feed both errorCause and errorPointText, and the span's end must never
// pass the pattern's size.
void TestCompileErrorReasons::errorPointsAtItsCause()
{
    QFETCH(QString, expression);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(QString, text);
    const std::string pattern = expression.toStdString();
    const CompileCheck check = checkCompile(pattern, false, false);
    QVERIFY(!check.ok);
    const ErrorCause cause = errorCause(pattern, check.errorOffset, check.errorCode);
    QCOMPARE(int(cause.begin), begin);
    QCOMPARE(int(cause.end), end);
    QVERIFY(cause.end <= pattern.size());
    QCOMPARE(QString::fromStdString(nimra::regex::errorPointText(pattern, check.errorOffset, check.errorCode)),
             text);
}

QTEST_APPLESS_MAIN(TestCompileErrorReasons)
#include "tst_compileerrorreasons.moc"
