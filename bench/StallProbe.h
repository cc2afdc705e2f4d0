#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <time.h>

// Tells the machine's pauses from the program's. On each processor a thread that does nothing but
// ask to wake every millisecond notes each time it woke late. Such a thread preempts any work on
// its processor at once, so when it wakes late, its processor was stopped: a virtual machine's
// host took it away, from every thread on it. A pause of a thread less the time the probe of its
// processor was held back within it is the thread's own share.
//
// One probe for the whole machine, unbound, cannot tell: the host often stops one processor and
// not the other, and a probe on the other one sees nothing of it. Measured with a busy loop bound
// to one processor (20 s, 14 units over 20 ms): less what the probe on its own processor saw, the
// longest unit was 10.6 ms; less what the probe on the other one saw, 46.4 ms.
//
// What no probe sees is a processor that runs, but slowly: at times the same work as in every
// other span takes several times as long, counted as the thread's processor time.
namespace nimra::bench {

class StallProbe {
public:
    using Clock = std::chrono::steady_clock;

    StallProbe()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                m_probes.push_back(std::make_unique<Probe>(cpu, m_stop));
    }
    ~StallProbe()
    {
        m_stop = true;
        for (auto& probe : m_probes)
            probe->thread.join();
    }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // A span of a thread's time, with the processor it ran on at either end.
    struct Span {
        Clock::time_point from, to;
        int cpuAtFrom = 0, cpuAtTo = 0;
        double wallMs() const { return std::chrono::duration<double, std::milli>(to - from).count(); }
    };

    // The processor the calling thread runs on now.
    static int currentCpu() { return sched_getcpu(); }

    // Milliseconds of the span the thread was held back by the machine. A thread that moved
    // bore the stalls of one of the two processors: counted as the fewer.
    double stalledMs(const Span& span) const
    {
        const double atFrom = stalledOn(span.cpuAtFrom, span.from, span.to);
        return span.cpuAtFrom == span.cpuAtTo ? atFrom : std::min(atFrom, stalledOn(span.cpuAtTo, span.from, span.to));
    }

    // The span's wall time less its stalls.
    double ownMs(const Span& span) const { return span.wallMs() - stalledMs(span); }

private:
    // Waking this much later than asked is not the scheduler's ordinary slack.
    static constexpr auto kLate = std::chrono::milliseconds(2);

    struct Probe {
        Probe(int cpu, const std::atomic<bool>& stop)
            : cpu(cpu)
            , thread([this, &stop] {
                cpu_set_t only;
                CPU_ZERO(&only);
                CPU_SET(this->cpu, &only);
                pthread_setaffinity_np(pthread_self(), sizeof only, &only);
                Clock::time_point last = Clock::now();
                while (!stop.load(std::memory_order_relaxed)) {
                    timespec oneMs{0, 1'000'000};
                    clock_nanosleep(CLOCK_MONOTONIC, 0, &oneMs, nullptr);
                    const Clock::time_point now = Clock::now();
                    if (now - last > kLate) {
                        std::lock_guard lock(mutex);
                        stalls.emplace_back(last + std::chrono::milliseconds(1), now);
                    }
                    last = now;
                }
            })
        {
        }
        const int cpu;
        mutable std::mutex mutex;
        std::vector<std::pair<Clock::time_point, Clock::time_point>> stalls;
        std::thread thread;
    };

    double stalledOn(int cpu, Clock::time_point from, Clock::time_point to) const
    {
        const auto probe = std::find_if(m_probes.begin(), m_probes.end(), [cpu](const auto& p) { return p->cpu == cpu; });
        if (probe == m_probes.end())
            return 0;
        std::lock_guard lock((*probe)->mutex);
        Clock::duration held{};
        for (const auto& [begin, end] : (*probe)->stalls) {
            const Clock::time_point a = std::max(begin, from), b = std::min(end, to);
            if (b > a)
                held += b - a;
        }
        return std::chrono::duration<double, std::milli>(held).count();
    }

    std::atomic<bool> m_stop{false};
    std::vector<std::unique_ptr<Probe>> m_probes;
};

} // namespace nimra::bench
