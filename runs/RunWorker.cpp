/*
 * Runs posted jobs one after another on one thread, which post or start creates when there is none
 * and stop ends; the queue and stop flag are shared under the mutex.
 */
#include "RunWorker.h"

namespace nimra::runs {

void RunWorker::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { work(); });
}

void RunWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    start();
    m_wake.notify_one();
}

void RunWorker::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
    m_stopping = false;
}

void RunWorker::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // The queue is empty here only when stopping woke the thread, so stop still lets every
            // queued job run first.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace nimra::runs
