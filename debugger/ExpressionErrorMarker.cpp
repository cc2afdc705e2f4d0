/*
 * Checks the expression editor's text on a worker thread and marks the failing spot with a
 * squiggle indicator. Each edit raises a generation counter and restarts a single-shot debounce
 * timer. When the timer fires, a copy of the text and options goes to a one-thread pool, and the
 * outcome is posted back to the GUI thread. There it is dropped unless its generation is still the
 * newest and the marker is active. The mark's position, length and text are kept, so the tooltip
 * can answer without checking again.
 */
#include "ExpressionErrorMarker.h"

#include "dialect/CompileErrorReasons.h"
#include "regex/RegexObject.h"
#include "runs/GuiHop.h"
#include "ui/EditorMarks.h"
#include "ui/RichEdit.h"
#include "ui/RunOptions.h"

#include <QToolTip>

#include <string>

namespace nimra::debugger {

ExpressionErrorMarker::ExpressionErrorMarker(ui::RichEdit& editor, const ui::RunOptions& options, QObject* parent)
    : QObject(parent), m_editor(editor), m_options(options)
{
    // The indicator is defined once and its number is kept, so filling, clearing and tooltip
    // lookups all touch only this indicator.
    m_indicator = m_editor.indicatorDefine(QsciScintilla::SquiggleIndicator);
    m_editor.setIndicatorForegroundColor(QColor(0xe0, 0x10, 0x10), m_indicator);
    m_editor.SendScintilla(QsciScintillaBase::SCI_SETMOUSEDWELLTIME, static_cast<unsigned long>(kDwellMs));

    // With one thread, checks never overlap and run in the order they started; one that finishes
    // late is still filtered out by its generation.
    m_pool.setMaxThreadCount(1);
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &ExpressionErrorMarker::startCheck);
    connect(&m_editor, &QsciScintilla::textChanged, this, &ExpressionErrorMarker::scheduleCheck);
    ui::showTipsWhereMouseRests(m_editor, this, [this](long position) { return tooltipAt(position); });
}

ExpressionErrorMarker::~ExpressionErrorMarker()
{
    // A check still running posts to this object; it must be done before the object goes.
    m_pool.waitForDone();
}

void ExpressionErrorMarker::scheduleCheck()
{
    ++m_generation; // an outcome for an older text is no longer worth showing
    m_debounce.start();
}

void ExpressionErrorMarker::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        scheduleCheck();
        return;
    }
    ++m_generation; // a check under way no longer counts
    m_debounce.stop();
    clearMark();
    emit checked();
}

void ExpressionErrorMarker::startCheck()
{
    if (!m_active)
        return;
    // The generation taken here is the one the outcome must match: any edit or switch-off before
    // it returns raises m_generation, and the outcome is ignored.
    const std::uint64_t generation = ++m_generation;
    std::string pattern = m_editor.utf8Text();
    // The options are read now, on the GUI thread, and copied into the task, so the worker never
    // reads m_options.
    const bool caseSensitive = m_options.ignoreCaseChecked;
    const bool multiline = m_options.multilineMode;
    // The task captures `this`, which is why the destructor waits for the pool before the object
    // goes.
    m_pool.start([this, generation, pattern = std::move(pattern), caseSensitive, multiline] {
        const regex::CompileCheck check = regex::checkCompile(pattern, caseSensitive, multiline);
        runs::postToGui(this, [this, generation, check] {
            applyOutcome(generation, check.ok, check.errorCode, check.errorOffset);
        });
    });
}

void ExpressionErrorMarker::applyOutcome(std::uint64_t generation, bool ok, int errorCode, std::size_t errorOffset)
{
    if (generation != m_generation || !m_active)
        return;
    clearMark();
    if (!ok) {
        // Reading the editor again gives the text that was checked: any edit since then would have
        // raised the generation and returned above.
        const std::string text = m_editor.utf8Text();
        // The mark stands on the cause: the "(" left open, the name used twice, or the
        // character the engine stopped at (the last one when it stopped at the end).
        const regex::ErrorCause cause = regex::errorCause(text, errorOffset, errorCode);
        // An empty text has no character to carry the mark, so its error leaves no mark and no
        // tooltip.
        if (!text.empty()) {
            m_markPosition = static_cast<long>(cause.begin);
            m_markLength = static_cast<long>(cause.end - cause.begin);
            m_markText = QString::fromStdString(regex::errorPointText(text, errorOffset, errorCode));
            ui::fillIndicator(m_editor, m_indicator, m_markPosition, m_markLength);
        }
    }
    emit checked();
}

void ExpressionErrorMarker::clearMark()
{
    // Only an existing mark needs its indicator cleared and its tooltip hidden; the fields are
    // reset either way.
    if (m_markLength > 0) {
        ui::clearIndicator(m_editor, m_indicator);
        QToolTip::hideText();
    }
    m_markPosition = 0;
    m_markLength = 0;
    m_markText.clear();
}

QString ExpressionErrorMarker::tooltipAt(long position) const
{
    if (m_markLength <= 0 || position < 0)
        return {};
    // The reason is returned only where the indicator is filled, so positions outside the marked
    // range get an empty tooltip.
    return ui::indicatorValueAt(m_editor, m_indicator, position) != 0 ? m_markText : QString();
}

} // namespace nimra::debugger
