/*
 * Tests how search terms are coloured in the source editor, driven through the real window that
 * AppFixture builds. Text typed in the search box and sent with Return becomes highlightTerms,
 * with "|||" between terms and one more "|||" at the end. The Highlighter then gives every
 * occurrence kHighlightStyle and selects the last occurrence of the last term. A match run with
 * show captures adds its matched texts to the terms instead. The helpers read style runs and the
 * selection back from Scintilla as half-open UTF-8 byte ranges, and several cases check passes
 * that run across many event-loop turns.
 */
#include "AppFixture.h"

#include "runs/Highlighter.h"
#include "runs/SearchBox.h"
#include "ui/FontFaces.h"

#include <QFontInfo>
#include <QLineEdit>

using nimra::runs::Highlighter;
using nimra::ui::kGlobalMode;
using nimra::ui::kShowCaptures;

namespace {

// Byte ranges of the source editor that carry the highlight format, as "start-end".
QStringList coloured(nimra::ui::RichEdit& editor)
{
    QStringList out;
    // The loop runs one step past the last byte, where on is forced false, so a run that reaches
    // the end of the text is still closed. For "foo bar foo" with foo coloured, the run at 0..2
    // closes at 3 and gives "0-3", and the run at 8..10 closes at pos 11 == length and gives
    // "8-11".
    const long length = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    long start = -1;
    for (long pos = 0; pos <= length; ++pos) {
        // The pos < length test keeps SCI_GETSTYLEAT from being asked about the position just past
        // the text.
        const bool on = pos < length && editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT,
                                                             static_cast<unsigned long>(pos)) == Highlighter::kHighlightStyle;
        if (on && start < 0)
            start = pos;
        if (!on && start >= 0) {
            out << QStringLiteral("%1-%2").arg(start).arg(pos);
            start = -1;
        }
    }
    return out;
}

QString selection(nimra::ui::RichEdit& editor)
{
    // Both values are byte offsets, so "0-0" means the caret is at the start with nothing
    // selected.
    return QStringLiteral("%1-%2")
        .arg(editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART))
        .arg(editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND));
}

// QTRY_VERIFY keeps the event loop turning until the pass is done, because a highlight pass
// continues through that loop after Return.
void search(AppFixture& app, const QString& text)
{
    QLineEdit* box = app.window().searchBox;
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_VERIFY(!app.controller->highlighter().isBusy());
}

} // namespace

class TestHighlighting : public QObject {
    Q_OBJECT
private slots:
    void ctrlFAloneTogglesTheBox();
    void enterColoursTheTerms_data();
    void enterColoursTheTerms();
    void emptyBoxAtStartUpDoesNothing();
    void emptyBoxColoursTheOldTermsAgain();
    void earlierColoursStay();
    void coloursGoWhenTheTextIsReplaced();
    void highlightFormatIsRedSongTi();
    void songTiIsDrawnInACjkFace();
    void matchRunWithShowCapturesColoursEveryOccurrence();
    void passesNeverInterleave();
    void editDuringAPassStartsItOver();
    void largeTextStaysResponsive();
    void largeHandOffIsPreparedBesideTheWindow();
};

// Ctrl+Shift+F, Ctrl+Alt+F and Ctrl+G must leave the box alone; only plain Ctrl+F shows or hides
// it, and searchBoxShown follows the box's visibility each time.
void TestHighlighting::ctrlFAloneTogglesTheBox()
{
    AppFixture app;
    nimra::ui::RichEdit* editor = app.window().sourceEditor;
    QLineEdit* box = app.window().searchBox;
    QVERIFY(!box->isVisible());

    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(editor, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(!box->isVisible());
    QVERIFY(!app.objects.highlight.searchBoxShown);

    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(box->isVisible());
    QVERIFY(app.objects.highlight.searchBoxShown);
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!box->isVisible());
    QVERIFY(!app.objects.highlight.searchBoxShown);
}

// Ranges are UTF-8 byte offsets, so each of 中 and 文 counts three bytes and "中文中文" spans 0-12. In
// every row the expected selection is the last occurrence of the last term: for "foo bar foo" with
// "foo|||bar" that is bar at 4-7, not the later foo.
void TestHighlighting::enterColoursTheTerms_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("coloured");
    QTest::addColumn<QString>("selected");
    QTest::newRow("foo|||bar") << QStringLiteral("foo bar foo") << QStringLiteral("foo|||bar")
                               << QStringList{QStringLiteral("0-3"), QStringLiteral("4-7"), QStringLiteral("8-11")}
                               << QStringLiteral("4-7");
    // Occurrences do not overlap. Searching resumes after each match, so "aa" in "aaa" colours
    // only 0-2; a match at 1-3 would have widened the run to 0-3.
    QTest::newRow("aa over aaa") << QStringLiteral("aaa") << QStringLiteral("aa") << QStringList{QStringLiteral("0-2")}
                                 << QStringLiteral("0-2");
    // Matching ignores case, so "ab" colours "Ab" at 1-3.
    QTest::newRow("ab over xAbx") << QStringLiteral("xAbx") << QStringLiteral("ab") << QStringList{QStringLiteral("1-3")}
                                  << QStringLiteral("1-3");
    // Two occurrences back to back colour as one run of style; the selection shows the second.
    QTest::newRow("chinese back to back") << QStringLiteral("中文中文，文中") << QStringLiteral("中文")
                                          << QStringList{QStringLiteral("0-12")} << QStringLiteral("6-12");
    // The empty term in front of the first "|||" colours nothing, but it stays in the stored
    // terms, which become "|||foo|||".
    QTest::newRow("leading |||") << QStringLiteral("a foo") << QStringLiteral("|||foo")
                                 << QStringList{QStringLiteral("2-5")} << QStringLiteral("2-5");
    // Terms inside each other colour the union of their occurrences, nothing more.
    QTest::newRow("overlapping terms") << QStringLiteral("w123 xw12 w1") << QStringLiteral("w1|||w12|||w123")
                                       << QStringList{QStringLiteral("0-4"), QStringLiteral("6-9"),
                                                      QStringLiteral("10-12")}
                                       << QStringLiteral("0-4");
    // With no occurrence, nothing is coloured and the selection is not moved, yet the terms are
    // still stored.
    QTest::newRow("missing term") << QStringLiteral("abc") << QStringLiteral("zzz") << QStringList{} << QStringLiteral("0-0");
}

void TestHighlighting::enterColoursTheTerms()
{
    QFETCH(QString, source);
    QFETCH(QString, box);
    QFETCH(QStringList, coloured);
    QFETCH(QString, selected);
    AppFixture app;
    app.setTexts(QString(), source);
    search(app, box);
    // The stored terms are always the box text with one "|||" appended, whatever the box held.
    QCOMPARE(QString::fromStdString(app.objects.highlight.highlightTerms), box + QStringLiteral("|||"));
    QCOMPARE(::coloured(*app.window().sourceEditor), coloured);
    QCOMPARE(selection(*app.window().sourceEditor), selected);
}

// The status is set before the search so the test can show that an empty box with no earlier terms
// leaves it alone, just as it leaves the colours and the selection.
void TestHighlighting::emptyBoxAtStartUpDoesNothing()
{
    AppFixture app;
    app.setTexts(QString(), QStringLiteral("abc"));
    app.window().showStatus(QStringLiteral("之前的消息"));
    search(app, QString());
    QVERIFY(app.objects.highlight.highlightTerms.empty());
    QCOMPARE(coloured(*app.window().sourceEditor), QStringList{});
    QCOMPARE(selection(*app.window().sourceEditor), QStringLiteral("0-0"));
    QCOMPARE(app.status(), QStringLiteral("之前的消息"));
}

// The text is replaced after the first search, so the second search must colour against the new
// text: only the "ab" at 3-5 of "xx ab".
void TestHighlighting::emptyBoxColoursTheOldTermsAgain()
{
    AppFixture app;
    app.setTexts(QString(), QStringLiteral("ab ab"));
    search(app, QStringLiteral("ab"));
    app.window().sourceEditor->setUtf8Text("xx ab");
    search(app, QString());
    QCOMPARE(QString::fromStdString(app.objects.highlight.highlightTerms), QStringLiteral("ab|||"));
    QCOMPARE(coloured(*app.window().sourceEditor), QStringList{QStringLiteral("3-5")});
}

// A second search does not clear what the first one coloured, so foo at 0-3 and bar at 4-7 are
// both styled.
void TestHighlighting::earlierColoursStay()
{
    AppFixture app;
    app.setTexts(QString(), QStringLiteral("foo bar"));
    search(app, QStringLiteral("foo"));
    search(app, QStringLiteral("bar"));
    QCOMPARE(coloured(*app.window().sourceEditor), (QStringList{QStringLiteral("0-3"), QStringLiteral("4-7")}));
    // The caret report of the selection made by the pass.
    QTRY_COMPARE(app.status(), QStringLiteral("源文本：7  位置：1/1  行文本：foobar"));
}

// The caret is put at 3, just after the first foo, and "x" is typed there. The text becomes "foox
// foo": the x is not styled and the second foo moves from 4-7 to 5-8. Replacing the whole text
// then drops every colour, even though the words are the same.
void TestHighlighting::coloursGoWhenTheTextIsReplaced()
{
    AppFixture app;
    app.setTexts(QString(), QStringLiteral("foo foo"));
    search(app, QStringLiteral("foo"));
    QCOMPARE(coloured(*app.window().sourceEditor).size(), 2);
    // Typing next to a coloured word keeps the colours of the text around it.
    app.window().sourceEditor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 3L);
    QTest::keyClicks(app.window().sourceEditor, QStringLiteral("x"));
    QCOMPARE(coloured(*app.window().sourceEditor), (QStringList{QStringLiteral("0-3"), QStringLiteral("5-8")}));
    app.window().sourceEditor->setUtf8Text("foo foo");
    QCOMPARE(coloured(*app.window().sourceEditor), QStringList{});
}

// The format starts with an invalid colour and is only filled in by the first search, so it is
// checked both before and after a search.
void TestHighlighting::highlightFormatIsRedSongTi()
{
    AppFixture app;
    QVERIFY(!app.objects.highlight.highlightFormat.colour.isValid()); // automatic until used
    app.setTexts(QString(), QStringLiteral("a"));
    search(app, QStringLiteral("a"));
    const nimra::runs::HighlightFormat& format = app.objects.highlight.highlightFormat;
    QCOMPARE(format.colour, QColor(255, 0, 0));
    QCOMPARE(format.face, QStringLiteral("宋体"));
    QCOMPARE(format.pointSize, 9);
    nimra::ui::RichEdit& editor = *app.window().sourceEditor;
    const auto style = static_cast<unsigned long>(Highlighter::kHighlightStyle);
    // Scintilla packs colours as 0xBBGGRR, so red (255, 0, 0) reads back as 0x0000FF.
    QCOMPARE(editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, style), 0x0000FFL); // BGR
    QCOMPARE(editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZE, style), 9L);
    QCOMPARE(editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETBOLD, style), 0L);
    QCOMPARE(editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETITALIC, style), 0L);
    // The buffer starts zeroed, so the face name Scintilla writes into it ends in a NUL byte; "宋体"
    // takes six of its bytes in UTF-8.
    char face[64] = {};
    editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, style, face);
    QCOMPARE(QString::fromUtf8(face), QStringLiteral("宋体"));
}

void TestHighlighting::songTiIsDrawnInACjkFace()
{
    // Resolved by fontconfig alone, "宋体" was a Latin sans face here, and the coloured words
    // were drawn wider than the editor had laid them out.
    nimra::ui::substituteWindowsFaces();
    // substituteWindowsFaces has to run before the faces are resolved. QFontInfo reports the
    // family actually chosen, which is expected to be a Noto CJK serif or sans face.
    const QString songTi = QFontInfo(QFont(QStringLiteral("宋体"))).family();
    QVERIFY2(songTi.startsWith(QStringLiteral("Noto Serif CJK")) || songTi.startsWith(QStringLiteral("Noto Sans CJK")),
             qPrintable(songTi));
    const QString yaHei = QFontInfo(QFont(QStringLiteral("微软雅黑"))).family();
    QVERIFY2(yaHei.startsWith(QStringLiteral("Noto Sans CJK")), qPrintable(yaHei));
}

// "zzz|||" is set in advance to show that a run adds to the terms rather than replacing them.
void TestHighlighting::matchRunWithShowCapturesColoursEveryOccurrence()
{
    AppFixture app;
    app.objects.highlight.highlightTerms = "zzz|||";
    // The expression matches only "ab1" and "cd2"; the highlighter colours every "AB1" and
    // "cd2" of the text, as texts.
    app.setTexts(QStringLiteral("[a-d]{2}\\d(?= )"), QStringLiteral("ab1 xAB1y cd2 cd2"));
    // The lookahead needs a space after the match. That keeps "ab1" at 0 and "cd2" at 10, and
    // drops "AB1" (followed by y) and the final "cd2" (followed by nothing).
    app.setOption(kGlobalMode, true);
    app.setOption(kShowCaptures, true);
    // The run ends before the highlighting does, so the status is taken at the finish and the test
    // then waits for the highlighter to go idle.
    const QString statusAtFinish = app.runForFinishStatus();
    QVERIFY2(statusAtFinish.startsWith(QStringLiteral("匹配完毕，捕获数量：2   子匹配数：0")), qPrintable(statusAtFinish));
    QTRY_VERIFY(!app.controller->highlighter().isBusy());
    QCOMPARE(QString::fromStdString(app.objects.highlight.highlightTerms), QStringLiteral("zzz|||ab1|||cd2|||"));
    // Matching without case colours every occurrence of the added texts: ab1 0-3, AB1 5-8, cd2
    // 10-13 and cd2 14-17. The zzz term finds nothing, and the selection is the last cd2.
    QCOMPARE(coloured(*app.window().sourceEditor),
             (QStringList{QStringLiteral("0-3"), QStringLiteral("5-8"), QStringLiteral("10-13"), QStringLiteral("14-17")}));
    QCOMPARE(selection(*app.window().sourceEditor), QStringLiteral("14-17"));
    // The pass's selection is a selection change with its caret report.
    QTRY_COMPARE(app.status(), QStringLiteral("源文本：17  位置：1/1  行文本：ab1xAB1ycd2cd2"));

    // A second run adds its texts to those already held.
    app.setTexts(QStringLiteral("y"), QStringLiteral("ab1 y"));
    // The new text replaced the old one, so only ranges in "ab1 y" are expected: ab1 at 0-3 from
    // the held terms and the new y at 4-5.
    QVERIFY(app.run());
    QTRY_VERIFY(!app.controller->highlighter().isBusy());
    QCOMPARE(QString::fromStdString(app.objects.highlight.highlightTerms), QStringLiteral("zzz|||ab1|||cd2|||y|||"));
    QCOMPARE(coloured(*app.window().sourceEditor), (QStringList{QStringLiteral("0-3"), QStringLiteral("4-5")}));
}

void TestHighlighting::passesNeverInterleave()
{
    AppFixture app;
    Highlighter& highlighter = app.controller->highlighter();
    // With zero milliseconds per slice, the 480,000-byte text takes many events to cover, so the
    // pass is still busy when the next requests arrive.
    highlighter.setSliceMilliseconds(0); // one chunk per slice: a pass spans many events
    // One term a line: a single line this long would be shown cut (see RichEdit).
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "foo bar baz\n";
    app.window().sourceEditor->setUtf8Text(text);
    QSignalSpy finished(&highlighter, &Highlighter::passFinished);

    // Each line is 12 bytes. foo sits at the start of every line, bar at +4 and baz at +8, which
    // the checks below rely on.
    app.objects.highlight.highlightTerms = "foo|||";
    highlighter.HighlightSource();
    QVERIFY(highlighter.isBusy());
    // Asked for while the first is working: they make one more pass, with the terms as they
    // are when it starts.
    app.objects.highlight.highlightTerms = "bar|||";
    highlighter.HighlightSource();
    app.objects.highlight.highlightTerms = "baz|||";
    highlighter.HighlightSource();
    // Two passFinished signals are expected: the foo pass, then one pass for the two requests made
    // while it worked. That pass reads the terms when it starts, when they are already "baz|||",
    // so bar is never coloured.
    QTRY_VERIFY_WITH_TIMEOUT(!highlighter.isBusy(), 20000);
    QCOMPARE(finished.count(), 2);
    nimra::ui::RichEdit& editor = *app.window().sourceEditor;
    auto styleAt = [&](long pos) {
        return editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(pos));
    };
    // Subtracting 12 from the text size gives the first byte of the last line.
    const long last = static_cast<long>(text.size()) - 12;
    QCOMPARE(styleAt(last), long(Highlighter::kHighlightStyle));     // foo
    QCOMPARE(styleAt(last + 4), 0L);                                  // bar: its request was overtaken
    QCOMPARE(styleAt(last + 8), long(Highlighter::kHighlightStyle)); // baz
    // The selection is the last baz, which runs from last + 8 to last + 11.
    QCOMPARE(selection(editor), QStringLiteral("%1-%2").arg(last + 8).arg(last + 11));
}

void TestHighlighting::editDuringAPassStartsItOver()
{
    AppFixture app;
    Highlighter& highlighter = app.controller->highlighter();
    highlighter.setSliceMilliseconds(0);
    // Each line "foo bar\n" is 8 bytes, so bar sits at 4-7 of every line before the insert.
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "foo bar\n";
    app.window().sourceEditor->setUtf8Text(text);
    app.objects.highlight.highlightTerms = "bar|||";
    highlighter.HighlightSource();
    QVERIFY(highlighter.isBusy());
    // Three characters in front shift every offset the pass had found.
    app.window().sourceEditor->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "xyz");
    QTRY_VERIFY_WITH_TIMEOUT(!highlighter.isBusy(), 20000);
    // The pass has to start over on the edited text, so there are still 40000 runs, and the first
    // bar sits at 3 + 4 = 7 to 10.
    QCOMPARE(coloured(*app.window().sourceEditor).size(), 40000);
    QCOMPARE(coloured(*app.window().sourceEditor).first(), QStringLiteral("7-10"));
}

void TestHighlighting::largeTextStaysResponsive()
{
    AppFixture app;
    // 100,000 occurrences in about 10 MB; the pass goes on through the event loop, and every
    // slice hands the window back within a short time.
    const std::string line = std::string(95, '.') + "\n";
    std::string text;
    text.reserve(100000 * 100);
    for (int i = 0; i < 100000; ++i)
        text.append("Fox ").append(line);
    app.window().sourceEditor->setUtf8Text(text);
    Highlighter& highlighter = app.controller->highlighter();
    QElapsedTimer longest;
    qint64 worst = 0;
    int turnsWhileBusy = 0;
    QTimer probe;
    longest.start();
    // A zero-interval timer fires on each turn of the event loop. restart() gives the gap since
    // the previous turn, so worst holds the longest stall, and turnsWhileBusy counts the turns
    // taken while the pass was running.
    connect(&probe, &QTimer::timeout, this, [&] {
        worst = std::max(worst, longest.restart());
        if (highlighter.isBusy())
            ++turnsWhileBusy;
    });
    probe.start(0);
    // The term is lower case while the text has "Fox"; the match still succeeds because case is
    // ignored.
    app.objects.highlight.highlightTerms = "fox|||";
    highlighter.HighlightSource();
    QTRY_VERIFY_WITH_TIMEOUT(!highlighter.isBusy(), 20000);
    probe.stop();
    nimra::ui::RichEdit& editor = *app.window().sourceEditor;
    QCOMPARE(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 9999900UL), long(Highlighter::kHighlightStyle));
    QCOMPARE(selection(editor), QStringLiteral("9999900-9999903"));
    // The window's loop turned while the terms were coloured, never held for long; how long
    // the pauses are is bench_highlight's to report.
    QVERIFY2(turnsWhileBusy >= 3, qPrintable(QString::number(turnsWhileBusy)));
    // The 3000 ms bound only catches a pass that holds the loop for seconds; the finer timings are
    // not measured here.
    QVERIFY2(worst < 3000, qPrintable(QString::number(worst)));
}

void TestHighlighting::largeHandOffIsPreparedBesideTheWindow()
{
    AppFixture app;
    // 60,000 different matched texts: appending and indexing them happens off the window's thread.
    std::string text;
    // Lines "w0\n" to "w59999\n" give 60,000 distinct matches of \w+, which are added to the terms
    // in match order after "zzz|||".
    for (int i = 0; i < 60000; ++i)
        text.append("w").append(std::to_string(i)).append("\n");
    app.objects.highlight.highlightTerms = "zzz|||";
    app.setTexts(QStringLiteral("\\w+"), QString::fromStdString(text));
    app.setOption(kGlobalMode, true);
    app.setOption(kShowCaptures, true);
    QVERIFY(app.run());
    QTRY_VERIFY_WITH_TIMEOUT(!app.controller->highlighter().isBusy(), 20000);
    const std::string& terms = app.objects.highlight.highlightTerms;
    QVERIFY(terms.starts_with("zzz|||w0|||w1|||"));
    QVERIFY(terms.ends_with("|||w59999|||"));
    // pendingCaptures must be drained by the end of the hand-off.
    QVERIFY(app.objects.highlight.pendingCaptures.empty());
    nimra::ui::RichEdit& editor = *app.window().sourceEditor;
    // The last line "w59999\n" is 7 bytes, so text.size() - 3 lands inside "w59999" and shows that
    // the final term was coloured.
    QCOMPARE(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(text.size() - 3)),
             long(Highlighter::kHighlightStyle));

    // A search made while a hand-off is being prepared replaces the terms: the hand-off still
    // colours, but its terms do not come back over the search's.
    app.setTexts(QStringLiteral("\\w+"), QString::fromStdString(text) + QStringLiteral("needle"));
    // Here the search is made right after the run starts, while its hand-off may still be under
    // way.
    QVERIFY(app.run());
    app.window().searchBox->setText(QStringLiteral("needle"));
    QTest::keyClick(app.window().searchBox, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!app.controller->highlighter().isBusy(), 20000);
    // A search replaces the terms. The hand-off finishing afterwards must not put its 60,000 texts
    // back in front of "needle|||".
    QCOMPARE(QString::fromStdString(app.objects.highlight.highlightTerms), QStringLiteral("needle|||"));
}

QTEST_MAIN(TestHighlighting)
#include "tst_highlighting.moc"
