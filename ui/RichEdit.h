#pragma once

#include <Qsci/qsciscintilla.h>

#include "TextLoader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nimra::ui {

// The rich edit boxes of the window. Scintilla keeps every byte of a text (CRLF, lone CR and
// LF alike) and holds tens of megabytes without effort; this class gives it the plain-editor
// look and byte-level access to its UTF-8 buffer.
class RichEdit : public QsciScintilla {
    Q_OBJECT
public:
    explicit RichEdit(QWidget* parent = nullptr);

    // The text as UTF-8 bytes, straight from the editor's buffer.
    std::string utf8Text() const;
    std::size_t utf8Length() const;
    // Replaces the whole text. Embedded NUL bytes are kept. Programmatic replacements are not
    // recorded for undo: a 50 MB text would otherwise be held twice.
    void setUtf8Text(std::string_view text);
    // Changes with every change of the text (typing, undo, a text put in or adopted), so a
    // holder of facts about one text, such as that it is valid UTF-8, can tell they still hold.
    std::uint64_t textRevision() const { return m_textRevision; }

    // A loader for a text built on another thread (see TextLoader); call on the window's
    // thread. adoptText puts the loader's text in place of the editor's, as setUtf8Text does;
    // false (and the editor unchanged) when the loader failed.
    std::unique_ptr<TextLoader> createTextLoader(std::size_t sizeHint);
    bool adoptText(TextLoader& loader);

    // Zero-based line of the caret, number of lines and the caret line's text (without its
    // line break), as the editor counts them for CRLF, CR and LF texts alike.
    int caretLine() const;
    int lineCount() const;
    std::string lineUtf8Text(int line) const;

signals:
    // Every caret movement, click, selection change and edit by the user; a text put in by
    // setUtf8Text is none of these.
    void selectionChangedOrMoved();
    // A key the editor received, with its modifiers (before the editor handles it).
    void keyPressed(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void afterTextReplaced();

    bool m_settingText = false;
    std::uint64_t m_textRevision = 0;
    bool m_edited = false;
    long m_reportedCaret = 0;
    long m_reportedAnchor = 0;
};

} // namespace nimra::ui
