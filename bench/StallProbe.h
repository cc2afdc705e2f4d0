#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <time.h>

// Tells the machine's pauses from the program's. A thread that does nothing but ask to wake
// every millisecond notes each time it woke late: a thread with no work of its own held back
// means the machine did not run the process then (a virtual machine's host taking its
// processors away stops every thread at once, the one measured too). A pause of the window
// less the time the probe was held back within it is the program's own share.
namespace nimra::bench {

class StallProbe {
public:
    using Clock = std::chrono::steady_clock;

    StallProbe()
        : m_thread([this] {
              Clock::time_point last = Clock::now();
              while (!m_stop.load(std::memory_order_relaxed)) {
                  timespec oneMs{0, 1'000'000};
                  clock_nanosleep(CLOCK_MONOTONIC, 0, &oneMs, nullptr);
                  const Clock::time_point now = Clock::now();
                  if (now - last > kLate) {
                      std::lock_guard lock(m_mutex);
                      m_stalls.emplace_back(last + std::chrono::milliseconds(1), now);
                  }
                  last = now;
              }
          })
    {
    }
    ~StallProbe()
    {
        m_stop = true;
        m_thread.join();
    }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // Milliseconds of [from, to) during which the probe was held back.
    double stalledMs(Clock::time_point from, Clock::time_point to) const
    {
        std::lock_guard lock(m_mutex);
        Clock::duration held{};
        for (const auto& [begin, end] : m_stalls) {
            const Clock::time_point a = std::max(begin, from), b = std::min(end, to);
            if (b > a)
                held += b - a;
        }
        return std::chrono::duration<double, std::milli>(held).count();
    }

private:
    // Waking this much later than asked is not the scheduler's ordinary slack.
    static constexpr auto kLate = std::chrono::milliseconds(5);
    mutable std::mutex m_mutex;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> m_stalls;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace nimra::bench
