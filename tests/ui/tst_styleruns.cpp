// A long expression is styled in short runs of look-alike styles so that typing in it measures
// only the run the key touched: the runs are short and distinct, an edit leaves the rest of the
// line's runs as they were, and the editor looks exactly as it would in one style (also greyed
// out) and wraps.

#include "ui/MainWindow.h"
#include "ui/RichEdit.h"
#include "ui/StyleRuns.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QtTest>

#include <set>
#include <string>
#include <utility>
#include <vector>

using nimra::ui::kLongestRun;
using nimra::ui::kRunStyles;
using nimra::ui::styleInShortRuns;

namespace {

// One run as Scintilla would measure it: its byte offset, its bytes and the style they share.
struct Run {
    std::size_t start;
    std::string text;
    char style;
};

// The buffer is pre-filled, then styleInShortRuns writes one style byte into it for each text
// byte.
std::string stylesOf(const std::string& text)
{
    std::string styles(text.size(), '\x7f');
    styleInShortRuns(text, styles.data());
    return styles;
}

// True when byte i closes a line: a '\n', or a '\r' not followed by '\n'. In "a\r\nb" only byte 2
// qualifies; in "a\rb" byte 1 does.
bool lineEndsAfter(const std::string& text, std::size_t i)
{
    return text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
}

// Bytes of one style side by side on a line: what Scintilla measures as one piece.
std::vector<Run> runsOf(const std::string& text)
{
    const std::string styles = stylesOf(text);
    std::vector<Run> runs;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i + 1;
        // A run grows while the style stays the same and stops after a line break, so "ab\ncd" in
        // one style gives the runs "ab\n" and "cd".
        while (end < text.size() && styles[end] == styles[i] && !lineEndsAfter(text, end - 1))
            ++end;
        runs.push_back({i, text.substr(i, end - i), styles[i]});
        i = end;
    }
    return runs;
}

std::string repeated(const std::string& piece, std::size_t size)
{
    std::string out;
    while (out.size() < size)
        out += piece;
    out.resize(size);
    return out;
}

// The pieces differ in one digit (0 to 9), so the long line is not one piece repeated. The result
// is cut to exactly size bytes.
std::string longExpression(std::size_t size)
{
    std::string out;
    for (int i = 0; out.size() < size; ++i)
        out += "(?<=[A-Z])(\\d{1,3}(?:,\\d{3})*)(\\.\\d+)?[a-z_]*|w" + std::to_string(i % 10) +
               "+?\\b";
    out.resize(size);
    return out;
}

// UTF-8 continuation bytes have the form 10xxxxxx: 0xB8 & 0xC0 is 0x80, while 'a' (0x61) gives
// 0x40.
bool continuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Four texts: a long ASCII expression, Chinese with three- and four-byte characters, one letter
// repeated, and lines ended by lone \r, by \r\n and by empty lines.
void addTexts()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("expression") << QByteArray::fromStdString(longExpression(10000));
    QTest::newRow("Chinese") << QByteArray::fromStdString(
        repeated("中文正则表达式(\\d+)调试|𠀀𠀁", 9000));
    QTest::newRow("one letter") << QByteArray::fromStdString(std::string(3000, 'a'));
    QTest::newRow("line breaks") << QByteArray::fromStdString(
        repeated("ab\rcdefghijklmnopqrstuvwxyz0123\r\n\n\nxyz\n", 3000));
}

} // namespace

class TestStyleRuns : public QObject {
    Q_OBJECT
private slots:
    void runsAreShortWholeAndDistinct_data() { addTexts(); }
    void runsAreShortWholeAndDistinct();
    void notUtf8StillGetsShortRuns();
    void anEditMakesFewNewRuns_data() { addTexts(); }
    void anEditMakesFewNewRuns();
    void expressionEditorWrapsAndLooksAsInOneStyle();
    void typingKeepsTheRunsOfTheText();
};

void TestStyleRuns::runsAreShortWholeAndDistinct()
{
    QFETCH(QByteArray, text);
    const std::string t = text.toStdString();
    const std::vector<Run> runs = runsOf(t);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        QVERIFY2(run.text.size() <= kLongestRun, run.text.c_str());
        QVERIFY(run.style >= 0 && run.style < kRunStyles);
        // Cutting inside a multibyte character would split that character across two styles.
        QVERIFY2(!continuationByte(run.text.front()), "a run starts inside a character");
        // A line's last run ends with its line break.
        const std::size_t breakAt = run.text.find_first_of("\r\n");
        if (breakAt != std::string::npos)
            QVERIFY2(run.text.find_first_not_of("\r\n", breakAt) == std::string::npos,
                     run.text.c_str());
        // \r\n is one line end, but \n\r, \n\n and \r\r each hold two, so a run containing one of
        // them would cover an empty line as well.
        QVERIFY2(run.text.find("\n\r") == std::string::npos &&
                     run.text.find("\n\n") == std::string::npos &&
                     run.text.find("\r\r") == std::string::npos,
                 "a run spans a line");
    }
}

void TestStyleRuns::notUtf8StillGetsShortRuns()
{
    // Stray continuation bytes have no character boundaries to keep, so only the length limit is
    // checked.
    const std::string t = std::string(200, '\x80') + "abc" + std::string(100, '\xbf');
    for (const Run& run : runsOf(t))
        QVERIFY(run.text.size() <= kLongestRun);
}

void TestStyleRuns::anEditMakesFewNewRuns()
{
    QFETCH(QByteArray, text);
    const std::string t = text.toStdString();
    // Each (text, style) pair of the unedited text. A run of an edited text counts as new only if
    // its pair is missing here, that is, only if it is a piece that must be measured again.
    std::set<std::pair<std::string, char>> known;
    for (const Run& run : runsOf(t))
        known.insert({run.text, run.style});
    std::size_t edits = 0, newRuns = 0;
    // Every 37th byte, moved forward past continuation bytes to a character start. For the
    // 10000-byte expression that gives 271 places with four keys each, 1084 edits, so at most 8672
    // new runs in all.
    for (std::size_t at = 0; at <= t.size(); at += 37) {
        while (at < t.size() && continuationByte(t[at]))
            ++at;
        for (const char* typed : {"(", "x", "中", "\\"}) {
            std::string edited = t;
            edited.insert(at, typed);
            std::size_t fresh = 0;
            for (const Run& run : runsOf(edited))
                fresh += known.count({run.text, run.style}) ? 0 : 1;
            // Measured again: the runs around the key, not the line of thousands of bytes.
            QVERIFY2(
                fresh <= 24,
                qPrintable(QStringLiteral("%1 new runs after typing at %2").arg(fresh).arg(at)));
            newRuns += fresh;
            ++edits;
        }
    }
    // On average each edit may make no more than 8 new runs, while a single edit may reach 24.
    QVERIFY2(newRuns <= edits * 8,
             qPrintable(QStringLiteral("%1 new runs in %2 edits").arg(newRuns).arg(edits)));
}

// Compares pictures of the viewport, enabled and disabled: the text styled in runs must look the
// same as the text restyled entirely in style 0.
void TestStyleRuns::expressionEditorWrapsAndLooksAsInOneStyle()
{
    nimra::ui::MainWindow window;
    window.resize(900, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    nimra::ui::RichEdit& editor = *window.expressionEditor;
    editor.setUtf8Text(repeated("(?<=￥)(\\d{1,3}(?:,\\d{3})*)中文|\\b[a-z_]+?", 3000));
    // The window's layout settles first, the editor's scroll bar with it (which a change of
    // state brings out at once): the pictures compared are of one size.
    editor.setEnabled(false);
    editor.setEnabled(true);
    QSize size;
    // Waits until the viewport keeps the same size across 50 ms.
    do {
        size = editor.viewport()->size();
        QTest::qWait(50);
    } while (size != editor.viewport()->size());
    const QImage inRuns = editor.viewport()->grab().toImage();

    QCOMPARE(editor.wrapMode(), QsciScintilla::WrapCharacter);
    // The first line takes more than three display lines, so it wraps.
    QVERIFY(editor.SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 0UL) > 3);
    std::set<long> styles;
    // Every one of the kRunStyles styles is used within the first 200 bytes.
    for (unsigned long pos = 0; pos < 200; ++pos)
        styles.insert(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos));
    QCOMPARE(styles.size(), std::size_t(kRunStyles));

    // Disabled, the editor greys its text out: every run alike, as in one style.
    editor.setEnabled(false);
    QTest::qWait(20);
    const QImage disabledInRuns = editor.viewport()->grab().toImage();
    // Greying must change the picture, or the disabled comparison below would prove nothing.
    QVERIFY(disabledInRuns != inRuns);
    editor.setEnabled(true);
    QTest::qWait(20);

    const auto length = static_cast<unsigned long>(editor.utf8Length());
    // Restyles the whole text in style 0, giving the one-style picture the runs are compared
    // against.
    editor.SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, 0UL, 0L);
    editor.SendScintilla(QsciScintillaBase::SCI_SETSTYLING, length, 0L);
    editor.viewport()->repaint();
    QCOMPARE(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 30UL), 0L);
    // The viewport has the same size as before, so the two pictures can match pixel for pixel.
    QCOMPARE(editor.viewport()->size(), size);
    QVERIFY(editor.viewport()->grab().toImage() == inRuns);
    editor.setEnabled(false);
    QTest::qWait(20);
    QCOMPARE(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 30UL), 0L);
    QVERIFY(editor.viewport()->grab().toImage() == disabledInRuns);
}

void TestStyleRuns::typingKeepsTheRunsOfTheText()
{
    nimra::ui::MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    nimra::ui::RichEdit& editor = *window.expressionEditor;
    editor.setUtf8Text(longExpression(5000) + "\n" + longExpression(300));
    editor.setFocus();
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 2500UL);
    QTest::keyClicks(&editor, QStringLiteral("(?:ab|[c-e]+)*"));
    // A key press that carries only text, with no key code.
    QKeyEvent chinese(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("中"));
    QApplication::sendEvent(&editor, &chinese);
    // Backspace removes 中 again, and Return splits the first line after the typed text, so the
    // text now has three lines.
    QTest::keyClick(&editor, Qt::Key_Backspace);
    QTest::keyClick(&editor, Qt::Key_Return);
    editor.viewport()->repaint();
    const std::string text = editor.utf8Text();
    QCOMPARE(text.substr(2500, 15), std::string("(?:ab|[c-e]+)*\n"));
    const std::size_t firstLine = text.find('\n');
    const std::size_t secondLine = text.find('\n', firstLine + 1);
    // Each line is styled on its own, its break included. The editor's styles must equal what
    // styleInShortRuns gives each line separately, after the edits as well as before them.
    const std::string expected = stylesOf(text.substr(0, firstLine + 1)) +
                                 stylesOf(text.substr(firstLine + 1, secondLine - firstLine)) +
                                 stylesOf(text.substr(secondLine + 1));
    std::string shown(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        shown[i] = static_cast<char>(
            editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(i)));
    const auto mismatch = std::mismatch(shown.begin(), shown.end(), expected.begin());
    // The SCI_GETENDSTYLED value in the warning shows how far the editor had styled when the
    // styles differ.
    if (mismatch.first != shown.end())
        qWarning("first mismatch at %d of %d: %d vs %d; endstyled %ld",
                 int(mismatch.first - shown.begin()), int(shown.size()), *mismatch.first,
                 *mismatch.second, editor.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED));
    QCOMPARE(shown, expected);
}

QTEST_MAIN(TestStyleRuns)
#include "tst_styleruns.moc"
