#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>

namespace nimra::runs {

// When a live run is due. Every change of what a run reads makes a new generation and starts
// the quiet time again; the run of a generation starts when the quiet time has passed without
// a further change. A run still working when a change comes is asked to stop, and a result
// is taken only while its generation is the newest: one made for texts no longer on screen
// is never shown. The generation is read by the run's own thread too.
class LiveScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int kQuietMs = 80;

    explicit LiveScheduler(QObject* parent = nullptr);

    // Off: changes are not followed and nothing is due; a run under way is no longer current.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    void setQuietMilliseconds(int ms) { m_quiet.setInterval(ms); }

    // What a run reads changed.
    void changed();
    // Held: changes are counted but no run becomes due until it is let go (an input method's
    // composition is on show in place of the committed text); then the quiet time starts
    // again when anything changed meanwhile.
    void setHeld(bool held);
    // Makes the run due at once (an option switched on, the program started with it on).
    void runNow();

    std::uint64_t generation() const { return m_generation.load(); }
    bool isCurrent(std::uint64_t generation) const { return m_enabled && generation == m_generation.load(); }
    // Whether a run of a generation started and has not ended (see runEnded).
    bool isRunPending() const { return m_running; }
    void runStarted() { m_running = true; }
    void runEnded() { m_running = false; }

signals:
    // Start the run for this generation.
    void runDue(std::uint64_t generation);
    // The run under way belongs to an older generation: stop it.
    void cancelRequested();

private:
    void fire();

    QTimer m_quiet;
    std::atomic<std::uint64_t> m_generation{0};
    bool m_enabled = false;
    bool m_running = false;
    bool m_held = false;
    bool m_changedWhileHeld = false;
};

} // namespace nimra::runs
