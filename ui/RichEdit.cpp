#include "RichEdit.h"

#include "CutLines.h"
#include "LongestLine.h"
#include "StyleRuns.h"

#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QFont>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>
#include <cstring>
#include <new>

namespace nimra::ui {
namespace {

// Keys that change the text, as opposed to moving, selecting, copying or undoing.
bool editingKey(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        return true;
    default:
        break;
    }
    if (event->matches(QKeySequence::Cut))
        return true;
    const QString text = event->text();
    return !text.isEmpty() && text.front() >= QLatin1Char(' ') && text.front() != QChar(0x7F) &&
           !(event->modifiers() & Qt::ControlModifier);
}

} // namespace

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
    // Lines on screen keep their layout between paints instead of being measured again each
    // time (the default keeps only the caret's line).
    SendScintilla(SCI_SETLAYOUTCACHE, static_cast<unsigned long>(SC_CACHE_PAGE));
    // Pasted text keeps its own line breaks: the user's bytes are what gets matched.
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 0L);
    SendScintilla(SCI_SETCODEPAGE, SC_CP_UTF8);
    // Scintilla reports selection and content updates late, when it next paints, and also for
    // restyling and for texts the program puts in. Only what the user sees as a selection
    // change counts: the caret or anchor moved, or the user edited the text. A text the
    // program puts in does not, or its report would land after, and wipe, the message that
    // follows it.
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int, int type, const char*, int length, int, int, int, int, int, int) {
                if (type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT | SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE)) {
                    ++m_textRevision;
                    m_snapshot.reset();
                }
                if (!m_settingText && (type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT))) {
                    m_edited = true;
                    // Undo and redo move within the history; only new steps add to it.
                    if ((type & SC_PERFORMED_USER) && length > 0)
                        m_undoBytes += static_cast<std::size_t>(length);
                }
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
    return m_cut ? m_cutLines.whole().size() : static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH));
}

std::string RichEdit::utf8Text() const { return std::string(utf8View()); }

std::shared_ptr<const std::string> RichEdit::utf8Snapshot() const
{
    // Every change of the text lets go of the snapshot (with the revision's step).
    if (!m_snapshot)
        m_snapshot = std::make_shared<const std::string>(m_cut ? m_cutLines.whole() : copyAroundGap());
    return m_snapshot;
}

std::string RichEdit::copyAroundGap() const
{
    // The buffer is copied in its two parts on either side of its gap: closing the gap first,
    // as the character pointer does, would move the text after an edit point, up to all of it.
    const long length = SendScintilla(SCI_GETLENGTH);
    const long gap = std::clamp(SendScintilla(SCI_GETGAPPOSITION), 0L, length);
    std::string copy;
    copy.reserve(static_cast<std::size_t>(length));
    for (const auto& [from, size] : {std::pair{0L, gap}, std::pair{gap, length - gap}}) {
        const auto* part = reinterpret_cast<const char*>(
            SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), size));
        if (part && size > 0)
            copy.append(part, static_cast<std::size_t>(size));
    }
    return copy;
}

std::string_view RichEdit::utf8View() const
{
    if (m_cut)
        return m_cutLines.whole();
    const auto* data = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    return data ? std::string_view(data, static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH))) : std::string_view();
}

void RichEdit::setUtf8Text(std::string_view text)
{
    m_canRestore = false;
    std::string().swap(m_textBefore);
    putText(text);
}

void RichEdit::replaceAllAsEdit(std::string_view text)
{
    if (isReadOnly())
        return;
    beginUndoAction();
    SendScintilla(SCI_SELECTALL);
    insertBytesAtSelection(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    endUndoAction();
}

void RichEdit::putText(std::string_view text)
{
    if (longestLineOf(text) <= kLineDisplayLimit)
        putText(text, {});
    else
        putText({}, std::string(text));
}

void RichEdit::putText(std::string_view text, std::string whole)
{
    if (whole.empty()) {
        // `text` may be the whole text kept so far; it is shown before that is let go.
        showUtf8(text);
        m_cut = false;
        m_cutLines.clear();
        QsciScintilla::setReadOnly(m_readOnlyWanted);
        return;
    }
    std::string shown;
    CutLines cutLines(std::move(whole), kLineDisplayLimit, shown);
    showUtf8(shown);
    m_cutLines = std::move(cutLines);
    m_cut = true;
    QsciScintilla::setReadOnly(true);
}

void RichEdit::setReadOnly(bool readOnly)
{
    m_readOnlyWanted = readOnly;
    QsciScintilla::setReadOnly(readOnly || m_cut);
}

std::size_t RichEdit::wholePosition(long shownPosition) const
{
    const auto shown = static_cast<std::size_t>(std::max(0L, shownPosition));
    return m_cut ? m_cutLines.wholePosition(shown) : shown;
}

bool RichEdit::allSelected() const
{
    return SendScintilla(SCI_GETSELECTIONSTART) == 0 && SendScintilla(SCI_GETSELECTIONEND) == SendScintilla(SCI_GETLENGTH);
}

void RichEdit::replaceWholeText(std::string text)
{
    m_textBefore = utf8Text();
    m_canRestore = true;
    if (longestLineOf(text) > kLineDisplayLimit)
        putText({}, std::move(text));
    else
        putText(text, {});
    if (m_cut)
        tellCutLines();
    emit selectionChangedOrMoved();
}

void RichEdit::tellCutLines()
{
    emit notice(QStringLiteral("文本中有超过 %1 字节的行，只显示其前 %1 字节；这样的文本只能整体替换（全选后粘贴、输入或删除）")
                    .arg(kLineDisplayLimit));
}

void RichEdit::undo()
{
    // A text replaced whole comes back in one step once the editor's own steps are undone.
    if (m_canRestore && (m_cut || !SendScintilla(SCI_CANUNDO))) {
        std::string before = std::move(m_textBefore);
        m_textBefore.clear();
        m_canRestore = false;
        if (longestLineOf(before) > kLineDisplayLimit)
            putText({}, std::move(before));
        else
            putText(before, {});
        emit selectionChangedOrMoved();
        return;
    }
    QsciScintilla::undo();
}

void RichEdit::showUtf8(std::string_view text)
{
    // Every insertion and deletion is announced to assistive technology with a UTF-16 copy of
    // the whole text inserted or removed, which the accessibility bus then carries: seconds and
    // hundreds of megabytes for a big text. With an assistive client a big text therefore
    // comes in as a new document, which Scintilla does not announce, and is announced as one
    // change carrying its first characters; the reader asks for the rest by range as the user
    // moves through it.
    if (QAccessible::isActive() && (text.size() > kAnnouncedBytes || utf8Length() > kAnnouncedBytes) &&
        showAsNewDocument(text))
        return;
    SendScintilla(SCI_SETREADONLY, 0L);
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
    afterTextReplaced();
}

bool RichEdit::showAsNewDocument(std::string_view text)
{
    const QString removed = leadingText();
    std::unique_ptr<TextLoader> loader = createTextLoader(text.size());
    if (!loader->append(text))
        return false;
    void* document = loader->takeDocument();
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
    QAccessibleTextUpdateEvent update(this, 0, removed, leadingText());
    QAccessible::updateAccessibility(&update);
    return true;
}

QString RichEdit::leadingText() const
{
    const auto* data = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    std::size_t end = std::min(utf8Length(), kAnnouncedBytes);
    // Cut at the start of a character, never inside one.
    while (data && end > 0 && end < utf8Length() && (static_cast<unsigned char>(data[end]) & 0xC0) == 0x80)
        --end;
    return data ? QString::fromUtf8(data, static_cast<qsizetype>(end)) : QString();
}

std::unique_ptr<TextLoader> RichEdit::createTextLoader(std::size_t sizeHint)
{
    TextLoader::Api* api = nullptr;
    try {
        const long options = m_unstyledDocuments ? SC_DOCUMENTOPTION_STYLES_NONE : SC_DOCUMENTOPTION_DEFAULT;
        api = reinterpret_cast<TextLoader::Api*>(
            SendScintilla(SCI_CREATELOADER, static_cast<unsigned long>(sizeHint + 1), options));
    } catch (const std::bad_alloc&) {
        // No room for a document of that size: a loader that takes nothing, so the caller keeps
        // what the view shows.
    }
    return std::unique_ptr<TextLoader>(new TextLoader(api));
}

bool RichEdit::adoptText(TextLoader& loader)
{
    const bool overlong = loader.longestLine() > kLineDisplayLimit;
    void* document = loader.takeDocument();
    if (!document)
        return false;
    m_settingText = true;
    m_canRestore = false;
    std::string().swap(m_textBefore);
    // The editor takes its own reference; the loader's is given back.
    SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);
    SendScintilla(SCI_SETCODEPAGE, SC_CP_UTF8);
    if (overlong) {
        // Taken out again before anything is shown, and put in cut for showing. The range
        // pointer reads the buffer where it lies; the character pointer would first close the
        // buffer's gap, moving the whole text.
        const auto length = SendScintilla(SCI_GETLENGTH);
        const auto* data = reinterpret_cast<const char*>(SendScintilla(SCI_GETRANGEPOINTER, 0UL, length));
        std::string whole = data ? std::string(data, static_cast<std::size_t>(length)) : std::string();
        SendScintilla(SCI_SETDOCPOINTER, 0UL, static_cast<void*>(nullptr));
        SendScintilla(SCI_SETCODEPAGE, SC_CP_UTF8);
        putText({}, std::move(whole));
        return true;
    }
    m_cut = false;
    m_cutLines.clear();
    QsciScintilla::setReadOnly(m_readOnlyWanted);
    SendScintilla(SCI_GOTOPOS, 0L);
    emit textChanged();
    afterTextReplaced();
    return true;
}

void RichEdit::afterTextReplaced()
{
    m_undoBytes = 0;
    // Announcements of the insertion may have been left out (see setUtf8Text).
    ++m_textRevision;
    m_snapshot.reset();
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

std::string RichEdit::lineUtf8Text(int line) const { return std::string(lineUtf8View(line)); }

std::string_view RichEdit::lineUtf8View(int line) const
{
    const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    if (start < 0 || end < start)
        return {};
    const std::string_view all = utf8View();
    const std::size_t from = std::min(wholePosition(start), all.size());
    const std::size_t to = std::min(wholePosition(end), all.size());
    return all.substr(from, to > from ? to - from : 0);
}

void RichEdit::useShortStyleRuns()
{
    // Room for the widths of every run of the longest line shown (kLineDisplayLimit bytes, in
    // runs of over ten bytes on average); the cache holds 1024 runs unless told.
    SendScintilla(SCI_SETPOSITIONCACHE, 8192UL);
    m_shortRuns = true;
    matchRunStyles();
    connect(this, &QsciScintillaBase::SCN_STYLENEEDED, this, &RichEdit::styleRunsTo);
}

void RichEdit::matchRunStyles()
{
    const long fore = SendScintilla(SCI_STYLEGETFORE, 0UL);
    const long back = SendScintilla(SCI_STYLEGETBACK, 0UL);
    for (unsigned long style = 1; style < static_cast<unsigned long>(kRunStyles); ++style) {
        SendScintilla(SCI_STYLESETFORE, style, fore);
        SendScintilla(SCI_STYLESETBACK, style, back);
    }
}

void RichEdit::changeEvent(QEvent* event)
{
    QsciScintilla::changeEvent(event);
    // The editor greys out (or takes a new palette's colours) in its first style only; the
    // runs' other styles must follow or the text would turn patchy.
    if (m_shortRuns && (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange))
        matchRunStyles();
}

void RichEdit::styleRunsTo(long position)
{
    // Runs are cut from a line's start, so whole lines are styled.
    const auto endStyled = static_cast<unsigned long>(SendScintilla(SCI_GETENDSTYLED));
    const long firstLine = SendScintilla(SCI_LINEFROMPOSITION, endStyled);
    const long lastLine = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    const long from = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(firstLine));
    const long to = lastLine + 1 < lineCount() ? SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(lastLine + 1))
                                               : SendScintilla(SCI_GETLENGTH);
    if (to <= from)
        return;
    const auto* text =
        reinterpret_cast<const char*>(SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), to - from));
    if (!text)
        return;
    std::string styles(static_cast<std::size_t>(to - from), '\0');
    nimra::ui::styleInShortRuns(std::string_view(text, styles.size()), styles.data());
    SendScintilla(SCI_STARTSTYLING, static_cast<unsigned long>(from), 0L);
    SendScintilla(SCI_SETSTYLINGEX, static_cast<unsigned long>(to - from), styles.data());
}

void RichEdit::makeRoomForUndoStep(std::size_t stepBytes)
{
    // Scintilla keeps every step for good; without a bound each paste of a large text stays in
    // memory until the text is replaced. Emptying before the step keeps that step undoable.
    if (m_undoBytes > 0 && m_undoBytes + stepBytes > kUndoHistoryBudget) {
        SendScintilla(SCI_EMPTYUNDOBUFFER);
        m_undoBytes = 0;
    }
}

void RichEdit::insertBytesAtSelection(const QByteArray& bytes)
{
    const std::string_view added(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (m_cut) {
        if (!allSelected()) {
            tellCutLines();
            return;
        }
        replaceWholeText(std::string(added));
        return;
    }
    const long selStart = SendScintilla(SCI_GETSELECTIONSTART);
    const long selEnd = SendScintilla(SCI_GETSELECTIONEND);
    // The lines the pasted text joins at both ends count with it.
    const long before = selStart - SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(selStart))));
    const long after = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(selEnd)))) - selEnd;
    const std::size_t firstBreak = lineEnd(added, 0);
    std::size_t joined = static_cast<std::size_t>(before) + added.size() + static_cast<std::size_t>(after);
    if (firstBreak < added.size()) {
        const auto* lf = static_cast<const char*>(::memrchr(added.data(), '\n', added.size()));
        const auto* cr = static_cast<const char*>(::memrchr(added.data(), '\r', added.size()));
        const std::size_t lastBreak = static_cast<std::size_t>(std::max(lf ? lf : added.data(), cr ? cr : added.data()) - added.data());
        joined = std::max(static_cast<std::size_t>(before) + firstBreak,
                          added.size() - lastBreak - 1 + static_cast<std::size_t>(after));
    }
    if (std::max(joined, longestLineOf(added)) > kLineDisplayLimit) {
        const std::string_view now = utf8View();
        std::string whole;
        whole.reserve(now.size() - static_cast<std::size_t>(selEnd - selStart) + added.size());
        whole.append(now.substr(0, static_cast<std::size_t>(selStart))).append(added).append(now.substr(static_cast<std::size_t>(selEnd)));
        replaceWholeText(std::move(whole));
        return;
    }
    const long selected = selEnd - selStart;
    makeRoomForUndoStep(static_cast<std::size_t>(bytes.size()) + static_cast<std::size_t>(std::max(0L, selected)));
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_REPLACESEL, static_cast<const char*>(""));
    // Counted, not NUL-terminated: every byte goes in.
    if (!bytes.isEmpty())
        SendScintilla(SCI_ADDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
    SendScintilla(SCI_ENDUNDOACTION);
    SendScintilla(SCI_SCROLLCARET);
}

void RichEdit::pasteFrom(QClipboard::Mode mode)
{
    if (m_readOnlyWanted)
        return;
    const QMimeData* mime = QApplication::clipboard()->mimeData(mode);
    if (!mime || !mime->hasText())
        return;
    insertBytesAtSelection(mime->text().toUtf8());
}

void RichEdit::paste() { pasteFrom(QClipboard::Clipboard); }

void RichEdit::keyPressEvent(QKeyEvent* event)
{
    emit keyPressed(event->key(), event->modifiers());
    if (event->matches(QKeySequence::Paste)) {
        paste();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Undo) && m_canRestore && (m_cut || !SendScintilla(SCI_CANUNDO))) {
        undo();
        event->accept();
        return;
    }
    if (m_cut && editingKey(event)) {
        if (!allSelected()) {
            tellCutLines();
            event->accept();
            return;
        }
        // Cut takes the whole text to the clipboard before it goes.
        if (event->matches(QKeySequence::Cut))
            copy();
        replaceWholeText({});
        if (event->matches(QKeySequence::Cut)) {
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
            event->accept();
            return;
        }
        // What was typed goes into the emptied editor below.
    }
    // A key that edits adds a step (a deletion of the whole selection at most); undo and redo
    // walk the history and leave it as it is.
    if (editingKey(event)) {
        const long selected = SendScintilla(SCI_GETSELECTIONEND) - SendScintilla(SCI_GETSELECTIONSTART);
        makeRoomForUndoStep(static_cast<std::size_t>(std::max(1L, selected)));
    }
    QsciScintilla::keyPressEvent(event);
}

void RichEdit::mousePressEvent(QMouseEvent* event)
{
    // The middle button pastes the primary selection where it is pressed.
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection() && !isReadOnly()) {
        const QPoint at = event->position().toPoint();
        const long pos = SendScintilla(SCI_POSITIONFROMPOINT, static_cast<unsigned long>(at.x()), static_cast<long>(at.y()));
        SendScintilla(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(pos));
        pasteFrom(QClipboard::Selection);
        event->accept();
        return;
    }
    QsciScintilla::mousePressEvent(event);
}

void RichEdit::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (isReadOnly() || !mime || !mime->hasText()) {
        QsciScintilla::dropEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    long pos = SendScintilla(SCI_POSITIONFROMPOINT, static_cast<unsigned long>(at.x()), static_cast<long>(at.y()));
    const long selStart = SendScintilla(SCI_GETSELECTIONSTART);
    const long selEnd = SendScintilla(SCI_GETSELECTIONEND);
    const bool fromHere = event->source() == this || event->source() == viewport();
    const bool moving = fromHere && event->dropAction() == Qt::MoveAction;
    event->acceptProposedAction();
    // Dropped onto its own selection: nothing moves.
    if (fromHere && selStart != selEnd && pos >= selStart && pos <= selEnd)
        return;
    const QByteArray bytes = mime->text().toUtf8();
    makeRoomForUndoStep(static_cast<std::size_t>(bytes.size() + (selEnd - selStart)));
    SendScintilla(SCI_BEGINUNDOACTION);
    if (moving && selStart != selEnd) {
        SendScintilla(SCI_DELETERANGE, static_cast<unsigned long>(selStart), static_cast<long>(selEnd - selStart));
        if (pos > selEnd)
            pos -= selEnd - selStart;
    }
    SendScintilla(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(pos));
    if (!bytes.isEmpty())
        SendScintilla(SCI_ADDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(pos), static_cast<long>(pos + bytes.size()));
    SendScintilla(SCI_ENDUNDOACTION);
}

QMimeData* RichEdit::toMimeData(const QByteArray& text, bool rectangular) const
{
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = SendScintilla(SCI_GETSELECTIONEND);
    if (!m_cut || rectangular || start >= end)
        return QsciScintilla::toMimeData(text, rectangular);
    const std::string_view whole = m_cutLines.wholeRange(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
    return QsciScintilla::toMimeData(QByteArray(whole.data(), static_cast<qsizetype>(whole.size())), false);
}

} // namespace nimra::ui
