#pragma once

#include "HighlightState.h"
#include "TermFinder.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nimra::ui {
class RichEdit;
}

namespace nimra::runs {

// Colours every occurrence of the highlight terms in the source editor with `highlightFormat`
// and leaves the last occurrence selected. The colours are a Scintilla style, so they stay with
// the characters until the text itself is replaced, and a pass only adds colour.
//
// A pass works on the window's thread in slices through the event loop, so colouring a large
// text never freezes the window. Passes never interleave: a pass asked for while one is working
// starts when that one is done (any number of such requests make one further pass, which reads
// the terms as they are by then). When the text is edited during a pass, the pass starts over on
// the new text, since the offsets it found no longer fit.
class Highlighter : public QObject {
    Q_OBJECT
public:
    static constexpr int kHighlightStyle = 1;

    Highlighter(ui::RichEdit& editor, HighlightState& state, QObject* parent = nullptr);
    ~Highlighter() override;

    // Starts a pass over `highlightTerms`. A small pass is done before this returns.
    void HighlightSource();
    bool isBusy() const { return m_busy; }

    // Time a slice may take before the window gets its events again; 0 makes every slice do
    // the least it can, one chunk of the scan or of the colouring.
    void setSliceMilliseconds(int ms) { m_sliceMs = ms; }

signals:
    void passFinished();

private:
    void startPass();
    void beginScanning(std::shared_ptr<TermFinder> finder);
    void step();
    void finishPass();
    void applyFormat();
    void onTextModified(int modificationType);
    // Lets go of the pass's finder and terms; a large finder (a million terms, indexed) takes
    // longer to free than a slice may last, so that is done beside the window.
    void releaseFinder();

    QPointer<ui::RichEdit> m_editor;
    HighlightState& m_state;
    std::shared_ptr<const std::string> m_terms; // the terms of the pass; the finder points into it
    std::shared_ptr<TermFinder> m_finder;
    std::thread m_preparer; // prepares a large set of terms beside the window
    std::thread m_releaser; // frees a large finder beside the window
    bool m_preparing = false;
    std::vector<Occurrence> m_found; // ranges of the last chunk scanned
    std::size_t m_nextToColour = 0;  // the first of them not yet coloured
    bool m_scanDone = false;
    std::size_t m_scanChunk = 0; // bytes searched at a time (see Highlighter.cpp)
    bool m_busy = false;
    bool m_pending = false;
    unsigned m_generation = 0; // tells a queued slice of an abandoned pass to do nothing
    int m_sliceMs = 15;
};

} // namespace nimra::runs
