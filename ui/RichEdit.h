#pragma once

#include <Qsci/qsciscintilla.h>

#include <QClipboard>

#include "CutLines.h"
#include "TextLoader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nimra::ui {

// The rich edit boxes of the window. Scintilla keeps every byte of a text (CRLF, lone CR and
// LF alike) and holds tens of megabytes without effort; this class gives it the plain-editor
// look and byte-level access to its UTF-8 buffer.
class RichEdit : public QsciScintilla {
    Q_OBJECT
public:
    explicit RichEdit(QWidget* parent = nullptr);

    // The user's edits kept for undo, counted as the bytes they inserted and removed. A step
    // that would take the history past this is recorded alone: the older steps go first.
    static constexpr std::size_t kUndoHistoryBudget = std::size_t(8) << 20;

    // The editor lays out a whole line, measuring every character, whenever it shows any part
    // of it: a line of megabytes freezes the window for seconds. A text with a line longer
    // than this is therefore shown with each such line cut after this many bytes and a note
    // of its length; the text itself stays whole (utf8Text, runs, saving and export see every
    // byte). While cut, the text can be replaced as a whole (select all, then paste, type or
    // delete) and the paste that brought it can be undone, but it cannot be edited in place.
    static constexpr std::size_t kLineDisplayLimit = 50000;
    bool showsCutLines() const { return m_cut; }

    // The text as UTF-8 bytes, straight from the editor's buffer.
    std::string utf8Text() const;
    std::size_t utf8Length() const;
    // The same without a copy; valid until the text next changes.
    std::string_view utf8View() const;
    // The text as a copy that is shared, not copied again, until the text changes: runs over
    // an unchanged text of megabytes start at once.
    std::shared_ptr<const std::string> utf8Snapshot() const;
    // Replaces the whole text. Embedded NUL bytes are kept. Programmatic replacements are not
    // recorded for undo: a 50 MB text would otherwise be held twice.
    void setUtf8Text(std::string_view text);
    // Replaces the whole text as one edit of the user's, which Ctrl+Z takes back in one step
    // (a rewrite the program offers for the expression).
    void replaceAllAsEdit(std::string_view text);
    // Changes with every change of the text (typing, undo, a text put in or adopted), so a
    // holder of facts about one text, such as that it is valid UTF-8, can tell they still hold.
    std::uint64_t textRevision() const { return m_textRevision; }

    // A loader for a text built on another thread (see TextLoader). It may be made on that
    // thread too: its document is a new one, apart from the editor's, which the request only
    // creates and sizes, so a large one is not made (and cleared) on the window's thread.
    // adoptText, on the window's thread, puts the loader's text in place of the editor's, as
    // setUtf8Text does; false (and the editor unchanged) when the loader failed.
    std::unique_ptr<TextLoader> createTextLoader(std::size_t sizeHint);
    bool adoptText(TextLoader& loader);

    // For an editor of few, long lines that the user types in (wrapped, as the expression):
    // the text is styled in short runs that look alike (see StyleRuns.h), so an edit measures
    // again only the run it touched instead of its whole line. For an editor that is given its
    // styles by others (the source's match colours) this is not the way.
    void useShortStyleRuns();
    // For a view that never colours its text (the run results): the documents its loaders make
    // carry no style bytes, which halves the memory they fill and fault in.
    void useUnstyledDocuments() { m_unstyledDocuments = true; }

    // Zero-based line of the caret, number of lines and the caret line's text (without its
    // line break), as the editor counts them for CRLF, CR and LF texts alike.
    int caretLine() const;
    int lineCount() const;
    std::string lineUtf8Text(int line) const;
    std::string_view lineUtf8View(int line) const;

public slots:
    // Pastes the clipboard's text byte for byte: its CR, LF and CRLF stay as they are and a
    // NUL does not end it. (The editor's own paste turns every line break into the document's
    // and loses what follows a NUL.)
    void paste() override;
    void undo() override;
    void setReadOnly(bool readOnly) override;

signals:
    // Every caret movement, click, selection change and edit by the user; a text put in by
    // setUtf8Text is none of these.
    void selectionChangedOrMoved();
    // A key the editor received, with its modifiers (before the editor handles it).
    void keyPressed(int key, Qt::KeyboardModifiers modifiers);
    // Something the user should know about what the editor did with their input.
    void notice(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // What the editor puts on the clipboard and in a drag (Scintilla's copy, cut and drag all
    // come here): of a cut text, the bytes the selection stands for, not the shown line and
    // its note.
    QMimeData* toMimeData(const QByteArray& text, bool rectangular) const override;

private:
    // Puts a text in, cut for showing when it holds an overlong line.
    void putText(std::string_view text);
    // The same with the decision made: `whole` (with an overlong line) is kept and shown cut;
    // when it is empty, `text` is shown as it is.
    void putText(std::string_view text, std::string whole);
    void showUtf8(std::string_view text);
    std::size_t wholePosition(long shownPosition) const;
    bool allSelected() const;
    // Replaces the whole text as a user's edit: it can be undone as one step.
    void replaceWholeText(std::string text);
    void tellCutLines();
    void afterTextReplaced();
    // Puts bytes in place of the selection as one undo step; the caret ends after them.
    void insertBytesAtSelection(const QByteArray& bytes);
    void pasteFrom(QClipboard::Mode mode);
    // Empties the undo history when a step of this many bytes would take it past the budget.
    void makeRoomForUndoStep(std::size_t stepBytes);
    // Styles the lines from the first one not styled yet to the one holding `position`.
    void styleRunsTo(long position);
    // Gives the look of the first style to the others of the runs.
    void matchRunStyles();
    std::string copyAroundGap() const;
    bool m_shortRuns = false;
    bool m_unstyledDocuments = false;

    bool m_cut = false;
    CutLines m_cutLines;      // while cut
    bool m_readOnlyWanted = false;
    // The text before the user replaced it whole, while that can be undone.
    std::string m_textBefore;
    bool m_canRestore = false;
    // Texts up to this size are announced to assistive technology whole; of a longer one only
    // this much of its start.
    static constexpr std::size_t kAnnouncedBytes = 64 * 1024;
    // Shows text as a new document, announced by its start only; false when it could not be made.
    bool showAsNewDocument(std::string_view text);
    QString leadingText() const;

    bool m_settingText = false;
    std::uint64_t m_textRevision = 0;
    // The last snapshot handed out, while the text is still the one it holds.
    mutable std::shared_ptr<const std::string> m_snapshot;
    bool m_edited = false;
    std::size_t m_undoBytes = 0;
    long m_reportedCaret = 0;
    long m_reportedAnchor = 0;
};

} // namespace nimra::ui
