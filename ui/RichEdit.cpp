#include "RichEdit.h"

#include <QAccessible>
#include <QFont>
#include <QKeyEvent>

namespace nimra::ui {

RichEdit::RichEdit(QWidget* parent) : QsciScintilla(parent)
{
    setUtf8(true);
    for (int margin = 0; margin < 5; ++margin)
        setMarginWidth(margin, 0);
    setFolding(NoFoldStyle);
    QFont font(QStringLiteral("Noto Sans Mono CJK SC"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(10);
    setFont(font);
    setWrapMode(WrapNone);
    setEolVisibility(false);
    setCaretLineVisible(false);
    // Pasted text keeps its own line breaks: the user's bytes are what gets matched.
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 0L);
    SendScintilla(SCI_SETCODEPAGE, SC_CP_UTF8);
    // Scintilla reports selection and content updates late, when it next paints, and also for
    // restyling and for texts the program puts in. Only what the user sees as a selection
    // change counts: the caret or anchor moved, or the user edited the text. A text the
    // program puts in does not, or its report would land after, and wipe, the message that
    // follows it.
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int, int type, const char*, int, int, int, int, int, int, int) {
                if (type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT | SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE))
                    ++m_textRevision;
                if (!m_settingText && (type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT)))
                    m_edited = true;
            });
    connect(this, &QsciScintilla::SCN_UPDATEUI, this, [this](int updated) {
        if (!(updated & (SC_UPDATE_SELECTION | SC_UPDATE_CONTENT)))
            return;
        const long caret = SendScintilla(SCI_GETCURRENTPOS);
        const long anchor = SendScintilla(SCI_GETANCHOR);
        const bool moved = caret != m_reportedCaret || anchor != m_reportedAnchor;
        const bool edited = m_edited;
        m_reportedCaret = caret;
        m_reportedAnchor = anchor;
        m_edited = false;
        if (moved || edited)
            emit selectionChangedOrMoved();
    });
}

std::size_t RichEdit::utf8Length() const
{
    return static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH));
}

std::string RichEdit::utf8Text() const
{
    const auto* data = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    return data ? std::string(data, utf8Length()) : std::string();
}

void RichEdit::setUtf8Text(std::string_view text)
{
    const bool wasReadOnly = isReadOnly();
    setReadOnly(false);
    m_settingText = true;
    SendScintilla(SCI_SETUNDOCOLLECTION, 0L);
    SendScintilla(SCI_CLEARALL);
    // One allocation up front instead of the buffer growing (and being copied) step by step.
    SendScintilla(SCI_ALLOCATE, static_cast<unsigned long>(text.size() + 1));
    if (!text.empty()) {
        // Every insertion is announced to assistive technology as a UTF-16 copy of the inserted
        // text (hundreds of megabytes and a long stall for a big text). Without an assistive
        // client nobody reads that copy, so the announcement is left out then.
        const bool quiet = !QAccessible::isActive();
        long mask = 0;
        if (quiet) {
            mask = SendScintilla(SCI_GETMODEVENTMASK);
            SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask & ~SC_MOD_INSERTTEXT));
        }
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(text.size()), text.data());
        if (quiet) {
            SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
            emit textChanged();
        }
    }
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETUNDOCOLLECTION, 1L);
    SendScintilla(SCI_GOTOPOS, 0L);
    setReadOnly(wasReadOnly);
    afterTextReplaced();
}

std::unique_ptr<TextLoader> RichEdit::createTextLoader(std::size_t sizeHint)
{
    auto* api = reinterpret_cast<TextLoader::Api*>(SendScintilla(SCI_CREATELOADER, static_cast<unsigned long>(sizeHint + 1)));
    return std::unique_ptr<TextLoader>(new TextLoader(api));
}

bool RichEdit::adoptText(TextLoader& loader)
{
    void* document = loader.takeDocument();
    if (!document)
        return false;
    m_settingText = true;
    // The editor takes its own reference; the loader's is given back.
    SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);
    SendScintilla(SCI_SETCODEPAGE, SC_CP_UTF8);
    SendScintilla(SCI_GOTOPOS, 0L);
    emit textChanged();
    afterTextReplaced();
    return true;
}

void RichEdit::afterTextReplaced()
{
    // Announcements of the insertion may have been left out (see setUtf8Text).
    ++m_textRevision;
    m_settingText = false;
    m_edited = false;
    m_reportedCaret = 0;
    m_reportedAnchor = 0;
}

int RichEdit::caretLine() const
{
    const long pos = SendScintilla(SCI_GETCURRENTPOS);
    return static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos)));
}

int RichEdit::lineCount() const
{
    return static_cast<int>(SendScintilla(SCI_GETLINECOUNT));
}

std::string RichEdit::lineUtf8Text(int line) const
{
    const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    if (start < 0 || end < start)
        return {};
    const auto* data = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    return data ? std::string(data + start, static_cast<std::size_t>(end - start)) : std::string();
}

void RichEdit::keyPressEvent(QKeyEvent* event)
{
    emit keyPressed(event->key(), event->modifiers());
    QsciScintilla::keyPressEvent(event);
}

} // namespace nimra::ui
