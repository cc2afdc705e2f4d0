#include "Highlighter.h"

#include "ui/RichEdit.h"

#include <QElapsedTimer>
#include <QTimer>

namespace nimra::runs {
namespace {

// Bytes of source text searched between two turns at colouring, at first. The chunk then
// grows or shrinks so that searching one takes about kScanTargetNs: a hand-off of every word
// of the text searches a million terms, tens of times slower per byte than a few terms. A
// chunk that meets a much slower stretch still ends with its slice (the scan's own bound).
constexpr std::size_t kFirstScanChunk = 4 * 1024;
constexpr std::size_t kMinScanChunk = 256;
constexpr std::size_t kMaxScanChunk = 1024 * 1024;
constexpr qint64 kScanTargetNs = 500'000;
// Finders with more terms than this are freed on a thread of their own.
constexpr std::size_t kTermsReleasedInPlace = 20000;
// Terms up to this size are prepared at once; more (a hand-off of a million different matches)
// take most of a second to fold and index, which is done on a thread of its own.
constexpr std::size_t kTermsPreparedInPlace = 256 * 1024;
constexpr std::size_t kCapturesAppendedInPlace = 20000;

// Occurrences in order of their end, as the finder gives them, become the fewest ranges that
// cover the same characters (every occurrence gets the same colour): the terms of a hand-off
// overlap heavily ("w1", "w12", "w123" in one word).
void mergeOverlaps(std::vector<Occurrence>& found)
{
    std::size_t kept = 0;
    for (const Occurrence& next : found) {
        if (kept > 0 && next.start <= found[kept - 1].end) {
            Occurrence& last = found[kept - 1];
            last.start = std::min(last.start, next.start);
            last.end = std::max(last.end, next.end);
        } else {
            found[kept++] = next;
        }
    }
    found.resize(kept);
}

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
    if (m_releaser.joinable())
        m_releaser.join();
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
        // The state's own copy is made here too: copying megabytes of terms on the window's
        // thread would pause it.
        auto forState = std::make_shared<std::string>(terms);
        auto shared = std::make_shared<const std::string>(std::move(terms));
        auto finder = std::make_shared<TermFinder>(distinctTerms(splitHighlightTerms(*shared)));
        QMetaObject::invokeMethod(this, [this, shared, forState, finder, generation, version] {
            if (generation != m_generation)
                return;
            // The appended terms become the state, unless the terms were replaced meanwhile.
            if (version == m_state.termsVersion)
                m_state.highlightTerms.swap(*forState);
            m_preparing = false;
            m_terms = shared;
            beginScanning(finder);
        }, Qt::QueuedConnection);
    });
}

void Highlighter::beginScanning(std::shared_ptr<TermFinder> finder)
{
    m_finder = std::move(finder);
    m_found.clear();
    m_nextToColour = 0;
    m_scanDone = false;
    m_scanChunk = kFirstScanChunk;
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
    // The scans of this slice stop at its end too, whatever their chunk. A slice of no time at
    // all still scans one whole chunk: stopped after its first few characters, a pass would
    // take a turn of the event loop, and a repaint, for every few characters of the text.
    const auto sliceEnd = m_sliceMs > 0
                              ? std::chrono::steady_clock::now() + std::chrono::milliseconds(m_sliceMs)
                              : std::chrono::steady_clock::time_point::max();
    // Every change of style is announced to every listener of the editor; nobody needs those
    // announcements of the highlight, and they cost more than the colouring itself.
    const long mask = editor.SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
    editor.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK,
                         static_cast<unsigned long>(mask & ~QsciScintillaBase::SC_MOD_CHANGESTYLE));
    bool done = false;
    for (;;) {
        // What was found and not yet coloured first, a few hundred ranges between two looks at
        // the clock: a dense chunk of text holds tens of thousands of occurrences.
        bool timeUp = false;
        while (m_nextToColour < m_found.size() && !timeUp) {
            const std::size_t end = std::min(m_found.size(), m_nextToColour + 256);
            for (; m_nextToColour < end; ++m_nextToColour) {
                const Occurrence& range = m_found[m_nextToColour];
                editor.SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, static_cast<unsigned long>(range.start), 0L);
                editor.SendScintilla(QsciScintillaBase::SCI_SETSTYLING,
                                     static_cast<unsigned long>(range.end - range.start),
                                     static_cast<long>(kHighlightStyle));
            }
            timeUp = clock.elapsed() >= m_sliceMs;
        }
        if (timeUp)
            break;
        if (m_scanDone) {
            done = true;
            break;
        }
        // Read straight from the editor's buffer; an edit ends the pass before the next slice.
        const auto* data = reinterpret_cast<const char*>(editor.SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
        const auto length = static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        const std::string_view text = data ? std::string_view(data, length) : std::string_view();
        m_found.clear();
        m_nextToColour = 0;
        QElapsedTimer scanClock;
        scanClock.start();
        m_scanDone = m_finder->scan(text, m_scanChunk, m_found, sliceEnd);
        const qint64 scanNs = scanClock.nsecsElapsed();
        if (scanNs > 2 * kScanTargetNs)
            m_scanChunk = std::max(kMinScanChunk, m_scanChunk / 2);
        else if (scanNs < kScanTargetNs / 2)
            m_scanChunk = std::min(kMaxScanChunk, m_scanChunk * 2);
        mergeOverlaps(m_found);
        if (clock.elapsed() >= m_sliceMs)
            break;
    }
    editor.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
    if (done) {
        finishPass();
        return;
    }
    // The next slice after a millisecond, not at once: a slice chained at once ran twice before
    // the window's other timers and input had their turn, so the window stood still for two
    // slices at a time.
    QTimer::singleShot(1, Qt::PreciseTimer, this, [this, generation = m_generation] {
        if (generation == m_generation)
            step();
    });
}

void Highlighter::finishPass()
{
    if (const std::optional<Occurrence> last = m_finder->finalSelection(); last && m_editor)
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(last->start),
                                static_cast<long>(last->end));
    releaseFinder();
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
    releaseFinder();
    ++m_generation;
    m_pending = false;
    QTimer::singleShot(0, this, [this] {
        m_busy = false;
        startPass();
    });
}

void Highlighter::releaseFinder()
{
    std::shared_ptr<TermFinder> finder = std::move(m_finder);
    std::shared_ptr<const std::string> terms = std::move(m_terms);
    if (!finder || finder->termCount() <= kTermsReleasedInPlace)
        return; // small: freed here, now
    if (m_releaser.joinable())
        m_releaser.join(); // the one before has long finished
    m_releaser = std::thread([finder = std::move(finder), terms = std::move(terms)]() mutable {
        finder.reset(); // the finder points into the terms: it goes first
        terms.reset();
    });
}

} // namespace nimra::runs
