#include "Highlighter.h"

#include "ui/RichEdit.h"

#include <QElapsedTimer>
#include <QTimer>

namespace nimra::runs {
namespace {

// Bytes of source text searched between two looks at the clock.
constexpr std::size_t kScanChunk = 256 * 1024;

} // namespace

Highlighter::Highlighter(ui::RichEdit& editor, HighlightState& state, QObject* parent)
    : QObject(parent), m_editor(&editor), m_state(state)
{
    connect(&editor, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int, int modificationType, const char*, int, int, int, int, int, int, int) {
                onTextModified(modificationType);
            });
}

Highlighter::~Highlighter() = default;

void Highlighter::HighlightSource()
{
    if (m_busy) {
        // A pass about to start reads the terms then; one that is working needs one more.
        if (m_finder)
            m_pending = true;
        return;
    }
    startPass();
}

void Highlighter::startPass()
{
    if (!m_editor)
        return;
    m_state.highlightFormat.colour = QColor(255, 0, 0);
    applyFormat();
    // The terms are read once, when the pass starts; a later change makes a later pass.
    const std::vector<std::string_view> terms = distinctTerms(splitHighlightTerms(m_state.highlightTerms));
    m_finder = std::make_unique<TermFinder>(terms);
    m_busy = true;
    ++m_generation;
    step();
}

void Highlighter::applyFormat()
{
    const HighlightFormat& format = m_state.highlightFormat;
    ui::RichEdit& editor = *m_editor;
    const auto style = static_cast<unsigned long>(kHighlightStyle);
    editor.SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, style, format.face.toUtf8().constData());
    editor.SendScintilla(QsciScintillaBase::SCI_STYLESETSIZE, style, static_cast<long>(format.pointSize));
    editor.SendScintilla(QsciScintillaBase::SCI_STYLESETBOLD, style, static_cast<long>(format.bold));
    editor.SendScintilla(QsciScintillaBase::SCI_STYLESETITALIC, style, static_cast<long>(format.italic));
    editor.SendScintilla(QsciScintillaBase::SCI_STYLESETUNDERLINE, style, static_cast<long>(format.underline));
    const QColor text = format.colour.isValid()
                            ? format.colour
                            : editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE,
                                                   static_cast<unsigned long>(QsciScintillaBase::STYLE_DEFAULT));
    editor.SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, style, text);
    editor.SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, style,
                         editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK,
                                              static_cast<unsigned long>(QsciScintillaBase::STYLE_DEFAULT)));
}

void Highlighter::step()
{
    if (!m_busy || !m_editor || !m_finder)
        return;
    ui::RichEdit& editor = *m_editor;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Read straight from the editor's buffer; nothing can change it within this slice.
        const auto* data = reinterpret_cast<const char*>(editor.SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
        const auto length = static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        const std::string_view text = data ? std::string_view(data, length) : std::string_view();
        m_found.clear();
        const bool done = m_finder->scan(text, kScanChunk, m_found);
        for (const Occurrence& occurrence : m_found) {
            editor.SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, static_cast<unsigned long>(occurrence.start), 0L);
            editor.SendScintilla(QsciScintillaBase::SCI_SETSTYLING,
                                 static_cast<unsigned long>(occurrence.end - occurrence.start),
                                 static_cast<long>(kHighlightStyle));
        }
        if (done) {
            finishPass();
            return;
        }
        if (clock.elapsed() >= m_sliceMs)
            break;
    }
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        if (generation == m_generation)
            step();
    });
}

void Highlighter::finishPass()
{
    if (const std::optional<Occurrence> last = m_finder->finalSelection(); last && m_editor)
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(last->start),
                                static_cast<long>(last->end));
    m_finder.reset();
    m_found = {};
    m_busy = false;
    emit passFinished();
    if (m_pending) {
        m_pending = false;
        m_busy = true; // holds further requests back until the next pass has begun
        QTimer::singleShot(0, this, [this] {
            m_busy = false;
            startPass();
        });
    }
}

void Highlighter::onTextModified(int modificationType)
{
    if (!m_busy || !m_finder ||
        !(modificationType & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT)))
        return;
    // The offsets found so far belong to the old text: start over on the new one.
    m_finder.reset();
    ++m_generation;
    m_pending = false;
    QTimer::singleShot(0, this, [this] {
        m_busy = false;
        startPass();
    });
}

} // namespace nimra::runs
