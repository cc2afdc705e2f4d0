/*
 * Connects the search box to the source editor: Ctrl+F from the editor's keyPressed toggles the
 * box, and an event filter turns Return or Enter in it into onEnter. onEnter and handOffCaptures
 * both change the shared HighlightState, then ask the highlighter for a pass.
 */
#include "SearchBox.h"

#include "Highlighter.h"
#include "TermFinder.h"
#include "ui/MainWindow.h"
#include "ui/RichEdit.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace nimra::runs {

SearchBox::SearchBox(ui::MainWindow& window, HighlightState& state, Highlighter& highlighter, QObject* parent)
    : QObject(parent), m_window(window), m_state(state), m_highlighter(highlighter)
{
    connect(window.sourceEditor, &ui::RichEdit::keyPressed, this, &SearchBox::onSourceKey);
    window.searchBox->installEventFilter(this);
}

void SearchBox::onSourceKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl and nothing else of Ctrl, Shift and Alt: Ctrl+Shift+F and Ctrl+Alt+F do nothing.
    const Qt::KeyboardModifiers relevant = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (key != Qt::Key_F || relevant != Qt::ControlModifier)
        return;
    // Each Ctrl+F flips the flag kept in the shared state; raise keeps the shown box above the
    // editor.
    m_state.searchBoxShown = !m_state.searchBoxShown;
    m_window.searchBox->setVisible(m_state.searchBoxShown);
    if (m_state.searchBoxShown)
        m_window.searchBox->raise();
}

void SearchBox::onEnter()
{
    const QString text = m_window.searchBox->text();
    if (!text.isEmpty()) {
        // The appended separator ends the typed text as one term; pending captures are dropped and
        // termsVersion counts the change.
        m_state.highlightTerms = text.toStdString().append(kTermSeparator);
        m_state.pendingCaptures.clear();
        ++m_state.termsVersion;
    }
    m_highlighter.HighlightSource();
}

void SearchBox::handOffCaptures(std::shared_ptr<const regex::MatchSet> matches)
{
    m_state.pendingCaptures.push_back(std::move(matches));
    m_highlighter.HighlightSource();
}

bool SearchBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.searchBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            onEnter();
    }
    // Returning the base result leaves the key event unconsumed.
    return QObject::eventFilter(watched, event);
}

} // namespace nimra::runs
