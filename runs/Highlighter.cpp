#include "Highlighter.h"

#include "ui/RichEdit.h"

#include <QElapsedTimer>
#include <QTimer>

namespace nimra::runs {
namespace {

// Bytes of source text searched between two looks at the clock.
constexpr std::size_t kScanChunk = 256 * 1024;
// Terms up to this size are prepared at once; more (a hand-off of a million different matches)
// take most of a second to fold and index, which is done on a thread of its own.
constexpr std::size_t kTermsPreparedInPlace = 256 * 1024;
constexpr std::size_t kCapturesAppendedInPlace = 20000;

} // namespace

Highlighter::Highlighter(ui::RichEdit& editor, HighlightState& state, QObject* parent)
    : QObject(parent), m_editor(&editor), m_state(state)
{
    connect(&editor, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int, int modificationType, const char*, int, int, int, int, int, int, int) {
                onTextModified(modificationType);
            });
}

Highlighter::~Highlighter()
{
    ++m_generation;
    if (m_preparer.joinable())
        m_preparer.join();
}

void Highlighter::HighlightSource()
{
    if (m_busy) {
        // A pass about to start reads the terms then; one that is working needs one more.
        if (m_finder || m_preparing)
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
    std::vector<std::shared_ptr<const regex::MatchSet>> captures = std::move(m_state.pendingCaptures);
    m_state.pendingCaptures.clear();
    std::size_t handedOff = 0;
    for (const auto& matches : captures)
        handedOff += matches->count();
    m_busy = true;
    ++m_generation;
    if (handedOff <= kCapturesAppendedInPlace && m_state.highlightTerms.size() <= kTermsPreparedInPlace) {
        for (const auto& matches : captures)
            appendMatchedTexts(m_state.highlightTerms, *matches);
        m_terms = std::make_shared<const std::string>(m_state.highlightTerms);
        beginScanning(std::make_shared<TermFinder>(distinctTerms(splitHighlightTerms(*m_terms))));
        return;
    }
    if (m_preparer.joinable())
        m_preparer.join(); // an earlier preparer has posted its result already
    m_preparing = true;
    m_preparer = std::thread([this, terms = m_state.highlightTerms, captures = std::move(captures),
                              generation = m_generation, version = m_state.termsVersion]() mutable {
        for (const auto& matches : captures)
            appendMatchedTexts(terms, *matches);
        auto shared = std::make_shared<const std::string>(std::move(terms));
        auto finder = std::make_shared<TermFinder>(distinctTerms(splitHighlightTerms(*shared)));
        QMetaObject::invokeMethod(this, [this, shared, finder, generation, version] {
            if (generation != m_generation)
                return;
            // The appended terms become the state, unless the terms were replaced meanwhile.
            if (version == m_state.termsVersion)
                m_state.highlightTerms = *shared;
            m_preparing = false;
            m_terms = shared;
            beginScanning(finder);
        }, Qt::QueuedConnection);
    });
}

void Highlighter::beginScanning(std::shared_ptr<TermFinder> finder)
{
    m_finder = std::move(finder);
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
    m_terms.reset();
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
