#pragma once

#include "StallProbe.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

// Measures how long the GUI event loop goes without turning: a fine timer notes the longest
// span between two of its ticks. A window that "keeps answering input" keeps this span short.
// Given a StallProbe, it also tells the longest span less the machine's stalls within it.
namespace nimra::bench {

class EventLoopWatch : public QObject {
public:
    using Clock = StallProbe::Clock;

    explicit EventLoopWatch(int periodMs = 2, const StallProbe* probe = nullptr)
        : m_probe(probe)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(periodMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { note(); });
    }
    void start()
    {
        m_spans.clear();
        m_last = Clock::now();
        m_lastCpu = StallProbe::currentCpu();
        m_timer.start();
    }
    // Longest pause so far, counting the span up to now as well.
    double stopMs()
    {
        m_timer.stop();
        note();
        double longest = 0;
        for (const StallProbe::Span& span : m_spans)
            longest = std::max(longest, span.wallMs());
        return longest;
    }
    // The same less the stalls (the wall time when no probe was given); after stopMs().
    double longestOwnMs() const
    {
        // A stall ends when the probe and the watch wake together, and the probe notes it when
        // it has its turn: let it have that turn before the spans are read.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        double longest = 0;
        for (const StallProbe::Span& span : m_spans)
            longest = std::max(longest, m_probe ? m_probe->ownMs(span) : span.wallMs());
        return longest;
    }

private:
    void note()
    {
        const Clock::time_point now = Clock::now();
        const int cpu = StallProbe::currentCpu();
        m_spans.push_back({m_last, now, m_lastCpu, cpu});
        m_last = now;
        m_lastCpu = cpu;
    }

    const StallProbe* m_probe;
    QTimer m_timer;
    Clock::time_point m_last;
    int m_lastCpu = 0;
    std::vector<StallProbe::Span> m_spans;
};

} // namespace nimra::bench
