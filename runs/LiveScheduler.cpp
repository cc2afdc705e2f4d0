/*
 * Decides when a live run is due. Each change bumps the generation and restarts the single-shot
 * quiet timer, whose timeout emits runDue with the newest generation. A run still under way is
 * asked to stop through cancelRequested. While held, changes only set a flag, which is replayed as
 * one change when the hold is let go.
 */
#include "LiveScheduler.h"

#include <utility>

namespace nimra::runs {

LiveScheduler::LiveScheduler(QObject* parent) : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &LiveScheduler::fire);
}

void LiveScheduler::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // Whatever was started before is not current any more, on or off.
    ++m_generation;
    if (!enabled) {
        m_quiet.stop();
        if (m_running)
            emit cancelRequested();
    }
}

void LiveScheduler::changed()
{
    if (!m_enabled)
        return;
    ++m_generation;
    if (m_running)
        emit cancelRequested();
    if (m_held)
        m_changedWhileHeld = true;
    else
        m_quiet.start();
}

void LiveScheduler::setHeld(bool held)
{
    if (held == m_held)
        return;
    m_held = held;
    if (held) {
        // A run due now would read the composition.
        m_changedWhileHeld = m_changedWhileHeld || m_quiet.isActive();
        m_quiet.stop();
        return;
    }
    // The flag is cleared before changed() runs, so a release while disabled drops the pending
    // change.
    if (std::exchange(m_changedWhileHeld, false))
        changed();
}

void LiveScheduler::runNow()
{
    if (!m_enabled)
        return;
    ++m_generation;
    if (m_running)
        emit cancelRequested();
    m_quiet.stop();
    if (m_held)
        m_changedWhileHeld = true;
    else
        fire();
}

void LiveScheduler::fire()
{
    if (m_enabled)
        emit runDue(m_generation.load());
}

} // namespace nimra::runs
