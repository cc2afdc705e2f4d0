#include "regex/DeadlineWatch.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace nimra::regex {
namespace {

class Watcher {
public:
    static Watcher& instance()
    {
        static Watcher watcher;
        return watcher;
    }

    std::uint64_t add(std::chrono::steady_clock::time_point deadline, std::atomic<bool>& flag)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        const std::uint64_t id = ++m_lastId;
        m_byDeadline.emplace(std::make_pair(deadline, id), &flag);
        m_lastChange = std::chrono::steady_clock::now();
        // Waking the thread is a system call and a switch of cores, which cost a few-match
        // search over megabytes a twentieth of its time; a thread that looks anyway before
        // this deadline passes is left to sleep.
        if (!m_looksAt || deadline < *m_looksAt)
            m_wake.notify_one();
        return id;
    }

    void remove(std::uint64_t id)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_byDeadline.begin(); it != m_byDeadline.end(); ++it)
            if (it->first.second == id) {
                m_byDeadline.erase(it);
                m_lastChange = std::chrono::steady_clock::now();
                return;
            }
    }

    ~Watcher()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    Watcher() = default;

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            const auto now = std::chrono::steady_clock::now();
            if (!m_byDeadline.empty() && now >= m_byDeadline.begin()->first.first) {
                m_byDeadline.begin()->second->store(true, std::memory_order_relaxed);
                m_byDeadline.erase(m_byDeadline.begin());
                continue;
            }
            if (!m_byDeadline.empty()) {
                m_looksAt = m_byDeadline.begin()->first.first;
            } else if (now < m_lastChange + kOnCall) {
                // Searches come in bursts (a check per key typed, run after run): the thread
                // stays on call a while after the last one, so the next one's watch needs
                // no wake-up, and then sleeps until it is needed.
                m_looksAt = m_lastChange + kOnCall;
            } else {
                m_looksAt.reset();
                m_wake.wait(lock);
                continue;
            }
            const auto looksAt = *m_looksAt;
            m_wake.wait_until(lock, looksAt);
        }
    }

    static constexpr std::chrono::seconds kOnCall{1};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Watches in order of their deadline; the id tells two with the same deadline apart.
    std::multimap<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, std::atomic<bool>*> m_byDeadline;
    std::uint64_t m_lastId = 0;
    std::chrono::steady_clock::time_point m_lastChange;
    // When the thread looks at the watches next; empty while it sleeps until woken.
    std::optional<std::chrono::steady_clock::time_point> m_looksAt;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

DeadlineWatch::DeadlineWatch(std::chrono::steady_clock::time_point deadline, std::atomic<bool>& expired)
    : m_id(Watcher::instance().add(deadline, expired))
{
}

DeadlineWatch::~DeadlineWatch()
{
    Watcher::instance().remove(m_id);
}

} // namespace nimra::regex
