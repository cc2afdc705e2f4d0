// The rich edit boxes keep every byte the user puts in, however it comes: pasted, dropped,
// typed. They stay quick with lines of many megabytes and keep a bounded undo history.

#include "ui/RichEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTimer>
#include <QtTest>

#include <string>

using nimra::ui::RichEdit;

namespace {

QByteArray bytesOf(const RichEdit& editor) { return QByteArray::fromStdString(editor.utf8Text()); }

// The editor shown, focused and holding "[]" with the caret between the brackets.
void prepare(RichEdit& editor)
{
    editor.resize(400, 200);
    editor.show();
    editor.activateWindow();
    editor.setFocus();
    editor.setUtf8Text("[]");
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 1L);
}

// Longest time the event loop goes without turning while `work` runs and the editor paints
// what it did.
template <typename Work>
qint64 longestPauseMs(RichEdit& editor, Work work)
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    clock.start();
    tick.start();
    QTimer::singleShot(0, [&] { work(); });
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(10);
        editor.viewport()->repaint();
    }
    longest = std::max(longest, clock.elapsed() - last);
    return longest;
}

// Hands out what the editor gives a drag.
struct DragSource : RichEdit {
    std::unique_ptr<QMimeData> dragData() const
    {
        return std::unique_ptr<QMimeData>(toMimeData(QByteArray("shown"), false));
    }
};

} // namespace

class TestEditorText : public QObject {
    Q_OBJECT
private slots:
    void pasteKeepsEveryByte_data();
    void pasteKeepsEveryByte();
    void pasteIsOneUndoStep();
    void dropKeepsEveryByte();
    void readOnlyViewTakesNoPaste();
    void undoHistoryIsBounded();
    void overlongLinesAreShownCutButKeptWhole();
    void overlongTextIsReplacedWholeOrNotAtAll();
    void pastedOverlongLineCanBeUndone();
    void copyOfACutTextGivesTheRealText();
    void longLineStaysResponsive_data();
    void longLineStaysResponsive();
    void snapshotFollowsEveryChange();
};

void TestEditorText::pasteKeepsEveryByte_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("how");
    const QString breaks = QStringLiteral("a\r\nb\rc\n");
    const QString nul = QString::fromUtf8("abc\0def\n", 8);
    const QString mixed = QString::fromUtf8("中\r\n\0\r\r\n文", 12);
    enum { CtrlV, ShiftInsert, Slot };
    QTest::newRow("line breaks, Ctrl+V") << breaks << int(CtrlV);
    QTest::newRow("line breaks, Shift+Insert") << breaks << int(ShiftInsert);
    QTest::newRow("line breaks, context menu") << breaks << int(Slot);
    QTest::newRow("NUL, Ctrl+V") << nul << int(CtrlV);
    QTest::newRow("NUL, context menu") << nul << int(Slot);
    QTest::newRow("Chinese, NUL and every break") << mixed << int(CtrlV);
}

void TestEditorText::pasteKeepsEveryByte()
{
    QFETCH(QString, text);
    QFETCH(int, how);
    RichEdit editor;
    prepare(editor);
    QApplication::clipboard()->setText(text);
    if (how == 0)
        QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    else if (how == 1)
        QTest::keyClick(&editor, Qt::Key_Insert, Qt::ShiftModifier);
    else
        editor.paste();
    QCOMPARE(bytesOf(editor), "[" + text.toUtf8() + "]");
    // The caret stands after the pasted text, as after any paste.
    QCOMPARE(editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), long(1 + text.toUtf8().size()));
}

void TestEditorText::pasteIsOneUndoStep()
{
    RichEdit editor;
    prepare(editor);
    editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, 0UL, 2L); // the whole "[]"
    QApplication::clipboard()->setText(QStringLiteral("x\ry"));
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(bytesOf(editor), QByteArray("x\ry"));
    editor.undo();
    QCOMPARE(bytesOf(editor), QByteArray("[]"));
}

void TestEditorText::dropKeepsEveryByte()
{
    RichEdit editor;
    prepare(editor);
    editor.setUtf8Text("ab");
    QMimeData mime;
    mime.setText(QString::fromUtf8("1\r\n2\r3\0" "4", 8));
    // Dropped right of the last character: at the end of the text.
    const QPoint at(editor.viewport()->width() - 5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &drop);
    QCOMPARE(bytesOf(editor), QByteArray("ab1\r\n2\r3\0" "4", 10));
}

void TestEditorText::readOnlyViewTakesNoPaste()
{
    RichEdit view;
    prepare(view);
    view.setReadOnly(true);
    QApplication::clipboard()->setText(QStringLiteral("x"));
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    view.paste();
    QCOMPARE(bytesOf(view), QByteArray("[]"));
}

void TestEditorText::undoHistoryIsBounded()
{
    // The same large text pasted over itself again and again: each paste removes and inserts
    // it, and only as many steps as the budget holds stay undoable, the latest among them.
    RichEdit editor;
    prepare(editor);
    const int size = 300 * 1024;
    const int pastes = 60;
    for (int i = 0; i < pastes; ++i) {
        QString text(size, QLatin1Char('a' + i % 26));
        for (int at = 99; at < size; at += 100)
            text[at] = QLatin1Char('\n');
        QApplication::clipboard()->setText(text);
        editor.SendScintilla(QsciScintillaBase::SCI_SELECTALL);
        QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(editor.utf8Length(), std::size_t(size));
    int undone = 0;
    while (editor.isUndoAvailable() && undone < pastes + 1) {
        editor.undo();
        ++undone;
        if (undone == 1)
            QCOMPARE(editor.utf8Text().front(), char('a' + (pastes - 2) % 26));
    }
    QVERIFY(undone >= 1);
    const int fits = int(RichEdit::kUndoHistoryBudget / (2 * size)) + 1;
    QVERIFY2(undone <= fits, qPrintable(QStringLiteral("%1 steps undone, at most %2 fit").arg(undone).arg(fits)));
}

void TestEditorText::overlongLinesAreShownCutButKeptWhole()
{
    RichEdit editor;
    prepare(editor);
    const std::size_t limit = RichEdit::kLineDisplayLimit;
    // A short line, an overlong one ending in a CJK character cut through at the limit, CRLF,
    // an overlong one ending the text.
    const std::string shortLine = "short";
    const std::string longLine = std::string(limit - 1, 'a') + "中" + std::string(100, 'b');
    const std::string last = std::string(limit + 1, 'c');
    const std::string text = shortLine + "\n" + longLine + "\r\n" + last;
    editor.setUtf8Text(text);
    QVERIFY(editor.showsCutLines());
    QCOMPARE(editor.utf8Text(), text);
    QCOMPARE(editor.utf8Length(), text.size());
    QCOMPARE(editor.lineCount(), 3);
    QCOMPARE(editor.lineUtf8Text(0), shortLine);
    QCOMPARE(editor.lineUtf8Text(1), longLine);
    QCOMPARE(editor.lineUtf8Text(2), last);
    // What is shown: each overlong line up to the limit, on a character's start, then a note.
    const auto shownLength = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    QVERIFY(shownLength < long(3 * limit));
    const QString shownLine1 = editor.text(1);
    QVERIFY(shownLine1.startsWith(QString(int(limit - 1), QLatin1Char('a')) + QStringLiteral("  ……")));
    QVERIFY(shownLine1.contains(QString::number(longLine.size())));
    QVERIFY(shownLine1.endsWith(QStringLiteral("\r\n")));
    // A text without such a line is shown as it is again.
    editor.setUtf8Text("a\nb");
    QVERIFY(!editor.showsCutLines());
    QCOMPARE(editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH), 3L);
}

void TestEditorText::overlongTextIsReplacedWholeOrNotAtAll()
{
    RichEdit editor;
    prepare(editor);
    QSignalSpy notices(&editor, &RichEdit::notice);
    const std::string text = "x\n" + std::string(RichEdit::kLineDisplayLimit * 3, 'y');
    editor.setUtf8Text(text);
    // Editing in place is refused, with a word why; nothing of the text changes.
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 1L);
    QTest::keyClicks(&editor, QStringLiteral("zz"));
    QTest::keyClick(&editor, Qt::Key_Backspace);
    QApplication::clipboard()->setText(QStringLiteral("p"));
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(editor.utf8Text(), text);
    QVERIFY(notices.count() >= 3);
    // Selected whole, it is replaced by what is typed, and comes back with undo.
    editor.SendScintilla(QsciScintillaBase::SCI_SELECTALL);
    QTest::keyClick(&editor, Qt::Key_Q);
    QCOMPARE(editor.utf8Text(), std::string("q"));
    QVERIFY(!editor.showsCutLines());
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier); // the q
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier); // the replacement
    QCOMPARE(editor.utf8Text(), text);
    QVERIFY(editor.showsCutLines());
}

// The shown line and its note are only the view: copying, cutting and dragging give the bytes
// the selection stands for.
void TestEditorText::copyOfACutTextGivesTheRealText()
{
    DragSource editor;
    prepare(editor);
    std::string line;
    for (std::size_t i = 0; line.size() < 100'001; ++i)
        line += static_cast<char>('a' + i % 26);
    line.resize(100'001);
    const std::string text = "x\n" + line + std::string("\r\nend\0z", 7);
    editor.setUtf8Text(text);
    QVERIFY(editor.showsCutLines());
    auto clipboardBytes = [] { return QApplication::clipboard()->text().toUtf8(); };

    editor.SendScintilla(QsciScintillaBase::SCI_SELECTALL);
    QTest::keyClick(&editor, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardBytes().size(), qsizetype(text.size()));
    QCOMPARE(clipboardBytes(), QByteArray::fromStdString(text));
    QCOMPARE(editor.dragData()->text().toUtf8(), QByteArray::fromStdString(text));

    // Part of the shown line: the same bytes; into the note: on to the line's end.
    editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, 2UL, 12L);
    QTest::keyClick(&editor, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardBytes(), QByteArray::fromStdString(line.substr(0, 10)));
    const long noteInside = 2 + static_cast<long>(RichEdit::kLineDisplayLimit) + 5;
    editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, 7UL, noteInside);
    QCOMPARE(editor.dragData()->text().toUtf8(), QByteArray::fromStdString(line.substr(5)));

    // Cut, with the whole text selected: the clipboard has it all, the editor is emptied, and
    // undo brings it back.
    editor.SendScintilla(QsciScintillaBase::SCI_SELECTALL);
    QApplication::clipboard()->clear();
    QTest::keyClick(&editor, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(clipboardBytes(), QByteArray::fromStdString(text));
    QCOMPARE(editor.utf8Text(), std::string());
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor.utf8Text(), text);
}

void TestEditorText::pastedOverlongLineCanBeUndone()
{
    RichEdit editor;
    prepare(editor);
    // Joined with the text on both sides of the caret, the pasted piece makes an overlong line.
    const std::string half(RichEdit::kLineDisplayLimit / 2 - 10, 'h');
    editor.setUtf8Text(half + half);
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(half.size()));
    QApplication::clipboard()->setText(QString::fromUtf8("\r-\0-", 4));
    QVERIFY(!editor.showsCutLines());
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(editor.utf8Text(), half + std::string("\r-\0-", 4) + half);
    QVERIFY(!editor.showsCutLines());
    QApplication::clipboard()->setText(QStringLiteral("+"));
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(editor.utf8Text(), "+" + half + std::string("\r-\0-", 4) + half);
    QApplication::clipboard()->setText(QString(int(RichEdit::kLineDisplayLimit), QLatin1Char('L')));
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    const std::string pasted = "+" + std::string(RichEdit::kLineDisplayLimit, 'L') + half + std::string("\r-\0-", 4) + half;
    QCOMPARE(editor.utf8Text(), pasted);
    QVERIFY(editor.showsCutLines());
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor.utf8Text(), "+" + half + std::string("\r-\0-", 4) + half);
    QVERIFY(!editor.showsCutLines());
}

void TestEditorText::snapshotFollowsEveryChange()
{
    RichEdit editor;
    prepare(editor);
    // Unchanged text: the same bytes are handed out again, not copied.
    const auto first = editor.utf8Snapshot();
    QCOMPARE(*first, std::string("[]"));
    QCOMPARE(editor.utf8Snapshot().get(), first.get());
    // Every kind of change gives a new snapshot of the new text; the old one stays as it was.
    QTest::keyClicks(&editor, QStringLiteral("x"));
    QCOMPARE(*editor.utf8Snapshot(), std::string("[x]"));
    QCOMPARE(*first, std::string("[]"));
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(*editor.utf8Snapshot(), std::string("[]"));
    editor.setUtf8Text(std::string("a\0b", 3));
    QCOMPARE(*editor.utf8Snapshot(), std::string("a\0b", 3));
    // A text shown cut is still handed out whole.
    const std::string overlong(RichEdit::kLineDisplayLimit + 10, 'x');
    editor.setUtf8Text(overlong);
    QVERIFY(editor.showsCutLines());
    QCOMPARE(*editor.utf8Snapshot(), overlong);
}

void TestEditorText::longLineStaysResponsive_data()
{
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("2 MB pasted") << 2 << false;
    QTest::newRow("10 MB pasted") << 10 << false;
    QTest::newRow("50 MB result") << 50 << true;
}

void TestEditorText::longLineStaysResponsive()
{
    QFETCH(int, megabytes);
    QFETCH(bool, readOnly);
    RichEdit editor;
    prepare(editor);
    std::string line;
    line.reserve(std::size_t(megabytes) << 20);
    const char* words = "lorem ipsum dolor sit amet 中文 ";
    while (line.size() < (std::size_t(megabytes) << 20))
        line += words;
    QElapsedTimer clock;
    clock.start();
    qint64 pause = 0;
    if (readOnly) {
        editor.setReadOnly(true);
        auto loader = editor.createTextLoader(line.size());
        QVERIFY(loader->append(line));
        pause = longestPauseMs(editor, [&] { editor.adoptText(*loader); });
    } else {
        QApplication::clipboard()->setText(QString::fromStdString(line));
        pause = longestPauseMs(editor, [&] { editor.paste(); });
    }
    QCOMPARE(editor.utf8Length(), line.size() + (readOnly ? 0 : 2));
    // Scrolling along the line and to its end must not stall either.
    pause = std::max(pause, longestPauseMs(editor, [&] {
        editor.SendScintilla(QsciScintillaBase::SCI_LINEEND);
        editor.SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    }));
    qInfo("%d MB line: longest pause %lld ms", megabytes, pause);
    // The line is shown cut and the text kept whole; the window answers while it comes in. A
    // line laid out whole holds the window for many seconds; how long the pauses really are
    // is bench_window's to report (its paste case, with a file of one long line).
    QVERIFY(editor.showsCutLines());
    QVERIFY2(pause < 3000, qPrintable(QStringLiteral("paused %1 ms").arg(pause)));
}

QTEST_MAIN(TestEditorText)
#include "tst_editortext.moc"
