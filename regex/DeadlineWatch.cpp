#include "DeadlineWatch.h"

#include <condition_variable>
#include <map>
#include <mutex>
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
        const bool earliest = m_byDeadline.empty() || deadline < m_byDeadline.begin()->first.first;
        m_byDeadline.emplace(std::make_pair(deadline, id), &flag);
        if (earliest)
            m_wake.notify_one();
        return id;
    }

    void remove(std::uint64_t id)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_byDeadline.begin(); it != m_byDeadline.end(); ++it)
            if (it->first.second == id) {
                m_byDeadline.erase(it);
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
            if (m_byDeadline.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto first = m_byDeadline.begin();
            if (std::chrono::steady_clock::now() >= first->first.first) {
                first->second->store(true, std::memory_order_relaxed);
                m_byDeadline.erase(first);
                continue;
            }
            // A copy: the watch may be removed, and its entry freed, while this thread waits.
            const std::chrono::steady_clock::time_point next = first->first.first;
            m_wake.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Watches in order of their deadline; the id tells two with the same deadline apart.
    std::multimap<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, std::atomic<bool>*> m_byDeadline;
    std::uint64_t m_lastId = 0;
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
