// 转为 held against the engines: every translation called faithful finds, in the target
// flavor's real engine, exactly what the original finds in the program's dialect, on texts made
// to show where the flavors part; what cannot be carried over is said.
#include "dialect/FlavorConversion.h"
#include "engines/FlavorComparison.h"
#include "engines/FlavorWords.h"

#include <QtTest>

using namespace nimra;

namespace {
// The flavor words every row is converted to. Each must be a word that flavorFromWord knows and
// that names a flavor other than the program's own, because the test unwraps its result twice
// without looking.
const QStringList kTargets{QStringLiteral("php"), QStringLiteral("javascript"), QStringLiteral("python"),
                           QStringLiteral("java"), QStringLiteral("go"), QStringLiteral("ruby"), QStringLiteral("re2")};
} // namespace

class TestFlavorConversion : public QObject {
    Q_OBJECT
private slots:
    // This is set once, before any test function runs, so every later engine call in this process
    // sees the helper directory given at build time.
    void initTestCase() { qputenv("NIMRA_ENGINE_HELPERS", NIMRA_ENGINE_HELPERS_DIR); }
    void faithfulTranslationsFindTheSame_data();
    void faithfulTranslationsFindTheSame();
    void whatCannotBeCarriedIsSaid();
};

void TestFlavorConversion::faithfulTranslationsFindTheSame_data()
{
    // The options column holds the letters g, m and i, read below as global, multi-line and
    // ignore-case. Any other letter has no effect.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QStringList>("texts");
    // Every target in kTargets that is not listed here must report a faithful conversion, so a
    // row's list has to name exactly the unfaithful ones.
    QTest::addColumn<QStringList>("unfaithful"); // the targets that cannot carry it all over
    // These are four Arabic-Indic digits, set after an ASCII year so that the rows show whether \d
    // in each flavor takes digits beyond ASCII as the dialect does.
    const QString arabic = QString::fromUtf8("\u0662\u0660\u0662\u0664");
    // The first subject mixes \r\n, U+2028, a lone \r and \n line ends with a non-ASCII letter.
    // The second ends in a single newline, so ^, $ and the dot are tested at each kind of line end
    // and just before a final newline.
    const QStringList lines{QString::fromUtf8("ab\r\ncd\u2028\u00e9f\rgh\n"), QStringLiteral("x\n")};
    QTest::newRow("named groups and digits")
        << QStringLiteral("(?<year>\\d{4})-(\\d\\d)") << QStringLiteral("g")
        << QStringList{QStringLiteral("2024-05 ") + arabic + QStringLiteral("-05")} << QStringList{};
    // Only go and re2 are expected to lose part of the multi-line reading. Every other target must
    // translate it faithfully and find the same lines.
    QTest::newRow("lines in multi-line mode") << QStringLiteral("^\\w+$") << QStringLiteral("gm") << lines
                                              << QStringList{QStringLiteral("go"), QStringLiteral("re2")};
    QTest::newRow("$ at the very end only") << QStringLiteral("x$") << QStringLiteral("g") << lines << QStringList{};
    QTest::newRow("^ at the very start only") << QStringLiteral("^\\w") << QStringLiteral("g") << lines << QStringList{};
    // The separators are the ideographic space, the no-break space, NEL and the vertical tab,
    // which flavors classify differently under \s and \S.
    QTest::newRow("white space") << QStringLiteral("a\\sb|\\S+") << QStringLiteral("g")
                                 << QStringList{QString::fromUtf8("a\u3000b a\u00a0b a\u0085b a\u000bb")} << QStringList{};
    QTest::newRow("the dot and line ends") << QStringLiteral(".+") << QStringLiteral("g") << lines
                                           << QStringList{};
    // The letters é and ï and two Han characters sit next to ASCII letters, so \b, \B and \w are
    // tested where the flavors decide word characters differently.
    QTest::newRow("word boundaries beside letters beyond ASCII")
        << QStringLiteral("\\b\\w+\\b|\\B.") << QStringLiteral("g")
        << QStringList{QString::fromUtf8("caf\u00e9 na\u00efve \u4e2d\u6587ab")} << QStringList{};
    QTest::newRow("classes in brackets") << QStringLiteral("[\\d_-]+|[^\\w\\s]") << QStringLiteral("g")
                                         << QStringList{QString::fromUtf8("12_-\u0663 \u00e9!")} << QStringList{};
    QTest::newRow("escapes read as characters")
        << QStringLiteral("\\u0041\\x42\\Z\\.\\t") << QStringLiteral("g") << QStringList{QStringLiteral("ABZ.\t ABZ.")}
        << QStringList{};
    // The dialect reads [^] as any character, including line ends, and [] as a class that matches
    // nothing. The subject puts a newline and a U+2028 before the letters.
    QTest::newRow("nothing and anything") << QStringLiteral("[^]a|[]") << QStringLiteral("g")
                                          << QStringList{QStringLiteral("\na\u2028a")} << QStringList{};
    QTest::newRow("named and numbered groups, a numbered reference")
        << QStringLiteral("(?<w>\\w)(\\d)\\2") << QStringLiteral("g") << QStringList{QStringLiteral("a11 b12")}
        << QStringList{QStringLiteral("go"), QStringLiteral("re2")};
    // Python's own spelling of a named group and its reference is accepted as input. Every target
    // except go and re2 must carry it over.
    QTest::newRow("Python's named group and reference")
        << QStringLiteral("(?P<n>a)(?P=n)") << QStringLiteral("g") << QStringList{QStringLiteral("aa ab")}
        << QStringList{QStringLiteral("go"), QStringLiteral("re2")};
    QTest::newRow("lookbehind") << QStringLiteral("(?<=a)b") << QStringLiteral("g") << QStringList{QStringLiteral("ab cb")}
                                << QStringList{QStringLiteral("go"), QStringLiteral("re2")};
    // The possessive quantifier has no faithful form in javascript, go or re2, so those three
    // translations are not run.
    QTest::newRow("possessive") << QStringLiteral("a++b") << QStringLiteral("g") << QStringList{QStringLiteral("aab")}
                                << QStringList{QStringLiteral("javascript"), QStringLiteral("go"), QStringLiteral("re2")};
    // U+212A, the Kelvin sign, is in the subject. Only java is listed as unable to reproduce the
    // dialect's case-insensitive reading of k.
    QTest::newRow("the Kelvin sign's letter, ignoring case")
        << QStringLiteral("k") << QStringLiteral("gi") << QStringList{QString::fromUtf8("K k \u212a")}
        << QStringList{QStringLiteral("java")};
    // A group skipped by ? is then referred to. javascript is the only target left out of the
    // list, so it is the only one whose translation must match what the dialect finds here.
    QTest::newRow("a reference to a group left unset")
        << QStringLiteral("(a)?b\\1") << QStringLiteral("g") << QStringList{QStringLiteral("b ab")}
        << QStringList{QStringLiteral("php"), QStringLiteral("python"), QStringLiteral("java"), QStringLiteral("go"),
                       QStringLiteral("ruby"), QStringLiteral("re2")};
}

// Converts each row's pattern to every target flavor. The faithful flag must agree with the table
// in both directions, and then each faithful translation is run in that flavor's real engine
// against the original in the dialect.
void TestFlavorConversion::faithfulTranslationsFindTheSame()
{
    QFETCH(QString, pattern);
    QFETCH(QString, options);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, unfaithful);
    engines::RunSettings settings;
    settings.global = options.contains(QLatin1Char('g'));
    settings.multiline = options.contains(QLatin1Char('m'));
    settings.ignoreCase = options.contains(QLatin1Char('i'));
    // The subjects are built once, as UTF-8 strings shared by every target's check.
    std::vector<std::shared_ptr<const std::string>> subjects;
    for (const QString& text : texts)
        subjects.push_back(std::make_shared<const std::string>(text.toStdString()));
    for (const QString& target : kTargets) {
        // Only ignore-case and multi-line reach the conversion. The global flag affects how the
        // engines are run, not how the expression is written.
        const regex::Conversion c =
            regex::convertExpression(pattern.toStdString(), {settings.ignoreCase, settings.multiline}, target.toStdString());
        // This label prefixes every failure message with the target and the expression it was
        // translated to.
        const QByteArray what = (target + QStringLiteral(": ") + QString::fromStdString(c.expression)).toUtf8();
        QVERIFY2(c.faithful() == !unfaithful.contains(target), what.constData());
        // The outer level of flavorFromWord's result is for a known word. The inner level is empty
        // for the program's own dialect, which is why kTargets holds only foreign flavors.
        const engines::Flavor flavor = **engines::flavorFromWord(target.toStdString());
        // Targets whose runtime is not installed are skipped silently, so a machine without them
        // checks fewer flavors without failing.
        if (!c.faithful() || !engines::flavorAvailable(flavor))
            continue;
        // The original pattern and its translation are run with the same settings over every
        // subject. check.same() holds only when no difference was found.
        const engines::ConversionCheck check = engines::checkConversion(pattern.toStdString(), c.expression, flavor, settings, subjects);
        QVERIFY2(!check.translationProblem, (what + " " + QByteArray::fromStdString(check.translationProblem ? check.translationProblem->message : "")).constData());
        // The difference is described with "pcre2" naming the program's side and the target word
        // naming the other.
        QVERIFY2(check.same(), (what + " " + QByteArray::fromStdString(check.difference ? engines::differenceText(*check.difference, "pcre2", target.toStdString()) : "")).constData());
    }
}

void TestFlavorConversion::whatCannotBeCarriedIsSaid()
{
    // Go supports neither lookbehind nor back references, so two parts are reported. The messages
    // count characters from one: in (.)(?<=a)b\1, (?<=a) starts at the fourth character and \1 at
    // the eleventh. The dot is written out as a class that excludes \n, \r, U+2028 and U+2029,
    // which are the line ends the dialect's dot refuses.
    const regex::Conversion go = regex::convertExpression("(.)(?<=a)b\\1", {}, "go");
    // (the group is always set where it is referred to, so only the reference itself is lost)
    QCOMPARE(go.notCarried, (std::vector<std::string>{"第 4 个字符 (?<=a)：不支持后行断言 (?<=…)、(?<!…)",
                                                      "第 11 个字符 \\1：不支持反向引用"}));
    // The parts it cannot carry stay as written, the rest is translated.
    QCOMPARE(go.expression, std::string("([^\\x{A}\\x{D}\\x{2028}\\x{2029}])(?<=a)b\\1"));
    // Ruby numbers only named groups once one is named: every group gets a name.
    QCOMPARE(regex::convertExpression("(?<y>a)(b)\\2", {}, "ruby").expression, std::string("(?<y>a)(?<_2>b)\\k<_2>"));
    // An inline option at the very start is reported at the first character and left untranslated
    // for javascript.
    const regex::Conversion js = regex::convertExpression("(?i)a", {}, "javascript");
    QCOMPARE(js.notCarried, (std::vector<std::string>{"第 1 个字符 (?i)：不支持行内选项 (?i)、(?i:…)"}));
}

QTEST_GUILESS_MAIN(TestFlavorConversion)
#include "tst_flavorconversion.moc"
