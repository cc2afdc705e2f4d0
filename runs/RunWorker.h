#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace nimra::runs {

// The one thread the runs work on, started with the first run and kept for the next: a thread
// started for every run cost up to a millisecond of the run's time before its search began.
// Jobs run one after another, in the order they were posted.
class RunWorker {
public:
    RunWorker() = default;
    ~RunWorker() { stop(); }
    RunWorker(const RunWorker&) = delete;
    RunWorker& operator=(const RunWorker&) = delete;

    // Starts the thread ahead of the first job, so that the first run does not wait for it.
    void start();
    // Runs job on the worker after the jobs before it; starts the thread if there is none.
    void post(std::function<void()> job);
    // Waits for every job posted so far and ends the thread; a later post starts a new one.
    void stop();
    // Whether the thread was started and not stopped since.
    bool started() const { return m_thread.joinable(); }

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace nimra::runs
